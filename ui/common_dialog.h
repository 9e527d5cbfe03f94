#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace kelvane {

// The file dialog component: one Open and one Save dialog sharing one FileName. FileName is empty
// before the first choice, holds the path last chosen in either dialog, is left unchanged by a
// cancelled dialog, and is where the next dialog starts.
class CommonDialog {
 public:
  virtual ~CommonDialog() = default;

  // Shows the modal Open dialog; false when it was cancelled.
  bool ShowOpen();
  // Shows the modal Save As dialog; false when it was cancelled.
  bool ShowSave();
  const QString& FileName() const { return file_name_; }

 protected:
  enum class Kind { kOpen, kSave };
  // Asks the user for a path, starting at `start`; nothing when the dialog was cancelled.
  virtual std::optional<QString> Ask(Kind kind, const QString& start) = 0;

 private:
  bool Show(Kind kind);

  QString file_name_;
};

// The component over Qt's file dialogs, with Qt's defaults: no filter, no title of its own, no
// default extension. The Save dialog asks before replacing an existing file.
class QtCommonDialog final : public CommonDialog {
 public:
  explicit QtCommonDialog(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

 protected:
  std::optional<QString> Ask(Kind kind, const QString& start) override;

 private:
  QWidget* parent_;
};

}  // namespace kelvane
