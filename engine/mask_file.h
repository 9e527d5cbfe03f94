#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/encoding.h"
#include "engine/field_format.h"
#include "textfile/file_system.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace kelvane {

// A saved mask, as a .kmask file holds it: UTF-8 text with one KEY=VALUE a line, the first line
// "kelvane-mask=1":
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
struct MaskFile {
  static constexpr std::string_view kExtension = ".kmask";

  MaskFile() = default;
  explicit MaskFile(std::string mask, MaskOptions options = {})
      : mask(std::move(mask)), options(options) {}

  // The mask as it was typed, UTF-8: MaskFromText makes it the mask that ParseMask takes.
  std::string mask;
  // format=blank|tsv|csv and trim=true|false; each written only when not the default.
  MaskOptions options;
  // keep= and skip=: the patterns that choose the lines a run writes (LineSelection), UTF-8 as
  // typed; each written only when set. An empty pattern is one too, which matches every line.
  std::optional<std::string> keep;
  std::optional<std::string> skip;
  // ignore-form-feed=true|false: whether a run takes the form feeds off the start of each line;
  // written only when true.
  bool ignore_form_feed = false;
  // encoding=latin-1|windows-1252|cp437|cp850|utf-8 (EncodingName): how the listing's bytes are
  // read, for the mask, the number filter and the patterns; written only when not latin-1.
  Encoding encoding = Encoding::kLatin1;
  // lf-ends-lines=true|false: whether a lone LF ends an input line too (LineEnds::kCrOrLf);
  // written only when true.
  LineEnds line_ends = LineEnds::kCr;
  // output-newline=crlf|lf (NewlineName): what ends each output line; written only when lf.
  Newline newline = Newline::kCrLf;

  friend bool operator==(const MaskFile&, const MaskFile&) = default;

  // The mask file that `text` holds; `path` names it in errors. Throws bad mask file (80), with
  // the line at fault and what is wrong with it as the reason ("line 3: unknown key \"colour\""),
  // for a first line other than "kelvane-mask=1" (after an optional UTF-8 byte-order mark), a CR
  // that does not end a line, a NUL, text that is not UTF-8, a line without '=', an unknown or a
  // repeated key, a format other than blank, tsv or csv, a trim, ignore-form-feed or
  // lf-ends-lines other than true or false, an encoding that EncodingChoices does not list, an
  // output-newline other than crlf or lf, and a file without a mask. The patterns are compiled
  // only when used.
  static MaskFile Parse(std::string_view text, const std::string& path);

  // Reads and parses the file `path` through `files`. Throws what Parse throws, and what opening
  // and reading the file throw.
  static MaskFile Read(FileSystem& files, const std::string& path);

  // The text of the file, which Parse reads back as this object: the first line, then each key
  // whose value differs from its default, every line ending in LF. Throws invalid procedure call
  // or argument (5) for a mask or a pattern that a line cannot hold: a CR, an LF, a NUL or text
  // that is not UTF-8.
  std::string Text() const;
};

// The names of the encodings, for messages: "latin-1, windows-1252, cp437, cp850 or utf-8".
std::string EncodingChoices();

}  // namespace kelvane
