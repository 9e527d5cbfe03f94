/*
 * Puts failures and yes-or-no questions to the user in modal boxes that live for one call, which
 * returns once the box is closed.
 */
#include "ui/error_report.h"

#include <QMessageBox>

#include "textfile/numbered_error.h"
#include "ui/status_text.h"

namespace kelvane {

void MessageBoxErrorReport::Show(const NumberedError& error) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Kelvane"), ErrorMessage(error),
                  QMessageBox::Ok, parent_);
  box.setObjectName(QStringLiteral("ErrorReport"));
  // A file name such as "<b>x</b>.txt" is shown as it is spelled.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool MessageBoxErrorReport::Ask(const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Kelvane"), question,
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setObjectName(QStringLiteral("Question"));
  // The question can quote a file name too.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  // Escape or closing the box gives No, so only choosing Yes returns true.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace kelvane
