#include "engine/typed_values.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/field_format.h"

namespace kelvane {

using typed_values::WriteDigits;

namespace {

constexpr char kBlank = ' ';

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The characters of Unicode's general category Sc, the currency symbols, as Unicode 14.0.0 lists
// them, in increasing order.
constexpr CodePointRange kCurrencySigns[] = {
    {0x0024, 0x0024},   {0x00A2, 0x00A5}, {0x058F, 0x058F}, {0x060B, 0x060B},   {0x07FE, 0x07FF},
    {0x09F2, 0x09F3},   {0x09FB, 0x09FB}, {0x0AF1, 0x0AF1}, {0x0BF9, 0x0BF9},   {0x0E3F, 0x0E3F},
    {0x17DB, 0x17DB},   {0x20A0, 0x20C0}, {0xA838, 0xA838}, {0xFDFC, 0xFDFC},   {0xFE69, 0xFE69},
    {0xFF04, 0xFF04},   {0xFFE0, 0xFFE1}, {0xFFE5, 0xFFE6}, {0x11FDD, 0x11FE0}, {0x1E2FF, 0x1E2FF},
    {0x1ECB0, 0x1ECB0},
};

bool IsCurrencySign(char32_t code_point) {
  for (const CodePointRange& range : kCurrencySigns) {
    if (code_point < range.first) return false;
    if (code_point <= range.last) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `c` is one of the marks that group the digits of a number whose decimal mark is
// `point`.
bool IsGroupMark(char c, char point) {
  return c == kBlank || c == '\'' || c == (point == '.' ? ',' : '.');
}

// The length of the currency sign that begins at `at` (before `end`) in `encoding`, or 0 when
// none begins there.
std::size_t CurrencySignAt(const char* at, const char* end, Encoding encoding) {
  const auto byte = static_cast<unsigned char>(*at);
  // Every encoding keeps ASCII, whose one currency sign is the dollar; the other bytes are
  // rare enough in a number column to be looked up in full.
  if (byte < 0x80) return byte == '$' ? 1 : 0;
  if (const std::array<char32_t, 256>* page = EncodingOf(encoding).code_page) {
    return IsCurrencySign((*page)[byte]) ? 1 : 0;
  }
  const Utf8Char c = DecodeUtf8({at, static_cast<std::size_t>(end - at)});
  return c.valid && IsCurrencySign(c.code_point) ? c.length : 0;
}

// The two-letter suffixes CR and DR in any case: 'c' or 'd' for one at `at`, 0 for none.
char CreditOrDebitAt(const char* at, const char* end) {
  if (end - at < 2 || (at[1] | 0x20) != 'r') return 0;
  const char letter = static_cast<char>(at[0] | 0x20);
  return letter == 'c' || letter == 'd' ? letter : 0;
}

constexpr std::string_view kMonthNames = "janfebmaraprmayjunjulaugsepoctnovdec";

// The character of UTF-8 `text` at 1-based `position`, counted as FirstUnencodable counts.
char32_t CharacterAt(std::string_view text, std::size_t position) {
  Utf8Char c = DecodeUtf8(text);
  for (; position > 1; --position) {
    text.remove_prefix(c.length);
    c = DecodeUtf8(text);
  }
  return c.code_point;
}

// Writes at `out` the canonical form of the number whose digits are [whole, whole_end) and
// [fraction, fraction_end), the latter empty for none; returns its length.
std::size_t WriteCanonical(bool negative, const char* whole, const char* whole_end,
                           const char* fraction, const char* fraction_end, char* out) {
  while (whole != whole_end && *whole == '0') ++whole;
  bool zero = whole == whole_end;
  for (const char* digit = fraction; zero && digit != fraction_end; ++digit) zero = *digit == '0';
  char* written = out;
  if (negative && !zero) *written++ = '-';
  if (whole == whole_end) *written++ = '0';
  const auto whole_size = static_cast<std::size_t>(whole_end - whole);
  std::memcpy(written, whole, whole_size);
  written += whole_size;
  if (fraction != fraction_end) {
    *written++ = '.';
    const auto size = static_cast<std::size_t>(fraction_end - fraction);
    std::memcpy(written, fraction, size);
    written += size;
  }
  return static_cast<std::size_t>(written - out);
}

// ReadNumber for the trimmed piece [at, end) when it is the plainest and most common form, a
// sign before or after digits and decimals and nothing else (-1234.56, 0012345, 12.00-), in one
// short pass; kUnreadable for any other piece, which the full reading then takes.
std::size_t ReadPlainNumber(const char* at, const char* end, const NumberStyle& style, char* out) {
  bool negative = false;
  bool signed_ahead = *at == '-' || *at == '+';
  if (signed_ahead) negative = *at++ == '-';
  const char* const whole = at;
  while (at != end && IsDigit(*at)) ++at;
  const char* const whole_end = at;
  const char* fraction = at;
  const char* fraction_end = at;
  const bool pointed = at != end && *at == style.decimal_mark;
  if (pointed) {
    fraction = ++at;
    while (at != end && IsDigit(*at)) ++at;
    fraction_end = at;
  }
  if (!signed_ahead && end - at == 1 && (*at == '-' || *at == '+')) negative = *at++ == '-';
  if (at != end || (whole == whole_end && fraction == fraction_end)) return kUnreadable;
  const auto implied = static_cast<std::size_t>(style.implied_decimals);
  if (implied == 0 || pointed) {
    return WriteCanonical(negative, whole, whole_end, fraction, fraction_end, out);
  }
  if (static_cast<std::size_t>(whole_end - whole) > implied) {
    return WriteCanonical(negative, whole, whole_end - implied, whole_end - implied, whole_end,
                          out);
  }
  return kUnreadable;
}

}  // namespace

namespace typed_values {

int MonthNamed(const char* at) {
  // Setting this bit makes a capital its small letter and turns no other byte into a letter, so
  // what is not a letter stays unmatched.
  const char name[3] = {static_cast<char>(at[0] | 0x20), static_cast<char>(at[1] | 0x20),
                        static_cast<char>(at[2] | 0x20)};
  for (int month = 0; month < 12; ++month) {
    if (std::memcmp(name, kMonthNames.data() + 3 * month, 3) == 0) return month + 1;
  }
  return 0;
}

std::size_t ReadNumberInFull(std::string_view piece, const NumberStyle& style, Encoding encoding,
                             char* out) {
  const char point = style.decimal_mark;
  const char* at = piece.data();
  const char* end = at + piece.size();
  while (at != end && *at == kBlank) ++at;
  while (end != at && end[-1] == kBlank) --end;
  if (at == end) return 0;
  if (const std::size_t n = ReadPlainNumber(at, end, style, out); n != kUnreadable) return n;

  // Each of a leading sign, a trailing sign, the parentheses and CR or DR counts as one.
  int signs = 0;
  bool negative = false;
  bool currency = false;
  bool opened = false;
  bool closed = false;

  // Ahead of the number: a sign or an opening parenthesis and a currency sign, in either order.
  // Only the currency sign may have blanks after it; a blank after a leading sign would leave the
  // sign standing alone.
  while (!IsDigit(*at) && *at != point) {
    if (*at == '-' || *at == '+' || *at == '(') {
      negative = *at != '+';
      opened = *at == '(';
      ++signs;
      ++at;
    } else if (const std::size_t length = CurrencySignAt(at, end, encoding);
               length != 0 && !currency) {
      currency = true;
      at += length;
      while (at != end && *at == kBlank) ++at;
    } else {
      return kUnreadable;
    }
    if (signs > 1 || at == end) return kUnreadable;
  }

  // The number. Its digits are only found here and copied at the end, once the sign is known.
  const char* const whole = at;
  bool nonzero = false;
  while (at != end && IsDigit(*at)) nonzero |= *at++ != '0';
  // A mark that does not begin a group of exactly three digits ends the number; what follows
  // must then be one of the things that may come after it, which a group mark other than the
  // blank never is.
  char group = 0;
  if (at - whole <= 3) {
    while (end - at >= 4 && IsGroupMark(*at, point) && (group == 0 || *at == group) &&
           IsDigit(at[1]) && IsDigit(at[2]) && IsDigit(at[3]) &&
           (end - at == 4 || !IsDigit(at[4]))) {
      group = *at;
      nonzero |= at[1] != '0' || at[2] != '0' || at[3] != '0';
      at += 4;
    }
  }
  const char* whole_end = at;
  const char* fraction = at;
  bool has_point = false;
  if (at != end && *at == point) {
    has_point = true;
    fraction = ++at;
    while (at != end && IsDigit(*at)) nonzero |= *at++ != '0';
  }
  const char* fraction_end = at;
  if (whole == whole_end && fraction == fraction_end) return kUnreadable;

  // After the number: a sign, CR or DR, the closing parenthesis and a currency sign. Blanks may
  // come before each of them but the parenthesis; the piece is trimmed, so something other than
  // a blank always follows them.
  while (at != end) {
    const char* const before = at;
    while (*at == kBlank) ++at;
    if (*at == ')') {
      if (!opened || closed || at != before) return kUnreadable;
      closed = true;
      ++at;
      continue;
    }
    if (*at == '-' || *at == '+') {
      negative = *at == '-';
      ++signs;
      ++at;
    } else if (const char letter = CreditOrDebitAt(at, end); letter != 0) {
      negative = letter == 'd';
      ++signs;
      at += 2;
    } else if (const std::size_t length = CurrencySignAt(at, end, encoding);
               length != 0 && !currency) {
      currency = true;
      at += length;
    } else {
      return kUnreadable;
    }
    if (signs > 1) return kUnreadable;
  }
  if (opened != closed) return kUnreadable;

  char* written = out;
  if (negative && nonzero) *written++ = '-';
  const int implied = style.implied_decimals;
  if (implied > 0 && !has_point && group == 0) {
    const auto digits = static_cast<int>(whole_end - whole);
    if (digits <= implied) {
      *written++ = '0';
      *written++ = '.';
      std::memset(written, '0', static_cast<std::size_t>(implied - digits));
      written += implied - digits;
      std::memcpy(written, whole, static_cast<std::size_t>(digits));
      written += digits;
      return static_cast<std::size_t>(written - out);
    }
    fraction = whole_end - implied;
    fraction_end = whole_end;
    whole_end = fraction;
  }
  // The group marks are no digits, and are passed over with the leading zeros; no digit is the
  // byte 0 that `group` holds for an ungrouped number.
  const char* digit = whole;
  while (digit != whole_end && (*digit == '0' || *digit == group)) ++digit;
  if (digit == whole_end) *written++ = '0';
  for (; digit != whole_end; ++digit) {
    if (*digit != group) *written++ = *digit;
  }
  if (fraction != fraction_end) {
    *written++ = '.';
    const auto size = static_cast<std::size_t>(fraction_end - fraction);
    std::memcpy(written, fraction, size);
    written += size;
  }
  return static_cast<std::size_t>(written - out);
}

}  // namespace typed_values

std::optional<DateStyle> DateStyle::Parse(std::string_view pattern, int century_start,
                                          Encoding encoding, std::string* fault) {
  const auto fail = [fault](std::string why) -> std::optional<DateStyle> {
    if (fault != nullptr) *fault = std::move(why);
    return std::nullopt;
  };
  if (century_start < kFirstCenturyStart || century_start > kLastCenturyStart) {
    return fail("the century start " + std::to_string(century_start) + " is not from " +
                std::to_string(kFirstCenturyStart) + " to " + std::to_string(kLastCenturyStart));
  }
  // Counted over the pattern as typed, blanks and all, so that the position is the one the
  // user sees.
  if (const std::size_t position = FirstUnencodable(pattern, encoding); position != 0) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X",
                  static_cast<unsigned>(CharacterAt(pattern, position)));
    return fail("character " + std::to_string(position) + " of the pattern (" + name +
                ") is not in " + std::string(EncodingName(encoding)));
  }

  // A piece is read with its blanks at the ends taken off, so blanks at the pattern's ends
  // would keep it from ever matching: they go too.
  const std::string_view text = TrimBlanks(pattern);
  DateStyle style;
  style.century_start_ = century_start;
  int days = 0;
  int months = 0;
  int years = 0;
  std::string literal;
  const auto end_literal = [&] {
    if (literal.empty()) return;
    style.items_.push_back({Field::kLiteral, EncodeText(literal, encoding)});
    literal.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const char letter = text[at];
    if (letter != 'D' && letter != 'M' && letter != 'Y') {
      // The bytes of a character outside ASCII are none of these letters and pass one by one.
      literal += letter;
      ++at;
      continue;
    }
    const std::size_t run = std::min(text.find_first_not_of(letter, at), text.size()) - at;
    std::size_t length = run;
    Field field;
    if (letter == 'M' && text.substr(at + run, 2) == "ON") {
      length = run + 2;
      field = Field::kMonthName;
    } else if (letter == 'D' && run == 2) {
      field = Field::kDay;
    } else if (letter == 'M' && run == 2) {
      field = Field::kMonth;
    } else if (letter == 'Y' && (run == 2 || run == 4)) {
      field = run == 2 ? Field::kYear2 : Field::kYear4;
    } else {
      return fail(std::string(text.substr(at, run)) +
                  " in the pattern is none of the fields DD, MM, MON, YY and YYYY");
    }
    if (field == Field::kMonthName && run != 1) {
      return fail(std::string(text.substr(at, length)) +
                  " in the pattern is none of the fields DD, MM, MON, YY and YYYY");
    }
    end_literal();
    style.items_.push_back({field, {}});
    days += field == Field::kDay;
    months += field == Field::kMonth || field == Field::kMonthName;
    years += field == Field::kYear2 || field == Field::kYear4;
    at += length;
  }
  end_literal();

  const auto count_fault = [](int count, const char* what, const char* fields) {
    return count == 0 ? std::string("the pattern has no ") + what + " field (" + fields + ")"
                      : std::string("the pattern has more than one ") + what + " field";
  };
  if (days != 1) return fail(count_fault(days, "day", "DD"));
  if (months != 1) return fail(count_fault(months, "month", "MM or MON"));
  if (years != 1) return fail(count_fault(years, "year", "YY or YYYY"));
  style.Lay();
  return style;
}

void DateStyle::Lay() {
  low_.clear();
  range_.clear();
  const auto place = [&](std::size_t bytes, char low, char range) {
    const std::size_t at = low_.size();
    low_.append(bytes, low);
    range_.append(bytes, range);
    return at;
  };
  for (const Item& item : items_) {
    switch (item.field) {
      case Field::kDay:
        day_at_ = place(2, '0', 9);
        break;
      case Field::kMonth:
        month_at_ = place(2, '0', 9);
        break;
      case Field::kMonthName:
        month_at_ = place(3, 0, static_cast<char>(0xFF));
        month_named_ = true;
        break;
      case Field::kYear2:
      case Field::kYear4:
        two_digit_year_ = item.field == Field::kYear2;
        year_at_ = place(two_digit_year_ ? 2 : 4, '0', 9);
        break;
      case Field::kLiteral:
        low_ += item.literal;
        range_.append(item.literal.size(), 0);
        break;
    }
  }
  low_block_.fill(0);
  range_block_.fill(0);
  std::copy_n(low_.begin(), std::min(low_.size(), low_block_.size()), low_block_.begin());
  std::copy_n(range_.begin(), std::min(range_.size(), range_block_.size()), range_block_.begin());
  // The century start is at most 9900, so that a year of either hundred has four digits.
  const int hundreds = century_start_ / 100;
  for (int next = 0; next < 2; ++next) {
    WriteDigits((hundreds + next) % 100, 2, century_[next]);
  }
}

std::size_t DateStyle::ReadAnyPiece(std::string_view piece, std::size_t readable, char* out) const {
  const std::string_view trimmed = TrimBlanks(piece);
  if (trimmed.empty()) return 0;
  if (trimmed.size() != low_.size()) return kUnreadable;
  readable -= static_cast<std::size_t>(trimmed.data() - piece.data());
  // A trimmed piece may have room to be read as one block after all.
  if (trimmed.size() != piece.size()) return Read(trimmed, readable, out);
  const auto* bytes = reinterpret_cast<const unsigned char*>(trimmed.data());
  const auto* low = reinterpret_cast<const unsigned char*>(low_.data());
  const auto* range = reinterpret_cast<const unsigned char*>(range_.data());
  bool fits = true;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    fits &= static_cast<unsigned char>(bytes[i] - low[i]) <= range[i];
  }
  if (!fits) return kUnreadable;
  return WriteDate(trimmed.data(), out);
}

}  // namespace kelvane
