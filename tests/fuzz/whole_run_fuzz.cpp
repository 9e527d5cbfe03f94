// Arbitrary input bytes and mask through OpenInput and RunConversion on real files, with small
// blocks, in either encoding kind, line end rule, output newline and mask format, with form
// feeds ignored or not: the output file is the reference conversion of every line, a UTF-8
// byte-order mark ahead of it, and CurrentLine the last; the same bytes converted in memory, as a
// preview does, give the same output; a mask over bytes counts the lines with bytes outside it as
// the reference does; a second run writes the last line alone.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reference = kelvane::reference;
  if (size < 4) return 0;
  // Byte 0, by bit: 0 the number filter, 1 LF ends lines too, 2 UTF-8, 3 LF ends the output's
  // lines, 4 form feeds ignored, 5 and 6 the mask's format (3 is blank too), 7 trim. Byte 1: the
  // block size less one; byte 2: the mask's length.
  const bool numbers = data[0] & 1;
  const bool lf_ends_lines = data[0] & 2;
  const bool utf8 = data[0] & 4;
  const bool lf_output = data[0] & 8;
  const bool ignore_form_feed = data[0] & 16;
  const int format = (data[0] >> 5 & 3) % 3;
  const bool trim = data[0] & 128;
  const std::size_t capacity = std::size_t{data[1]} + 1;
  const std::size_t mask_size = std::min<std::size_t>(size - 3, data[2]);
  const std::string_view mask(reinterpret_cast<const char*>(data) + 3, mask_size);
  const std::string input(mask.data() + mask_size, size - 3 - mask_size);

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

  const kelvane::LineEnds line_ends =
      lf_ends_lines ? kelvane::LineEnds::kCrOrLf : kelvane::LineEnds::kCr;
  const kelvane::Encoding encoding = utf8 ? kelvane::Encoding::kUtf8 : kelvane::Encoding::kLatin1;
  kelvane::PosixFileSystem files;
  kelvane::InputState state(files, kelvane::testing::BlocksOf(capacity));
  try {
    state.OpenInput(input_path, kelvane::InputOptions{line_ends, encoding});
  } catch (const kelvane::NumberedError& e) {
    Check(e.code() == 62 && input.empty(), "OpenInput failed unexpectedly");
    return 0;
  }
  const std::vector<std::string> lines = reference::SplitLines(input, lf_ends_lines);
  Check(!lines.empty() && state.CurrentLine() == lines.front(), "wrong first line");

  const kelvane::Conversion conversion =
      numbers ? kelvane::Conversion::Numbers(encoding)
              : kelvane::Conversion::Mask(
                    kelvane::ParseMask(mask),
                    {.format = static_cast<kelvane::OutputFormat>(format), .trim = trim}, encoding);
  kelvane::RunOptions options;
  options.ignore_form_feed = ignore_form_feed;
  options.newline = lf_output ? kelvane::Newline::kLf : kelvane::Newline::kCrLf;
  const std::string newline = lf_output ? "\n" : "\r\n";
  state.RunConversion(output_path, conversion, options);

  // In UTF-8 a byte-order mark that begins the file is no column: it goes ahead of the output.
  const std::string bom = "\xEF\xBB\xBF";
  const bool marked = utf8 && lines.front().starts_with(bom);
  const auto convert = [&](std::string line) {
    if (ignore_form_feed) line.erase(0, line.find_first_not_of('\f'));
    if (numbers) {
      return utf8 ? reference::FilterUtf8Numbers(line) : reference::FilterNumbers(line);
    }
    return utf8 ? reference::FormatUtf8Columns(line, runs, format, trim)
                : reference::FormatColumns(line, runs, format, trim);
  };
  std::string expected = marked ? bom : "";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    expected += convert(i == 0 && marked ? lines[i].substr(bom.size()) : lines[i]) + newline;
  }
  Check(ReadAll(output_path) == expected, "the output differs from the reference conversion");
  // A mask over bytes tells the lines with a byte other than the blank outside its columns: the
  // run counts them and numbers the first, and so does the conversion in memory line by line.
  std::vector<bool> outside(lines.size(), false);
  std::uint64_t outside_lines = 0;
  std::vector<std::uint64_t> first_outside;
  if (!numbers && !utf8) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (ignore_form_feed) line.erase(0, line.find_first_not_of('\f'));
      outside[i] = reference::OutsideRuns(line, runs);
      if (!outside[i]) continue;
      ++outside_lines;
      if (first_outside.size() < kelvane::RunResult::kOutsideLinesKept) first_outside.push_back(i + 1);
    }
    Check(state.LastRun().outside_lines == outside_lines &&
              state.LastRun().first_outside == first_outside,
          "the run counts the lines with bytes outside the mask wrongly");
  }
  std::string previewed;
  std::size_t index = 0;
  for (const kelvane::ConvertedLine& line :
       kelvane::ConvertInMemory({input, line_ends, true}, conversion, options)) {
    previewed += line.output + newline;
    Check(numbers || utf8 || line.notes.outside == outside[index],
          "a line converted in memory tells wrongly whether it has bytes outside the mask");
    ++index;
  }
  Check(previewed == expected, "the lines converted in memory differ from the run's");
  Check(state.CurrentLine() == lines.back(), "CurrentLine is not the last line");

  // No rewind: the next run starts with the last line, and writes it alone; the mark with it
  // only when that is still the file's first line.
  state.RunConversion(output_path, conversion, options);
  const bool last_marked = marked && lines.size() == 1;
  const std::string last = (last_marked ? bom : "") +
                           convert(last_marked ? lines.back().substr(bom.size()) : lines.back()) +
                           newline;
  Check(ReadAll(output_path) == last, "a second run did not write the last line alone");
  return 0;
}
