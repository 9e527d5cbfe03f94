#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvane {

// The bytes of one line, in storage that is kept from line to line: once it has held the longest
// line of a file, filling it allocates nothing. Growing a very long line moves its pages rather
// than copying them, so a line of hundreds of megabytes is held about once.
//
// The buffer can also be lent storage of someone else's (an output block), so that a line is
// built right where it will be written; when it needs more room than that storage has, it moves
// to storage of its own.
class LineBuffer {
 public:
  LineBuffer() = default;
  ~LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Room for at least `capacity` bytes at data(), keeping the first size() bytes.
  char* Reserve(std::size_t capacity) {
    if (capacity > capacity_) Grow(capacity);
    return data_;
  }
  // Sets the length of the line; the bytes must have been written through Reserve.
  void SetSize(std::size_t size) { size_ = size; }

  void Assign(std::string_view text) {
    char* out = Reserve(text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    size_ = text.size();
  }
  void Append(std::string_view text) {
    char* out = Reserve(size_ + text.size());
    if (!text.empty()) std::memcpy(out + size_, text.data(), text.size());
    size_ += text.size();
  }

  // Empties the buffer and makes it write into `storage`, which holds `capacity` bytes and must
  // outlive its use here, until it needs more.
  void Borrow(char* storage, std::size_t capacity) {
    data_ = storage;
    capacity_ = capacity;
    size_ = 0;
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  std::string str() const { return std::string(view()); }

 private:
  void Grow(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  /// The buffer's own storage, which data_ points to unless it was lent other storage.
  char* own_ = nullptr;
  std::size_t own_capacity_ = 0;
};

}  // namespace kelvane
