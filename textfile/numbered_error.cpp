/*
 * Turns an error number, a path and a reason into one exception message. ErrorFromErrno picks the
 * number for a failed system call, the NumberedError constructor hands all three to FullMessage,
 * and that joins StandardText with the two strings once EscapeControls has rewritten them.
 * EscapeControls walks its text as UTF-8 and replaces, byte by byte, what is malformed or would
 * act on the display.
 */
#include "textfile/numbered_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelvane {

namespace {

std::string FullMessage(ErrorNumber number, const std::string& path, const std::string& reason) {
  std::string message = "error " + std::to_string(static_cast<int>(number)) + ": ";
  message += StandardText(number);
  // An empty part is left out together with its separator, as in "error 62: input past end of
  // file".
  if (!path.empty()) message += ": " + EscapeControls(path);
  if (!reason.empty()) message += ": " + EscapeControls(reason);
  return message;
}

}  // namespace

namespace {

// Whether the UTF-8 character `c` changes how the text around it is ordered or broken into
// lines: the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069), the marks (U+200E, U+200F, U+061C) and the line and paragraph separators (U+2028,
// U+2029).
bool ReordersOrBreaks(std::string_view c) {
  // U+061C is the one character of the set that takes two bytes; the others take three and start
  // with E2.
  if (c == "\xd8\x9c") return true;
  if (c.size() != 3 || static_cast<unsigned char>(c[0]) != 0xe2) return false;
  const auto second = static_cast<unsigned char>(c[1]);
  const auto third = static_cast<unsigned char>(c[2]);
  if (second == 0x80) {
    return third == 0x8e || third == 0x8f || (third >= 0xa8 && third <= 0xae);
  }
  return second == 0x81 && third >= 0xa6 && third <= 0xa9;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = bytes[i];
    if (lead < 0x20 || lead == 0x7f) {
      escape(lead);
      ++i;
      continue;
    }
    if (lead < 0x80) {
      shown += static_cast<char>(lead);
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence passes whole unless it encodes a C1 control (U+0080-U+009F).
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    // Zero marks a byte that cannot begin a longer character, or a sequence that the end of the
    // text cuts short.
    std::size_t valid = length != 0 && i + length <= text.size() ? length : 0;
    for (std::size_t k = 1; k < valid; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) valid = 0;
    }
    if (valid != 0) {
      const unsigned char second = bytes[i + 1];
      // The lead and the second byte settle these cases: E0 80 80 would spell U+0000 in three
      // bytes, ED A0 80 is the surrogate U+D800, and F4 90 80 80 lies past U+10FFFF.
      const bool overlong = (lead == 0xe0 && second < 0xa0) || (lead == 0xf0 && second < 0x90);
      const bool surrogate = lead == 0xed && second >= 0xa0;
      const bool too_high = lead > 0xf4 || (lead == 0xf4 && second >= 0x90);
      const bool c1 = lead == 0xc2 && second < 0xa0;
      if (overlong || surrogate || too_high || c1 || ReordersOrBreaks(text.substr(i, valid))) {
        valid = 0;
      }
    }
    if (valid == 0) {
      // Only the lead is escaped and the scan resumes at the next byte, so a good character right
      // after a broken sequence is kept. The continuation bytes of a rejected character follow one
      // at a time: C2 85 becomes \xc2\x85.
      escape(lead);
      ++i;
      continue;
    }
    shown.append(text.substr(i, valid));
    i += valid;
  }
  return shown;
}

std::string_view StandardText(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kInvalidArgument:
      return "invalid procedure call or argument";
    case ErrorNumber::kOverflow:
      return "overflow";
    case ErrorNumber::kOutOfMemory:
      return "out of memory";
    case ErrorNumber::kSubscriptOutOfRange:
      return "subscript out of range";
    case ErrorNumber::kOutOfStackSpace:
      return "out of stack space";
    case ErrorNumber::kInternalError:
      return "internal error";
    case ErrorNumber::kBadFileNumber:
      return "bad file name or number";
    case ErrorNumber::kFileNotFound:
      return "file not found";
    case ErrorNumber::kBadFileMode:
      return "bad file mode";
    case ErrorNumber::kFileAlreadyOpen:
      return "file already open";
    case ErrorNumber::kDeviceIoError:
      return "device I/O error";
    case ErrorNumber::kDiskFull:
      return "disk full";
    case ErrorNumber::kInputPastEnd:
      return "input past end of file";
    case ErrorNumber::kPermissionDenied:
      return "permission denied";
    case ErrorNumber::kPathFileAccess:
      return "path/file access error";
    case ErrorNumber::kPathNotFound:
      return "path not found";
    case ErrorNumber::kBadMaskFile:
      return "bad mask file";
    case ErrorNumber::kInvalidPattern:
      return "invalid pattern string";
  }
  // Reached only when the number holds a value outside the enumerators, which a cast from int can
  // produce.
  return "unknown error";
}

// The base class is built first, so FullMessage reads the path and the reason before they are
// moved into the members.
NumberedError::NumberedError(ErrorNumber number, std::string path, std::string reason)
    : std::runtime_error(FullMessage(number, path, reason)),
      number_(number),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

NumberedError ErrorFromErrno(int err, const std::string& path, ErrorNumber missing) {
  // Stands for an errno value without a case below, EISDIR and EINVAL among them.
  ErrorNumber number = ErrorNumber::kPathFileAccess;
  switch (err) {
    case ENOENT:
      number = missing;
      break;
    case ENOTDIR:
      number = ErrorNumber::kPathNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      number = ErrorNumber::kPermissionDenied;
      break;
    case ENOSPC:
    // A quota or the file size limit stops a write much as a full disk does, so they share its
    // number.
    case EDQUOT:
    case EFBIG:
      number = ErrorNumber::kDiskFull;
      break;
    case EIO:
      number = ErrorNumber::kDeviceIoError;
      break;
    case ENOMEM:
      number = ErrorNumber::kOutOfMemory;
      break;
    default:
      break;
  }
  // Said as the program says it where it finds a folder itself, before the system does.
  if (err == EISDIR) return NumberedError(number, path, "is a directory");
  // The text strerror returns may be overwritten by a later call, so the exception keeps its own
  // copy.
  return NumberedError(number, path, std::strerror(err));
}

}  // namespace kelvane
