/*
 * Checks how number and date pieces are read, by running tables of pieces against the text they
 * should give. A test loops over its table and passes a row to a helper, which reads the piece
 * twice, alone and inside a longer line, and turns kUnreadable into an empty optional. That is
 * compared with the row's expected text, where a null pointer stands for the same outcome. Date
 * patterns must first get through DateStyle::Parse, so the later tests cover the patterns it
 * refuses and the fault text it then leaves.
 */
#include "engine/typed_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

constexpr Encoding kLatin1 = Encoding::kLatin1;
constexpr Encoding kUtf8 = Encoding::kUtf8;
constexpr Encoding kWindows1252 = Encoding::kWindows1252;

constexpr NumberStyle kPoint{};
constexpr NumberStyle kComma{.decimal_mark = ','};
// Only the implied decimals are set, so the decimal mark keeps its default. They apply to plain
// digits: "0012345" gives 123.45 and "5" gives 0.05, while "123.4" stays 123.4 and the grouped
// "1,234" gives 1234.
constexpr NumberStyle kCents{.implied_decimals = 2};

// What a reader gives for a piece that does not read.
constexpr const char* kNo = nullptr;

// What ReadNumber makes of `piece`, or nothing for a piece that does not read. It writes into
// exactly the room MostNumberBytes gives, so that a byte beyond it shows under AddressSanitizer.
// The piece is read alone and again as the start of a longer line, where a short piece is read
// as one block: both must agree.
std::optional<std::string> Number(const std::string& piece, const NumberStyle& style,
                                  Encoding encoding) {
  // The result can be longer than the piece, as when "5" with two implied decimals becomes "0.05",
  // so the room depends on the style as well as the piece's size.
  std::vector<char> room(MostNumberBytes(piece.size(), style));
  const std::size_t length = ReadNumber(piece, style, encoding, room.data());
  // The filler is digits because they would change the value if they were taken in: "1234.50"
  // would run on as 1234.507.
  const std::string line = piece + std::string(kTypedSlack, '7');
  std::vector<char> in_line(MostNumberBytes(piece.size(), style));
  // The view ends where the piece does, while line.size() tells how many bytes lie from its start
  // onwards. The view points into line, which therefore has to live until the call returns.
  const std::size_t in_line_length = ReadNumber(std::string_view(line).substr(0, piece.size()),
                                                line.size(), style, encoding, in_line.data());
  EXPECT_EQ(in_line_length, length) << "read in a line";
  // This has to come before any string is built, since kUnreadable is a marker and no byte count.
  // The lengths are compared above it, so a piece that reads in only one of the two ways still
  // fails.
  if (length == kUnreadable) return std::nullopt;
  EXPECT_LE(length, room.size());
  EXPECT_EQ(std::string(in_line.data(), in_line_length), std::string(room.data(), length))
      << "read in a line";
  // The room is an upper bound, so the text is cut to the length returned.
  return std::string(room.data(), length);
}

// The last two members have defaults, so a row may stop after its expected text. A row that needs
// another encoding must also spell out the style before it, even when that is kPoint.
struct NumberCase {
  const char* name;
  std::string piece;
  // Null and "" are different results: "12a" does not read, while a piece of blanks reads as empty
  // text.
  const char* expected;  // kNo for a piece that does not read
  NumberStyle style = kPoint;
  Encoding encoding = kLatin1;
};

// A group after the first has three digits and the first at most three, so "1,23,456" and
// "1234,567" do not read. The style decides what a comma means: "1,234" is 1234 with kPoint and
// 1.234 with kComma. Literals such as "\x80" "12.00" are split because a hex escape takes in the
// hex digits that follow it.
const NumberCase kNumbers[] = {
    {"decimals-kept-as-given", "1234.50", "1234.50"},
    {"leading-zeros-dropped", "007.5", "7.5"},
    {"point-first-gets-a-zero", ".5", "0.5"},
    {"point-last-leaves-no-decimals", "12.", "12"},
    {"more-digits-than-any-integer", "123456789012345678901234.000000000000000000001",
     "123456789012345678901234.000000000000000000001"},
    {"blanks-at-the-ends-trimmed", "   -12.00  ", "-12.00"},
    {"blank-piece-is-empty", "    ", ""},
    {"grouped-by-commas", "1,234,567.89", "1234567.89"},
    {"grouped-by-blanks", "1 234 567.89", "1234567.89"},
    {"grouped-by-apostrophes", "1'234'567.89", "1234567.89"},
    {"grouped-by-points-in-comma-style", "1.234.567,89", "1234567.89", kComma},
    {"comma-is-the-mark-in-comma-style", "1,234", "1.234", kComma},
    {"group-of-two", "1,23,456", kNo},
    {"first-group-of-four", "1234,567", kNo},
    {"group-mark-in-the-decimals", "0.123,456", kNo},
    {"mixed-group-marks", "1,234'567", kNo},
    {"two-blanks-are-no-group-mark", "1  234", kNo},
    {"leading-minus", "-1234.56", "-1234.56"},
    {"leading-plus", "+12", "12"},
    {"trailing-minus", "1234.56-", "-1234.56"},
    {"trailing-minus-after-a-blank", "1,234.56 -", "-1234.56"},
    {"blank-after-a-leading-minus", "- 12", kNo},
    {"signs-on-both-sides", "-12-", kNo},
    {"two-leading-signs", "+-12", kNo},
    {"parentheses-negative", "(50.00)", "-50.00"},
    {"parentheses-and-minus", "(-50.00)", kNo},
    {"parenthesis-left-open", "(50.00", kNo},
    {"empty-parentheses", "()", kNo},
    {"negative-zero-has-no-sign", "(0.00)", "0.00"},
    {"minus-zero-has-no-sign", "-0", "0"},
    {"dr-suffix", "12.00DR", "-12.00"},
    {"dr-lower-case-after-a-blank", "12.00 dr", "-12.00"},
    {"cr-mixed-case-after-a-blank", "12.00 cR", "12.00"},
    {"cr-and-a-minus", "-12.00 CR", kNo},
    {"implied-decimals", "0012345", "123.45", kCents},
    {"implied-fewer-digits-than-decimals", "5", "0.05", kCents},
    {"implied-with-trailing-sign", "12345-", "-123.45", kCents},
    {"implied-in-parentheses-with-currency", "($12345)", "-123.45", kCents},
    {"implied-not-with-a-point", "123.4", "123.4", kCents},
    {"implied-not-with-grouping", "1,234", "1234", kCents},
    {"dollar-before", "$12", "12"},
    {"dollar-after-a-blank", "12.50 $", "12.50"},
    {"minus-before-dollar", "-$12", "-12"},
    {"dollar-before-minus", "$-12", "-12"},
    {"currency-after-trailing-sign", "12.00- $", "-12.00"},
    {"euro-utf8-before-with-blank", "\xE2\x82\xAC 1.234,56", "1234.56", kComma, kUtf8},
    {"euro-utf8-after", "12,00\xE2\x82\xAC", "12.00", kComma, kUtf8},
    {"euro-windows-1252-byte",
     "\x80"
     "12.00",
     "12.00", kPoint, kWindows1252},
    {"byte-0x80-no-currency-in-latin1",
     "\x80"
     "12.00",
     kNo},
    {"pound-latin1-byte",
     "\xA3"
     "5.00",
     "5.00"},
    {"pound-byte-alone-in-utf8",
     "\xA3"
     "5.00",
     kNo, kPoint, kUtf8},
    {"two-currency-signs", "$12 \xE2\x82\xAC", kNo, kPoint, kUtf8},
    {"letters", "12a", kNo},
    {"two-decimal-marks", "1.2.3", kNo},
    {"lone-point", ".", kNo},
    {"lone-sign", "-", kNo},
    {"lone-currency-sign", "$", kNo},
};

TEST(ReadNumberTest, ReadsEachForm) {
  for (const NumberCase& c : kNumbers) {
    // The checks inside Number report the helper's own lines, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    // The null test must come first, because a std::string may not be built from a null pointer.
    const std::optional<std::string> expected =
        c.expected == kNo ? std::nullopt : std::optional<std::string>(c.expected);
    EXPECT_EQ(Number(c.piece, c.style, c.encoding), expected);
  }
}

// What `style` makes of `piece`, or nothing for a piece that does not read.
// Read alone and as the start of a longer line, as Number does.
std::optional<std::string> Date(const DateStyle& style, const std::string& piece) {
  // The room is fixed, unlike a number's: whatever the pattern, a readable date in the table comes
  // out as ten bytes, or as none for a blank piece.
  std::vector<char> room(DateStyle::kDateBytes);
  const std::size_t length = style.Read(piece, room.data());
  // Digits directly after the piece would spoil a date if they were read: "24.12.2025" would go on
  // as "24.12.20251".
  const std::string line = piece + std::string(kTypedSlack, '1');
  std::vector<char> in_line(DateStyle::kDateBytes);
  const std::size_t in_line_length =
      style.Read(std::string_view(line).substr(0, piece.size()), line.size(), in_line.data());
  EXPECT_EQ(in_line_length, length) << "read in a line";
  if (length == kUnreadable) return std::nullopt;
  EXPECT_EQ(std::string(in_line.data(), in_line_length), std::string(room.data(), length))
      << "read in a line";
  return std::string(room.data(), length);
}

struct DateCase {
  const char* name;
  // The pattern is UTF-8 whatever the encoding of the piece. The same separator is \xC2\xB7 here
  // and the single byte \xB7 in a Latin-1 piece.
  const char* pattern;
  std::string piece;
  const char* expected;  // kNo for a piece that does not read
  // The first year of the hundred that a two-digit year can fall in. With 1950, 49 cannot be 1949
  // and becomes 2049; with the default, 69 is 2069 and 70 is 1970.
  int century_start = DateStyle::kDefaultCenturyStart;
  Encoding encoding = kLatin1;
};

// Days are checked against the month and the year, so 29.02 reads in 2000 and 2024 but not in 1900
// or 2023. Fields have a fixed width, which is why "1.12.2025" does not read. A century start of
// 9900 reaches 9999, the last year that fits four digits.
const DateCase kDates[] = {
    {"day-month-year", "DD.MM.YYYY", "24.12.2025", "2025-12-24"},
    {"blanks-at-the-ends-trimmed", "DD.MM.YYYY", "  24.12.2025 ", "2025-12-24"},
    {"blank-piece-is-empty", "DD.MM.YYYY", "   ", ""},
    {"leap-day-of-a-400-year", "DD.MM.YYYY", "29.02.2000", "2000-02-29"},
    {"no-leap-day-in-a-100-year", "DD.MM.YYYY", "29.02.1900", kNo},
    {"leap-day-of-a-4-year", "DD.MM.YYYY", "29.02.2024", "2024-02-29"},
    {"no-leap-day-otherwise", "DD.MM.YYYY", "29.02.2023", kNo},
    {"31-february", "DD.MM.YYYY", "31.02.2024", kNo},
    {"31-april", "DD.MM.YYYY", "31.04.2024", kNo},
    {"day-0", "DD.MM.YYYY", "00.01.2024", kNo},
    {"month-13", "DD.MM.YYYY", "01.13.2024", kNo},
    {"month-0", "DD.MM.YYYY", "01.00.2024", kNo},
    {"one-digit-day", "DD.MM.YYYY", "1.12.2025", kNo},
    {"wrong-separator", "DD.MM.YYYY", "24/12/2025", kNo},
    {"text-after-the-date", "DD.MM.YYYY", "24.12.2025x", kNo},
    {"month-day-year-69-is-2069", "MM/DD/YY", "12/31/69", "2069-12-31"},
    {"month-day-year-70-is-1970", "MM/DD/YY", "01/01/70", "1970-01-01"},
    {"century-from-1900", "MM/DD/YY", "12/31/69", "1969-12-31", 1900},
    {"century-from-1950-wraps", "MM/DD/YY", "06/15/49", "2049-06-15", 1950},
    {"century-from-0-pads-the-year", "MM/DD/YY", "01/02/05", "0005-01-02", 0},
    {"last-century-start-reaches-9999", "MM/DD/YY", "12/31/99", "9999-12-31", 9900},
    {"digits-only", "YYYYMMDD", "20240229", "2024-02-29"},
    {"digits-only-too-short", "YYYYMMDD", "2024229", kNo},
    {"month-name-upper-case", "DD-MON-YY", "05-MAR-24", "2024-03-05"},
    {"month-name-lower-case", "DD-MON-YY", "05-dec-24", "2024-12-05"},
    {"month-name-mixed-case", "DD-MON-YY", "05-sEp-24", "2024-09-05"},
    {"month-name-unknown", "DD-MON-YY", "05-MRZ-24", kNo},
    {"month-name-as-digits", "DD-MON-YY", "05-003-24", kNo},
    {"separator-in-latin1", "DD\xC2\xB7MM\xC2\xB7YYYY",
     "24\xB7"
     "12\xB7"
     "2025",
     "2025-12-24"},
    {"separator-in-utf8", "DD\xC2\xB7MM\xC2\xB7YYYY",
     "24\xC2\xB7"
     "12\xC2\xB7"
     "2025",
     "2025-12-24", DateStyle::kDefaultCenturyStart, kUtf8},
};

TEST(DateStyleTest, ReadsEachPattern) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.name);
    std::string fault;
    const std::optional<DateStyle> style =
        DateStyle::Parse(c.pattern, c.century_start, c.encoding, &fault);
    // An assertion, since the style is dereferenced below. A refused pattern ends the whole test,
    // and the rows after it are not run.
    ASSERT_TRUE(style.has_value()) << fault;
    const std::optional<std::string> expected =
        c.expected == kNo ? std::nullopt : std::optional<std::string>(c.expected);
    EXPECT_EQ(Date(*style, c.piece), expected);
  }
}

// A pattern needs one day, one month and one year. A run of the wrong length is refused, not split
// into a field and a literal, so "DDD" is not DD followed by D. The last two rows lie just outside
// the century starts 0 and 9900, which the table above shows to work.
TEST(DateStyleTest, RefusesFaultyPatterns) {
  const struct {
    const char* name;
    const char* pattern;
    int century_start = DateStyle::kDefaultCenturyStart;
  } cases[] = {
      {"no-day", "MM.YYYY"},
      {"two-days", "DD.DD.MM.YYYY"},
      {"no-month", "DD.YYYY"},
      {"month-twice-as-name-and-digits", "DD.MM.MON.YYYY"},
      {"no-year", "DD.MM"},
      {"two-years", "YY.DD.MM.YYYY"},
      {"lower-case-fields-are-literal", "dd.mm.yyyy"},
      {"lone-d", "D.MM.YYYY"},
      {"three-d", "DDD.MM.YYYY"},
      {"three-m", "DD.MMM.YYYY"},
      {"m-before-mon", "DD.MMON.YYYY"},
      {"three-y", "DD.MM.YYY"},
      {"empty", ""},
      {"century-start-below-0", "DD.MM.YY", -1},
      {"century-start-past-9900", "DD.MM.YY", 9901},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that it starts empty for the next row; a message left from an
    // earlier one would satisfy the check below.
    std::string fault;
    // These patterns are plain ASCII, so a refusal cannot come from the encoding.
    EXPECT_EQ(DateStyle::Parse(c.pattern, c.century_start, kLatin1, &fault), std::nullopt);
    EXPECT_FALSE(fault.empty());
  }
}

// The euro is a byte of windows-1252 but no character of latin-1, and the fault names where it
// stands in the pattern.
TEST(DateStyleTest, LiteralMustBeInTheListingsEncoding) {
  const char* const pattern =
      "DD\xE2\x82\xAC"
      "MM.YYYY";
  std::string fault;
  EXPECT_EQ(DateStyle::Parse(pattern, DateStyle::kDefaultCenturyStart, kLatin1, &fault),
            std::nullopt);
  // Characters are counted from one: after the two letters of DD, the euro is the third.
  EXPECT_NE(fault.find("character 3"), std::string::npos) << fault;
  const std::optional<DateStyle> style =
      DateStyle::Parse(pattern, DateStyle::kDefaultCenturyStart, kWindows1252);
  ASSERT_TRUE(style.has_value());
  // The euro takes three bytes in the pattern but is the single byte \x80 in the piece, so the
  // literal must have been converted to the listing's encoding to match.
  EXPECT_EQ(Date(*style,
                 "24\x80"
                 "12.2025"),
            "2025-12-24");
}

}  // namespace
}  // namespace kelvane
