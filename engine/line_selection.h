#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/conversion_run.h"
#include "engine/encoding.h"

namespace kelvane {

// The most steps a pattern may take to decide one line, unless SelectionOptions says otherwise:
// a step is one item of the pattern tried at one place in the line. About a second's matching.
inline constexpr std::uint64_t kDefaultStepLimit = 100'000'000;

// How a selection matches its patterns against the lines.
struct SelectionOptions {
  // The encoding of the lines. The patterns are matched against the characters the lines show
  // in it, as UTF-8 text (PCRE2_UTF): a line of UTF-8 as it is, and matched all the same where
  // it is not well-formed (PCRE2_MATCH_INVALID_UTF); a line of a single-byte encoding as its
  // code page shows it, so that ranges, classes and caseless matching follow its characters and
  // \xHH is a code point in every encoding.
  Encoding encoding = Encoding::kLatin1;
  // The most steps a pattern may take on one line; 0 is kDefaultStepLimit.
  std::uint64_t step_limit = 0;
  // What messages call the two patterns: "the keep pattern at character 3: …".
  std::string_view keep_name = "keep";
  std::string_view skip_name = "skip";
};

// The lines a run writes, chosen by a keep and a skip pattern (PCRE2 regular expressions,
// compiled with its JIT where the machine allows): a line is kept when it matches the keep
// pattern, if there is one, and does not match the skip pattern, if there is one. A pattern
// matches anywhere in the line unless it is anchored; \d, \w, \s and \b know ASCII only, and a
// pattern cannot turn Unicode properties or, for a single-byte encoding, UTF mode on.
//
// Matching reuses working memory of the object's own, so one object serves one thread at a
// time; threads that select at once need one object each.
class LineSelection final : public LineSelector {
 public:
  // Compiles `keep` and `skip`, UTF-8 text, either of which may be left out. Throws invalid
  // pattern string (93) for a pattern that PCRE2 refuses or that holds a character the lines'
  // code page lacks or text that is not UTF-8; the reason names the pattern and the character,
  // counted from 1, where it goes wrong: "the keep pattern at character 3: quantifier does not
  // follow a repeatable item", "the skip pattern at character 7: "€" (U+20AC) is not in cp437".
  LineSelection(const std::optional<std::string>& keep, const std::optional<std::string>& skip,
                SelectionOptions options = {});
  ~LineSelection() override;
  // A selection moved from may only be assigned to or destroyed.
  LineSelection(LineSelection&&) noexcept;
  LineSelection& operator=(LineSelection&&) noexcept;

  // Whether `line` is written. Throws out of stack space (28) when a pattern takes more than its
  // steps on the line, or reaches PCRE2's depth, heap or JIT stack limit or a match limit the
  // pattern sets itself; out of memory (7) when PCRE2 cannot get memory; internal error (51)
  // for any other failure of PCRE2. The reason names the pattern. Throws Cancelled when the
  // token WatchCancel gave is requested during a match.
  bool Keep(std::string_view line) const override;
  void WatchCancel(const CancelToken* cancel) const override;

 private:
  struct Matcher;
  std::unique_ptr<Matcher> matcher_;
};

}  // namespace kelvane
