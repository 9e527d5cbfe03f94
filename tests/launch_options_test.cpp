/*
 * Checks how command-line arguments become an action and an optional file name, and which usage
 * errors they raise. Qt Test pairs each test slot with the slot of the same name ending in _data,
 * running it once per row. Rows hold raw bytes, which are handed to the parser as C strings
 * without a program name in front.
 */
#include "ui/launch_options.h"

#include <QByteArrayList>
#include <QtTest>
#include <vector>

using kelvane::LaunchOptions;
using Action = LaunchOptions::Action;

// Lets QVariant carry the enum, which addColumn and QFETCH need; it has to stand at global scope,
// before their first use.
Q_DECLARE_METATYPE(LaunchOptions::Action)

class LaunchOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void CommandLines_data() {
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("file");  // null for none
    QTest::newRow("nothing") << QByteArrayList{} << Action::kWindow << QByteArray();
    QTest::newRow("file") << QByteArrayList{"in.txt"} << Action::kWindow << QByteArray("in.txt");
    QTest::newRow("name-not-utf8")
        << QByteArrayList{"\xff\xfe.txt"} << Action::kWindow << QByteArray("\xff\xfe.txt");
    QTest::newRow("dash-is-a-name") << QByteArrayList{"-"} << Action::kWindow << QByteArray("-");
    QTest::newRow("name-after-double-dash")
        << QByteArrayList{"--", "-in.txt"} << Action::kWindow << QByteArray("-in.txt");
    QTest::newRow("help-after-double-dash-is-a-name")
        << QByteArrayList{"--", "--help"} << Action::kWindow << QByteArray("--help");
    QTest::newRow("short-help") << QByteArrayList{"-h"} << Action::kHelp << QByteArray();
    // The same --colour alone is a usage error, so parsing can't throw before it has looked for a
    // later --help.
    QTest::newRow("help-wins-over-an-unknown-option")
        << QByteArrayList{"--colour", "--help"} << Action::kHelp << QByteArray();
    QTest::newRow("version-wins-over-a-file")
        << QByteArrayList{"in.txt", "--version"} << Action::kVersion << QByteArray();
  }
  void CommandLines() {
    QFETCH(QByteArrayList, args);
    QFETCH(Action, action);
    QFETCH(QByteArray, file);
    // Holds pointers into the byte arrays of args, which must stay alive and unchanged while argv
    // is used.
    std::vector<const char*> argv;
    for (const QByteArray& arg : args) argv.push_back(arg.constData());
    const LaunchOptions options = LaunchOptions::Parse(argv);
    QCOMPARE(options.action, action);
    // Tests null rather than empty, so an empty but non-null name in a row would still expect a
    // file.
    QCOMPARE(options.file.has_value(), !file.isNull());
    if (options.file) QCOMPARE(QByteArray::fromStdString(*options.file), file);
  }

  void WrongCommandLines_data() {
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown-long-option")
        << QByteArrayList{"--colour"} << QStringLiteral("unknown option '--colour'");
    QTest::newRow("unknown-short-option")
        << QByteArrayList{"in.txt", "-x"} << QStringLiteral("unknown option '-x'");
    QTest::newRow("help-with-a-value")
        << QByteArrayList{"--help=all"} << QStringLiteral("unknown option '--help=all'");
    QTest::newRow("two-files") << QByteArrayList{"a.txt", "b.txt"}
                               << QStringLiteral("one FILE at most; 'b.txt' is a second one");
  }
  void WrongCommandLines() {
    QFETCH(QByteArrayList, args);
    QFETCH(QString, message);
    std::vector<const char*> argv;
    for (const QByteArray& arg : args) argv.push_back(arg.constData());
    try {
      LaunchOptions::Parse(argv);
      // QFAIL records the failure and returns, so a command line that parses can't pass silently.
      QFAIL("no usage error");
    } catch (const LaunchOptions::UsageError& error) {
      QCOMPARE(QString::fromUtf8(error.what()), message);
    }
  }
};

QTEST_MAIN(LaunchOptionsTest)
#include "launch_options_test.moc"
