#pragma once

#include <memory>
#include <string>

#include "textfile/file_system.h"

namespace kelvane {

// Files of the operating system, through open(2), read(2), write(2) and close(2).
//
// Reading a path accepts regular files only: a directory, a FIFO or a device is refused with
// "path/file access error" before any byte is read, so a pipe with no writer can never block the
// program. Writing accepts anything the system can open for writing (a device such as /dev/full
// included); a FIFO without a reader is refused rather than waited for.
class PosixFileSystem final : public FileSystem {
 public:
  std::optional<FileId> Identify(const std::string& path) override;
  std::unique_ptr<File> OpenForReading(const std::string& path) override;
  std::unique_ptr<File> OpenForWriting(const std::string& path) override;

  // Takes over the open descriptor `fd` (standard input or output, say), which may be a pipe or a
  // terminal as well as a file; `name` stands for it in messages. Closing the File closes `fd`.
  // For a regular file, Size and Truncate count from the descriptor's offset now.
  static std::unique_ptr<File> Adopt(int fd, std::string name);
};

}  // namespace kelvane
