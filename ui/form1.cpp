#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/carried_values.h"
#include "engine/conversion_run.h"
#include "engine/encoding.h"
#include "engine/input_sample.h"
#include "engine/line_selection.h"
#include "engine/mask_file.h"
#include "engine/mask_suggestion.h"
#include "engine/prepared_run.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"
#include "textfile/numbered_error.h"
#include "ui/aligned_boxes.h"
#include "ui/at_scope_end.h"
#include "ui/capped_label.h"
#include "ui/cell_grid.h"
#include "ui/column_ruler.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/latest_job.h"
#include "ui/line_display.h"
#include "ui/mask_edits.h"
#include "ui/settings_panel.h"
#include "ui/status_text.h"
#include "ui/window_layout.h"

namespace kelvane {

namespace {

const QString kMaskText = QStringLiteral(
    "MASK -- Characters under positions keep those columns. Extra blanks will be clipped.");
const QString kNumbersText =
    QStringLiteral("NUMBERS -- anything other than 0123456789-+. is replaced by blank.");
const QString kMaskPlaceholder = QStringLiteral("PREPARE_MASK_IN_THIS_BOX");
const QString kCrLf = QStringLiteral("\r\n");

// The narrowest the label gets, in characters, before the window stops shrinking.
constexpr int kLabelMinimumColumns = 24;
// The status line's height in lines: what a run tells, where the next starts, a note.
constexpr int kStatusLines = 4;
// How long a job of the view or the preview may take before the window says it is at it.
constexpr std::chrono::milliseconds kSlowJob{150};
// The settings a newly opened file gets from the last one that may not fit it, by their keys;
// Back to the defaults puts these four back.
constexpr std::string_view kCarriedKeys[] = {"keep", "skip", "encoding", "lf-ends-lines"};
// The progress bar's width, and how often it follows the run.
constexpr int kProgressWidthTwips = 2400;
constexpr int kProgressSteps = 1000;

// The system's fixed-pitch font at 9 points. Where that font is not truly fixed-pitch, the first
// family that is: a proportional font would move the mask away from the columns under it.
QFont FixedFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(9);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::TypeWriter);
  if (QFontInfo(font).fixedPitch()) return font;
  QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("Noto Mono"), QStringLiteral("Courier New")};
  families += QFontDatabase::families();
  for (const QString& family : families) {
    if (QFontDatabase::isFixedPitch(family)) {
      font.setFamily(family);
      if (QFontInfo(font).fixedPitch()) return font;
    }
  }
  return font;
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The path that `bytes` name, for FileName and the folders kept: absolute, so that a dialog
// starts there whatever the working folder is then.
QString PathName(const std::string& bytes) {
  return QFileInfo(QFile::decodeName(QByteArray::fromStdString(bytes))).absoluteFilePath();
}

// The one local file that a drag carries, as the bytes of its path (a file manager's URL keeps a
// name's bytes percent-encoded, whatever their encoding); nothing for text, several files or a
// file of another machine.
std::optional<std::string> DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QUrl& url = urls.front();
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

// Writes `text` as the whole of the file `path`, replacing what it held; fails as the file
// system's calls fail, a full disk also at the close.
// Writes `text` as the whole of the file `path`; never over the file `input` (the open input),
// whether the name leads to it before it is opened or the file opened turns out to be it: that
// is file already open (55), the input untouched.
void WriteWholeFile(FileSystem& files, const std::string& path, std::string_view text,
                    const std::optional<FileId>& input) {
  const auto refuse = [&] {
    return NumberedError(ErrorNumber::kFileAlreadyOpen, path, "it is the input");
  };
  if (input && files.Identify(path) == input) throw refuse();
  const std::unique_ptr<File> file = files.OpenForWriting(path);
  if (input && file->Id() == *input) throw refuse();
  file->Truncate(0);
  while (!text.empty()) text.remove_prefix(file->Write(text));
  file->Close();
}

// The error that reports `failure` to the user; nothing for a run the user stopped, where what
// was written stays and there is nothing to report.
std::optional<NumberedError> ReportedError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const NumberedError& error) {
    return error;
  } catch (const Cancelled&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return NumberedError(ErrorNumber::kOutOfMemory);
  } catch (const std::exception& error) {
    return NumberedError(ErrorNumber::kInternalError, {}, error.what());
  } catch (...) {
    return NumberedError(ErrorNumber::kInternalError, {}, "an unknown failure");
  }
}

}  // namespace

Form1::Form1(const Parts& parts, std::chrono::milliseconds progress_delay, QWidget* parent)
    : QWidget(parent),
      state_(parts.state),
      files_(parts.files),
      CommonDialog1(parts.dialog),
      mask_dialog_(parts.mask_dialog),
      error_report_(parts.report),
      window_settings_(parts.settings),
      cancel_(parts.cancel),
      progress_delay_(progress_delay),
      runner_(parts.cancel),
      mask_history_(parts.settings.Masks()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Caption(std::nullopt));
  setAcceptDrops(true);
  // The folders kept from the last run of the program, for the first dialogs of this one.
  using Dialog = WindowSettings::Dialog;
  using Kind = CommonDialog::Kind;
  CommonDialog1.SetStartFolder(Kind::kOpen, window_settings_.LastFolder(Dialog::kOpen));
  CommonDialog1.SetStartFolder(Kind::kSave, window_settings_.LastFolder(Dialog::kSave));
  mask_dialog_.SetStartFolder(Kind::kOpen, window_settings_.LastFolder(Dialog::kMask));
  mask_dialog_.SetStartFolder(Kind::kSave, window_settings_.LastFolder(Dialog::kMask));
  // The patterns are tried on the lines shown, and the preview made, off the window's thread.
  view_job_ = new LatestJob(this);
  view_job_->setObjectName(QStringLiteral("ViewJob"));
  preview_job_ = new LatestJob(this);
  preview_job_->setObjectName(QStringLiteral("PreviewJob"));
  slow_jobs_ = new QTimer(this);
  slow_jobs_->setSingleShot(true);
  slow_jobs_->setInterval(kSlowJob);
  connect(slow_jobs_, &QTimer::timeout, this, &Form1::ShowSlowJobs);
  connect(view_job_, &LatestJob::delivered, this, [this] {
    if (!std::exchange(view_slow_, false)) return;
    ShowStatus();
  });
  CreateControls();
  ConnectControls();
  if (const std::optional<RunSettings> kept = window_settings_.LastRunSettings())
    Settings->setValue(*kept);
  RefreshAll();

  // The design's size where the screen has room for it, grown to most of a larger screen; a size
  // kept from a larger screen is cut to this one. A window as wide as the screen starts at its
  // left edge.
  const QRect available = screen()->availableGeometry();
  const QMargins frame = LikelyFrame({logicalDpiX(), logicalDpiY()});
  first_size_ = FirstSize();
  if (first_size_.height() < RowsOfLinesHeight()) {
    // A screen too low for the settings' pages above the view and the preview: the pages start
    // folded away, and the view and the preview get their room.
    Settings->setExpanded(false);
    first_size_ = FirstSize();
  }
  if (first_size_.height() < RowsOfLinesHeight()) {
    ShortenLabels();
    first_size_ = FirstSize();
  }
  first_size_ = FirstStartSize(first_size_, available, frame);
  QSize opening = first_size_;
  if (const QSize kept = window_settings_.WindowSize(); kept.isValid() && !kept.isEmpty()) {
    opening = FitOnScreen(kept, minimumSize(), available, frame);
  }
  resize(opening);
  PlaceControls();
  if (opening.width() + frame.left() + frame.right() >= available.width()) {
    move(available.topLeft());
  }
}

Form1::~Form1() {
  disconnect(focus_changes_);
  // No job outlives the window it works for.
  view_job_->Stop();
  preview_job_->Stop();
}

void Form1::CreateControls() {
  setFont(FixedFont());
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const SeedPlaces places = layout.Place(layout.DesignSize(), 0);
  const auto make = [](auto* widget, const char* name, const QString& text) {
    widget->setObjectName(QLatin1String(name));
    widget->setText(text);
    return widget;
  };

  // The line over the mask box, column for column, in one widget that scrolls them together.
  TextBoxes = new AlignedBoxes(this);
  TextBoxes->setObjectName(QStringLiteral("TextBoxes"));
  TextBoxes->setGeometry(places.text_boxes);
  TextBoxes->Place(places.text1, places.text2);
  // Read-only by its nature: the line is there to be read and copied, and to type the mask under.
  Text1 = TextBoxes->line();
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setSingleLine("Text1");
  Text2 = make(TextBoxes->mask(), "Text2", QStringLiteral("Text2"));
  // Qt's default limit of 32767 characters would cut long masks.
  Text2->setMaxLength(std::numeric_limits<int>::max());

  Label1 = make(new CappedLabel(this), "Label1", QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setWordWrap(true);
  // The design's label reaches past the right edge of the client area; its text stays inside.
  const int overhang = places.label.right() + 1 - layout.DesignSize().width();
  Label1->setContentsMargins(0, 0, std::max(0, overhang), 0);
  // Alt and the underlined letter press a button; Enter presses the button that has the focus.
  ProcessMask = make(new QPushButton(this), "ProcessMask", QStringLiteral("Process-&Mask"));
  NewFile = make(new QPushButton(this), "NewFile", QStringLiteral("New &File"));
  ProcessNumbers =
      make(new QPushButton(this), "ProcessNumbers", QStringLiteral("Process-&Numbers"));

  // Below the seed's controls: how the runs convert, read and write; the status line, and during
  // a long run its progress and Cancel; the ruler over the input's first lines; the preview.
  Below = new QWidget(this);
  Below->setObjectName(QStringLiteral("Below"));
  const auto labelled = [this](QWidget* control, const QString& text, QLayout* row) {
    auto* label = new QLabel(text, Below);
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control);
  };
  Settings = new SettingsPanel(Below);
  CaretColumn = new QLabel(Below);
  CaretColumn->setObjectName(QStringLiteral("CaretColumn"));
  CaretColumn->setTextFormat(Qt::PlainText);
  CaretColumn->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CaretColumn->setMinimumWidth(
      CaretColumn->fontMetrics().horizontalAdvance(QStringLiteral("column 000,000")));

  Status = new CappedLabel(Below);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setTextFormat(Qt::PlainText);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A long path is cut at the window's edge rather than widening the window; its tip shows it.
  Status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Status->setFixedHeight(kStatusLines * Status->fontMetrics().lineSpacing() + 2 * Status->margin());
  UseUtf8 = make(new QPushButton(Below), "UseUtf8", QStringLiteral("Read as &utf-8"));
  UseUtf8->hide();
  UseLfEnds = make(new QPushButton(Below), "UseLfEnds", QStringLiteral("LF ends &lines"));
  UseLfEnds->hide();
  UseDefaults = make(new QPushButton(Below), "UseDefaults", QStringLiteral("Back to the defaults"));
  UseDefaults->setToolTip(
      QStringLiteral("Puts the patterns, the encoding and the line ends back to their defaults"));
  UseDefaults->hide();
  Progress = new QProgressBar(Below);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setRange(0, kProgressSteps);
  Progress->setFixedWidth(TwipsToPixels(kProgressWidthTwips, logicalDpiX()));
  Progress->hide();
  Cancel = make(new QPushButton(Below), "Cancel", QStringLiteral("Cancel"));
  Cancel->setFixedSize(places.new_file.size());
  Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  Cancel->setCursor(Qt::ArrowCursor);  // the window around it shows that it is busy
  Cancel->hide();
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(Status, 1, Qt::AlignTop);
  row->addWidget(UseUtf8, 0, Qt::AlignTop);
  row->addWidget(UseLfEnds, 0, Qt::AlignTop);
  row->addWidget(UseDefaults, 0, Qt::AlignTop);
  row->addWidget(Progress, 0, Qt::AlignTop);
  row->addWidget(Cancel, 0, Qt::AlignTop);

  View = new CellGrid(Below);
  View->setObjectName(QStringLiteral("View"));
  View->setRowsHint(12);
  Ruler = new ColumnRuler(Below);
  Ruler->setObjectName(QStringLiteral("Ruler"));
  Ruler->setGrid(View);
  PreviewOf = new QComboBox(Below);
  PreviewOf->setObjectName(QStringLiteral("PreviewOf"));
  for (const ConversionType* conversion : Conversions()) {
    PreviewOf->addItem(QString::fromUtf8(conversion->preview));
  }
  PreviewNote = new CappedLabel(Below);
  PreviewNote->setObjectName(QStringLiteral("PreviewNote"));
  PreviewNote->setTextFormat(Qt::PlainText);
  PreviewNote->setWordWrap(true);
  PreviewNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Preview = new CellGrid(Below);
  Preview->setObjectName(QStringLiteral("Preview"));
  Preview->setRowsHint(8);
  auto* preview_row = new QHBoxLayout;
  preview_row->setContentsMargins(0, 0, 0, 0);
  labelled(PreviewOf, QStringLiteral("&Preview of"), preview_row);
  preview_row->addWidget(PreviewNote, 1);
  preview_row->addWidget(CaretColumn);

  auto* below = new QVBoxLayout(Below);
  below->setContentsMargins(0, 0, 0, 0);
  below->addWidget(Settings);
  below->addLayout(row);
  // The ruler stands right on the view.
  auto* viewed = new QVBoxLayout;
  viewed->setSpacing(0);
  viewed->addWidget(Ruler);
  viewed->addWidget(View, 1);
  below->addLayout(viewed, 3);
  below->addLayout(preview_row);
  below->addWidget(Preview, 2);

  for (QPushButton* button :
       {ProcessMask, NewFile, ProcessNumbers, UseUtf8, UseLfEnds, UseDefaults, Cancel}) {
    button->setAutoDefault(true);
  }
  // The seed's controls in their order, then the others as they are read: the carry's row
  // under the buttons, the settings, the view and the preview.
  std::vector<QWidget*> order = {Text1, Text2, ProcessMask, NewFile, ProcessNumbers};
  for (QWidget* control : Settings->carryControls()) order.push_back(control);
  for (QWidget* control : Settings->controls()) order.push_back(control);
  order.insert(order.end(), {UseUtf8, UseLfEnds, UseDefaults, Cancel, PreviewOf, View, Preview});
  for (auto it = order.begin(); it + 1 != order.end(); ++it) setTabOrder(*it, *(it + 1));

  // Window shortcuts: they work wherever the focus is in the window.
  SaveMask = new QAction(QStringLiteral("&Save Mask\u2026"), this);
  SaveMask->setObjectName(QStringLiteral("SaveMask"));
  SaveMask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  LoadMask = new QAction(QStringLiteral("&Load Mask\u2026"), this);
  LoadMask->setObjectName(QStringLiteral("LoadMask"));
  LoadMask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  addAction(SaveMask);
  addAction(LoadMask);
  SuggestMask = new QAction(QStringLiteral("Su&ggest Mask"), this);
  SuggestMask->setObjectName(QStringLiteral("SuggestMaskAction"));
  SuggestMask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  SuggestMask->setToolTip(
      QStringLiteral("Reads every line the settings keep and puts a mask for their columns into "
                     "the mask box (Ctrl+G)"));
  addAction(SuggestMask);
  Settings->setSuggestAction(SuggestMask);
  // Back to the mask box from anywhere in the window.
  auto* to_mask = new QAction(QStringLiteral("To the mask box"), this);
  to_mask->setObjectName(QStringLiteral("ToMaskBox"));
  to_mask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  connect(to_mask, &QAction::triggered, this, [this] { Text2->setFocus(Qt::ShortcutFocusReason); });
  addAction(to_mask);

  // The boxes take dragged text as line edits do, but a dragged file is the window's; Alt and a
  // letter never types into them; Text2 also has Up and Down for the masks of the last runs, and
  // its own context menu.
  Text1->installEventFilter(this);
  Text2->installEventFilter(this);
  for (QLineEdit* box : Settings->findChildren<QLineEdit*>()) box->installEventFilter(this);
  Text2->setContextMenuPolicy(Qt::CustomContextMenu);
  // Where the grids stand decides where their columns begin.
  for (QWidget* placed :
       std::initializer_list<QWidget*>{Below, Settings->carryMask(), View, Preview}) {
    placed->installEventFilter(this);
  }

  const int label_minimum = kLabelMinimumColumns * Label1->fontMetrics().averageCharWidth();
  // The rows of settings below the seed's controls stay whole too.
  setMinimumWidth(layout.MinimumWidth(label_minimum, Below->minimumSizeHint().width()));
}

void Form1::ConnectControls() {
  connect(NewFile, &QPushButton::clicked, this, [this] { Dispatch(&Form1::NewFile_Click); });
  connect(ProcessMask, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessMask_Click); });
  connect(ProcessNumbers, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessNumbers_Click); });
  connect(Cancel, &QPushButton::clicked, this, [this] { cancel_.Request(); });
  connect(SaveMask, &QAction::triggered, this, [this] { Dispatch(&Form1::SaveMask_Click); });
  connect(SuggestMask, &QAction::triggered, this, [this] { Dispatch(&Form1::SuggestMask_Click); });
  connect(Ruler, &ColumnRuler::noteClicked, this, &Form1::ShowNearGap);
  connect(Ruler, &ColumnRuler::columnClicked, this, [this](qint64 column) {
    if (runner_.busy()) return;
    BeginMaskGesture();
    ApplyMaskGesture(ClickedMask(gesture_base_, static_cast<int>(column), shown_settings_.columns));
  });
  connect(Ruler, &ColumnRuler::columnDragged, this, [this](qint64 from, qint64 to) {
    if (runner_.busy()) return;
    ApplyMaskGesture(
        from == to ? ClickedMask(gesture_base_, static_cast<int>(from), shown_settings_.columns)
                   : DraggedMask(gesture_base_, static_cast<int>(from), static_cast<int>(to)));
  });
  connect(LoadMask, &QAction::triggered, this, [this] { Dispatch(&Form1::LoadMask_Click); });
  connect(Text2, &QWidget::customContextMenuRequested, this, &Form1::Text2_ContextMenu);
  connect(View, &CellGrid::contextMenuShowing, this, &Form1::View_ContextMenu);
  // What the user types ends the stepping through the masks; the next Up starts at the newest.
  connect(Text2, &QLineEdit::textEdited, this, [this] { mask_history_.StopStepping(); });
  // The preview and the highlight follow every keystroke in the mask box.
  connect(Text2, &QLineEdit::textChanged, this, [this] {
    RefreshHighlight();
    RefreshPreview();
    ShowCaretColumn();
  });
  connect(Text2, &QLineEdit::cursorPositionChanged, this, &Form1::ShowCaretColumn);
  // The ruler marks the column of whichever mask box the user is in.
  QLineEdit* carry_mask = Settings->carryMask()->edit();
  connect(carry_mask, &QLineEdit::cursorPositionChanged, this, &Form1::ShowCaretColumn);
  focus_changes_ =
      connect(qApp, &QApplication::focusChanged, this, [this, carry_mask](QWidget*, QWidget* now) {
        if (now == carry_mask || now == Text2) ShowCaretColumn();
      });
  connect(PreviewOf, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
  connect(Settings, &SettingsPanel::changed, this, &Form1::SettingsChanged);
  // Folded or unfolded, the settings take another height, which the window's minimum follows.
  connect(Settings, &SettingsPanel::expandedChanged, this, [this] {
    Below->layout()->activate();
    PlaceControls();
  });
  connect(UseUtf8, &QPushButton::clicked, this, [this] {
    RunSettings settings = Settings->value();
    settings.encoding = Encoding::kUtf8;
    Settings->setValue(settings);
  });
  connect(UseLfEnds, &QPushButton::clicked, this, [this] {
    RunSettings settings = Settings->value();
    settings.line_ends = LineEnds::kCrOrLf;
    Settings->setValue(settings);
  });
  connect(UseDefaults, &QPushButton::clicked, this, [this] {
    RunSettings settings = Settings->value();
    const RunSettings defaults;
    settings.keep = defaults.keep;
    settings.skip = defaults.skip;
    settings.encoding = defaults.encoding;
    settings.line_ends = defaults.line_ends;
    carried_note_.clear();
    Settings->setValue(settings);
    ShowStatus();
  });
  // Text1, the mask box, the carry mask, the view and the preview show the same columns.
  connect(TextBoxes, &AlignedBoxes::columnOffsetChanged, this, &Form1::ScrollAllTo);
  connect(Settings->carryMask(), &MaskBox::columnOffsetChanged, this, &Form1::ScrollAllTo);
  for (CellGrid* grid : {View, Preview}) {
    connect(grid, &CellGrid::columnOffsetChanged, this, &Form1::ScrollAllTo);
    connect(grid, &CellGrid::dataLeftChanged, this, &Form1::AlignColumns);
  }
}

RunSettings Form1::CurrentSettings(const ConversionType& conversion) const {
  RunSettings settings = Settings->value();
  settings.conversion = &conversion;
  settings.mask = Text2->text().toStdString();
  return settings;
}

void Form1::SettingsChanged() {
  carried_note_.clear();
  const RunSettings now = Settings->value();
  const RunSettings before = std::exchange(shown_settings_, now);
  RunSettings kept = now;
  kept.mask.clear();
  window_settings_.SetLastRunSettings(kept);
  if (now.encoding != before.encoding) {
    const CellDecoder& decoder = DecoderFor(now.encoding);
    for (CellGrid* grid : {Text1, View, Preview}) grid->setDecoder(decoder);
  }
  if (now.line_ends != before.line_ends) {
    // Reading the input again shows everything anew.
    Dispatch(&Form1::ReopenInput);
    return;
  }
  if (now.encoding != before.encoding || now.ignore_form_feed != before.ignore_form_feed) {
    ShowFirstLine();  // the form feeds the run ignores are not shown
  }
  const bool selection =
      now.keep != before.keep || now.skip != before.skip || now.carry_when != before.carry_when ||
      now.carry_clear != before.carry_clear || now.ignore_form_feed != before.ignore_form_feed ||
      now.encoding != before.encoding || now.header_line != before.header_line;
  if (selection) RefreshView();
  if (now.columns != before.columns || now.carry_mask != before.carry_mask) RefreshHighlight();
  RefreshPreview();
  ShowStatus();
}

std::string_view Form1::AsTheRunSees(std::string_view line, std::uint64_t number) const {
  line = WithoutByteOrderMark(line, number, shown_settings_.encoding);
  return shown_settings_.ignore_form_feed ? WithoutLeadingFormFeeds(line) : line;
}

void Form1::ShowFirstLine() { Text1->setSingleLine(AsTheRunSees(first_line_, 1)); }

void Form1::ReopenInput() {
  if (runner_.busy() || !state_.InputOpen()) {
    RefreshAll();
    return;
  }
  OpenInput(std::string(input_.path()));
  carried_note_.clear();
  reopened_note_ = shown_settings_.line_ends == LineEnds::kCrOrLf
                       ? QStringLiteral("Read again from line 1: a lone LF now ends a line too.")
                       : QStringLiteral("Read again from line 1: only CR and CR LF end a line.");
}

void Form1::RefreshAll() {
  RefreshView();
  RefreshHighlight();
  RefreshPreview();
}

void Form1::RefreshView() {
  selection_failed_ = false;
  carry_failed_ = false;
  if (!state_.InputOpen() || input_.path().empty()) {
    sample_ = InputSample();
    kept_lines_ = 0;
    View->clear();
    view_job_->Start([](const CancelToken&) { return std::function<void()>(); });
    return;
  }
  sample_ = input_.FirstLines(shown_settings_.line_ends);
  // Each line is selected and shown as the run sees it. The patterns are tried off the window's
  // thread; until they are, every line shows undimmed and none as a carry line.
  auto seen = std::make_shared<std::vector<std::string>>(sample_.size());
  for (std::size_t i = 0; i < sample_.size(); ++i) {
    (*seen)[i] = AsTheRunSees(sample_.line(i), sample_.position(i).number);
  }
  // The header line is never written as data: it shows dimmed, as a line passed over does, and
  // is never a carry line.
  const std::uint64_t header = shown_settings_.header_line.value_or(0);
  const auto show = [this, seen, header](const std::vector<bool>& dimmed,
                                         const std::vector<CellGrid::Carry>& carry) {
    std::vector<CellGrid::Line> lines = SampleLines(sample_, dimmed);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      lines[i].bytes.erase(0, sample_.line(i).size() - (*seen)[i].size());
      if (lines[i].number == header) {
        lines[i].dimmed = true;
      } else if (i < carry.size()) {
        lines[i].carry = carry[i];
        // A carry line is never written, whatever the selection says; it is no line passed
        // over either: its values are.
        if (carry[i] == CellGrid::Carry::kCarry) lines[i].dimmed = false;
      }
    }
    View->setLines(std::move(lines));
  };
  const bool selecting = shown_settings_.keep || shown_settings_.skip;
  const bool carrying = shown_settings_.carry_when.has_value();
  std::size_t header_at = SIZE_MAX;
  for (std::size_t i = 0; i < sample_.size() && header != 0; ++i) {
    if (sample_.position(i).number == header) header_at = i;
  }
  kept_lines_ = sample_.size();
  show(std::vector<bool>(sample_.size(), false), {});
  if (!selecting && !carrying) {
    view_job_->Start([](const CancelToken&) { return std::function<void()>(); });
    return;
  }
  view_job_->Start([this, seen, show, header_at, settings = shown_settings_](
                       const CancelToken& cancel) -> std::function<void()> {
    std::vector<bool> dimmed(seen->size(), false);
    std::vector<CellGrid::Carry> carry(seen->size(), CellGrid::Carry::kNone);
    std::size_t kept = 0;
    bool failed = false;
    bool carry_failed = false;
    // A carry line is found by its pattern alone, with or without a carry mask, so that the
    // lines it matches show before the carry mask is typed. A line both patterns match is a
    // carry line, as in a run.
    if (settings.carry_when) {
      try {
        const SelectionOptions options{.encoding = settings.encoding, .keep_name = "carry"};
        const LineSelection when(settings.carry_when, std::nullopt, options);
        std::optional<LineSelection> clear;
        if (settings.carry_clear) {
          clear.emplace(settings.carry_clear, std::nullopt,
                        SelectionOptions{.encoding = settings.encoding, .keep_name = "clear"});
        }
        when.WatchCancel(&cancel);
        if (clear) clear->WatchCancel(&cancel);
        for (std::size_t i = 0; i < seen->size(); ++i) {
          if (cancel.Requested()) throw Cancelled();
          if (i == header_at) continue;
          if (when.Keep((*seen)[i])) {
            carry[i] = CellGrid::Carry::kCarry;
          } else if (clear && clear->Keep((*seen)[i])) {
            carry[i] = CellGrid::Carry::kClear;
          }
        }
      } catch (const NumberedError&) {
        // The preview tells what is wrong.
        carry_failed = true;
        std::fill(carry.begin(), carry.end(), CellGrid::Carry::kNone);
      }
    }
    if (settings.keep || settings.skip) {
      try {
        const std::optional<LineSelection> selection = MakeSelection(settings);
        selection->WatchCancel(&cancel);
        for (std::size_t i = 0; i < seen->size(); ++i) {
          if (cancel.Requested()) throw Cancelled();
          if (carry[i] == CellGrid::Carry::kCarry) continue;
          dimmed[i] = !selection->Keep((*seen)[i]);
          if (!dimmed[i]) ++kept;
        }
      } catch (const NumberedError&) {
        failed = true;
      }
    }
    return [this, show, dimmed = std::move(dimmed), carry = std::move(carry), kept, failed,
            carry_failed, selecting = settings.keep || settings.skip] {
      view_slow_ = false;
      selection_failed_ = failed;
      carry_failed_ = carry_failed;
      kept_lines_ = failed || !selecting ? sample_.size() : kept;
      show(failed ? std::vector<bool>(dimmed.size(), false) : dimmed, carry);
      ShowStatus();
    };
  });
  WatchSlowJobs();
}

void Form1::RefreshHighlight() {
  std::vector<ColumnRun> runs;
  try {
    runs = ColumnRunsOf(MaskColumns(Text2->text().toStdString(), shown_settings_.columns));
  } catch (const NumberedError&) {
    runs.clear();  // the preview tells what is wrong
  }
  Text1->setHighlight(runs);
  View->setHighlight(runs);
  Ruler->setHighlight(std::move(runs));
  // The carry mask's columns show on the carry lines.
  std::vector<ColumnRun> carried;
  if (shown_settings_.carry_mask) {
    try {
      carried = ColumnRunsOf(MaskColumns(*shown_settings_.carry_mask, shown_settings_.columns));
    } catch (const NumberedError&) {
      carried.clear();
    }
  }
  View->setCarryHighlight(std::move(carried));
  const QString carry_mask = Settings->carryMask()->edit()->text();
  const int columns =
      static_cast<int>(std::max(Text2->text().toUcs4().size(), carry_mask.toUcs4().size()));
  for (CellGrid* grid : {Text1, View, Preview}) grid->setScrollableColumns(columns + 1);
}

const InputSample& Form1::Following(LinePosition next) {
  const LineEnds line_ends = shown_settings_.line_ends;
  if (following_from_ == next && following_.line_ends() == line_ends) return following_;
  SampleOptions sample;
  sample.line_ends = line_ends;
  sample.max_lines = sample.max_lines - 1;
  // From the first MiB read when the input was opened, where they lie in it; further on, read
  // from the file, once for each place a run stops.
  following_ = input_.LinesFrom(files_, next, sample);
  following_from_ = next;
  return following_;
}

void Form1::RefreshPreview() {
  if (runner_.busy()) return;
  // What the preview shows without a job to compute it, once any job in progress is superseded.
  const auto show_only = [this](QString note) {
    preview_job_->Start([this, note](const CancelToken&) -> std::function<void()> {
      return [this, note] {
        Preview->clear();
        PreviewNote->setText(note);
      };
    });
  };
  if (!state_.InputOpen() || input_.path().empty()) {
    show_only(QStringLiteral("Open a file with New File to see what a run writes."));
    return;
  }
  const std::span<const ConversionType* const> conversions = Conversions();
  const ConversionType& previewed = *conversions[static_cast<std::size_t>(
      std::clamp(PreviewOf->currentIndex(), 0, static_cast<int>(conversions.size()) - 1))];
  // What the preview is made of, copied for the worker's thread.
  struct Made {
    RunSettings settings;
    std::string current_line;
    std::uint64_t current = 1;
    bool at_end = false;
    InputSample following;
    InputSample first_lines;  // for a header line
    std::string path;
    // The carry line in force at CurrentLine: the run goes on with its values.
    std::optional<std::string> carry_line;
  };
  auto made = std::make_shared<Made>();
  made->settings = CurrentSettings(previewed);
  if (made->settings.header_line) made->first_lines = input_.FirstLines(shown_settings_.line_ends);
  made->path = input_.path();
  made->current_line = std::string(state_.CurrentLine());
  made->current = std::max<std::uint64_t>(state_.CurrentLinePosition().number, 1);
  made->carry_line = state_.CarryLine();
  try {
    made->at_end = state_.InputAtEnd();
    // Nothing follows CurrentLine at the input's end, and nothing shown follows the start of a
    // first line longer than the view reads.
    if (!made->at_end && !state_.CurrentLineCut()) {
      made->following = Following(state_.NextLinePosition());
    }
  } catch (const NumberedError& error) {
    show_only(ErrorMessage(error, QStringLiteral(": ")));
    return;
  }
  preview_job_->Start([this, made](const CancelToken& cancel) -> std::function<void()> {
    try {
      const PreparedRun run(made->settings);
      RunOptions options = run.Options();
      options.cancel = &cancel;
      const std::optional<std::string> header = run.HeaderRow(made->first_lines, made->path);
      if (header) options.header_row = &*header;
      kelvane::Preview preview =
          MakePreview(made->current_line, made->current, made->following, run.conversion(), options,
                      SampleOptions{}.max_bytes, made->carry_line);
      const bool none = preview.lines.size() == (preview.header ? 1 : 0);
      LineFindings found = std::move(preview.findings);
      const std::uint64_t uncarried = preview.uncarried;
      auto lines = std::make_shared<std::vector<CellGrid::Line>>(PreviewLines(std::move(preview)));
      return [this, made, lines, none, found = std::move(found), uncarried] {
        Preview->setLines(std::move(*lines));
        QString note =
            PreviewNoteText(*made->settings.conversion, made->current, made->at_end, none);
        if (const QString findings = FindingsText(found, uncarried); !findings.isEmpty()) {
          note += QStringLiteral(" Of the lines shown, ") + findings + QLatin1Char('.');
        }
        PreviewNote->setText(note);
      };
    } catch (const NumberedError& error) {
      return [this, error] {
        Preview->clear();
        PreviewNote->setText(ErrorMessage(error, QStringLiteral(": ")));
      };
    }
  });
  WatchSlowJobs();
}

QString Form1::PreviewNoteText(const ConversionType& previewed, std::uint64_t current, bool at_end,
                               bool none) {
  const QString from = GroupedNumber(current);
  if (at_end && current <= 1) {
    return none ? QStringLiteral(
                      "The input is one line, and the selection passes over it: the "
                      "next run writes nothing.")
                : QStringLiteral("The input is one line: this is what the next run writes.");
  }
  if (at_end) {
    return none ? QStringLiteral(
                      "The input is at its end: the next run writes nothing, since the "
                      "selection passes over its last line; New File starts again.")
                : QStringLiteral(
                      "The input is at its end: this run writes its last line only; "
                      "New File starts again.");
  }
  if (none) {
    return QStringLiteral(
               "The selection passes over every line shown here; the next run writes "
               "only the lines it keeps, from line %1.")
        .arg(from);
  }
  return QStringLiteral("What the next run writes, from line %1%2.")
      .arg(from, previewed.takes_mask
                     ? QString()
                     : QStringLiteral(" (%1)").arg(QString::fromUtf8(previewed.preview)));
}

void Form1::WatchSlowJobs() {
  // A job that has not answered in a moment says so, and the window goes on meanwhile.
  slow_jobs_->start();
}

void Form1::ShowSlowJobs() {
  if (!preview_job_->idle()) {
    PreviewNote->setText(QStringLiteral("Computing the preview\u2026"));
  }
  if (!view_job_->idle()) {
    view_slow_ = true;
    ShowStatus();
  }
}

void Form1::ShowCaretColumn() {
  const MaskBox* carry = Settings->carryMask();
  const int column = carry->edit()->hasFocus() ? carry->CursorColumn() : TextBoxes->CursorColumn();
  Ruler->setMarkedColumn(column);
  CaretColumn->setText(QStringLiteral("column %1").arg(GroupedNumber(column + 1)));
}

void Form1::ScrollAllTo(int column) {
  if (column == column_offset_) return;
  column_offset_ = column;
  TextBoxes->setColumnOffset(column);
  Settings->carryMask()->setColumnOffset(column);
  View->setColumnOffset(column);
  Preview->setColumnOffset(column);
}

void Form1::AlignColumns() {
  if (aligning_) return;
  aligning_ = true;
  // Where each grid's column 0 stands without the leading space it was given.
  const auto natural = [this](CellGrid* grid) {
    return grid->mapTo(this, QPoint(grid->dataLeft() - grid->leadingSpace(), 0)).x();
  };
  const int boxes = TextBoxes->x() + TextBoxes->NaturalDataLeft();
  MaskBox* carry = Settings->carryMask();
  const int carry_x = carry->mapTo(this, QPoint(0, 0)).x();
  const int target =
      std::max({boxes, carry_x + carry->NaturalDataLeft(), natural(View), natural(Preview)});
  for (CellGrid* grid : {View, Preview}) {
    const int leading = target - natural(grid);
    if (leading != grid->leadingSpace()) grid->setLeadingSpace(leading);
  }
  TextBoxes->SetDataLeft(target - TextBoxes->x());
  carry->SetDataLeft(target - carry_x);
  aligning_ = false;
}

QSize Form1::FirstSize() const {
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const QSize design = layout.DesignSize();
  const QRect available = screen()->availableGeometry();
  const QMargins frame = LikelyFrame({logicalDpiX(), logicalDpiY()});
  const int width = FitOnScreen(design, minimumSize(), available, frame).width();
  const int label = Label1->heightForWidth(layout.LabelWidth(width));
  const QSize wanted(width, layout.Height(label, Below->sizeHint().height()));
  const QSize least(width, layout.Height(label, Below->minimumSizeHint().height()));
  return FitOnScreen(wanted, least, available, frame);
}

void Form1::PlaceControls() {
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const int label_height = Label1->heightForWidth(layout.LabelWidth(width()));
  const SeedPlaces places = layout.Place(size(), label_height);
  TextBoxes->setGeometry(places.text_boxes);
  TextBoxes->Place(places.text1, places.text2);
  Label1->setGeometry(places.label);
  ProcessMask->setGeometry(places.process_mask);
  NewFile->setGeometry(places.new_file);
  ProcessNumbers->setGeometry(places.process_numbers);
  Below->setGeometry(places.below);
  // A narrower window wraps the label into more lines, and needs more height for them.
  setMinimumHeight(layout.Height(label_height, Below->minimumSizeHint().height()));
  AlignColumns();
}

int Form1::RowsOfLinesHeight() const {
  // Each grid's least height holds one line; two more, and the scroll bar that may show.
  constexpr int kMoreRows = 2;
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const int label = Label1->heightForWidth(layout.LabelWidth(first_size_.width()));
  int below = Below->minimumSizeHint().height();
  for (const CellGrid* grid : {View, Preview}) {
    below += kMoreRows * grid->rowHeight() + grid->horizontalScrollBar()->sizeHint().height();
  }
  return layout.Height(label, below);
}

void Form1::ShortenLabels() {
  constexpr int kShortStatusLines = 2;
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const int buttons = layout.Place(size(), 0).new_file.height();
  Label1->setMaxLines(std::max(1, buttons / Label1->fontMetrics().lineSpacing()));
  Status->setMaxLines(kShortStatusLines);
  Status->setFixedHeight(kShortStatusLines * Status->fontMetrics().lineSpacing() +
                         2 * Status->margin());
  PreviewNote->setMaxLines(1);
  Below->layout()->activate();
  PlaceControls();
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void Form1::Start(const std::optional<std::string>& file) {
  Dispatch([&] { Form_Load(file); });
  show();
  // The keyboard comes to the window at once, so that what the user types goes into the mask,
  // also where no window manager hands it on from the Open dialog.
  activateWindow();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (runner_.busy()) {
    // The run stops on a whole line with its output closed; the window closes once it has.
    close_after_run_ = true;
    cancel_.Request();
    event->ignore();
    return;
  }
  Dispatch(&Form1::Form_Unload);
  event->accept();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!TakeDrag(event)) event->ignore();
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
  if (!TakeDrag(event)) event->ignore();
}

void Form1::dropEvent(QDropEvent* event) {
  if (!TakeDrag(event)) event->ignore();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Below || watched == Settings->carryMask() || watched == View ||
      watched == Preview) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) {
      AlignColumns();
    }
    return false;
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return TakeDrag(static_cast<QDropEvent*>(event));
    case QEvent::KeyPress: {
      const auto& key = *static_cast<QKeyEvent*>(event);
      // Alt and a letter is a button's, or nothing; a line edit would type the letter. (AltGr is
      // not Alt, and Ctrl+Alt is AltGr where a system reports it so.)
      const Qt::KeyboardModifiers alt = key.modifiers() & (Qt::AltModifier | Qt::ControlModifier);
      if (alt == Qt::AltModifier && !key.text().isEmpty()) return true;
      return watched == Text2 && Text2_KeyDown(key);
    }
    default:
      return false;
  }
}

bool Form1::TakeDrag(QDropEvent* event) {
  const std::optional<std::string> file = DraggedFile(event->mimeData());
  if (!file) return false;
  // Copy, never Move: a file manager that was told the file moved would remove it.
  const Qt::DropActions possible = event->possibleActions();
  if (runner_.busy() || !(possible & (Qt::CopyAction | Qt::LinkAction))) {
    event->ignore();
    return true;
  }
  event->setDropAction(possible & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
  event->accept();
  if (event->type() == QEvent::Drop) {
    // After the drop is over, so that the dragging program is not kept waiting by an error box.
    QMetaObject::invokeMethod(
        this, [this, path = *file] { Dispatch([&] { Form_OLEDragDrop(path); }); },
        Qt::QueuedConnection);
  }
  return true;
}

void Form1::Dispatch(void (Form1::*handler)()) {
  Dispatch([this, handler] { (this->*handler)(); });
}

void Form1::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (const std::optional<NumberedError> error = ReportedError(std::current_exception())) {
      error_report_.Show(*error);
    }
  }
  ShowStatus();
  if (close_after_run_ && !runner_.busy()) {
    // After the handler and its report, so that the window does not go while its box is up.
    close_after_run_ = false;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

void Form1::Form_Load(const std::optional<std::string>& file) {
  Label1->setText(kMaskText + kCrLf);
  Label1->setText(Label1->text() + kNumbersText);
  Text2->setText(kMaskPlaceholder);
  // A file that fails to open is reported as for New File; the buttons stay enabled, as after a
  // failure in the Open dialog here.
  if (file) {
    OpenGivenFile(*file);
  } else {
    GetNewFile();
  }
}

void Form1::Form_Unload() {
  state_.CloseAll();
  // A window left at its first size is not kept, so that it follows the screen's resolution.
  window_settings_.SetWindowSize(size() == first_size_ ? QSize() : size());
}

void Form1::Form_OLEDragDrop(const std::string& path) {
  if (runner_.busy()) return;
  ReplaceInput([&] { OpenGivenFile(path); });
}

void Form1::GetNewFile() {
  // A cancelled dialog changes nothing: the input, its position and the line on display stay.
  if (!CommonDialog1.ShowOpen()) return;
  OpenInput(PathBytes(CommonDialog1.FileName()));
}

void Form1::OpenGivenFile(const std::string& path) {
  // The bytes themselves are opened: a name that is not UTF-8 would not survive a QString.
  CommonDialog1.SetFileName(PathName(path));
  OpenInput(path);
}

void Form1::OpenInput(const std::string& path) {
  RememberFolder(WindowSettings::Dialog::kOpen, CommonDialog1.FileName());
  input_ = InputFacts::Look(files_, path);
  following_from_.reset();
  last_run_.reset();
  reopened_note_.clear();
  suggestion_note_.clear();
  near_gaps_.clear();
  Ruler->setNotes({});
  // The settings a file opens with stay those of the last: said, where they are not the
  // defaults, in case they were meant for that file alone.
  QStringList carried;
  for (const std::string_view key : kCarriedKeys) {
    const SettingKey& setting = *FindSettingKey(key);
    if (setting.is_default(shown_settings_)) continue;
    carried << QStringLiteral("%1=%2").arg(
        QLatin1String(key.data(), static_cast<qsizetype>(key.size())),
        ShownText(setting.get(shown_settings_).value_or(std::string())));
  }
  carried_note_ =
      carried.isEmpty()
          ? QString()
          : QStringLiteral("\nKept from before: %1.").arg(carried.join(QStringLiteral(", ")));
  // The view and the preview follow what was opened, and show nothing when it failed.
  const AtScopeEnd refresh([this] {
    RefreshAll();
    ScrollAllTo(0);
  });
  // A first line longer than the view shows is read no further here: a file with no line end
  // the settings know of would otherwise be read whole before anything shows. A run reads it
  // whole when it comes to it.
  const InputOptions options{.line_ends = shown_settings_.line_ends,
                             .encoding = shown_settings_.encoding,
                             .first_line_limit = kSampleBytes};
  // As much of it as Text1 shows, and a byte more, so that a longer line still shows as cut.
  first_line_ = state_.OpenInput(path, options).substr(0, kMaxShownBytes + kUtf8Bom.size() + 1);
  ShowFirstLine();
  // A selection belongs to the lines of the file it was made in.
  for (CellGrid* grid : {Text1, View, Preview}) grid->clearSelection();
  // What the user types next replaces the mask, and the boxes show the first column.
  Text2->setFocus(Qt::OtherFocusReason);
  Text2->setSelection(static_cast<int>(Text2->text().size()),
                      -static_cast<int>(Text2->text().size()));
}

void Form1::NewFile_Click() {
  ReplaceInput([this] { GetNewFile(); });
}

void Form1::ReplaceInput(const std::function<void()>& open) {
  ProcessMask->setEnabled(false);
  ProcessNumbers->setEnabled(false);
  open();
  ProcessMask->setEnabled(true);
  ProcessNumbers->setEnabled(true);
}

void Form1::ProcessMask_Click() {
  const QString typed = Text2->text();
  // A bad mask or pattern is refused here: at the first line of the run, the output would
  // already have been created or emptied.
  const PreparedRun run(CurrentSettings(MaskConversion()));
  RequireInput();
  // A header line that is not there is refused before the dialog, as a bad mask is.
  const std::optional<std::string> header = run.HeaderRow(
      run.ReadsHeaderLine() ? input_.FirstLines(shown_settings_.line_ends) : InputSample(),
      input_.path());
  if (!ChooseOutput()) return;
  RememberMask(typed);
  Convert(CommonDialog1.FileName(), run, header);
}

void Form1::ProcessNumbers_Click() {
  const PreparedRun run(CurrentSettings(NumbersConversion()));
  RequireInput();
  if (!ChooseOutput()) return;
  Convert(CommonDialog1.FileName(), run, std::nullopt);
}

bool Form1::ChooseOutput() {
  // At the input's end a run writes its last line alone: replacing a file then is asked plainly,
  // with No the default, instead of the dialog's own question.
  const bool at_end = state_.InputAtEnd();
  if (!CommonDialog1.ShowSave(!at_end)) return false;
  RememberFolder(WindowSettings::Dialog::kSave, CommonDialog1.FileName());
  if (!at_end) return true;
  const QFileInfo chosen(CommonDialog1.FileName());
  if (!chosen.exists()) return true;
  const QString question =
      QStringLiteral("%1 (%2) exists. This run writes only line %3, the input's last. Replace it?")
          .arg(ShownText(PathBytes(CommonDialog1.FileName())),
               ByteSize(static_cast<std::uint64_t>(std::max<qint64>(chosen.size(), 0))),
               GroupedNumber(std::max<std::uint64_t>(state_.CurrentLinePosition().number, 1)));
  return error_report_.Ask(question);
}

void Form1::SuggestMask_Click() {
  RequireInput();
  const RunSettings settings = CurrentSettings(MaskConversion());
  // A bad pattern is refused before the file is read.
  MakeSelection(settings);
  const std::string path = input_.path();
  MaskSuggestion suggestion;
  // The suggestion reads the file through a file of its own: the input's place stays.
  const std::exception_ptr failure = RunOnWorker(
      QStringLiteral("Suggesting a mask from every line of %1\u2026").arg(ShownText(path)),
      [&](const RunProgress& progress) {
        suggestion =
            kelvane::SuggestMask(files_.OpenForReading(path), path, settings, &cancel_, progress);
      });
  if (failure) {
    if (!ReportedError(failure)) {
      suggestion_note_ = QStringLiteral("Suggest Mask cancelled: the mask box is as it was.");
      ShowStatus();
      return;
    }
    std::rethrow_exception(failure);
  }
  // One undo step of the mask box, as typing it would be; the mode goes with it.
  mask_history_.StopStepping();
  Text2->setFocus(Qt::OtherFocusReason);
  Text2->selectAll();
  Text2->insert(QString::fromStdString(suggestion.mask));
  RunSettings now = Settings->value();
  now.columns = suggestion.columns;
  Settings->setValue(now);
  near_gaps_ = suggestion.near_gaps;
  std::vector<ColumnRuler::Note> notes;
  QStringList gaps;
  for (const NearGap& gap : near_gaps_) {
    QStringList numbers;
    for (const std::uint64_t number : gap.first_lines) numbers << GroupedNumber(number);
    const QString where = gap.first == gap.last
                              ? QStringLiteral("position %1").arg(gap.first)
                              : QStringLiteral("positions %1-%2").arg(gap.first).arg(gap.last);
    notes.push_back(
        {static_cast<qint64>(gap.first - 1), static_cast<qint64>(gap.last - 1),
         QStringLiteral("Near-gap at %1: blank but on %2 of %3 kept lines (%4 %5). "
                        "Click to see the first.")
             .arg(where, GroupedNumber(gap.lines), GroupedNumber(suggestion.lines_kept),
                  gap.first_lines.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                  numbers.join(QStringLiteral(", ")))});
    gaps << where;
  }
  Ruler->setNotes(std::move(notes));
  suggestion_note_ =
      QStringLiteral("Suggested from %1 of %2 lines: %3.")
          .arg(GroupedNumber(suggestion.lines_kept), GroupedNumber(suggestion.lines_read),
               suggestion.column_list.size() == 1
                   ? QStringLiteral("1 column")
                   : QStringLiteral("%1 columns").arg(suggestion.column_list.size()));
  if (!gaps.isEmpty()) {
    suggestion_note_ += QStringLiteral(" Near-gaps, not cut, marked on the ruler: %1.")
                            .arg(gaps.join(QStringLiteral(", ")));
  }
  if (suggestion.positions_cut != 0) {
    suggestion_note_ += QStringLiteral(" Longer lines were looked at up to position %1.")
                            .arg(GroupedNumber(suggestion.positions_cut));
  }
  ShowStatus();
}

void Form1::BeginMaskGesture() {
  gesture_base_ = Text2->text();
  gesture_applied_ = false;
}

void Form1::ApplyMaskGesture(const QString& mask) {
  // The gesture's last edit takes the place of the one before it: one undo step in all.
  if (gesture_applied_) Text2->undo();
  if (mask == Text2->text()) {
    gesture_applied_ = false;
    return;
  }
  mask_history_.StopStepping();
  Text2->selectAll();
  Text2->insert(mask);
  gesture_applied_ = true;
}

void Form1::ShowNearGap(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= near_gaps_.size()) return;
  const NearGap& gap = near_gaps_[static_cast<std::size_t>(index)];
  if (gap.first_lines.empty()) return;
  const std::uint64_t number = gap.first_lines.front();
  for (int i = 0; i < View->lineCount(); ++i) {
    if (View->line(i).number != number) continue;
    // Among the lines shown: the line, selected where the gap lies.
    View->setFirstVisibleLine(std::max(0, i - 1));
    View->setSelection({i, static_cast<int>(gap.first - 1)}, {i, static_cast<int>(gap.last)});
    View->setFocus(Qt::OtherFocusReason);
    return;
  }
  suggestion_note_ = QStringLiteral("Line %1 breaks the near-gap at column %2: %3")
                         .arg(GroupedNumber(number))
                         .arg(gap.first)
                         .arg(ShownText(gap.first_text));
  ShowStatus();
}

void Form1::SaveMask_Click() {
  // A mask that a file cannot hold (a line break in it, say) fails before the dialog.
  const std::string text = MaskFile::Text(CurrentSettings(MaskConversion()));
  if (!mask_dialog_.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kMask, mask_dialog_.FileName());
  WriteWholeFile(files_, PathBytes(mask_dialog_.FileName()), text, state_.InputId());
}

void Form1::LoadMask_Click() {
  if (!mask_dialog_.ShowOpen()) return;
  RememberFolder(WindowSettings::Dialog::kMask, mask_dialog_.FileName());
  // A file that is not a mask file fails here, and the mask box keeps what it holds.
  const RunSettings file = MaskFile::Read(files_, PathBytes(mask_dialog_.FileName()));
  mask_history_.StopStepping();
  Settings->setValue(file);
  Text2->setText(QString::fromStdString(file.mask));
}

bool Form1::Text2_KeyDown(const QKeyEvent& event) {
  // Ctrl+Space marks or clears the column at the cursor, as a click on the ruler does, or the
  // selected columns, as a drag over them does.
  if (event.key() == Qt::Key_Space &&
      (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
    const QString text = Text2->text();
    const auto position = [&text](int units) {
      return static_cast<int>(text.left(units).toUcs4().size());
    };
    BeginMaskGesture();
    const int cursor = Text2->cursorPosition();
    if (Text2->hasSelectedText()) {
      const int first = position(Text2->selectionStart());
      const int last = position(Text2->selectionEnd()) - 1;
      ApplyMaskGesture(DraggedMask(gesture_base_, first, last));
    } else {
      ApplyMaskGesture(ClickedMask(gesture_base_, position(cursor), shown_settings_.columns));
    }
    Text2->setCursorPosition(cursor);
    return true;
  }
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  std::optional<QString> mask;
  if (event.key() == Qt::Key_Up) {
    mask = mask_history_.Older(Text2->text());
  } else if (event.key() == Qt::Key_Down) {
    mask = mask_history_.Newer();
  } else {
    return false;
  }
  if (mask) Text2->setText(*mask);
  return true;
}

void Form1::View_ContextMenu(QMenu* menu, int line) {
  const std::uint64_t number = line < 0 ? 0 : View->line(line).number;
  menu->addSeparator();
  QAction* names = menu->addAction(QStringLiteral("Use this line for the column &names"));
  names->setObjectName(QStringLiteral("UseForNames"));
  names->setEnabled(number != 0 && !runner_.busy());
  connect(names, &QAction::triggered, this, [this, number] {
    // The names are a CSV or TSV output's first row: a blank output becomes CSV.
    RunSettings settings = Settings->value();
    if (settings.options.format == OutputFormat::kBlank)
      settings.options.format = OutputFormat::kCsv;
    settings.names.reset();
    settings.header_line = number;
    Settings->setValue(settings);
  });
}

void Form1::Text2_ContextMenu(const QPoint& position) {
  QMenu* menu = Text2->createStandardContextMenu();
  menu->setObjectName(QStringLiteral("Text2Menu"));
  menu->addSeparator();
  menu->addAction(SaveMask);
  menu->addAction(LoadMask);
  menu->addAction(SuggestMask);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(Text2->mapToGlobal(position));
}

void Form1::RememberFolder(WindowSettings::Dialog dialog, const QString& path) {
  window_settings_.SetLastFolder(dialog, QFileInfo(path).absolutePath());
}

void Form1::RememberMask(const QString& mask) {
  mask_history_.Add(mask);
  window_settings_.SetMasks(mask_history_.Masks());
}

void Form1::RequireInput() const {
  if (!state_.InputOpen()) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {},
                        "no input file is open; choose one with New File");
  }
}

void Form1::Convert(const QString& path, const PreparedRun& run,
                    const std::optional<std::string>& header) {
  auto status = std::make_unique<RunStatus>();
  status->output = PathBytes(path);
  RunOptions options = run.Options();
  if (header) options.header_row = &*header;
  options.cancel = &cancel_;
  // Nothing but the run touches the input state until it has ended.
  const std::exception_ptr failure =
      RunOnWorker(QStringLiteral("Converting into %1\u2026").arg(ShownText(PathBytes(path))),
                  [&](const RunProgress& progress) {
                    options.progress = progress;
                    state_.RunConversion(status->output, run.conversion(), options);
                  });
  status->result = state_.LastRun();
  reopened_note_.clear();
  // The preview follows where the next run starts.
  RefreshPreview();
  if (failure) {
    status->error = ReportedError(failure);
    status->end = status->error ? RunStatus::End::kFailed : RunStatus::End::kCancelled;
  }
  last_run_ = std::move(status);
  // The status tells how the run ended before an error report is shown over it.
  ShowStatus();
  if (failure) std::rethrow_exception(failure);
}

std::exception_ptr Form1::RunOnWorker(const QString& what,
                                      const std::function<void(const RunProgress&)>& work) {
  // What the job tells of its progress, for the window to show.
  std::atomic<std::uint64_t> bytes_read{0};
  std::atomic<std::uint64_t> input_size{0};  // 0 while it is not known
  const RunProgress progress = [&](std::uint64_t read, std::optional<std::uint64_t> size) {
    bytes_read.store(read, std::memory_order_relaxed);
    input_size.store(size.value_or(0), std::memory_order_relaxed);
  };
  BeginRun(what);
  const AtScopeEnd end_run([this] { EndRun(); });
  return runner_.Run([&] { work(progress); },
                     [&](std::chrono::steady_clock::duration elapsed) {
                       if (elapsed >= progress_delay_) {
                         ShowProgress(bytes_read.load(std::memory_order_relaxed),
                                      input_size.load(std::memory_order_relaxed));
                       }
                     });
}

void Form1::ShowProgress(std::uint64_t read, std::uint64_t size) {
  if (!Cancel->isVisible()) {
    Progress->show();
    Cancel->show();
    Cancel->setFocus(Qt::OtherFocusReason);
  }
  // Before the first report the size is not known: a bar that only says the run goes on.
  if (size == 0) {
    Progress->setRange(0, 0);
  } else {
    Progress->setRange(0, kProgressSteps);
    Progress->setValue(static_cast<int>(std::min(read, size) * kProgressSteps / size));
  }
}

void Form1::BeginRun(const QString& what) {
  QWidget* focus = QApplication::focusWidget();
  focus_before_run_ = focus != nullptr && isAncestorOf(focus) ? focus : nullptr;
  undo_after_run_.clear();
  std::vector<QWidget*> controls = {Text1, Text2, ProcessMask, NewFile, ProcessNumbers};
  for (QWidget* control : Settings->controls()) controls.push_back(control);
  for (QWidget* control : Settings->carryControls()) controls.push_back(control);
  controls.insert(controls.end(), {UseUtf8, UseLfEnds, UseDefaults, PreviewOf});
  for (QWidget* control : controls) {
    undo_after_run_.push_back([control, was = control->isEnabled()] { control->setEnabled(was); });
    control->setEnabled(false);
  }
  for (QAction* action : {SaveMask, LoadMask}) {
    undo_after_run_.push_back([action, was = action->isEnabled()] { action->setEnabled(was); });
    action->setEnabled(false);
  }
  setCursor(Qt::BusyCursor);
  for (QAction* action : {SuggestMask}) {
    undo_after_run_.push_back([action, was = action->isEnabled()] { action->setEnabled(was); });
    action->setEnabled(false);
  }
  Status->setText(what);
  Progress->setValue(0);
}

void Form1::EndRun() {
  Progress->hide();
  Cancel->hide();
  unsetCursor();
  for (const std::function<void()>& undo : undo_after_run_) undo();
  undo_after_run_.clear();
  if (focus_before_run_ != nullptr) focus_before_run_->setFocus(Qt::OtherFocusReason);
}

void Form1::ShowStatus() {
  // During a run the input state is the run's alone.
  if (runner_.busy()) return;
  const bool open = state_.InputOpen();
  setWindowTitle(Caption(open ? std::optional<std::string>(input_.path()) : std::nullopt));
  InputStatus input;
  if (open) {
    input.path = input_.path();
    input.size = input_.size();
    input.lf_only = input_.lf_only() && shown_settings_.line_ends == LineEnds::kCr;
    input.lone_lfs = shown_settings_.line_ends == LineEnds::kCr ? input_.lone_lfs() : 0;
    input.next_line = std::max<std::uint64_t>(1, state_.CurrentLinePosition().number);
    // A run that failed before it read a line (its output refused, say) stopped nowhere.
    input.after_stop = last_run_ != nullptr && last_run_->end != RunStatus::End::kFinished &&
                       last_run_->result.lines_read > 0;
    // Where the next line would begin: at the input's end, the next run writes CurrentLine only.
    // (A file that grows after it was opened is read to its new end; it is taken as it was.)
    try {
      input.at_end = state_.InputAtEnd();
    } catch (const std::exception&) {
      input.at_end = false;  // the next run meets the failure and reports it
    }
  }
  QString text = StatusText(input, last_run_.get());
  const bool suggest_utf8 =
      open && input_.looks_utf8() && shown_settings_.encoding != Encoding::kUtf8;
  if (open) {
    if (!reopened_note_.isEmpty()) text += QLatin1Char(' ') + reopened_note_;
    if (!suggestion_note_.isEmpty()) text += QLatin1Char('\n') + suggestion_note_;
    if (view_slow_) {
      text += shown_settings_.keep || shown_settings_.skip
                  ? QStringLiteral("\nTrying the keep and skip patterns on the lines shown\u2026")
                  : QStringLiteral("\nTrying the carry patterns on the lines shown\u2026");
    } else if (selection_failed_) {
      text += QStringLiteral("\nThe keep or skip pattern is wrong: see the preview.");
    } else if (carry_failed_) {
      text += QStringLiteral("\nThe carry or clear pattern is wrong: see the preview.");
    } else if ((shown_settings_.keep || shown_settings_.skip) && view_job_->idle()) {
      text += QStringLiteral("\n%1 of the %2 lines shown are kept.")
                  .arg(GroupedNumber(kept_lines_), GroupedNumber(sample_.size()));
    } else if (suggest_utf8) {
      text += QStringLiteral("\nIts first MiB reads as UTF-8 with characters beyond ASCII.");
    }
    text += carried_note_;
  }
  Status->setText(text);
  Status->setToolTip(Status->text());
  UseUtf8->setVisible(suggest_utf8);
  UseLfEnds->setVisible(input.lf_only || input.lone_lfs > 0);
  UseDefaults->setVisible(open && !carried_note_.isEmpty());
}

}  // namespace kelvane
