#include "ui/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <limits>
#include <new>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/stop_signals.h"
#include "textfile/cancel_token.h"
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

}  // namespace

Form1::Form1(InputState& state, CommonDialog& dialog, ErrorReport& report, CancelToken& cancel,
             std::chrono::milliseconds progress_delay, QWidget* parent)
    : QWidget(parent),
      state_(state),
      CommonDialog1(dialog),
      error_report_(report),
      cancel_(cancel),
      progress_delay_(progress_delay) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kelvane"));
  resize(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));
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
}

void Form1::ConnectControls() {
  connect(NewFile, &QPushButton::clicked, this, [this] { Dispatch(&Form1::NewFile_Click); });
  connect(ProcessMask, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessMask_Click); });
  connect(ProcessNumbers, &QPushButton::clicked, this,
          [this] { Dispatch(&Form1::ProcessNumbers_Click); });
}

void Form1::Start() {
  Dispatch(&Form1::Form_Load);
  show();
}

void Form1::closeEvent(QCloseEvent* event) {
  Dispatch(&Form1::Form_Unload);
  event->accept();
}

void Form1::Dispatch(void (Form1::*handler)()) {
  try {
    (this->*handler)();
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

void Form1::Form_Load() {
  Label1->setText(kMaskText + kCrLf);
  Label1->setText(Label1->text() + kNumbersText);
  Text2->setText(kMaskPlaceholder);
  GetNewFile();
}

void Form1::Form_Unload() { state_.CloseAll(); }

void Form1::GetNewFile() {
  // A cancelled dialog changes nothing: the input, its position and the line on display stay.
  if (!CommonDialog1.ShowOpen()) return;
  Text1->setText(DisplayLine(state_.OpenInput(PathBytes(CommonDialog1.FileName()))));
  Text1->setCursorPosition(0);
}

void Form1::NewFile_Click() {
  ProcessMask->setEnabled(false);
  ProcessNumbers->setEnabled(false);
  GetNewFile();
  ProcessMask->setEnabled(true);
  ProcessNumbers->setEnabled(true);
}

void Form1::ProcessMask_Click() {
  const Conversion mask = Conversion::Mask(ParseMask(MaskBytes(Text2->text())));
  RequireInput();
  if (!CommonDialog1.ShowSave()) return;
  Convert(CommonDialog1.FileName(), mask);
}

void Form1::ProcessNumbers_Click() {
  RequireInput();
  if (!CommonDialog1.ShowSave()) return;
  Convert(CommonDialog1.FileName(), Conversion::Numbers());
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
  state_.RunConversion(PathBytes(path), conversion, options);
}

}  // namespace kelvane
