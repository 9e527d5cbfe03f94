#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "tests/support/test_support.h"
#include "tests/ui_stand_ins.h"
#include "textfile/numbered_error.h"
#include "ui/common_dialog.h"
#include "ui/error_report.h"
#include "ui/line_display.h"

using kelvane::ErrorNumber;
using kelvane::NumberedError;
using kelvane::QtCommonDialog;
using kelvane::testing::EnterPath;
using kelvane::testing::TempDir;
using kelvane::testing::WhenFileDialogShows;

class UiPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void MaskKeepsOnePositionPerCharacterTyped_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("blank-is-the-only-blank") << QStringLiteral("X x 9") << QByteArray("X X X");
    QTest::newRow("no-break-space-marks") << QStringLiteral(" \u00a0 ") << QByteArray(" X ");
    QTest::newRow("ideographic-space-marks") << QStringLiteral("\u3000") << QByteArray("X");
    QTest::newRow("tab-marks") << QStringLiteral("\t ") << QByteArray("X ");
    QTest::newRow("character-beyond-bmp-is-one")
        << QStringLiteral("\U0001F600 X") << QByteArray("X X");
    QTest::newRow("empty") << QString() << QByteArray();
  }
  void MaskKeepsOnePositionPerCharacterTyped() {
    QFETCH(QString, mask);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QByteArray::fromStdString(kelvane::MaskBytes(mask)), bytes);
  }

  void DisplayedLineIsCutAtTheLimit() {
    QCOMPARE(kelvane::DisplayLine("abcdef", 4), QStringLiteral("abcd"));
    QCOMPARE(kelvane::DisplayLine(std::string("\r\x1b", 2)), QStringLiteral("\u240d\u241b"));
  }

  void ErrorMessageShowsNumberTextPathAndReason() {
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kFileNotFound, "/data/in.txt",
                                                 "No such file or directory")),
             QStringLiteral("Error 53: file not found\n/data/in.txt\nNo such file or directory"));
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kSubscriptOutOfRange)),
             QStringLiteral("Error 9: subscript out of range"));
    // A line break in a name would pass for the next line of the message.
    QCOMPARE(kelvane::ErrorMessage(NumberedError(ErrorNumber::kFileNotFound, "a\nb.txt")),
             QStringLiteral("Error 53: file not found\na\\x0ab.txt"));
  }

  void RealFileDialogsShareOneFileName() {
    TempDir dir;
    const QString input = QString::fromStdString(dir.Write("in.txt", "x\r\n"));
    const QString output = QString::fromStdString(dir.File("out.txt"));
    QtCommonDialog dialog;
    QVERIFY(dialog.FileName().isEmpty());

    WhenFileDialogShows([&](QFileDialog* shown) {
      QCOMPARE(shown->acceptMode(), QFileDialog::AcceptOpen);
      EnterPath(shown, input);
    });
    QVERIFY(dialog.ShowOpen());
    QCOMPARE(dialog.FileName(), input);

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

QTEST_MAIN(UiPartsTest)
#include "ui_parts_test.moc"
