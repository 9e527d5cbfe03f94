#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion_run.h"
#include "textfile/numbered_error.h"

namespace kelvane {

// `bytes` (a file name, a system's reason) as plain text that shows what it is: control bytes, the
// characters that reorder or break a line (bidirectional controls and marks, the line and
// paragraph separators) and bytes that are not UTF-8 become \xHH, one per byte.
QString ShownText(std::string_view bytes);

// 14130000 as "14,130,000".
QString GroupedNumber(std::uint64_t number);
// A size as "512 bytes", "1.5 KiB", "290 MiB": one decimal under 10 of a unit.
QString ByteSize(std::uint64_t bytes);
// A duration as "35 ms", "1.2 s" or "2 min 05 s".
QString Duration(std::chrono::nanoseconds elapsed);

// The window's caption: "statement.txt — Kelvane" for the input `path` (bytes), "Kelvane"
// without one.
QString Caption(const std::optional<std::string>& path);

// The text that reports `error` to people: "Error 53: file not found", then the path and the
// system's reason where the error has them, each after `separator` (a line break in a message
// box, ": " in a line of text), shown as ShownText shows them.
QString ErrorMessage(const NumberedError& error, const QString& separator = QStringLiteral("\n"));

// What the window knows about its input.
struct InputStatus {
  std::optional<std::string> path;  // bytes; nothing when no input is open
  std::optional<std::uint64_t> size;
  std::uint64_t next_line = 1;  // the line the next run starts with
  bool at_end = false;          // the next run writes that line only
  bool after_stop = false;      // the last run stopped there, cancelled or failed
  bool lf_only = false;         // its lines end in LF only (InputFacts::lf_only)
  std::size_t lone_lfs = 0;     // LFs alone among its CR LF lines (InputFacts::lone_lfs)
};

// "Input: PATH, SIZE." and, on a line of its own, where the next run starts.
QString InputStatusText(const InputStatus& input);

// How a run ended.
struct RunStatus {
  enum class End { kFinished, kCancelled, kFailed };
  End end = End::kFinished;
  std::string output;  // bytes
  RunResult result;
  std::optional<NumberedError> error;  // for kFailed
};

// "Wrote 14,130,000 lines (290 MiB) to PATH in 1.2 s.", "Cancelled after N lines: PATH holds
// them.", or the error's number and text and what the output holds; then, on a line of its own,
// the FindingsText of the lines written.
QString RunStatusText(const RunStatus& run);

// "12 kept lines have characters outside the mask: lines 3, 17, 40, …" for `count` lines, the
// first of them numbered in `first` ("…" for those left out); empty for none.
QString OutsideText(std::uint64_t count, const std::vector<std::uint64_t>& first);
// "3 amounts and 1 date do not read, written as they stand: lines 4, 9" for the pieces of number
// and date columns that do not read, in `lines` lines, the first of them numbered in `first`;
// empty for none.
QString UnreadableText(std::uint64_t amounts, std::uint64_t dates, std::uint64_t lines,
                       const std::vector<std::uint64_t>& first);
// "2 lines written before the first carry line have empty carried fields"; empty for none.
QString UncarriedText(std::uint64_t count);
// What `found` and `uncarried` say of the lines written, each of the three texts above that is
// not empty, one after the other: "…: lines 3, 17; 1 amount does not read, …".
QString FindingsText(const LineFindings& found, std::uint64_t uncarried);

// The window's status line: the input's text, then how the last run ended or, before the first
// run, the hint for an input that looks LF-only.
QString StatusText(const InputStatus& input, const RunStatus* last_run);

}  // namespace kelvane
