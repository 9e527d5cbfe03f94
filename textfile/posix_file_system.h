#pragma once

#include "textfile/file_system.h"

namespace kelvane {

// Files of the operating system, through open(2), read(2), write(2) and close(2).
//
// Reading accepts regular files only: a directory, a FIFO or a device is refused with "path/file
// access error" before any byte is read, so a pipe with no writer can never block the program.
// Writing accepts anything the system can open for writing (a device such as /dev/full included);
// a FIFO without a reader is refused rather than waited for.
class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const std::string& path) override;
  std::unique_ptr<File> OpenForWriting(const std::string& path) override;
};

}  // namespace kelvane
