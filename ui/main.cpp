#include <QApplication>

#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelvane::QtCommonDialog dialog;
  kelvane::MessageBoxErrorReport report;
  kelvane::Form1 form(dialog, report);
  dialog.SetParent(&form);
  report.SetParent(&form);
  form.Start();
  return QApplication::exec();
}
