#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/encoding.h"

namespace kelvane {

// Amounts and dates as a listing prints them, read into one form that a spreadsheet or a
// database reads right. Each reader takes a piece of a line in the listing's encoding and writes
// its canonical text, or tells that the piece does not read, in which case the caller writes the
// piece as it stands.

// What a reader returns for a piece that does not read.
inline constexpr std::size_t kUnreadable = static_cast<std::size_t>(-1);

// How a listing prints its amounts.
struct NumberStyle {
  // The decimal mark, '.' or ','. The grouping marks between groups of three digits are then ','
  // (for '.') or '.' (for ','), the blank and the apostrophe.
  char decimal_mark = '.';
  // For a piece whose number has no decimal mark and no grouping (0012345): how many of its last
  // digits are decimals. 0 reads such a piece as an integer.
  int implied_decimals = 0;

  friend bool operator==(const NumberStyle&, const NumberStyle&) = default;
};

// The most implied decimals a style may have.
inline constexpr int kMostImpliedDecimals = 18;

// The readers may write this many bytes beyond the text they write, and read as many beyond a
// piece that lies inside more bytes: a short piece is read and copied as one block.
inline constexpr std::size_t kTypedSlack = 16;

// The room ReadNumber needs for a piece of `piece_size` bytes: the sign may move to the front, a
// leading 0 may be added, implied decimals may need zeros ahead of them, and kTypedSlack.
constexpr std::size_t MostNumberBytes(std::size_t piece_size, const NumberStyle& style) {
  return piece_size + static_cast<std::size_t>(style.implied_decimals) + 3 + kTypedSlack;
}

// Reads `piece` (blanks at its ends allowed) as an amount printed in `style`, its bytes in
// `encoding`, and writes its canonical text at `out`, which has room for MostNumberBytes; returns
// the text's length, 0 for a piece of blanks only, or kUnreadable. `readable` bytes, at least
// the piece's, may be read from its start.
//
// A piece reads when, its blanks at the ends taken off, it is a number with at most one sign
// and at most one currency sign around it:
//  - the number: digits, optionally grouped (a first group of 1 to 3 digits, then groups of 3,
//    each after the same grouping mark), then optionally the decimal mark and digits; or the
//    decimal mark and digits alone (.5);
//  - the sign: + or - before the number (-12, +12) or after it (12-, also with a blank between:
//    12 -); parentheses around it for a negative ((50.00)); or a suffix DR for a negative or CR
//    for a positive, in any case, with or without a blank before it (12.00 CR, 12.00dr);
//  - a currency sign (a character of Unicode's currency-symbol category, Sc, as `encoding` reads
//    the bytes) before or after the rest, with or without a blank between ($12, € 12, 12 €,
//    -$12, $-12, ($12.00), 12.00- €).
// Anything else, such as grouping in the wrong place, two signs, two decimal marks or letters,
// does not read.
//
// The canonical text: '-' for a negative, the integer digits without grouping and without
// leading zeros (at least one digit), and where there are decimals, '.' and the decimal digits
// exactly as given, with no rounding. Zero has no sign ((0.00) gives 0.00). A number that ends
// in its decimal mark (12.) has no decimals. With implied decimals, a number of digits alone has
// its last `implied_decimals` digits as decimals, zeros added in front as needed (5 with 2
// gives 0.05).
inline std::size_t ReadNumber(std::string_view piece, std::size_t readable,
                              const NumberStyle& style, Encoding encoding, char* out);
inline std::size_t ReadNumber(std::string_view piece, const NumberStyle& style, Encoding encoding,
                              char* out) {
  return ReadNumber(piece, piece.size(), style, encoding, out);
}

// ---- The readers' short ways, inline so that the loop over a line's pieces makes no call ----

namespace typed_values {

// Sixteen bytes as one vector: GCC and Clang compile its operations to SSE2 or plain word
// operations, whichever the target has.
using Bytes = unsigned char __attribute__((vector_size(kTypedSlack)));

inline Bytes LoadBytes(const char* at) {
  Bytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Bit i set for each byte i of `set` that is all ones, as a comparison leaves it.
template <typename Set>
inline unsigned BitsOf(Set set) {
#if defined(__SSE2__)
  __m128i word;
  std::memcpy(&word, &set, sizeof word);
  return static_cast<unsigned>(_mm_movemask_epi8(word));
#else
  unsigned bits = 0;
  for (std::size_t i = 0; i < sizeof set; ++i) bits |= (set[i] != 0 ? 1u : 0u) << i;
  return bits;
#endif
}

// The days of each month of a year that is no leap year.
inline constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

inline bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Writes the `count` digits of `value` at `out`, with leading zeros.
inline void WriteDigits(int value, int count, char* out) {
  for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// The month, 1 to 12, whose English abbreviation in any case is the three bytes at `at`; 0 for
// none.
int MonthNamed(const char* at);

// ReadNumber's short way for the `n` bytes at `piece`, at most kTypedSlack of them, where
// kTypedSlack may be read: a plain amount, a sign before or after digits and decimals, its blanks
// and digits found bit by bit for the whole piece at once. Writes the canonical text at `out`,
// with kTypedSlack bytes of room beyond it; kUnreadable for any other piece, which the full
// reading then takes.
inline std::size_t ReadPlainNumberInBlock(const char* piece, std::size_t n, std::size_t readable,
                                          const NumberStyle& style, char* out) {
  const Bytes bytes = LoadBytes(piece);
  const unsigned valid = (1u << n) - 1;
  const unsigned nonblank = valid & ~BitsOf(bytes == ' ');
  if (nonblank == 0) return 0;
  const auto first = static_cast<unsigned>(std::countr_zero(nonblank));
  const auto last = static_cast<unsigned>(31 - std::countl_zero(nonblank));
  const unsigned region = ((2u << last) - 1) & ~((1u << first) - 1);
  const unsigned digits = BitsOf(bytes - '0' <= 9) & region;
  // What is not a digit is looked at byte by byte: a plain amount has a sign and a mark at most.
  unsigned others = region & ~digits;
  unsigned signs = 0;
  unsigned marks = 0;
  for (int seen = 0; others != 0; ++seen, others &= others - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(others));
    const char c = piece[at];
    if (seen == 2) return kUnreadable;
    if (c == style.decimal_mark && marks == 0) {
      marks = 1u << at;
    } else if ((c == '-' || c == '+') && signs == 0 && (at == first || at == last)) {
      signs = 1u << at;
    } else {
      return kUnreadable;
    }
  }
  if (digits == 0) return kUnreadable;
  if (style.implied_decimals != 0 && marks == 0) return kUnreadable;
  const unsigned body = region & ~signs;
  const auto begin = static_cast<unsigned>(std::countr_zero(body));
  const auto end = static_cast<unsigned>(32 - std::countl_zero(body));
  const auto whole_end = marks != 0 ? static_cast<unsigned>(std::countr_zero(marks)) : end;
  const unsigned zeros = BitsOf(bytes == '0') & region;
  // The integer digits from the first that is not a leading zero; none for a zero.
  const unsigned from =
      std::min(begin + static_cast<unsigned>(std::countr_one(zeros >> begin)), whole_end);
  // The sign is looked up again rather than kept through the loop above, where a flag of its
  // own ends up in memory and is read back wider than it was written, which stalls.
  const bool minus = signs != 0 && piece[std::countr_zero(signs)] == '-' && (digits & ~zeros) != 0;
  char* written = out;
  *written = '-';
  written += minus ? 1 : 0;
  *written = '0';
  written += from == whole_end ? 1 : 0;
  // The digits, the mark and the decimals in one block, the mark then made a point; a mark with
  // no decimals after it goes. The block comes from the piece itself where it may be read that
  // far: a copy of the vector read back from another offset would wait for the store.
  if (readable >= from + kTypedSlack) {
    std::memcpy(written, piece + from, kTypedSlack);
  } else {
    char block[2 * kTypedSlack] = {};
    std::memcpy(block, &bytes, sizeof bytes);
    std::memcpy(written, block + from, kTypedSlack);
  }
  std::size_t length = end - from;
  if (marks != 0) {
    written[whole_end - from] = '.';
    if (whole_end + 1 == end) --length;
  }
  return static_cast<std::size_t>(written - out) + length;
}

// ReadNumber for a piece of a style in its range, all but the short way.
std::size_t ReadNumberInFull(std::string_view piece, const NumberStyle& style, Encoding encoding,
                             char* out);

}  // namespace typed_values

inline std::size_t ReadNumber(std::string_view piece, std::size_t readable,
                              const NumberStyle& style, Encoding encoding, char* out) {
  // A style outside its range has no room worked out for it and reads nothing.
  if ((style.decimal_mark != '.' && style.decimal_mark != ',') || style.implied_decimals < 0 ||
      style.implied_decimals > kMostImpliedDecimals) {
    return kUnreadable;
  }
  // Most pieces of a number column are short, and most of those plain.
  if (piece.size() <= kTypedSlack && readable >= kTypedSlack) {
    const std::size_t n =
        typed_values::ReadPlainNumberInBlock(piece.data(), piece.size(), readable, style, out);
    if (n != kUnreadable) return n;
  }
  return typed_values::ReadNumberInFull(piece, style, encoding, out);
}

// How a listing prints its dates: a pattern of the fields DD, MM, MON (English month
// abbreviations, any case), YY and YYYY and of literal characters between them.
class DateStyle {
 public:
  // The style of `pattern` (UTF-8, as typed: DD.MM.YYYY, MM/DD/YY, YYYYMMDD, DD-MON-YY) for
  // pieces in `encoding`, with a two-digit year YY read as the year from `century_start` to
  // `century_start` + 99 that ends in those digits. Nothing, and `fault` (when given) set to a
  // sentence, for a pattern without exactly one day field, one month field (MM or MON) and one
  // year field (YY or YYYY); for a run of the letters D, M or Y that is none of the fields (D,
  // MMM, YYY); for a literal character that `encoding` cannot write; and for a century start
  // outside kFirstCenturyStart to kLastCenturyStart.
  static std::optional<DateStyle> Parse(std::string_view pattern, int century_start,
                                        Encoding encoding, std::string* fault = nullptr);

  static constexpr int kFirstCenturyStart = 0;
  static constexpr int kLastCenturyStart = 9900;
  // The century start a style has unless it is given one.
  static constexpr int kDefaultCenturyStart = 1970;
  // The length of the text Read writes.
  static constexpr std::size_t kDateBytes = 10;

  // Reads `piece` (blanks at its ends allowed) as a date of this style and writes it at `out`,
  // which has room for kDateBytes, as ISO 8601 YYYY-MM-DD; returns kDateBytes, 0 for a piece of
  // blanks only, or kUnreadable for a piece that is not exactly the pattern or not a valid date
  // of the Gregorian calendar (31.02.26; 29.02 only in a leap year). DD and MM are two digits
  // each, MON three letters, YY two digits and YYYY four; each literal character stands for
  // itself. `readable` bytes, at least the piece's, may be read from its start.
  std::size_t Read(std::string_view piece, std::size_t readable, char* out) const {
    // Most pieces of a date column are a date that fills it, with no blank to take off: every
    // byte is held against its bounds at once.
    if (piece.size() == low_.size() && piece.size() <= kTypedSlack && readable >= kTypedSlack &&
        piece.front() != ' ' && piece.back() != ' ') {
      typed_values::Bytes low;
      typed_values::Bytes range;
      std::memcpy(&low, low_block_.data(), sizeof low);
      std::memcpy(&range, range_block_.data(), sizeof range);
      const unsigned outside =
          typed_values::BitsOf(typed_values::LoadBytes(piece.data()) - low > range);
      if ((outside & ((1u << piece.size()) - 1)) != 0) return kUnreadable;
      return WriteDate(piece.data(), out);
    }
    return ReadAnyPiece(piece, readable, out);
  }
  std::size_t Read(std::string_view piece, char* out) const {
    return Read(piece, piece.size(), out);
  }

  friend bool operator==(const DateStyle&, const DateStyle&) = default;

 private:
  enum class Field : char { kDay, kMonth, kMonthName, kYear2, kYear4, kLiteral };
  struct Item {
    Field field;
    std::string literal;  // for kLiteral: the bytes it stands for in the listing's encoding
    friend bool operator==(const Item&, const Item&) = default;
  };
  // Lays out the bytes a date of this style has and its fields' places, from items_.
  void Lay();
  // Read for any piece.
  std::size_t ReadAnyPiece(std::string_view piece, std::size_t readable, char* out) const;
  // The date of the piece at `p`, which has this style's shape, as Read writes it.
  std::size_t WriteDate(const char* p, char* out) const {
    const auto two = [p](std::size_t at) { return (p[at] - '0') * 10 + (p[at + 1] - '0'); };
    const int day = two(day_at_);
    const int month = month_named_ ? typed_values::MonthNamed(p + month_at_) : two(month_at_);
    if (month < 1 || month > 12 || day < 1) return kUnreadable;
    // The year's four digits: its own, or those of the hundred its two digits fall in.
    if (two_digit_year_) {
      const char* century = century_[two(year_at_) < century_start_ % 100 ? 1 : 0];
      out[0] = century[0];
      out[1] = century[1];
      out[2] = p[year_at_];
      out[3] = p[year_at_ + 1];
    } else {
      std::memcpy(out, p + year_at_, 4);
    }
    if (day > typed_values::kDaysInMonth[month - 1]) {
      const int year =
          ((out[0] - '0') * 10 + (out[1] - '0')) * 100 + (out[2] - '0') * 10 + (out[3] - '0');
      if (month != 2 || day != 29 || !typed_values::IsLeapYear(year)) return kUnreadable;
    }
    out[4] = '-';
    typed_values::WriteDigits(month, 2, out + 5);
    out[7] = '-';
    out[8] = p[day_at_];
    out[9] = p[day_at_ + 1];
    return kDateBytes;
  }

  std::vector<Item> items_;
  int century_start_ = kDefaultCenturyStart;
  // Every field has its width, so a date of this style is a piece of one length, whose byte i
  // lies from low_[i] to low_[i] + range_[i]: a literal byte is itself, a digit '0' to '9', a
  // letter of a month name any byte (the name is looked up whole).
  std::string low_;
  std::string range_;
  // The same for the first kTypedSlack bytes, padded, to be compared as one block.
  std::array<char, kTypedSlack> low_block_{};
  std::array<char, kTypedSlack> range_block_{};
  std::size_t day_at_ = 0;
  std::size_t month_at_ = 0;
  std::size_t year_at_ = 0;
  // The first two digits of a two-digit year at or past the century start's own two, and of one
  // before them.
  char century_[2][2] = {};
  bool month_named_ = false;
  bool two_digit_year_ = false;
};

}  // namespace kelvane
