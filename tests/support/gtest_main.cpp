// The engine tests' main: that of GoogleTest, but under a KELVANE_KERNEL level this processor
// lacks the program ends at once, skipped.
#include <gtest/gtest.h>

#include "tests/support/kernel_level_skip.h"

int main(int argc, char** argv) {
  if (const int skipped = kelvane::testing::SkipWithoutTheKernelLevel()) return skipped;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
