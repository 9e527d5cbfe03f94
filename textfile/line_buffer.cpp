#include "textfile/line_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kelvane {

LineBuffer::~LineBuffer() { std::free(data_); }

void LineBuffer::Grow(std::size_t capacity) {
  // At least doubling keeps appends cheap; realloc moves large blocks by remapping their pages,
  // and the pages beyond the line are never touched, so they take no memory.
  const std::size_t grown = std::max({capacity, capacity_ * 2, std::size_t{64}});
  void* storage = std::realloc(data_, grown);
  if (storage == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(storage);
  capacity_ = grown;
}

void LineBuffer::ShrinkToFit() {
  if (size_ == 0 || size_ == capacity_) return;
  if (void* storage = std::realloc(data_, size_)) {
    data_ = static_cast<char*>(storage);
    capacity_ = size_;
  }
}

}  // namespace kelvane
