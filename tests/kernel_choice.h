#pragma once

#include <gtest/gtest.h>

#include <span>

#include "textfile/kernel_level.h"

namespace kelvane::testing {

// That `chosen`, a family's variant for the runs, is one the processor has, and under a level
// KELVANE_KERNEL forces, the last of `variants` at or below it.
template <typename Variant>
void ExpectChosenUnderTheRequest(std::span<const Variant> variants, const Variant& chosen) {
  EXPECT_TRUE(ProcessorHas(chosen.level)) << chosen.name;
  const KernelRequest& request = RequestedKernelLevel();
  ASSERT_EQ(request.problem, "");
  if (!request.level) return;
  EXPECT_LE(chosen.level, *request.level) << chosen.name;
  for (const Variant& variant : variants) {
    if (variant.level <= *request.level && ProcessorHas(variant.level)) {
      EXPECT_LE(variant.level, chosen.level) << variant.name << " is better, and allowed";
    }
  }
}

}  // namespace kelvane::testing
