#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "textfile/file_system.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace kelvane::testing {

// Real files that fail on purpose: a read fails with an I/O error once `read_limit` bytes have
// been read, a write fails with a full disk once `write_limit` bytes have reached the file (the
// bytes before the limit are written), and closing an output fails with an I/O error when
// `fail_close` is set.
class FailingFileSystem final : public FileSystem {
 public:
  std::uint64_t read_limit = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t write_limit = std::numeric_limits<std::uint64_t>::max();
  bool fail_close = false;

  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return std::make_unique<FailingFile>(real_.OpenForReading(path), path, false, *this);
  }
  std::unique_ptr<File> OpenForWriting(const std::string& path) override {
    return std::make_unique<FailingFile>(real_.OpenForWriting(path), path, true, *this);
  }

 private:
  class FailingFile final : public File {
   public:
    FailingFile(std::unique_ptr<File> real, std::string path, bool output,
                const FailingFileSystem& settings)
        : real_(std::move(real)), path_(std::move(path)), output_(output), settings_(settings) {}

    FileId Id() const override { return real_->Id(); }
    std::uint64_t Size() const override { return real_->Size(); }
    std::size_t Read(std::span<char> buffer) override {
      if (read_ >= settings_.read_limit) {
        throw ErrorFromErrno(EIO, path_, ErrorNumber::kPathFileAccess);
      }
      const std::uint64_t room = settings_.read_limit - read_;
      const std::size_t n = real_->Read(buffer.first(std::min<std::uint64_t>(buffer.size(), room)));
      read_ += n;
      return n;
    }
    void Truncate() override { real_->Truncate(); }

    void Write(std::string_view bytes) override {
      const std::uint64_t room = settings_.write_limit - written_;
      if (bytes.size() > room) {
        real_->Write(bytes.substr(0, room));
        written_ += room;
        throw ErrorFromErrno(ENOSPC, path_, ErrorNumber::kPathFileAccess);
      }
      real_->Write(bytes);
      written_ += bytes.size();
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
