#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "textfile/file_system.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace kelvane::testing {

// Real files that fail on purpose:
// - a read fails with an I/O error once `read_limit` bytes have been read;
// - a write fails with a full disk once `write_limit` bytes have reached the file (the bytes
//   before the limit are written);
// - closing an output fails with an I/O error when `fail_close` is set;
// - an input claims `extra_size` bytes more than it has, as a file that shrank after it was
//   opened would, or `grown_size` bytes fewer, as one that grew;
// - an input is read ahead (see File::ReadsAhead) when `read_ahead` is set, as a regular file
//   is, and otherwise read in turn, as a pipe is; a read ahead fails past `read_limit` too;
// - opening for writing fails with permission denied when `refuse_writing` is set.
class FailingFileSystem final : public FileSystem {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t read_limit = kNever;
  std::uint64_t write_limit = kNever;
  bool fail_close = false;
  std::uint64_t extra_size = 0;
  std::uint64_t grown_size = 0;
  bool read_ahead = false;
  bool refuse_writing = false;
  /// How many reads ahead the inputs have made.
  mutable std::atomic<std::uint64_t> reads_ahead = 0;

  std::optional<FileId> Identify(const std::string& path) override { return real_.Identify(path); }
  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return std::make_unique<FailingFile>(real_.OpenForReading(path), path, false, *this);
  }
  std::unique_ptr<File> OpenForWriting(const std::string& path) override {
    if (refuse_writing) throw ErrorFromErrno(EACCES, path, ErrorNumber::kPathNotFound);
    return std::make_unique<FailingFile>(real_.OpenForWriting(path), path, true, *this);
  }

 private:
  class FailingFile final : public File {
   public:
    FailingFile(std::unique_ptr<File> real, std::string path, bool output,
                const FailingFileSystem& settings)
        : real_(std::move(real)), path_(std::move(path)), output_(output), settings_(settings) {}

    FileId Id() const override { return real_->Id(); }
    std::optional<std::uint64_t> Size() const override {
      const std::optional<std::uint64_t> size = real_->Size();
      if (!size || output_) return size;
      return *size + settings_.extra_size - std::min(*size, settings_.grown_size);
    }
    std::size_t Read(std::span<char> buffer) override {
      if (read_ >= settings_.read_limit) {
        throw ErrorFromErrno(EIO, path_, ErrorNumber::kPathFileAccess);
      }
      const std::uint64_t room = settings_.read_limit - read_;
      const std::size_t n = real_->Read(buffer.first(std::min<std::uint64_t>(buffer.size(), room)));
      read_ += n;
      return n;
    }
    bool ReadsAhead() const override {
      return settings_.read_ahead && !output_ && real_->ReadsAhead();
    }
    std::size_t ReadAhead(std::span<char> buffer, std::uint64_t distance) override {
      if (distance >= settings_.read_limit) {
        throw ErrorFromErrno(EIO, path_, ErrorNumber::kPathFileAccess);
      }
      ++settings_.reads_ahead;
      const std::uint64_t room = settings_.read_limit - distance;
      return real_->ReadAhead(buffer.first(std::min<std::uint64_t>(buffer.size(), room)), distance);
    }
    void ReadAheadDone(std::uint64_t distance) override { real_->ReadAheadDone(distance); }
    void Truncate(std::uint64_t length) override { real_->Truncate(length); }

    std::size_t Write(std::string_view bytes) override {
      const std::uint64_t room = settings_.write_limit - written_;
      if (room == 0) throw ErrorFromErrno(ENOSPC, path_, ErrorNumber::kPathFileAccess);
      const std::size_t n =
          real_->Write(bytes.substr(0, std::min<std::uint64_t>(room, bytes.size())));
      written_ += n;
      return n;
    }

    void Close() override {
      real_->Close();
      if (output_ && settings_.fail_close) {
        throw ErrorFromErrno(EIO, path_, ErrorNumber::kPathFileAccess);
      }
    }

   private:
    std::unique_ptr<File> real_;
    std::string path_;
    bool output_;
    const FailingFileSystem& settings_;
    std::uint64_t written_ = 0;
    std::uint64_t read_ = 0;
  };

  PosixFileSystem real_;
};

}  // namespace kelvane::testing
