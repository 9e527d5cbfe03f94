#include "ui/error_report.h"

#include <QFile>
#include <QMessageBox>

#include "textfile/numbered_error.h"

namespace kelvane {

QString ErrorMessage(const NumberedError& error) {
  const std::string_view text = error.standard_text();
  QString message = QStringLiteral("Error %1: %2")
                        .arg(error.code())
                        .arg(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  // The name as the terminal would show it: a line break or an escape in it stays visible.
  if (!error.path().empty()) {
    message += QLatin1Char('\n') + QFile::decodeName(EscapeControls(error.path()).c_str());
  }
  if (!error.reason().empty())
    message += QLatin1Char('\n') + QString::fromStdString(EscapeControls(error.reason()));
  return message;
}

void MessageBoxErrorReport::Show(const NumberedError& error) {
  QMessageBox::critical(parent_, QStringLiteral("Kelvane"), ErrorMessage(error));
}

}  // namespace kelvane
