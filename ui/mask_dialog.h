#pragma once

#include <QString>
#include <optional>

#include "ui/common_dialog.h"

class QWidget;

namespace kelvane {

// The dialogs for saved masks over Qt's file dialog: Load Mask (the Open kind) and Save Mask (the
// Save kind), which share their own FileName. They show "Kelvane masks (*.kmask)" files, and a
// name typed without an extension gets ".kmask". Save Mask asks before replacing a file.
class QtMaskDialog final : public CommonDialog {
 public:
  explicit QtMaskDialog(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

 protected:
  std::optional<QString> Ask(Kind kind, const QString& start) override;

 private:
  QWidget* parent_;
};

}  // namespace kelvane
