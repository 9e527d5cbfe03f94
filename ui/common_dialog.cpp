#include "ui/common_dialog.h"

#include <QFileDialog>

namespace kelvane {

bool CommonDialog::ShowOpen() { return Show(Kind::kOpen); }

bool CommonDialog::ShowSave() { return Show(Kind::kSave); }

void CommonDialog::SetStartFolder(Kind kind, const QString& folder) {
  start_folders_[static_cast<std::size_t>(kind)] = folder;
}

bool CommonDialog::Show(Kind kind) {
  const QString& start =
      file_name_.isEmpty() ? start_folders_[static_cast<std::size_t>(kind)] : file_name_;
  std::optional<QString> chosen = Ask(kind, start);
  if (!chosen || chosen->isEmpty()) return false;
  file_name_ = *chosen;
  return true;
}

std::optional<QString> QtCommonDialog::Ask(Kind kind, const QString& start) {
  const QString chosen = kind == Kind::kOpen
                             ? QFileDialog::getOpenFileName(parent_, QString(), start)
                             : QFileDialog::getSaveFileName(parent_, QString(), start);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace kelvane
