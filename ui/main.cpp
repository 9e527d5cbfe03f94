#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "engine/conversion_run.h"
#include "engine/stop_signals.h"
#include "textfile/cancel_token.h"
#include "textfile/kernel_level.h"
#include "textfile/posix_file_system.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/form1.h"
#include "ui/launch_options.h"
#include "ui/stop_signal_notifier.h"
#include "ui/window_settings.h"

// The program's name and icon for the desktop: the icon theme's, or else the one built in.
static void ShowAsKelvane() {
  Q_INIT_RESOURCE(kelvane);  // the resource lives in a static library, so it is pulled in here
  const QString id = QStringLiteral("io.github.kelvane.Kelvane");
  QIcon built_in;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    built_in.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id));
  }
  QApplication::setWindowIcon(QIcon::fromTheme(id, built_in));
  QGuiApplication::setDesktopFileName(id);
}

int main(int argc, char** argv) {
  using kelvane::LaunchOptions;
  // A kernel level that cannot be had is refused before the window shows anything.
  if (const std::string& problem = kelvane::RequestedKernelLevel().problem; !problem.empty()) {
    std::fprintf(stderr, "kelvane: %s\n", problem.c_str());
    return LaunchOptions::kUsageStatus;
  }
  // --help and --version need no display, so they are answered before Qt starts.
  if (const std::optional<int> status = LaunchOptions::AnswerHelpOrVersion(argc, argv)) {
    return *status;
  }
  QApplication app(argc, argv);  // takes out the options that are Qt's own
  const std::optional<LaunchOptions> launch = LaunchOptions::Read(argc, argv);
  if (!launch) return LaunchOptions::kUsageStatus;
  ShowAsKelvane();
  kelvane::IgnoreBrokenPipes();
  static kelvane::CancelToken stop;
  kelvane::StopSignalNotifier stop_signals(stop);
  // SIGINT or SIGTERM: a run in progress stops as its Cancel would, then the program ends.
  QObject::connect(&stop_signals, &kelvane::StopSignalNotifier::stopped,
                   [](int signal) { QApplication::exit(128 + signal); });
  try {
    kelvane::PosixFileSystem files;
    kelvane::InputState state(files);
    kelvane::QtFileDialog dialog;
    kelvane::QtFileDialog mask_dialog(kelvane::QtFileDialog::ForMasks());
    kelvane::MessageBoxErrorReport report;
    kelvane::WindowSettings settings;
    kelvane::Form1 form({.state = state,
                         .files = files,
                         .dialog = dialog,
                         .mask_dialog = mask_dialog,
                         .report = report,
                         .settings = settings,
                         .cancel = stop});
    dialog.SetParent(&form);
    mask_dialog.SetParent(&form);
    report.SetParent(&form);
    form.Start(launch->file);
    // A stop signal in the first dialog ended that dialog's loop, before the program's own began.
    const int status =
        kelvane::StopSignal() != 0 ? 128 + kelvane::StopSignal() : QApplication::exec();
    state.CloseAll();
    return status;
  } catch (const std::exception& error) {
    // The window reports every failure of its commands; this is a failure to start or to end.
    std::fprintf(stderr, "kelvane: %s\n", error.what());
    return 1;
  }
}
