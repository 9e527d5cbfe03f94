#include "textfile/line_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kelvane {

LineBuffer::~LineBuffer() { std::free(own_); }

void LineBuffer::Grow(std::size_t capacity) {
  const bool lent = data_ != own_;
  if (capacity > own_capacity_) {
    // At least doubling keeps appends cheap; realloc moves large blocks by remapping their pages.
    const std::size_t grown = std::max({capacity, own_capacity_ * 2, std::size_t{64}});
    void* storage = lent ? std::malloc(grown) : std::realloc(own_, grown);
    if (storage == nullptr) throw std::bad_alloc();
    if (lent) std::free(own_);
    own_ = static_cast<char*>(storage);
    own_capacity_ = grown;
  }
  if (lent && size_ != 0) std::memcpy(own_, data_, size_);
  data_ = own_;
  capacity_ = own_capacity_;
}

}  // namespace kelvane
