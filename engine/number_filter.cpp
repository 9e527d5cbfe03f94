#include "engine/number_filter.h"

#include <cstddef>

namespace kelvane {

namespace {

// Written as a comparison rather than a table so that the compiler can vectorise the loop.
inline unsigned char Filtered(unsigned char c) {
  const bool keep = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  return keep ? c : static_cast<unsigned char>(' ');
}

}  // namespace

void FilterNumbers(std::string_view line, std::string& out) {
  out.resize(line.size());
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  auto* result = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t i = 0; i < line.size(); ++i) result[i] = Filtered(in[i]);
}

}  // namespace kelvane
