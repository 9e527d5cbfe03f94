/*
 * Runs Open and Save dialogs that share one remembered path. ShowOpen and ShowSave both go through
 * Show, which picks the starting path, calls the virtual Ask and stores the answer only if there
 * is one. QtFileDialog answers with Qt's static functions when it has neither filter nor suffix,
 * and with a configured dialog object otherwise.
 */
#include "ui/common_dialog.h"

#include <QFileDialog>
#include <QStringList>

#include "engine/mask_file.h"

namespace kelvane {

bool CommonDialog::ShowOpen() { return Show(Kind::kOpen); }

bool CommonDialog::ShowSave(bool ask_to_replace) {
  ask_to_replace_ = ask_to_replace;
  const bool chosen = Show(Kind::kSave);
  // The choice holds for one dialog; Ask reads it through ask_to_replace(), and the next dialog
  // asks again by default.
  ask_to_replace_ = true;
  return chosen;
}

void CommonDialog::SetStartFolder(Kind kind, const QString& folder) {
  start_folders_[static_cast<std::size_t>(kind)] = folder;
}

bool CommonDialog::Show(Kind kind) {
  // This refers to a member and copies nothing, so file_name_ is not assigned until Ask has
  // returned.
  const QString& start =
      file_name_.isEmpty() ? start_folders_[static_cast<std::size_t>(kind)] : file_name_;
  std::optional<QString> chosen = Ask(kind, start);
  // An empty path counts as a cancelled dialog and leaves file_name_ as it was.
  if (!chosen || chosen->isEmpty()) return false;
  file_name_ = *chosen;
  return true;
}

QtFileDialog::Options QtFileDialog::ForMasks() {
  const QString extension = QString::fromLatin1(MaskFile::kExtension);  // ".kmask"
  return {.name = QStringLiteral("MaskDialog"),
          .open_title = QStringLiteral("Load Mask"),
          .save_title = QStringLiteral("Save Mask"),
          .filter = QStringLiteral("Kelvane masks (*%1)").arg(extension),
          .suffix = extension.mid(1)};
}

std::optional<QString> QtFileDialog::Ask(Kind kind, const QString& start) {
  const bool save = kind == Kind::kSave;
  // Either option alone leads to the dialog object below, as the static functions take no default
  // suffix.
  if (options_.filter.isEmpty() && options_.suffix.isEmpty()) {
    // Qt's own dialogs, as they are.
    const QFileDialog::Options asking =
        ask_to_replace() ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    const QString chosen = save ? QFileDialog::getSaveFileName(parent_, options_.save_title, start,
                                                               {}, nullptr, asking)
                                : QFileDialog::getOpenFileName(parent_, options_.open_title, start);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  }
  QFileDialog dialog(parent_, save ? options_.save_title : options_.open_title, start,
                     options_.filter);
  dialog.setObjectName(options_.name);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!options_.suffix.isEmpty()) dialog.setDefaultSuffix(options_.suffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !ask_to_replace());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front();
}

}  // namespace kelvane
