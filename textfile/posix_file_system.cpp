#include "textfile/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

class PosixFile final : public File {
 public:
  PosixFile(int fd, const struct stat& info, std::string path)
      : fd_(fd),
        id_{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
        regular_(S_ISREG(info.st_mode)),
        size_(regular_ ? static_cast<std::uint64_t>(info.st_size) : 0),
        path_(std::move(path)) {}

  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  FileId Id() const override { return id_; }
  std::uint64_t Size() const override { return size_; }

  std::size_t Read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw Failure();
    }
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Failure();
      }
      if (n == 0) throw ErrorFromErrno(ENOSPC, path_, ErrorNumber::kPathFileAccess);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void Truncate() override {
    if (regular_ && ::ftruncate(fd_, 0) != 0) throw Failure();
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
  bool regular_;
  std::uint64_t size_;
  std::string path_;
};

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
  return std::make_unique<PosixFile>(fd, info, path);
}

std::unique_ptr<File> PosixFileSystem::OpenForWriting(const std::string& path) {
  if (path.empty()) throw NoFileName();
  struct stat info {};
  const int fd = OpenNonBlocking(path, O_WRONLY | O_CREAT, ErrorNumber::kPathNotFound, info);
  return std::make_unique<PosixFile>(fd, info, path);
}

}  // namespace kelvane
