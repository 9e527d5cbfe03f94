/*
 * Turns the memory ceilings on this process into the longest line a run accepts. ReadMemoryLimits
 * gathers up to four of them, leaving empty a ceiling that is unset or unreadable, and
 * LongestLineUnder divides the smallest.
 */
#include "textfile/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace kelvane {

namespace {

std::optional<std::uint64_t> ResourceLimit(int resource) {
  struct rlimit limit {};
  // The soft limit counts, as it is the one the kernel enforces; a failed query is treated as no
  // limit.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<std::uint64_t> PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot tell, which the casts below would turn into a huge size.
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// The smallest memory.max from the process's cgroup (version 2) up to the root; "max" is none.
std::optional<std::uint64_t> ControlGroupMemory() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  std::string group;
  while (std::getline(membership, line)) {
    if (line.starts_with("0::")) group = line.substr(3);
  }
  if (group.empty()) return std::nullopt;
  std::optional<std::uint64_t> smallest;
  for (;;) {
    std::ifstream max("/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/memory.max");
    std::string value;
    // A level without a readable memory.max fails the extraction and is passed over.
    if (max >> value && value != "max") {
      try {
        const std::uint64_t bytes = std::stoull(value);
        smallest = std::min(smallest.value_or(bytes), bytes);
      } catch (const std::exception&) {
        // Not a number: no limit to learn from this level.
      }
    }
    // Steps to the parent: /a/b gives /a, then / because its slash is at 0, and the loop ends
    // after the root.
    const std::size_t slash = group.find_last_of('/');
    if (group == "/" || slash == std::string::npos) break;
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return smallest;
}

}  // namespace

MemoryLimits ReadMemoryLimits() {
  return {PhysicalMemory(), ControlGroupMemory(), ResourceLimit(RLIMIT_AS),
          ResourceLimit(RLIMIT_DATA)};
}

std::uint64_t LongestLineUnder(const MemoryLimits& limits) {
  std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
  for (const auto& limit :
       {limits.physical, limits.control_group, limits.address_space, limits.data}) {
    if (limit) smallest = std::min(smallest, *limit);
  }
  // The maximum here means that no limit was set, so it is returned undivided; a smallest limit of
  // 2 GiB gives 512 MiB.
  return smallest == std::numeric_limits<std::uint64_t>::max() ? smallest
                                                               : smallest / kMemoryPerLineByte;
}

std::uint64_t DefaultLongestLine() {
  static const std::uint64_t longest = LongestLineUnder(ReadMemoryLimits());
  return longest;
}

}  // namespace kelvane
