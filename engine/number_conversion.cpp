// The number filter: every byte or character but 0 to 9, +, - and the point becomes a blank, so
// that each kept character stays in its column.
#include <algorithm>

#include "engine/conversion.h"
#include "engine/encoding.h"
#include "engine/number_filter.h"

namespace kelvane {

namespace {

// A byte a column: the line through the filter kernel, as long as it came.
struct ByteNumbers {
  NumberFilterKernel filter = BestNumberFilter().kernel;

  std::size_t MostBytes(std::size_t line_size) const { return line_size; }
  // Every character keeps its column: nothing is left out.
  std::size_t Into(std::string_view line, char* out, bool /*well_formed*/,
                   LineNotes& /*notes*/) const {
    filter(line.data(), out, line.size());
    return line.size();
  }
  void WriteLong(std::string_view line, LineWriter& out, LineNotes& /*notes*/) const {
    WritePieces(line, out, filter);
  }
};

// UTF-8: a character beyond ASCII becomes one blank, whatever its length, so a line never grows.
struct Utf8Numbers {
  Utf8FilterKernel filter = BestUtf8Variant().filter;
  Utf8FilterKernel filter_well_formed = BestUtf8Variant().filter_well_formed;

  static_assert(kConversionSlack >= kUtf8FilterSlack);

  std::size_t MostBytes(std::size_t line_size) const { return line_size; }
  std::size_t Into(std::string_view line, char* out, bool well_formed, LineNotes& /*notes*/) const {
    return (well_formed ? filter_well_formed : filter)(line.data(), line.size(), out);
  }
  void WriteLong(std::string_view line, LineWriter& out, LineNotes& /*notes*/) const {
    // A piece at a time through a buffer of its own, each piece ending where a character ends.
    constexpr std::size_t kPiece = 4096;
    char buffer[kPiece + kUtf8FilterSlack];
    while (!line.empty()) {
      std::size_t n = std::min(line.size(), kPiece);
      // A lead byte is never inside another character, so a character that runs across the cut
      // begins at one of the three bytes before it.
      for (std::size_t back = 1; back <= 3 && back <= n && n < line.size(); ++back) {
        const std::size_t at = n - back;
        const Utf8Char c = DecodeUtf8(line.substr(at));
        if (c.valid && at + c.length > n) {
          n = at;
          break;
        }
      }
      WritePieces({buffer, filter(line.data(), n, buffer)}, out);
      line.remove_prefix(n);
    }
  }
};

ConversionCode Make(const ConversionParts& parts) {
  if (IsSingleByte(parts.encoding)) return CodeOf(ByteNumbers{});
  return CodeOf(Utf8Numbers{});
}

}  // namespace

extern const ConversionType kNumbersConversion;
const ConversionType kNumbersConversion = {
    .name = "numbers",
    .help = "blank every character but 0 to 9, +, - and the point",
    .preview = "the number filter's output",
    .takes_mask = false,
    .make = Make,
};

}  // namespace kelvane
