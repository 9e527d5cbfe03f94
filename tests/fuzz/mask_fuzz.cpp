// Arbitrary mask and line bytes: ParseMask, by blank or by letter, fails with 9 exactly when the
// mask has more than 255 columns and otherwise finds the reference runs; the mask conversion, in
// a fuzzed format trimmed or not, gives the reference fields and tells the bytes outside them, or
// fails with 5 exactly when there is no column, both for a line in memory and for a line written
// through output blocks of a fuzzed size, whole or piece by piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "tests/reference.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/numbered_error.h"
#include "textfile/text_channel.h"

using kelvane::reference::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0 picks the size of the output blocks, the format and trim (its value modulo 6) and the
  // column mode (its value modulo 12), bytes 1-2 the length of the mask.
  constexpr kelvane::OutputFormat kFormats[] = {
      kelvane::OutputFormat::kBlank, kelvane::OutputFormat::kTsv, kelvane::OutputFormat::kCsv};
  const std::size_t block = data[0] / 12 + 2;
  const int format = data[0] % 6 / 2;  // 0 to 2, as reference::FormatColumns takes it
  const bool trim = data[0] % 2 == 1;
  const bool by_letter = data[0] % 12 >= 6;
  const std::size_t mask_size = std::min<std::size_t>(size - 3, data[1] | data[2] << 8);
  const std::string_view mask(reinterpret_cast<const char*>(data) + 3, mask_size);
  const std::string_view line(mask.data() + mask_size, size - 3 - mask_size);

  const auto runs = kelvane::reference::MaskRuns(mask, by_letter);
  kelvane::ColumnTable table;
  try {
    table = kelvane::ParseMask(
        mask, by_letter ? kelvane::ColumnMode::kByLetter : kelvane::ColumnMode::kByBlank);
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

  const kelvane::Conversion conversion =
      kelvane::Conversion::Mask(table, {.format = kFormats[format], .trim = trim});
  kelvane::testing::MemoryFileSystem files;
  kelvane::ChannelTable channels(files, kelvane::testing::BlocksOf(block));
  channels.Open(2, "out", kelvane::ChannelMode::kOutput);
  std::string in_memory;
  bool outside_in_memory = false;
  bool outside_written = false;
  try {
    kelvane::LineNotes notes;
    in_memory = conversion.Apply(line, &notes);
    outside_in_memory = notes.outside;
    outside_written = conversion.Write(line, channels.Get(2).Writer()).outside;
  } catch (const kelvane::NumberedError& e) {
    Check(e.code() == 5 && runs.empty(), "the mask failed unexpectedly");
    return 0;
  }
  channels.Close(2);
  Check(!runs.empty(), "the mask accepted a mask without columns");
  const std::string expected = kelvane::reference::FormatColumns(line, runs, format, trim);
  if (format == 0 && !trim) {
    Check(expected == kelvane::reference::JoinColumns(line, runs), "the blank format differs");
  }
  Check(in_memory == expected, "the mask differs in memory");
  const bool outside = kelvane::reference::OutsideRuns(line, runs);
  Check(outside_in_memory == outside && outside_written == outside,
        "the mask tells wrongly whether the line holds characters outside it");
  Check(files.output == expected + "\r\n", "the mask differs as written");
  return 0;
}
