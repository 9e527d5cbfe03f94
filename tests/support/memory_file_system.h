#pragma once

#include <memory>
#include <string>

#include "textfile/file_system.h"
#include "textfile/memory_file.h"

namespace kelvane::testing {

// Files held in memory, so that a fuzzer measures Kelvane's own work and not the system's: every
// path reads `input`; what is written is kept in `output`.
class MemoryFileSystem final : public FileSystem {
 public:
  std::string input;
  std::string output;

  std::optional<FileId> Identify(const std::string&) override { return std::nullopt; }
  std::unique_ptr<File> OpenForReading(const std::string&) override { return OpenMemory(input); }
  std::unique_ptr<File> OpenForWriting(const std::string&) override {
    return std::make_unique<Output>(output);
  }

 private:
  class Output final : public File {
   public:
    explicit Output(std::string& bytes) : bytes_(bytes) {}
    FileId Id() const override { return {1, 2}; }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
    std::size_t Read(std::span<char>) override { return 0; }
    std::size_t Write(std::string_view bytes) override {
      bytes_.append(bytes);
      return bytes.size();
    }
    void Truncate(std::uint64_t length) override { bytes_.resize(length); }
    void Close() override {}

   private:
    std::string& bytes_;
  };
};

}  // namespace kelvane::testing
