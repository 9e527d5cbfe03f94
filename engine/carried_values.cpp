#include "engine/carried_values.h"

#include <utility>

#include "engine/field_format.h"

namespace kelvane {

CarryRule::CarryRule(Conversion cut, LineSelection when, std::optional<LineSelection> clear,
                     bool last)
    : cut_(std::move(cut)),
      when_(std::move(when)),
      clear_(std::move(clear)),
      last_(last),
      separator_(1, FieldSeparator(cut_.options().format)) {}

void CarryRule::WatchCancel(const CancelToken* cancel) const {
  when_.WatchCancel(cancel);
  if (clear_) clear_->WatchCancel(cancel);
}

std::string CarryRule::Fields(const std::optional<std::string>& carry_line,
                              LineNotes* notes) const {
  // A line of no bytes gives an empty piece under every column.
  return cut_.Apply(carry_line ? std::string_view(*carry_line) : std::string_view(), notes);
}

std::vector<std::string> CarryRule::Names() const {
  std::vector<std::string> names;
  for (int k = 1; k <= Count(); ++k) names.push_back("carry_" + std::to_string(k));
  return names;
}

}  // namespace kelvane
