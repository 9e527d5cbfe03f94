// Microbenchmarks of the engine, in bytes of input per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/benchmark_main.h"
#include "bench/counting_file_system.h"
#include "bench/listing.h"
#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/line_selection.h"
#include "engine/number_filter.h"
#include "engine/typed_values.h"
#include "textfile/memory_file.h"
#include "textfile/text_channel.h"

namespace kelvane::bench {
namespace {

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
  CountingFileSystem files;
  files.input = Listing();
  for (auto _ : state) {
    ChannelTable channels(files);
    channels.Open(1, "in", ChannelMode::kInput);
    LineReader& input = channels.Get(1).Reader();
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

// The lines of the listing, as a run hands them over.
const std::vector<std::string_view>& ListingLines() {
  static const std::vector<std::string_view> lines = SplitCrLfLines(Listing());
  return lines;
}

void BM_ApplyMask(benchmark::State& state) {
  const ColumnTable table = state.range(0) == 2
                                ? ParseMask(kTwoColumns)
                                : ParseMask(MaskOf(static_cast<int>(state.range(0))));
  std::vector<char> out(1 << 16);
  for (auto _ : state) {
    for (std::string_view line : ListingLines()) {
      benchmark::DoNotOptimize(ApplyMask(line, table, out.data()));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Listing().size()));
}
BENCHMARK(BM_ApplyMask)->Arg(2)->Arg(20);

// The listing's amounts (Arg 0) and dates (Arg 1) read as a number and a date column read them,
// in pieces per second.
void BM_ReadTyped(benchmark::State& state) {
  const bool dates = state.range(0) == 1;
  const NumberStyle numbers{.decimal_mark = '.'};
  const DateStyle style = *DateStyle::Parse("YYYY-MM-DD", 1970, Encoding::kLatin1);
  char out[64];
  for (auto _ : state) {
    for (std::string_view line : ListingLines()) {
      benchmark::DoNotOptimize(
          dates ? style.Read(line.substr(0, 10), out)
                : ReadNumber(line.substr(29, 10), numbers, Encoding::kLatin1, out));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ListingLines().size()));
}
BENCHMARK(BM_ReadTyped)->Arg(0)->Arg(1);

// Each variant of the number filter that this processor runs, by name.
void BM_FilterNumbers(benchmark::State& state) {
  const NumberFilterVariant& variant =
      NumberFilterVariants()[static_cast<std::size_t>(state.range(0))];
  if (!ProcessorHas(variant.level)) return state.SkipWithError("not supported by this processor");
  state.SetLabel(std::string(variant.name));
  std::vector<char> out(1 << 16);
  for (auto _ : state) {
    for (std::string_view line : ListingLines()) {
      variant.kernel(line.data(), out.data(), line.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Listing().size()));
}
BENCHMARK(BM_FilterNumbers)->DenseRange(0, static_cast<int>(NumberFilterVariants().size()) - 1);

// The keep pattern that every line of the listing matches: a year and a hyphen at its start.
const char kKeepYear[] = R"(^\d{4}-)";

// LineSelection::Keep over each line of the listing, with the keep pattern above (0) and with
// a skip pattern that no line matches and that must be looked for along the whole line (1).
void BM_SelectLines(benchmark::State& state) {
  const bool skip = state.range(0) == 1;
  const LineSelection selection =
      skip ? LineSelection(std::nullopt, "TOTAL") : LineSelection(kKeepYear, std::nullopt);
  std::size_t kept = 0;
  for (auto _ : state) {
    for (std::string_view line : ListingLines()) kept += selection.Keep(line);
  }
  if (kept != state.iterations() * ListingLines().size()) {
    state.SkipWithError("the selection passed lines over");
  }
  state.SetLabel(skip ? "skip TOTAL" : "keep ^\\d{4}-");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Listing().size()));
}
BENCHMARK(BM_SelectLines)->Arg(0)->Arg(1);

// A whole run in memory: 0 the mask, 1 the number filter, 2 the mask as CSV, 3 the mask with the
// keep pattern above, which keeps every line.
void BM_WholeRun(benchmark::State& state) {
  CountingFileSystem files;
  files.input = Listing();
  const bool numbers = state.range(0) == 1;
  const Conversion conversion =
      numbers ? Conversion::Numbers()
              : Conversion::Mask(
                    ParseMask(kTwoColumns),
                    {.format = state.range(0) == 2 ? OutputFormat::kCsv : OutputFormat::kBlank});
  const LineSelection keep_year(kKeepYear, std::nullopt);
  RunOptions options;
  if (state.range(0) == 3) options.select = &keep_year;
  for (auto _ : state) {
    InputState input(files);
    input.OpenInput("in");
    input.RunConversion("out", conversion, options);
  }
  // Every listing line is 74 characters and CR LF; the mask keeps 10 + 1 + 10 of them, in CSV
  // too, as neither column holds a comma.
  const std::uint64_t lines = files.input.size() / 76;
  if (files.written != lines * (numbers ? 76 : 23)) {
    state.SkipWithError("the run wrote the wrong number of bytes");
  }
  const char* const labels[] = {"mask", "numbers", "mask-csv", "mask-keep"};
  state.SetLabel(labels[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.input.size()));
}
BENCHMARK(BM_WholeRun)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  return kelvane::bench::RunBenchmarks(argc, argv, kelvane::bench::listing_bytes);
}
