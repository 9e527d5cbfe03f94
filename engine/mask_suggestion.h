#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/encoding.h"
#include "engine/run_options.h"
#include "engine/run_settings.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"

namespace kelvane {

// A column of a suggested mask: positions first to last (from 1, characters in UTF-8), and the
// kept lines that hold a character other than the blank in it.
struct SuggestedColumn {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t lines = 0;
  friend bool operator==(const SuggestedColumn&, const SuggestedColumn&) = default;
};

// Positions first to last inside a suggested column that are blank on all but a few kept lines:
// likely a gap between two fields that those lines break. The suggestion does not cut there.
struct NearGap {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // The kept lines with a character other than the blank at one of its positions, at most (a
  // line may count at two positions), and the first of their numbers.
  std::uint64_t lines = 0;
  std::vector<std::uint64_t> first_lines;
  // The first of those lines as it was counted, its first kShownBytes bytes.
  static constexpr std::size_t kShownBytes = 512;
  std::string first_text;
  friend bool operator==(const NearGap&, const NearGap&) = default;
};

// What the whole file says of its columns.
struct MaskSuggestion {
  // The mask, as it is typed in the mask box: 'X' over each column by blank, or letters taking
  // turns ('A', 'B', ...) over touching columns, which need ColumnMode::kByLetter.
  std::string mask;
  ColumnMode columns = ColumnMode::kByBlank;
  std::vector<SuggestedColumn> column_list;
  std::vector<NearGap> near_gaps;
  std::uint64_t lines_read = 0;  // every line, the header line included
  std::uint64_t lines_kept = 0;  // those the suggestion looked at
  // When a line went on past the positions counted (a mask reaches so far at most), how many
  // were; 0 otherwise.
  std::uint64_t positions_cut = 0;
};

// Counts, over the lines given to it, the lines with a character other than the blank at each
// position and the lines with one at both sides of each boundary between two positions; and
// turns the counts into a suggestion. Memory grows with the longest line alone.
class ColumnEvidence {
 public:
  // Positions are bytes in a single-byte `encoding`, characters in UTF-8.
  explicit ColumnEvidence(Encoding encoding);
  ~ColumnEvidence();
  ColumnEvidence(ColumnEvidence&&) noexcept;
  ColumnEvidence& operator=(ColumnEvidence&&) noexcept;

  // Counts `line`, line `number` of the input, as a kept line.
  void Add(std::string_view line, std::uint64_t number);
  // The header line, whose words may part columns that touch; it is not counted. Where it
  // comes after lines that are, ExpectHeader comes first.
  void SetHeader(std::string_view line);
  // A header line will come: the lines before it are counted for any header words.
  void ExpectHeader();
  std::uint64_t lines() const;

  // The columns: each run of positions where some counted line has a character other than the
  // blank, the runs parted further where the header's words begin at a boundary that hardly any
  // line crosses; and the near-gaps inside them.
  MaskSuggestion Suggest() const;

 private:
  struct Counts;
  std::unique_ptr<Counts> counts_;
};

// Reads `input` (opened already; `name` names it in errors) from its first line to its end, as
// `settings` read and select its lines (keep, skip, form feeds, encoding, line ends; never the
// header line), and suggests a mask from every kept line, counting the first MiB of positions of
// each. Throws input past end of file (62) for an empty input and for a header line that the
// input does not hold among its first 1,000 lines and its first MiB (as a run would refuse it),
// invalid procedure call or argument (5) when no kept line holds a character other than the
// blank, what reading it and the selection throw, and Cancelled when `cancel` asks.
MaskSuggestion SuggestMask(std::unique_ptr<File> input, const std::string& name,
                           const RunSettings& settings, const CancelToken* cancel = nullptr,
                           const RunProgress& progress = {});

// The saved mask of `suggestion` for `settings` (their line selection and text settings kept):
// MaskFile::Text of the settings with the suggested mask and column mode.
std::string SuggestedMaskFile(const MaskSuggestion& suggestion, RunSettings settings);

}  // namespace kelvane
