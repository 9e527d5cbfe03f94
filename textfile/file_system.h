#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kelvane {

// What makes two open files the same file, however their paths were spelled: the device and the
// inode. Links, relative paths and "dir/../name" all lead to the same identity.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// One open file. Every method throws NumberedError naming the file's path when the system fails.
class File {
 public:
  virtual ~File() = default;

  virtual FileId Id() const = 0;
  // The size in bytes at the time of opening; 0 for devices and pipes.
  virtual std::uint64_t Size() const = 0;
  // Reads up to buffer.size() bytes; returns 0 only at the end of the file.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // Writes every byte of `bytes` or throws.
  virtual void Write(std::string_view bytes) = 0;
  // Empties a regular file that was opened for writing; does nothing on a device.
  virtual void Truncate() = 0;
  // Closes the file; throws when the system reports that data did not reach it. Called once.
  virtual void Close() = 0;
};

// Opens files by path. The real one is PosixFileSystem; tests substitute files that fail on
// purpose.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading.
  virtual std::unique_ptr<File> OpenForReading(const std::string& path) = 0;
  // Opens a file for writing, creating it when it does not exist, without emptying it: the caller
  // first checks the file's identity and then calls Truncate.
  virtual std::unique_ptr<File> OpenForWriting(const std::string& path) = 0;
};

}  // namespace kelvane
