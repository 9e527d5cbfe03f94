#pragma once

#include <QString>

class QWidget;

namespace kelvane {

class NumberedError;

// Shows a failure to the user.
class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  virtual void Show(const NumberedError& error) = 0;
  // Asks `question`, No the default answer; true for Yes.
  virtual bool Ask(const QString& question) = 0;
};

// A modal message box with the caption "Kelvane" that shows the message as plain text.
class MessageBoxErrorReport final : public ErrorReport {
 public:
  explicit MessageBoxErrorReport(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Show(const NumberedError& error) override;
  bool Ask(const QString& question) override;

 private:
  QWidget* parent_;
};

}  // namespace kelvane
