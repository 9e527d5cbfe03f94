/*
 * Keeps a short list of distinct masks and a cursor into it, `shown_`, which Older raises and
 * Newer lowers.
 */
#include "ui/mask_history.h"

namespace kelvane {

MaskHistory::MaskHistory(const QStringList& masks) {
  for (const QString& mask : masks) {
    if (masks_.size() == kMaxMasks) break;
    if (!mask.isEmpty() && !masks_.contains(mask)) masks_.append(mask);
  }
}

void MaskHistory::Add(const QString& mask) {
  StopStepping();
  if (mask.isEmpty()) return;
  // Removed before the size is checked, so running a kept mask again pushes no other one out.
  masks_.removeAll(mask);
  masks_.prepend(mask);
  if (masks_.size() > kMaxMasks) masks_.resize(kMaxMasks);
}

std::optional<QString> MaskHistory::Older(const QString& typed) {
  // Without masks, -1 + 1 >= 0 already holds.
  if (shown_ + 1 >= masks_.size()) return std::nullopt;
  if (shown_ < 0) typed_ = typed;
  return masks_[++shown_];
}

std::optional<QString> MaskHistory::Newer() {
  if (shown_ < 0) return std::nullopt;
  // From index 0 the cursor falls to -1, and the typed text returns.
  return --shown_ < 0 ? typed_ : masks_[shown_];
}

}  // namespace kelvane
