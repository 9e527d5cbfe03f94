#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "textfile/file_system.h"

namespace kelvane::testing {

// Files held in memory, so that a benchmark or a fuzzer measures Kelvane's own work and not the
// system's: every path reads `input`; writing counts the bytes and, with keep_output, keeps them.
class MemoryFileSystem final : public FileSystem {
 public:
  std::string input;
  std::uint64_t written = 0;
  bool keep_output = false;
  std::string output;

  std::unique_ptr<File> OpenForReading(const std::string&) override {
    return std::make_unique<MemoryFile>(*this, FileId{1, 1});
  }
  std::unique_ptr<File> OpenForWriting(const std::string&) override {
    return std::make_unique<MemoryFile>(*this, FileId{1, 2});
  }

 private:
  class MemoryFile final : public File {
   public:
    MemoryFile(MemoryFileSystem& files, FileId id) : files_(files), id_(id) {}
    FileId Id() const override { return id_; }
    std::uint64_t Size() const override { return files_.input.size(); }
    std::size_t Read(std::span<char> buffer) override {
      const std::size_t n = std::min(buffer.size(), files_.input.size() - position_);
      std::memcpy(buffer.data(), files_.input.data() + position_, n);
      position_ += n;
      return n;
    }
    void Write(std::string_view bytes) override {
      files_.written += bytes.size();
      if (files_.keep_output) files_.output.append(bytes);
    }
    void Truncate() override {
      files_.written = 0;
      files_.output.clear();
    }
    void Close() override {}

   private:
    MemoryFileSystem& files_;
    FileId id_;
    std::size_t position_ = 0;
  };
};

}  // namespace kelvane::testing
