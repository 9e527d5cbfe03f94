/*
 * Takes one bounded look at the start of an input and answers later questions from those bytes.
 * Look collects path, size and head and passes them to the constructor, which derives the line-end
 * and encoding flags once. FirstLines and LinesFrom cut samples from the same head; the file is
 * opened again only for a position beyond it.
 */
#include "engine/input_facts.h"

#include <exception>
#include <memory>
#include <span>
#include <utility>

#include "engine/encoding.h"
#include "textfile/file_system.h"

namespace kelvane {

namespace {

bool LooksLfOnly(std::string_view head) {
  return head.find('\r') == std::string_view::npos && head.find('\n') != std::string_view::npos;
}

std::size_t LoneLfs(std::string_view head) {
  if (head.find('\r') == std::string_view::npos) return 0;
  std::size_t lone = 0;
  for (std::size_t at = head.find('\n'); at != std::string_view::npos;
       at = head.find('\n', at + 1)) {
    // Testing for 0 first keeps the index from wrapping; "a\r\nb\nc" counts 1, the LF at 4.
    if (at == 0 || head[at - 1] != '\r') ++lone;
  }
  return lone;
}

bool LooksUtf8(std::string_view head, bool whole_file) {
  bool beyond_ascii = false;
  while (!head.empty()) {
    if (static_cast<unsigned char>(head.front()) < 0x80) {
      head.remove_prefix(1);
      continue;
    }
    const Utf8Char c = DecodeUtf8(head);
    // A UTF-8 character takes at most 4 bytes, so one cut by the sample's end leaves at most 3,
    // such as E2 82.
    if (!c.valid) return !whole_file && head.size() < 4 && beyond_ascii;
    beyond_ascii = true;
    head.remove_prefix(c.length);
  }
  return beyond_ascii;
}

}  // namespace

InputFacts::InputFacts(std::string path, std::optional<std::uint64_t> size, std::string head)
    : path_(std::move(path)), size_(size), head_(std::move(head)) {
  // Reads the members, since the parameter is moved from; whole() needs size_ and head_ set.
  lf_only_ = LooksLfOnly(head_);
  lone_lfs_ = LoneLfs(head_);
  looks_utf8_ = LooksUtf8(head_, whole());
}

InputFacts InputFacts::Look(FileSystem& files, const std::string& path) {
  std::optional<std::uint64_t> size;
  std::string head;
  try {
    const std::unique_ptr<File> file = files.OpenForReading(path);
    size = file->Size();
    head.resize(kSampleBytes);
    std::size_t filled = 0;
    while (filled < head.size()) {
      // A read may return less than asked; only 0 ends the loop early.
      const std::size_t n = file->Read(std::span<char>(head).subspan(filled));
      if (n == 0) break;
      filled += n;
    }
    head.resize(filled);
    file->Close();
  } catch (const std::bad_alloc&) {
    // Must precede the next handler, which would catch it too.
    throw;
  } catch (const std::exception&) {
    return InputFacts(path, std::nullopt, {});
  }
  return InputFacts(path, size, std::move(head));
}

bool InputFacts::whole() const {
  // A full head is the whole file only when a known size confirms it.
  return head_.size() < kSampleBytes || (size_ && *size_ <= head_.size());
}

InputSample InputFacts::FirstLines(LineEnds line_ends) const {
  SampleOptions options;
  options.line_ends = line_ends;
  return InputSample(head_, {1, 0}, whole(), options);
}

InputSample InputFacts::LinesFrom(FileSystem& files, LinePosition from,
                                  SampleOptions options) const {
  if (from.offset < head_.size()) {
    return InputSample(head_.substr(static_cast<std::size_t>(from.offset)), from, whole(), options);
  }
  return InputSample::Read(files, path_, from, options);
}

}  // namespace kelvane
