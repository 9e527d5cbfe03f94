#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/input_sample.h"
#include "textfile/line_ends.h"

namespace kelvane {

class FileSystem;

// What is known of an input besides the line a run stands at: its path, its size and its first
// bytes (kSampleBytes of them), read once through a file of its own when the input is opened, so
// that the input channel never moves for them; and what those bytes look like.
class InputFacts {
 public:
  // Nothing known: no input.
  InputFacts() = default;
  // Looks at the first bytes of `path` through `files`. A file that cannot be read tells
  // nothing but its path; opening it as the input reports why. Never throws but std::bad_alloc.
  static InputFacts Look(FileSystem& files, const std::string& path);
  // The facts of `head`, the first bytes of the file `path` of `size` bytes, for tests.
  InputFacts(std::string path, std::optional<std::uint64_t> size, std::string head);

  // The path (bytes) as it was opened; empty when no input was looked at.
  const std::string& path() const { return path_; }
  std::optional<std::uint64_t> size() const { return size_; }
  // The file's first bytes, at most kSampleBytes.
  const std::string& head() const { return head_; }
  // Whether head() is the whole file.
  bool whole() const;
  // Whether the first bytes hold an LF but no CR: the lines end in LF only, and with CR ends the
  // whole of it reads as one line.
  bool lf_only() const { return lf_only_; }
  // The LFs of the first bytes with no CR before them, where the first bytes hold a CR too: a
  // file of CR LF lines with some lines ended by LF alone, whose columns shift after each.
  std::size_t lone_lfs() const { return lone_lfs_; }
  // Whether the first bytes are well-formed UTF-8 with characters beyond ASCII; a character cut
  // by the end of head() in a file that goes on does not count against it.
  bool looks_utf8() const { return looks_utf8_; }

  // The first lines of the file, split by `line_ends`, from head() alone.
  InputSample FirstLines(LineEnds line_ends) const;
  // The lines from `from` on, split by `line_ends`, at most `options.max_lines`: from head()
  // where `from` lies in it, else read from the file through `files`. Throws what reading the
  // file throws.
  InputSample LinesFrom(FileSystem& files, LinePosition from, SampleOptions options) const;

 private:
  std::string path_;
  std::optional<std::uint64_t> size_;
  std::string head_;
  bool lf_only_ = false;
  std::size_t lone_lfs_ = 0;
  bool looks_utf8_ = false;
};

}  // namespace kelvane
