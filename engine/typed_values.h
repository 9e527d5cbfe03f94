#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
std::size_t ReadNumber(std::string_view piece, std::size_t readable, const NumberStyle& style,
                       Encoding encoding, char* out);
inline std::size_t ReadNumber(std::string_view piece, const NumberStyle& style, Encoding encoding,
                              char* out) {
  return ReadNumber(piece, piece.size(), style, encoding, out);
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
  std::size_t Read(std::string_view piece, std::size_t readable, char* out) const;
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
