// Arbitrary mask and line bytes read as UTF-8: every variant of the UTF-8 kernels this processor
// runs places the columns and filters the line as the plain reference does, tells whether it is
// well-formed, and for a well-formed line its kernels that skip the check agree; the line splits
// into the reference's characters; and the number filter and the mask, in a fuzzed format trimmed
// or not, give the reference's output, for a line in memory and for a line written through output
// blocks of a fuzzed size, whole or piece by piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/encoding.h"
#include "tests/reference.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/numbered_error.h"
#include "textfile/text_channel.h"

namespace {

using kelvane::reference::Check;

// The line converted and written through output blocks of `block` bytes.
std::string Written(const kelvane::Conversion& conversion, std::string_view line,
                    std::size_t block) {
  kelvane::testing::MemoryFileSystem files;
  kelvane::ChannelTable channels(files, kelvane::testing::BlocksOf(block));
  channels.Open(2, "out", kelvane::ChannelMode::kOutput);
  conversion.Write(line, channels.Get(2).Writer());
  channels.Close(2);
  return files.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0 picks the size of the output blocks and the format and trim (its value modulo 6),
  // bytes 1-2 the length of the mask.
  constexpr kelvane::OutputFormat kFormats[] = {
      kelvane::OutputFormat::kBlank, kelvane::OutputFormat::kTsv, kelvane::OutputFormat::kCsv};
  const std::size_t block = data[0] / 6 + 2;
  const int format = data[0] % 6 / 2;
  const bool trim = data[0] % 2 == 1;
  const std::size_t mask_size = std::min<std::size_t>(size - 3, data[1] | data[2] << 8);
  const std::string_view mask(reinterpret_cast<const char*>(data) + 3, mask_size);
  const std::string_view line(mask.data() + mask_size, size - 3 - mask_size);

  // The characters, and where each begins.
  const std::vector<std::string> chars = kelvane::reference::Utf8Chars(line);
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; const std::string& c : chars) {
    starts.push_back(at);
    at += c.size();
  }

  // Where each run of the mask begins and ends, as 0-based positions.
  const auto runs = kelvane::reference::MaskRuns(mask);
  std::vector<std::uint32_t> positions;
  std::vector<std::size_t> expected_offsets;
  for (const auto& [first, width] : runs) {
    for (const auto position : {first - 1, first - 1 + width}) {
      positions.push_back(static_cast<std::uint32_t>(position));
      expected_offsets.push_back(static_cast<std::size_t>(position) < starts.size()
                                     ? starts[static_cast<std::size_t>(position)]
                                     : line.size());
    }
  }
  const std::string numbers = kelvane::reference::FilterUtf8Numbers(line);
  bool well_formed = true;
  for (const std::string& c : chars) well_formed &= kelvane::reference::Utf8Length(c) != 0;
  // As a block a reader checks: a part it vouches for is well-formed, and a well-formed block
  // is vouched for whole.
  const auto [first, second] = kelvane::Utf8WellFormedSpan(line.data(), line.size());
  if (first < second) {
    for (const std::string& c : kelvane::reference::Utf8Chars(line.substr(first, second - first))) {
      Check(kelvane::reference::Utf8Length(c) != 0, "a block's vouched part is not well-formed");
    }
  }
  Check(!well_formed || (first == 0 && second == line.size()),
        "a well-formed block is not vouched for whole");
  for (const kelvane::Utf8Variant& variant : kelvane::Utf8Variants()) {
    if (!ProcessorHas(variant.level)) continue;
    Check(variant.well_formed(line.data(), line.size()) == well_formed,
          "a UTF-8 check variant differs");
    for (const bool known : {false, well_formed}) {
      std::string out(line.size() + kelvane::kUtf8FilterSlack, '#');
      out.resize((known ? variant.filter_well_formed : variant.filter)(line.data(), line.size(),
                                                                       out.data()));
      Check(out == numbers, "a UTF-8 number filter variant differs");
      std::vector<std::size_t> offsets(positions.size());
      (known ? variant.locate_well_formed : variant.locate)(
          line.data(), line.size(), positions.data(), positions.size(), offsets.data());
      Check(offsets == expected_offsets, "a UTF-8 locate variant differs");
    }
  }

  const kelvane::Conversion filter = kelvane::Conversion::Numbers(kelvane::Encoding::kUtf8);
  Check(filter.Apply(line) == numbers, "the UTF-8 number filter differs in memory");
  Check(Written(filter, line, block) == numbers + "\r\n", "the UTF-8 number filter as written");

  if (runs.empty() || runs.size() > 255) return 0;  // the mask fuzzer covers these
  const kelvane::Conversion conversion = kelvane::Conversion::Mask(
      kelvane::ParseMask(mask), {.format = kFormats[format], .trim = trim},
      kelvane::Encoding::kUtf8);
  const std::string expected = kelvane::reference::FormatUtf8Columns(line, runs, format, trim);
  Check(conversion.Apply(line) == expected, "the UTF-8 mask differs in memory");
  Check(Written(conversion, line, block) == expected + "\r\n", "the UTF-8 mask differs as written");
  return 0;
}
