/*
 * Turns the text of an environment variable into a kernel level, or into a message saying why it
 * cannot be used. The text is matched against the level names, then the level is put to `has`, a
 * function pointer, so that a caller can stand in for another processor. The outcome for this
 * process is kept after the first request.
 */
#include "textfile/kernel_level.h"

#include <array>
#include <cstdlib>

namespace kelvane {

namespace {

constexpr std::array kLevels = {KernelLevel::kPlain, KernelLevel::kSse2, KernelLevel::kSsse3,
                                KernelLevel::kAvx2};
// Indexed by the enum's value, so the names must stay in the order of KernelLevel's enumerators.
constexpr std::array<std::string_view, kLevels.size()> kNames = {"plain", "sse2", "ssse3", "avx2"};

}  // namespace

std::span<const KernelLevel> KernelLevels() { return kLevels; }

std::string_view KernelLevelName(KernelLevel level) {
  return kNames[static_cast<std::size_t>(level)];
}

std::optional<KernelLevel> ParseKernelLevel(std::string_view name) {
  for (const KernelLevel level : kLevels) {
    if (KernelLevelName(level) == name) return level;
  }
  return std::nullopt;
}

bool ProcessorHas(KernelLevel level) {
#if defined(__x86_64__)
  // Kernels are also chosen during static initialisation, so the processor data is set up before
  // it is queried.
  __builtin_cpu_init();
  switch (level) {
    case KernelLevel::kPlain:
    case KernelLevel::kSse2:
      return true;
    case KernelLevel::kSsse3:
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    case KernelLevel::kAvx2:
      // Builds on the level below, so SSSE3 and POPCNT are required here too.
      return ProcessorHas(KernelLevel::kSsse3) && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  }
  return false;
#else
  return level == KernelLevel::kPlain;
#endif
}

std::string ProcessorLevels(bool (*has)(KernelLevel)) {
  std::string levels;
  for (const KernelLevel level : kLevels) {
    if (!has(level)) continue;
    if (!levels.empty()) levels += ", ";
    levels += KernelLevelName(level);
  }
  return levels;
}

KernelRequest KernelRequestOf(const char* value, bool (*has)(KernelLevel)) {
  KernelRequest request;
  if (value == nullptr) return request;
  const std::string name(value);
  const std::string levels = "; this processor has " + ProcessorLevels(has);
  const std::string setting = std::string(kKernelVariable) + "=" + name;
  // `level` stays in scope in the else branches, where it is known to hold a value.
  if (const std::optional<KernelLevel> level = ParseKernelLevel(name); !level) {
    request.problem = setting + " names no kernel level" + levels;
  } else if (!has(*level)) {
    request.problem = setting + ": this processor lacks " + name + levels;
  } else {
    request.level = level;
  }
  return request;
}

const KernelRequest& RequestedKernelLevel() {
  // Initialised on the first call, so other files' static initialisers may use it; later changes
  // to the environment go unnoticed.
  static const KernelRequest request = KernelRequestOf(std::getenv(kKernelVariable));
  return request;
}

}  // namespace kelvane
