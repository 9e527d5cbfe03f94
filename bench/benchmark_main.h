#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::bench {

// Runs the benchmarks of a program as Google Benchmark's flags say. --listing_kib=N sets
// `listing_bytes` to N KiB, a smaller listing for a quick check that every benchmark runs.
inline int RunBenchmarks(int argc, char** argv, std::size_t& listing_bytes) {
  constexpr std::string_view kSizeFlag = "--listing_kib=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kSizeFlag)) {
      listing_bytes = std::stoull(std::string(arg.substr(kSizeFlag.size()))) << 10;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kelvane::bench
