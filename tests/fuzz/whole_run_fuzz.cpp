// Arbitrary input bytes and mask through OpenInput and RunConversion on real files, with small
// blocks, in either encoding kind, line end rule, output newline and mask format, with form
// feeds ignored or not: the output file is the reference conversion of every line, a UTF-8
// byte-order mark ahead of it, and CurrentLine the last; the same bytes converted in memory, as a
// preview does, give the same output; a mask over bytes counts the lines with bytes outside it as
// the reference does; a second run writes the last line alone. A mask may have number and date
// columns, and carry values from the lines that begin with P (cleared by those that begin with
// E): the amounts, dates, carried fields and counts are the reference's too.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/encoding.h"
#include "engine/prepared_run.h"
#include "tests/reference.h"
#include "tests/support/test_support.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace {

using kelvane::reference::Check;

// A file of this process's own in the temporary folder, removed when the process ends.
class TempFile {
 public:
  explicit TempFile(const char* name)
      : path_("/tmp/kelvane-fuzz-" + std::to_string(getpid()) + "-" + name) {}
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// How a fuzzed run types its columns and carries values: byte 3 of the input.
struct Styles {
  // Bits 0 and 1: no number columns, or those of the decimal mark '.', ',', or ',' with two
  // implied decimals; bit 2: date columns, in the style of bits 3 and 4; bit 5: values carried
  // from the lines that begin with P, bit 6 cleared by those that begin with E, bit 7 after the
  // line's own fields.
  explicit Styles(std::uint8_t bits)
      : mark(bits & 3 ? std::optional<char>((bits & 3) == 1 ? '.' : ',') : std::nullopt),
        implied((bits & 3) == 3 ? 2 : 0),
        date_style(bits & 4 ? std::optional<std::string>(kDateStyles[bits >> 3 & 3])
                            : std::nullopt),
        carry(bits & 32),
        clear(carry && (bits & 64)),
        last(carry && (bits & 128)) {}

  static constexpr const char* kDateStyles[] = {"DD.MM.YYYY", "MM/DD/YY", "YYYYMMDD", "DD-MON-YY"};
  std::optional<char> mark;
  int implied;
  std::optional<std::string> date_style;
  bool carry;
  bool clear;
  bool last;
};

// The reference of a mask run with typed columns and carried values, line by line.
class Reference {
 public:
  Reference(std::string_view mask, const Styles& styles, int format, bool trim, bool utf8)
      : runs_(kelvane::reference::MaskRuns(mask)),
        styles_(styles),
        format_(format),
        trim_(trim),
        utf8_(utf8) {
    for (const auto& [first, width] : runs_) {
      const std::string_view letters =
          mask.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(width));
      const auto all = [&](char c) { return letters.find_first_not_of(c) == letters.npos; };
      types_.push_back(styles.mark && all('N') ? 'N' : styles.date_style && all('D') ? 'D' : 'X');
    }
  }

  // The typed pieces of `line`, each counted in `numbers` or `dates` when it does not read.
  std::vector<std::string> Pieces(const std::string& line, int& numbers, int& dates) const {
    std::vector<std::string> pieces = kelvane::reference::Pieces(line, runs_, utf8_);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::optional<std::string> read;
      if (types_[k] == 'N') {
        read = kelvane::reference::ReadAmount(pieces[k], *styles_.mark, styles_.implied, utf8_);
        numbers += read ? 0 : 1;
      } else if (types_[k] == 'D') {
        read = kelvane::reference::ReadDate(pieces[k], *styles_.date_style, 1970);
        dates += read ? 0 : 1;
      } else {
        continue;
      }
      if (read) pieces[k] = *read;
    }
    return pieces;
  }

  // The output of `line` (form feeds gone), or nothing for a carry line; carries its values on.
  std::optional<std::string> Line(const std::string& line, int& numbers, int& dates) {
    if (styles_.carry && line.starts_with('P')) {
      carried_ = Pieces(line, numbers, dates);
      for (std::string& piece : *carried_) piece = kelvane::reference::Trimmed(piece);
      return std::nullopt;
    }
    if (styles_.clear && line.starts_with('E')) carried_ = std::vector<std::string>(runs_.size());
    std::vector<std::string> pieces = Pieces(line, numbers, dates);
    if (!styles_.carry) return kelvane::reference::FormatPieces(pieces, format_, trim_);
    // Each side formatted on its own: the carried pieces are trimmed whatever the trim.
    const std::string own = kelvane::reference::FormatPieces(pieces, format_, trim_);
    const std::string values = kelvane::reference::FormatPieces(
        carried_.value_or(std::vector<std::string>(runs_.size())), format_, true);
    const char separator = format_ == 0 ? ' ' : format_ == 1 ? '\t' : ',';
    return styles_.last ? own + separator + values : values + separator + own;
  }

  bool Carrying() const { return carried_.has_value(); }

 private:
  std::vector<std::pair<int, int>> runs_;
  std::vector<char> types_;
  Styles styles_;
  int format_;
  bool trim_;
  bool utf8_;
  std::optional<std::vector<std::string>> carried_;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reference = kelvane::reference;
  if (size < 5) return 0;
  // Byte 0, by bit: 0 the number filter, 1 LF ends lines too, 2 UTF-8, 3 LF ends the output's
  // lines, 4 form feeds ignored, 5 and 6 the mask's format (3 is blank too), 7 trim. Byte 1: the
  // block size less one; byte 2: the mask's length; byte 3: the Styles.
  const bool numbers = data[0] & 1;
  const bool lf_ends_lines = data[0] & 2;
  const bool utf8 = data[0] & 4;
  const bool lf_output = data[0] & 8;
  const bool ignore_form_feed = data[0] & 16;
  const int format = (data[0] >> 5 & 3) % 3;
  const bool trim = data[0] & 128;
  const std::size_t capacity = std::size_t{data[1]} + 1;
  const std::size_t mask_size = std::min<std::size_t>(size - 4, data[2]);
  const Styles styles(numbers ? 0 : data[3]);
  // A mask of ASCII, whose characters are its bytes.
  std::string mask(reinterpret_cast<const char*>(data) + 4, mask_size);
  for (char& c : mask) c = static_cast<unsigned char>(c) < 0x80 ? c : 'X';
  const std::string input(reinterpret_cast<const char*>(data) + 4 + mask_size,
                          size - 4 - mask_size);

  static const TempFile input_file("in");
  static const TempFile output_file("out");
  const std::string& input_path = input_file.path();
  const std::string& output_path = output_file.path();
  {
    std::ofstream file(input_path, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const auto runs = reference::MaskRuns(mask);
  if (!numbers && (runs.empty() || runs.size() > 255)) return 0;  // the mask tests cover these

  kelvane::RunSettings settings;
  if (numbers) settings.conversion = &kelvane::NumbersConversion();
  settings.mask = mask;
  settings.options = {.format = static_cast<kelvane::OutputFormat>(format), .trim = trim};
  settings.encoding = utf8 ? kelvane::Encoding::kUtf8 : kelvane::Encoding::kLatin1;
  settings.line_ends = lf_ends_lines ? kelvane::LineEnds::kCrOrLf : kelvane::LineEnds::kCr;
  settings.newline = lf_output ? kelvane::Newline::kLf : kelvane::Newline::kCrLf;
  settings.ignore_form_feed = ignore_form_feed;
  settings.decimal_mark = styles.mark;
  settings.implied_decimals = styles.implied;
  settings.date_style = styles.date_style;
  if (styles.carry) {
    settings.carry_mask = mask;
    settings.carry_when = "^P";
    if (styles.clear) settings.carry_clear = "^E";
    settings.carry_last = styles.last;
  }
  const kelvane::PreparedRun run(settings);
  const kelvane::Conversion& conversion = run.conversion();
  const kelvane::RunOptions options = run.Options();

  kelvane::PosixFileSystem files;
  kelvane::InputState state(files, kelvane::testing::BlocksOf(capacity));
  try {
    state.OpenInput(input_path, run.Input());
  } catch (const kelvane::NumberedError& e) {
    Check(e.code() == 62 && input.empty(), "OpenInput failed unexpectedly");
    return 0;
  }
  const std::vector<std::string> lines = reference::SplitLines(input, lf_ends_lines);
  Check(!lines.empty() && state.CurrentLine() == lines.front(), "wrong first line");
  const std::string newline = lf_output ? "\n" : "\r\n";
  state.RunConversion(output_path, conversion, options);

  // In UTF-8 a byte-order mark that begins the file is no column: it goes ahead of the output,
  // ahead of the first line written.
  const std::string bom = "\xEF\xBB\xBF";
  const bool marked = utf8 && lines.front().starts_with(bom);
  Reference mask_reference(mask, styles, format, trim, utf8);
  int unreadable_numbers = 0;
  int unreadable_dates = 0;
  std::uint64_t uncarried = 0;
  std::vector<std::uint64_t> first_unreadable;
  std::vector<bool> written(lines.size(), true);
  const auto convert = [&](std::string line, std::size_t number) -> std::optional<std::string> {
    if (ignore_form_feed) line.erase(0, line.find_first_not_of('\f'));
    if (numbers) {
      return utf8 ? reference::FilterUtf8Numbers(line) : reference::FilterNumbers(line);
    }
    const int before = unreadable_numbers + unreadable_dates;
    std::optional<std::string> out =
        mask_reference.Line(line, unreadable_numbers, unreadable_dates);
    if (unreadable_numbers + unreadable_dates != before && first_unreadable.size() < 10) {
      first_unreadable.push_back(number);
    }
    if (out && styles.carry && !mask_reference.Carrying()) ++uncarried;
    return out;
  };
  std::string expected;
  bool mark_pending = marked;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string> out =
        convert(i == 0 && marked ? lines[i].substr(bom.size()) : lines[i], i + 1);
    written[i] = out.has_value();
    if (!out) continue;
    if (mark_pending) expected += bom;
    mark_pending = false;
    expected += *out + newline;
  }
  Check(ReadAll(output_path) == expected, "the output differs from the reference conversion");
  const kelvane::RunResult& result = state.LastRun();
  Check(result.unreadable_numbers == static_cast<std::uint64_t>(unreadable_numbers) &&
            result.unreadable_dates == static_cast<std::uint64_t>(unreadable_dates) &&
            result.first_unreadable == first_unreadable,
        "the run counts the pieces that do not read wrongly");
  Check(result.uncarried_lines == uncarried,
        "the run counts the lines written before the first carry line wrongly");
  // A mask over bytes tells the lines with a byte other than the blank outside its columns: the
  // run counts them and numbers the first, and so does the conversion in memory line by line.
  std::vector<bool> outside(lines.size(), false);
  std::uint64_t outside_lines = 0;
  std::vector<std::uint64_t> first_outside;
  if (!numbers && !utf8) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!written[i]) continue;
      std::string line = lines[i];
      if (ignore_form_feed) line.erase(0, line.find_first_not_of('\f'));
      outside[i] = reference::OutsideRuns(line, runs);
      if (!outside[i]) continue;
      ++outside_lines;
      if (first_outside.size() < kelvane::RunResult::kOutsideLinesKept)
        first_outside.push_back(i + 1);
    }
    Check(result.outside_lines == outside_lines && result.first_outside == first_outside,
          "the run counts the lines with bytes outside the mask wrongly");
  }
  std::string previewed;
  std::size_t index = 0;
  std::optional<std::string> carry_line;
  for (const kelvane::ConvertedLine& line : kelvane::ConvertInMemory(
           {input, settings.line_ends, true, 1, &carry_line}, conversion, options)) {
    if (line.kept) previewed += line.output + newline;
    Check(line.kept == written[index] && line.carry == !written[index],
          "a line converted in memory is kept or carried wrongly");
    Check(numbers || utf8 || line.notes.outside == outside[index],
          "a line converted in memory tells wrongly whether it has bytes outside the mask");
    ++index;
  }
  Check(previewed == expected, "the lines converted in memory differ from the run's");
  Check(state.CurrentLine() == lines.back(), "CurrentLine is not the last line");
  Check(state.CarryLine() == carry_line,
        "the run and the lines in memory end with other carry lines");

  // No rewind: the next run starts with the last line, and writes it alone, with the values
  // carried where it stands; the mark with it only when that is still the file's first line.
  state.RunConversion(output_path, conversion, options);
  const bool last_marked = marked && lines.size() == 1;
  const std::optional<std::string> last =
      convert(last_marked ? lines.back().substr(bom.size()) : lines.back(), lines.size());
  const std::string last_expected = last ? (last_marked ? bom : "") + *last + newline : "";
  Check(ReadAll(output_path) == last_expected, "a second run did not write the last line alone");
  return 0;
}
