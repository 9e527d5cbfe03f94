// Arbitrary mask and line bytes: ParseMask fails with 9 exactly when the mask has more than 255
// columns and otherwise finds the reference runs; ApplyMask gives the reference join, or fails
// with 5 exactly when there is no column, also when it writes into lent storage that is too small.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "tests/fuzz/reference.h"
#include "textfile/numbered_error.h"

using kelvane::reference::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0 picks how much storage the output line is lent, bytes 1-2 the length of the mask.
  const std::size_t lent = data[0];
  const std::size_t mask_size = std::min<std::size_t>(size - 3, data[1] | data[2] << 8);
  const std::string_view mask(reinterpret_cast<const char*>(data) + 3, mask_size);
  const std::string_view line(mask.data() + mask_size, size - 3 - mask_size);

  const auto runs = kelvane::reference::MaskRuns(mask);
  kelvane::ColumnTable table;
  try {
    table = kelvane::ParseMask(mask);
  } catch (const kelvane::NumberedError& e) {
    Check(e.code() == 9 && runs.size() > 255, "ParseMask failed unexpectedly");
    return 0;
  }
  Check(runs.size() <= 255, "ParseMask accepted more than 255 columns");
  Check(table.Count == static_cast<int>(runs.size()), "wrong number of columns");
  for (int k = 1; k <= table.Count; ++k) {
    const auto& [start, width] = runs[static_cast<std::size_t>(k - 1)];
    Check(table.Start[k] == start && table.Width[k] == width, "wrong column");
  }

  std::vector<char> storage(lent);
  kelvane::LineBuffer out;
  out.Borrow(storage.data(), storage.size());
  try {
    kelvane::ApplyMask(line, table, out);
  } catch (const kelvane::NumberedError& e) {
    Check(e.code() == 5 && runs.empty(), "ApplyMask failed unexpectedly");
    return 0;
  }
  Check(!runs.empty(), "ApplyMask accepted a mask without columns");
  Check(out.view() == kelvane::reference::JoinColumns(line, runs), "ApplyMask differs");
  return 0;
}
