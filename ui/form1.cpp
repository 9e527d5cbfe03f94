#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QEventLoop>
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
#include <thread>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/encoding.h"
#include "engine/input_sample.h"
#include "engine/line_selection.h"
#include "engine/mask_file.h"
#include "engine/mask_text.h"
#include "engine/stop_signals.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"
#include "textfile/numbered_error.h"
#include "ui/aligned_boxes.h"
#include "ui/cell_grid.h"
#include "ui/column_ruler.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/line_display.h"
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
// The progress bar's width, and how often it follows the run.
constexpr int kProgressWidthTwips = 2400;
constexpr std::chrono::milliseconds kProgressTick{50};
constexpr int kProgressSteps = 1000;
constexpr int kMargin = 120;  // twips between the groups of a row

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
void WriteWholeFile(FileSystem& files, const std::string& path, std::string_view text) {
  const std::unique_ptr<File> file = files.OpenForWriting(path);
  file->Truncate(0);
  while (!text.empty()) text.remove_prefix(file->Write(text));
  file->Close();
}

// What the window tells about an input besides its lines: its size, and whether its first MiB
// looks like text whose lines end in LF only.
struct InputFacts {
  std::optional<std::uint64_t> size;
  std::string head;  // the first MiB
  bool lf_only = false;
  bool utf8 = false;  // well-formed UTF-8 with characters beyond ASCII
};

// Whether `head`, the start of a file, is well-formed UTF-8 holding characters beyond ASCII; a
// character cut by the end of `head` when the file goes on past it does not count against it.
bool LooksUtf8(std::string_view head, bool whole_file) {
  bool beyond_ascii = false;
  while (!head.empty()) {
    const auto ascii = static_cast<unsigned char>(head.front()) < 0x80;
    if (ascii) {
      head.remove_prefix(1);
      continue;
    }
    const Utf8Char c = DecodeUtf8(head);
    if (!c.valid) return !whole_file && head.size() < 4 && beyond_ascii;
    beyond_ascii = true;
    head.remove_prefix(c.length);
  }
  return beyond_ascii;
}

// The encodings the window offers, in the order of its drop-down.
constexpr std::array kFormats{OutputFormat::kBlank, OutputFormat::kTsv, OutputFormat::kCsv};

template <typename T, std::size_t N>
int IndexOf(const std::array<T, N>& values, T value) {
  const auto found = std::find(values.begin(), values.end(), value);
  return found == values.end() ? 0 : static_cast<int>(found - values.begin());
}

// Looks at the first MiB of `path` through a file of its own, so that the input channel does not
// move. A file that cannot be read tells nothing; opening it as the input reports why.
InputFacts LookAtInput(FileSystem& files, const std::string& path) {
  try {
    const std::unique_ptr<File> file = files.OpenForReading(path);
    InputFacts facts;
    facts.size = file->Size();
    std::string first(kSampleBytes, '\0');
    std::size_t filled = 0;
    while (filled < first.size()) {
      const std::size_t n = file->Read(std::span<char>(first).subspan(filled));
      if (n == 0) break;
      filled += n;
    }
    first.resize(filled);
    facts.lf_only = LooksLfOnly(first);
    facts.utf8 = LooksUtf8(first, !facts.size || *facts.size <= filled);
    facts.head = std::move(first);
    file->Close();
    return facts;
  } catch (const std::exception&) {
    return {};
  }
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

// Withdraws the Cancel button's request once a run is over, unless a stop signal made it.
class ResetAfterRun {
 public:
  explicit ResetAfterRun(CancelToken& cancel) : cancel_(cancel) {}
  ~ResetAfterRun() {
    if (StopSignal() == 0) cancel_.Reset();
  }
  ResetAfterRun(const ResetAfterRun&) = delete;
  ResetAfterRun& operator=(const ResetAfterRun&) = delete;

 private:
  CancelToken& cancel_;
};

// Calls `end` when it goes out of scope, also when an exception leaves it.
template <typename End>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(End end) : end_(std::move(end)) {}
  ~AtScopeEnd() { end_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  End end_;
};

}  // namespace

Form1::Form1(const Parts& parts, std::chrono::milliseconds progress_delay, QWidget* parent)
    : QWidget(parent),
      state_(parts.state),
      files_(parts.files),
      CommonDialog1(parts.dialog),
      mask_dialog_(parts.mask_dialog),
      error_report_(parts.report),
      settings_(parts.settings),
      cancel_(parts.cancel),
      progress_delay_(progress_delay),
      mask_history_(parts.settings.Masks()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Caption(std::nullopt));
  setAcceptDrops(true);
  // The folders kept from the last run of the program, for the first dialogs of this one.
  using Dialog = WindowSettings::Dialog;
  using Kind = CommonDialog::Kind;
  CommonDialog1.SetStartFolder(Kind::kOpen, settings_.LastFolder(Dialog::kOpen));
  CommonDialog1.SetStartFolder(Kind::kSave, settings_.LastFolder(Dialog::kSave));
  mask_dialog_.SetStartFolder(Kind::kOpen, settings_.LastFolder(Dialog::kMask));
  mask_dialog_.SetStartFolder(Kind::kSave, settings_.LastFolder(Dialog::kMask));
  CreateControls();
  ConnectControls();
  if (const std::optional<RunSettings> kept = settings_.LastRunSettings()) ApplySettings(*kept);
  RefreshAll();

  // The design's size where the screen has room for it; a size kept from a larger screen is cut
  // to this one. A window as wide as the screen starts at its left edge.
  first_size_ = FirstSize();
  QSize opening = first_size_;
  const QRect available = screen()->availableGeometry();
  const QMargins frame = LikelyFrame({logicalDpiX(), logicalDpiY()});
  if (const QSize kept = settings_.WindowSize(); kept.isValid() && !kept.isEmpty()) {
    opening = FitOnScreen(kept, minimumSize(), available, frame);
  }
  resize(opening);
  PlaceControls();
  if (opening.width() + frame.left() + frame.right() >= available.width()) {
    move(available.topLeft());
  }
}

Form1::~Form1() = default;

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
  text_boxes_ = new AlignedBoxes(this);
  text_boxes_->setObjectName(QStringLiteral("TextBoxes"));
  text_boxes_->setGeometry(places.text_boxes);
  text_boxes_->Place(places.text1, places.text2);
  // Read-only by its nature: the line is there to be read and copied, and to type the mask under.
  Text1 = text_boxes_->line();
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setSingleLine("Text1");
  Text2 = make(text_boxes_->mask(), "Text2", QStringLiteral("Text2"));
  // Qt's default limit of 32767 characters would cut long masks.
  Text2->setMaxLength(std::numeric_limits<int>::max());

  Label1 = make(new QLabel(this), "Label1", QStringLiteral("Label1"));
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
  below_ = new QWidget(this);
  below_->setObjectName(QStringLiteral("Below"));
  const auto labelled = [this](QWidget* control, const QString& text, QLayout* row) {
    auto* label = new QLabel(text, below_);
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control);
  };
  format_ = new QComboBox(below_);
  format_->setObjectName(QStringLiteral("Format"));
  format_->addItems({QStringLiteral("blank"), QStringLiteral("tsv"), QStringLiteral("csv")});
  format_->setToolTip(
      QStringLiteral("How the mask joins its columns: by a blank, by a tab, or as CSV fields"));
  trim_ = new QCheckBox(QStringLiteral("&Trim"), below_);
  trim_->setObjectName(QStringLiteral("Trim"));
  trim_->setToolTip(QStringLiteral("Takes the blanks off both ends of each column"));
  keep_ = new QLineEdit(below_);
  keep_->setObjectName(QStringLiteral("Keep"));
  keep_->setPlaceholderText(QStringLiteral("every line"));
  keep_->setToolTip(QStringLiteral("A regular expression: only the lines it matches are written"));
  skip_ = new QLineEdit(below_);
  skip_->setObjectName(QStringLiteral("Skip"));
  skip_->setPlaceholderText(QStringLiteral("no line"));
  skip_->setToolTip(QStringLiteral("A regular expression: the lines it matches are not written"));
  ignore_form_feed_ = new QCheckBox(QStringLiteral("&Ignore form feeds"), below_);
  ignore_form_feed_->setObjectName(QStringLiteral("IgnoreFormFeeds"));
  ignore_form_feed_->setToolTip(
      QStringLiteral("Takes the form feeds off the start of each line, before all else"));
  encoding_ = new QComboBox(below_);
  encoding_->setObjectName(QStringLiteral("Encoding"));
  for (const Encoding encoding : kAllEncodings) {
    const std::string_view name = EncodingName(encoding);
    encoding_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  }
  encoding_->setToolTip(QStringLiteral("How the input's bytes are read as characters"));
  lf_ends_lines_ = new QCheckBox(QStringLiteral("LF &also ends a line"), below_);
  lf_ends_lines_->setObjectName(QStringLiteral("LfEndsLines"));
  lf_ends_lines_->setToolTip(
      QStringLiteral("A lone LF ends an input line too; changing it reads the input again from "
                     "its first line"));
  newline_ = new QComboBox(below_);
  newline_->setObjectName(QStringLiteral("OutputNewline"));
  newline_->addItems({QStringLiteral("CR LF"), QStringLiteral("LF")});
  newline_->setToolTip(QStringLiteral("What ends each line the runs write"));
  caret_column_ = new QLabel(below_);
  caret_column_->setObjectName(QStringLiteral("CaretColumn"));
  caret_column_->setTextFormat(Qt::PlainText);
  caret_column_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  caret_column_->setMinimumWidth(
      caret_column_->fontMetrics().horizontalAdvance(QStringLiteral("column 000,000")));

  auto* run_row = new QHBoxLayout;
  run_row->setContentsMargins(0, 0, 0, 0);
  labelled(format_, QStringLiteral("F&ormat"), run_row);
  run_row->addWidget(trim_);
  run_row->addSpacing(TwipsToPixels(kMargin, logicalDpiX()));
  labelled(keep_, QStringLiteral("&Keep"), run_row);
  run_row->setStretchFactor(keep_, 1);
  labelled(skip_, QStringLiteral("&Skip"), run_row);
  run_row->setStretchFactor(skip_, 1);
  run_row->addWidget(ignore_form_feed_);
  auto* input_row = new QHBoxLayout;
  input_row->setContentsMargins(0, 0, 0, 0);
  labelled(encoding_, QStringLiteral("&Encoding"), input_row);
  input_row->addWidget(lf_ends_lines_);
  input_row->addSpacing(TwipsToPixels(kMargin, logicalDpiX()));
  labelled(newline_, QStringLiteral("Output line en&ds"), input_row);
  input_row->addStretch(1);
  input_row->addWidget(caret_column_);

  status_ = new QLabel(below_);
  status_->setObjectName(QStringLiteral("Status"));
  status_->setTextFormat(Qt::PlainText);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A long path is cut at the window's edge rather than widening the window; its tip shows it.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  status_->setFixedHeight(4 * status_->fontMetrics().lineSpacing() + 2 * status_->margin());
  use_utf8_ = make(new QPushButton(below_), "UseUtf8", QStringLiteral("Read as &utf-8"));
  use_utf8_->hide();
  use_lf_ = make(new QPushButton(below_), "UseLfEnds", QStringLiteral("LF ends &lines"));
  use_lf_->hide();
  progress_ = new QProgressBar(below_);
  progress_->setObjectName(QStringLiteral("Progress"));
  progress_->setRange(0, kProgressSteps);
  progress_->setFixedWidth(TwipsToPixels(kProgressWidthTwips, logicalDpiX()));
  progress_->hide();
  Cancel = make(new QPushButton(below_), "Cancel", QStringLiteral("Cancel"));
  Cancel->setFixedSize(places.new_file.size());
  Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  Cancel->setCursor(Qt::ArrowCursor);  // the window around it shows that it is busy
  Cancel->hide();
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(status_, 1, Qt::AlignTop);
  row->addWidget(use_utf8_, 0, Qt::AlignTop);
  row->addWidget(use_lf_, 0, Qt::AlignTop);
  row->addWidget(progress_, 0, Qt::AlignTop);
  row->addWidget(Cancel, 0, Qt::AlignTop);

  view_ = new CellGrid(below_);
  view_->setObjectName(QStringLiteral("View"));
  view_->setRowsHint(12);
  ruler_ = new ColumnRuler(below_);
  ruler_->setObjectName(QStringLiteral("Ruler"));
  ruler_->setGrid(view_);
  preview_of_ = new QComboBox(below_);
  preview_of_->setObjectName(QStringLiteral("PreviewOf"));
  preview_of_->addItems(
      {QStringLiteral("the mask's output"), QStringLiteral("the number filter's output")});
  preview_note_ = new QLabel(below_);
  preview_note_->setObjectName(QStringLiteral("PreviewNote"));
  preview_note_->setTextFormat(Qt::PlainText);
  preview_note_->setWordWrap(true);
  preview_note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  preview_ = new CellGrid(below_);
  preview_->setObjectName(QStringLiteral("Preview"));
  preview_->setRowsHint(8);
  auto* preview_row = new QHBoxLayout;
  preview_row->setContentsMargins(0, 0, 0, 0);
  labelled(preview_of_, QStringLiteral("&Preview of"), preview_row);
  preview_row->addWidget(preview_note_, 1);

  below_layout_ = new QVBoxLayout(below_);
  below_layout_->setContentsMargins(0, 0, 0, 0);
  below_layout_->addLayout(run_row);
  below_layout_->addLayout(input_row);
  below_layout_->addLayout(row);
  // The ruler stands right on the view.
  auto* viewed = new QVBoxLayout;
  viewed->setSpacing(0);
  viewed->addWidget(ruler_);
  viewed->addWidget(view_, 1);
  below_layout_->addLayout(viewed, 3);
  below_layout_->addLayout(preview_row);
  below_layout_->addWidget(preview_, 2);

  for (QPushButton* button : {ProcessMask, NewFile, ProcessNumbers, use_utf8_, use_lf_, Cancel}) {
    button->setAutoDefault(true);
  }
  // The seed's controls in their order, then the others as they are read, the view and the
  // preview last.
  const std::initializer_list<QWidget*> order = {
      Text1,   Text2,  ProcessMask,       NewFile,   ProcessNumbers, format_,  trim_,
      keep_,   skip_,  ignore_form_feed_, encoding_, lf_ends_lines_, newline_, use_utf8_,
      use_lf_, Cancel, preview_of_,       view_,     preview_};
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

  // The boxes take dragged text as line edits do, but a dragged file is the window's; Alt and a
  // letter never types into them; Text2 also has Up and Down for the masks of the last runs, and
  // its own context menu.
  for (QWidget* box : std::initializer_list<QWidget*>{Text1, Text2, keep_, skip_}) {
    box->installEventFilter(this);
  }
  Text2->setContextMenuPolicy(Qt::CustomContextMenu);
  // Where the grids stand decides where their columns begin.
  for (QWidget* placed : std::initializer_list<QWidget*>{below_, view_, preview_}) {
    placed->installEventFilter(this);
  }

  const int label_minimum = kLabelMinimumColumns * Label1->fontMetrics().averageCharWidth();
  // The rows of settings below the seed's controls stay whole too.
  setMinimumWidth(layout.MinimumWidth(label_minimum, below_->minimumSizeHint().width()));
}

void Form1::ConnectControls() {
  connect(NewFile, &QPushButton::clicked, this, [this] { Dispatch(&Form1::NewFile_Click); });
  connect(ProcessMask, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessMask_Click); });
  connect(ProcessNumbers, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessNumbers_Click); });
  connect(Cancel, &QPushButton::clicked, this, [this] { cancel_.Request(); });
  connect(SaveMask, &QAction::triggered, this, [this] { Dispatch(&Form1::SaveMask_Click); });
  connect(LoadMask, &QAction::triggered, this, [this] { Dispatch(&Form1::LoadMask_Click); });
  connect(Text2, &QWidget::customContextMenuRequested, this, &Form1::Text2_ContextMenu);
  // What the user types ends the stepping through the masks; the next Up starts at the newest.
  connect(Text2, &QLineEdit::textEdited, this, [this] { mask_history_.StopStepping(); });
  // The preview and the highlight follow every keystroke in the mask box.
  connect(Text2, &QLineEdit::textChanged, this, [this] {
    RefreshHighlight();
    RefreshPreview();
    ShowCaretColumn();
  });
  connect(Text2, &QLineEdit::cursorPositionChanged, this, &Form1::ShowCaretColumn);
  // Settings that change what is written, or which lines.
  const auto preview = [this] {
    RefreshPreview();
    SettingsChanged();
  };
  const auto selection = [this] {
    RefreshView();
    RefreshPreview();
    ShowStatus();
    SettingsChanged();
  };
  connect(format_, &QComboBox::currentIndexChanged, this, preview);
  connect(trim_, &QCheckBox::toggled, this, preview);
  connect(newline_, &QComboBox::currentIndexChanged, this, preview);
  connect(preview_of_, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
  connect(keep_, &QLineEdit::textChanged, this, selection);
  connect(skip_, &QLineEdit::textChanged, this, selection);
  connect(ignore_form_feed_, &QCheckBox::toggled, this, [this, selection] {
    ShowFirstLine();  // the form feeds the run ignores are not shown
    selection();
  });
  connect(encoding_, &QComboBox::currentIndexChanged, this, [this] {
    EncodingChanged();
    SettingsChanged();
  });
  connect(lf_ends_lines_, &QCheckBox::toggled, this, [this] {
    if (!applying_settings_) Dispatch(&Form1::ReopenInput);
    SettingsChanged();
  });
  connect(use_utf8_, &QPushButton::clicked, this,
          [this] { encoding_->setCurrentIndex(IndexOf(kAllEncodings, Encoding::kUtf8)); });
  connect(use_lf_, &QPushButton::clicked, this, [this] { lf_ends_lines_->setChecked(true); });
  // Text1, the mask box, the view and the preview show the same columns.
  connect(text_boxes_, &AlignedBoxes::columnOffsetChanged, this, &Form1::ScrollAllTo);
  for (CellGrid* grid : {view_, preview_}) {
    connect(grid, &CellGrid::columnOffsetChanged, this, &Form1::ScrollAllTo);
    connect(grid, &CellGrid::dataLeftChanged, this, &Form1::AlignColumns);
  }
}

Encoding Form1::CurrentEncoding() const {
  return kAllEncodings[static_cast<std::size_t>(std::max(encoding_->currentIndex(), 0))];
}

LineEnds Form1::CurrentLineEnds() const {
  return lf_ends_lines_->isChecked() ? LineEnds::kCrOrLf : LineEnds::kCr;
}

Conversion Form1::MaskConversion() const {
  MaskOptions options;
  options.format = kFormats[static_cast<std::size_t>(std::max(format_->currentIndex(), 0))];
  options.trim = trim_->isChecked();
  return Conversion::Mask(ParseMask(MaskFromText(Text2->text().toStdString())), options,
                          CurrentEncoding());
}

Conversion Form1::NumbersConversion() const { return Conversion::Numbers(CurrentEncoding()); }

LineSelection Form1::Selection() const {
  // An empty box sets no pattern.
  const auto pattern = [](const QLineEdit* box) -> std::optional<std::string> {
    if (box->text().isEmpty()) return std::nullopt;
    return box->text().toStdString();
  };
  SelectionOptions options;
  options.encoding = CurrentEncoding();
  return LineSelection(pattern(keep_), pattern(skip_), options);
}

RunOptions Form1::Options(const LineSelection& selection) const {
  RunOptions options;
  options.select = &selection;
  options.ignore_form_feed = ignore_form_feed_->isChecked();
  options.newline = newline_->currentIndex() == 1 ? Newline::kLf : Newline::kCrLf;
  return options;
}

RunSettings Form1::Settings() const {
  RunSettings file;
  file.mask = Text2->text().toStdString();
  file.options.format = kFormats[static_cast<std::size_t>(std::max(format_->currentIndex(), 0))];
  file.options.trim = trim_->isChecked();
  if (!keep_->text().isEmpty()) file.keep = keep_->text().toStdString();
  if (!skip_->text().isEmpty()) file.skip = skip_->text().toStdString();
  file.ignore_form_feed = ignore_form_feed_->isChecked();
  file.encoding = CurrentEncoding();
  file.line_ends = CurrentLineEnds();
  file.newline = newline_->currentIndex() == 1 ? Newline::kLf : Newline::kCrLf;
  return file;
}

void Form1::ApplySettings(const RunSettings& settings) {
  // The line ends take effect once, below, rather than on each change.
  const bool reopen = settings.line_ends != CurrentLineEnds();
  applying_settings_ = true;
  format_->setCurrentIndex(IndexOf(kFormats, settings.options.format));
  trim_->setChecked(settings.options.trim);
  keep_->setText(QString::fromStdString(settings.keep.value_or(std::string())));
  skip_->setText(QString::fromStdString(settings.skip.value_or(std::string())));
  ignore_form_feed_->setChecked(settings.ignore_form_feed);
  encoding_->setCurrentIndex(IndexOf(kAllEncodings, settings.encoding));
  lf_ends_lines_->setChecked(settings.line_ends == LineEnds::kCrOrLf);
  newline_->setCurrentIndex(settings.newline == Newline::kLf ? 1 : 0);
  applying_settings_ = false;
  if (reopen && state_.InputOpen()) ReopenInput();
  SettingsChanged();
}

void Form1::SettingsChanged() {
  if (applying_settings_) return;
  RunSettings kept = Settings();
  kept.mask.clear();
  settings_.SetLastRunSettings(kept);
}

void Form1::EncodingChanged() {
  const CellDecoder& decoder = DecoderFor(CurrentEncoding());
  for (CellGrid* grid : {Text1, view_, preview_}) grid->setDecoder(decoder);
  ShowFirstLine();
  RefreshAll();
  ShowStatus();
}

std::string_view Form1::AsTheRunSees(std::string_view line, std::uint64_t number) const {
  line = WithoutByteOrderMark(line, number, CurrentEncoding());
  return ignore_form_feed_->isChecked() ? WithoutLeadingFormFeeds(line) : line;
}

void Form1::ShowFirstLine() { Text1->setSingleLine(AsTheRunSees(first_line_, 1)); }

void Form1::ReopenInput() {
  if (running_ || !state_.InputOpen()) {
    RefreshAll();
    return;
  }
  OpenInput(input_path_);
  reopened_note_ = lf_ends_lines_->isChecked()
                       ? QStringLiteral("Read again from line 1: a lone LF now ends a line too.")
                       : QStringLiteral("Read again from line 1: only CR and CR LF end a line.");
}

void Form1::RefreshAll() {
  RefreshView();
  RefreshHighlight();
  RefreshPreview();
}

void Form1::RefreshView() {
  selection_error_.reset();
  kept_lines_ = 0;
  if (!state_.InputOpen() || input_path_.empty()) {
    sample_ = InputSample();
    view_->clear();
    return;
  }
  SampleOptions options;
  options.line_ends = CurrentLineEnds();
  const bool whole =
      input_head_.size() < options.max_bytes || (input_size_ && *input_size_ <= input_head_.size());
  sample_ = InputSample(input_head_, {1, 0}, whole, options);
  // Each line is selected and shown as the run sees it.
  std::vector<std::string_view> seen(sample_.size());
  for (std::size_t i = 0; i < sample_.size(); ++i) {
    seen[i] = AsTheRunSees(sample_.line(i), sample_.position(i).number);
  }
  std::vector<bool> dimmed(sample_.size(), false);
  try {
    const LineSelection selection = Selection();
    for (std::size_t i = 0; i < sample_.size(); ++i) {
      dimmed[i] = !selection.Keep(seen[i]);
      if (!dimmed[i]) ++kept_lines_;
    }
  } catch (const NumberedError& error) {
    selection_error_ = ErrorMessage(error).toStdString();
    std::fill(dimmed.begin(), dimmed.end(), false);
    kept_lines_ = sample_.size();
  }
  std::vector<CellGrid::Line> lines = SampleLines(sample_, dimmed);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].bytes.erase(0, sample_.line(i).size() - seen[i].size());
  }
  view_->setLines(std::move(lines));
}

void Form1::RefreshHighlight() {
  std::vector<ColumnRun> runs;
  try {
    runs = ColumnRunsOf(ParseMask(MaskFromText(Text2->text().toStdString())));
  } catch (const NumberedError&) {
    runs.clear();  // the preview tells what is wrong
  }
  Text1->setHighlight(runs);
  view_->setHighlight(runs);
  ruler_->setHighlight(std::move(runs));
  const int columns = static_cast<int>(Text2->text().toUcs4().size());
  for (CellGrid* grid : {Text1, view_, preview_}) grid->setScrollableColumns(columns + 1);
}

const InputSample& Form1::Following(LinePosition next) {
  const LineEnds line_ends = CurrentLineEnds();
  if (following_from_ == next && following_.line_ends() == line_ends) return following_;
  SampleOptions sample;
  sample.line_ends = line_ends;
  sample.max_lines = sample.max_lines - 1;
  if (next.offset < input_head_.size()) {
    // The lines after CurrentLine come from the first MiB read when the input was opened, when
    // they lie in it; further on, they are read from the file, once for each place a run stops.
    const bool whole = input_head_.size() < sample.max_bytes ||
                       (input_size_ && *input_size_ <= input_head_.size());
    following_ =
        InputSample(input_head_.substr(static_cast<std::size_t>(next.offset)), next, whole, sample);
  } else {
    following_ = InputSample::Read(files_, input_path_, next, sample);
  }
  following_from_ = next;
  return following_;
}

void Form1::RefreshPreview() {
  if (running_) return;
  if (!state_.InputOpen() || input_path_.empty()) {
    preview_->clear();
    preview_note_->setText(QStringLiteral("Open a file with New File to see what a run writes."));
    return;
  }
  const bool numbers = preview_of_->currentIndex() == 1;
  try {
    const Conversion conversion = numbers ? NumbersConversion() : MaskConversion();
    const LineSelection selection = Selection();
    const RunOptions options = Options(selection);
    const LinePosition current = state_.CurrentLinePosition();
    const LinePosition next = state_.NextLinePosition();
    const bool at_end = state_.InputAtEnd();
    static const InputSample kNothing;  // nothing follows CurrentLine at the input's end
    const InputSample& following = at_end ? kNothing : Following(next);
    Preview preview = MakePreview(state_.CurrentLine(), std::max<std::uint64_t>(current.number, 1),
                                  following, conversion, options);
    const bool none = preview.lines.empty();
    preview_->setLines(PreviewLines(std::move(preview)));
    const QString from = GroupedNumber(std::max<std::uint64_t>(current.number, 1));
    if (at_end && current.number <= 1) {
      preview_note_->setText(
          none ? QStringLiteral("The input is one line, and the selection passes over it: the "
                                "next run writes nothing.")
               : QStringLiteral("The input is one line: this is what the next run writes."));
    } else if (at_end) {
      preview_note_->setText(
          none ? QStringLiteral("The input is at its end: the next run writes nothing, since the "
                                "selection passes over its last line; New File starts again.")
               : QStringLiteral("The input is at its end: this run writes its last line only; "
                                "New File starts again."));
    } else if (none) {
      preview_note_->setText(
          QStringLiteral("The selection passes over every line shown here; the next run writes "
                         "only the lines it keeps, from line %1.")
              .arg(from));
    } else {
      preview_note_->setText(
          QStringLiteral("What the next run writes, from line %1%2.")
              .arg(from, numbers ? QStringLiteral(" (number filter)") : QString()));
    }
  } catch (const NumberedError& error) {
    preview_->clear();
    preview_note_->setText(ErrorMessage(error).replace(QLatin1Char('\n'), QStringLiteral(": ")));
  }
}

void Form1::ShowCaretColumn() {
  const int column = text_boxes_->CursorColumn();
  ruler_->setMarkedColumn(column);
  caret_column_->setText(QStringLiteral("column %1").arg(GroupedNumber(column + 1)));
}

void Form1::ScrollAllTo(int column) {
  if (column == column_offset_) return;
  column_offset_ = column;
  text_boxes_->setColumnOffset(column);
  view_->setColumnOffset(column);
  preview_->setColumnOffset(column);
}

void Form1::AlignColumns() {
  if (aligning_) return;
  aligning_ = true;
  // Where each grid's column 0 stands without the leading space it was given.
  const auto natural = [this](CellGrid* grid) {
    const int leading = grid->property("leading").toInt();
    return grid->mapTo(this, QPoint(grid->dataLeft() - leading, 0)).x();
  };
  const int boxes = text_boxes_->x() + text_boxes_->NaturalDataLeft();
  const int target = std::max({boxes, natural(view_), natural(preview_)});
  for (CellGrid* grid : {view_, preview_}) {
    const int leading = target - natural(grid);
    if (leading != grid->property("leading").toInt()) {
      grid->setProperty("leading", leading);
      grid->setLeadingSpace(leading);
    }
  }
  text_boxes_->SetDataLeft(target - text_boxes_->x());
  aligning_ = false;
}

QSize Form1::FirstSize() const {
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const QSize design = layout.DesignSize();
  const QRect available = screen()->availableGeometry();
  const QMargins frame = LikelyFrame({logicalDpiX(), logicalDpiY()});
  const int width = FitOnScreen(design, minimumSize(), available, frame).width();
  const int label = Label1->heightForWidth(layout.LabelWidth(width));
  const QSize wanted(width, layout.Height(label, below_->sizeHint().height()));
  const QSize least(width, layout.Height(label, below_->minimumSizeHint().height()));
  return FitOnScreen(wanted, least, available, frame);
}

void Form1::PlaceControls() {
  const WindowLayout layout({logicalDpiX(), logicalDpiY()});
  const int label_height = Label1->heightForWidth(layout.LabelWidth(width()));
  const SeedPlaces places = layout.Place(size(), label_height);
  text_boxes_->setGeometry(places.text_boxes);
  text_boxes_->Place(places.text1, places.text2);
  Label1->setGeometry(places.label);
  ProcessMask->setGeometry(places.process_mask);
  NewFile->setGeometry(places.new_file);
  ProcessNumbers->setGeometry(places.process_numbers);
  below_->setGeometry(places.below);
  // A narrower window wraps the label into more lines, and needs more height for them.
  setMinimumHeight(layout.Height(label_height, below_->minimumSizeHint().height()));
  AlignColumns();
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
  if (running_) {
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
  if (watched == below_ || watched == view_ || watched == preview_) {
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
  if (running_ || !(possible & (Qt::CopyAction | Qt::LinkAction))) {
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
  if (close_after_run_ && !running_) {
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
  settings_.SetWindowSize(size() == first_size_ ? QSize() : size());
}

void Form1::Form_OLEDragDrop(const std::string& path) {
  if (running_) return;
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
  const InputFacts facts = LookAtInput(files_, path);
  input_path_ = path;
  input_size_ = facts.size;
  input_lf_only_ = facts.lf_only;
  input_utf8_ = facts.utf8;
  input_head_ = std::move(facts.head);
  following_from_.reset();
  last_run_.reset();
  reopened_note_.clear();
  // The view and the preview follow what was opened, and show nothing when it failed.
  const AtScopeEnd refresh([this] {
    RefreshAll();
    ScrollAllTo(0);
  });
  InputOptions options;
  options.line_ends = CurrentLineEnds();
  options.encoding = CurrentEncoding();
  // As much of it as Text1 shows, and a byte more, so that a longer line still shows as cut.
  first_line_ = state_.OpenInput(path, options).substr(0, kMaxShownBytes + kUtf8Bom.size() + 1);
  ShowFirstLine();
  // A selection belongs to the lines of the file it was made in.
  for (CellGrid* grid : {Text1, view_, preview_}) grid->clearSelection();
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
  const Conversion mask = MaskConversion();
  // Refused here as a mask of too many columns is: at the first line of the run, the output
  // would already have been created or emptied. So is a bad pattern.
  if (mask.columns().Count == 0) {
    throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
  }
  const LineSelection selection = Selection();
  RequireInput();
  if (!CommonDialog1.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kSave, CommonDialog1.FileName());
  RememberMask(typed);
  Convert(CommonDialog1.FileName(), mask, Options(selection));
}

void Form1::ProcessNumbers_Click() {
  const Conversion numbers = NumbersConversion();
  const LineSelection selection = Selection();
  RequireInput();
  if (!CommonDialog1.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kSave, CommonDialog1.FileName());
  Convert(CommonDialog1.FileName(), numbers, Options(selection));
}

void Form1::SaveMask_Click() {
  // A mask that a file cannot hold (a line break in it, say) fails before the dialog.
  const std::string text = MaskFile::Text(Settings());
  if (!mask_dialog_.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kMask, mask_dialog_.FileName());
  WriteWholeFile(files_, PathBytes(mask_dialog_.FileName()), text);
}

void Form1::LoadMask_Click() {
  if (!mask_dialog_.ShowOpen()) return;
  RememberFolder(WindowSettings::Dialog::kMask, mask_dialog_.FileName());
  // A file that is not a mask file fails here, and the mask box keeps what it holds.
  const RunSettings file = MaskFile::Read(files_, PathBytes(mask_dialog_.FileName()));
  mask_history_.StopStepping();
  ApplySettings(file);
  Text2->setText(QString::fromStdString(file.mask));
}

bool Form1::Text2_KeyDown(const QKeyEvent& event) {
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

void Form1::Text2_ContextMenu(const QPoint& position) {
  QMenu* menu = Text2->createStandardContextMenu();
  menu->setObjectName(QStringLiteral("Text2Menu"));
  menu->addSeparator();
  menu->addAction(SaveMask);
  menu->addAction(LoadMask);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(Text2->mapToGlobal(position));
}

void Form1::RememberFolder(WindowSettings::Dialog dialog, const QString& path) {
  settings_.SetLastFolder(dialog, QFileInfo(path).absolutePath());
}

void Form1::RememberMask(const QString& mask) {
  mask_history_.Add(mask);
  settings_.SetMasks(mask_history_.Masks());
}

void Form1::RequireInput() const {
  if (!state_.InputOpen()) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {},
                        "no input file is open; choose one with New File");
  }
}

void Form1::Convert(const QString& path, const Conversion& conversion,
                    const RunOptions& run_options) {
  auto status = std::make_unique<RunStatus>();
  status->output = PathBytes(path);
  // What the run tells of its progress, for the window to show.
  std::atomic<std::uint64_t> bytes_read{0};
  std::atomic<std::uint64_t> input_size{0};  // 0 while it is not known
  RunOptions options = run_options;
  options.cancel = &cancel_;
  options.progress = [&](std::uint64_t read, std::optional<std::uint64_t> size) {
    bytes_read.store(read, std::memory_order_relaxed);
    input_size.store(size.value_or(0), std::memory_order_relaxed);
  };
  std::exception_ptr failure;
  {
    // A Cancel ends with its run; a stop signal's request stays, as the program is on its way out.
    const ResetAfterRun reset(cancel_);
    BeginRun(path);
    const AtScopeEnd end_run([this] { EndRun(); });
    // The window's events go on while the run does; nothing but the run touches the input state
    // until it has ended.
    QEventLoop loop;
    std::atomic<bool> ended{false};
    const auto work = [&] {
      try {
        state_.RunConversion(status->output, conversion, options);
      } catch (...) {
        failure = std::current_exception();
      }
      ended.store(true);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    std::thread worker;
    try {
      worker = std::thread(work);
    } catch (const std::system_error&) {
      throw NumberedError(ErrorNumber::kOutOfMemory, {}, "no thread could be started for the run");
    }
    const auto started = std::chrono::steady_clock::now();
    const auto follow = [&] {
      if (std::chrono::steady_clock::now() - started < progress_delay_) return;
      const std::uint64_t size = input_size.load(std::memory_order_relaxed);
      const std::uint64_t read = bytes_read.load(std::memory_order_relaxed);
      if (!Cancel->isVisible()) {
        progress_->show();
        Cancel->show();
        Cancel->setFocus(Qt::OtherFocusReason);
      }
      // Before the first report the size is not known: a bar that only says the run goes on.
      if (size == 0) {
        progress_->setRange(0, 0);
      } else {
        progress_->setRange(0, kProgressSteps);
        progress_->setValue(static_cast<int>(std::min(read, size) * kProgressSteps / size));
      }
    };
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, follow);
    tick.start(kProgressTick);
    if (progress_delay_.count() == 0) follow();
    loop.exec();
    // The loop also ends when the program is told to end (a stop signal does that); the run is
    // stopped then, and always ends before the window goes on.
    if (!ended.load()) cancel_.Request();
    worker.join();
  }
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

void Form1::BeginRun(const QString& path) {
  running_ = true;
  QWidget* focus = QApplication::focusWidget();
  focus_before_run_ = focus != nullptr && isAncestorOf(focus) ? focus : nullptr;
  undo_after_run_.clear();
  for (QWidget* control :
       std::initializer_list<QWidget*>{Text1, Text2, ProcessMask, NewFile, ProcessNumbers, format_,
                                       trim_, keep_, skip_, ignore_form_feed_, encoding_,
                                       lf_ends_lines_, newline_, use_utf8_, use_lf_, preview_of_}) {
    undo_after_run_.push_back([control, was = control->isEnabled()] { control->setEnabled(was); });
    control->setEnabled(false);
  }
  for (QAction* action : {SaveMask, LoadMask}) {
    undo_after_run_.push_back([action, was = action->isEnabled()] { action->setEnabled(was); });
    action->setEnabled(false);
  }
  setCursor(Qt::BusyCursor);
  status_->setText(QStringLiteral("Converting into %1\u2026").arg(ShownText(PathBytes(path))));
  progress_->setValue(0);
}

void Form1::EndRun() {
  progress_->hide();
  Cancel->hide();
  unsetCursor();
  for (const std::function<void()>& undo : undo_after_run_) undo();
  undo_after_run_.clear();
  if (focus_before_run_ != nullptr) focus_before_run_->setFocus(Qt::OtherFocusReason);
  running_ = false;
}

void Form1::ShowStatus() {
  // During a run the input state is the run's alone.
  if (running_) return;
  const bool open = state_.InputOpen();
  setWindowTitle(Caption(open ? std::optional<std::string>(input_path_) : std::nullopt));
  InputStatus input;
  if (open) {
    input.path = input_path_;
    input.size = input_size_;
    input.lf_only = input_lf_only_ && !lf_ends_lines_->isChecked();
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
  const bool suggest_utf8 = open && input_utf8_ && CurrentEncoding() != Encoding::kUtf8;
  if (open) {
    if (!reopened_note_.isEmpty()) text += QLatin1Char(' ') + reopened_note_;
    if (selection_error_) {
      text += QStringLiteral("\nThe keep or skip pattern is wrong: see the preview.");
    } else if (!keep_->text().isEmpty() || !skip_->text().isEmpty()) {
      text += QStringLiteral("\n%1 of the %2 lines shown are kept.")
                  .arg(GroupedNumber(kept_lines_), GroupedNumber(sample_.size()));
    } else if (suggest_utf8) {
      text += QStringLiteral("\nIts first MiB reads as UTF-8 with characters beyond ASCII.");
    }
  }
  status_->setText(text);
  status_->setToolTip(status_->text());
  use_utf8_->setVisible(suggest_utf8);
  use_lf_->setVisible(input.lf_only);
}

}  // namespace kelvane
