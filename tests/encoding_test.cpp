#include "engine/encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/kernel_choice.h"
#include "tests/reference.h"
#include "tests/support/test_support.h"

namespace kelvane {

// Test names and failures show a variant by its name.
void PrintTo(const Utf8Variant& variant, std::ostream* out) { *out << variant.name; }

namespace {

using testing::ErrorNumberOf;

// Every single-byte encoding of the table, a new code page among them.
const std::vector<Encoding> kSingleByte = [] {
  std::vector<Encoding> single;
  for (const EncodingRecord& row : Encodings()) {
    if (row.code_page != nullptr) single.push_back(row.id);
  }
  return single;
}();

TEST(EncodingTest, NamesReadBack) {
  for (const EncodingRecord& row : Encodings()) {
    EXPECT_EQ(ParseEncoding(row.name), row.id);
    EXPECT_EQ(&EncodingOf(row.id), &row);
  }
  EXPECT_EQ(ParseEncoding("utf-8"), Encoding::kUtf8);
  EXPECT_EQ(EncodingName(Encoding::kCp437), "cp437");
  EXPECT_EQ(EncodingNames(), "latin-1, windows-1252, cp437, cp850 or utf-8");
  for (const char* name : {"", "UTF-8", "utf8", "latin1", "cp 437", "windows-1252 "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ParseEncoding(name), std::nullopt);
  }
}

TEST(CodePageTest, KnownBytesShowAsTheirCharacters) {
  const struct {
    Encoding encoding;
    unsigned char byte;
    char32_t code_point;
  } cases[] = {
      {Encoding::kLatin1, 0xE9, 0x00E9},      {Encoding::kLatin1, 0x80, 0x0080},
      {Encoding::kWindows1252, 0x80, 0x20AC}, {Encoding::kWindows1252, 0x8A, 0x0160},
      {Encoding::kWindows1252, 0x96, 0x2013}, {Encoding::kWindows1252, 0x9F, 0x0178},
      {Encoding::kWindows1252, 0xA4, 0x00A4}, {Encoding::kCp437, 0xC4, 0x2500},
      {Encoding::kCp437, 0xE1, 0x00DF},       {Encoding::kCp437, 0x80, 0x00C7},
      {Encoding::kCp437, 0x9E, 0x20A7},       {Encoding::kCp437, 0xDB, 0x2588},
      {Encoding::kCp437, 0xE0, 0x03B1},       {Encoding::kCp437, 0xFF, 0x00A0},
      {Encoding::kCp850, 0x9B, 0x00F8},       {Encoding::kCp850, 0x9D, 0x00D8},
      {Encoding::kCp850, 0xD5, 0x0131},       {Encoding::kCp850, 0xF2, 0x2017},
      {Encoding::kCp850, 0xCF, 0x00A4},       {Encoding::kCp850, 0xC4, 0x2500},
      {Encoding::kUtf8, 0x41, 0x0041},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(EncodingName(c.encoding)) + " byte " + std::to_string(c.byte));
    EXPECT_EQ(static_cast<std::uint32_t>(CodePage(c.encoding)[c.byte]), c.code_point);
  }
}

// The number filter, the formats, the reader and writer, the patterns and the window's sniffing
// take the bytes below 0x80 for their ASCII characters (see EncodingRecord): every encoding must
// keep them, and one that does not (EBCDIC) fails here by name before it can be a row.
TEST(EncodingTest, EveryEncodingKeepsAsciiBelow0x80) {
  for (const EncodingRecord& row : Encodings()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.ascii_below_0x80);
    for (int byte = 0; byte < 0x80; ++byte) {
      const std::string text(1, static_cast<char>(byte));
      if (row.code_page != nullptr) {
        EXPECT_EQ((*row.code_page)[static_cast<std::size_t>(byte)], static_cast<char32_t>(byte))
            << byte;
      } else {
        const Utf8Char c = DecodeUtf8(text);
        EXPECT_TRUE(c.valid && c.length == 1 && c.code_point == static_cast<char32_t>(byte))
            << byte;
      }
      // What a pattern or a mask typed as ASCII becomes is that byte.
      EXPECT_EQ(EncodeText(text, row.id), text) << byte;
    }
  }
}

// The control bytes show as the control symbols in every code page, CP437's graphics for them
// notwithstanding, and windows-1252's five undefined bytes as C1 bytes.
TEST(CodePageTest, ControlsAsciiAndUndefinedBytesAreThemselves) {
  for (const Encoding encoding : kSingleByte) {
    SCOPED_TRACE(EncodingName(encoding));
    for (char32_t byte = 0; byte < 0x80; ++byte) EXPECT_EQ(CodePage(encoding)[byte], byte);
  }
  for (const char32_t byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(CodePage(Encoding::kWindows1252)[byte], byte);
  }
}

// A slip in a table shows up as two bytes with one picture, or as a letter gone missing.
TEST(CodePageTest, EveryByteShowsAsAPictureOfItsOwn) {
  for (const Encoding encoding : kSingleByte) {
    SCOPED_TRACE(EncodingName(encoding));
    const std::set<char32_t> pictures(CodePage(encoding).begin(), CodePage(encoding).end());
    EXPECT_EQ(pictures.size(), 256u);
  }
  // CP850 holds every printable Latin-1 character; CP437 its boxes and blocks in one run.
  const std::set<char32_t> cp850(CodePage(Encoding::kCp850).begin(),
                                 CodePage(Encoding::kCp850).end());
  for (char32_t c = 0xA0; c <= 0xFF; ++c)
    EXPECT_TRUE(cp850.contains(c)) << static_cast<std::uint32_t>(c);
  for (int byte = 0xB0; byte <= 0xDF; ++byte) {
    const char32_t c = CodePage(Encoding::kCp437)[byte];
    EXPECT_TRUE(c >= 0x2500 && c <= 0x259F) << byte;
  }
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::size_t length;
  char32_t code_point;  // U+FFFD for a byte that begins no sequence
};

const DecodeCase kDecodeCases[] = {
    {"ascii", "A", 1, 'A'},
    {"nul", std::string(1, '\0'), 1, 0},
    {"two-bytes-lowest", "\xC2\x80", 2, 0x80},
    {"two-bytes-highest", "\xDF\xBF", 2, 0x7FF},
    {"three-bytes-lowest", "\xE0\xA0\x80", 3, 0x800},
    {"euro-sign", "\xE2\x82\xAC", 3, 0x20AC},
    {"below-surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"above-surrogates", "\xEE\x80\x80", 3, 0xE000},
    {"bom", "\xEF\xBB\xBF", 3, 0xFEFF},
    {"three-bytes-highest", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"four-bytes-lowest", "\xF0\x90\x80\x80", 4, 0x10000},
    {"highest-code-point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"overlong-two-c0", "\xC0\x80", 1, 0xFFFD},
    {"overlong-two-c1", "\xC1\xBF", 1, 0xFFFD},
    {"overlong-three", "\xE0\x9F\xBF", 1, 0xFFFD},
    {"surrogate", "\xED\xA0\x80", 1, 0xFFFD},
    {"last-surrogate", "\xED\xBF\xBF", 1, 0xFFFD},
    {"overlong-four", "\xF0\x8F\xBF\xBF", 1, 0xFFFD},
    {"past-10ffff", "\xF4\x90\x80\x80", 1, 0xFFFD},
    {"f5-lead", "\xF5\x80\x80\x80", 1, 0xFFFD},
    {"ff", "\xFF", 1, 0xFFFD},
    {"lone-continuation", "\x80", 1, 0xFFFD},
    {"truncated-two", "\xC3", 1, 0xFFFD},
    {"truncated-three", "\xE2\x82", 1, 0xFFFD},
    {"truncated-four", "\xF0\x9F\x99", 1, 0xFFFD},
    {"broken-by-ascii",
     "\xE2\x82"
     "A",
     1, 0xFFFD},
    {"broken-by-lead", "\xC3\xC3\xA4", 1, 0xFFFD},
};

TEST(DecodeUtf8Test, WellFormedSequencesAndBytesOfTheirOwn) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const Utf8Char decoded = DecodeUtf8(c.bytes);
    EXPECT_EQ(decoded.length, c.length);
    EXPECT_EQ(static_cast<std::uint32_t>(decoded.code_point), c.code_point);
    EXPECT_EQ(decoded.valid, c.code_point != 0xFFFD);
    EXPECT_EQ(decoded.valid ? decoded.length : 0, reference::Utf8Length(c.bytes));
  }
}

TEST(ByteOrderMarkTest, OnlyAtTheStartOfAUtf8File) {
  EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB\xBF"
                                "abc",
                                Encoding::kUtf8),
            3u);
  EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB\xBF", Encoding::kUtf8), 3u);
  EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB", Encoding::kUtf8), 0u);
  EXPECT_EQ(ByteOrderMarkLength("a\xEF\xBB\xBF", Encoding::kUtf8), 0u);
  EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB\xBF"
                                "abc",
                                Encoding::kLatin1),
            0u);
}

TEST(EncodeTextTest, CharactersBecomeTheBytesOfTheirPictures) {
  const struct {
    const char* name;
    Encoding encoding;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"cp437-box-and-sharp-s", Encoding::kCp437, "\xE2\x94\x80\xC3\x9F", "\xC4\xE1"},
      {"cp850-o-slash", Encoding::kCp850, "\xC3\xB8", "\x9B"},
      {"windows-1252-euro", Encoding::kWindows1252, "\xE2\x82\xAC", "\x80"},
      {"windows-1252-c1-byte", Encoding::kWindows1252, "\xC2\x81", "\x81"},
      {"latin-1-e-acute", Encoding::kLatin1, "\xC3\xA9", "\xE9"},
      {"ascii-and-controls", Encoding::kCp437, "a\tb", "a\tb"},
      {"invalid-byte-stands-for-itself", Encoding::kLatin1,
       "\xFF"
       "a",
       "\xFF"
       "a"},
      {"utf-8-unchanged", Encoding::kUtf8, "\xE2\x82\xAC\xFF", "\xE2\x82\xAC\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeText(c.text, c.encoding), c.bytes);
    EXPECT_EQ(FirstUnencodable(c.text, c.encoding), 0u);
  }
}

TEST(EncodeTextTest, ACharacterTheCodePageLacksIsInvalidAtItsPosition) {
  const struct {
    const char* name;
    Encoding encoding;
    std::string text;
    std::size_t position;
  } cases[] = {
      {"euro-in-cp437", Encoding::kCp437, "ab\xE2\x82\xAC", 3},
      {"euro-in-latin-1", Encoding::kLatin1, "\xE2\x82\xAC", 1},
      {"cp437-smiley-is-no-control", Encoding::kCp437, "\xE2\x98\xBA", 1},
      {"after-an-invalid-byte", Encoding::kCp850, "\xFF\xC3\xA4\xE2\x82\xAC", 3},
      {"c1-in-windows-1252", Encoding::kWindows1252, "\xC2\x80", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstUnencodable(c.text, c.encoding), c.position);
    try {
      EncodeText(c.text, c.encoding);
      ADD_FAILURE() << "encoded";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 5);
      EXPECT_NE(error.reason().find("character " + std::to_string(c.position) + " "),
                std::string::npos)
          << error.reason();
    }
  }
}

// Every byte's picture, written back, is that byte.
TEST(EncodeTextTest, EveryPictureEncodesToItsByte) {
  for (const Encoding encoding : kSingleByte) {
    SCOPED_TRACE(EncodingName(encoding));
    for (int byte = 0; byte < 256; ++byte) {
      EXPECT_EQ(EncodeText(reference::Utf8Of(CodePage(encoding)[byte]), encoding),
                std::string(1, static_cast<char>(byte)))
          << byte;
    }
  }
}

// ---- The kernels, each variant on its own ----

class Utf8KernelTest : public ::testing::TestWithParam<Utf8Variant> {
 protected:
  void SetUp() override {
    if (!ProcessorHas(GetParam().level)) {
      GTEST_SKIP() << "this processor does not run the " << GetParam().name << " variant";
    }
  }
  // With `well_formed`, through the kernels for lines known to be well-formed.
  std::string Filtered(std::string_view line, bool well_formed = false) const {
    std::string out(line.size() + kUtf8FilterSlack, '#');
    const Utf8FilterKernel filter = well_formed ? GetParam().filter_well_formed : GetParam().filter;
    out.resize(filter(line.data(), line.size(), out.data()));
    return out;
  }
  std::vector<std::size_t> Located(std::string_view line,
                                   const std::vector<std::uint32_t>& positions,
                                   bool well_formed = false) const {
    std::vector<std::size_t> offsets(positions.size(), 12345);
    const Utf8LocateKernel locate = well_formed ? GetParam().locate_well_formed : GetParam().locate;
    locate(line.data(), line.size(), positions.data(), positions.size(), offsets.data());
    return offsets;
  }
};

// Where each character begins, by the plain rule; past the end, the line's size.
std::vector<std::size_t> ReferenceOffsets(std::string_view line,
                                          const std::vector<std::uint32_t>& positions) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  for (const std::string& c : reference::Utf8Chars(line)) {
    starts.push_back(at);
    at += c.size();
  }
  std::vector<std::size_t> offsets;
  for (const std::uint32_t p : positions) offsets.push_back(p < starts.size() ? starts[p] : at);
  return offsets;
}

// Whether every character of `line` is a well-formed sequence, by the plain rule.
bool ReferenceWellFormed(std::string_view line) {
  for (const std::string& c : reference::Utf8Chars(line)) {
    if (reference::Utf8Length(c) == 0) return false;
  }
  return true;
}

// Every sequence of the decoding table, and a few more, at every place of lines of ASCII and of
// multi-byte characters of every length up to a few vectors: at the start, in the middle, cut
// by the end of the line, across the vectors the kernels work in. The check tells the
// well-formed lines, and the kernels for those give the same for them.
TEST_P(Utf8KernelTest, EverySequenceAtEveryPlaceAsTheRuleSays) {
  std::vector<std::string> sequences;
  for (const DecodeCase& c : kDecodeCases) sequences.push_back(c.bytes);
  for (const char* more : {"", "\xF0\x9F\x99\x82", "\xC3\xA4\xC3\xB6", "1,5", "\xED\x80\x80"}) {
    sequences.emplace_back(more);
  }
  const std::string fillers[] = {"0123456789+-.ab",
                                 "\xC3\xBC"
                                 "1\xE2\x94\x80"
                                 "2-",
                                 "\xE4\xB8\xAD"
                                 "3.\xF0\x9F\x98\x80"
                                 "x"};
  // A mask within a line's first bytes, and one that reaches past them.
  const std::vector<std::uint32_t> short_mask = {0, 1, 5, 9, 15, 16, 17, 20, 31, 33, 40};
  const std::vector<std::uint32_t> long_mask = {0, 9, 16, 17, 20, 31, 33, 40, 63, 64, 70, 100};
  for (const std::string& filler : fillers) {
    std::string text;
    while (text.size() < 120) text += filler;
    for (const std::string& sequence : sequences) {
      for (std::size_t before = 0; before <= 40; before += 1) {
        for (const std::size_t after : {0, 1, 2, 3, 7, 20, 45, 70}) {
          const std::string line = text.substr(0, before) + sequence + text.substr(0, after);
          SCOPED_TRACE(::testing::PrintToString(line));
          const bool well_formed = ReferenceWellFormed(line);
          ASSERT_EQ(GetParam().well_formed(line.data(), line.size()), well_formed);
          for (const bool known_well_formed : {false, well_formed}) {
            ASSERT_EQ(Filtered(line, known_well_formed), reference::FilterUtf8Numbers(line));
            for (const std::vector<std::uint32_t>& positions : {short_mask, long_mask}) {
              ASSERT_EQ(Located(line, positions, known_well_formed),
                        ReferenceOffsets(line, positions));
            }
          }
        }
      }
    }
  }
}

TEST_P(Utf8KernelTest, FiltersACharacterToOneBlank) {
  const struct {
    const char* name;
    std::string line;
    std::string expected;
  } cases[] = {
      {"amount-after-a-name", "M\xC3\xBCller -12,50 \xE2\x82\xAC", "       -12 50  "},
      {"invalid-bytes-a-blank-each",
       "1\xFF\xFE"
       "2",
       "1  2"},
      {"truncated-at-line-end", "12\xE2\x82", "12  "},
      {"four-bytes",
       "\xF0\x9F\x99\x82"
       "5",
       " 5"},
      {"long-line-of-letters-and-digits",
       "2026-12-18 M\xC3\xBCller \xE2\x94\x82 Stra\xC3\x9F"
       "e 7   -1.250,00 \xE2\x82\xAC",
       "2026-12-18                 7   -1.250 00  "},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Filtered(c.line), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, Utf8KernelTest,
                         ::testing::ValuesIn(Utf8Variants().begin(), Utf8Variants().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// The part of a block that a reader can vouch for: without the end of a character begun in the
// block before, and without a character that the block's end cuts; nothing when a byte in that
// part is not well-formed.
TEST(Utf8WellFormedSpanTest, LeavesOutTheCharactersTheBlockEdgesCut) {
  const std::string ascii(100, 'a');
  const struct {
    const char* name;
    std::string block;
    std::size_t first, second;
  } cases[] = {
      {"empty", "", 0, 0},
      {"ascii", ascii, 0, 100},
      {"whole-characters", "\xC3\xBC" + ascii + "\xE2\x82\xAC\r\n", 0, 107},
      {"begins-inside-a-character", "\x82\xAC" + ascii, 2, 102},
      {"three-continuation-bytes", "\x9F\x99\x82" + ascii, 3, 103},
      {"four-continuation-bytes-are-one-too-many", "\x9F\x99\x82\x82" + ascii, 0, 0},
      {"ends-inside-two-bytes", ascii + "\xC3", 0, 100},
      {"ends-inside-three-bytes", ascii + "\xE2\x82", 0, 100},
      {"ends-inside-four-bytes", ascii + "\xF0\x9F\x99", 0, 100},
      {"an-invalid-byte-inside", ascii + "\xFF" + ascii, 0, 0},
      {"an-overlong-form-inside", ascii + "\xC0\xAF\r" + ascii, 0, 0},
      {"a-lead-byte-not-followed", ascii + "\xE2\r\n" + ascii, 0, 0},
      {"a-short-block",
       "\x80"
       "ab\xC3",
       1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8WellFormedSpan(c.block.data(), c.block.size()), std::pair(c.first, c.second));
  }
}

// Under KELVANE_KERNEL, as ctest runs these tests at every level, the runs' variant is the
// best one at or below it; unset, one the processor has.
TEST(BestUtf8VariantTest, FollowsTheForcedLevel) {
  testing::ExpectChosenUnderTheRequest(Utf8Variants(), BestUtf8Variant());
}

}  // namespace
}  // namespace kelvane
