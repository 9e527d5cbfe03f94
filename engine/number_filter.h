#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "textfile/kernel_level.h"

namespace kelvane {

// Keeps the thirteen characters that can belong to a written number (0 to 9, +, - and .) and
// replaces every other byte of `in`'s `size` bytes with a blank, writing them to `out`, so that
// each kept character stays in its column.
using NumberFilterKernel = void (*)(const char* in, char* out, std::size_t size);

// One way of running the filter, for a kind of processor.
struct NumberFilterVariant {
  std::string_view name;
  KernelLevel level;
  bool (*preferred)();
  NumberFilterKernel kernel;
};

// Every variant built in, lowest level first.
std::span<const NumberFilterVariant> NumberFilterVariants();

// The variant the runs use, chosen once (see ChooseKernel).
const NumberFilterVariant& BestNumberFilter();

// The filter over `line`, written to `out`, which has room for line.size() bytes.
inline void FilterNumbers(std::string_view line, char* out) {
  BestNumberFilter().kernel(line.data(), out, line.size());
}

}  // namespace kelvane
