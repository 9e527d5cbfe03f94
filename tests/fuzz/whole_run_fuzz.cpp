// Arbitrary input bytes and mask through OpenInput and RunConversion on real files, with small
// blocks: the output file is the reference conversion of every line, and CurrentLine the last;
// the same bytes converted in memory, as a preview does, give the same output.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "tests/reference.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace {

using kelvane::reference::Check;

// A file of this process's own in the temporary folder, removed when the process ends.
class TempFile {
 public:
  explicit TempFile(const char* name)
      : path_("/tmp/kelvane-fuzz-" + std::to_string(getpid()) + "-" + name) {}
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0: the transform (bit 0) and the block size (the rest); byte 1: the mask's length.
  const bool numbers = data[0] & 1;
  const std::size_t capacity = (data[0] >> 1) + 1;
  const std::size_t mask_size = std::min<std::size_t>(size - 2, data[1]);
  const std::string_view mask(reinterpret_cast<const char*>(data) + 2, mask_size);
  const std::string input(mask.data() + mask_size, size - 2 - mask_size);

  static const TempFile input_file("in");
  static const TempFile output_file("out");
  const std::string& input_path = input_file.path();
  const std::string& output_path = output_file.path();
  {
    std::ofstream file(input_path, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const std::vector<std::string> lines = kelvane::reference::SplitLines(input);
  const auto runs = kelvane::reference::MaskRuns(mask);
  if (!numbers && (runs.empty() || runs.size() > 255)) return 0;  // the mask tests cover these

  kelvane::PosixFileSystem files;
  kelvane::InputState state(files, {capacity, capacity, 0});
  try {
    state.OpenInput(input_path);
  } catch (const kelvane::NumberedError& e) {
    Check(e.code() == 62 && input.empty(), "OpenInput failed unexpectedly");
    return 0;
  }
  Check(!lines.empty() && state.CurrentLine() == lines.front(), "wrong first line");

  const kelvane::Conversion conversion = numbers
                                             ? kelvane::Conversion::Numbers()
                                             : kelvane::Conversion::Mask(kelvane::ParseMask(mask));
  state.RunConversion(output_path, conversion);

  std::string expected;
  for (const std::string& line : lines) {
    expected += numbers ? kelvane::reference::FilterNumbers(line)
                        : kelvane::reference::JoinColumns(line, runs);
    expected += "\r\n";
  }
  Check(ReadAll(output_path) == expected, "the output differs from the reference conversion");
  std::string previewed;
  for (const kelvane::ConvertedLine& line : kelvane::ConvertInMemory(input, conversion)) {
    previewed += line.output + "\r\n";
  }
  Check(previewed == expected, "the lines converted in memory differ from the run's");
  Check(state.CurrentLine() == lines.back(), "CurrentLine is not the last line");
  return 0;
}
