#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The words that the readers, the writers and everything above them share about lines: where a
// line lies, what ends an input line and what ends an output line. Light on purpose: a header
// that needs one of them does not pull in the threads of the reader and the writer.
namespace kelvane {

// Where a line lies in its file: its number, counting from 1, and the offset of its first byte.
struct LinePosition {
  std::uint64_t number = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const LinePosition&, const LinePosition&) = default;
};

// Which bytes end a line of input.
enum class LineEnds {
  kCr,      // CR or CR LF; a lone LF is an ordinary byte
  kCrOrLf,  // CR, CR LF or a lone LF
};

// What ends each line of output.
enum class Newline { kCrLf, kLf };

// The name of `newline` on the command line and in a mask file: "crlf" or "lf".
std::string_view NewlineName(Newline newline);
// The newline named `name`, or nothing for a name that is none of NewlineName's.
std::optional<Newline> ParseNewline(std::string_view name);

}  // namespace kelvane
