#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textfile/kernel_level.h"

namespace kelvane {

// How the bytes of a listing are read as characters. In the single-byte encodings every byte is
// one column and only its picture changes; in UTF-8 every character is one column, and so is
// every byte that is no part of a well-formed sequence. The data is never changed. Each is a
// row of Encodings(), where a new one is added: its id here, its row, and for a code page its
// table of 256 code points.
enum class Encoding { kLatin1, kWindows1252, kCp437, kCp850, kUtf8 };

// One encoding as Kelvane knows it.
//
// Every encoding Kelvane reads keeps ASCII below 0x80: each of those bytes is its ASCII
// character. The engine and the window rely on it wherever they look at bytes for what they mean:
//  - the number filter keeps the bytes of 0 to 9, +, - and the point;
//  - the formats write and test the bytes of the blank, the tab, the comma and the quote, and the
//    trim takes off blanks;
//  - the reader ends lines at the bytes of CR and LF, the writer writes them, and a form feed to
//    ignore is the byte 0x0C;
//  - a keep or skip pattern matches a line of ASCII bytes as it stands, as UTF-8, and only a
//    line with a byte above 0x7F is turned into UTF-8 first;
//  - the window's sniffing of LF-only input and of UTF-8 reads the bytes of CR and LF and the
//    bytes above 0x7F.
// An encoding that does not keep ASCII (EBCDIC) needs each of those done in its own terms before
// it can be a row; `ascii_below_0x80` says it, and the build and a test over every row refuse a
// row without it.
struct EncodingRecord {
  Encoding id;
  // As the command line, a mask file and the window name it.
  std::string_view name;
  // The code point each byte shows as, for a single-byte encoding; nullptr for UTF-8, whose
  // characters are decoded as UTF-8 (a byte that begins no well-formed sequence its own).
  const std::array<char32_t, 256>* code_page;
  bool ascii_below_0x80;
};

// Every encoding, in the order that messages and the window list them.
std::span<const EncodingRecord> Encodings();
// The row of `encoding`.
const EncodingRecord& EncodingOf(Encoding encoding);

// "latin-1", "windows-1252", "cp437", "cp850" or "utf-8", as the command line and a mask file
// name them.
std::string_view EncodingName(Encoding encoding);
// The encoding named `name` (exactly one of EncodingName's), or nothing.
std::optional<Encoding> ParseEncoding(std::string_view name);
// The names of every encoding for a message, "latin-1, …, cp850 or utf-8".
std::string EncodingNames();

inline bool IsSingleByte(Encoding encoding) { return EncodingOf(encoding).code_page != nullptr; }

// The code point each byte shows as in a single-byte encoding. The C0 bytes 0x00 to 0x1F and DEL
// are themselves in every one, to be drawn as control symbols, and so are the five bytes that
// windows-1252 leaves undefined, as C1 bytes. For kUtf8: the Latin-1 table, a byte's own value.
const std::array<char32_t, 256>& CodePage(Encoding encoding);

// One character at the start of UTF-8 text: a well-formed sequence as Unicode defines it (no
// overlong form, no surrogate, nothing above U+10FFFF), or a byte that begins none, which is a
// character of its own: `valid` false, `code_point` U+FFFD.
struct Utf8Char {
  std::size_t length = 0;
  char32_t code_point = 0;
  bool valid = false;
};
// The character `text` begins with; `text` is not empty.
Utf8Char DecodeUtf8(std::string_view text);

// Appends the UTF-8 bytes of `code_point` (at most U+10FFFF) to `out`.
void AppendUtf8(char32_t code_point, std::string& out);

// The UTF-8 byte-order mark. At the very start of a UTF-8 file it is no column: the first line is
// converted without it, and it goes to the output, as it is, ahead of the first line.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The bytes of a byte-order mark at the start of `file_start` (the first line of a file) in
// `encoding`: 3 for a UTF-8 file that begins with one, 0 otherwise.
std::size_t ByteOrderMarkLength(std::string_view file_start, Encoding encoding);

// The 1-based position of the first character of UTF-8 `text` that `encoding` cannot write, or
// 0 when it can write them all. A byte of `text` that is no part of a well-formed sequence
// stands for itself, as it does in a UTF-8 listing, and is never at fault.
std::size_t FirstUnencodable(std::string_view text, Encoding encoding);
// `text`, given in UTF-8 (a pattern typed by the user, say), as the bytes that `encoding` writes
// it with: for UTF-8 the text itself; for a single-byte encoding one byte a character, a byte
// that is no part of a well-formed sequence as it is. Throws invalid procedure call or argument
// (5) naming the position (as FirstUnencodable gives it) and the code point of the first
// character the encoding lacks; a caller that wants the position itself asks FirstUnencodable.
std::string EncodeText(std::string_view text, Encoding encoding);

// ---- The UTF-8 kernels of the conversions ----

// Finds where the characters `positions[0..count)` (0-based, in increasing order) begin in the
// UTF-8 line of `size` bytes at `line`, into `offsets[0..count)`; a position at or past the
// line's last character gives `size`.
using Utf8LocateKernel = void (*)(const char* line, std::size_t size,
                                  const std::uint32_t* positions, std::size_t count,
                                  std::size_t* offsets);
// The number filter over the UTF-8 line of `size` bytes at `in`: each of the thirteen characters
// of a number (0 to 9, +, - and .) is kept, every other character becomes one blank, whatever
// its length. Writes the result at `out`, which has room for `size` bytes and kUtf8FilterSlack
// more; returns its length, the line's number of characters.
using Utf8FilterKernel = std::size_t (*)(const char* in, std::size_t size, char* out);
inline constexpr std::size_t kUtf8FilterSlack = 16;

// Whether the `size` bytes at `bytes` are well-formed UTF-8 as a whole, as DecodeUtf8 defines
// it: every byte part of a well-formed sequence, and none cut at the end.
using Utf8CheckKernel = bool (*)(const char* bytes, std::size_t size);

// One way of running the UTF-8 kernels, for a kind of processor.
struct Utf8Variant {
  std::string_view name;
  KernelLevel level;
  bool (*preferred)();
  Utf8LocateKernel locate;
  Utf8FilterKernel filter;
  // The same for a line already known to be well-formed UTF-8: they leave out the check, and
  // give for such a line what locate and filter give.
  Utf8LocateKernel locate_well_formed;
  Utf8FilterKernel filter_well_formed;
  Utf8CheckKernel well_formed;
};

// Every variant built in, lowest level first.
std::span<const Utf8Variant> Utf8Variants();
// The variant the runs use, chosen once (see ChooseKernel).
const Utf8Variant& BestUtf8Variant();

// The part of a block of a file's bytes that is well-formed UTF-8, as offsets [first, second):
// it leaves out the continuation bytes the block may begin with (the end of a character begun
// before it) and a character that the block's end cuts. {0, 0} when that part is not
// well-formed. A line that lies inside it is then well-formed too, since CR and LF are
// characters of their own.
std::pair<std::size_t, std::size_t> Utf8WellFormedSpan(const char* bytes, std::size_t size);

}  // namespace kelvane
