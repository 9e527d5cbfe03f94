#include "engine/carried_values.h"

#include <utility>

#include "engine/field_format.h"

namespace kelvane {

std::optional<AnchoredLiteral> AnchoredLiteralOf(std::string_view pattern) {
  // An alternation anywhere may let a line match without the prefix.
  if (!pattern.starts_with('^') || pattern.find('|') != std::string_view::npos) {
    return std::nullopt;
  }
  // The characters that stand for themselves wherever they stand outside a class.
  const auto literal = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F &&
           std::string_view("\\^$.|?*+()[]{}").find(c) == std::string_view::npos;
  };
  std::size_t end = 1;
  while (end < pattern.size() && literal(pattern[end])) ++end;
  AnchoredLiteral found{std::string(pattern.substr(1, end - 1)), end == pattern.size()};
  // A quantifier after the run makes its last character optional or repeated.
  if (end < pattern.size() &&
      std::string_view("?*+{").find(pattern[end]) != std::string_view::npos &&
      !found.prefix.empty()) {
    found.prefix.pop_back();
  }
  if (found.prefix.empty()) return std::nullopt;
  return found;
}

CarryRule::CarryRule(Conversion cut, LineSelection when, std::optional<LineSelection> clear,
                     bool last, std::string_view when_text,
                     std::optional<std::string_view> clear_text)
    : cut_(std::move(cut)),
      when_(std::move(when)),
      clear_(std::move(clear)),
      last_(last),
      separator_(1, FieldSeparator(cut_.options().format)) {
  if (!when_text.empty()) when_literal_ = AnchoredLiteralOf(when_text);
  if (clear_ && clear_text) clear_literal_ = AnchoredLiteralOf(*clear_text);
  if (when_literal_) when_beginning_.emplace(when_literal_->prefix);
  if (clear_literal_) clear_beginning_.emplace(clear_literal_->prefix);
  if (when_literal_ && (!clear_ || clear_literal_)) {
    beginnings_.emplace();
    beginnings_->emplace_back(when_literal_->prefix);
    if (clear_literal_) beginnings_->emplace_back(clear_literal_->prefix);
  }
}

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
