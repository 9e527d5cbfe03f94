#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_run.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/cancel_token.h"
#include "textfile/numbered_error.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/form1.h"
#include "ui/window_settings.h"

namespace kelvane::testing {

// A file dialog component that answers from a script instead of asking a person. It stands in
// for the Open and Save dialogs and for the mask dialogs alike.
class ScriptedDialog final : public CommonDialog {
 public:
  struct Question {
    bool open;      // true for the Open dialog, false for Save
    QString start;  // the path the dialog started at
  };

  // The next dialog is answered with `path`.
  void Choose(const QString& path) { answers_.push_back({false, path}); }
  // The next dialog is cancelled.
  void Cancel() { answers_.push_back({true, QString()}); }

  const std::vector<Question>& questions() const { return questions_; }
  // Called whenever a dialog is shown, before it is answered.
  std::function<void()> on_ask;

 protected:
  std::optional<QString> Ask(Kind kind, const QString& start) override {
    questions_.push_back({kind == Kind::kOpen, start});
    if (on_ask) on_ask();
    if (answers_.empty()) return std::nullopt;  // an unscripted dialog is cancelled
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (answer.cancel) return std::nullopt;
    return answer.path;
  }

 private:
  struct Answer {
    bool cancel;
    QString path;
  };
  std::deque<Answer> answers_;
  std::vector<Question> questions_;
};

// Records the errors it is shown.
class RecordingErrorReport final : public ErrorReport {
 public:
  void Show(const NumberedError& error) override {
    codes.push_back(error.code());
    messages.push_back(ErrorMessage(error));
  }
  std::vector<int> codes;
  QStringList messages;
};

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// One window over real files (which fail only when a test asks them to), with scripted dialogs
// and a folder for its files. Its settings live in the INI file `settings_file`, or in a folder
// of their own when that is empty; two windows can share them as two runs of the program do.
struct Window {
  explicit Window(std::chrono::milliseconds progress_delay = Form1::kProgressDelay,
                  const std::string& settings_file = {})
      : settings(Q(settings_file.empty() ? settings_dir.File("Kelvane.conf") : settings_file)),
        form({.state = state,
              .files = files,
              .dialog = dialog,
              .mask_dialog = mask_dialog,
              .report = report,
              .settings = settings,
              .cancel = cancel},
             progress_delay) {}

  // Starts the window with `bytes` as the input chosen in the Open dialog.
  std::string StartWith(const std::string& bytes) {
    const std::string path = dir.Write("in.txt", bytes);
    dialog.Choose(Q(path));
    form.Start();
    return path;
  }

  template <typename T = QWidget>
  T* Get(const char* name) {
    T* widget = form.findChild<T*>(QLatin1String(name));
    if (widget == nullptr) qFatal("no control named %s", name);
    return widget;
  }
  QLineEdit* Text1() { return Get<QLineEdit>("Text1"); }
  QLineEdit* Text2() { return Get<QLineEdit>("Text2"); }
  void Click(const char* button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }

  // Clicks `button` and answers its Save dialog with `name` in the folder; returns the full path.
  std::string ClickAndSave(const char* button, const char* name) {
    const std::string path = dir.File(name);
    dialog.Choose(Q(path));
    Click(button);
    return path;
  }

  TempDir dir;
  TempDir settings_dir;
  FailingFileSystem files;
  InputState state{files};
  CancelToken cancel;
  ScriptedDialog dialog;
  ScriptedDialog mask_dialog;
  RecordingErrorReport report;
  WindowSettings settings;
  Form1 form;
};

// Answers the next modal file dialog as a person would: `answer` gets the dialog once it is up.
inline void WhenFileDialogShows(std::function<void(QFileDialog*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
  });
  poll->start(10);
}

// Puts `name` into the dialog's file name box and presses Enter. (Typing it key by key would open
// the completer, which takes the first Enter.)
inline void EnterPath(QFileDialog* dialog, const QString& name) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit != nullptr);
  edit->setText(name);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace kelvane::testing
