/*
 * Checks how a kernel variant is chosen for a level and how the text of KELVANE_KERNEL becomes a
 * request. Both functions take a predicate that says which levels the processor has, so the tests
 * pass made-up processors and give the same result on any machine. Only the last test asks about
 * the real one.
 */
#include "textfile/kernel_level.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace kelvane {
namespace {

struct Variant {
  std::string_view name;
  KernelLevel level;
  // Null leaves the variant open to choice; a function that returns false keeps it from being
  // taken unless a level is forced.
  bool (*preferred)() = nullptr;
};

bool Never() { return false; }
// A made-up processor, relying on KernelLevel's values rising from plain to AVX2.
bool UpToSse2(KernelLevel level) { return level <= KernelLevel::kSse2; }
bool UpToSsse3(KernelLevel level) { return level <= KernelLevel::kSsse3; }
bool Every(KernelLevel) { return true; }

// The three families' shapes: the number filter (no SSSE3 variant), the UTF-8 kernels (no SSE2
// variant, and AVX2 not taken unforced where bit deposit is slow) and the line-end search.
constexpr std::array<Variant, 3> kNumbers = {
    {{"table", KernelLevel::kPlain}, {"sse2", KernelLevel::kSse2}, {"avx2", KernelLevel::kAvx2}}};
constexpr std::array<Variant, 3> kUtf8SlowDeposit = {{{"plain", KernelLevel::kPlain},
                                                      {"ssse3", KernelLevel::kSsse3},
                                                      {"avx2", KernelLevel::kAvx2, Never}}};

TEST(ChooseKernelTest, TakesTheBestAtOrBelowTheForcedLevel) {
  // A forced level is a ceiling: SSSE3 gives the number filter its sse2 variant, the highest not
  // above it. Forcing also overrides preferred: kUtf8SlowDeposit yields avx2 when AVX2 is forced,
  // but ssse3 when nothing is.
  const struct {
    const char* name;
    std::span<const Variant> variants;
    std::optional<KernelLevel> forced;
    bool (*has)(KernelLevel);
    std::string_view chosen;
  } cases[] = {
      {"unforced-takes-the-best", kNumbers, std::nullopt, Every, "avx2"},
      {"unforced-stays-within-the-processor", kNumbers, std::nullopt, UpToSsse3, "sse2"},
      {"ssse3-gives-sse2-to-the-number-filter", kNumbers, KernelLevel::kSsse3, Every, "sse2"},
      {"plain-gives-the-table", kNumbers, KernelLevel::kPlain, Every, "table"},
      {"sse2-gives-plain-to-utf8", kUtf8SlowDeposit, KernelLevel::kSse2, Every, "plain"},
      {"unforced-leaves-a-slow-variant", kUtf8SlowDeposit, std::nullopt, Every, "ssse3"},
      {"forced-takes-a-slow-variant", kUtf8SlowDeposit, KernelLevel::kAvx2, Every, "avx2"},
      {"a-processor-without-ssse3", kUtf8SlowDeposit, std::nullopt, UpToSse2, "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseKernelFor(c.variants, c.forced, c.has).name, c.chosen);
  }
}

TEST(KernelRequestTest, NamesTheVariableAndTheLevelsThisProcessorHas) {
  // A null pointer means that the variable is not set, so no level is requested.
  EXPECT_FALSE(KernelRequestOf(nullptr, UpToSse2).level);
  EXPECT_EQ(KernelRequestOf(nullptr, UpToSse2).problem, "");
  const KernelRequest sse2 = KernelRequestOf("sse2", UpToSse2);
  EXPECT_EQ(sse2.level, KernelLevel::kSse2);
  EXPECT_EQ(sse2.problem, "");
  // A known level the processor lacks gets its own message, and the list ends with the levels it
  // has.
  EXPECT_EQ(KernelRequestOf("avx2", UpToSse2).problem,
            "KELVANE_KERNEL=avx2: this processor lacks avx2; this processor has plain, sse2");
  // Names must match exactly: capitals or a leading blank are enough to be refused, even on a
  // processor with every level.
  for (const char* wrong : {"AVX2", "avx512", "", " sse2"}) {
    SCOPED_TRACE(wrong);
    const KernelRequest request = KernelRequestOf(wrong, Every);
    EXPECT_FALSE(request.level);
    EXPECT_EQ(request.problem, "KELVANE_KERNEL=" + std::string(wrong) +
                                   " names no kernel level; this processor has plain, sse2, "
                                   "ssse3, avx2");
  }
}

TEST(KernelLevelTest, EveryLevelHasItsName) {
  // Going from level to name and back catches a level that is missing from either function.
  for (const KernelLevel level : KernelLevels()) {
    EXPECT_EQ(ParseKernelLevel(KernelLevelName(level)), level);
  }
  EXPECT_TRUE(ProcessorHas(KernelLevel::kPlain));
}

}  // namespace
}  // namespace kelvane
