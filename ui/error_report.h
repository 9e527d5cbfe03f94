#pragma once

#include <QString>

class QWidget;

namespace kelvane {

class NumberedError;

// The text that reports `error` to the user: "Error 53: file not found", then the path and the
// system's reason on lines of their own where the error has them.
QString ErrorMessage(const NumberedError& error);

// Shows a failure to the user.
class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  virtual void Show(const NumberedError& error) = 0;
};

// A modal message box with the caption "Kelvane" that shows the message as plain text.
class MessageBoxErrorReport final : public ErrorReport {
 public:
  explicit MessageBoxErrorReport(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Show(const NumberedError& error) override;

 private:
  QWidget* parent_;
};

}  // namespace kelvane
