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

// How a selection matches its patterns against the lines.
struct SelectionOptions {
  // The encoding of the lines. In UTF-8 the patterns are matched as UTF-8 text (PCRE2_UTF), and
  // a line that is not well-formed UTF-8 is matched all the same (PCRE2_MATCH_INVALID_UTF). In a
  // single-byte encoding a pattern is turned into the code page's bytes (EncodeText) and matched
  // byte for byte.
  Encoding encoding = Encoding::kLatin1;
  // The most steps a pattern may take on one line, PCRE2's match limit; 0 leaves PCRE2's own.
  std::uint32_t match_limit = 0;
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

  // Whether `line` is written. Throws out of stack space (28) when a pattern reaches PCRE2's
  // match limit, or its depth, heap or JIT stack limit, on the line; out of memory (7) when
  // PCRE2 cannot get memory; internal error (51) for any other failure of PCRE2. The reason
  // names the pattern.
  bool Keep(std::string_view line) const override;

 private:
  struct Matcher;
  std::unique_ptr<Matcher> matcher_;
};

}  // namespace kelvane
