#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encoding.h"
#include "engine/field_format.h"
#include "engine/input_sample.h"
#include "engine/mask_file.h"
#include "ui/mask_history.h"
#include "ui/window_settings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kelvane {

class AlignedBoxes;
class CancelToken;
class CellGrid;
class ColumnRuler;
class ColumnLineEdit;
class CommonDialog;
class Conversion;
class ErrorReport;
class FileSystem;
class InputState;
class LineSelection;
struct RunOptions;
struct RunStatus;

// Kelvane's one window: the first line of the input, the mask beneath it, the instructions and the
// three commands; under them how the runs convert, read and write (the output format, trim, the
// keep and skip patterns, form feeds, the encoding, the line ends), a status line that tells what
// the input is, where the next run starts and how the last one ended, the input's first lines
// under a column ruler with the mask's columns tinted, and the preview of what the next run
// writes, which follows every keystroke; Save Mask and Load Mask (Ctrl+S and Ctrl+L, and in the
// mask box's context menu); a file dropped on it opens as with New File. It owns the input state
// for the program's whole life.
//
// A run goes on in a thread of its own while the window takes no input but its Cancel button;
// closing the window during a run cancels the run and closes the window once the run has ended.
class Form1 final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kProgressDelay{500};

  // What the window works with; each part must outlive it.
  struct Parts {
    InputState& state;
    FileSystem& files;          // reads and writes saved masks
    CommonDialog& dialog;       // CommonDialog1: the Open and Save dialogs
    CommonDialog& mask_dialog;  // Load Mask (its Open kind) and Save Mask (its Save kind)
    ErrorReport& report;
    WindowSettings& settings;  // the masks of the last runs, the dialogs' folders, the size
    // A run stops once it is set (a stop signal sets it); a run that lasts longer than
    // `progress_delay` shows its progress and a Cancel button that sets it.
    CancelToken& cancel;
  };

  explicit Form1(const Parts& parts, std::chrono::milliseconds progress_delay = kProgressDelay,
                 QWidget* parent = nullptr);
  ~Form1() override;

  // Runs the load handler and then shows the window. The load handler opens `file` (bytes, as a
  // command line gives them) as if it had been chosen in the Open dialog, or without `file` asks
  // for the input with the Open dialog.
  void Start(const std::optional<std::string>& file = std::nullopt);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Event handlers.
  void Form_Load(const std::optional<std::string>& file);
  void Form_Unload();
  void Form_OLEDragDrop(const std::string& path);
  void NewFile_Click();
  void ProcessMask_Click();
  void ProcessNumbers_Click();
  void SaveMask_Click();
  void LoadMask_Click();
  // Up and Down step through the masks of the last runs; false for any other key.
  bool Text2_KeyDown(const QKeyEvent& event);
  void Text2_ContextMenu(const QPoint& position);

  // The conversion, the selection and the run's options as the controls set them. Each throws
  // what the mask, the patterns or the encoding of the patterns are wrong with.
  Conversion MaskConversion() const;
  Conversion NumbersConversion() const;
  LineSelection Selection() const;
  RunOptions Options(const LineSelection& selection) const;
  Encoding CurrentEncoding() const;
  LineEnds CurrentLineEnds() const;
  // The settings of the controls as a mask file holds them, with the mask typed; and back.
  RunSettings Settings() const;
  void ApplySettings(const RunSettings& settings);

  // The view of the input's first lines, their dimming and the preview, from the input and the
  // controls; RefreshPreview alone follows the mask.
  void RefreshAll();
  // `line`, line `number` of the input, as a run sees it: without a UTF-8 byte-order mark, which
  // is no column, and without the form feeds the run ignores, so that the mask lines up with
  // what comes after them.
  std::string_view AsTheRunSees(std::string_view line, std::uint64_t number) const;
  // Shows the input's first line in Text1.
  void ShowFirstLine();
  void RefreshView();
  void RefreshPreview();
  // The lines after CurrentLine, which begin at `next`, for the preview.
  const InputSample& Following(LinePosition next);
  // The mask's columns tinted on the line, the view and the ruler; none for a bad mask.
  void RefreshHighlight();
  // Every grid and box shows the same first column and begins column 0 at the same place.
  void ScrollAllTo(int column);
  void AlignColumns();
  void ShowCaretColumn();
  // Reopens the input from its first line, with the line ends now set.
  void ReopenInput();
  void EncodingChanged();
  void SettingsChanged();

  void GetNewFile();
  // Makes `path` the input as if it had been chosen in the Open dialog: FileName and the folder
  // kept for the next start of the program follow it, and the window shows its first line.
  void OpenGivenFile(const std::string& path);
  // Opens `path` (FileName's bytes) as the input and shows its first line.
  void OpenInput(const std::string& path);
  // New File's steps around `open`: the conversion buttons are disabled while a new input is
  // opened and enabled again once it is open; after a failure they stay disabled.
  void ReplaceInput(const std::function<void()>& open);
  // Takes a drag that carries one local file, wherever it is over the window; a drop opens the
  // file once the drop is over. Refuses it during a run. Returns false for any other drag, which
  // is left to the box under it.
  bool TakeDrag(QDropEvent* event);
  // Keeps the folder of `path`, chosen in a dialog of that kind, for the next start.
  void RememberFolder(WindowSettings::Dialog dialog, const QString& path);
  void RememberMask(const QString& mask);
  // Converts the rest of the input into `path` in a thread of its own, and returns when the run
  // has ended; meanwhile the window shows a busy cursor and, for a long run, the progress and a
  // Cancel button, and takes no other input. Throws what the run threw.
  void Convert(const QString& path, const Conversion& conversion, const RunOptions& options);
  // Disables the window's controls for a run and shows that it goes on; EndRun undoes it.
  void BeginRun(const QString& path);
  void EndRun();
  // The caption and the status line, from the input state and the last run.
  void ShowStatus();
  // Fails with bad file name or number (52) when no input is open, so that a command asks for no
  // output it could not write.
  void RequireInput() const;

  // Runs one handler; a failure becomes one error report, and the program goes on. Then the
  // status line follows, and a window closed during the handler's run closes.
  void Dispatch(void (Form1::*handler)());
  void Dispatch(const std::function<void()>& handler);

  void CreateControls();
  void ConnectControls();
  // Puts the controls where the window's width wants them, and keeps the window tall enough for
  // them.
  void PlaceControls();
  // The size the window opens at on its screen when none was kept.
  QSize FirstSize() const;

  CellGrid* Text1 = nullptr;
  ColumnLineEdit* Text2 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* ProcessMask = nullptr;
  QPushButton* NewFile = nullptr;
  QPushButton* ProcessNumbers = nullptr;
  QAction* SaveMask = nullptr;
  QAction* LoadMask = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* Cancel = nullptr;
  AlignedBoxes* text_boxes_ = nullptr;
  // How the runs convert, read and write.
  QComboBox* format_ = nullptr;
  QCheckBox* trim_ = nullptr;
  QLineEdit* keep_ = nullptr;
  QLineEdit* skip_ = nullptr;
  QCheckBox* ignore_form_feed_ = nullptr;
  QComboBox* encoding_ = nullptr;
  QCheckBox* lf_ends_lines_ = nullptr;
  QComboBox* newline_ = nullptr;
  QLabel* caret_column_ = nullptr;
  // The offers the status line makes in one click.
  QPushButton* use_utf8_ = nullptr;
  QPushButton* use_lf_ = nullptr;
  ColumnRuler* ruler_ = nullptr;
  CellGrid* view_ = nullptr;
  QComboBox* preview_of_ = nullptr;
  QLabel* preview_note_ = nullptr;
  CellGrid* preview_ = nullptr;
  // What stands below the seed's controls, top to bottom: the settings of the runs, the status
  // line with the progress and Cancel of a run and its offers, the ruler and the view of the
  // input's first lines, and the preview.
  QWidget* below_ = nullptr;
  QVBoxLayout* below_layout_ = nullptr;
  InputState& state_;
  FileSystem& files_;
  CommonDialog& CommonDialog1;
  CommonDialog& mask_dialog_;
  ErrorReport& error_report_;
  WindowSettings& settings_;
  CancelToken& cancel_;
  std::chrono::milliseconds progress_delay_;
  MaskHistory mask_history_;
  // The input's path (bytes) as it was opened, its size, its first MiB (read by a file of the
  // window's own) and whether they look like LF-only text or like UTF-8 with characters beyond
  // ASCII; they tell about the input while one is open.
  std::string input_path_;
  std::optional<std::uint64_t> input_size_;
  // The input's first line, which Text1 shows whatever the runs have read since.
  std::string first_line_;
  std::string input_head_;
  bool input_lf_only_ = false;
  bool input_utf8_ = false;
  // The input's first lines as the view shows them, and how many of them the selection keeps.
  InputSample sample_;
  // The lines after CurrentLine that the preview shows, read from `following_from_` on; kept
  // while the mask and the settings change, until a run or an open moves the input.
  InputSample following_;
  std::optional<LinePosition> following_from_;
  std::size_t kept_lines_ = 0;
  std::optional<std::string> selection_error_;
  // Said once in the status line after the input was opened again (for new line ends).
  QString reopened_note_;
  int column_offset_ = 0;
  bool aligning_ = false;
  bool applying_settings_ = false;
  // How the last run on this input ended; nothing before the first one.
  std::unique_ptr<RunStatus> last_run_;
  // What gives back to each control the enabled state it had before the run.
  std::vector<std::function<void()>> undo_after_run_;
  QWidget* focus_before_run_ = nullptr;
  QSize first_size_;              // the size the window opened at when none was kept
  bool running_ = false;          // a conversion is in progress
  bool close_after_run_ = false;  // the window was closed during the run
};

}  // namespace kelvane
