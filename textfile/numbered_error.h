#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane {

// Every failure Kelvane reports is one of these numbers, each with one standard text. The numbers
// of the five failures a user meets in normal use (5, 9, 53, 55, 62) are fixed; the others name the
// remaining ways a run can fail. A pattern that backtracks past PCRE2's match limit takes 28, out
// of stack space: that budget stands where a recursive matcher would exhaust its stack, and the
// depth, heap and JIT stack limits that end the same way are the stack itself.
enum class ErrorNumber : int {
  kInvalidArgument = 5,      // a mask without columns
  kOverflow = 6,             // a mask too long for its positions to be counted
  kOutOfMemory = 7,          // a line too long to hold in memory; no thread could be started
  kSubscriptOutOfRange = 9,  // more than 255 mask columns
  kOutOfStackSpace = 28,     // a selection pattern that reached PCRE2's match limit on a line
  kInternalError = 51,       // a failure of the program itself, with its own text
  kBadFileNumber = 52,       // a channel used that is not open (e.g. a run with no input)
  kFileNotFound = 53,        // input path that names no file
  kBadFileMode = 54,         // reading an output channel or writing an input channel
  kFileAlreadyOpen = 55,     // output path that names the open input; a channel opened twice
  kDeviceIoError = 57,       // the device reported an I/O error; the input shrank during a run
  kDiskFull = 61,            // no space left (or quota exceeded)
  kInputPastEnd = 62,        // reading when no character remains
  kPermissionDenied = 70,    // no right to read, create or write the file
  kPathFileAccess = 75,      // a directory, a non-regular input, an empty path, any other failure
  kPathNotFound = 76,        // a folder of the path does not exist
  kBadMaskFile = 80,         // a saved mask that cannot be read as one
  kInvalidPattern = 93,      // a line selection pattern that cannot be compiled
};

// The standard text of an error number, e.g. "file not found" for 53.
std::string_view StandardText(ErrorNumber number);

// `text` fit to be shown on a terminal or in a message: control characters (C0, DEL and C1), the
// characters that reorder text or break lines (bidirectional controls, U+2028, U+2029) and bytes
// that are not UTF-8 become \xNN, a byte each, so that a file name holding an escape sequence, a
// line break or a right-to-left override shows as what it is instead of acting on the terminal.
std::string EscapeControls(std::string_view text);

// A failure with its number and standard text, and where it helps the path involved and the
// operating system's reason. what() is the whole message, "error 53: file not found: PATH: REASON",
// with the control characters of the path and the reason escaped; path() and reason() are as they
// were given.
class NumberedError : public std::runtime_error {
 public:
  explicit NumberedError(ErrorNumber number, std::string path = {}, std::string reason = {});

  ErrorNumber number() const { return number_; }
  int code() const { return static_cast<int>(number_); }
  std::string_view standard_text() const { return StandardText(number_); }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  ErrorNumber number_;
  std::string path_;
  std::string reason_;
};

// The numbered error for a failed system call on `path`: `err` is the errno value. The reason is
// the system's text for it. `missing` is the number for ENOENT, which differs between opening a
// file (file not found) and creating one (path not found).
NumberedError ErrorFromErrno(int err, const std::string& path, ErrorNumber missing);

}  // namespace kelvane
