/*
 * Checks the text functions and small widgets of the user interface by comparing exact results:
 * masks, messages, captions, status lines, window geometry, shortened labels and dialogs. Tables
 * of cases are either slots ending in `_data`, whose columns the slot of the same name fetches by
 * name, or local vectors walked in a loop. Most tests call a function and compare what it returns.
 * The two that open modal dialogs must schedule their answer first, because the call that shows
 * the dialog does not return until it is closed. Each test builds its own objects, so none depends
 * on an earlier one.
 */
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "engine/mask_text.h"
#include "tests/support/test_support.h"
#include "tests/ui_stand_ins.h"
#include "textfile/numbered_error.h"
#include "ui/capped_label.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/line_display.h"
#include "ui/mask_edits.h"
#include "ui/status_text.h"
#include "ui/window_layout.h"

using kelvane::ErrorNumber;
using kelvane::InputStatus;
using kelvane::NumberedError;
using kelvane::QtFileDialog;
using kelvane::RunStatus;
using kelvane::testing::EnterPath;
using kelvane::testing::TempDir;
using kelvane::testing::WhenFileDialogShows;

// Qt Test finds the tests through the meta-object, so a new test must be a private slot without
// arguments. A slot named like a test plus `_data` is not run as a test itself; it fills the table
// for that test, which then runs once for each row.
class UiPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void MaskKeepsOnePositionPerCharacterTyped_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QByteArray>("bytes");
    // Of the characters tried here, just U+0020 leaves a position blank. Letter case and digits do
    // not matter: each other character gives the same X.
    QTest::newRow("blank-is-the-only-blank") << QStringLiteral("X x 9") << QByteArray("X X X");
    QTest::newRow("no-break-space-marks") << QStringLiteral(" \u00a0 ") << QByteArray(" X ");
    QTest::newRow("ideographic-space-marks") << QStringLiteral("\u3000") << QByteArray("X");
    QTest::newRow("tab-marks") << QStringLiteral("\t ") << QByteArray("X ");
    // U+1F600 takes four bytes in UTF-8 and two units in a QString, yet must give one position.
    // Counting bytes or units would shift the marks after it; the expected result has three
    // positions: mark, blank, mark.
    QTest::newRow("character-beyond-bmp-is-one")
        << QStringLiteral("\U0001F600 X") << QByteArray("X X");
    QTest::newRow("empty") << QString() << QByteArray();
  }
  void MaskKeepsOnePositionPerCharacterTyped() {
    QFETCH(QString, mask);
    QFETCH(QByteArray, bytes);
    // The mask text goes in as UTF-8. The result is compared as a QByteArray, a type whose
    // contents QCOMPARE can print when a row fails.
    QCOMPARE(QByteArray::fromStdString(kelvane::MaskFromText(mask.toStdString())), bytes);
  }

  // A click on the ruler marks a blank position with the mark on its left, clears a marked one,
  // and by letter parts a run with a letter not yet used; a drag marks or clears a range as its
  // first position was.
  void RulerGesturesEditTheMask_data() {
    // Positions count from 0. The fetch in the test below goes by column name and type, so a
    // column renamed or retyped here must be changed there too.
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");  // -1: a click at `from`
    QTest::addColumn<bool>("by_letter");
    QTest::addColumn<QString>("edited");
    // Position 4 is just past the four characters of the mask, so the click also lengthens it: the
    // B at position 3 is repeated at 4.
    QTest::newRow("blank-takes-the-mark-on-its-left") << "AA B" << 4 << -1 << false << "AA BB";
    QTest::newRow("nothing-left-gives-x") << "  B" << 0 << -1 << false << "X B";
    // The mask has length 2, so positions 2 to 4 are filled with blanks before position 5 gets its
    // mark.
    QTest::newRow("past-the-end-pads-with-blanks") << "XX" << 5 << -1 << false << "XX   X";
    QTest::newRow("marked-is-cleared") << "XXX" << 1 << -1 << false << "X X";
    // The click parts the run from its position to its end: positions 2 and 3 turn from A to B,
    // the first letter the mask does not use yet, while 0 and 1 stay.
    QTest::newRow("by-letter-inside-a-run-starts-a-column") << "AAAA" << 2 << -1 << true << "AABB";
    // Position 2 already begins the run of B, so there is nothing to part and the click clears
    // that one position. The B at position 3 stays.
    QTest::newRow("by-letter-first-of-a-run-is-cleared") << "AABB" << 2 << -1 << true << "AA B";
    // A and B are both in use, B before the clicked run, so the new column gets C. The search for
    // a free letter has to look at the whole mask, not just at the run or at what follows it.
    QTest::newRow("by-letter-takes-the-first-unused-letter") << "BAAA" << 2 << -1 << true << "BACC";
    QTest::newRow("by-letter-non-ascii-marks") << "\u00e9\u00e9" << 1 << -1 << true << "\u00e9A";
    // The range takes A, not the X given when there is no mark on the left, although position 1
    // next to it is blank: the mark is found across the gap. Both ends, 2 and 4, belong to the
    // range.
    QTest::newRow("drag-marks-from-a-blank") << "A    " << 2 << 4 << false << "A AAA";
    QTest::newRow("drag-backwards") << "A    " << 4 << 2 << false << "A AAA";
    // The first position, 1, is marked, so the whole range from 1 to 3 is cleared, both ends
    // included.
    QTest::newRow("drag-clears-from-a-mark") << "XXXXX" << 1 << 3 << false << "X   X";
    QTest::newRow("drag-past-the-end") << "X" << 2 << 3 << false << "X XX";
  }
  void RulerGesturesEditTheMask() {
    QFETCH(QString, mask);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, by_letter);
    QFETCH(QString, edited);
    const kelvane::ColumnMode mode =
        by_letter ? kelvane::ColumnMode::kByLetter : kelvane::ColumnMode::kByBlank;
    // A negative `to` selects the click. A drag takes no column mode, so `by_letter` has no effect
    // on rows that have a range.
    QCOMPARE(to < 0 ? kelvane::ClickedMask(mask, from, mode) : kelvane::DraggedMask(mask, from, to),
             edited);
  }

  void ErrorMessageShowsNumberTextPathAndReason() {
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kFileNotFound, "/data/in.txt",
                                                 "No such file or directory")),
             QStringLiteral("Error 53: file not found\n/data/in.txt\nNo such file or directory"));
    // Without a path and a reason the message is its first line alone, with no empty lines after
    // it.
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kSubscriptOutOfRange)),
             QStringLiteral("Error 9: subscript out of range"));
    // A line break in a name would pass for the next line of the message, and a right-to-left
    // override would show "in.txt" as "txt.ni".
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kFileNotFound, "a\nb.txt")),
             QStringLiteral("Error 53: file not found\na\\x0ab.txt"));
    // U+202E is three bytes in UTF-8, e2 80 ae, and each is written as its own escape. The rest of
    // the name follows unchanged.
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kFileNotFound, "\u202ein.txt")),
             QStringLiteral("Error 53: file not found\n\\xe2\\x80\\xaein.txt"));
  }

  void ErrorBoxShowsItsMessageAsPlainText() {
    kelvane::MessageBoxErrorReport report;
    // Starts as a value other than the expected one, so that the comparison at the end fails if
    // the timer's function never gets to read the box.
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // Show blocks in the message box's own event loop, so the timer is set before it and fires
    // inside that loop. Capturing the locals by reference works because they outlive the call to
    // Show.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      format = box->textFormat();
      // `qt_msgbox_label` is the object name Qt gives the label that holds a message box's text.
      // Format and text are copied out before accept() closes the box and lets Show return.
      text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
      box->accept();
    });
    report.Show(NumberedError(ErrorNumber::kFileNotFound, "/data/<b>x</b>.txt"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, QStringLiteral("Error 53: file not found\n/data/<b>x</b>.txt"));
  }

  void ShownTextEscapesWhatWouldActOnTheText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // Markup is left as it is. It is the plain text format of the message box, checked above, that
    // keeps it from being rendered.
    QTest::newRow("plain") << QByteArray("/data/<b>x</b>.txt") << "/data/<b>x</b>.txt";
    QTest::newRow("beyond-ascii-stays") << QByteArray("\xc3\xa9t\xc3\xa9") << "\u00e9t\u00e9";
    QTest::newRow("line-break") << QByteArray("a\nb") << "a\\x0ab";
    // Just the ESC byte is escaped. Without it the remaining `[2J` is ordinary text.
    QTest::newRow("escape-sequence") << QByteArray("\x1b[2J") << "\\x1b[2J";
    QTest::newRow("delete") << QByteArray("\x7f") << "\\x7f";
    // U+0085 is valid UTF-8 but a control character. The escapes show its two bytes, c2 and 85,
    // not its code point, so the bytes of the name can be read back from what is shown.
    QTest::newRow("c1-control") << QByteArray("\xc2\x85") << "\\xc2\\x85";
    // The byte ff cannot occur in UTF-8. It is escaped alone, and the readable characters after it
    // stay.
    QTest::newRow("not-utf8") << QByteArray("\xff.txt") << "\\xff.txt";
    QTest::newRow("right-to-left-override")
        << QByteArray("a\xe2\x80\xaetxt.exe") << "a\\xe2\\x80\\xaetxt.exe";
    QTest::newRow("left-to-right-embedding") << QByteArray("\xe2\x80\xaa") << "\\xe2\\x80\\xaa";
    QTest::newRow("first-strong-isolate") << QByteArray("\xe2\x81\xa8") << "\\xe2\\x81\\xa8";
    QTest::newRow("pop-isolate") << QByteArray("\xe2\x81\xa9") << "\\xe2\\x81\\xa9";
    QTest::newRow("right-to-left-mark") << QByteArray("\xe2\x80\x8f") << "\\xe2\\x80\\x8f";
    QTest::newRow("arabic-letter-mark") << QByteArray("\xd8\x9c") << "\\xd8\\x9c";
    QTest::newRow("line-separator") << QByteArray("\xe2\x80\xa8") << "\\xe2\\x80\\xa8";
    // Just outside the ranges: a zero-width joiner and the character after the isolates.
    QTest::newRow("zero-width-joiner-stays") << QByteArray("\xe2\x80\x8d") << "\u200d";
    // U+206A comes directly after U+2069, the pop-isolate character escaped above, so this row
    // fixes the upper end of that range.
    QTest::newRow("after-isolates-stays") << QByteArray("\xe2\x81\xaa") << "\u206a";
  }
  void ShownTextEscapesWhatWouldActOnTheText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(kelvane::ShownText(bytes.toStdString()), shown);
  }

  // Without a file the caption is the program's name alone. With one, the folders are dropped and
  // the name is escaped like other shown text: the tab in the last case becomes `\x09`.
  void CaptionNamesTheFileAlone() {
    QCOMPARE(kelvane::Caption(std::nullopt), QStringLiteral("Kelvane"));
    QCOMPARE(kelvane::Caption(std::string("/data/statement.txt")),
             QStringLiteral("statement.txt \u2014 Kelvane"));
    QCOMPARE(kelvane::Caption(std::string("relative.txt")),
             QStringLiteral("relative.txt \u2014 Kelvane"));
    QCOMPARE(kelvane::Caption(std::string("/data/a\tb")), QStringLiteral("a\\x09b \u2014 Kelvane"));
  }

  void NumbersSizesAndDurationsReadAsPeopleWriteThem() {
    const std::vector<std::pair<std::uint64_t, const char*>> numbers = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {5184241, "5,184,241"},
        {14130000, "14,130,000"},
        {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const auto& [number, text] : numbers) {
      QCOMPARE(kelvane::GroupedNumber(number), QString::fromLatin1(text));
    }
    // The neighbours fix the rounding. 10188 / 1024 is 9.949, shown as 9.9; 10189 / 1024 is 9.950,
    // which would round to 10.0 and so is shown without a decimal. 1048575 bytes are 1023.999 KiB,
    // which would round to 1024 KiB and so move up to 1.0 MiB.
    const std::vector<std::pair<std::uint64_t, const char*>> sizes = {
        {0, "0 bytes"},       {1, "1 byte"},          {1023, "1,023 bytes"}, {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},    {10188, "9.9 KiB"},     {10189, "10 KiB"},     {304087040, "290 MiB"},
        {1048575, "1.0 MiB"}, {10737418240, "10 GiB"}};
    for (const auto& [bytes, text] : sizes) {
      QCOMPARE(kelvane::ByteSize(bytes), QString::fromLatin1(text));
    }
    using std::chrono::milliseconds;
    // The unit is chosen after rounding: 59949 ms is 59.9 s, but 59950 ms would read 60.0 s and
    // becomes 1 min 00 s. Seconds after minutes have two digits, as in 125000 ms = 2 min 05 s.
    const std::vector<std::pair<milliseconds, const char*>> durations = {
        {milliseconds(0), "0 ms"},           {milliseconds(99), "99 ms"},
        {milliseconds(100), "0.1 s"},        {milliseconds(1234), "1.2 s"},
        {milliseconds(59949), "59.9 s"},     {milliseconds(59950), "1 min 00 s"},
        {milliseconds(125000), "2 min 05 s"}};
    for (const auto& [elapsed, text] : durations) {
      QCOMPARE(kelvane::Duration(elapsed), QString::fromLatin1(text));
    }
  }

  void StatusTellsTheInputAndTheLastRun() {
    using End = RunStatus::End;
    const InputStatus input{.path = "/d/in.txt", .size = 304087040};
    const auto at = [&](std::uint64_t line, bool at_end, bool after_stop) {
      InputStatus moved = input;
      moved.next_line = line;
      moved.at_end = at_end;
      moved.after_stop = after_stop;
      moved.lf_only = true;  // told before the first run only
      return moved;
    };
    // Size and time are the same for every run built here, whatever the line counts, so the row
    // that writes 2 lines still expects 290 MiB.
    const auto run = [](End end, std::uint64_t read, std::uint64_t written,
                        std::optional<NumberedError> error = std::nullopt) {
      kelvane::RunResult result;
      result.lines_read = read;
      result.lines_written = written;
      result.bytes_written = 304087040;
      result.elapsed = std::chrono::milliseconds(1234);
      return RunStatus{
          .end = end, .output = "/d/out.txt", .result = result, .error = std::move(error)};
    };
    struct Row {
      const char* name;
      InputStatus input;
      std::optional<RunStatus> last_run;
      QString expected;
    };
    const QString in = QStringLiteral("Input: /d/in.txt, 290 MiB.\n");
    // `%1` is filled for each row with the line number, already grouped by commas.
    const QString at_end = QStringLiteral(
        "The input is at its end: the next run writes its last line (line %1) only; New File "
        "starts again.\n");
    InputStatus lf_only = input;
    lf_only.lf_only = true;
    // The rows also fix which text wins. At the end of the input, the last-line text replaces the
    // one about where the run stopped, even with `after_stop` set. Equal counts of lines read and
    // written give "Wrote", different ones "Read ..., wrote". A failure that wrote nothing does
    // not say that the output holds lines.
    const std::vector<Row> rows = {
        {"no-input", {}, std::nullopt, "No input file is open: choose one with New File."},
        {"just-opened", input, std::nullopt, in + "The next run starts at line 1."},
        {"one-line", at(1, true, false), std::nullopt,
         in + "The input is one line: the next run writes it.\nIts first MiB has no CR: its "
              "lines end in LF only, so it reads as one line."},
        {"lf-only", lf_only, std::nullopt,
         in + "The next run starts at line 1.\nIts first MiB has no CR: its lines end in LF "
              "only, so it reads as one line."},
        {"finished", at(14130000, true, false), run(End::kFinished, 14130000, 14130000),
         in + at_end.arg("14,130,000") +
             "Wrote 14,130,000 lines (290 MiB) to /d/out.txt in 1.2 s."},
        {"some-lines-passed-over", at(14130000, true, false), run(End::kFinished, 14130000, 2),
         in + at_end.arg("14,130,000") +
             "Read 14,130,000 lines, wrote 2 (290 MiB) to /d/out.txt in 1.2 s."},
        {"cancelled", at(5184241, false, true), run(End::kCancelled, 5184241, 5184241),
         in + "The next run starts at line 5,184,241, where the last run stopped.\nCancelled "
              "after 5,184,241 lines: /d/out.txt holds them."},
        {"cancelled-after-one-line", at(1, false, true), run(End::kCancelled, 1, 1),
         in + "The next run starts at line 1, where the last run stopped.\nCancelled after 1 "
              "line: /d/out.txt holds it."},
        {"failed-part-way", at(12, false, true),
         run(End::kFailed, 12, 11,
             NumberedError(ErrorNumber::kDiskFull, "/d/out.txt", "No space left on device")),
         in + "The next run starts at line 12, where the last run stopped.\nError 61: disk full: "
              "/d/out.txt: No space left on device. /d/out.txt holds the 11 lines written "
              "before it."},
        {"failed-before-writing", at(3, true, true),
         run(End::kFailed, 0, 0, NumberedError(ErrorNumber::kFileAlreadyOpen, "/d/in.txt")),
         in + at_end.arg("3") + "Error 55: file already open: /d/in.txt."},
    };
    for (const Row& row : rows) {
      // StatusText takes the last run as a pointer, null when there was none.
      const QString text = kelvane::StatusText(row.input, row.last_run ? &*row.last_run : nullptr);
      // The loop is not a Qt Test data table, so the failure message has to carry the row's name
      // and the text actually produced.
      QVERIFY2(text == row.expected, qPrintable(QString::fromLatin1(row.name) + "\n" + text));
    }
  }

  // What the lines written hold beyond their fields: each text in its singular and plural, the
  // line numbers cut with "…", and the three joined, after the end of a run.
  void FindingsTellWhatDoesNotReadAndWhatCarriesNothing() {
    using kelvane::FindingsText;
    using kelvane::UncarriedText;
    using kelvane::UnreadableText;
    QCOMPARE(UnreadableText(0, 0, 0, {}), QString());
    QCOMPARE(UnreadableText(1, 0, 1, {4}),
             QStringLiteral("1 amount does not read, written as it stands: line 4"));
    QCOMPARE(UnreadableText(0, 2, 1, {4}),
             QStringLiteral("2 dates do not read, written as they stand: line 4"));
    QCOMPARE(UnreadableText(3, 1, 2, {4, 9}),
             QStringLiteral("3 amounts and 1 date do not read, written as they stand: lines 4, 9"));
    // 1,100 lines are affected but two numbers are given, so the list ends in an ellipsis to show
    // that it is incomplete.
    QCOMPARE(
        UnreadableText(1200, 0, 1100, {1, 2}),
        QStringLiteral("1,200 amounts do not read, written as they stand: lines 1, 2, \u2026"));
    QCOMPARE(UncarriedText(0), QString());
    QCOMPARE(UncarriedText(1),
             QStringLiteral("1 line written before the first carry line has empty carried fields"));
    QCOMPARE(
        UncarriedText(2),
        QStringLiteral("2 lines written before the first carry line have empty carried fields"));

    kelvane::RunResult result;
    result.lines_read = 12;
    result.lines_written = 10;
    result.bytes_written = 300;
    result.Note({.outside = true, .unreadable_numbers = 2, .unreadable_dates = 1}, 7);
    result.uncarried_lines = 2;
    QCOMPARE(FindingsText(result, result.uncarried_lines),
             QStringLiteral("1 kept line has characters outside the mask: line 7; 2 amounts and 1 "
                            "date do not read, written as they stand: line 7; 2 lines written "
                            "before the first carry line have empty carried fields"));
    QCOMPARE(FindingsText(kelvane::LineFindings(), 0), QString());
    RunStatus run;
    run.output = "/d/out.csv";
    run.result = result;
    QCOMPARE(kelvane::RunStatusText(run),
             QStringLiteral("Read 12 lines, wrote 10 (300 bytes) to /d/out.csv in 0 ms.\n") +
                 FindingsText(result, 2));
  }

  // The design fitted to the screen, and the first start's size: grown to most of a screen with
  // room to spare, never past it.
  void WindowOpensNoLargerThanTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("opens");
    QTest::addColumn<QSize>("first");
    // The design is 17190 twips wide and an inch has 1440 twips, so at 96 dots per inch it is
    // 17190 / 15 = 1146 pixels.
    const QSize design96(1146, 200);
    const QSize least(600, 150);
    // 17190 twips at 120 dots per inch are 1433 pixels: more than a 1366-pixel screen has.
    QTest::newRow("desktop") << QRect(0, 0, 1920, 1160) << 96 << design96 << QSize(1624, 953);
    // The frame takes 10 pixels of the width at this resolution: 1366 - 10 = 1356. The first start
    // cannot grow wider than that, so it adds height alone.
    QTest::newRow("laptop-at-125-percent")
        << QRect(0, 0, 1366, 728) << 120 << QSize(1356, 200) << QSize(1356, 577);
    // The same screen in Qt's scaled units: 1366 / 1.25 is about 1093 and 728 / 1.25 about 582, at
    // 96 dots per inch.
    QTest::newRow("the-same-scaled-by-qt")
        << QRect(0, 0, 1093, 582) << 96 << QSize(1085, 200) << QSize(1085, 461);
    QTest::newRow("panel-on-the-left")
        << QRect(64, 0, 1302, 768) << 120 << QSize(1292, 200) << QSize(1292, 611);
    QTest::newRow("short-screen") << QRect(0, 0, 1920, 180) << 96 << QSize(1146, 150)
                                  << QSize(1624, 150);
    // Below the minimum, the controls stay whole and the screen cuts the window.
    QTest::newRow("tiny-screen") << QRect(0, 0, 400, 100) << 96 << least << least;
  }
  void WindowOpensNoLargerThanTheScreen() {
    QFETCH(QRect, available);
    QFETCH(int, dpi);
    QFETCH(QSize, opens);
    QFETCH(QSize, first);
    const kelvane::WindowLayout layout({dpi, dpi});
    const QSize wanted(layout.DesignSize().width(), 200);
    const QMargins frame = kelvane::LikelyFrame({dpi, dpi});
    // The order matters: the wanted size is first cut to the screen, and the first start's size
    // then grows from that result. In each row it is at least as large as the fitted size.
    const QSize fitted = kelvane::FitOnScreen(wanted, QSize(600, 150), available, frame);
    QCOMPARE(fitted, opens);
    QCOMPARE(kelvane::FirstStartSize(fitted, available, frame), first);
  }

  // At the design's width every control has its twips; narrower or wider, the buttons keep
  // theirs while the boxes and the label give or take the difference.
  void SeedControlsStretchAndShrinkButTheButtons() {
    const kelvane::WindowLayout layout({96, 96});
    QCOMPARE(layout.DesignSize(), QSize(1146, 110));
    const kelvane::SeedPlaces design = layout.Place(QSize(1146, 300), 33);
    // Text1 and Text2 are placed relative to `text_boxes`, not to the window: the second starts at
    // 24 and is 19 high, which gives the 43 of the area around them.
    QCOMPARE(design.text_boxes, QRect(8, 8, 1129, 43));
    QCOMPARE(design.text1, QRect(0, 0, 1129, 19));
    QCOMPARE(design.text2, QRect(0, 24, 1129, 19));
    QCOMPARE(design.label, QRect(424, 64, 729, 33));
    QCOMPARE(design.new_file, QRect(8, 64, 97, 33));
    QCOMPARE(design.process_mask, QRect(120, 64, 129, 33));
    QCOMPARE(design.process_numbers, QRect(264, 64, 129, 33));
    QCOMPARE(design.below, QRect(8, 110, 1129, 300 - 110 - 8));
    QCOMPARE(layout.Height(33, 40), 110 + 40 + 8);

    // Half as wide, with the label wrapped to 75 pixels.
    const kelvane::SeedPlaces narrow = layout.Place(QSize(700, 300), 75);
    // The window is 446 pixels narrower than the design, and both stretching parts lose exactly
    // that: 1129 - 446 = 683 for the boxes and 729 - 446 = 283 for the label.
    QCOMPARE(narrow.text_boxes, QRect(8, 8, 683, 43));
    QCOMPARE(narrow.label, QRect(424, 64, 283, 75));
    QCOMPARE(narrow.new_file, design.new_file);
    QCOMPARE(narrow.process_mask, design.process_mask);
    QCOMPARE(narrow.process_numbers, design.process_numbers);
    // What lies below starts 13 pixels under the label, so the taller label pushes it from 64 + 33
    // + 13 = 110 down to 64 + 75 + 13 = 152.
    QCOMPARE(narrow.below, QRect(8, 64 + 75 + 13, 683, 300 - 152 - 8));
    QCOMPARE(layout.Height(75, 40), 152 + 40 + 8);
    // A label shorter than its design keeps the design's height.
    QCOMPARE(layout.Place(QSize(1146, 300), 15).label.height(), 33);

    // The label never gets narrower than it is asked to be; the buttons then still fit.
    QCOMPARE(layout.MinimumWidth(200), 617);
    // MinimumWidth and LabelWidth must stay inverse to each other. The label starts at 424 and
    // reaches 7 pixels past the window's width, as in the design: 424 + 200 - 7 = 617.
    QCOMPARE(layout.LabelWidth(617), 200);
    QVERIFY(layout.MinimumWidth(0) > design.process_numbers.right());
  }

  // On a low screen the label, the status line and the preview's note give up lines; what they
  // show still begins each of their paragraphs, and says where text was left out.
  void CappedLabelKeepsEachParagraphsBeginning_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("max_lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("cut");
    const QString two = QStringLiteral("MASK -- one two three four\nNUMBERS -- five six seven");
    QTest::newRow("every-line-fits")
        << QStringLiteral("ab cd\nef") << true << 2 << QStringList{"ab cd", "ef"} << false;
    // A cap of 0 means no limit, not zero lines.
    QTest::newRow("no-cap-shows-every-line")
        << two << true << 0
        << QStringList{"MASK -- one", "two three", "four", "NUMBERS --", "five six", "seven"}
        << false;
    QTest::newRow("second-paragraph-not-lost-below-the-first")
        << two << true << 2 << QStringList{"MASK -- one…", "NUMBERS --…"} << true;
    // Each paragraph is first given one line, and the third goes to the first paragraph. Its
    // second line is "two three four", cut after 11 characters to make room for the ellipsis.
    QTest::newRow("spare-line-goes-to-the-first-paragraph")
        << two << true << 3 << QStringList{"MASK -- one", "two three f…", "NUMBERS --…"} << true;
    // Three paragraphs share two lines, so the last line joins the rest with a blank. No word is
    // lost, but the label still counts as cut because a paragraph no longer has its own line.
    QTest::newRow("more-paragraphs-than-lines-joins-the-rest")
        << QStringLiteral("Wrote 5.\nNext: 6.\nKept 3.") << false << 2
        << QStringList{"Wrote 5.", "Next: 6. Kept 3."} << true;
    QTest::newRow("rest-too-long-is-cut")
        << QStringLiteral("Wrote 5.\nNext: line 6.\nKept 3 of 9.") << false << 2
        << QStringList{"Wrote 5.", "Next: line 6. Kept 3 of…"} << true;
    QTest::newRow("one-line-of-one-paragraph") << QStringLiteral("What the next run writes") << true
                                               << 1 << QStringList{"What the ne…"} << true;
  }
  void CappedLabelKeepsEachParagraphsBeginning() {
    QFETCH(QString, text);
    QFETCH(bool, wrap);
    QFETCH(int, max_lines);
    QFETCH(QStringList, shown);
    QFETCH(bool, cut);
    kelvane::CappedLabel label;
    // With a fixed-width font, a width measured in x holds for the same number of other
    // characters, so the expected line breaks do not depend on the system's proportional font.
    label.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label.setWordWrap(wrap);
    label.setText(text);
    label.setMaxLines(max_lines);
    const QFontMetrics metrics = label.fontMetrics();
    // Room for 11 or 23 characters and an ellipsis.
    const int width =
        metrics.horizontalAdvance(QString(wrap ? 11 : 23, QLatin1Char('x')) + QChar(0x2026));
    label.resize(width, 200);
    QCOMPARE(label.shownLines(), shown);
    // Shortening affects what is shown, not what is stored: text() still returns the whole text.
    QCOMPARE(label.text(), text);
    QCOMPARE(label.isCut(), cut);
    if (wrap) {
      // The capped height is the smaller of the full wrapped height and the cap times the line
      // spacing, so a text with fewer lines than its cap takes no extra room.
      const int whole = label.wholeHeightForWidth(width);
      QCOMPARE(label.heightForWidth(width),
               max_lines > 0 ? std::min(whole, max_lines * metrics.lineSpacing()) : whole);
    }
  }

  void RealFileDialogsShareOneFileName() {
    TempDir dir;
    const QString input = QString::fromStdString(dir.Write("in.txt", "x\r\n"));
    const QString output = QString::fromStdString(dir.File("out.txt"));
    QtFileDialog dialog;
    QVERIFY(dialog.FileName().isEmpty());

    // Has to come before ShowOpen, which blocks until the dialog closes. The helper's timer polls
    // from inside the dialog's event loop and answers once the dialog is visible.
    WhenFileDialogShows([&](QFileDialog* shown) {
      QCOMPARE(shown->acceptMode(), QFileDialog::AcceptOpen);
      EnterPath(shown, input);
    });
    QVERIFY(dialog.ShowOpen());
    QCOMPARE(dialog.FileName(), input);

    // Filled in while the Save dialog is up and compared after it closes: the dialog must start in
    // the folder of the file chosen for opening, because both kinds share one file name.
    QString started_in;
    WhenFileDialogShows([&](QFileDialog* shown) {
      started_in = shown->directory().absolutePath();
      QCOMPARE(shown->acceptMode(), QFileDialog::AcceptSave);
      EnterPath(shown, output);
    });
    QVERIFY(dialog.ShowSave());
    QCOMPARE(dialog.FileName(), output);
    QCOMPARE(started_in, QString::fromStdString(dir.path().string()));

    WhenFileDialogShows([](QFileDialog* shown) { QTest::keyClick(shown, Qt::Key_Escape); });
    QVERIFY(!dialog.ShowOpen());
    QCOMPARE(dialog.FileName(), output);  // a cancel leaves the last choice
  }
};

// Supplies main() with an application object and runs the class. As the class is declared in a
// .cpp file, its moc output has to be included after it.
QTEST_MAIN(UiPartsTest)
#include "ui_parts_test.moc"
