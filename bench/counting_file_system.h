#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "textfile/file_system.h"
#include "textfile/memory_file.h"

namespace kelvane::bench {

// Every path reads `input` from memory, and writing only counts the bytes, so that the benchmarks
// measure Kelvane's own work and not the system's.
class CountingFileSystem final : public FileSystem {
 public:
  std::string input;
  std::uint64_t written = 0;

  std::optional<FileId> Identify(const std::string&) override { return std::nullopt; }
  std::unique_ptr<File> OpenForReading(const std::string&) override { return OpenMemory(input); }
  std::unique_ptr<File> OpenForWriting(const std::string&) override {
    return std::make_unique<Counter>(written);
  }

 private:
  class Counter final : public File {
   public:
    explicit Counter(std::uint64_t& written) : written_(written) {}
    FileId Id() const override { return {0, 1}; }
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    std::size_t Read(std::span<char>) override { return 0; }
    std::size_t Write(std::string_view bytes) override {
      written_ += bytes.size();
      return bytes.size();
    }
    void Truncate(std::uint64_t) override { written_ = 0; }
    void Close() override {}

   private:
    std::uint64_t& written_;
  };
};

}  // namespace kelvane::bench
