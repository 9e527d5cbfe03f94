/*
 * Checks the grid widget from the outside: keys, mouse and menu actions go in, and selected text,
 * clipboard text, column positions and pixels of a grabbed image come out. ShownGrid puts lines on
 * the screen and turns a column and a line into a point, which the colour and mouse checks then
 * use. Small decoders stand in for an encoding where a test needs to know exactly which bytes form
 * no character. Pixel checks first read the palette's colours and tints, so they hold for whatever
 * palette is in force. Some cases compare the grid with another source of the same truth: a line
 * edit, a ruler, a second grid or the output of a real conversion.
 */
#include "ui/cell_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <set>
#include <string>
#include <vector>

#include "engine/column_mask.h"
#include "engine/conversion_run.h"
#include "engine/input_sample.h"
#include "tests/support/test_support.h"
#include "textfile/posix_file_system.h"
#include "ui/aligned_boxes.h"
#include "ui/column_ruler.h"
#include "ui/control_symbols.h"
#include "ui/line_display.h"

using kelvane::Cell;
using kelvane::CellDecoder;
using kelvane::CellGrid;
using kelvane::ColumnRuler;
using kelvane::ColumnRun;
using kelvane::testing::ReadBytes;
using kelvane::testing::TempDir;

namespace {

// Takes the platform's fixed-width font and sets only its size. setPointSizeF keeps fractional
// sizes such as 11.5, which an integer point size would lose.
QFont FixedFont(qreal points = 9) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(points);
  return font;
}

// The number is raised before it is stored, so lines count from 1: two texts get the numbers 1 and
// 2.
std::vector<CellGrid::Line> Lines(std::initializer_list<std::string> texts) {
  std::vector<CellGrid::Line> lines;
  std::uint64_t number = 0;
  for (const std::string& text : texts) lines.push_back({text, ++number, false, false});
  return lines;
}

// A grid on the screen, `width` by `height`, showing `lines`.
struct ShownGrid {
  // The lines are taken by value and moved into the grid, so a caller that changes them does so
  // before building a ShownGrid.
  explicit ShownGrid(std::vector<CellGrid::Line> lines, int width = 400, int height = 200) {
    grid.setFont(FixedFont());
    grid.setLines(std::move(lines));
    grid.resize(width, height);
    grid.show();
  }
  // The grab covers the whole widget and not just its viewport, so a pixel's position is in the
  // grid's own coordinates. That is why the row positions in these tests add viewport()->y().
  QImage Image() { return grid.grab().toImage(); }
  // The middle of the cell of `column` on the row of `line`, in the grid's own coordinates.
  QPoint Middle(qint64 column, int line) const {
    return {(grid.columnX(column) + grid.columnX(column + 1)) / 2,
            grid.viewport()->y() + (line - grid.firstVisibleLine()) * grid.rowHeight() +
                grid.rowHeight() / 2};
  }
  QRect Row(int line) const {
    return {grid.viewport()->x(), grid.viewport()->y() + line * grid.rowHeight(),
            grid.viewport()->width(), grid.rowHeight()};
  }

  CellGrid grid;
};

// Whether every pixel of `image` in `area` has the colour `color`.
bool AllOf(const QImage& image, const QRect& area, QRgb color) {
  // QRect's bottom() and right() are the last pixels inside the area, hence <= in both loops. An
  // area with no pixels passes, so a caller must give one that has some.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != color) return false;
    }
  }
  return true;
}

// The lightness of the darkest pixel of `image` in `area`.
int Darkest(const QImage& image, const QRect& area) {
  // 255 is the highest lightness there is, so the first darker pixel replaces it, and an area
  // without pixels gives 255.
  int darkest = 255;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
    }
  }
  return darkest;
}

// The length is passed on, so a U+0000 among the characters is kept and does not end the text.
QString Text(std::u32string_view characters) {
  return QString::fromUcs4(characters.data(), static_cast<qsizetype>(characters.size()));
}

// Byte 0xff forms no character; every other byte is its Latin-1 character.
class InvalidFf final : public CellDecoder {
 public:
  // Appends one cell for each byte, up to max_cells, and returns how many bytes it used, which
  // here equals the cells added. The cast to unsigned char comes first because a plain char may be
  // signed, and 0xff would then compare as -1 and never count as invalid.
  std::size_t Decode(std::string_view bytes, std::size_t max_cells,
                     std::vector<Cell>& cells) const override {
    const std::size_t count = std::min(bytes.size(), max_cells);
    for (std::size_t i = 0; i < count; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      cells.push_back({byte, static_cast<std::uint32_t>(i), 1, byte == 0xff});
    }
    return count;
  }
};

// Menu texts can hold an & that marks the shortcut letter, so it is taken out before comparing.
// The removal works on a copy and leaves the action's own text alone. Without a match the result
// is null.
QAction* Action(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text().remove(QLatin1Char('&')) == text) return action;
  }
  return nullptr;
}

// A move event names no button of its own; the button held during a drag is told by `buttons`
// alone. A release passes NoButton there, since nothing is held any longer. sendEvent delivers at
// once and takes no ownership, so the event can live on the stack and the caller can check the
// result on its next line.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row and reads its values with QFETCH.
class CellGridTest : public QObject {
  Q_OBJECT

 private slots:
  // 11.5 points is in the table because a fractional size readily gives a cell width that is no
  // whole number of pixels, where rounding errors would add up over many columns.
  void ColumnsStandWhereALineEditDrawsThem_data() {
    QTest::addColumn<qreal>("points");
    QTest::newRow("9-points") << 9.0;
    QTest::newRow("10-points") << 10.0;
    QTest::newRow("11.5-points") << 11.5;
    QTest::newRow("13-points") << 13.0;
  }
  void ColumnsStandWhereALineEditDrawsThem() {
    QFETCH(qreal, points);
    const QFont font = FixedFont(points);
    kelvane::ColumnLineEdit edit;  // Text2's own class
    edit.setFont(font);
    edit.setText(QString(1100, QLatin1Char('x')));
    // The edit is made wide enough not to scroll after its cursor. If it scrolled between the two
    // cursor readings, their difference would no longer be the width of 1000 characters.
    edit.resize(20000, 40);
    edit.setCursorPosition(0);
    const int edit_0 = edit.cursorRect().x();
    edit.setCursorPosition(1000);
    const int edit_1000 = edit.cursorRect().x();

    CellGrid grid;
    grid.setFont(font);
    grid.setSingleLine(std::string(1100, 'x'));
    grid.resize(300, 60);
    QCOMPARE(grid.columnX(1000) - grid.columnX(0), edit_1000 - edit_0);
    // The width is rounded once, over all 1000 characters. With an advance of 7.2 pixels that
    // gives 7200, while rounding each cell to 7 would give 7000 and put the text far from where
    // the line edit draws it.
    QCOMPARE(grid.columnX(1000) - grid.columnX(0),
             qRound(QFontMetricsF(font).horizontalAdvance(QString(1000, QLatin1Char('x')))));
    // Scrolled, the columns keep their distances.
    grid.setColumnOffset(990);
    QCOMPARE(grid.columnX(990), grid.dataLeft());
    // The same two columns are compared, not 0 and 10, because rounded edges make equal spans
    // differ by a pixel. At 7.25 pixels a cell, columns 990 to 1000 span 7250 - 7178 = 72, and
    // columns 0 to 10 span 73.
    QCOMPARE(grid.columnX(1000) - grid.columnX(990),
             grid.geometry().X(1000) - grid.geometry().X(990));
  }

  void CopyGivesTheCharactersAndCrLfForEachLineEnd_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("copied");
    // The length of 5 is given because the literal starts with U+0000; measured as a terminated
    // string it would be empty.
    const QString second = Text({U"\u0000\u001b\u007f\u0085\u00ff", 5});
    QTest::newRow("ctrl-a-copies-every-line")
        << "Ctrl+A" << QStringLiteral("a\tb\r\n") + second + QStringLiteral("\r\n");
    // Shift+End stops after the last cell, before the line end. Shift+Down in the next row lands
    // on the line below, so the line end lies inside the selection and is copied as CR LF.
    QTest::newRow("shift-end-leaves-the-line-end-out") << "Shift+End"
                                                       << "a\tb";
    QTest::newRow("shift-down-takes-the-line-end") << "Shift+Down"
                                                   << "a\tb\r\n";
    QTest::newRow("shift-right-takes-a-control-byte") << "Shift+Right, Shift+Right"
                                                      << "a\t";
    // Right puts the anchor at column 1 of the first line, Shift+Down goes to column 1 of the
    // second, and Shift+Right to column 2. The selection is thus the tab, the b, the line end and
    // two characters of the second line.
    QTest::newRow("across-lines") << "Right, Shift+Down, Shift+Right"
                                  << QStringLiteral("\tb\r\n") + second.left(2);
    QTest::newRow("to-the-very-end") << "Down, Shift+Ctrl+End" << second + QStringLiteral("\r\n");
  }
  void CopyGivesTheCharactersAndCrLfForEachLineEnd() {
    QFETCH(QString, keys);
    QFETCH(QString, copied);
    ShownGrid shown(Lines({"a\tb", std::string("\0\x1b\x7f\x85\xff", 5)}));
    // Emptied for each row, so text left by the row before cannot pass for this one's copy.
    QGuiApplication::clipboard()->clear();
    // A comma in the text separates key strokes, so one row can press several in turn.
    QTest::keySequence(&shown.grid, QKeySequence(keys));
    QCOMPARE(shown.grid.selectedText(), copied);
    QTest::keySequence(&shown.grid, QKeySequence(QKeySequence::Copy));
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
  }

  void TheDecoderSaysWhatACellIsCopiedAs() {
    ShownGrid shown(Lines({"\x80\xff"}));
    std::array<char32_t, 256> page{};
    for (std::size_t b = 0; b < page.size(); ++b) page[b] = static_cast<char32_t>(b);
    // The page maps each byte to the character of the same number except 0x80, so a result of
    // U+00C7 can only come from this table.
    page[0x80] = U'\u00c7';
    const kelvane::SingleByteDecoder code_page(page);
    shown.grid.setDecoder(code_page);
    shown.grid.selectAll();
    QCOMPARE(shown.grid.selectedText(), Text(U"\u00c7\u00ff\r\n"));
    const InvalidFf invalid;
    // The selection is not made again: it is kept across the change of decoder, and both decoders
    // give this line two cells. Only the characters read from the same bytes change, with 0xff now
    // copied as U+FFFD.
    shown.grid.setDecoder(invalid);
    QCOMPARE(shown.grid.selectedText(), Text(U"\u0080\ufffd\r\n"));
  }

  // `first_bytes` holds the byte offset at which each cell starts, while `invalid` holds cell
  // indexes. In the first row the cells start at 0, 1 and 3 because the second letter takes two
  // bytes.
  void Utf8GivesACellPerCharacterAndPerInvalidByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QList<int>>("first_bytes");
    QTest::addColumn<QList<int>>("invalid");
    QTest::newRow("two-byte-letter")
        << QByteArray("M\xc3\xbcx") << Text(U"M\u00fcx") << QList<int>{0, 1, 3} << QList<int>{};
    QTest::newRow("combining-mark-is-a-cell")
        << QByteArray("e\xcc\x81") << Text(U"e\u0301") << QList<int>{0, 1} << QList<int>{};
    QTest::newRow("four-bytes") << QByteArray("\xf0\x9f\x98\x80!") << Text(U"\U0001f600!")
                                << QList<int>{0, 4} << QList<int>{};
    // The literal is split because a hex escape takes every hex digit that follows, so an a
    // written straight after \x80 would become part of the escape.
    QTest::newRow("stray-bytes") << QByteArray(
                                        "\xff\x80"
                                        "a")
                                 << Text(U"\ufffd\ufffda") << QList<int>{0, 1, 2}
                                 << QList<int>{0, 1};
    // These three bytes would encode U+D800, a surrogate, which UTF-8 does not allow. Each byte
    // gets a cell of its own, not one cell for the three.
    QTest::newRow("surrogate-is-three-bad-bytes")
        << QByteArray("\xed\xa0\x80") << Text(U"\ufffd\ufffd\ufffd") << QList<int>{0, 1, 2}
        << QList<int>{0, 1, 2};
    // The two bytes begin a three-byte character that the line's end cuts off; they too give a
    // cell each.
    QTest::newRow("cut-sequence-at-the-end") << QByteArray("a\xe2\x82") << Text(U"a\ufffd\ufffd")
                                             << QList<int>{0, 1, 2} << QList<int>{1, 2};
  }
  void Utf8GivesACellPerCharacterAndPerInvalidByte() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, copied);
    QFETCH(QList<int>, first_bytes);
    QFETCH(QList<int>, invalid);
    ShownGrid shown({{bytes.toStdString(), 1}});
    shown.grid.setDecoder(kelvane::DecoderFor(kelvane::Encoding::kUtf8));
    QList<int> firsts;
    QList<int> bad;
    for (const Cell& cell : shown.grid.cells(0)) {
      // The index is read before this cell is appended to `firsts`, so the size is still the
      // number of cells before it.
      if (cell.invalid) bad.append(static_cast<int>(firsts.size()));
      firsts.append(static_cast<int>(cell.first_byte));
    }
    QCOMPARE(firsts, first_bytes);
    QCOMPARE(bad, invalid);
    // The end of the selection counts cells, neither bytes nor UTF-16 units: the four-byte row has
    // 5 bytes and 3 units but ends at column 2. The selection stops before the line end, so no CR
    // LF is expected.
    shown.grid.setSelection({0, 0}, {0, static_cast<int>(firsts.size())});
    QCOMPARE(shown.grid.selectedText(), copied);
  }

  void CopiedPreviewIsTheRunsOutputReadAsLatin1() {
    const TempDir dir;
    kelvane::PosixFileSystem files;
    std::string input;
    // Gives 255 lines, one for each byte value except CR, with the changing byte third of five so
    // that the mask below cuts it.
    for (int b = 0; b < 256; ++b) {
      if (b != '\r') input += std::string("ab") + static_cast<char>(b) + "cd\r\n";
    }
    const std::string path = dir.Write("in.txt", input);
    kelvane::InputState state(files);
    state.OpenInput(path);
    // The mask takes positions 2 to 3 and 5, so a line abAcd becomes bA, a blank and d.
    const kelvane::Conversion mask = kelvane::Conversion::Mask(kelvane::ParseMask(" XX X"));
    // The sample starts at the line after the current one, because the preview gets the current
    // line separately; starting earlier would show it twice.
    const kelvane::InputSample following =
        kelvane::InputSample::Read(files, path, state.NextLinePosition());
    ShownGrid shown(kelvane::PreviewLines(kelvane::MakePreview(
        state.CurrentLine(), state.CurrentLinePosition().number, following, mask)));
    const std::string output = dir.File("out.txt");
    state.RunConversion(output, mask);
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(&shown.grid, QKeySequence(QKeySequence::SelectAll));
    QTest::keySequence(&shown.grid, QKeySequence(QKeySequence::Copy));
    // Turning the text back into Latin-1 gives one byte per character, so the clipboard can be
    // compared byte for byte with the file, line ends included.
    QCOMPARE(QGuiApplication::clipboard()->text().toLatin1(),
             QByteArray::fromStdString(ReadBytes(output)));
  }

  void ContextMenuCopiesAndSelectsAll() {
    ShownGrid shown(Lines({"one", "two"}));
    QGuiApplication::clipboard()->clear();
    // Made without a parent, so the unique_ptr is the menu's only owner.
    std::unique_ptr<QMenu> menu(shown.grid.createContextMenu(nullptr));
    QVERIFY(Action(*menu, "Copy") != nullptr);
    QVERIFY(!Action(*menu, "Copy")->isEnabled());
    Action(*menu, "Select All")->trigger();
    // A new menu is built after the selection has changed, and this one is expected to offer Copy
    // where the first had it disabled.
    menu.reset(shown.grid.createContextMenu(nullptr));
    QVERIFY(Action(*menu, "Copy")->isEnabled());
    Action(*menu, "Copy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\r\ntwo\r\n"));
  }

  void MouseSelectsCellsAndLines() {
    ShownGrid shown(Lines({"abcdef", "ghijkl"}));
    QWidget* viewport = shown.grid.viewport();
    // Gives the left edge of a column, not its middle, so a press falls on a definite boundary
    // between cells. The viewport's position is subtracted because mouse events carry the
    // viewport's own coordinates, while columnX counts from the grid.
    const auto at = [&](qint64 column, int line) {
      return QPoint(shown.grid.columnX(column), shown.Middle(column, line).y()) - viewport->pos();
    };
    SendMouse(viewport, QEvent::MouseButtonPress, at(2, 0), Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, at(4, 1), Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, at(4, 1), Qt::NoButton);
    // The drag runs from the boundary before column 2 to the one before column 4 on the next line,
    // so c is in, k is out, and the line end between them is copied.
    QCOMPARE(shown.grid.selectedText(), QStringLiteral("cdef\r\nghij"));

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(3, 1));
    // A double click takes the whole line with its line end, though it falls in the middle of the
    // text.
    QCOMPARE(shown.grid.selectedText(), QStringLiteral("ghijkl\r\n"));

    // A press in the line numbers' margin takes the whole line.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(2, at(0, 0).y()));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(2, at(0, 0).y()));
    QCOMPARE(shown.grid.selectedText(), QStringLiteral("abcdef\r\n"));
  }

  void HighlightTintsTheMasksColumnsAcrossEveryLine() {
    const std::vector<ColumnRun> runs = kelvane::ColumnRunsOf(kelvane::ParseMask("  XXX X  XX"));
    // Runs are a start counted from 0 and a length, so the three marks beginning at the third
    // position become {2, 3}.
    QCOMPARE(runs, (std::vector<ColumnRun>{{2, 3}, {6, 1}, {9, 2}}));
    // Blanks leave the middle of each cell free of glyphs, so the pixel there is pure background.
    // The second line has only 3 cells, which shows that the tint goes on past a line's end.
    ShownGrid shown(Lines({std::string(12, ' '), "   "}));
    shown.grid.setHighlight(runs);
    const QImage image = shown.Image();
    const QRgb base = shown.grid.palette().color(QPalette::Base).rgb();
    const std::array<QColor, 3> tints = kelvane::HighlightTints(shown.grid.palette());
    const struct {
      int column;
      QRgb color;
    } expected[] = {
        {0, base},           {1, base}, {2, tints[0].rgb()}, {4, tints[0].rgb()},  {5, base},
        {6, tints[1].rgb()}, {8, base}, {9, tints[2].rgb()}, {10, tints[2].rgb()}, {11, base}};
    for (int line = 0; line < 2; ++line) {
      for (const auto& e : expected) {
        QCOMPARE(QColor(image.pixel(shown.Middle(e.column, line))), QColor(e.color));
      }
    }
    // If two tints were equal, the colours checked above could not tell one run from another.
    QVERIFY(tints[0] != tints[1] && tints[1] != tints[2] && tints[0] != tints[2]);
  }

  // A carry line stands on the carry tint, with the carry mask's columns on it in place of the
  // mask's; a line that clears the values has its number on the tint; a line's carried fields
  // stand on it.
  void CarryLinesAndCarriedFieldsStandOnTheCarryTint() {
    std::vector<CellGrid::Line> lines = Lines(
        {std::string(12, ' '), std::string(12, ' '), std::string(12, ' '), std::string(12, ' ')});
    lines[0].carry = CellGrid::Carry::kCarry;
    lines[2].carry = CellGrid::Carry::kClear;
    // The carried field covers columns 4, 5 and 6. The checks below look at 3 and 7 as well, just
    // outside it on either side.
    lines[3].carried_at = 4;
    lines[3].carried_size = 3;
    ShownGrid shown(std::move(lines));
    // Without focus no caret is drawn that could cover a pixel looked at.
    shown.grid.setFocusPolicy(Qt::NoFocus);
    shown.grid.setHighlight({{0, 2}});
    // Covers columns 6 to 8, apart from the mask's 0 and 1, so column 0 tells whether the mask is
    // drawn on a line and column 7 whether the carry mask is.
    shown.grid.setCarryHighlight({{6, 3}});
    const QImage image = shown.Image();
    const QColor base(shown.grid.palette().color(QPalette::Base).rgb());
    const QColor mask(kelvane::HighlightTints(shown.grid.palette())[0].rgb());
    const QColor carry(kelvane::CarryTint(shown.grid.palette()).rgb());
    const auto at = [&](qint64 column, int line) {
      return QColor(image.pixel(shown.Middle(column, line)));
    };
    QVERIFY(carry != base && carry != mask);
    QCOMPARE(at(0, 0), carry);
    QCOMPARE(at(4, 0), carry);
    // No exact colour is expected for a carry column, only that it differs from the plain carry
    // tint, the base and the mask's tint.
    const QColor carried_column = at(7, 0);
    QVERIFY(carried_column != carry && carried_column != base && carried_column != mask);
    QCOMPARE(at(10, 0), carry);
    // The clearing line, number 2 here, keeps the mask's tint in its cells like an ordinary line;
    // only its margin changes.
    for (int line = 1; line < 4; ++line) {
      QCOMPARE(at(0, line), mask);
      QCOMPARE(at(7, line), base);
    }
    QCOMPARE(at(3, 3), base);
    QCOMPARE(at(4, 3), carry);
    QCOMPARE(at(6, 3), carry);
    QCOMPARE(at(7, 3), base);
    // The margin: at its left edge, clear of the numbers.
    const auto margin = [&](int line) {
      return QColor(image.pixel(shown.grid.viewport()->x() + 1, shown.Middle(0, line).y()));
    };
    QCOMPARE(margin(0), carry);
    QCOMPARE(margin(2), carry);
    QVERIFY(margin(1) != carry);
  }

  void ControlSymbolsAreDistinctAndOneCellWide() {
    std::vector<CellGrid::Line> lines;
    std::vector<int> bytes;
    for (int b = 0; b < 0x20; ++b) bytes.push_back(b);
    for (int b = 0x7f; b < 0xa0; ++b) bytes.push_back(b);
    bytes.push_back(0xff);  // invalid for the decoder below
    // The braces build the string from three characters, so a zero byte is kept. The blank on
    // either side gives the checks an empty neighbour in which to catch a symbol drawn too wide.
    for (const int b : bytes) lines.push_back({std::string{' ', static_cast<char>(b), ' '}, 0});
    CellGrid grid;
    grid.setFocusPolicy(Qt::NoFocus);  // no caret among the cells looked at
    grid.setFont(FixedFont());
    const InvalidFf decoder;
    grid.setDecoder(decoder);
    grid.setLines(std::move(lines));
    // Tall enough to show each row at once, since the loop finds a byte's row from its index
    // alone.
    grid.resize(200, grid.rowHeight() * static_cast<int>(bytes.size()) + 40);
    grid.show();
    const QImage image = grid.grab().toImage();
    const QRgb base = grid.palette().color(QPalette::Base).rgb();
    std::set<QByteArray> seen;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const QString name = QStringLiteral("byte %1").arg(bytes[i], 2, 16, QLatin1Char('0'));
      const int top = grid.viewport()->y() + static_cast<int>(i) * grid.rowHeight();
      const QRect cell(grid.columnX(1), top, grid.columnX(2) - grid.columnX(1), grid.rowHeight());
      const QRect before(grid.columnX(0), top, cell.left() - grid.columnX(0), cell.height());
      const QRect after(cell.right() + 1, top, grid.columnX(3) - cell.right() - 1, cell.height());
      QVERIFY2(AllOf(image, before, base) && AllOf(image, after, base), qPrintable(name));
      QVERIFY2(!AllOf(image, cell, base), qPrintable(name));
      const QImage drawn = image.copy(cell);
      // The pixels serve as the key for finding two equal symbols. Each is cut from the same
      // column, so the images have one size, and QByteArray copies the bytes before `drawn` goes
      // away.
      const QByteArray pixels(reinterpret_cast<const char*>(drawn.constBits()),
                              drawn.sizeInBytes());
      QVERIFY2(seen.insert(pixels).second, qPrintable(name + " looks like another"));
    }
    QCOMPARE(kelvane::SymbolName({0x1b}), QStringLiteral("ES"));
    QCOMPARE(kelvane::SymbolName({0x9f}), QStringLiteral("9F"));
  }

  void CutLinesAreMarkedAndDimmedLinesFaded() {
    // With a limit of 4 cells, the first line is cut by the grid, the second is marked as cut by
    // the caller though it fits, and the third fits exactly and must stay unmarked. The last two
    // hold the same text, so only dimming can make them differ.
    std::vector<CellGrid::Line> lines = Lines({"abcdef", "ab", "abcd", "MMMM", "MMMM"});
    lines[1].cut = true;
    lines[4].dimmed = true;
    CellGrid grid;
    grid.setFont(FixedFont());
    grid.setDisplayLimit(4);
    grid.setLines(std::move(lines));
    grid.resize(400, 200);
    grid.show();
    QCOMPARE(grid.cells(0).size(), std::size_t{4});
    QVERIFY(grid.line(0).cut);
    QVERIFY(grid.line(1).cut);
    QVERIFY(!grid.line(2).cut);
    const QImage image = grid.grab().toImage();
    const QRgb base = grid.palette().color(QPalette::Base).rgb();
    const auto after_end = [&](int line) {
      // The area starts just past the last shown cell and runs to column 10, where nothing but the
      // mark of a cut line should be drawn.
      const int left = grid.columnX(static_cast<qint64>(grid.cells(line).size())) + 1;
      return QRect(left, grid.viewport()->y() + line * grid.rowHeight(), grid.columnX(10) - left,
                   grid.rowHeight());
    };
    QVERIFY(!AllOf(image, after_end(0), base));
    QVERIFY(!AllOf(image, after_end(1), base));
    QVERIFY(AllOf(image, after_end(2), base));
    const auto cells = [&](int line) {
      return QRect(grid.columnX(0), grid.viewport()->y() + line * grid.rowHeight(),
                   grid.columnX(4) - grid.columnX(0), grid.rowHeight());
    };
    // Compares the darkest pixel of each row, so it expects dark text on a light ground; the
    // margin of 60 asks for a clearly visible difference.
    QVERIFY(Darkest(image, cells(4)) > Darkest(image, cells(3)) + 60);

    // Text1 keeps no more of a long line than it can show again.
    grid.setDisplayLimit(kelvane::kMaxShownBytes);
    grid.setSingleLine(std::string(std::size_t{1} << 20, 'x'));
    QCOMPARE(grid.cells(0).size(), kelvane::kMaxShownBytes);
    QVERIFY(grid.line(0).cut);
    // Allows 4 bytes for each shown cell, the length of the longest UTF-8 character, so the bytes
    // kept are bounded however long the line was.
    QVERIFY(grid.line(0).bytes.size() <= 4 * kelvane::kMaxShownBytes);
  }

  void GridsScrollInStepColumnForColumn() {
    ShownGrid numbered(Lines({std::string(300, 'a')}));
    CellGrid plain;
    plain.setFont(FixedFont());
    plain.setShowLineNumbers(false);
    plain.setSingleLine("short");
    plain.resize(300, 40);
    QVERIFY(numbered.grid.dataLeft() > plain.dataLeft());
    // The margin takes no column: its right edge is column 0.
    QCOMPARE(
        numbered.grid.positionAt(QPoint(numbered.grid.dataLeft() + 1, numbered.Middle(0, 0).y())),
        (CellGrid::Position{0, 0}));

    // The link goes one way: scrolling the numbered grid moves the plain one, not the reverse.
    connect(&numbered.grid, &CellGrid::columnOffsetChanged, &plain, &CellGrid::setColumnOffset);
    QSignalSpy scrolled(&numbered.grid, &CellGrid::columnOffsetChanged);
    QTest::keyClick(&numbered.grid, Qt::Key_End);
    QCOMPARE(numbered.grid.caret(), (CellGrid::Position{0, 300}));
    QVERIFY(!scrolled.isEmpty());
    const int offset = numbered.grid.columnOffset();
    QVERIFY(offset > 0);
    // The caret stands after the last of 300 characters, at column 300, and the grid must have
    // scrolled far enough to show that column too.
    QVERIFY(numbered.grid.columnX(300) < numbered.grid.viewport()->geometry().right());
    // The short line scrolls as far, past its end.
    QCOMPARE(plain.columnOffset(), offset);
    // The two grids have different left edges because only one has a margin, yet each must show
    // the same column at its own edge.
    QCOMPARE(plain.columnX(offset), plain.dataLeft());
    QCOMPARE(numbered.grid.columnX(offset), numbered.grid.dataLeft());
  }

  void RulerStandsOverTheGridsColumns() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* ruler = new ColumnRuler;
    auto* grid = new CellGrid;
    grid->setFont(FixedFont());
    layout->addWidget(ruler);
    layout->addWidget(grid);
    ruler->setGrid(grid);
    grid->setLines(Lines({std::string(500, 'a'), "b"}));
    window.resize(500, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The ruler and the grid each count x from their own left edge, so positions can only be
    // compared once mapped to the screen.
    const auto on_screen = [](const QWidget* widget, int x) {
      return widget->mapToGlobal(QPoint(x, 0)).x();
    };
    for (const int offset : {0, 37}) {
      grid->setColumnOffset(offset);
      QCOMPARE(ruler->columnOffset(), offset);
      for (const int column : {offset, offset + 9, offset + 30}) {
        QCOMPARE(on_screen(ruler, ruler->columnX(column)), on_screen(grid, grid->columnX(column)));
      }
    }
    // The loop leaves the offset at 37, so column 44 stands 7 columns from the left and the mark
    // is checked in a scrolled ruler.
    ruler->setMarkedColumn(44);
    const QImage image = ruler->grab().toImage();
    const int middle = (ruler->columnX(44) + ruler->columnX(45)) / 2;
    QCOMPARE(QColor(image.pixel(middle, 1)), ruler->palette().color(QPalette::Highlight));
  }

  void TabReachesTheGrid() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* grid = new CellGrid;
    layout->addWidget(edit);
    layout->addWidget(grid);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, and activation is not immediate, so the test waits
    // for it before pressing Tab.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid);
  }

  void SampleAndPreviewBecomeGridLines() {
    const kelvane::InputSample sample("ab\r\ncdef", {4, 10}, false);
    const std::vector<CellGrid::Line> lines = kelvane::SampleLines(sample, {false, true});
    QCOMPARE(lines.size(), std::size_t{2});
    QCOMPARE(lines[1].bytes, std::string("cdef"));
    QCOMPARE(lines[1].number, std::uint64_t{5});
    QVERIFY(lines[1].cut && !lines[0].cut);
    QVERIFY(lines[1].dimmed && !lines[0].dimmed);

    kelvane::Preview preview = kelvane::MakePreview(
        "0123", 3, sample, kelvane::Conversion::Mask(kelvane::ParseMask(" X")), {}, 2);
    const std::vector<CellGrid::Line> shown = kelvane::PreviewLines(std::move(preview));
    QCOMPARE(shown.size(), std::size_t{2});
    // The mask takes only the second character, giving 1 from the current line and b from the
    // sample's first line. Their numbers follow on from each other: the current line is 3 and the
    // sample starts at 4.
    QCOMPARE(shown[0].bytes, std::string("1"));
    QVERIFY(shown[0].cut);
    QCOMPARE(shown[1].bytes, std::string("b"));
    QCOMPARE(shown[1].number, std::uint64_t{4});
  }
};

// Creates the QApplication that widgets need and runs the slots. The class is declared in a source
// file, so the moc output with its meta-object is included after it.
QTEST_MAIN(CellGridTest)
#include "cell_grid_test.moc"
