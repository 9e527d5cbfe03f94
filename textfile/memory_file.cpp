/*
 * Puts bytes held in memory behind the File interface, alone or in front of another File. Each
 * class keeps a position that moves forward as bytes are used. Once the bytes in front are used
 * up, reads go to the wrapped File; plain reads and reading ahead share that one position.
 */
#include "textfile/memory_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}

  FileId Id() const override { return {}; }
  std::optional<std::uint64_t> Size() const override { return size_; }
  std::size_t Read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  std::uint64_t Skip(std::uint64_t count) override {
    // The minimum is taken in 64 bits, so a large count is not cut short by the cast.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size()));
    bytes_.remove_prefix(n);
    return n;
  }
  std::size_t Write(std::string_view) override {
    throw NumberedError(ErrorNumber::kBadFileMode, {}, "bytes in memory are read only");
  }
  void Truncate(std::uint64_t) override {}
  void Close() override {}

 private:
  std::string_view bytes_;  // what is still to be read
  std::uint64_t size_;
};

class AheadFile final : public File {
 public:
  AheadFile(std::string ahead, std::unique_ptr<File> rest)
      : ahead_(std::move(ahead)), rest_(std::move(rest)) {}

  FileId Id() const override { return rest_->Id(); }
  std::optional<std::uint64_t> Size() const override { return rest_->Size(); }
  std::optional<std::uint64_t> SizeNow() const override { return rest_->SizeNow(); }
  std::size_t Read(std::span<char> buffer) override {
    if (at_ == ahead_.size()) return rest_->Read(buffer);
    // A read stops at the end of ahead_ even when the buffer has room, so a short count here does
    // not mean the end of input.
    const std::size_t n = std::min(buffer.size(), ahead_.size() - at_);
    std::memcpy(buffer.data(), ahead_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool ReadsAhead() const override { return rest_->ReadsAhead(); }
  std::size_t ReadAhead(std::span<char> buffer, std::uint64_t distance) override {
    const std::size_t left = ahead_.size() - at_;
    // With 6 bytes left in ahead_, distance 8 is 2 bytes into rest_, while distance 4 copies at
    // most 2 bytes from here.
    if (distance >= left) return rest_->ReadAhead(buffer, distance - left);
    const std::size_t n = std::min<std::size_t>(buffer.size(), left - distance);
    std::memcpy(buffer.data(), ahead_.data() + at_ + distance, n);
    return n;
  }
  void ReadAheadDone(std::uint64_t distance) override {
    const std::size_t left = ahead_.size() - at_;
    at_ += static_cast<std::size_t>(std::min<std::uint64_t>(distance, left));
    if (distance > left) rest_->ReadAheadDone(distance - left);
  }
  std::size_t Write(std::string_view) override {
    throw NumberedError(ErrorNumber::kBadFileMode, {}, "an input is read only");
  }
  void Truncate(std::uint64_t) override {}
  void Close() override { rest_->Close(); }

 private:
  std::string ahead_;
  std::size_t at_ = 0;
  std::unique_ptr<File> rest_;
};

}  // namespace

std::unique_ptr<File> WithBytesAhead(std::string ahead, std::unique_ptr<File> rest) {
  return std::make_unique<AheadFile>(std::move(ahead), std::move(rest));
}

std::unique_ptr<File> OpenMemory(std::string_view bytes) {
  return std::make_unique<MemoryFile>(bytes);
}

}  // namespace kelvane
