#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/conversion_run.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/cancel_token.h"
#include "textfile/numbered_error.h"
#include "ui/cell_grid.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/form1.h"
#include "ui/latest_job.h"
#include "ui/status_text.h"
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
  // Records the question and gives `answer`.
  bool Ask(const QString& question) override {
    questions.push_back(question);
    return answer;
  }
  std::vector<int> codes;
  QStringList messages;
  QStringList questions;
  bool answer = true;
};

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// The files of `real`, whose reads can be held: once HoldReadsAfter(n) was called, a file read
// past its first n bytes waits until Release(). A run kept waiting so stays in progress for as
// long as a test needs; Release lets it go on.
class HoldingFileSystem final : public FileSystem {
 public:
  explicit HoldingFileSystem(FileSystem& real) : real_(real) {}
  ~HoldingFileSystem() override { Release(); }

  void HoldReadsAfter(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    limit_ = bytes;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    limit_ = kNoLimit;
    released_.notify_all();
  }

  std::optional<FileId> Identify(const std::string& path) override { return real_.Identify(path); }
  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return std::make_unique<HeldFile>(real_.OpenForReading(path), *this);
  }
  std::unique_ptr<File> OpenForWriting(const std::string& path) override {
    return real_.OpenForWriting(path);
  }

 private:
  static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

  class HeldFile final : public File {
   public:
    HeldFile(std::unique_ptr<File> real, HoldingFileSystem& files)
        : real_(std::move(real)), files_(files) {}
    FileId Id() const override { return real_->Id(); }
    std::optional<std::uint64_t> Size() const override { return real_->Size(); }
    std::size_t Read(std::span<char> buffer) override {
      std::uint64_t room = 0;
      {
        std::unique_lock lock(files_.mutex_);
        files_.released_.wait(lock, [&] { return read_ < files_.limit_; });
        room = files_.limit_ - read_;
      }
      const std::size_t n = real_->Read(buffer.first(std::min<std::uint64_t>(buffer.size(), room)));
      read_ += n;
      return n;
    }
    std::size_t Write(std::string_view bytes) override { return real_->Write(bytes); }
    void Truncate(std::uint64_t length) override { real_->Truncate(length); }
    void Close() override { real_->Close(); }

   private:
    std::unique_ptr<File> real_;
    HoldingFileSystem& files_;
    std::uint64_t read_ = 0;
  };

  FileSystem& real_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t limit_ = kNoLimit;
};

// One window over real files (which fail or wait only when a test asks them to), with scripted
// dialogs and a folder for its files. Its settings live in the INI file `settings_file`, or in a
// folder of their own when that is empty; two windows can share them as two runs of the program
// do. Its input lines may be at most `longest_line` bytes long (0: as memory allows).
struct Window {
  explicit Window(std::chrono::milliseconds progress_delay = Form1::kProgressDelay,
                  const std::string& settings_file = {}, std::uint64_t longest_line = 0)
      : state(held_files, LongestLine(longest_line)),
        settings(Q(settings_file.empty() ? settings_dir.File("Kelvane.conf") : settings_file)),
        form({.state = state,
              .files = held_files,
              .dialog = dialog,
              .mask_dialog = mask_dialog,
              .report = report,
              .settings = settings,
              .cancel = cancel},
             progress_delay) {}
  static ChannelOptions LongestLine(std::uint64_t bytes) {
    ChannelOptions options;
    options.longest_line = bytes;
    return options;
  }
  // A run that a test left waiting goes on, so that the input can be closed.
  ~Window() { held_files.Release(); }

  // Starts the window with `bytes` as the input chosen in the Open dialog.
  std::string StartWith(const std::string& bytes) {
    const std::string path = dir.Write("in.txt", bytes);
    dialog.Choose(Q(path));
    form.Start();
    return path;
  }

  // Waits until the jobs of the view and the preview have shown their results.
  void Settle() {
    const QList<LatestJob*> jobs = form.findChildren<LatestJob*>();
    QDeadlineTimer deadline(10000);
    const auto idle = [&jobs] {
      return std::all_of(jobs.begin(), jobs.end(),
                         [](const LatestJob* job) { return job->idle(); });
    };
    while (!idle() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!idle()) qFatal("the jobs of the view and the preview did not end");
  }

  // A control, once what the jobs compute is shown.
  template <typename T = QWidget>
  T* Get(const char* name) {
    Settle();
    T* widget = form.findChild<T*>(QLatin1String(name));
    if (widget == nullptr) qFatal("no control named %s", name);
    return widget;
  }
  CellGrid* Text1() { return Get<CellGrid>("Text1"); }
  // The characters of the line Text1 shows, as they are copied.
  QString Line1() { return Shown(*Text1(), 0); }
  // The characters of line `i` of `grid`, as they are copied, without the line's end.
  static QString Shown(const CellGrid& grid, int i) {
    QString text;
    for (const Cell& cell : grid.cells(i)) text.append(QString::fromUcs4(&cell.code_point, 1));
    return text;
  }
  QLineEdit* Text2() { return Get<QLineEdit>("Text2"); }
  QString Status() { return Get<QLabel>("Status")->text(); }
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
  HoldingFileSystem held_files{files};
  InputState state;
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
