#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "textfile/numbered_error.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"

namespace kelvane::testing {

// A file dialog component that answers from a script instead of asking a person.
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

}  // namespace kelvane::testing
