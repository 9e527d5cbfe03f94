#include "textfile/numbered_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelvane {

namespace {

std::string FullMessage(ErrorNumber number, const std::string& path, const std::string& reason) {
  std::string message = "error " + std::to_string(static_cast<int>(number)) + ": ";
  message += StandardText(number);
  if (!path.empty()) message += ": " + path;
  if (!reason.empty()) message += ": " + reason;
  return message;
}

}  // namespace

std::string_view StandardText(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kInvalidArgument:
      return "invalid procedure call or argument";
    case ErrorNumber::kOutOfMemory:
      return "out of memory";
    case ErrorNumber::kSubscriptOutOfRange:
      return "subscript out of range";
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
  }
  return "unknown error";
}

NumberedError::NumberedError(ErrorNumber number, std::string path, std::string reason)
    : std::runtime_error(FullMessage(number, path, reason)),
      number_(number),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

NumberedError ErrorFromErrno(int err, const std::string& path, ErrorNumber missing) {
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
  return NumberedError(number, path, std::strerror(err));
}

}  // namespace kelvane
