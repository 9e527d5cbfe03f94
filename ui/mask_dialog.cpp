/*
 * Asks for the path of a mask file in a modal Qt file dialog, built anew for each call, and
 * returns nothing when the user cancels.
 */
#include "ui/mask_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace kelvane {

std::optional<QString> QtMaskDialog::Ask(Kind kind, const QString& start) {
  const bool save = kind == Kind::kSave;
  QFileDialog dialog(parent_, save ? QStringLiteral("Save Mask") : QStringLiteral("Load Mask"),
                     start, QStringLiteral("Kelvane masks (*.kmask)"));
  dialog.setObjectName(QStringLiteral("MaskDialog"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A mask can be saved under a name that does not exist yet, but loaded only from an existing
  // file.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("kmask"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front();
}

}  // namespace kelvane
