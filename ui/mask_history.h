#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane {

// The masks of the last Process-Mask runs, most recent first, and the stepping through them that
// Up and Down do in the mask box. Stepping begins at the newest mask, keeping the text typed
// before it, and goes back to that text past the newest one.
class MaskHistory {
 public:
  static constexpr qsizetype kMaxMasks = 10;

  // Keeps the first kMaxMasks distinct non-empty masks of `masks`, in their order.
  explicit MaskHistory(const QStringList& masks = {});

  const QStringList& Masks() const { return masks_; }

  // Puts `mask` first, dropping an earlier copy of it and the oldest beyond kMaxMasks; ends the
  // stepping. An empty mask is not kept.
  void Add(const QString& mask);

  // The mask one step older than the one shown; when stepping begins, the newest, and `typed`
  // (the box's text) is kept for Newer to return to. Nothing at the oldest mask or without masks.
  std::optional<QString> Older(const QString& typed);
  // The mask one step newer than the one shown; past the newest, the text typed before stepping
  // began, which ends the stepping. Nothing when not stepping.
  std::optional<QString> Newer();
  // The box was edited or given a new text: the next Older begins again at the newest mask.
  void StopStepping() { shown_ = -1; }

 private:
  QStringList masks_;
  qsizetype shown_ = -1;  // the index of the mask the box shows; -1 when it shows `typed_`
  QString typed_;         // the box's text when stepping began
};

}  // namespace kelvane
