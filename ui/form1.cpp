#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/mask_file.h"
#include "engine/stop_signals.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"
#include "textfile/numbered_error.h"
#include "ui/aligned_boxes.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/line_display.h"

namespace kelvane {

namespace {

const QString kMaskText = QStringLiteral(
    "MASK -- Characters under positions keep those columns. Extra blanks will be clipped.");
const QString kNumbersText =
    QStringLiteral("NUMBERS -- anything other than 0123456789-+. is replaced by blank.");
const QString kMaskPlaceholder = QStringLiteral("PREPARE_MASK_IN_THIS_BOX");
const QString kCrLf = QStringLiteral("\r\n");

// Window and control geometry in twips.
constexpr int kClientWidth = 17190;
constexpr int kClientHeight = 1650;
struct TwipsRect {
  int left, top, width, height;
};
constexpr TwipsRect kText1{120, 120, 16935, 285};
constexpr TwipsRect kText2{120, 480, 16935, 285};
constexpr TwipsRect kLabel1{6360, 960, 10935, 495};
constexpr TwipsRect kProcessMask{1800, 960, 1935, 495};
constexpr TwipsRect kNewFile{120, 960, 1455, 495};
constexpr TwipsRect kProcessNumbers{3960, 960, 1935, 495};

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

// Shows the wait cursor for as long as it lives.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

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

// Holds a flag true for as long as it lives.
class TrueWhileAlive {
 public:
  explicit TrueWhileAlive(bool& flag) : flag_(flag) { flag_ = true; }
  ~TrueWhileAlive() { flag_ = false; }
  TrueWhileAlive(const TrueWhileAlive&) = delete;
  TrueWhileAlive& operator=(const TrueWhileAlive&) = delete;

 private:
  bool& flag_;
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
  setWindowTitle(QStringLiteral("Kelvane"));
  resize(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));
  if (const QSize kept = settings_.WindowSize(); kept.isValid() && !kept.isEmpty()) resize(kept);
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
}

Form1::~Form1() = default;

int Form1::TwipsToPixelsX(int twips) const {
  return (twips * logicalDpiX() + kTwipsPerInch / 2) / kTwipsPerInch;
}

int Form1::TwipsToPixelsY(int twips) const {
  return (twips * logicalDpiY() + kTwipsPerInch / 2) / kTwipsPerInch;
}

void Form1::CreateControls() {
  setFont(FixedFont());
  const auto place = [this](QWidget* widget, const char* name, const QString& text,
                            const TwipsRect& r) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(TwipsToPixelsX(r.left), TwipsToPixelsY(r.top), TwipsToPixelsX(r.width),
                        TwipsToPixelsY(r.height));
    widget->setProperty("text", text);
  };

  // Both boxes share one clipping parent at the boxes' left edge, so that they scroll together.
  text_boxes_ = new AlignedBoxes(this);
  text_boxes_->setObjectName(QStringLiteral("TextBoxes"));
  const int boxes_top = TwipsToPixelsY(kText1.top);
  text_boxes_->setGeometry(TwipsToPixelsX(kText1.left), boxes_top, TwipsToPixelsX(kText1.width),
                           TwipsToPixelsY(kText2.top + kText2.height) - boxes_top);
  Text1 = text_boxes_->AddBox(0, TwipsToPixelsY(kText1.height));
  Text2 =
      text_boxes_->AddBox(TwipsToPixelsY(kText2.top) - boxes_top, TwipsToPixelsY(kText2.height));
  for (ColumnLineEdit* box : {Text1, Text2}) {
    box->setObjectName(box == Text1 ? QStringLiteral("Text1") : QStringLiteral("Text2"));
    box->setText(box->objectName());
    // Qt's default limit of 32767 characters would cut long lines and masks.
    box->setMaxLength(std::numeric_limits<int>::max());
  }

  Label1 = new QLabel(this);
  place(Label1, "Label1", QStringLiteral("Label1"), kLabel1);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ProcessMask = new QPushButton(this);
  place(ProcessMask, "ProcessMask", QStringLiteral("Process-Mask"), kProcessMask);
  NewFile = new QPushButton(this);
  place(NewFile, "NewFile", QStringLiteral("New File"), kNewFile);
  ProcessNumbers = new QPushButton(this);
  place(ProcessNumbers, "ProcessNumbers", QStringLiteral("Process-Numbers"), kProcessNumbers);

  setTabOrder(Text1, Text2);
  setTabOrder(Text2, ProcessMask);
  setTabOrder(ProcessMask, NewFile);
  setTabOrder(NewFile, ProcessNumbers);

  // Window shortcuts: they work wherever the focus is in the window.
  SaveMask = new QAction(QStringLiteral("&Save Mask\u2026"), this);
  SaveMask->setObjectName(QStringLiteral("SaveMask"));
  SaveMask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  LoadMask = new QAction(QStringLiteral("&Load Mask\u2026"), this);
  LoadMask->setObjectName(QStringLiteral("LoadMask"));
  LoadMask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  addAction(SaveMask);
  addAction(LoadMask);

  // The boxes take dragged text as line edits do, but a dragged file is the window's; Text2 also
  // has Up and Down for the masks of the last runs, and its own context menu.
  Text1->installEventFilter(this);
  Text2->installEventFilter(this);
  Text2->setContextMenuPolicy(Qt::CustomContextMenu);
}

void Form1::ConnectControls() {
  connect(NewFile, &QPushButton::clicked, this, [this] { Dispatch(&Form1::NewFile_Click); });
  connect(ProcessMask, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessMask_Click); });
  connect(ProcessNumbers, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessNumbers_Click); });
  connect(SaveMask, &QAction::triggered, this, [this] { Dispatch(&Form1::SaveMask_Click); });
  connect(LoadMask, &QAction::triggered, this, [this] { Dispatch(&Form1::LoadMask_Click); });
  connect(Text2, &QWidget::customContextMenuRequested, this, &Form1::Text2_ContextMenu);
  // What the user types ends the stepping through the masks; the next Up starts at the newest.
  connect(Text2, &QLineEdit::textEdited, this, [this] { mask_history_.StopStepping(); });
}

void Form1::Start(const std::optional<std::string>& file) {
  Dispatch([&] { Form_Load(file); });
  show();
}

void Form1::closeEvent(QCloseEvent* event) {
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
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return TakeDrag(static_cast<QDropEvent*>(event));
    case QEvent::KeyPress:
      return watched == Text2 && Text2_KeyDown(*static_cast<QKeyEvent*>(event));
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
  } catch (const NumberedError& error) {
    error_report_.Show(error);
  } catch (const Cancelled&) {
    // The user stopped the run; what was written stays, and there is nothing to report.
  } catch (const std::bad_alloc&) {
    error_report_.Show(NumberedError(ErrorNumber::kOutOfMemory));
  } catch (const std::exception& error) {
    error_report_.Show(NumberedError(ErrorNumber::kInternalError, {}, error.what()));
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
  const QSize first(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));
  settings_.SetWindowSize(size() == first ? QSize() : size());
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
  Text1->setText(DisplayLine(state_.OpenInput(path)));
  Text1->setCursorPosition(0);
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
  const Conversion mask = Conversion::Mask(ParseMask(MaskBytes(typed)));
  RequireInput();
  if (!CommonDialog1.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kSave, CommonDialog1.FileName());
  // A mask without columns fails on the first line and is not worth keeping.
  if (mask.columns().Count > 0) RememberMask(typed);
  Convert(CommonDialog1.FileName(), mask);
}

void Form1::ProcessNumbers_Click() {
  RequireInput();
  if (!CommonDialog1.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kSave, CommonDialog1.FileName());
  Convert(CommonDialog1.FileName(), Conversion::Numbers());
}

void Form1::SaveMask_Click() {
  // A mask that a file cannot hold (a line break in it, say) fails before the dialog.
  const std::string text = MaskFile(Text2->text().toStdString(), loaded_mask_options_).Text();
  if (!mask_dialog_.ShowSave()) return;
  RememberFolder(WindowSettings::Dialog::kMask, mask_dialog_.FileName());
  WriteWholeFile(files_, PathBytes(mask_dialog_.FileName()), text);
}

void Form1::LoadMask_Click() {
  if (!mask_dialog_.ShowOpen()) return;
  RememberFolder(WindowSettings::Dialog::kMask, mask_dialog_.FileName());
  // A file that is not a mask file fails here, and the mask box keeps what it holds.
  const MaskFile file = MaskFile::Read(files_, PathBytes(mask_dialog_.FileName()));
  mask_history_.StopStepping();
  Text2->setText(QString::fromStdString(file.mask));
  loaded_mask_options_ = file.options;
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

void Form1::Convert(const QString& path, const Conversion& conversion) {
  constexpr int kSteps = 1000;
  const BusyCursor busy;
  QProgressDialog progress(QStringLiteral("Converting %1").arg(path), QStringLiteral("Cancel"), 0,
                           kSteps, this);
  progress.setObjectName(QStringLiteral("Progress"));
  progress.setWindowTitle(QStringLiteral("Kelvane"));
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(static_cast<int>(progress_delay_.count()));
  progress.setAutoReset(false);
  progress.setValue(0);  // starts the clock that decides when the dialog appears
  int shown = -1;
  RunOptions options;
  options.cancel = &cancel_;
  options.progress = [&](std::uint64_t read, std::optional<std::uint64_t> size) {
    // Never back to 0, which would restart the clock, and never the end, which would close it.
    const int step = !size || *size == 0
                         ? 1
                         : std::clamp(static_cast<int>(read * kSteps / *size), 1, kSteps - 1);
    if (step != shown) {
      shown = step;
      progress.setValue(step);
    }
    if (progress.wasCanceled()) cancel_.Request();
  };
  // A Cancel ends with its run; a stop signal's request stays, as the program is on its way out.
  const ResetAfterRun reset(cancel_);
  const TrueWhileAlive running(running_);
  state_.RunConversion(PathBytes(path), conversion, options);
}

}  // namespace kelvane
