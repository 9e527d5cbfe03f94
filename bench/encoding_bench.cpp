// Microbenchmarks of the encodings and the line ends, in bytes of input per second: the UTF-8
// kernels by variant, whole runs of both conversions over a UTF-8 listing read as bytes and as
// UTF-8, and whole runs and line reading over CR LF and LF listings of the same lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/benchmark_main.h"
#include "bench/counting_file_system.h"
#include "bench/listing.h"
#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/encoding.h"
#include "textfile/line_reader.h"
#include "textfile/memory_file.h"
#include "textfile/text_channel.h"

namespace kelvane::bench {
namespace {

// The size of the listings; --listing_kib=N makes them smaller, for a quick check that every
// benchmark runs.
std::size_t listing_bytes = std::size_t{16} << 20;
const char kTwoColumns[] = "XXXXXXXXXX                   XXXXXXXXXX";

// The listing in UTF-8, one character in ten of two to four bytes, with CR LF.
const std::string& Utf8Listing() {
  static const std::string listing = MakeListing(listing_bytes, 7, "\r\n", ListingText::kUtf8);
  return listing;
}

// The ASCII listing with CR LF, and the same lines with LF alone, one byte a line shorter: the
// LF listing is padded to the size of the CR LF one with further lines.
const std::string& CrLfListing() {
  static const std::string listing = MakeListing(listing_bytes, 7, "\r\n");
  return listing;
}
const std::string& LfListing() {
  static const std::string listing = MakeListing(CrLfListing().size(), 7, "\n");
  return listing;
}

// The lines of the UTF-8 listing, as a run hands them over.
const std::vector<std::string_view>& Utf8Lines() {
  static const std::vector<std::string_view> lines = SplitCrLfLines(Utf8Listing());
  return lines;
}

// Each variant of the UTF-8 filter that this processor runs, by name, over the listing's lines.
void BM_Utf8Filter(benchmark::State& state) {
  const Utf8Variant& variant = Utf8Variants()[static_cast<std::size_t>(state.range(0))];
  if (!ProcessorHas(variant.level)) return state.SkipWithError("not supported by this processor");
  state.SetLabel(std::string(variant.name));
  std::vector<char> out(1 << 16);
  for (auto _ : state) {
    for (std::string_view line : Utf8Lines()) {
      benchmark::DoNotOptimize(variant.filter(line.data(), line.size(), out.data()));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Utf8Listing().size()));
}
BENCHMARK(BM_Utf8Filter)->DenseRange(0, static_cast<int>(Utf8Variants().size()) - 1);

// Each variant placing the two columns of the listing's mask (four positions a line).
void BM_Utf8Locate(benchmark::State& state) {
  const Utf8Variant& variant = Utf8Variants()[static_cast<std::size_t>(state.range(0))];
  if (!ProcessorHas(variant.level)) return state.SkipWithError("not supported by this processor");
  state.SetLabel(std::string(variant.name));
  const std::uint32_t positions[] = {0, 10, 29, 39};
  std::size_t offsets[4];
  for (auto _ : state) {
    for (std::string_view line : Utf8Lines()) {
      variant.locate(line.data(), line.size(), positions, 4, offsets);
      benchmark::DoNotOptimize(offsets);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Utf8Listing().size()));
}
BENCHMARK(BM_Utf8Locate)->DenseRange(0, static_cast<int>(Utf8Variants().size()) - 1);

// A whole run in memory over the UTF-8 listing: range 0 the mask, 1 the number filter, 2 the
// mask as CSV; range 1 the encoding, 0 Latin-1 (bytes) and 1 UTF-8.
void BM_WholeRunEncoded(benchmark::State& state) {
  CountingFileSystem files;
  files.input = Utf8Listing();
  const bool numbers = state.range(0) == 1;
  const Encoding encoding = state.range(1) == 1 ? Encoding::kUtf8 : Encoding::kLatin1;
  const Conversion conversion =
      numbers ? Conversion::Numbers(encoding)
              : Conversion::Mask(
                    ParseMask(kTwoColumns),
                    {.format = state.range(0) == 2 ? OutputFormat::kCsv : OutputFormat::kBlank},
                    encoding);
  for (auto _ : state) {
    InputState input(files);
    // Opened as the window and kelvane-convert open it, for runs in the encoding.
    input.OpenInput("in", InputOptions{.encoding = encoding});
    input.RunConversion("out", conversion);
  }
  // The date and the amount are ASCII: the mask writes 23 bytes a line in either encoding; the
  // number filter a byte a character (76) in UTF-8.
  const std::uint64_t lines = Utf8Lines().size();
  if (encoding == Encoding::kUtf8 && files.written != lines * (numbers ? 76 : 23)) {
    state.SkipWithError("the run wrote the wrong number of bytes");
  }
  const char* const kinds[] = {"mask", "numbers", "mask-csv"};
  state.SetLabel(std::string(kinds[state.range(0)]) + " " + std::string(EncodingName(encoding)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.input.size()));
}
BENCHMARK(BM_WholeRunEncoded)->ArgsProduct({{0, 1, 2}, {0, 1}});

// A whole run of the mask in memory: range 0 for the CR LF listing read with CR ending lines,
// 1 for the LF listing of the same size with LF ending lines too.
void BM_WholeRunLineEnds(benchmark::State& state) {
  CountingFileSystem files;
  const bool lf = state.range(0) == 1;
  files.input = lf ? LfListing() : CrLfListing();
  ChannelOptions options;
  options.line_ends = lf ? LineEnds::kCrOrLf : LineEnds::kCr;
  const Conversion conversion = Conversion::Mask(ParseMask(kTwoColumns));
  for (auto _ : state) {
    InputState input(files, options);
    input.OpenInput("in");
    input.RunConversion("out", conversion);
  }
  state.SetLabel(lf ? "lf-ends-lines" : "cr");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.input.size()));
}
BENCHMARK(BM_WholeRunLineEnds)->Arg(0)->Arg(1);

// The line reader alone, over the same two listings.
void BM_ReadLinesLineEnds(benchmark::State& state) {
  CountingFileSystem files;
  const bool lf = state.range(0) == 1;
  files.input = lf ? LfListing() : CrLfListing();
  ChannelOptions options;
  options.line_ends = lf ? LineEnds::kCrOrLf : LineEnds::kCr;
  std::size_t lines = 0;
  for (auto _ : state) {
    ChannelTable channels(files, options);
    channels.Open(1, "in", ChannelMode::kInput);
    LineReader& input = channels.Get(1).Reader();
    lines = 0;
    while (!input.AtEnd()) {
      benchmark::DoNotOptimize(input.ReadLine().data());
      ++lines;
    }
  }
  if (lines != files.input.size() / (lf ? 75 : 76)) state.SkipWithError("wrong number of lines");
  state.SetLabel(lf ? "lf-ends-lines" : "cr");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.input.size()));
}
BENCHMARK(BM_ReadLinesLineEnds)->Arg(0)->Arg(1);

// The search for a line's end alone: memchr for CR over the CR LF listing, the search for CR or
// LF over the LF one.
void BM_FindLineEnd(benchmark::State& state) {
  const bool lf = state.range(0) == 1;
  const std::string& listing = lf ? LfListing() : CrLfListing();
  const std::size_t terminator = lf ? 1 : 2;
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const char* at = listing.data(); const char* end = listing.data() + listing.size();) {
      const auto rest = static_cast<std::size_t>(end - at);
      const char* found =
          lf ? FindCrOrLf(at, rest) : static_cast<const char*>(std::memchr(at, '\r', rest));
      if (found == nullptr) break;
      at = found + terminator;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetLabel(lf ? "cr-or-lf" : "memchr-cr");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}
BENCHMARK(BM_FindLineEnd)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  return kelvane::bench::RunBenchmarks(argc, argv, kelvane::bench::listing_bytes);
}
