#pragma once

class QWidget;

namespace kelvane {

class NumberedError;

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
