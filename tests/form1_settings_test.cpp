// The window's saved masks, the masks of its last runs and what it keeps from one run of the
// program to the next.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/ui_stand_ins.h"
#include "ui/cell_grid.h"
#include "ui/column_ruler.h"
#include "ui/common_dialog.h"
#include "ui/form1.h"
#include "ui/window_settings.h"

using kelvane::CommonDialog;
using kelvane::Form1;
using kelvane::QtFileDialog;
using kelvane::WindowSettings;
using kelvane::testing::EnterPath;
using kelvane::testing::Q;
using kelvane::testing::ReadBytes;
using kelvane::testing::ScriptedDialog;
using kelvane::testing::TempDir;
using kelvane::testing::WhenFileDialogShows;
using kelvane::testing::Window;

namespace {

const char kThreeLines[] = "ABCD\r\nEFGH\r\nIJKL\r\n";

QAction* Action(Window& w, const char* name) { return w.Get<QAction>(name); }

// Runs Process-Mask with `mask` into out.txt.
void RunMask(Window& w, const QString& mask) {
  // The run goes through the button, as a user's would, so that the mask joins the ones Up and
  // Down step through. Each run writes to the same out.txt.
  w.Text2()->setText(mask);
  w.ClickAndSave("ProcessMask", "out.txt");
}

}  // namespace

class Form1SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this table with its test by name, so the other test between them does not
  // matter. The last row holds "#" and "=" itself: its line in the file is "mask=#mask=X=", and
  // loading must take the whole rest after the first "=".
  void SavedMaskLoadsBackIntoTheMaskBox_data() {
    QTest::addColumn<QString>("mask");
    QTest::newRow("two-columns") << QStringLiteral("XXXX   XX");
    QTest::newRow("blanks-at-both-ends") << QStringLiteral("  X X  ");
    QTest::newRow("beyond-ascii") << QStringLiteral("\u00c4\u20ac X\U0001F600");
    QTest::newRow("looks-like-a-key") << QStringLiteral("#mask=X=");
  }
  // Save Mask never writes over the open input, by its name or through a link: 55, the input
  // as it was.
  void SaveMaskRefusesTheOpenInput() {
    Window w;
    const std::string input = w.StartWith(kThreeLines);
    const std::string link = w.dir.File("link.kmask");
    // The link has another name but leads to the same file, so comparing path strings would not be
    // enough to protect the input.
    std::filesystem::create_symlink(input, link);
    w.Text2()->setText(QStringLiteral("XX"));
    for (const std::string& file : {input, link}) {
      w.mask_dialog.Choose(Q(file));
      Action(w, "SaveMask")->trigger();
      QCOMPARE(w.report.codes.back(), 55);
      QCOMPARE(ReadBytes(input), std::string(kThreeLines));
    }
  }

  void SavedMaskLoadsBackIntoTheMaskBox() {
    QFETCH(QString, mask);
    Window w;
    w.StartWith(kThreeLines);
    // A longer file of the same name is replaced, not written over in part.
    const std::string file = w.dir.Write("saved.kmask", std::string(200, '#'));
    w.Text2()->setText(mask);
    w.mask_dialog.Choose(Q(file));
    Action(w, "SaveMask")->trigger();
    // With the settings at their defaults the file holds just the header and the mask, each ended
    // by LF. The mask is compared as UTF-8, which is what toStdString gives.
    QCOMPARE(ReadBytes(file), "kelvane-mask=1\nmask=" + mask.toStdString() + "\n");

    w.Text2()->setText(QStringLiteral("other"));
    w.mask_dialog.Choose(Q(file));
    Action(w, "LoadMask")->trigger();
    QCOMPARE(w.Text2()->text(), mask);
    QVERIFY(w.report.codes.empty());
    // The mask dialogs share their own FileName; the Open and Save dialogs are not asked.
    QCOMPARE(w.mask_dialog.questions().size(), 2u);
    QVERIFY(!w.mask_dialog.questions()[0].open);
    QVERIFY(w.mask_dialog.questions()[1].open);
    QCOMPARE(w.mask_dialog.questions()[1].start, Q(file));
    QCOMPARE(w.dialog.questions().size(), 1u);
  }

  // A loaded mask sets the controls; the window saves them, and starts with them next time.
  void ALoadedMasksSettingsSetTheControlsAndAreSavedAndKept() {
    // This text is both what is loaded and what saving must write back, compared byte for byte
    // below, so its lines stand in the order in which Save Mask writes them. The values differ
    // from the defaults, since a setting at its default is left out of a saved file.
    const std::string settings =
        "format=csv\ntrim=true\nkeep=^\\d\nskip=TOTAL\nignore-form-feed=true\n"
        "encoding=cp437\nlf-ends-lines=true\noutput-newline=lf\n";
    TempDir shared;
    const std::string ini = shared.File("Kelvane.conf");
    {
      // The inner scope ends this window before the next one opens on the same settings file, as
      // two runs of the program would follow each other.
      Window w(Form1::kProgressDelay, ini);
      // The first line break is a lone LF. It ends a line only with lf-ends-lines=true, which lets
      // the check of the current line below show that loading the settings read the input again.
      w.StartWith("a\nb\r\n");
      const std::string file = w.dir.Write("all.kmask", "kelvane-mask=1\nmask=XX\n" + settings);
      w.mask_dialog.Choose(Q(file));
      Action(w, "LoadMask")->trigger();
      QCOMPARE(w.Get<QComboBox>("Format")->currentText(), QStringLiteral("csv"));
      QVERIFY(w.Get<QCheckBox>("Trim")->isChecked());
      QCOMPARE(w.Get<QLineEdit>("Keep")->text(), QStringLiteral("^\\d"));
      QCOMPARE(w.Get<QLineEdit>("Skip")->text(), QStringLiteral("TOTAL"));
      QVERIFY(w.Get<QCheckBox>("IgnoreFormFeeds")->isChecked());
      QCOMPARE(w.Get<QComboBox>("Encoding")->currentText(), QStringLiteral("cp437"));
      QVERIFY(w.Get<QCheckBox>("LfEndsLines")->isChecked());
      QCOMPARE(w.Get<QComboBox>("OutputNewline")->currentText(), QStringLiteral("LF"));
      QCOMPARE(w.state.CurrentLine(), std::string_view("a"));  // read again, LF ending lines
      w.Text2()->setText(QStringLiteral("XXX"));
      w.mask_dialog.Choose(Q(file));
      Action(w, "SaveMask")->trigger();
      QVERIFY(w.report.codes.empty());
      QCOMPARE(ReadBytes(file), "kelvane-mask=1\nmask=XXX\n" + settings);
      w.form.close();
    }
    Window next(Form1::kProgressDelay, ini);
    next.StartWith("x\r\n");
    next.mask_dialog.Choose(Q(next.dir.File("next.kmask")));
    Action(next, "SaveMask")->trigger();
    // The settings carry over to the next window but the mask does not: its box starts with
    // PREPARE_MASK_IN_THIS_BOX again.
    QCOMPARE(ReadBytes(next.dir.File("next.kmask")),
             "kelvane-mask=1\nmask=PREPARE_MASK_IN_THIS_BOX\n" + settings);
  }

  // The typed columns and the carry set their controls from a saved mask and go into the next
  // one as they were; the implied decimals and the century start count only with a decimal
  // mark and a date style, and a mark ',' keeps the grouping shown with it.
  void TypesAndTheCarryGoThroughASavedMaskBothWays() {
    const std::string settings =
        "format=csv\ndecimal-mark=,\nimplied-decimals=2\ndate-style=DD-MON-YY\n"
        "century-start=1950\ncarry-mask=     XXXX\ncarry-when=^PAGE\ncarry-clear=^TOTAL\n"
        "carry-last=true\n";
    TempDir shared;
    const std::string ini = shared.File("Kelvane.conf");
    Window w(Form1::kProgressDelay, ini);
    w.StartWith(kThreeLines);
    auto* mark = w.Get<QComboBox>("DecimalMark");
    auto* decimals = w.Get<QSpinBox>("ImpliedDecimals");
    auto* dates = w.Get<QComboBox>("DateStyle");
    auto* century = w.Get<QSpinBox>("CenturyStart");
    QCOMPARE(mark->currentText(), QStringLiteral("none"));
    QVERIFY(!decimals->isEnabled() && !century->isEnabled());
    QCOMPARE(century->value(), 1970);
    const std::string file = w.dir.Write("typed.kmask", "kelvane-mask=1\nmask=XX\n" + settings);
    w.mask_dialog.Choose(Q(file));
    Action(w, "LoadMask")->trigger();
    QCOMPARE(mark->currentText(), QStringLiteral("1.234,56"));
    QCOMPARE(decimals->value(), 2);
    QCOMPARE(dates->currentText(), QStringLiteral("DD-MON-YY"));
    QCOMPARE(century->value(), 1950);
    QVERIFY(decimals->isEnabled() && century->isEnabled());
    QCOMPARE(w.Get<QLineEdit>("CarryMask")->text(), QStringLiteral("     XXXX"));
    QCOMPARE(w.Get<QLineEdit>("CarryWhen")->text(), QStringLiteral("^PAGE"));
    QCOMPARE(w.Get<QLineEdit>("CarryClear")->text(), QStringLiteral("^TOTAL"));
    QCOMPARE(w.Get<QComboBox>("CarryLast")->currentText(), QStringLiteral("last"));
    const auto save = [&w](const char* name) {
      const std::string saved = w.dir.File(name);
      w.mask_dialog.Choose(Q(saved));
      Action(w, "SaveMask")->trigger();
      return ReadBytes(saved);
    };
    QCOMPARE(save("again.kmask"), "kelvane-mask=1\nmask=XX\n" + settings);
    QVERIFY(w.report.codes.empty());

    // "1 234,56" saves the mark ',' and stays shown when a mask of that mark is loaded.
    mark->setCurrentText(QStringLiteral("1 234,56"));
    w.mask_dialog.Choose(Q(file));
    Action(w, "LoadMask")->trigger();
    QCOMPARE(mark->currentText(), QStringLiteral("1 234,56"));
    mark->setCurrentText(QStringLiteral("1,234.56"));
    QVERIFY(save("point.kmask").find("\ndecimal-mark=.\nimplied-decimals=2\n") !=
            std::string::npos);
    // Without a mark and a style, their numbers are left out, kept in their disabled boxes.
    mark->setCurrentText(QStringLiteral("none"));
    dates->setCurrentText(QString());
    QVERIFY(!decimals->isEnabled() && !century->isEnabled());
    QCOMPARE(save("plain.kmask"),
             "kelvane-mask=1\nmask=XX\nformat=csv\ncarry-mask=     XXXX\ncarry-when=^PAGE\n"
             "carry-clear=^TOTAL\ncarry-last=true\n");
    QCOMPARE(decimals->value(), 2);
    w.mask_dialog.Choose(Q(w.dir.File("plain.kmask")));
    Action(w, "LoadMask")->trigger();
    QCOMPARE(decimals->value(), 2);
    QCOMPARE(century->value(), 1950);
    w.form.close();
    // The next start of the program has the carry as this one left it.
    Window next(Form1::kProgressDelay, ini);
    next.StartWith(kThreeLines);
    QCOMPARE(next.Get<QLineEdit>("CarryMask")->text(), QStringLiteral("     XXXX"));
    QCOMPARE(next.Get<QComboBox>("CarryLast")->currentText(), QStringLiteral("last"));
  }

  void MaskFilesThatCannotBeReadAreReportedAndTheMaskStays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    // Error 80 covers content that is no usable mask file, both without the header line and with a
    // header that no mask follows. Paths that cannot be opened get numbers of their own, 53 when
    // missing and 75 for a folder.
    QTest::newRow("not-a-mask-file") << "listing.txt" << 80;
    QTest::newRow("without-a-mask") << "empty.kmask" << 80;
    QTest::newRow("missing") << "missing.kmask" << 53;
    QTest::newRow("a-folder") << "folder" << 75;
  }
  void MaskFilesThatCannotBeReadAreReportedAndTheMaskStays() {
    QFETCH(QString, name);
    QFETCH(int, error);
    Window w;
    w.StartWith(kThreeLines);
    w.dir.Write("listing.txt", kThreeLines);
    w.dir.Write("empty.kmask", "kelvane-mask=1\n");
    std::filesystem::create_directory(w.dir.File("folder"));
    w.Text2()->setText(QStringLiteral("XX"));
    w.mask_dialog.Choose(Q(w.dir.File(name.toStdString())));
    Action(w, "LoadMask")->trigger();
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QVERIFY(w.report.messages[0].contains(name));
    QCOMPARE(w.Text2()->text(), QStringLiteral("XX"));
  }

  void MasksThatCannotBeSavedAreReported_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("error");
    // Writes to /dev/full fail for lack of space on Linux, so no disk has to be filled.
    QTest::newRow("full-disk") << "XX"
                               << "/dev/full" << 61;
    QTest::newRow("missing-folder") << "XX"
                                    << "nowhere/m.kmask" << 76;
    QTest::newRow("a-folder") << "XX"
                              << "folder" << 75;
    QTest::newRow("close-fails") << "XX"
                                 << "m.kmask" << 57;
    // A line break cannot be held in a line of the file; no dialog is shown for it.
    QTest::newRow("line-break-in-the-mask") << "X\nX"
                                            << "" << 5;
  }
  void MasksThatCannotBeSavedAreReported() {
    QFETCH(QString, mask);
    QFETCH(QString, file);
    QFETCH(int, error);
    Window w;
    w.StartWith(kThreeLines);
    std::filesystem::create_directory(w.dir.File("folder"));
    // The failure is switched on by the name of the row, so renaming the row in the table alone
    // would let the save succeed and the test fail.
    w.files.fail_close = QTest::currentDataTag() == QLatin1String("close-fails");
    w.Text2()->setText(mask);
    // Makes sure that the box keeps the line break of the last row; had it been dropped, that row
    // would test an ordinary mask.
    QCOMPARE(w.Text2()->text(), mask);
    // An absolute path such as /dev/full is used as it is, and the others are placed in the
    // window's temporary folder. With an empty name no answer is prepared, and no question may be
    // asked.
    if (!file.isEmpty()) {
      w.mask_dialog.Choose(file.startsWith(QLatin1Char('/')) ? file
                                                             : Q(w.dir.File(file.toStdString())));
    }
    Action(w, "SaveMask")->trigger();
    QCOMPARE(w.report.codes, std::vector<int>{error});
    QCOMPARE(w.mask_dialog.questions().size(), file.isEmpty() ? 0u : 1u);
  }

  void SaveAndLoadKeysWorkWithTheFocusAnywhere_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("line") << "Text1";
    QTest::newRow("mask") << "Text2";
    QTest::newRow("button") << "ProcessNumbers";
  }
  void SaveAndLoadKeysWorkWithTheFocusAnywhere() {
    QFETCH(QString, focus);
    Window w;
    w.StartWith(kThreeLines);
    w.form.activateWindow();
    // Qt delivers shortcuts to the active window, so the key presses have to wait until the window
    // is active.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QWidget* widget = w.Get(focus.toLatin1().constData());
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(w.mask_dialog.questions().size(), 2u);  // both unscripted, so cancelled
    QVERIFY(!w.mask_dialog.questions()[0].open);     // Save Mask
    QVERIFY(w.mask_dialog.questions()[1].open);      // Load Mask
    QCOMPARE(w.Text2()->text(), QStringLiteral("PREPARE_MASK_IN_THIS_BOX"));
  }

  void MaskBoxMenuIsTheLineEditsWithSaveLoadAndSuggestAtItsEnd() {
    Window w;
    w.StartWith(kThreeLines);
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.Text2()->mapToGlobal(at));
    QApplication::sendEvent(w.Text2(), &event);
    auto* menu = w.Text2()->findChild<QMenu*>(QStringLiteral("Text2Menu"));
    QVERIFY(menu != nullptr);
    QVERIFY(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    QLineEdit plain;
    const std::unique_ptr<QMenu> standard(plain.createStandardContextMenu());
    QCOMPARE(actions.size(), standard->actions().size() + 4);
    for (qsizetype i = 0; i < standard->actions().size(); ++i) {
      QCOMPARE(actions[i]->text(), standard->actions()[i]->text());
    }
    QVERIFY(actions[actions.size() - 4]->isSeparator());
    QCOMPARE(actions[actions.size() - 3], Action(w, "SaveMask"));
    QCOMPARE(actions[actions.size() - 2], Action(w, "LoadMask"));
    QCOMPARE(actions[actions.size() - 1], Action(w, "SuggestMaskAction"));
    QCOMPARE(actions[actions.size() - 3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(actions[actions.size() - 2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QCOMPARE(actions[actions.size() - 1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    menu->close();
  }

  // By letter, touching columns part; the view's menu names the columns from a line, which the
  // preview and the run then write first and never as data; names typed take its place.
  void ColumnsByLetterAndTheirNamesFromALineOfTheView() {
    Window w;
    w.StartWith("Team      ConfRating\r\nAlabama   SEC 9.5   x\r\nAuburn    SEC 7.25\r\n");
    w.Text2()->setText(QStringLiteral("AAAAAAAAAABBBBCCCCCC"));
    auto* view = w.Get<kelvane::CellGrid>("View");
    QCOMPARE(view->highlight().size(), std::size_t{1});
    w.Get<QCheckBox>("ByLetter")->setChecked(true);
    QCOMPARE(view->highlight().size(), std::size_t{3});
    auto* header_line = w.Get<QSpinBox>("HeaderLine");
    auto* names = w.Get<QLineEdit>("Names");
    // The blank format writes no header row.
    QVERIFY(!header_line->isEnabled());
    QVERIFY(!names->isEnabled());

    // On the first line, as a right click in the viewport sends it.
    const QPoint at(view->dataLeft() - view->viewport()->x() + 5, view->rowHeight() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    auto* menu = view->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    auto* use = menu->findChild<QAction*>(QStringLiteral("UseForNames"));
    QVERIFY(use != nullptr);
    QVERIFY(use->isEnabled());
    use->trigger();
    menu->close();
    QCOMPARE(w.Get<QComboBox>("Format")->currentText(), QStringLiteral("csv"));
    QCOMPARE(header_line->value(), 1);
    QVERIFY(!names->isEnabled());
    QVERIFY(view->line(0).dimmed);
    auto* preview = w.Get<kelvane::CellGrid>("Preview");
    QCOMPARE(Window::Shown(*preview, 0), QStringLiteral("Team,Conf,Rating"));
    QCOMPARE(preview->line(0).number, std::uint64_t{0});
    QCOMPARE(Window::Shown(*preview, 1), QStringLiteral("Alabama   ,SEC ,9.5   "));
    QVERIFY2(w.Get<QLabel>("PreviewNote")
                 ->text()
                 .contains("1 kept line has characters outside "
                           "the mask: line 2"),
             qPrintable(w.Get<QLabel>("PreviewNote")->text()));
    const std::string output = w.ClickAndSave("ProcessMask", "out.csv");
    QCOMPARE(ReadBytes(output), std::string("Team,Conf,Rating\r\nAlabama   ,SEC ,9.5   \r\n"
                                            "Auburn    ,SEC ,7.25\r\n"));
    QVERIFY2(w.Status().contains("1 kept line has characters outside the mask: line 2"),
             qPrintable(w.Status()));

    header_line->setValue(0);
    names->setText(QStringLiteral("Name,Conference"));
    QVERIFY(!header_line->isEnabled());
    QVERIFY2(w.Get<QLabel>("PreviewNote")->text().contains("2 names for a mask of 3 columns"),
             qPrintable(w.Get<QLabel>("PreviewNote")->text()));
    names->setText(QStringLiteral("Name,Conference,Rating"));
    QCOMPARE(Window::Shown(*w.Get<kelvane::CellGrid>("Preview"), 0),
             QStringLiteral("Name,Conference,Rating"));
    QVERIFY(!w.Get<kelvane::CellGrid>("View")->line(0).dimmed);
  }

  // Suggest Mask reads every line the settings keep: the mask box gets the columns, one undo
  // step, the mode they need goes with them, and a near-gap is marked on the ruler, a click on it
  // showing the first line that breaks it.
  void SuggestMaskFillsTheMaskBoxAndMarksNearGaps() {
    Window w;
    std::string lines = "Team          ConfNumber\r\n";
    for (int i = 1; i <= 300; ++i) {
      lines += std::string(i % 5 == 0 ? "Mississippi-St" : "Auburn        ") + "SEC" +
               (i == 260 ? "x" : " ") + "12\r\n";
    }
    w.StartWith(lines);
    w.Text2()->setText(QStringLiteral("XX"));
    w.Get<QComboBox>("Format")->setCurrentIndex(2);  // csv
    w.Get<QSpinBox>("HeaderLine")->setValue(1);
    Action(w, "SuggestMaskAction")->trigger();
    QCOMPARE(w.Text2()->text(), QStringLiteral("AAAAAAAAAAAAAABBBBBB"));
    QVERIFY(w.Get<QCheckBox>("ByLetter")->isChecked());
    QCOMPARE(w.Get<kelvane::CellGrid>("View")->highlight().size(), std::size_t{2});
    QVERIFY2(w.Status().contains("Suggested from 300 of 301 lines: 2 columns."),
             qPrintable(w.Status()));
    auto* ruler = w.Get<kelvane::ColumnRuler>("Ruler");
    QCOMPARE(ruler->notes().size(), std::size_t{1});
    QCOMPARE(ruler->notes().front().first, qint64{17});
    QVERIFY2(ruler->notes().front().text.contains("line 261"),
             qPrintable(ruler->notes().front().text));
    // A click on the near-gap selects where line 261, among those shown, breaks it.
    QTest::mouseClick(ruler, Qt::LeftButton, {},
                      QPoint(ruler->columnX(17) + 2, ruler->height() / 2));
    auto* view = w.Get<kelvane::CellGrid>("View");
    QVERIFY(view->hasSelection());
    QCOMPARE(view->line(view->selectionStart().line).number, std::uint64_t{261});
    // Undo gives back the mask typed before.
    w.Text2()->undo();
    QCOMPARE(w.Text2()->text(), QStringLiteral("XX"));
  }

  // The ruler marks and clears the mask's columns, each gesture one undo step, the tints
  // following; Ctrl+Space does the same in the mask box.
  void TheRulerAndCtrlSpaceMarkAndClearColumns() {
    Window w;
    w.StartWith(kThreeLines);
    w.Text2()->setText(QStringLiteral("X"));
    auto* ruler = w.Get<kelvane::ColumnRuler>("Ruler");
    const auto at = [&](int column) {
      return QPoint(ruler->columnX(column) + 2, ruler->height() / 2);
    };
    QTest::mouseClick(ruler, Qt::LeftButton, {}, at(3));
    QCOMPARE(w.Text2()->text(), QStringLiteral("X  X"));
    QCOMPARE(w.Get<kelvane::CellGrid>("View")->highlight().size(), std::size_t{2});
    QTest::mousePress(ruler, Qt::LeftButton, {}, at(5));
    QTest::mouseMove(ruler, at(6));
    QMouseEvent move(QEvent::MouseMove, at(8), ruler->mapToGlobal(at(8)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ruler, &move);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, at(8));
    QCOMPARE(w.Text2()->text(), QStringLiteral("X  X XXXX"));
    w.Text2()->undo();  // the whole drag at once
    QCOMPARE(w.Text2()->text(), QStringLiteral("X  X"));
    w.Text2()->setFocus();
    w.Text2()->setCursorPosition(0);
    QTest::keyClick(w.Text2(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(w.Text2()->text(), QStringLiteral("   X"));
    w.Text2()->setSelection(0, 3);
    QTest::keyClick(w.Text2(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(w.Text2()->text(), QStringLiteral("XXXX"));
  }

  void SuggestMaskNeedsAnInput() {
    Window w;
    w.dialog.Cancel();
    w.form.Start();
    Action(w, "SuggestMaskAction")->trigger();
    QCOMPARE(w.report.codes, std::vector<int>{52});
  }

  void UpAndDownStepThroughTheMasksOfTheLastRuns() {
    Window w;
    w.StartWith(kThreeLines);
    // Running B a second time moves it to the front instead of adding it again, which leaves B, C,
    // A from newest to oldest.
    for (const char* mask : {"A", "B", "C", "B"}) RunMask(w, QString::fromLatin1(mask));
    QVERIFY(w.report.codes.empty());
    w.Text2()->setText(QStringLiteral("typed"));
    // The comparing stays outside this lambda, since a failed QCOMPARE returns from the function
    // it is in without a value, and the lambda has to return the text.
    const auto press = [&](Qt::Key key) {
      QTest::keyClick(w.Text2(), key);
      return w.Text2()->text();
    };
    // Newest first, no duplicates; the oldest stops Up, and past the newest Down returns to what
    // was typed.
    const std::vector<std::pair<Qt::Key, const char*>> steps = {
        {Qt::Key_Up, "B"},       {Qt::Key_Up, "C"},       {Qt::Key_Up, "A"},
        {Qt::Key_Up, "A"},       {Qt::Key_Down, "C"},     {Qt::Key_Down, "B"},
        {Qt::Key_Down, "typed"}, {Qt::Key_Down, "typed"}, {Qt::Key_Up, "B"},
    };
    for (const auto& [key, expected] : steps) QCOMPARE(press(key), QString::fromLatin1(expected));
    // An edit ends the stepping: Up starts again at the newest, and Down returns to the edit.
    QTest::keyClicks(w.Text2(), QStringLiteral("x"));
    QCOMPARE(press(Qt::Key_Up), QStringLiteral("B"));
    // The last Up of the steps left B in the box, so typing x made it Bx. That edited text, not
    // "typed", is now what Down comes back to.
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("Bx"));
    // Up in the line box above does not touch the mask.
    QTest::keyClick(w.Text1(), Qt::Key_Up);
    QCOMPARE(w.Text2()->text(), QStringLiteral("Bx"));
    // A blank mask fails on the first line, and is not kept.
    RunMask(w, QStringLiteral("   "));
    // Had the blank mask been kept, it would be the newest and Up would show it instead of B.
    QCOMPARE(press(Qt::Key_Up), QStringLiteral("B"));
  }

  void SettingsAreKeptFromOneRunOfTheProgramToTheNext() {
    TempDir shared;
    const std::string ini = shared.File("Kelvane.conf");
    // Twelve masks, with what an INI file would take for its own syntax.
    const QStringList masks = {
        QStringLiteral("X"),   QStringLiteral("X X"), QStringLiteral(" X"),
        QStringLiteral("X "),  QStringLiteral("X,X"), QStringLiteral("\"X\""),
        QStringLiteral("X=X"), QStringLiteral(";X"),  QStringLiteral("X\\X"),
        QStringLiteral("[X]"), QStringLiteral("#X"),  QStringLiteral("\u00c4X"),
    };
    QString input_folder, output_folder, mask_folder;
    QSize first_size;
    {
      Window first(Form1::kProgressDelay, ini);
      first_size = first.form.size();
      // The open, save and mask dialogs get a folder each, so that a mix-up of the remembered
      // folders would show. The folders must exist before the input is written into one of them.
      for (const char* folder : {"in", "out", "masks"}) {
        std::filesystem::create_directory(first.dir.File(folder));
      }
      input_folder = Q(first.dir.File("in"));
      output_folder = Q(first.dir.File("out"));
      mask_folder = Q(first.dir.File("masks"));
      first.dialog.Choose(Q(first.dir.Write("in/in.txt", kThreeLines)));
      first.form.Start();
      for (const QString& mask : masks) {
        first.Text2()->setText(mask);
        first.ClickAndSave("ProcessMask", "out/out.txt");
      }
      first.mask_dialog.Choose(mask_folder + QStringLiteral("/m.kmask"));
      Action(first, "SaveMask")->trigger();
      QVERIFY(first.report.codes.empty());
      first.form.resize(1300, 600);
      first.form.close();
    }

    Window second(Form1::kProgressDelay, ini);
    QCOMPARE(second.form.size(), QSize(1300, 600));
    second.dialog.Cancel();
    second.form.Start();
    QCOMPARE(second.dialog.questions().at(0).start, input_folder);
    Action(second, "LoadMask")->trigger();
    QCOMPARE(second.mask_dialog.questions().at(0).start, mask_folder);
    // No run is made in the second window, so the folder of the Save dialog is read from the
    // settings themselves.
    QCOMPARE(WindowSettings(Q(ini)).LastFolder(WindowSettings::Dialog::kSave), output_folder);
    // The last ten, most recent first; Up stops at the oldest.
    QStringList stepped;
    // Eleven presses for ten masks: the first ten go from masks[11] down to masks[2], and the last
    // must stay on masks[2]. The two oldest, "X" and "X X", have been dropped.
    for (int i = 0; i < 11; ++i) {
      QTest::keyClick(second.Text2(), Qt::Key_Up);
      stepped.append(second.Text2()->text());
    }
    QStringList expected;
    for (qsizetype i = masks.size() - 1; i >= 2; --i) expected.append(masks[i]);
    expected.append(masks[2]);
    QCOMPARE(stepped, expected);

    // A window closed at its first size keeps none, so that it follows the screen's resolution.
    second.form.resize(first_size);
    second.form.close();
    // Closing at the first size must also remove the 1300 by 600 kept by the first window, not
    // just leave out a new value.
    QVERIFY(!WindowSettings(Q(ini)).WindowSize().isValid());
  }

  // Patterns, an encoding and line ends kept from before are named when a file opens with them,
  // and one click puts them back to their defaults.
  void SettingsKeptFromBeforeAreNamedWithAWayBack() {
    TempDir dir;
    const std::string ini = dir.File("Kelvane.conf");
    {
      Window first(Form1::kProgressDelay, ini);
      first.StartWith(kThreeLines);
      QVERIFY(!first.Status().contains(QStringLiteral("Kept from before")));
      QVERIFY(!first.Get<QPushButton>("UseDefaults")->isVisible());
      first.Get<QLineEdit>("Keep")->setText(QStringLiteral("^A"));
      first.Get<QComboBox>("Encoding")->setCurrentText(QStringLiteral("cp437"));
      first.form.close();
    }
    Window next(Form1::kProgressDelay, ini);
    next.StartWith(kThreeLines);
    // The note lists only the settings that differ from their defaults, here the two set in the
    // first window.
    QVERIFY2(next.Status().contains(QStringLiteral("Kept from before: keep=^A, encoding=cp437.")),
             qPrintable(next.Status()));
    auto* back = next.Get<QPushButton>("UseDefaults");
    QVERIFY(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(next.Get<QLineEdit>("Keep")->text(), QString());
    QCOMPARE(next.Get<QComboBox>("Encoding")->currentText(), QStringLiteral("latin-1"));
    QVERIFY(!next.Status().contains(QStringLiteral("Kept from before")));
    QVERIFY(!next.Get<QPushButton>("UseDefaults")->isVisible());
    QCOMPARE(next.Get<kelvane::CellGrid>("View")->lineCount(), 3);
  }

  // A damaged settings file never keeps the window from starting: a huge count of masks reads
  // no more than ten, and values that mean nothing fall back to their defaults.
  void ADamagedSettingsFileStillStartsTheWindow() {
    TempDir dir;
    // The file claims two billion masks but holds one, gives a window size that cannot be parsed,
    // and keeps run settings under the header number 2 where Save Mask writes 1.
    const std::string ini = dir.Write("Kelvane.conf",
                                      "[masks]\nsize=2000000000\n1\\mask=XX\n"
                                      "[window]\nsize=@Size(-5 nonsense)\n"
                                      "[run]\nsettings=\"kelvane-mask=2\\nmask=X\\n\"\n");
    const QStringList masks = WindowSettings(Q(ini)).Masks();
    // The count is cut to kKeptMasks, not to the entries that exist, so the list has that size
    // with XX at its front.
    QCOMPARE(masks.size(), WindowSettings::kKeptMasks);
    QCOMPARE(masks.front(), QStringLiteral("XX"));
    QVERIFY(!WindowSettings(Q(ini)).LastRunSettings());
    Window w(Form1::kProgressDelay, ini);
    w.StartWith(kThreeLines);
    QVERIFY(w.report.codes.empty());
    QTest::keyClick(w.Text2(), Qt::Key_Up);
    QCOMPARE(w.Text2()->text(), QStringLiteral("XX"));
  }

  void StartFoldersServeOnlyUntilTheFirstChoice() {
    ScriptedDialog dialog;
    dialog.SetStartFolder(CommonDialog::Kind::kOpen, QStringLiteral("/open"));
    dialog.SetStartFolder(CommonDialog::Kind::kSave, QStringLiteral("/save"));
    // A cancelled dialog does not count as a choice, so both start folders still apply to the
    // first three questions. Choosing /chosen/file.txt then replaces the start of the Save dialog
    // too, because both kinds share one file name.
    dialog.Cancel();
    QVERIFY(!dialog.ShowSave());
    dialog.Cancel();
    QVERIFY(!dialog.ShowOpen());
    dialog.Choose(QStringLiteral("/chosen/file.txt"));
    QVERIFY(dialog.ShowOpen());
    dialog.Cancel();
    QVERIFY(!dialog.ShowSave());
    std::vector<QString> starts;
    for (const ScriptedDialog::Question& question : dialog.questions()) {
      starts.push_back(question.start);
    }
    QCOMPARE(starts,
             (std::vector<QString>{QStringLiteral("/save"), QStringLiteral("/open"),
                                   QStringLiteral("/open"), QStringLiteral("/chosen/file.txt")}));
  }

  void RealMaskDialogsShowMaskFilesAndAddTheExtension() {
    TempDir dir;
    const QString folder = Q(dir.path().string());
    QtFileDialog dialog(QtFileDialog::ForMasks());
    dialog.SetStartFolder(CommonDialog::Kind::kSave, folder);
    // Starts as the opposite of what the Save dialog must report, so the check cannot pass unless
    // the dialog was really looked at.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString title, started_in;
    QStringList filters;
    const auto note = [&](QFileDialog* shown) {
      mode = shown->acceptMode();
      title = shown->windowTitle();
      started_in = shown->directory().absolutePath();
      filters = shown->nameFilters();
    };
    WhenFileDialogShows([&](QFileDialog* shown) {
      note(shown);
      EnterPath(shown, QStringLiteral("dates"));
    });
    QVERIFY(dialog.ShowSave());
    // The name was typed without an extension, and the dialog has to add .kmask to it.
    const QString saved = folder + QStringLiteral("/dates.kmask");
    QCOMPARE(dialog.FileName(), saved);
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QCOMPARE(title, QStringLiteral("Save Mask"));
    QCOMPARE(started_in, folder);
    QCOMPARE(filters, QStringList{QStringLiteral("Kelvane masks (*.kmask)")});

    // Choosing a name to save under creates no file, and the Load dialog is to be given one that
    // exists.
    dir.Write("dates.kmask", "kelvane-mask=1\nmask=X\n");
    WhenFileDialogShows([&](QFileDialog* shown) {
      note(shown);
      EnterPath(shown, saved);
    });
    QVERIFY(dialog.ShowOpen());
    QCOMPARE(dialog.FileName(), saved);
    QCOMPARE(mode, QFileDialog::AcceptOpen);
    QCOMPARE(title, QStringLiteral("Load Mask"));
  }
};

// QTEST_MAIN supplies a main with a QApplication, which widgets need. The .moc file is included
// after it because the class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(Form1SettingsTest)
#include "form1_settings_test.moc"
