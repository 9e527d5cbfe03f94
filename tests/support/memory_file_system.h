#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "textfile/file_system.h"
#include "textfile/memory_file.h"

namespace kelvane::testing {

// Files held in memory, so that a fuzzer measures Kelvane's own work and not the system's: every
// path reads `input`, read ahead as a regular file is when `read_ahead` is set; what is written
// is kept in `output`.
class MemoryFileSystem final : public FileSystem {
 public:
  std::string input;
  std::string output;
  bool read_ahead = false;

  std::optional<FileId> Identify(const std::string&) override { return std::nullopt; }
  std::unique_ptr<File> OpenForReading(const std::string&) override {
    if (read_ahead) return std::make_unique<Ahead>(input);
    return OpenMemory(input);
  }
  std::unique_ptr<File> OpenForWriting(const std::string&) override {
    return std::make_unique<Output>(output);
  }

 private:
  // `bytes` read in turn, or at any place by any number of threads at once, as a regular file.
  class Ahead final : public File {
   public:
    explicit Ahead(std::string_view bytes) : bytes_(bytes) {}
    FileId Id() const override { return {}; }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
    std::size_t Read(std::span<char> buffer) override {
      const std::size_t n = ReadAhead(buffer, 0);
      bytes_.remove_prefix(n);
      return n;
    }
    bool ReadsAhead() const override { return true; }
    std::size_t ReadAhead(std::span<char> buffer, std::uint64_t distance) override {
      if (distance >= bytes_.size()) return 0;
      const std::string_view rest = bytes_.substr(static_cast<std::size_t>(distance));
      const std::size_t n = std::min(buffer.size(), rest.size());
      if (n != 0) std::memcpy(buffer.data(), rest.data(), n);
      return n;
    }
    std::size_t Write(std::string_view) override {
      throw std::logic_error("an input is not written");
    }
    void Truncate(std::uint64_t) override {}
    void Close() override {}

   private:
    std::string_view bytes_;  // what Read has not reached yet
  };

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
