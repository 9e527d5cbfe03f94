#include "engine/input_sample.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "engine/encoding.h"
#include "textfile/memory_file.h"

namespace kelvane {

namespace {

// Reads from `file` into `out` until it is full or the file ends; returns the bytes read.
std::size_t ReadFull(File& file, std::span<char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const std::size_t n = file.Read(out.subspan(filled));
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

}  // namespace

InputSample::InputSample(std::string bytes, LinePosition from, bool reaches_end,
                         const SampleOptions& options)
    : bytes_(std::move(bytes)),
      offset_(from.offset),
      first_number_(from.number),
      line_ends_(options.line_ends) {
  const std::size_t max_lines = options.max_lines;
  if (bytes_.empty() || max_lines == 0) {
    more_ = !bytes_.empty() || !reaches_end;
    return;
  }
  // The run's own reader splits the lines, so that a sample and a run never disagree on them.
  LineReader reader(OpenMemory(bytes_), {}, std::min<std::size_t>(bytes_.size(), 64 << 10),
                    UINT64_MAX, options.line_ends);
  while (lines_.size() < max_lines && !reader.AtEnd()) {
    const std::size_t length = reader.ReadLine().size();
    lines_.push_back({static_cast<std::size_t>(reader.LastLinePosition().offset), length});
  }
  const bool bytes_left = !reader.AtEnd();
  whole_end_ = static_cast<std::size_t>(reader.BytesRead());
  // Without the end of the file, a last line that does not end in its terminator goes on past
  // the bytes.
  const char last = bytes_.back();
  const bool ended = last == '\r' || (last == '\n' && (options.line_ends == LineEnds::kCrOrLf ||
                                                       std::string_view(bytes_).ends_with("\r\n")));
  cut_ = !bytes_left && !reaches_end && !ended;
  if (cut_) whole_end_ = lines_.back().begin;
  more_ = bytes_left || !reaches_end;
}

InputSample InputSample::Read(FileSystem& files, const std::string& path, LinePosition from,
                              const SampleOptions& options) {
  const std::unique_ptr<File> file = files.OpenForReading(path);
  // One byte more than the limit tells whether the file ends within it.
  std::string bytes(options.max_bytes + 1, '\0');
  // A file that shrank below `from` has nothing there.
  const std::size_t n = file->Skip(from.offset) == from.offset ? ReadFull(*file, bytes) : 0;
  file->Close();
  const bool reaches_end = n <= options.max_bytes;
  bytes.resize(std::min(n, options.max_bytes));
  return InputSample(std::move(bytes), from, reaches_end, options);
}

Preview MakePreview(std::string_view current_line, std::uint64_t current_number,
                    const InputSample& following, const Conversion& conversion,
                    const RunOptions& options, std::size_t max_line_bytes,
                    std::optional<std::string> carry_line) {
  Preview preview;
  preview.at_end = following.empty() && !following.more();
  preview.more = following.more();
  if (options.header_row != nullptr) {
    ConvertedLine header;
    header.output = *options.header_row;
    preview.lines.push_back(std::move(header));
    preview.numbers.push_back(0);
    preview.header = true;
  }
  const std::size_t header_rows = preview.lines.size();

  // CurrentLine goes through the same code as the lines after it: as a line of its own, ended
  // by a CR, which it cannot hold. Line 1 is the start of the file, with its byte-order mark.
  std::string first(current_line.substr(0, max_line_bytes));
  first.push_back('\r');
  std::vector<ConvertedLine> converted =
      ConvertInMemory(MemoryInput{.bytes = first,
                                  .line_ends = following.line_ends(),
                                  .file_start = current_number == 1,
                                  .first_number = current_number,
                                  .carry_line = &carry_line},
                      conversion, options, 1);
  // Counted as a run counts them, line by line.
  const auto count = [&preview](const ConvertedLine& line, std::uint64_t number) {
    if (line.kept || line.carry) preview.findings.Note(line.notes, number);
    if (line.uncarried) ++preview.uncarried;
  };
  if (!converted.empty()) count(converted.front(), current_number);
  if (!converted.empty() && converted.front().kept) {
    preview.current_cut = current_line.size() > max_line_bytes;
    preview.lines.push_back(std::move(converted.front()));
    preview.numbers.push_back(current_number);
  }
  // A run writes the byte-order mark ahead of the first line it writes, which is not line 1 when
  // the selection passes over it.
  bool mark_pending = current_number == 1 && preview.lines.size() == header_rows &&
                      ByteOrderMarkLength(current_line, conversion.encoding()) > 0;
  converted = ConvertInMemory(
      MemoryInput{.bytes = following.WholeLines(),
                  .line_ends = following.line_ends(),
                  .first_number = following.empty() ? 1 : following.position(0).number,
                  .carry_line = &carry_line},
      conversion, options);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    count(converted[i], following.position(i).number);
    if (!converted[i].kept) continue;
    if (mark_pending) {
      converted[i].output.insert(0, kUtf8Bom);
      converted[i].byte_order_mark = true;
      mark_pending = false;
    }
    preview.lines.push_back(std::move(converted[i]));
    preview.numbers.push_back(following.position(i).number);
  }
  // With a header row, the mark goes ahead of it, which begins the output.
  if (preview.header && current_number == 1 &&
      ByteOrderMarkLength(current_line, conversion.encoding()) > 0) {
    for (std::size_t i = header_rows; i < preview.lines.size(); ++i) {
      ConvertedLine& line = preview.lines[i];
      if (!line.byte_order_mark) continue;
      line.output.erase(0, kUtf8Bom.size());
      line.byte_order_mark = false;
    }
    preview.lines.front().output.insert(0, kUtf8Bom);
    preview.lines.front().byte_order_mark = true;
  }
  return preview;
}

}  // namespace kelvane
