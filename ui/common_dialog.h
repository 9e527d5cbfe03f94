#pragma once

#include <QString>
#include <array>
#include <optional>
#include <utility>

class QWidget;

namespace kelvane {

// The file dialog component: one Open and one Save dialog sharing one FileName. FileName is empty
// before the first choice, holds the path last chosen in either dialog, is left unchanged by a
// cancelled dialog, and is where the next dialog starts. While it is empty, each dialog starts in
// its own start folder.
class CommonDialog {
 public:
  enum class Kind { kOpen, kSave };

  virtual ~CommonDialog() = default;

  // Shows the modal Open dialog; false when it was cancelled.
  bool ShowOpen();
  // Shows the modal Save As dialog; false when it was cancelled. With `ask_to_replace` false the
  // dialog does not ask before an existing file is chosen: the caller asks its own question.
  bool ShowSave(bool ask_to_replace = true);
  const QString& FileName() const { return file_name_; }
  // Makes `path` FileName, as if it had been chosen in a dialog.
  void SetFileName(const QString& path) { file_name_ = path; }
  // Where the dialog of `kind` starts while FileName is empty (a folder kept from an earlier run
  // of the program, say); empty, the default, leaves it to Qt: the working folder.
  void SetStartFolder(Kind kind, const QString& folder);

 protected:
  // Asks the user for a path, starting at `start`; nothing when the dialog was cancelled.
  virtual std::optional<QString> Ask(Kind kind, const QString& start) = 0;
  // Whether the Save dialog being shown asks before an existing file is chosen.
  bool ask_to_replace() const { return ask_to_replace_; }

 private:
  bool Show(Kind kind);

  QString file_name_;
  std::array<QString, 2> start_folders_;  // by Kind
  bool ask_to_replace_ = true;
};

// The component over Qt's file dialog. Its options say what the dialogs show; the defaults are
// Qt's own: no filter, Qt's titles, no default extension. The Save dialog asks before replacing
// an existing file.
class QtFileDialog final : public CommonDialog {
 public:
  struct Options {
    QString name;        // the dialog's objectName
    QString open_title;  // empty: Qt's own
    QString save_title;
    QString filter;  // "Kelvane masks (*.kmask)"; empty: every file
    QString suffix;  // given to a name typed without an extension; empty: none
  };

  // The dialogs for saved masks: Load Mask (the Open kind) and Save Mask (the Save kind), which
  // show "Kelvane masks (*.kmask)" files and give a name typed without an extension ".kmask".
  static Options ForMasks();

  explicit QtFileDialog(QWidget* parent = nullptr) : QtFileDialog({}, parent) {}
  QtFileDialog(Options options, QWidget* parent = nullptr)
      : options_(std::move(options)), parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

 protected:
  std::optional<QString> Ask(Kind kind, const QString& start) override;

 private:
  Options options_;
  QWidget* parent_;
};

}  // namespace kelvane
