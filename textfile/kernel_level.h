#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane {

// The instruction sets Kelvane's kernels are written for, lowest first. Each kernel family (the
// number filter, the UTF-8 kernels, the line-end search) has a variant for some of them; plain is
// the scalar or table one, which every processor runs.
//
// A level's instructions are all that its variants use: sse2 is SSE2 (every x86-64 processor has
// it); ssse3 adds SSSE3 and POPCNT; avx2 adds AVX2, BMI1 and BMI2.
enum class KernelLevel { kPlain, kSse2, kSsse3, kAvx2 };

// Every level, lowest first.
std::span<const KernelLevel> KernelLevels();
std::string_view KernelLevelName(KernelLevel level);
std::optional<KernelLevel> ParseKernelLevel(std::string_view name);
// Whether this processor runs every instruction of `level`.
bool ProcessorHas(KernelLevel level);
// The levels a processor has, lowest first, as "plain, sse2, …"; by default this one's.
std::string ProcessorLevels(bool (*has)(KernelLevel) = ProcessorHas);

// The environment variable that forces the kernels' level: with L, each family uses its best
// variant at or below L; unset, each family picks its own.
inline constexpr const char* kKernelVariable = "KELVANE_KERNEL";

// What KELVANE_KERNEL asks for, read once: nothing, a level this processor has, or a problem
// (an unknown value, or a level the processor lacks) told in a message for people.
struct KernelRequest {
  std::optional<KernelLevel> level;
  std::string problem;
};
const KernelRequest& RequestedKernelLevel();
// The request a value of KELVANE_KERNEL makes (nullptr: unset) on a processor with the levels
// `has` says.
KernelRequest KernelRequestOf(const char* value, bool (*has)(KernelLevel) = ProcessorHas);

// The variant a family uses, from its `variants`, lowest level first. Each has the `level` it is
// written for, and `preferred`, which says whether the family takes it where the level is not
// forced (nullptr: whenever the processor has the level). Under a `forced` level L it is the last
// variant whose level is at most L, else the last the processor has and the family prefers;
// `has` says which levels the processor has.
template <typename Variant>
const Variant& ChooseKernelFor(std::span<const Variant> variants, std::optional<KernelLevel> forced,
                               bool (*has)(KernelLevel)) {
  for (std::size_t i = variants.size(); i-- > 0;) {
    const Variant& variant = variants[i];
    if (!has(variant.level)) continue;
    if (forced ? variant.level <= *forced : variant.preferred == nullptr || variant.preferred()) {
      return variant;
    }
  }
  return variants.front();
}

// The same on this processor, under KELVANE_KERNEL. Where its value is wrong the family picks
// its own, as when it is unset; the programs refuse to start then.
template <typename Variant>
const Variant& ChooseKernel(std::span<const Variant> variants) {
  return ChooseKernelFor(variants, RequestedKernelLevel().level, ProcessorHas);
}

}  // namespace kelvane
