// Arbitrary bytes read as lines, once with the default block size and twice with blocks of 1 to
// 16 bytes, read in turn and read ahead by several threads, with LF ending lines or not: each
// must give the lines of the reference split and then the same end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/reference.h"
#include "tests/support/memory_file_system.h"
#include "textfile/text_channel.h"

using kelvane::reference::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Byte 0: the small block size (its low four bits) and whether LF ends lines (bit 4).
  const std::size_t small_block = data[0] % 16 + 1;
  const bool lf_ends_lines = (data[0] & 0x10) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> expected = kelvane::reference::SplitLines(bytes, lf_ends_lines);
  // Inputs are at most a few KiB: the larger block holds them whole.
  const std::pair<std::size_t, bool> readings[] = {
      {std::size_t{1} << 16, false}, {small_block, false}, {small_block, true}};
  for (const auto& [capacity, ahead] : readings) {
    kelvane::testing::MemoryFileSystem files;
    files.input = bytes;
    files.read_ahead = ahead;
    kelvane::ChannelOptions options;
    options.input_block_size = capacity;
    options.output_block_size = capacity;
    options.line_ends = lf_ends_lines ? kelvane::LineEnds::kCrOrLf : kelvane::LineEnds::kCr;
    kelvane::ChannelTable channels(files, options);
    channels.Open(1, "input", kelvane::ChannelMode::kInput);
    std::vector<std::string> lines;
    while (!channels.AtEnd(1)) lines.emplace_back(channels.ReadLine(1));
    Check(lines == expected, "lines differ from the reference split");
    int error = 0;
    try {
      channels.ReadLine(1);
    } catch (const kelvane::NumberedError& e) {
      error = e.code();
    }
    Check(error == 62, "reading past the end did not fail with 62");
  }
  return 0;
}
