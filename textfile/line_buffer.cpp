#include "textfile/line_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvane {

LineBuffer::~LineBuffer() { std::free(data_); }

void LineBuffer::Grow(std::size_t capacity) {
  // At least doubling keeps appends cheap; realloc moves large blocks by remapping their pages.
  const std::size_t grown = std::max({capacity, capacity_ * 2, std::size_t{64}});
  void* data = std::realloc(data_, grown);
  if (data == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(data);
  capacity_ = grown;
}

}  // namespace kelvane
