#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane {

// The bytes of one line, in storage that is kept from line to line: once it has held the longest
// line of a file, filling it allocates nothing. Growing a very long line moves its pages rather
// than copying them, so a line of hundreds of megabytes is held about once.
class LineBuffer {
 public:
  LineBuffer() = default;
  ~LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Room for at least `capacity` bytes at data(), keeping the first size() bytes. Throws
  // std::bad_alloc when the memory cannot be had.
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

  // Gives back the room beyond size(); a long line then takes only its own size. Keeps the
  // storage as it is when the system cannot shrink it.
  void ShrinkToFit();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

  friend void swap(LineBuffer& a, LineBuffer& b) noexcept {
    std::swap(a.data_, b.data_);
    std::swap(a.size_, b.size_);
    std::swap(a.capacity_, b.capacity_);
  }

 private:
  void Grow(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelvane
