#include "ui/form1.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>

#include "engine/conversion_run.h"
#include "tests/support/test_support.h"
#include "tests/ui_stand_ins.h"
#include "textfile/cancel_token.h"
#include "textfile/posix_file_system.h"
#include "ui/aligned_boxes.h"
#include "ui/capped_label.h"
#include "ui/column_ruler.h"
#include "ui/latest_job.h"
#include "ui/line_display.h"
#include "ui/status_text.h"
#include "ui/window_layout.h"

using kelvane::CellGrid;
using kelvane::Form1;
using kelvane::testing::Q;
using kelvane::testing::ReadBytes;
using kelvane::testing::TempDir;
using kelvane::testing::Window;

namespace {

const char kLabelText[] =
    "MASK -- Characters under positions keep those columns. Extra blanks will be clipped.\r\n"
    "NUMBERS -- anything other than 0123456789-+. is replaced by blank.";
const char kThreeLines[] = "ABCD\r\nEFGH\r\nIJKL\r\n";
// A statement of two pages, each headed by its account, after a line that comes before the
// first page; line 4's amount and line 6's date do not read.
const char kStatement[] =
    "         BALANCE  9,99\r\n"
    "\fPAGE 1  ACCT 1111\r\n"
    "01.02.26 COFFEE   1,50\r\n"
    "02.02.26 TEA      x,xx\r\n"
    "\fPAGE 2  ACCT 2222\r\n"
    "31.02.26 CAKE     3,00\r\n";
const char kStatementMask[] = "DDDDDDDD XXXXXXXX NNNN";
const char kAccountMask[] = "             XXXX";

// Opens kStatement with its columns typed, each page's account carried onto its lines.
void OpenTheStatement(Window& w) {
  w.StartWith(kStatement);
  w.Get<QComboBox>("Format")->setCurrentText(QStringLiteral("csv"));
  w.Get<QCheckBox>("Trim")->setChecked(true);
  w.Get<QCheckBox>("IgnoreFormFeeds")->setChecked(true);
  w.Get<QComboBox>("DecimalMark")->setCurrentText(QStringLiteral("1.234,56"));
  w.Get<QComboBox>("DateStyle")->setCurrentText(QStringLiteral("DD.MM.YY"));
  w.Get<QLineEdit>("CarryMask")->setText(QString::fromLatin1(kAccountMask));
  w.Get<QLineEdit>("CarryWhen")->setText(QStringLiteral("^PAGE"));
  w.Text2()->setText(QString::fromLatin1(kStatementMask));
}

QString ButtonText(Window& w, const char* name) {
  return w.Get<QPushButton>(name)->text().remove(QLatin1Char('&'));
}

// The focus as the user would see it, once the window is active.
QWidget* Focus(Window& w) {
  w.form.activateWindow();
  if (!QTest::qWaitForWindowActive(&w.form)) return nullptr;
  return QApplication::focusWidget();
}

// `lines` lines of "12345 line", each ending in CR LF.
std::string ManyLines(int lines) {
  std::string many;
  for (int i = 0; i < lines; ++i) many += "12345 line\r\n";
  return many;
}

// Every control inside the window and clear of the others, the buttons at their twips, and the
// label's text whole.
void ExpectEveryControlWhole(Window& w) {
  const int dpi_x = w.form.logicalDpiX();
  const int dpi_y = w.form.logicalDpiY();
  const auto twips = [&](int left, int top, int width, int height) {
    return QRect(kelvane::TwipsToPixels(left, dpi_x), kelvane::TwipsToPixels(top, dpi_y),
                 kelvane::TwipsToPixels(width, dpi_x), kelvane::TwipsToPixels(height, dpi_y));
  };
  const auto place = [&](const char* name) {
    QWidget* widget = w.Get(name);
    return QRect(widget->mapTo(&w.form, QPoint(0, 0)), widget->size());
  };
  QCOMPARE(place("NewFile"), twips(120, 960, 1455, 495));
  QCOMPARE(place("ProcessMask"), twips(1800, 960, 1935, 495));
  QCOMPARE(place("ProcessNumbers"), twips(3960, 960, 1935, 495));
  const QRect client = w.form.rect();
  for (const char* name : {"TextBoxes", "NewFile", "ProcessMask", "ProcessNumbers", "Below"}) {
    QVERIFY2(client.contains(place(name)), name);
  }
  auto* label = w.Get<QLabel>("Label1");
  const QRect text(label->mapTo(&w.form, label->contentsRect().topLeft()),
                   label->contentsRect().size());
  QVERIFY(client.contains(text));
  QVERIFY(label->heightForWidth(label->width()) <= label->height());
  // The settings below keep their texts whole too, on each of their pages.
  auto* pages = w.Get<QTabBar>("SettingsPages");
  const int shown_page = pages->currentIndex();
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QAbstractButton* setting : w.Get("Below")->findChildren<QCheckBox*>()) {
      if (!setting->isVisible()) continue;
      QVERIFY2(setting->width() >= setting->sizeHint().width(), qPrintable(setting->text()));
    }
  }
  pages->setCurrentIndex(shown_page);
  QVERIFY(place("ProcessNumbers").right() < text.left());
  QVERIFY(place("Label1").bottom() < place("Below").top());
  QVERIFY(place("Below").height() >= w.Get("Below")->minimumSizeHint().height());
}

// The URL of the file `path` as a file manager gives it: its bytes percent-encoded.
QUrl FileUrl(const std::string& path) {
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// Data that a file manager would drag for `paths`: their URLs, and the same as text.
std::unique_ptr<QMimeData> DraggedFiles(std::initializer_list<std::string> paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  QStringList text;
  for (const std::string& path : paths) {
    urls.append(FileUrl(path));
    text.append(QString::fromLatin1(urls.back().toEncoded()));
  }
  data->setUrls(urls);
  data->setText(text.join(QLatin1Char('\n')));
  return data;
}

struct Dropped {
  bool entered;  // the drag was taken when it entered
  bool dropped;  // the drop was taken
};

// Drags `data` into `target` and drops it there, offering `actions`, and then delivers what the
// drop posted.
Dropped Drop(QWidget* target, const QMimeData& data,
             Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QApplication::sendEvent(target, &drop);
  QCoreApplication::sendPostedEvents();
  return {enter.isAccepted(), drop.isAccepted()};
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void StartUpShowsFirstLinePlaceholderAndInstructions() {
    Window w;
    bool visible_at_dialog = true;
    w.dialog.on_ask = [&] { visible_at_dialog = w.form.isVisible(); };
    w.StartWith("ABC\r\nDEF\r\n");
    QCOMPARE(w.dialog.questions().size(), 1u);
    QVERIFY(w.dialog.questions()[0].open);
    QVERIFY(w.dialog.questions()[0].start.isEmpty());
    QVERIFY(!visible_at_dialog);  // the Open dialog comes before the window
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.form.windowTitle(), QStringLiteral("in.txt \u2014 Kelvane"));
    QCOMPARE(w.Line1(), QStringLiteral("ABC"));
    QCOMPARE(w.Text2()->text(), QStringLiteral("PREPARE_MASK_IN_THIS_BOX"));
    QCOMPARE(w.Get<QLabel>("Label1")->text(), QString::fromLatin1(kLabelText));
    QCOMPARE(ButtonText(w, "ProcessMask"), QStringLiteral("Process-Mask"));
    QCOMPARE(ButtonText(w, "NewFile"), QStringLiteral("New File"));
    QCOMPARE(ButtonText(w, "ProcessNumbers"), QStringLiteral("Process-Numbers"));
    QVERIFY(w.report.codes.empty());
  }

  void CaptionNamesTheOpenFile() {
    Window w;
    w.dialog.Cancel();
    w.form.Start();
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Kelvane"));
    w.dialog.Choose(Q(w.dir.Write(std::string("a\x1b[2Jb\xe2\x80\xae.txt"), kThreeLines)));
    w.Click("NewFile");
    QCOMPARE(w.form.windowTitle(), QStringLiteral("a\\x1b[2Jb\\xe2\\x80\\xae.txt \u2014 Kelvane"));
    // A failed open leaves no input open, and none named.
    w.dialog.Choose(Q(w.dir.File("missing.txt")));
    w.Click("NewFile");
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Kelvane"));
  }

  // A path is shown as it is spelled, never as markup; its controls escaped.
  void StatusShowsAPathAsPlainText() {
    Window w;
    std::filesystem::create_directory(w.dir.File("<b>x<"));
    const std::string input = w.dir.Write("<b>x</b>.txt", kThreeLines);
    w.dialog.Choose(Q(input));
    w.form.Start();
    auto* status = w.Get<QLabel>("Status");
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(w.Get<QLabel>("Label1")->textFormat(), Qt::PlainText);
    QVERIFY2(status->text().startsWith(QStringLiteral("Input: ") + Q(input) + QStringLiteral(",")),
             qPrintable(status->text()));
    QCOMPARE(w.form.windowTitle(), QStringLiteral("b>.txt \u2014 Kelvane"));
  }

  void ControlsSitWhereTheirTwipsSay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Text1") << "Text1" << QRect(120, 120, 16935, 285);
    QTest::newRow("Text2") << "Text2" << QRect(120, 480, 16935, 285);
    QTest::newRow("Label1") << "Label1" << QRect(6360, 960, 10935, 495);
    QTest::newRow("ProcessMask") << "ProcessMask" << QRect(1800, 960, 1935, 495);
    QTest::newRow("NewFile") << "NewFile" << QRect(120, 960, 1455, 495);
    QTest::newRow("ProcessNumbers") << "ProcessNumbers" << QRect(3960, 960, 1935, 495);
  }
  void ControlsSitWhereTheirTwipsSay() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    Window w;
    w.StartWith(kThreeLines);
    // The tests run at 96 dots per inch: 15 twips to the pixel. Below the design's 1650 twips
    // stands the status line. (The window opens larger on this screen.)
    QCOMPARE(w.form.logicalDpiX(), 96);
    w.form.resize(1146, w.form.height());
    QCOMPARE(w.form.width(), 1146);
    QVERIFY(w.form.height() > 110);
    QCOMPARE(w.Get("Below")->y(), 110);
    auto* control = w.Get(name.toLatin1().constData());
    const QRect pixels(control->mapTo(&w.form, QPoint(0, 0)), control->size());
    QCOMPARE(pixels,
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
  }

  // Run on screens of several sizes and resolutions: the window opens no larger than the screen,
  // using most of one with room to spare, with every control whole.
  void WindowOpensWithinItsScreen() {
    Window w;
    w.StartWith(kThreeLines);
    const QRect available = w.form.screen()->availableGeometry();
    const int dpi = w.form.logicalDpiX();
    const int design = kelvane::TwipsToPixels(17190, dpi);
    QVERIFY2(available.contains(w.form.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 at %3,%4 on %5x%6")
                            .arg(w.form.width())
                            .arg(w.form.height())
                            .arg(w.form.x())
                            .arg(w.form.y())
                            .arg(available.width())
                            .arg(available.height())));
    // Where the screen has room to spare the window takes most of it; where not, it has nearly
    // the screen's width.
    if (design * 11 / 10 < available.width()) {
      QVERIFY(w.form.frameGeometry().width() >= available.width() * 4 / 5);
      QVERIFY(w.form.frameGeometry().height() >= available.height() * 4 / 5);
    } else {
      QVERIFY(w.form.width() >= available.width() * 9 / 10);
    }
    ExpectEveryControlWhole(w);
    // The view and the preview keep three rows in sight; the label may give up lines for them,
    // but each of its paragraphs begins a line in sight, and its text stays whole.
    for (const char* name : {"View", "Preview"}) {
      auto* grid = w.Get<CellGrid>(name);
      QVERIFY2(grid->viewport()->height() >= 3 * grid->rowHeight(), name);
    }
    auto* label = w.Get<kelvane::CappedLabel>("Label1");
    QCOMPARE(label->text(), QString::fromLatin1(kLabelText));
    const QStringList shown = label->shownLines();
    QVERIFY(shown.size() * label->fontMetrics().lineSpacing() <= label->height());
    for (const char* start : {"MASK --", "NUMBERS --"}) {
      QVERIFY2(std::any_of(shown.begin(), shown.end(),
                           [&](const QString& line) { return line.startsWith(start); }),
               qPrintable(shown.join('|')));
    }
  }

  void NarrowWindowKeepsItsButtonsAndWrapsTheLabel() {
    Window w;
    w.StartWith(kThreeLines);
    const int design_label = w.Get("Label1")->width();
    w.form.resize(w.form.minimumSize());
    QCOMPARE(w.form.size(), w.form.minimumSize());
    auto* label = w.Get<QLabel>("Label1");
    QVERIFY(label->width() < design_label / 2);
    QVERIFY(label->height() > kelvane::TwipsToPixels(495, w.form.logicalDpiY()));
    ExpectEveryControlWhole(w);
    // Wider again, the label goes back to its two lines and the window may be as low as before.
    w.form.resize(kelvane::TwipsToPixels(17190, w.form.logicalDpiX()), 1);
    QCOMPARE(label->height(), kelvane::TwipsToPixels(495, w.form.logicalDpiY()));
    ExpectEveryControlWhole(w);
  }

  // Alt and a setting's letter reach it from anywhere: the pages unfold and show its page.
  void EverySettingIsReachedByItsLetterFromAnyPage_data() {
    QTest::addColumn<bool>("folded");
    QTest::newRow("pages-unfolded") << false;
    QTest::newRow("pages-folded") << true;
  }
  void EverySettingIsReachedByItsLetterFromAnyPage() {
    QFETCH(bool, folded);
    Window w;
    w.StartWith(kThreeLines);
    QVERIFY(Focus(w) != nullptr);
    auto* toggle = w.Get<QToolButton>("SettingsToggle");
    auto* pages = w.Get<QTabBar>("SettingsPages");
    const struct {
      Qt::Key key;
      const char* control;
      int page;
    } jumps[] = {{Qt::Key_K, "Keep", 0},        {Qt::Key_S, "Skip", 0},
                 {Qt::Key_O, "Format", 1},      {Qt::Key_D, "OutputNewline", 1},
                 {Qt::Key_E, "Encoding", 2},    {Qt::Key_I, "IgnoreFormFeeds", 0},
                 {Qt::Key_T, "Trim", 1},        {Qt::Key_A, "LfEndsLines", 2},
                 {Qt::Key_R, "DecimalMark", 4}, {Qt::Key_Y, "DateStyle", 5}};
    for (const auto& jump : jumps) {
      pages->setCurrentIndex((jump.page + 1) % pages->count());
      if (toggle->isChecked() == folded) toggle->click();
      w.Text2()->setFocus();
      QTest::keyClick(w.Text2(), jump.key, Qt::AltModifier);
      QVERIFY2(toggle->isChecked(), jump.control);
      QCOMPARE(pages->currentIndex(), jump.page);
      QTRY_COMPARE(QApplication::focusWidget(), w.Get(jump.control));
    }
    // The carry's row stays in sight, folded or not, on any page.
    for (const auto& [key, control] :
         {std::pair{Qt::Key_W, "CarryWhen"}, std::pair{Qt::Key_V, "CarryLast"}}) {
      w.Text2()->setFocus();
      QTest::keyClick(w.Text2(), key, Qt::AltModifier);
      QTRY_COMPARE(QApplication::focusWidget(), w.Get(control));
    }
    // On its own page a setting's letter is its own: a check box toggles.
    pages->setCurrentIndex(1);
    auto* trim = w.Get<QCheckBox>("Trim");
    QVERIFY(!trim->isChecked());
    QTest::keyClick(w.Text2(), Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(trim->isChecked());
    QCOMPARE(w.Text2()->text(), QStringLiteral("PREPARE_MASK_IN_THIS_BOX"));
  }

  // On a screen too low for the settings' pages above three rows of the view and of the
  // preview, the pages start folded, their line saying what is set. (Run on a low screen.)
  void SettingsPagesUnfoldOnALowScreen() {
    Window w;
    w.StartWith(kThreeLines);
    auto* toggle = w.Get<QToolButton>("SettingsToggle");
    auto* summary = w.Get<QLabel>("SettingsSummary");
    if (toggle->isChecked()) QSKIP("this screen has room for the pages");
    QVERIFY(summary->isVisible());
    QVERIFY(!w.Get("SettingsPages")->isVisible());
    QCOMPARE(summary->text(), QStringLiteral("every setting at its default"));
    w.Get<QLineEdit>("Keep")->setText(QStringLiteral("^A"));
    w.Get<QCheckBox>("Trim")->setChecked(true);
    QCOMPARE(summary->text(), QStringLiteral("trim=true   keep=^A"));
    toggle->click();
    QVERIFY(w.Get("SettingsPages")->isVisible());
    QVERIFY(w.Get("Keep")->isVisible());
    QVERIFY(!summary->isVisible());
  }

  void OneFixedPitchFontForEveryControl() {
    Window w;
    w.StartWith(kThreeLines);
    const QFont font = w.Text1()->font();
    QVERIFY(QFontInfo(font).fixedPitch());
    QCOMPARE(font.pointSize(), 9);
    QCOMPARE(font.weight(), QFont::Normal);
    for (const char* name : {"Text2", "Label1", "ProcessMask", "NewFile", "ProcessNumbers"}) {
      QCOMPARE(w.Get(name)->font(), font);
    }
  }

  void TabOrderFollowsTheControlTableThenTheAddedControls() {
    Window w;
    w.StartWith(kThreeLines);
    QWidget* widget = w.Text1();
    for (const char* name :
         {"Text2",         "ProcessMask", "NewFile",         "ProcessNumbers",  "CarryMask",
          "CarryWhen",     "CarryClear",  "CarryLast",       "SettingsToggle",  "SettingsPages",
          "Keep",          "Skip",        "IgnoreFormFeeds", "Format",          "Trim",
          "OutputNewline", "Encoding",    "LfEndsLines",     "ByLetter",        "HeaderLine",
          "Names",         "SuggestMask", "DecimalMark",     "ImpliedDecimals", "DateStyle",
          "CenturyStart",  "UseUtf8",     "UseLfEnds",       "UseDefaults",     "Cancel",
          "PreviewOf",     "View",        "Preview"}) {
      // A spin box's or an editable drop-down's own line edit follows it in the chain; the
      // focus goes to the box itself.
      const auto inside_a_spin_box = [](const QWidget* part) {
        return qobject_cast<const QAbstractSpinBox*>(part->parentWidget()) != nullptr ||
               qobject_cast<const QComboBox*>(part->parentWidget()) != nullptr;
      };
      widget = widget->nextInFocusChain();
      while (widget->focusPolicy() == Qt::NoFocus || inside_a_spin_box(widget)) {
        widget = widget->nextInFocusChain();
      }
      QCOMPARE(widget->objectName(), QString::fromLatin1(name));
    }
    // Tab goes round the controls that show; Cancel shows during a run only, the offers of the
    // status line for the inputs they suit. The carry's row comes after the buttons it stands
    // under.
    QCOMPARE(Focus(w), w.Text2());
    // Of the settings, those of the page in sight.
    const QStringList expected = {"ProcessMask", "NewFile",        "ProcessNumbers",
                                  "CarryMask",   "CarryWhen",      "CarryClear",
                                  "CarryLast",   "SettingsToggle", "SettingsPages",
                                  "Keep",        "Skip",           "IgnoreFormFeeds",
                                  "PreviewOf",   "View",           "Preview",
                                  "Text1",       "Text2"};
    QStringList reached;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(reached, expected);
  }

  void OpeningAFileGivesTheMaskBoxTheFocusWithItsTextSelected_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("start-up") << "start-up";
    QTest::newRow("new-file") << "new-file";
    QTest::newRow("drop") << "drop";
  }
  void OpeningAFileGivesTheMaskBoxTheFocusWithItsTextSelected() {
    QFETCH(QString, how);
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    if (how != QLatin1String("start-up")) {
      w.Text2()->setText(QStringLiteral("XX  X"));
      w.Get("ProcessNumbers")->setFocus();
      if (how == QLatin1String("new-file")) {
        w.dialog.Choose(Q(input));
        w.Click("NewFile");
      } else {
        QVERIFY(Drop(&w.form, *DraggedFiles({input})).dropped);
      }
    }
    QCOMPARE(Focus(w), w.Text2());
    QCOMPARE(w.Text2()->selectedText(), w.Text2()->text());
    QCOMPARE(w.Text2()->cursorPosition(), 0);  // the boxes show the first column
    // What is typed replaces the mask; the line above cannot be typed into.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("XX"));
    QCOMPARE(w.Text2()->text(), QStringLiteral("XX"));
    QTest::keyClicks(w.Text1(), QStringLiteral("typed"));
    QCOMPARE(w.Line1(), QStringLiteral("ABCD"));
  }

  void AltAndALetterPressesItsButtonAndTypesNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");  // empty: no button has that letter
    QTest::newRow("alt-m") << int(Qt::Key_M) << "ProcessMask";
    QTest::newRow("alt-f") << int(Qt::Key_F) << "NewFile";
    QTest::newRow("alt-n") << int(Qt::Key_N) << "ProcessNumbers";
    QTest::newRow("alt-q") << int(Qt::Key_Q) << "";
  }
  void AltAndALetterPressesItsButtonAndTypesNothing() {
    QFETCH(int, key);
    QFETCH(QString, button);
    for (const char* box : {"Text2", "Text1"}) {
      Window w;
      w.StartWith(kThreeLines);
      QVERIFY(Focus(w) != nullptr);
      QStringList pressed;
      for (const char* name : {"ProcessMask", "NewFile", "ProcessNumbers"}) {
        connect(w.Get<QPushButton>(name), &QPushButton::clicked, &w.form,
                [&pressed, name] { pressed.append(QLatin1String(name)); });
      }
      w.Get(box)->setFocus();
      QTest::keyClick(w.Get(box), static_cast<Qt::Key>(key), Qt::AltModifier);
      // A mnemonic presses its button as a click would be seen, a moment later.
      if (!button.isEmpty()) QTRY_COMPARE(pressed, QStringList{button});
      QTest::qWait(200);
      QCOMPARE(pressed, button.isEmpty() ? QStringList() : QStringList{button});
      QCOMPARE(w.Text2()->text(), QStringLiteral("PREPARE_MASK_IN_THIS_BOX"));
      QCOMPARE(w.Line1(), QStringLiteral("ABCD"));
    }
  }

  void EnterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("open");  // the dialog it asks for: Open, or else Save
    QTest::newRow("new-file") << "NewFile" << true;
    QTest::newRow("process-mask") << "ProcessMask" << false;
    QTest::newRow("process-numbers") << "ProcessNumbers" << false;
  }
  void EnterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(bool, open);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      Window w;
      w.StartWith(kThreeLines);
      QVERIFY(Focus(w) != nullptr);
      QWidget* widget = w.Get(button.toLatin1().constData());
      widget->setFocus();
      QTest::keyClick(widget, key);
      QCOMPARE(w.dialog.questions().size(), 2u);  // the Open dialog of the start, and this one
      QCOMPARE(w.dialog.questions().back().open, open);
    }
  }

  void ProcessMaskConvertsEveryLineAndASecondRunOnlyTheLast() {
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("XX"));
    const std::string first = w.ClickAndSave("ProcessMask", "first.txt");
    QCOMPARE(ReadBytes(first), std::string("AB\r\nEF\r\nIJ\r\n"));
    const std::string second = w.ClickAndSave("ProcessMask", "second.txt");
    QCOMPARE(ReadBytes(second), std::string("IJ\r\n"));
    QCOMPARE(w.Line1(), QStringLiteral("ABCD"));  // runs do not change the line on display
    QVERIFY(w.report.codes.empty());
  }

  void ProcessMaskThenProcessNumbers() {
    Window w;
    w.StartWith("A1,5\r\nB-2.\r\n");
    w.Text2()->setText(QStringLiteral("X XX"));
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessMask", "mask.txt")), std::string("A ,5\r\nB 2.\r\n"));
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessNumbers", "numbers.txt")), std::string(" -2.\r\n"));
  }

  void NewFileStartsAgainFromTheFirstLine() {
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("X"));
    w.ClickAndSave("ProcessNumbers", "numbers.txt");
    w.dialog.Choose(Q(input));
    w.Click("NewFile");
    QCOMPARE(w.dialog.questions().back().start, Q(w.dir.File("numbers.txt")));
    QVERIFY(w.Get("ProcessMask")->isEnabled());
    QVERIFY(w.Get("ProcessNumbers")->isEnabled());
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessMask", "mask.txt")), std::string("A\r\nE\r\nI\r\n"));
  }

  void CancelledNewFileChangesNothing() {
    Window w;
    w.StartWith(kThreeLines);
    const std::string output = w.ClickAndSave("ProcessNumbers", "numbers.txt");
    w.dialog.Cancel();
    w.Click("NewFile");
    // The last path chosen was the output; a cancel must not open it as the input.
    QCOMPARE(std::string(w.state.CurrentLine()), std::string("IJKL"));
    QCOMPARE(w.Line1(), QStringLiteral("ABCD"));
    QVERIFY(w.Get("ProcessMask")->isEnabled());
    QVERIFY(w.Get("ProcessNumbers")->isEnabled());
    QCOMPARE(ReadBytes(output), std::string("    \r\n    \r\n    \r\n"));
    QVERIFY(w.report.codes.empty());
  }

  void CancelledSaveTouchesNoFile() {
    Window w;
    w.StartWith(kThreeLines);
    const std::string output = w.ClickAndSave("ProcessNumbers", "numbers.txt");
    w.dialog.Cancel();
    w.Click("ProcessNumbers");
    w.dialog.Cancel();
    w.Text2()->setText(QStringLiteral("X"));
    w.Click("ProcessMask");
    // Without the cancel test, both would have overwritten the last output.
    QCOMPARE(ReadBytes(output), std::string("    \r\n    \r\n    \r\n"));
    QVERIFY(w.report.codes.empty());
  }

  void CancelledStartUpOpensAnEmptyWindow() {
    Window w;
    w.dialog.Cancel();
    w.form.Start();
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.Line1(), QStringLiteral("Text1"));
    w.dialog.Choose(Q(w.dir.File("out.txt")));
    w.Click("ProcessNumbers");
    QCOMPARE(w.report.codes, std::vector<int>{52});
    QVERIFY(w.report.messages[0].contains(QStringLiteral("no input file is open")));
    QCOMPARE(w.dialog.questions().size(), 1u);  // no Save dialog for a run that cannot be made
    QVERIFY(!std::filesystem::exists(w.dir.File("out.txt")));
  }

  void FailedOpenAtStartUpIsReportedAndTheWindowGoesOn_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "missing.txt" << 53;
    QTest::newRow("empty") << "empty.txt" << 62;
    QTest::newRow("directory") << "folder" << 75;
    QTest::newRow("device-that-reads-nothing") << "/dev/null" << 75;
  }
  void FailedOpenAtStartUpIsReportedAndTheWindowGoesOn() {
    QFETCH(QString, input);
    QFETCH(int, error);
    Window w;
    w.dir.Write("empty.txt", "");
    std::filesystem::create_directory(w.dir.File("folder"));
    w.dialog.Choose(input.startsWith(QLatin1Char('/')) ? input
                                                       : Q(w.dir.File(input.toStdString())));
    w.form.Start();
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.Line1(), QStringLiteral("Text1"));
    w.dialog.Choose(Q(w.dir.Write("good.txt", "OK\r\n")));
    w.Click("NewFile");
    QCOMPARE(w.Line1(), QStringLiteral("OK"));
  }

  void FileOnTheCommandLineOpensWithoutTheOpenDialog_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("in.txt");
    QTest::newRow("name-not-utf8") << QByteArray("\xff\xfe in.txt");
  }
  void FileOnTheCommandLineOpensWithoutTheOpenDialog() {
    QFETCH(QByteArray, name);
    Window w;
    const std::string input = w.dir.Write(name.toStdString(), kThreeLines);
    w.form.Start(input);
    QVERIFY(w.dialog.questions().empty());
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.Line1(), QStringLiteral("ABCD"));
    QVERIFY(w.report.codes.empty());
    // The file is FileName, as if it had been chosen: the next dialog starts there.
    const std::string output = w.ClickAndSave("ProcessNumbers", "out.txt");
    QCOMPARE(w.dialog.questions().at(0).start, QFile::decodeName(QByteArray::fromStdString(input)));
    QCOMPARE(ReadBytes(output), std::string("    \r\n    \r\n    \r\n"));
  }

  void FailedFileOnTheCommandLineLeavesTheButtonsEnabled_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "missing.txt" << 53;
    QTest::newRow("empty") << "empty.txt" << 62;
    QTest::newRow("directory") << "folder" << 75;
  }
  void FailedFileOnTheCommandLineLeavesTheButtonsEnabled() {
    QFETCH(QString, input);
    QFETCH(int, error);
    Window w;
    w.dir.Write("empty.txt", "");
    std::filesystem::create_directory(w.dir.File("folder"));
    w.form.Start(w.dir.File(input.toStdString()));
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QVERIFY(w.dialog.questions().empty());
    QVERIFY(w.form.isVisible());
    for (const char* button : {"ProcessMask", "NewFile", "ProcessNumbers"}) {
      QVERIFY(w.Get(button)->isEnabled());
    }
    const auto good = DraggedFiles({w.dir.Write("good.txt", "OK\r\n")});
    QVERIFY(Drop(&w.form, *good).dropped);
    QCOMPARE(w.Line1(), QStringLiteral("OK"));
  }

  void DroppedFileOpensAsWithNewFile_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("name");
    // The mask box would take the path as dragged text; the button takes no drops of its own.
    QTest::newRow("on-the-mask-box") << "Text2" << QByteArray("second.txt");
    QTest::newRow("on-a-button") << "NewFile" << QByteArray("second file.txt");
    QTest::newRow("name-not-utf8") << "Form1" << QByteArray("\xe9t\xe9.txt");
  }
  void DroppedFileOpensAsWithNewFile() {
    QFETCH(QString, target);
    QFETCH(QByteArray, name);
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("X"));
    const std::string second = w.dir.Write(name.toStdString(), "1st\r\n2nd\r\n");
    QWidget* widget = target == QLatin1String("Form1") ? static_cast<QWidget*>(&w.form)
                                                       : w.Get(target.toLatin1().constData());
    const Dropped dropped = Drop(widget, *DraggedFiles({second}));
    QVERIFY(dropped.entered);
    QVERIFY(dropped.dropped);
    QCOMPARE(w.Line1(), QStringLiteral("1st"));
    QCOMPARE(w.Text2()->text(), QStringLiteral("X"));
    QVERIFY(w.report.codes.empty());
    QVERIFY(w.Get("ProcessMask")->isEnabled());
    const std::string output = w.ClickAndSave("ProcessMask", "out.txt");
    QCOMPARE(w.dialog.questions().back().start,
             QFile::decodeName(QByteArray::fromStdString(second)));
    QCOMPARE(ReadBytes(output), std::string("1\r\n2\r\n"));
  }

  void DragsOfAnythingButOneLocalFileAreNotTheWindows_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("web-address") << "web";
    QTest::newRow("another-machines-file") << "remote";
    QTest::newRow("two-files") << "two";
    QTest::newRow("move-only") << "move";  // a file manager would remove the file it moved
  }
  void DragsOfAnythingButOneLocalFileAreNotTheWindows() {
    QFETCH(QString, kind);
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    const std::string other = w.dir.Write("other.txt", "other\r\n");
    auto data = DraggedFiles({other});
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    if (kind == QLatin1String("text")) {
      data = std::make_unique<QMimeData>();
      data->setText(Q(other));
    } else if (kind == QLatin1String("web")) {
      data->setUrls({QUrl(QStringLiteral("https://example.org/other.txt"))});
    } else if (kind == QLatin1String("remote")) {
      data->setUrls({QUrl(QStringLiteral("file://elsewhere") + Q(other))});
    } else if (kind == QLatin1String("two")) {
      data = DraggedFiles({other, input});
    } else {
      actions = Qt::MoveAction;
    }
    const Dropped dropped = Drop(&w.form, *data, actions);
    QVERIFY(!dropped.entered);
    QVERIFY(!dropped.dropped);
    QCOMPARE(w.Line1(), QStringLiteral("ABCD"));
    QCOMPARE(std::string(w.state.CurrentLine()), std::string("ABCD"));
    QVERIFY(w.report.codes.empty());
  }

  void TextDraggedOntoTheMaskBoxIsStillText() {
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->clear();
    QMimeData text;
    text.setText(QStringLiteral("XX  X"));
    QVERIFY(Drop(w.Text2(), text).dropped);
    QCOMPARE(w.Text2()->text(), QStringLiteral("XX  X"));
    QCOMPARE(w.Line1(), QStringLiteral("ABCD"));
  }

  void FailedDropIsReportedAsWithNewFile() {
    Window w;
    w.StartWith(kThreeLines);
    QVERIFY(Drop(&w.form, *DraggedFiles({w.dir.Write("empty.txt", "")})).dropped);
    QCOMPARE(w.report.codes, std::vector<int>{62});
    QVERIFY(!w.Get("ProcessMask")->isEnabled());
    QVERIFY(!w.Get("ProcessNumbers")->isEnabled());
    QVERIFY(w.Get("NewFile")->isEnabled());
  }

  void FailedNewFileLeavesTheConversionButtonsDisabled() {
    Window w;
    w.StartWith(kThreeLines);
    w.dialog.Choose(Q(w.dir.File("missing.txt")));
    w.Click("NewFile");
    QCOMPARE(w.report.codes, std::vector<int>{53});
    QVERIFY(!w.Get("ProcessMask")->isEnabled());
    QVERIFY(!w.Get("ProcessNumbers")->isEnabled());
    QVERIFY(w.Get("NewFile")->isEnabled());
  }

  // Neither mask could make a run: each fails before the Save dialog, and the file that it would
  // have replaced keeps what it holds.
  void MasksThatCannotRunFailBeforeAnyDialog_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("error");
    QTest::newRow("too-many-columns") << QStringLiteral("X ").repeated(256) << 9;
    QTest::newRow("blanks-only") << QStringLiteral("   ") << 5;
    QTest::newRow("empty") << QString() << 5;
  }
  void MasksThatCannotRunFailBeforeAnyDialog() {
    QFETCH(QString, mask);
    QFETCH(int, error);
    Window w;
    w.StartWith(kThreeLines);
    const std::string existing = w.dir.Write("out.txt", "kept\r\n");
    w.Text2()->setText(mask);
    w.dialog.Choose(Q(existing));
    w.Click("ProcessMask");
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QCOMPARE(w.dialog.questions().size(), 1u);
    QCOMPARE(ReadBytes(existing), std::string("kept\r\n"));
  }

  void SaveOffersTheInputWhichIsRefusedAndKeptIntact() {
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    w.dialog.Choose(Q(input));
    w.Click("ProcessNumbers");
    QCOMPARE(w.dialog.questions().back().start, Q(input));
    QCOMPARE(w.report.codes, std::vector<int>{55});
    QCOMPARE(ReadBytes(input), std::string(kThreeLines));
    // A run refused before it read a line leaves the next run where it was.
    const QString status = w.Get<QLabel>("Status")->text();
    QVERIFY2(status.contains(QStringLiteral("starts at line 1.")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("Error 55")), qPrintable(status));
  }

  void AUtf8ByteOrderMarkIsNoColumnOfTheFirstLine() {
    Window w;
    w.StartWith("\xef\xbb\xbfM\xc3\xbcller 12\r\nLine 2\r\n");
    w.Get<QComboBox>("Encoding")->setCurrentText(QStringLiteral("utf-8"));
    QCOMPARE(w.Line1(), QStringLiteral("M\u00fcller 12"));
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("View"), 0), w.Line1());
    w.Text2()->setText(QStringLiteral("       XX"));
    const std::string expected =
        "\xef\xbb\xbf"
        "12\r\n\r\n";
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessMask", "out.txt")), expected);
  }

  void OutputsThatCannotBeWrittenAreReported_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("error");
    QTest::newRow("full-disk") << "/dev/full" << 61;
    QTest::newRow("missing-folder") << "nowhere/out.txt" << 76;
    QTest::newRow("a-folder") << "folder" << 75;
  }
  void OutputsThatCannotBeWrittenAreReported() {
    QFETCH(QString, output);
    QFETCH(int, error);
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    std::filesystem::create_directory(w.dir.File("folder"));
    w.dialog.Choose(output.startsWith(QLatin1Char('/')) ? output
                                                        : Q(w.dir.File(output.toStdString())));
    w.Click("ProcessNumbers");
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QVERIFY(w.report.messages[0].startsWith(QStringLiteral("Error %1: ").arg(error)));
    // Nothing else was touched: the folder holds the input and the folder it had.
    QCOMPARE(ReadBytes(input), std::string(kThreeLines));
    QCOMPARE(std::distance(std::filesystem::directory_iterator(w.dir.path()),
                           std::filesystem::directory_iterator()),
             2);
    QVERIFY(std::filesystem::is_empty(w.dir.File("folder")));
  }

  void EveryByteOfTheLineIsOneCell() {
    Window w;
    std::string line = "a\tb";
    line += std::string("\0\n\x01\x1f\x7f\x80\x9f\xa0\xe9\xff", 10);
    w.StartWith(line + "\r\n");
    const std::vector<kelvane::Cell>& cells = w.Text1()->cells(0);
    QCOMPARE(cells.size(), line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      QCOMPARE(cells[i].code_point, char32_t{static_cast<unsigned char>(line[i])});
    }
    QCOMPARE(kelvane::KindOf(cells[1]), kelvane::CellKind::kControl);  // the tab, not expanded
    QCOMPARE(w.Line1().at(11), QChar(0xe9));  // high bytes are their Latin-1 characters
  }

  void LongLinesAndMasksAreNotCut() {
    Window w;
    std::string line(40000, '.');
    line[39999] = 'Z';
    w.StartWith(line + "\r\n");
    QCOMPARE(w.Line1().size(), 40000);
    w.Text2()->setText(QString(39999, QLatin1Char(' ')) + QLatin1Char('X'));
    QCOMPARE(w.Text2()->text().size(), 40000);
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessMask", "out.txt")), std::string("Z\r\n"));
  }

  void HugeFirstLineIsShownInPart() {
    Window w;
    w.StartWith(std::string(3 * kelvane::kMaxShownBytes, 'q'));
    QCOMPARE(w.Line1().size(), static_cast<qsizetype>(kelvane::kMaxShownBytes));
    QCOMPARE(w.state.CurrentLine().size(), 3 * kelvane::kMaxShownBytes);
  }

  void BoxesViewAndPreviewScrollTogetherColumnForColumn() {
    Window w;
    w.StartWith(std::string(1200, '0') + "\r\n" + std::string(1200, '1') + "\r\n");
    w.form.resize(900, 700);
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    w.Text2()->setText(QString(1100, QLatin1Char('X')));
    auto* carry = w.Get<kelvane::ColumnLineEdit>("CarryMask");
    carry->setText(QString(1100, QLatin1Char('Y')));
    w.Text2()->setFocus();
    auto* edit = static_cast<kelvane::ColumnLineEdit*>(w.Text2());
    auto* boxes = w.Get("TextBoxes");
    for (const int column : {1000, 0, 250}) {
      edit->setCursorPosition(column);
      // Qt's cursor rectangle begins 5 pixels before the place between two characters.
      const int mask_x = edit->mapToGlobal(edit->cursorRect().topLeft()).x() + 5;
      QVERIFY(mask_x > boxes->mapToGlobal(QPoint()).x());
      QVERIFY(mask_x < boxes->mapToGlobal(QPoint(boxes->width(), 0)).x());
      for (const char* name : {"Text1", "View", "Preview"}) {
        auto* grid = w.Get<CellGrid>(name);
        QCOMPARE(grid->mapToGlobal(QPoint(grid->columnX(column), 0)).x(), mask_x);
      }
      // The carry mask stands over the same columns: where it would draw the column.
      const int carry_x = carry->mapToGlobal(QPoint(carry->TextOrigin(), 0)).x() +
                          kelvane::ColumnGeometry(carry->font()).X(column);
      QCOMPARE(carry_x, mask_x);
    }
    QVERIFY(w.Get<CellGrid>("View")->columnOffset() > 100);  // scrolled to column 250
    // Its cursor scrolls them all, as the mask box's does.
    carry->setFocus();
    carry->setCursorPosition(1000);
    auto* view = w.Get<CellGrid>("View");
    QVERIFY(view->columnOffset() > 900);
    const int cursor_x = carry->mapToGlobal(carry->cursorRect().topLeft()).x() + 5;
    QCOMPARE(view->mapToGlobal(QPoint(view->columnX(1000), 0)).x(), cursor_x);
    QCOMPARE(w.Get<CellGrid>("Text1")->columnOffset(), view->columnOffset());
  }

  void ClosingTheWindowClosesTheInput() {
    Window w;
    w.StartWith(kThreeLines);
    QVERIFY(w.state.InputOpen());
    w.form.close();
    QVERIFY(!w.state.InputOpen());
  }

  void StatusTellsTheInputWhereTheNextRunStartsAndHowTheLastEnded() {
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    const QString in = QStringLiteral("Input: ") + Q(input) + QStringLiteral(", 18 bytes.\n");
    QCOMPARE(w.Status(), in + QStringLiteral("The next run starts at line 1."));
    w.Text2()->setText(QStringLiteral("XX"));
    const std::string output = w.ClickAndSave("ProcessMask", "out.txt");
    const QString at_end = QStringLiteral(
        "The input is at its end: the next run writes its last line (line 3) only; New File "
        "starts again.\n");
    QVERIFY2(w.Status().startsWith(in + at_end + QStringLiteral("Wrote 3 lines (12 bytes) to ") +
                                   Q(output) + QStringLiteral(" in ")),
             qPrintable(w.Status()));
    // The output named as the input fails, and says so.
    w.dialog.Choose(Q(input));
    w.Click("ProcessNumbers");
    const QString refused = in + at_end + QStringLiteral("Error 55: file already open: ") +
                            Q(input) + QStringLiteral(": ");
    QVERIFY2(w.Status().startsWith(refused), qPrintable(w.Status()));
    // A cancelled New File changes nothing.
    w.dialog.Cancel();
    w.Click("NewFile");
    QVERIFY2(w.Status().startsWith(refused), qPrintable(w.Status()));
    w.dialog.Choose(Q(input));
    w.Click("NewFile");
    QCOMPARE(w.Status(), in + QStringLiteral("The next run starts at line 1."));
  }

  void FileWhoseLinesEndInLfOnlyGetsAHint_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hint");
    QTest::newRow("lf-only") << QByteArray("one\ntwo\n") << true;
    QTest::newRow("cr-lf") << QByteArray("one\r\ntwo\r\n") << false;
    QTest::newRow("one-line-without-terminator") << QByteArray("one") << false;
    // Past the first MiB nothing is looked at.
    QTest::newRow("cr-after-the-first-mib") << QByteArray(1 << 20, '\n').append("\r") << true;
  }
  void FileWhoseLinesEndInLfOnlyGetsAHint() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hint);
    Window w;
    w.StartWith(bytes.toStdString());
    QCOMPARE(w.Status().contains(QStringLiteral("its lines end in LF only")), hint);
  }

  void CancelDuringARunStopsItQuietlyOnAWholeLine_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel-clicked") << false;
    QTest::newRow("escape-pressed") << true;
  }
  void CancelDuringARunStopsItQuietlyOnAWholeLine() {
    QFETCH(bool, escape);
    Window w(std::chrono::milliseconds(0));
    const std::string many = ManyLines(400000);
    // The run waits past the first 2 MiB until the test has looked at the window.
    w.held_files.HoldReadsAfter(2 << 20);
    w.StartWith(many);
    QVERIFY(Focus(w) != nullptr);
    bool cancelled = false;
    bool busy = false;
    bool disabled = false;
    std::optional<Dropped> dropped_during_run;
    const auto other = DraggedFiles({w.dir.Write("other.txt", "other\r\n")});
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      auto* cancel = w.Get<QPushButton>("Cancel");
      // The file lets the run go on once the cancel was asked for. (A key presses a button a
      // moment later, as a click would be seen.)
      if (cancelled) {
        if (w.cancel.Requested()) w.held_files.Release();
        return;
      }
      // Once the run has told of its progress, it has written lines and waits for the file.
      if (!cancel->isVisible() || w.Get<QProgressBar>("Progress")->value() <= 0) return;
      busy = w.form.cursor().shape() == Qt::BusyCursor;
      disabled = !w.Text1()->isEnabled() && !w.Text2()->isEnabled() &&
                 !w.Get("NewFile")->isEnabled() && !w.Get("ProcessMask")->isEnabled() &&
                 !w.Get("ProcessNumbers")->isEnabled() &&
                 !w.Get<QAction>("SaveMask")->isEnabled() && w.Get("Progress")->isVisible() &&
                 cancel->isEnabled();
      dropped_during_run = Drop(&w.form, *other);
      if (escape) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
      }
      cancelled = true;
    });
    poll.start(0);
    const std::string output = w.ClickAndSave("ProcessNumbers", "out.txt");
    poll.stop();
    QVERIFY(cancelled);
    QVERIFY(busy);
    QVERIFY(disabled);
    QVERIFY(dropped_during_run && !dropped_during_run->entered && !dropped_during_run->dropped);
    QVERIFY(w.report.codes.empty());
    QVERIFY(w.Get("ProcessNumbers")->isEnabled());
    QVERIFY(w.Text2()->isEnabled());
    QVERIFY(!w.Get("Cancel")->isVisible());
    QCOMPARE(w.form.cursor().shape(), Qt::ArrowCursor);
    const std::string written = ReadBytes(output);
    const std::string filtered_line = "12345     \r\n";
    QVERIFY(!written.empty());
    QVERIFY(written.size() < many.size());
    QCOMPARE(written.size() % filtered_line.size(), 0u);
    const std::uint64_t lines = written.size() / filtered_line.size();
    QVERIFY2(w.Status().endsWith(
                 QStringLiteral("The next run starts at line %1, where the last run stopped.\n"
                                "Cancelled after %2 lines: %3 holds them.")
                     .arg(kelvane::GroupedNumber(lines), kelvane::GroupedNumber(lines), Q(output))),
             qPrintable(w.Status()));
    // The output was closed, so the next run can write it again; it goes on from the line the
    // cancelled run wrote last.
    const std::string rest = ReadBytes(w.ClickAndSave("ProcessNumbers", "out.txt"));
    QCOMPARE(rest.substr(0, filtered_line.size()), filtered_line);
    QCOMPARE((written.size() + rest.size()) / filtered_line.size(), 400001u);
  }

  void ClosingTheWindowDuringARunCancelsItAndThenCloses() {
    Window w(std::chrono::milliseconds(0));
    const std::string many = ManyLines(400000);
    w.held_files.HoldReadsAfter(2 << 20);
    w.StartWith(many);
    bool closed_during_run = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      if (closed_during_run || !w.Get("Cancel")->isVisible()) return;
      w.form.close();
      // The close waits for the run, which waits for the file.
      closed_during_run = w.form.isVisible() && w.state.InputOpen();
      w.held_files.Release();
    });
    poll.start(0);
    const std::string output = w.ClickAndSave("ProcessNumbers", "out.txt");
    poll.stop();
    QVERIFY(closed_during_run);
    QTRY_VERIFY(!w.form.isVisible());
    QVERIFY(!w.state.InputOpen());
    QVERIFY(w.report.codes.empty());
    const std::string written = ReadBytes(output);
    QVERIFY(!written.empty());
    QVERIFY(written.size() < many.size());
    QCOMPARE(written.size() % 12, 0u);  // whole lines only
  }

  void TheViewShowsTheFirstLinesNumberedWithTheMasksColumnsTinted() {
    Window w;
    w.StartWith(kThreeLines);
    auto* view = w.Get<CellGrid>("View");
    QCOMPARE(view->lineCount(), 3);
    QCOMPARE(view->line(2).number, std::uint64_t{3});
    QCOMPARE(Window::Shown(*view, 2), QStringLiteral("IJKL"));
    w.Text2()->setText(QStringLiteral(" XX X"));
    const std::vector<kelvane::ColumnRun> runs = {{1, 2}, {4, 1}};
    QCOMPARE(view->highlight(), runs);
    QCOMPARE(w.Text1()->highlight(), runs);
    w.Text2()->setCursorPosition(3);
    QCOMPARE(w.Get<kelvane::ColumnRuler>("Ruler")->markedColumn(), 3);
    QCOMPARE(w.Get<QLabel>("CaretColumn")->text(), QStringLiteral("column 4"));
    // Another file's lines come without the selection made in the last one's.
    view->selectAll();
    w.Get<CellGrid>("Preview")->selectAll();
    w.dialog.Choose(Q(w.dir.Write("other.txt", "MN\r\n")));
    w.Click("NewFile");
    QCOMPARE(Window::Shown(*view, 0), QStringLiteral("MN"));
    QVERIFY(!view->hasSelection());
    QVERIFY(!w.Get<CellGrid>("Preview")->hasSelection());
  }

  // With Ignore form feeds on, the line box and the view show the lines as the run sees them,
  // so that the mask lines up with a page's first line too; off, the form feeds show again.
  void FormFeedsTheRunIgnoresAreNotShown() {
    Window w;
    w.StartWith("\f\fPage 1\r\n2026 a\r\n\fPage 2\r\n");
    auto* view = w.Get<CellGrid>("View");
    auto* form_feeds = w.Get<QCheckBox>("IgnoreFormFeeds");
    form_feeds->setChecked(true);
    QCOMPARE(w.Line1(), QStringLiteral("Page 1"));
    QCOMPARE(Window::Shown(*view, 0), QStringLiteral("Page 1"));
    QCOMPARE(Window::Shown(*view, 2), QStringLiteral("Page 2"));
    form_feeds->setChecked(false);
    QCOMPARE(w.Line1(), QStringLiteral("\f\fPage 1"));
    QCOMPARE(Window::Shown(*view, 2), QStringLiteral("\fPage 2"));
  }

  // The preview's note says why it is empty when the selection passes over every line shown,
  // and a file of one line is not said to be at an end the user must start again from.
  void ThePreviewNoteTellsAnEmptyPreviewAndAOneLineFile() {
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("XX"));
    w.Get<QLineEdit>("Keep")->setText(QStringLiteral("^Z"));
    QCOMPARE(w.Get<CellGrid>("Preview")->lineCount(), 0);
    QVERIFY2(w.Get<QLabel>("PreviewNote")->text().contains("passes over every line shown"),
             qPrintable(w.Get<QLabel>("PreviewNote")->text()));
    w.Get<QLineEdit>("Keep")->clear();
    w.dialog.Choose(Q(w.dir.Write("one.txt", "AB\nCD\n")));
    w.Click("NewFile");
    QCOMPARE(w.Get<QLabel>("PreviewNote")->text(),
             QStringLiteral("The input is one line: this is what the next run writes. Of the "
                            "lines shown, 1 kept line has characters outside the mask: line 1."));
    QVERIFY2(w.Status().contains("The input is one line: the next run writes it."),
             qPrintable(w.Status()));
  }

  // What Ctrl+A and Ctrl+C in the preview give equals, byte for byte, what the next run writes:
  // at the first line, and again after that run, when the input is at its end.
  void ThePreviewIsWhatTheRunWrites_data() {
    QTest::addColumn<QString>("mask");  // empty: the number filter
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QString>("skip");
    QTest::addColumn<bool>("form_feeds");
    QTest::addColumn<QString>("note");  // what the preview says after the first run
    QTest::newRow("mask") << "XXXX  XXX"
                          << "blank"
                          << ""
                          << "" << false << "last line only";
    QTest::newRow("numbers") << ""
                             << "blank"
                             << ""
                             << "" << false << "last line only";
    QTest::newRow("csv-trimmed") << "XXXXX XXXXXXXX"
                                 << "csv"
                                 << ""
                                 << "" << false << "last line only";
    QTest::newRow("keep-and-skip") << "XXXXXXXXXX  XXXXXX"
                                   << "tsv"
                                   << "^\\d{4}-"
                                   << "-11-05" << false << "writes nothing";
    QTest::newRow("form-feeds") << "XXXXXXXXXX"
                                << "blank"
                                << "^\\d"
                                << "" << true << "writes nothing";
    QTest::newRow("last-line-skipped") << "XXX"
                                       << "blank"
                                       << ""
                                       << "Total" << false << "writes nothing";
  }
  void ThePreviewIsWhatTheRunWrites() {
    QFETCH(QString, mask);
    QFETCH(QString, format);
    QFETCH(QString, keep);
    QFETCH(QString, skip);
    QFETCH(bool, form_feeds);
    QFETCH(QString, note);
    Window w;
    w.StartWith(
        "Page 1 \"head\", here\r\n2026-11-02 Rent, flat   -850.00\r\n\f2026-11-05 Shop  "
        "-63.45\r\n\f2026-11-09 Salary 3100.50\r\nTotal 3134.94\r\n");
    w.Get<QComboBox>("Format")->setCurrentText(format);
    w.Get<QLineEdit>("Keep")->setText(keep);
    w.Get<QLineEdit>("Skip")->setText(skip);
    w.Get<QCheckBox>("IgnoreFormFeeds")->setChecked(form_feeds);
    w.Get<QCheckBox>("Trim")->setChecked(format == QLatin1String("csv"));
    w.Get<QComboBox>("PreviewOf")->setCurrentIndex(mask.isEmpty() ? 1 : 0);
    w.Text2()->setText(mask.isEmpty() ? QStringLiteral("X") : mask);
    const char* button = mask.isEmpty() ? "ProcessNumbers" : "ProcessMask";
    for (const char* run : {"first.txt", "second.txt"}) {
      auto* preview = w.Get<CellGrid>("Preview");
      QGuiApplication::clipboard()->clear();
      QTest::keySequence(preview, QKeySequence::SelectAll);
      QTest::keySequence(preview, QKeySequence::Copy);
      const std::string copied = QGuiApplication::clipboard()->text().toLatin1().toStdString();
      QCOMPARE(copied, ReadBytes(w.ClickAndSave(button, run)));
      QVERIFY(w.report.codes.empty());
      if (run == std::string_view("first.txt")) {
        QVERIFY(!copied.empty());
        QVERIFY2(w.Get<QLabel>("PreviewNote")->text().contains(note),
                 qPrintable(w.Get<QLabel>("PreviewNote")->text()));
      }
    }
  }

  void MaskErrorsShowInThePreviewWithoutAMessageBox_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no-column") << "    "
                               << "Error 5";
    QTest::newRow("256-columns")
        << QString(255, QLatin1Char('X')).replace(QLatin1String("X"), QLatin1String("X ")) +
               QStringLiteral("X")
        << "column 256 begins at position 511";
  }
  void MaskErrorsShowInThePreviewWithoutAMessageBox() {
    QFETCH(QString, mask);
    QFETCH(QString, shown);
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(mask);
    QVERIFY2(w.Get<QLabel>("PreviewNote")->text().contains(shown),
             qPrintable(w.Get<QLabel>("PreviewNote")->text()));
    QCOMPARE(w.Get<CellGrid>("Preview")->lineCount(), 0);
    QVERIFY(w.report.codes.empty());
  }

  void ABadPatternShowsInThePreviewAndIsRefusedBeforeTheSaveDialog() {
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("XX"));
    w.Get<QLineEdit>("Skip")->setText(QStringLiteral("a{2,1}"));
    QVERIFY(w.Get<QLabel>("PreviewNote")->text().startsWith(QStringLiteral("Error 93")));
    for (const char* button : {"ProcessMask", "ProcessNumbers"}) {
      const std::string output = w.ClickAndSave(button, "out.txt");
      QCOMPARE(w.report.codes.back(), 93);
      QCOMPARE(w.dialog.questions().size(), 1u);  // the Open dialog only
      QVERIFY(!std::filesystem::exists(output));
    }
  }

  // The view shows the carry lines on a tint of their own with the carry mask's columns on them,
  // and the preview carries each page's account onto every line of the page, on the same tint;
  // the preview's note counts what does not read and the line before the first carry line.
  void ThePreviewCarriesEachPagesAccountOntoItsLines() {
    Window w;
    OpenTheStatement(w);
    auto* view = w.Get<CellGrid>("View");
    QCOMPARE(view->lineCount(), 6);
    for (int i = 0; i < view->lineCount(); ++i) {
      QCOMPARE(view->line(i).carry,
               i == 1 || i == 4 ? CellGrid::Carry::kCarry : CellGrid::Carry::kNone);
      QVERIFY(!view->line(i).dimmed);
    }
    QCOMPARE(view->carryHighlight(), (std::vector<kelvane::ColumnRun>{{13, 4}}));
    auto* preview = w.Get<CellGrid>("Preview");
    const QStringList expected = {",,BALANCE,9.99", "1111,2026-02-01,COFFEE,1.50",
                                  "1111,2026-02-02,TEA,\"x,xx\"", "2222,31.02.26,CAKE,3.00"};
    const std::uint64_t numbers[] = {1, 3, 4, 6};
    QCOMPARE(preview->lineCount(), 4);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(Window::Shown(*preview, i), expected[i]);
      QCOMPARE(preview->line(i).number, numbers[i]);
      QCOMPARE(preview->line(i).carried_at, std::size_t{0});
      QCOMPARE(preview->line(i).carried_size, i == 0 ? std::size_t{0} : std::size_t{4});
    }
    QCOMPARE(w.Get<QLabel>("PreviewNote")->text(),
             QStringLiteral("What the next run writes, from line 1. Of the lines shown, 1 amount "
                            "and 1 date do not read, written as they stand: lines 4, 6; 1 line "
                            "written before the first carry line has empty carried fields."));
    // The carried values after the line's own.
    w.Get<QComboBox>("CarryLast")->setCurrentText(QStringLiteral("last"));
    preview = w.Get<CellGrid>("Preview");
    QCOMPARE(Window::Shown(*preview, 1), QStringLiteral("2026-02-01,COFFEE,1.50,1111"));
    QCOMPARE(preview->line(1).carried_at, std::size_t{23});
    QCOMPARE(preview->line(1).carried_size, std::size_t{4});
    // The preview of the next run starts with the values in force where it starts, until a line
    // that empties them.
    w.ClickAndSave("ProcessMask", "out.csv");
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("Preview"), 0),
             QStringLiteral("31.02.26,CAKE,3.00,2222"));
    w.Get<QLineEdit>("CarryClear")->setText(QStringLiteral("CAKE"));
    QCOMPARE(w.Get<CellGrid>("View")->line(5).carry, CellGrid::Carry::kClear);
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("Preview"), 0), QStringLiteral("31.02.26,CAKE,3.00,"));
  }

  // After a run the status line counts the amounts and dates that do not read and the lines
  // written before the first carry line, as the preview's note does of the lines shown.
  void TheStatusCountsWhatDoesNotReadAndWhatCarriesNothing() {
    Window w;
    OpenTheStatement(w);
    const std::string output = w.ClickAndSave("ProcessMask", "out.csv");
    QCOMPARE(ReadBytes(output),
             std::string(",,BALANCE,9.99\r\n1111,2026-02-01,COFFEE,1.50\r\n"
                         "1111,2026-02-02,TEA,\"x,xx\"\r\n2222,31.02.26,CAKE,3.00\r\n"));
    const QString status = w.Status();
    QVERIFY2(status.contains(QStringLiteral("Read 6 lines, wrote 4 (")), qPrintable(status));
    QVERIFY2(status.endsWith(QStringLiteral(
                 "\n1 amount and 1 date do not read, written as they stand: lines 4, 6; 1 line "
                 "written before the first carry line has empty carried fields")),
             qPrintable(status));
  }

  // A carry that cannot run shows its error in the preview, as a bad mask does, and no run
  // starts with it; a carry pattern that does not compile leaves the view untinted.
  void CarryErrorsShowInThePreviewAndStopTheRun_data() {
    QTest::addColumn<QString>("carry_mask");
    QTest::addColumn<QString>("carry_when");
    QTest::addColumn<QString>("date_style");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mask-without-pattern") << kAccountMask << ""
                                          << "" << 5 << "carry";
    QTest::newRow("pattern-without-mask") << ""
                                          << "^PAGE"
                                          << "" << 5 << "carry";
    QTest::newRow("bad-pattern") << kAccountMask << "PAGE ("
                                 << "" << 93 << "the carry pattern at";
    QTest::newRow("bad-date-style") << ""
                                    << ""
                                    << "DD.MM" << 5 << "year";
  }
  void CarryErrorsShowInThePreviewAndStopTheRun() {
    QFETCH(QString, carry_mask);
    QFETCH(QString, carry_when);
    QFETCH(QString, date_style);
    QFETCH(int, error);
    QFETCH(QString, shown);
    Window w;
    OpenTheStatement(w);
    w.Get<QLineEdit>("CarryMask")->setText(carry_mask);
    w.Get<QLineEdit>("CarryWhen")->setText(carry_when);
    w.Get<QComboBox>("DateStyle")->setCurrentText(date_style);
    const QString note = w.Get<QLabel>("PreviewNote")->text();
    QVERIFY2(note.startsWith(QStringLiteral("Error %1").arg(error)) && note.contains(shown),
             qPrintable(note));
    QCOMPARE(w.Get<CellGrid>("Preview")->lineCount(), 0);
    if (error == 93) {
      QCOMPARE(w.Get<CellGrid>("View")->line(1).carry, CellGrid::Carry::kNone);
      QVERIFY2(w.Status().contains(QStringLiteral("The carry or clear pattern is wrong")),
               qPrintable(w.Status()));
    }
    w.ClickAndSave("ProcessMask", "out.csv");
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QCOMPARE(w.dialog.questions().size(), 1u);  // the Open dialog only
  }

  // A pattern that backtracks for most of a second on each line is tried off the window's
  // thread: the window goes on at once, says it is at it, and then shows error 28 for it.
  void APatternThatBacktracksNeverHoldsTheWindow() {
    Window w;
    const std::string slow(40, '1');
    w.StartWith("AB 12\r\n" + slow + "\r\n" + slow + "\r\n");
    w.Text2()->setText(QStringLiteral("XX"));
    auto* keep = w.Get<QLineEdit>("Keep");
    keep->setText(QStringLiteral("^AB|(1+1+)+[^1]"));
    // Straight after, the window's thread is free: the jobs are still at the patterns.
    auto* view_job = w.form.findChild<kelvane::LatestJob*>(QStringLiteral("ViewJob"));
    auto* preview_job = w.form.findChild<kelvane::LatestJob*>(QStringLiteral("PreviewJob"));
    QVERIFY(!view_job->idle() && !preview_job->idle());
    QTest::keyClicks(w.form.findChild<QLineEdit*>(QStringLiteral("Text2")), QStringLiteral("X"));
    QCOMPARE(w.form.findChild<QLineEdit*>(QStringLiteral("Text2"))->text(), QStringLiteral("XXX"));
    auto* note = w.form.findChild<QLabel*>(QStringLiteral("PreviewNote"));
    QTRY_COMPARE(note->text(), QStringLiteral("Computing the preview\u2026"));
    QTRY_VERIFY2(w.form.findChild<QLabel*>(QStringLiteral("Status"))
                     ->text()
                     .contains(QStringLiteral("Trying the keep and skip patterns")),
                 qPrintable(w.form.findChild<QLabel*>(QStringLiteral("Status"))->text()));
    // Then the step bound ends each match: the preview tells of it, naming the line.
    QVERIFY2(w.Get<QLabel>("PreviewNote")->text().startsWith(QStringLiteral("Error 28")),
             qPrintable(w.Get<QLabel>("PreviewNote")->text()));
    QVERIFY2(w.Get<QLabel>("PreviewNote")->text().contains(QStringLiteral("line 2")),
             qPrintable(w.Get<QLabel>("PreviewNote")->text()));
    QVERIFY2(w.Status().contains(QStringLiteral("The keep or skip pattern is wrong")),
             qPrintable(w.Status()));
    // A newer pattern takes the place of the one being tried.
    keep->setText(QStringLiteral("^AB"));
    QCOMPARE(w.Get<CellGrid>("Preview")->lineCount(), 1);
    QVERIFY2(w.Status().contains(QStringLiteral("1 of the 3 lines shown are kept")),
             qPrintable(w.Status()));
  }

  void AUtf8InputIsOfferedUtf8InOneClickAndTheCellsFollowTheEncoding() {
    Window w;
    w.StartWith("M\xc3\xbcller 12\r\n");
    auto* offer = w.Get<QPushButton>("UseUtf8");
    QVERIFY(offer->isVisible());
    QCOMPARE(w.Get<QComboBox>("Encoding")->currentText(), QStringLiteral("latin-1"));
    QCOMPARE(w.Line1(), QString::fromLatin1("M\xc3\xbcller 12"));
    w.Text2()->setText(QStringLiteral("      XXX"));
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("Preview"), 0), QStringLiteral("r 1"));
    QTest::mouseClick(offer, Qt::LeftButton);
    QCOMPARE(w.Get<QComboBox>("Encoding")->currentText(), QStringLiteral("utf-8"));
    QVERIFY(!offer->isVisible());
    QCOMPARE(w.Line1(), QStringLiteral("M\u00fcller 12"));
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("View"), 0), w.Line1());
    // The mask counts characters: its seventh column is the blank after the name.
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("Preview"), 0), QStringLiteral(" 12"));
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessMask", "out.txt")), std::string(" 12\r\n"));
    w.Get<QComboBox>("Encoding")->setCurrentText(QStringLiteral("cp437"));
    QCOMPARE(w.Text1()->cells(0).at(1).code_point, U'\u251c');
    QVERIFY(offer->isVisible());  // offered again, never chosen by itself
  }

  void TheLfOnlyHintOffersLfEndingLinesAndTheInputIsReadAgain() {
    Window w;
    w.StartWith("ab\ncd\nef\n");
    QVERIFY(w.Status().contains(QStringLiteral("LF")));
    auto* offer = w.Get<QPushButton>("UseLfEnds");
    QVERIFY(offer->isVisible());
    QCOMPARE(w.Get<CellGrid>("View")->lineCount(), 1);
    QTest::mouseClick(offer, Qt::LeftButton);
    QVERIFY(w.Get<QCheckBox>("LfEndsLines")->isChecked());
    QVERIFY(!offer->isVisible());
    QCOMPARE(w.Get<CellGrid>("View")->lineCount(), 3);
    QCOMPARE(w.Line1(), QStringLiteral("ab"));
    QVERIFY(w.Status().contains(QStringLiteral("Read again from line 1")));
    w.Text2()->setText(QStringLiteral(" X"));
    QCOMPARE(Window::Shown(*w.Get<CellGrid>("Preview"), 2), QStringLiteral("f"));
    QCOMPARE(ReadBytes(w.ClickAndSave("ProcessMask", "out.txt")), std::string("b\r\nd\r\nf\r\n"));
    QVERIFY(w.report.codes.empty());
  }

  // A large file with no CR is one line longer than memory allows: it still opens, shows its
  // first MiB and offers LF line ends; only a run that meets the whole line fails with 7.
  void AFirstLineTooLongForMemoryOpensAndFailsOnlyTheRun() {
    Window w(Form1::kProgressDelay, {}, std::uint64_t{2} << 20);
    std::string lines;
    while (lines.size() < (std::size_t{3} << 20)) lines += "0123456789 abcdefghij\n";
    w.StartWith(lines);
    QVERIFY(w.report.codes.empty());
    QVERIFY(w.state.InputOpen());
    QCOMPARE(w.Line1().left(10), QStringLiteral("0123456789"));
    auto* offer = w.Get<QPushButton>("UseLfEnds");
    QVERIFY(offer->isVisible());
    w.Text2()->setText(QStringLiteral("XX"));
    const std::string output = w.ClickAndSave("ProcessMask", "out.txt");
    QCOMPARE(w.report.codes, std::vector<int>{7});
    QVERIFY(!QFileInfo::exists(Q(output)));
    QTest::mouseClick(offer, Qt::LeftButton);
    w.ClickAndSave("ProcessMask", "out.txt");
    QCOMPARE(ReadBytes(output).substr(0, 8), std::string("01\r\n01\r\n"));
  }

  // After a run the input is at its end, and the next run writes its last line alone: replacing
  // the file just written is asked plainly, with No the default answer, and No leaves it whole.
  void ASecondRunAsksPlainlyBeforeReplacingAFile() {
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("XX"));
    const std::string output = w.ClickAndSave("ProcessMask", "out.txt");
    QCOMPARE(ReadBytes(output), std::string("AB\r\nEF\r\nIJ\r\n"));
    QVERIFY(w.report.questions.isEmpty());  // the first run: the dialog's own question
    w.report.answer = false;
    w.ClickAndSave("ProcessMask", "out.txt");
    QCOMPARE(w.report.questions.size(), 1);
    QCOMPARE(w.report.questions.front(),
             QStringLiteral("%1 (12 bytes) exists. This run writes only line 3, the input's last. "
                            "Replace it?")
                 .arg(Q(output)));
    QCOMPARE(ReadBytes(output), std::string("AB\r\nEF\r\nIJ\r\n"));
    w.report.answer = true;
    w.ClickAndSave("ProcessNumbers", "out.txt");
    QCOMPARE(w.report.questions.size(), 2);
    QCOMPARE(ReadBytes(output), std::string("    \r\n"));
    // A new file is not asked about.
    w.ClickAndSave("ProcessMask", "new.txt");
    QCOMPARE(w.report.questions.size(), 2);
    QVERIFY(w.report.codes.empty());
  }

  // Ctrl+M goes back to the mask box from any control, also from a page of the settings.
  void CtrlMPutsTheFocusInTheMaskBox() {
    Window w;
    w.StartWith(kThreeLines);
    for (const char* from : {"Encoding", "Keep", "PreviewOf", "View"}) {
      auto* control = w.Get(from);
      w.Get<QTabBar>("SettingsPages")
          ->setCurrentIndex(std::string_view(from) == "Encoding" ? 2 : 0);
      control->setFocus();
      QTest::keyClick(control, Qt::Key_M, Qt::ControlModifier);
      QVERIFY2(w.Text2()->hasFocus(), from);
    }
  }

  // CR LF lines with a few ended by LF alone: the status counts them, and one click makes LF end
  // lines too, so that the columns after them stay in place.
  void LoneLfsAmongCrLfLinesAreCountedAndOffered() {
    Window w;
    w.StartWith("ab\r\n\ncd\r\n\nef\r\n");
    QVERIFY2(w.Status().contains(QStringLiteral("Its first MiB has 2 lone LFs")),
             qPrintable(w.Status()));
    auto* offer = w.Get<QPushButton>("UseLfEnds");
    QVERIFY(offer->isVisible());
    QTest::mouseClick(offer, Qt::LeftButton);
    QVERIFY(!w.Get<QPushButton>("UseLfEnds")->isVisible());
    QCOMPARE(w.Get<CellGrid>("View")->lineCount(), 5);
    QVERIFY2(!w.Status().contains(QStringLiteral("which stay in their lines")),
             qPrintable(w.Status()));
  }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
