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

#include "engine/input_facts.h"
#include "engine/input_sample.h"
#include "engine/mask_suggestion.h"
#include "engine/run_settings.h"
#include "ui/background_run.h"
#include "ui/mask_history.h"
#include "ui/window_settings.h"

class QAction;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QPushButton;

namespace kelvane {

class AlignedBoxes;
class CappedLabel;
class CancelToken;
class CellGrid;
class ColumnRuler;
class ColumnLineEdit;
class CommonDialog;
class ErrorReport;
class FileSystem;
class InputState;
class LatestJob;
class PreparedRun;
class SettingsPanel;
struct RunStatus;

// Kelvane's one window: the first line of the input, the mask beneath it, the instructions and the
// three commands; under them the carry mask and its patterns, column for column with the mask,
// and how the runs convert, read and write (the output format, trim, the keep and skip patterns,
// form feeds, the encoding, the line ends, the amounts and dates), a status line that tells what
// the input is, where the next run starts and how the last one ended, the input's first lines
// under a column ruler with the mask's columns tinted and the carry lines on a tint of their own,
// and the preview of what the next run writes, its carried fields on that tint, which follows
// every keystroke; Save Mask and Load Mask (Ctrl+S and Ctrl+L, and in the mask box's context
// menu); a file dropped on it opens as with New File. It owns the input state for the program's
// whole life.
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
  // The Save dialog for a run's output, and at the input's end the question before replacing a
  // file; false when the user chose none.
  bool ChooseOutput();
  void SaveMask_Click();
  // Suggests a mask from every line of the input that the settings keep, on a worker with its
  // progress and Cancel, and puts it into the mask box as one undo step, with the column mode it
  // needs; the near-gaps it finds are marked on the ruler.
  void SuggestMask_Click();
  // Shows the first line that breaks near-gap `index` of the last suggestion.
  void ShowNearGap(int index);
  // A click or a drag on the ruler, or Ctrl+Space in the mask box, marks or clears columns of
  // the mask (ClickedMask, DraggedMask): each gesture one undo step of the mask box.
  void BeginMaskGesture();
  void ApplyMaskGesture(const QString& mask);

  void LoadMask_Click();
  // Up and Down step through the masks of the last runs; false for any other key.
  bool Text2_KeyDown(const QKeyEvent& event);
  void Text2_ContextMenu(const QPoint& position);
  // Adds "Use this line for the column names" to the view's menu for line `line` (-1: none).
  void View_ContextMenu(QMenu* menu, int line);

  // The settings of a run of `conversion` as the controls set them, with the mask typed.
  RunSettings CurrentSettings(const ConversionType& conversion) const;
  // Follows a change of the settings panel: what it changed is shown anew, and kept for the
  // next start.
  void SettingsChanged();

  // The view of the input's first lines, their dimming and the preview, from the input and the
  // controls; RefreshPreview alone follows the mask.
  void RefreshAll();
  // `line`, line `number` of the input, as a run sees it: without a UTF-8 byte-order mark, which
  // is no column, and without the form feeds the run ignores, so that the mask lines up with
  // what comes after them.
  std::string_view AsTheRunSees(std::string_view line, std::uint64_t number) const;
  // Shows the input's first line in Text1.
  void ShowFirstLine();
  // The view shows the input's first lines: once the view's job has tried the patterns, those
  // they pass over dimmed, the carry lines on the carry tint and the lines that clear the
  // carried values with their numbers on it.
  void RefreshView();
  // The preview's job makes what the next run writes of CurrentLine and the lines after it.
  void RefreshPreview();
  // What the preview's note says of a preview of `previewed` from line `current`.
  static QString PreviewNoteText(const ConversionType& previewed, std::uint64_t current,
                                 bool at_end, bool none);
  // After a moment without an answer from a job, the window says it is still at it.
  void WatchSlowJobs();
  void ShowSlowJobs();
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
  // Runs `work` on the worker, `what` said in the status line, and returns when it has ended,
  // with what it threw; meanwhile the window shows a busy cursor and, for a long job, the
  // progress `work` reports and a Cancel button, and takes no other input.
  std::exception_ptr RunOnWorker(const QString& what,
                                 const std::function<void(const RunProgress&)>& work);
  // Converts the rest of the input into `path` as `run` says, `header` its header row, in a
  // thread of its own, and returns when the run has ended; meanwhile the window shows a busy
  // cursor and, for a long run, the progress and a Cancel button, and takes no other input.
  // Throws what the run threw.
  void Convert(const QString& path, const PreparedRun& run,
               const std::optional<std::string>& header);
  // Shows the progress of a run that has read `read` bytes of `size` (0: not known yet).
  void ShowProgress(std::uint64_t read, std::uint64_t size);
  // Disables the window's controls for a run, or for a suggestion, and says `what` goes on in the
  // status line; EndRun undoes it.
  void BeginRun(const QString& what);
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
  // The least height of a window as wide as its first size whose view and preview each show
  // three lines.
  int RowsOfLinesHeight() const;
  // On a screen too low for the whole label, four lines of status and the preview's note beside
  // three lines each of the view and the preview, they give up lines beyond the first: the label
  // keeps the buttons' height, the status two lines and the note one.
  void ShortenLabels();

  // The controls, each named as its objectName.
  CellGrid* Text1 = nullptr;
  ColumnLineEdit* Text2 = nullptr;
  CappedLabel* Label1 = nullptr;
  QPushButton* ProcessMask = nullptr;
  QPushButton* NewFile = nullptr;
  QPushButton* ProcessNumbers = nullptr;
  QAction* SaveMask = nullptr;
  QAction* SuggestMask = nullptr;
  QAction* LoadMask = nullptr;
  AlignedBoxes* TextBoxes = nullptr;
  // What stands below the seed's controls, top to bottom: the settings of the runs, the status
  // line with the progress and Cancel of a run and its offers, the ruler and the view of the
  // input's first lines, and the preview.
  QWidget* Below = nullptr;
  SettingsPanel* Settings = nullptr;
  CappedLabel* Status = nullptr;
  // The offers the status line makes in one click.
  QPushButton* UseUtf8 = nullptr;
  QPushButton* UseLfEnds = nullptr;
  QPushButton* UseDefaults = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* Cancel = nullptr;
  ColumnRuler* Ruler = nullptr;
  CellGrid* View = nullptr;
  QComboBox* PreviewOf = nullptr;
  CappedLabel* PreviewNote = nullptr;
  QLabel* CaretColumn = nullptr;
  CellGrid* Preview = nullptr;

  // What the window works with.
  InputState& state_;
  FileSystem& files_;
  CommonDialog& CommonDialog1;
  CommonDialog& mask_dialog_;
  ErrorReport& error_report_;
  WindowSettings& window_settings_;
  CancelToken& cancel_;
  std::chrono::milliseconds progress_delay_;
  BackgroundRun runner_;
  MaskHistory mask_history_;

  // The settings the window shows the input with: the panel's, as of its last change.
  RunSettings shown_settings_;
  // What the opened input is; nothing while none is open.
  InputFacts input_;
  // The input's first line, which Text1 shows whatever the runs have read since.
  std::string first_line_;
  // The input's first lines as the view shows them, and how many of them the selection keeps
  // (carry lines are never kept); whether the selection's patterns failed to compile.
  InputSample sample_;
  std::size_t kept_lines_ = 0;
  bool selection_failed_ = false;
  // Whether the carry or the clear pattern failed to compile, or on a line shown.
  bool carry_failed_ = false;
  // The jobs that try the patterns on the lines shown and make the preview, and the timer after
  // which the window says one is still at it; whether the view's is.
  LatestJob* view_job_ = nullptr;
  LatestJob* preview_job_ = nullptr;
  // The application's focus changes, heard for the ruler; dropped before the window's own parts
  // go, since closing the window moves the focus once more.
  QMetaObject::Connection focus_changes_;
  QTimer* slow_jobs_ = nullptr;
  bool view_slow_ = false;
  // The settings kept from before that the file just opened got, for the status line; empty when
  // none or once the settings change.
  QString carried_note_;
  // The lines after CurrentLine that the preview shows, read from `following_from_` on; kept
  // while the mask and the settings change, until a run or an open moves the input.
  InputSample following_;
  std::optional<LinePosition> following_from_;
  // Said once in the status line after the input was opened again (for new line ends).
  QString reopened_note_;
  // The near-gaps of the last suggestion, as the ruler marks them, and what it found.
  std::vector<NearGap> near_gaps_;
  // The mask box's text when the ruler's gesture began, and whether the gesture changed it.
  QString gesture_base_;
  bool gesture_applied_ = false;
  QString suggestion_note_;
  int column_offset_ = 0;
  bool aligning_ = false;
  // How the last run on this input ended; nothing before the first one.
  std::unique_ptr<RunStatus> last_run_;
  // What gives back to each control the enabled state it had before the run.
  std::vector<std::function<void()>> undo_after_run_;
  QWidget* focus_before_run_ = nullptr;
  QSize first_size_;              // the size the window opened at when none was kept
  bool close_after_run_ = false;  // the window was closed during the run
};

}  // namespace kelvane
