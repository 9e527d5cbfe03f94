#include "textfile/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

class PosixFile final : public File {
 public:
  // `start` is the descriptor's offset when it was taken over: Size and Truncate count from it.
  PosixFile(int fd, const struct stat& info, std::uint64_t start, std::string path)
      : fd_(fd),
        id_{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
        start_(start),
        read_to_(start),
        path_(std::move(path)) {
    if (S_ISREG(info.st_mode)) {
      const auto size = static_cast<std::uint64_t>(info.st_size);
      size_ = size > start ? size - start : 0;
    }
  }

  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  FileId Id() const override { return id_; }
  std::optional<std::uint64_t> Size() const override { return size_; }
  std::optional<std::uint64_t> SizeNow() const override {
    struct stat info {};
    if (!size_ || ::fstat(fd_, &info) != 0) return size_;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    return size > start_ ? size - start_ : 0;
  }
  // Reads the file as one whose size is not known, as a pipe's.
  void ForgetSize() { size_.reset(); }

  std::size_t Read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) {
        read_to_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) throw Failure();
    }
  }

  bool ReadsAhead() const override { return size_.has_value(); }
  std::size_t ReadAhead(std::span<char> buffer, std::uint64_t distance) override {
    for (;;) {
      const ssize_t n =
          ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(read_to_ + distance));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw Failure();
    }
  }
  void ReadAheadDone(std::uint64_t distance) override {
    // The descriptor's offset may be shared, as standard input's is with the shell: whatever
    // reads it next goes on after the part used.
    if (::lseek(fd_, static_cast<off_t>(read_to_ + distance), SEEK_SET) < 0) throw Failure();
    read_to_ += distance;
  }

  std::uint64_t Skip(std::uint64_t count) override {
    if (!size_) return File::Skip(count);
    // The file's end as it is now: a file that grew since it was opened is read to its new end.
    struct stat info {};
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd_, &info) != 0) throw Failure();
    const auto from = static_cast<std::uint64_t>(at);
    const auto end = std::max(from, static_cast<std::uint64_t>(info.st_size));
    const std::uint64_t to = from + std::min(count, end - from);
    if (::lseek(fd_, static_cast<off_t>(to), SEEK_SET) < 0) throw Failure();
    read_to_ = to;
    return to - from;
  }

  std::size_t Write(std::string_view bytes) override {
    for (;;) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) throw ErrorFromErrno(ENOSPC, path_, ErrorNumber::kPathFileAccess);
      if (errno != EINTR) throw Failure();
    }
  }

  void Truncate(std::uint64_t length) override {
    if (size_ && ::ftruncate(fd_, static_cast<off_t>(start_ + length)) != 0) throw Failure();
  }

  void Close() override {
    const int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is released even when close reports EINTR; only a real error (a
    // deferred write failure on a network or full file system) means the data may be lost.
    if (::close(fd) != 0 && errno != EINTR) throw Failure();
  }

 private:
  NumberedError Failure() const {
    return ErrorFromErrno(errno, path_, ErrorNumber::kPathFileAccess);
  }

  int fd_;
  FileId id_;
  std::uint64_t start_;
  /// Set for a regular file only.
  std::optional<std::uint64_t> size_;
  /// A regular file's offset that Read and Skip have reached, which ReadAhead counts from.
  std::uint64_t read_to_ = 0;
  std::string path_;
};

// The files of /proc and /sys are made up as they are read: their sizes say nothing of what a
// read gives, which can be less (4096 for a file of a few bytes) or more.
bool HasMadeUpSizes(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  constexpr decltype(system.f_type) kProc = 0x9fa0;
  constexpr decltype(system.f_type) kSysfs = 0x62656572;
  return system.f_type == kProc || system.f_type == kSysfs;
}

NumberedError NoFileName() {
  return NumberedError(ErrorNumber::kPathFileAccess, {}, "no file name was given");
}

// Opens without blocking (a FIFO would otherwise wait for its other end), then makes the
// descriptor blocking again for ordinary reads and writes. Returns the descriptor and its status.
int OpenNonBlocking(const std::string& path, int flags, ErrorNumber missing, struct stat& info) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) throw ErrorFromErrno(errno, path, missing);
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    throw ErrorFromErrno(err, path, ErrorNumber::kPathFileAccess);
  }
  return fd;
}

}  // namespace

std::optional<FileId> PosixFileSystem::Identify(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::unique_ptr<File> PosixFileSystem::OpenForReading(const std::string& path) {
  if (path.empty()) throw NoFileName();
  struct stat info {};
  const int fd = OpenNonBlocking(path, O_RDONLY, ErrorNumber::kFileNotFound, info);
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw NumberedError(ErrorNumber::kPathFileAccess, path,
                        S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto file = std::make_unique<PosixFile>(fd, info, 0, path);
  if (HasMadeUpSizes(fd)) file->ForgetSize();
  return file;
}

std::unique_ptr<File> PosixFileSystem::OpenForWriting(const std::string& path) {
  if (path.empty()) throw NoFileName();
  struct stat info {};
  const int fd = OpenNonBlocking(path, O_WRONLY | O_CREAT, ErrorNumber::kPathNotFound, info);
  return std::make_unique<PosixFile>(fd, info, 0, path);
}

std::unique_ptr<File> PosixFileSystem::Adopt(int fd, std::string name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw ErrorFromErrno(errno, name, ErrorNumber::kPathFileAccess);
  if (S_ISDIR(info.st_mode)) {
    throw NumberedError(ErrorNumber::kPathFileAccess, name, "is a directory");
  }
  // Writing through a descriptor opened for appending ("2>> log") begins at the end of the file.
  std::uint64_t start = 0;
  if (S_ISREG(info.st_mode)) {
    const int status = ::fcntl(fd, F_GETFL);
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (status >= 0 && (status & O_APPEND) != 0) {
      start = static_cast<std::uint64_t>(info.st_size);
    } else if (offset > 0) {
      start = static_cast<std::uint64_t>(offset);
    }
  }
  return std::make_unique<PosixFile>(fd, info, start, std::move(name));
}

}  // namespace kelvane
