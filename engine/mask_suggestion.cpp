#include "engine/mask_suggestion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/conversion_run.h"
#include "engine/line_selection.h"
#include "engine/mask_file.h"
#include "engine/prepared_run.h"
#include "textfile/line_reader.h"
#include "textfile/memory_limit.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr char kBlank = ' ';
constexpr std::size_t kLane = 16;
// Sixteen positions as one vector: GCC and Clang compile its operations to SSE2, NEON or plain
// word operations, whichever the target has.
using Lanes = unsigned char __attribute__((vector_size(kLane)));

Lanes Load(const unsigned char* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

void Store(unsigned char* at, Lanes lanes) { std::memcpy(at, &lanes, sizeof lanes); }

// 0xff in each lane that holds a character other than the blank, 0 in the others.
Lanes Marked(Lanes lanes) {
  const Lanes blanks = Lanes{} + static_cast<unsigned char>(kBlank);
  return reinterpret_cast<Lanes>(lanes != blanks);
}

// The line numbers kept for each position, for the near-gaps it may lie in.
constexpr std::size_t kNumbered = 3;
// A header word parts a run where at most 1 in kCrossingShare of the lines that mark the word's
// first position also mark the position before it: most lines keep the two fields apart, and
// those that do not fill the field on the left. Where most lines cross, the word names a part
// of one field ("Account Number").
constexpr std::uint64_t kCrossingShare = 3;
// The positions beside a near-gap are marked by at least kBusyFactor times as many lines as the
// few that break it.
constexpr std::uint64_t kBusyFactor = 4;
// The byte counters hold up to 255 lines; then they are added to the wide ones.
constexpr unsigned kLinesPerFlush = 255;

std::size_t RoundUp(std::size_t n) { return (n + kLane - 1) / kLane * kLane; }

// Whether `selection` keeps `line`, line `number` of the input `name`, which its failure names.
bool Kept(const LineSelection& selection, std::string_view line, std::uint64_t number,
          const std::string& name) {
  try {
    return selection.Keep(line);
  } catch (const NumberedError& error) {
    throw NumberedError(error.number(), name,
                        "line " + std::to_string(number) + ": " + error.reason());
  }
}

}  // namespace

struct ColumnEvidence::Counts {
  explicit Counts(Encoding e) : encoding(e) {}

  Encoding encoding;
  std::uint64_t lines = 0;
  unsigned since_flush = 0;
  // By position: the lines with a character other than the blank there, and those with one
  // there and at the position before; in bytes for the last lines, in full for the others.
  std::vector<unsigned char> marked_recent;
  std::vector<unsigned char> both_recent;
  std::vector<std::uint64_t> marked;
  std::vector<std::uint64_t> both;
  // 0xff at a position whose first kNumbered lines are not all known yet.
  std::vector<unsigned char> numbering;
  std::vector<std::array<std::uint64_t, kNumbered>> first_lines;
  std::vector<unsigned char> numbered;
  std::vector<std::string> first_text;  // of the first line numbered at each position
  // The line being counted, one byte a position, after a blank that stands before position 1
  // and with blanks to the end of its last lane.
  std::vector<unsigned char> positions;
  std::string header;  // one byte a position, as `positions`
  bool has_header = false;

  // Makes `line`'s positions, returns their number.
  std::size_t Positions(std::string_view line, std::vector<unsigned char>& out) const {
    std::size_t n = line.size();
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (encoding == Encoding::kUtf8 && !ascii) {
      n = 0;
      for (std::string_view rest = line; !rest.empty(); ++n) {
        rest.remove_prefix(DecodeUtf8(rest).length);
      }
    }
    out.assign(1 + RoundUp(n) + kLane, kBlank);
    if (n == line.size()) {
      std::memcpy(out.data() + 1, line.data(), line.size());
    } else {
      std::size_t p = 1;
      for (std::string_view rest = line; !rest.empty(); ++p) {
        const Utf8Char c = DecodeUtf8(rest);
        out[p] = rest.substr(0, c.length) == " " ? kBlank : 'X';
        rest.remove_prefix(c.length);
      }
    }
    return n;
  }

  void Grow(std::size_t n) {
    const std::size_t size = RoundUp(n) + kLane;
    if (marked_recent.size() >= size) return;
    marked_recent.resize(size, 0);
    both_recent.resize(size, 0);
    marked.resize(size, 0);
    both.resize(size, 0);
    numbering.resize(size, 0xff);
    first_lines.resize(size);
    numbered.resize(size, 0);
    first_text.resize(size);
  }

  void Flush() {
    for (std::size_t p = 0; p < marked_recent.size(); ++p) {
      marked[p] += marked_recent[p];
      both[p] += both_recent[p];
    }
    std::fill(marked_recent.begin(), marked_recent.end(), 0);
    std::fill(both_recent.begin(), both_recent.end(), 0);
    since_flush = 0;
  }

  void Add(std::string_view line, std::uint64_t number) {
    const std::size_t n = Positions(line, positions);
    Grow(n);
    const unsigned char* at = positions.data() + 1;
    Lanes hit{};
    for (std::size_t p = 0; p < n; p += kLane) {
      const Lanes here = Marked(Load(at + p));
      const Lanes before = Marked(Load(at + p - 1));
      const Lanes one = here & 1;
      Store(&marked_recent[p], Load(&marked_recent[p]) + one);
      Store(&both_recent[p], Load(&both_recent[p]) + (one & before));
      hit |= here & Load(&numbering[p]);
    }
    std::uint64_t words[2];
    std::memcpy(words, &hit, sizeof words);
    // A position is among the first few lines to mark it: rare, once the columns are known.
    if ((words[0] | words[1]) != 0) {
      for (std::size_t p = 0; p < n; ++p) {
        if (at[p] == kBlank || numbering[p] == 0) continue;
        if (numbered[p] == 0) first_text[p] = line.substr(0, NearGap::kShownBytes);
        first_lines[p][numbered[p]] = number;
        if (++numbered[p] == kNumbered) numbering[p] = 0;
      }
    }
    ++lines;
    if (++since_flush == kLinesPerFlush) Flush();
  }
};

ColumnEvidence::ColumnEvidence(Encoding encoding) : counts_(std::make_unique<Counts>(encoding)) {}
ColumnEvidence::~ColumnEvidence() = default;
ColumnEvidence::ColumnEvidence(ColumnEvidence&&) noexcept = default;
ColumnEvidence& ColumnEvidence::operator=(ColumnEvidence&&) noexcept = default;

void ColumnEvidence::Add(std::string_view line, std::uint64_t number) { counts_->Add(line, number); }

void ColumnEvidence::SetHeader(std::string_view line) {
  std::vector<unsigned char> positions;
  const std::size_t n = counts_->Positions(line, positions);
  counts_->header.assign(reinterpret_cast<const char*>(positions.data()) + 1, n);
  counts_->has_header = true;
}

std::uint64_t ColumnEvidence::lines() const { return counts_->lines; }

MaskSuggestion ColumnEvidence::Suggest() const {
  const Counts& c = *counts_;
  const std::size_t size = c.marked.size();
  std::vector<std::uint64_t> marked(size);
  std::vector<std::uint64_t> both(size);
  for (std::size_t p = 0; p < size; ++p) {
    marked[p] = c.marked[p] + c.marked_recent[p];
    both[p] = c.both[p] + c.both_recent[p];
  }
  MaskSuggestion suggestion;
  suggestion.lines_kept = c.lines;
  // Each run of positions that some line marks: never joined across a position blank on every
  // line.
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, last], 0-based
  for (std::size_t p = 0; p < size; ++p) {
    if (marked[p] == 0) continue;
    if (p == 0 || marked[p - 1] == 0) {
      runs.emplace_back(p, p);
    } else {
      runs.back().second = p;
    }
  }
  // A header word that begins inside a run, at a boundary that hardly any line crosses, parts it:
  // two fields that touch only where one of them is full.
  if (c.has_header) {
    std::vector<std::pair<std::size_t, std::size_t>> parted;
    for (const auto& [first, last] : runs) {
      std::size_t from = first;
      std::uint64_t left = marked[first];  // the busiest position of the part before s
      for (std::size_t s = first + 1; s <= last; ++s) {
        const bool word_starts =
            s < c.header.size() && c.header[s] != kBlank && c.header[s - 1] == kBlank;
        // The part on the left is a field of its own, which most lines fill further than those
        // that cross: not the sign or the high digits of a number the header stands over.
        if (word_starts && both[s] * kCrossingShare <= marked[s] &&
            both[s] * kCrossingShare <= left) {
          parted.emplace_back(from, s - 1);
          from = s;
          left = 0;
        }
        left = std::max(left, marked[s]);
      }
      parted.emplace_back(from, last);
    }
    runs = std::move(parted);
  }
  // Inside a column, positions blank on all but a few lines (1 in 100, and at least 2), with
  // positions on both sides that many more lines mark.
  const std::uint64_t few = std::max<std::uint64_t>(2, c.lines / 100);
  const std::uint64_t busy = kBusyFactor * few;
  for (const auto& [first, last] : runs) {
    std::uint64_t lines = 0;
    for (std::size_t p = first; p <= last; ++p) lines = std::max(lines, marked[p]);
    suggestion.column_list.push_back({first + 1, last + 1, lines});
    for (std::size_t p = first + 1; p < last; ++p) {
      if (marked[p] > few || marked[p - 1] < busy) continue;
      std::size_t end = p;
      while (end < last && marked[end + 1] <= few) ++end;
      if (end == last) break;
      if (marked[end + 1] < busy) {
        p = end;
        continue;
      }
      NearGap gap{p + 1, end + 1, 0, {}, {}};
      std::uint64_t first_number = UINT64_MAX;
      for (std::size_t q = p; q <= end; ++q) {
        gap.lines = std::max(gap.lines, marked[q]);
        if (c.numbered[q] > 0 && c.first_lines[q][0] < first_number) {
          first_number = c.first_lines[q][0];
          gap.first_text = c.first_text[q];
        }
        const auto& numbers = c.first_lines[q];
        gap.first_lines.insert(gap.first_lines.end(), numbers.begin(),
                               numbers.begin() + c.numbered[q]);
      }
      std::sort(gap.first_lines.begin(), gap.first_lines.end());
      gap.first_lines.erase(std::unique(gap.first_lines.begin(), gap.first_lines.end()),
                            gap.first_lines.end());
      if (gap.first_lines.size() > kNumbered) gap.first_lines.resize(kNumbered);
      suggestion.near_gaps.push_back(std::move(gap));
      p = end;
    }
  }
  // The mask: one mark a column; letters by turns where columns touch.
  for (std::size_t k = 1; k < runs.size(); ++k) {
    if (runs[k].first == runs[k - 1].second + 1) suggestion.columns = ColumnMode::kByLetter;
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    suggestion.mask.resize(runs[k].first, kBlank);
    const char mark = suggestion.columns == ColumnMode::kByLetter ? (k % 2 == 0 ? 'A' : 'B') : 'X';
    suggestion.mask.append(runs[k].second - runs[k].first + 1, mark);
  }
  return suggestion;
}

MaskSuggestion SuggestMask(std::unique_ptr<File> input, const std::string& name,
                           const RunSettings& settings, const CancelToken* cancel,
                           const SuggestProgress& progress) {
  constexpr unsigned kLinesPerReport = 8192;
  const std::optional<LineSelection> selection = MakeSelection(settings);
  if (selection) selection->WatchCancel(cancel);
  LineReader reader(std::move(input), name, LineReader::kDefaultBlockSize, DefaultLongestLine(),
                    settings.line_ends);
  reader.WatchCancel(cancel);
  ColumnEvidence evidence(settings.encoding);
  const std::uint64_t header = settings.header_line.value_or(0);
  std::uint64_t read = 0;
  do {
    std::string_view line = reader.ReadLine();
    const std::uint64_t number = reader.LastLinePosition().number;
    ++read;
    line = WithoutByteOrderMark(line, number, settings.encoding);
    if (settings.ignore_form_feed) line = WithoutLeadingFormFeeds(line);
    if (number == header) {
      evidence.SetHeader(line);
    } else if (!selection || Kept(*selection, line, number, name)) {
      evidence.Add(line, number);
    }
    if (read % kLinesPerReport == 0) {
      if (cancel != nullptr && cancel->Requested()) throw Cancelled();
      if (progress) progress(reader.BytesRead(), reader.Size());
    }
  } while (!reader.AtEnd());
  MaskSuggestion suggestion = evidence.Suggest();
  suggestion.lines_read = read;
  return suggestion;
}

std::string SuggestedMaskFile(const MaskSuggestion& suggestion, RunSettings settings) {
  settings.conversion = &MaskConversion();
  settings.mask = suggestion.mask;
  settings.columns = suggestion.columns;
  return MaskFile::Text(settings);
}

}  // namespace kelvane
