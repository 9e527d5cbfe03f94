#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/run_settings.h"

namespace kelvane {

class File;
class FileSystem;

// A saved mask: a mask run's settings in their text form, a .kmask file. UTF-8 text with one
// KEY=VALUE a line, the first line "kelvane-mask=1", the keys those of SettingKeys:
//
//   kelvane-mask=1
//   mask=XXXXXXXXXX                   XXXXXXXXXX
//   format=csv
//   trim=true
//   keep=^\d{4}-
//   skip=TOTAL
//   ignore-form-feed=true
//   encoding=utf-8
//   lf-ends-lines=true
//   output-newline=lf
//
// Lines end in LF, with or without a CR before it; empty lines and lines that begin with '#' are
// passed over. A value is everything after the first '=' to the end of its line, blanks kept.
// Keys that later versions add are written only when their value differs from its default, so
// that a reader that does not know them still reads what they leave at the default.
class MaskFile {
 public:
  static constexpr std::string_view kExtension = ".kmask";

  // The settings that `text` holds, for a mask run; `path` names it in errors. Throws bad mask
  // file (80), with the line at fault and what is wrong with it as the reason ("line 3: unknown
  // key \"colour\""), for a first line other than "kelvane-mask=1" (after an optional UTF-8
  // byte-order mark), a CR that does not end a line, a NUL, text that is not UTF-8, a line
  // without '=', an unknown or a repeated key, a value that is none of its key's choices
  // ("format \"json\" is not blank, tsv or csv"), and a file without a mask. The patterns are
  // compiled only when used.
  static RunSettings Parse(std::string_view text, const std::string& path);

  // Reads and parses the file `path` through `files`. Throws what Parse throws, and what opening
  // and reading the file throw.
  static RunSettings Read(FileSystem& files, const std::string& path);
  // The same from `file`, open already (a pipe, say), named `path` in messages.
  static RunSettings Read(File& file, const std::string& path);
  // The most bytes a mask file may hold: far more than any mask, so that a large file given by
  // mistake is refused at once rather than read whole.
  static constexpr std::uint64_t kMostBytes = 1 << 20;

  // The text of the file, which Parse reads back as `settings` (as a mask run's): the first line,
  // the mask, then each setting whose value differs from its default, every line ending in LF.
  // Throws invalid procedure call or argument (5) for a mask or a pattern that a line cannot
  // hold: a CR, an LF, a NUL or text that is not UTF-8.
  static std::string Text(const RunSettings& settings);
};

}  // namespace kelvane
