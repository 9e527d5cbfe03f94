#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "engine/line_selection.h"

namespace kelvane {

// What every line a pattern matches begins with, when the pattern says so plainly: a pattern
// that begins with ^ and a run of literal ASCII characters, and holds no alternation.
struct AnchoredLiteral {
  // The bytes every line it matches begins with.
  std::string prefix;
  // The pattern is ^ and the literal alone: every line that begins with `prefix` matches.
  bool whole = false;
};
// The AnchoredLiteral of `pattern`, or nothing when it has none.
std::optional<AnchoredLiteral> AnchoredLiteralOf(std::string_view pattern);

// Values carried from header lines onto the lines written after them: the account number of a
// page header on every detail line of its page. A line the carry pattern matches is a carry line:
// it is never written, and its pieces under the carry mask, trimmed, are the values carried
// onto every line written after it, as fields of their own before the line's own fields (or
// after them), until the next carry line. A line the clear pattern matches empties them.
class CarryRule {
 public:
  // What a line is to the carry.
  enum class Role { kOrdinary, kCarry, kClear };

  // `cut` makes a carry line's fields: the carry mask's conversion, trimmed, in the output's
  // format. `when` and `clear` match as a keep pattern does.
  // `when_text` and `clear_text` are the patterns as typed, which `when` and `clear` compiled.
  CarryRule(Conversion cut, LineSelection when, std::optional<LineSelection> clear, bool last,
            std::string_view when_text = {}, std::optional<std::string_view> clear_text = {});

  // Whether `line` is a carry line, a clear line or neither; a line both patterns match is a
  // carry line. Throws what LineSelection::Keep throws.
  Role RoleOf(std::string_view line) const {
    if (Matches(when_, when_literal_, when_beginning_, line)) return Role::kCarry;
    if (clear_ && Matches(*clear_, clear_literal_, clear_beginning_, line)) return Role::kClear;
    return Role::kOrdinary;
  }
  // Whether a line that begins with none of these may be taken as ordinary without asking
  // RoleOf: the anchored literals of both patterns, or nothing when either has none.
  const std::optional<std::vector<LineBeginning>>& Beginnings() const { return beginnings_; }
  // Both patterns hear `cancel` inside a match, as LineSelection::WatchCancel says.
  void WatchCancel(const CancelToken* cancel) const;

  // The carried fields that `carry_line` gives, as the output writes them, or empty fields for
  // none (before the first carry line, and after a clear). `notes`, when given, tells of pieces
  // that do not read.
  std::string Fields(const std::optional<std::string>& carry_line,
                     LineNotes* notes = nullptr) const;
  // What goes before and after a line's own fields for the carried `fields`: the fields and the
  // separator on the side they are written on, nothing on the other.
  std::string Before(const std::string& fields) const { return last_ ? "" : fields + separator_; }
  std::string After(const std::string& fields) const { return last_ ? separator_ + fields : ""; }

  // How many values each line carries, and whether they come after the line's own fields.
  int Count() const { return cut_.columns().Count; }
  bool Last() const { return last_; }
  // The carried columns' names for a header row: carry_1, carry_2 and so on.
  std::vector<std::string> Names() const;

 private:
  // Whether `pattern`, whose anchored literal is `literal`, matches `line`: most lines are told
  // by their first bytes alone.
  static bool Matches(const LineSelection& pattern, const std::optional<AnchoredLiteral>& literal,
                      const std::optional<LineBeginning>& beginning, std::string_view line) {
    if (literal) {
      if (!beginning->Begins(line)) return false;
      if (literal->whole) return true;
    }
    return pattern.Keep(line);
  }

  Conversion cut_;
  LineSelection when_;
  std::optional<LineSelection> clear_;
  std::optional<AnchoredLiteral> when_literal_;
  std::optional<AnchoredLiteral> clear_literal_;
  std::optional<LineBeginning> when_beginning_;
  std::optional<LineBeginning> clear_beginning_;
  std::optional<std::vector<LineBeginning>> beginnings_;
  bool last_;
  std::string separator_;
};

}  // namespace kelvane
