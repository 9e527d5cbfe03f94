#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "engine/line_selection.h"

namespace kelvane {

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
  CarryRule(Conversion cut, LineSelection when, std::optional<LineSelection> clear, bool last);

  // Whether `line` is a carry line, a clear line or neither; a line both patterns match is a
  // carry line. Throws what LineSelection::Keep throws.
  Role RoleOf(std::string_view line) const {
    if (when_.Keep(line)) return Role::kCarry;
    if (clear_ && clear_->Keep(line)) return Role::kClear;
    return Role::kOrdinary;
  }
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
  Conversion cut_;
  LineSelection when_;
  std::optional<LineSelection> clear_;
  bool last_;
  std::string separator_;
};

}  // namespace kelvane
