// Microbenchmarks of the engine, in bytes of input per second.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/listing.h"
#include "tests/memory_file_system.h"
#include "engine/column_mask.h"
#include "engine/conversion_run.h"
#include "engine/number_filter.h"
#include "textfile/text_channel.h"

namespace kelvane::bench {
namespace {

using testing::MemoryFileSystem;

// The size of the listing the benchmarks work on; --listing_kib=N makes it smaller, for a quick
// check that every benchmark runs.
std::size_t listing_bytes = std::size_t{16} << 20;
const char kTwoColumns[] = "XXXXXXXXXX                   XXXXXXXXXX";

const std::string& Listing() {
  static const std::string listing = MakeListing(listing_bytes, 7, "\r\n");
  return listing;
}

// A mask of `columns` columns of width 2 with one blank between them.
std::string MaskOf(int columns) {
  std::string mask;
  for (int k = 0; k < columns; ++k) mask += "XX ";
  return mask;
}

void BM_ReadLines(benchmark::State& state) {
  MemoryFileSystem files;
  files.input = Listing();
  for (auto _ : state) {
    ChannelTable channels(files);
    channels.Open(1, "in", ChannelMode::kInput);
    TextChannel& input = channels.Get(1);
    std::size_t lines = 0;
    while (!input.AtEnd()) {
      benchmark::DoNotOptimize(input.ReadLine().data());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.input.size()));
}
BENCHMARK(BM_ReadLines);

void BM_ParseMask(benchmark::State& state) {
  const std::string mask = MaskOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ParseMask(mask));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mask.size()));
}
BENCHMARK(BM_ParseMask)->Arg(2)->Arg(255);

// The transforms over the lines of the listing, as a run hands them over.
template <typename Transform>
void TransformLines(benchmark::State& state, Transform transform) {
  std::vector<std::string_view> lines;
  const std::string& listing = Listing();
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = std::min(listing.find('\r', at), listing.size());
    lines.emplace_back(listing.data() + at, end - at);
    at = end + 2;
  }
  LineBuffer out;
  for (auto _ : state) {
    for (std::string_view line : lines) {
      transform(line, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}

void BM_ApplyMask(benchmark::State& state) {
  const ColumnTable table = state.range(0) == 2
                                ? ParseMask(kTwoColumns)
                                : ParseMask(MaskOf(static_cast<int>(state.range(0))));
  TransformLines(state,
                 [&table](std::string_view line, LineBuffer& out) { ApplyMask(line, table, out); });
}
BENCHMARK(BM_ApplyMask)->Arg(2)->Arg(20);

void BM_FilterNumbers(benchmark::State& state) { TransformLines(state, FilterNumbers); }
BENCHMARK(BM_FilterNumbers);

void BM_WholeRun(benchmark::State& state) {
  MemoryFileSystem files;
  files.input = Listing();
  const ColumnTable table = ParseMask(kTwoColumns);
  const LineTransform mask = [&table](std::string_view line, LineBuffer& out) {
    ApplyMask(line, table, out);
  };
  for (auto _ : state) {
    InputState input(files);
    input.OpenInput("in");
    if (state.range(0) == 0) {
      input.RunConversion("out", mask);
    } else {
      input.RunConversion("out", FilterNumbers);
    }
  }
  // Every listing line is 74 characters and CR LF; the mask keeps 10 + 1 + 10 of them.
  const std::uint64_t lines = files.input.size() / 76;
  if (files.written != lines * (state.range(0) == 0 ? 23 : 76)) {
    state.SkipWithError("the run wrote the wrong number of bytes");
  }
  state.SetLabel(state.range(0) == 0 ? "mask" : "numbers");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.input.size()));
}
BENCHMARK(BM_WholeRun)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  constexpr std::string_view kSizeFlag = "--listing_kib=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kSizeFlag)) {
      kelvane::bench::listing_bytes = std::stoull(std::string(arg.substr(kSizeFlag.size()))) << 10;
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
