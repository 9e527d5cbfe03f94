#include <QApplication>
#include <cstdio>
#include <exception>

#include "engine/conversion_run.h"
#include "engine/stop_signals.h"
#include "textfile/cancel_token.h"
#include "textfile/posix_file_system.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/form1.h"
#include "ui/stop_signal_notifier.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelvane::IgnoreBrokenPipes();
  static kelvane::CancelToken stop;
  kelvane::StopSignalNotifier stop_signals(stop);
  // SIGINT or SIGTERM: a run in progress stops as its Cancel would, then the program ends.
  QObject::connect(&stop_signals, &kelvane::StopSignalNotifier::stopped,
                   [](int signal) { QApplication::exit(128 + signal); });
  try {
    kelvane::PosixFileSystem files;
    kelvane::InputState state(files);
    kelvane::QtCommonDialog dialog;
    kelvane::MessageBoxErrorReport report;
    kelvane::Form1 form(state, dialog, report, stop);
    dialog.SetParent(&form);
    report.SetParent(&form);
    form.Start();
    const int status = QApplication::exec();
    state.CloseAll();
    return status;
  } catch (const std::exception& error) {
    // The window reports every failure of its commands; this is a failure to start or to end.
    std::fprintf(stderr, "kelvane: %s\n", error.what());
    return 1;
  }
}
