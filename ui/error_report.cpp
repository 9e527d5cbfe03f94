#include "ui/error_report.h"

#include <QMessageBox>

#include "textfile/numbered_error.h"
#include "ui/status_text.h"

namespace kelvane {

QString ErrorMessage(const NumberedError& error) {
  const std::string_view text = error.standard_text();
  QString message = QStringLiteral("Error %1: %2")
                        .arg(error.code())
                        .arg(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  // The name as the terminal would show it: a line break, an escape or a character that reverses
  // the text in it stays visible.
  if (!error.path().empty()) message += QLatin1Char('\n') + ShownText(error.path());
  if (!error.reason().empty()) message += QLatin1Char('\n') + ShownText(error.reason());
  return message;
}

void MessageBoxErrorReport::Show(const NumberedError& error) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Kelvane"), ErrorMessage(error),
                  QMessageBox::Ok, parent_);
  box.setObjectName(QStringLiteral("ErrorReport"));
  // A file name such as "<b>x</b>.txt" is shown as it is spelled.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace kelvane
