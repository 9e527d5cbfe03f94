// Runs one conversion from file to file exactly as the window's commands do, for benchmarks and
// checks: open the input, parse the mask (for --mask), then run into the output.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/column_mask.h"
#include "engine/conversion_run.h"
#include "engine/number_filter.h"
#include "textfile/numbered_error.h"

namespace {

constexpr const char* kUsage =
    "usage: convert_file --mask MASK INPUT OUTPUT\n"
    "       convert_file --numbers INPUT OUTPUT\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool mask = argc == 5 && std::strcmp(argv[1], "--mask") == 0;
  const bool numbers = argc == 4 && std::strcmp(argv[1], "--numbers") == 0;
  if (!mask && !numbers) return Usage();
  const std::string input = argv[argc - 2];
  const std::string output = argv[argc - 1];
  try {
    kelvane::InputState state;
    state.OpenInput(input);
    if (mask) {
      const kelvane::ColumnTable table = kelvane::ParseMask(argv[2]);
      state.RunConversion(output, [&table](std::string_view line, kelvane::LineBuffer& out) {
        kelvane::ApplyMask(line, table, out);
      });
    } else {
      state.RunConversion(output, kelvane::FilterNumbers);
    }
    state.CloseAll();
  } catch (const kelvane::NumberedError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
