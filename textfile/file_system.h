#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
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
  // The size in bytes at the time of opening, for a regular file; nothing for a pipe or a device,
  // whose size is not known.
  virtual std::optional<std::uint64_t> Size() const = 0;
  // The size in bytes now, for a regular file, which may have changed since it was opened; by
  // default the size at opening.
  virtual std::optional<std::uint64_t> SizeNow() const { return Size(); }
  // Reads up to buffer.size() bytes; returns 0 only at the end of the file.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // Whether ReadAhead works: for a regular file, whose Size is known, and never for a pipe or a
  // device.
  virtual bool ReadsAhead() const { return false; }
  // Reads up to buffer.size() bytes from `distance` bytes past the point Read has reached,
  // without moving that point; returns 0 only at the end of the file. Several threads may call
  // it at once, as long as none calls Read, Skip or ReadAheadDone meanwhile. Only when
  // ReadsAhead().
  virtual std::size_t ReadAhead(std::span<char> /*buffer*/, std::uint64_t /*distance*/) {
    throw std::logic_error("this file is not read ahead");
  }
  // Ends reading ahead, `distance` bytes of it used: moves the point Read has reached on by that
  // much, as Read would have.
  virtual void ReadAheadDone(std::uint64_t /*distance*/) {}
  // Moves up to `count` bytes on without handing them out, stopping at the end of the file;
  // returns how far it moved. This one reads the bytes and drops them; a regular file seeks.
  virtual std::uint64_t Skip(std::uint64_t count) {
    std::array<char, 64 * 1024> room;
    std::uint64_t moved = 0;
    while (moved < count) {
      const std::size_t n =
          Read(std::span(room).first(std::min<std::uint64_t>(room.size(), count - moved)));
      if (n == 0) break;
      moved += n;
    }
    return moved;
  }
  // Writes some of `bytes`, at least one; returns how many.
  virtual std::size_t Write(std::string_view bytes) = 0;
  // Cuts a regular file to the first `length` bytes that were written through this object (0
  // empties it); does nothing on a pipe or a device.
  virtual void Truncate(std::uint64_t length) = 0;
  // Closes the file; throws when the system reports that data did not reach it. Called once.
  virtual void Close() = 0;
};

// Opens files by path. The real one is PosixFileSystem; tests substitute files that fail on
// purpose or live in memory.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The identity of the file that `path` names now, following links; nothing when it names none
  // or cannot be looked at. Opens nothing.
  virtual std::optional<FileId> Identify(const std::string& path) = 0;
  // Opens an existing regular file for reading.
  virtual std::unique_ptr<File> OpenForReading(const std::string& path) = 0;
  // Opens a file for writing, creating it when it does not exist, without emptying it: the caller
  // first checks the file's identity and then calls Truncate(0).
  virtual std::unique_ptr<File> OpenForWriting(const std::string& path) = 0;
};

}  // namespace kelvane
