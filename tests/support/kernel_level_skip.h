#pragma once

#include <cstdio>
#include <string>

#include "textfile/kernel_level.h"

namespace kelvane::testing {

// The status ctest reads as "skipped".
inline constexpr int kSkippedStatus = 77;

// Where KELVANE_KERNEL names a level this processor lacks, says so and gives kSkippedStatus for
// the test program to end with; else 0.
inline int SkipWithoutTheKernelLevel() {
  const std::string& problem = RequestedKernelLevel().problem;
  if (problem.empty()) return 0;
  std::printf("skipped: %s\n", problem.c_str());
  return kSkippedStatus;
}

}  // namespace kelvane::testing
