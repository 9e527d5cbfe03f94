#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(100);

// The columns `text` takes: one per code point (EscapeControls left nothing but UTF-8).
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return columns;
}

// The end of `text` that takes at most `columns` columns, cut at a code point and never inside
// one of EscapeControls' \xNN, which goes whole or not at all.
std::string_view LastColumns(std::string_view text, std::size_t columns) {
  std::size_t from = text.size();
  while (from > 0 && columns > 0) {
    --from;
    if ((static_cast<unsigned char>(text[from]) & 0xc0) != 0x80) --columns;
  }
  constexpr std::size_t kEscape = 4;  // \xNN
  for (std::size_t back = 1; back < kEscape && back <= from; ++back) {
    const std::size_t at = from - back;
    if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == 'x') {
      from = std::min(text.size(), at + kEscape);
      break;
    }
  }
  return text.substr(from);
}

std::string Mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// "120 lines read, 96 written".
std::string Lines(std::uint64_t read, std::uint64_t written) {
  return std::to_string(read) + (read == 1 ? " line" : " lines") + " read, " +
         std::to_string(written) + " written";
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream, bool progress, bool summary)
    : stream_(stream), enabled_(progress), summary_(summary) {}

void ProgressLine::Start(const std::string& name) {
  if (!enabled_ && !summary_) return;
  Clear();
  name_ = EscapeControls(name);
  struct winsize size {};
  if (::ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width_ = size.ws_col;
  start_ = Clock::now();
}

void ProgressLine::Show(std::uint64_t bytes_read, std::optional<std::uint64_t> size,
                        std::uint64_t lines_read, std::uint64_t lines_written) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietTime || (shown_ != 0 && now - last_shown_ < kRefresh)) return;
  last_shown_ = now;
  std::string figures = ": ";
  if (size && *size > 0) {
    figures += std::to_string(bytes_read * 100 / *size) + "% of " + Mebibytes(*size);
  } else {
    figures += Mebibytes(bytes_read);
  }
  figures += ", " + Lines(lines_read, lines_written);
  // The line must never wrap, or the CR would rewrite only its last row.
  const std::string prefix = "kelvane-convert: ";
  const std::size_t room = width_ - 1;
  std::string line = prefix + name_ + figures;
  if (Columns(line) > room) {
    const std::size_t fixed = prefix.size() + figures.size() + 3;
    line = room > fixed ? prefix + "..." + std::string(LastColumns(name_, room - fixed)) + figures
                        : std::string(LastColumns(figures, room));
  }
  const std::size_t columns = Columns(line);
  // Blanks over what is left of a longer line before.
  if (columns < shown_) line.append(shown_ - columns, ' ');
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
  shown_ = columns;
}

void ProgressLine::Finish(std::uint64_t lines_read, std::uint64_t lines_written) {
  Clear();
  if (!summary_) return;
  std::fprintf(stream_, "kelvane-convert: %s: %s\n", name_.c_str(),
               Lines(lines_read, lines_written).c_str());
  std::fflush(stream_);
}

void ProgressLine::Clear() {
  if (shown_ == 0) return;
  std::fprintf(stream_, "\r%s\r", std::string(shown_, ' ').c_str());
  std::fflush(stream_);
  shown_ = 0;
}

}  // namespace kelvane
