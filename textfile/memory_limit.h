#pragma once

#include <cstdint>
#include <optional>

namespace kelvane {

// The limits on the memory this process may use, each where it is set.
struct MemoryLimits {
  std::optional<std::uint64_t> physical;       // the machine's memory
  std::optional<std::uint64_t> control_group;  // memory.max of the process's cgroup or a parent
  std::optional<std::uint64_t> address_space;  // RLIMIT_AS (ulimit -v)
  std::optional<std::uint64_t> data;           // RLIMIT_DATA (ulimit -d)
};

// The longest line a run holds is the smallest of the limits divided by this: a line that is
// being gathered can take twice its size in address space, and the rest is left to the program
// and to the rest of the machine.
inline constexpr std::uint64_t kMemoryPerLineByte = 4;

// Reads the limits of this process now.
MemoryLimits ReadMemoryLimits();

// The longest line allowed under `limits`; without any limit, no line is too long.
std::uint64_t LongestLineUnder(const MemoryLimits& limits);

// LongestLineUnder(ReadMemoryLimits()), read once.
std::uint64_t DefaultLongestLine();

}  // namespace kelvane
