#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/cell_text.h"
#include "ui/column_geometry.h"
#include "ui/control_symbols.h"

class QMenu;
class QPalette;
class QPainter;
class QTimer;

namespace kelvane {

// The tints of the columns a mask keeps, one run after the other, on `palette`'s base.
std::array<QColor, 3> HighlightTints(const QPalette& palette);
// The tint of values carried from header lines on `palette`'s base: the ground of a carry line,
// and that of the carried fields of a line written.
QColor CarryTint(const QPalette& palette);

// Lines of bytes shown one character per cell of a fixed-pitch font, read-only: Text1, the view of
// the input's first lines and the preview. Column n begins where a QLineEdit with the same font
// draws character n (see ColumnGeometry), so a mask typed in one stands under the cells. Control
// characters show as symbols one cell wide (ControlSymbols). Only the cells in sight are laid out
// and painted, however long the lines.
//
// The user selects with the mouse or Shift and the arrows, Ctrl+A selects every line, and Ctrl+C
// or the context menu copies: each character as the decoder reads it (never the symbol drawn for
// it), each line whose end is selected followed by CR LF.
class CellGrid final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // What a line is to the values carried from header lines.
  enum class Carry : std::uint8_t {
    kNone,
    kCarry,  // a carry line: drawn on the carry tint, the carry mask's columns tinted on it
    kClear,  // a line that empties the carried values: its number on the carry tint
  };

  // One line to show.
  struct Line {
    std::string bytes;
    std::uint64_t number = 0;  // shown in the margin; 0 shows no number
    bool cut = false;          // the line goes on past these bytes: a mark follows its last cell
    bool dimmed = false;       // drawn faded: a line that the selection passes over
    Carry carry = Carry::kNone;
    // The bytes that hold carried values (the carried fields of a line written), which stand on
    // the carry tint.
    std::size_t carried_at = 0;
    std::size_t carried_size = 0;
  };

  // A place between two cells: before cell `cell` of line `line`, or after its last cell. Line
  // lineCount() (cell 0) is the place after the end of the last line.
  struct Position {
    int line = 0;
    int cell = 0;
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  explicit CellGrid(QWidget* parent = nullptr);
  ~CellGrid() override;

  // The lines shown, replacing those before. Each shows at most the display limit's cells; a longer
  // one is marked cut. The scroll position and the selection stay where they can.
  void setLines(std::vector<Line> lines);
  // One line and no number: Text1.
  void setSingleLine(std::string_view bytes);
  void clear();
  int lineCount() const { return static_cast<int>(lines_.size()); }
  const Line& line(int i) const { return lines_[static_cast<std::size_t>(i)].line; }
  const std::vector<Cell>& cells(int i) const { return lines_[static_cast<std::size_t>(i)].cells; }

  // How bytes become cells; Latin-1 unless set. `decoder` must outlive the grid.
  void setDecoder(const CellDecoder& decoder);
  // The most cells shown of a line (kMaxShownBytes unless set).
  void setDisplayLimit(std::size_t cells);

  // A margin of line numbers left of the cells; it takes no column.
  void setShowLineNumbers(bool show);
  // Pixels left free before column 0 (after the margin), to line the cells up with another box.
  void setLeadingSpace(int pixels);
  int leadingSpace() const { return leading_space_; }
  // The columns tinted across every line, one tint per run, behind the text.
  void setHighlight(std::vector<ColumnRun> runs);
  const std::vector<ColumnRun>& highlight() const { return highlight_; }
  // The columns of the carry mask, tinted on carry lines in place of the mask's.
  void setCarryHighlight(std::vector<ColumnRun> runs);
  const std::vector<ColumnRun>& carryHighlight() const { return carry_highlight_; }
  // The number of lines that sizeHint makes room for.
  void setRowsHint(int rows);

  const ColumnGeometry& geometry() const { return geometry_; }
  int rowHeight() const { return row_height_; }
  // Where column `column` begins now, in this widget's own coordinates: the columns scrolled out
  // of sight are left of the cells.
  int columnX(qint64 column) const;
  // Where column 0 begins when nothing is scrolled, in this widget's own coordinates.
  int dataLeft() const;
  // The place a point of this widget's own coordinates stands for.
  Position positionAt(const QPoint& point) const;

  // The first column in sight. A column offset set from outside is kept even past the lines'
  // end, so that grids kept in step never disagree.
  int columnOffset() const;
  void setColumnOffset(int column);
  // The columns the grid can scroll over at least, beyond its longest line (a mask may be longer).
  void setScrollableColumns(int columns);
  // How many whole columns are in sight.
  int visibleColumns() const;
  int firstVisibleLine() const;
  void setFirstVisibleLine(int line);

  bool hasSelection() const { return anchor_ != caret_; }
  Position selectionStart() const { return std::min(anchor_, caret_); }
  Position selectionEnd() const { return std::max(anchor_, caret_); }
  Position caret() const { return caret_; }
  // Selects from `anchor` to `caret`, each kept within the lines.
  void setSelection(Position anchor, Position caret);
  // The selection as it is copied: the characters of the selected cells, and CR LF for each line
  // whose end is selected.
  QString selectedText() const;
  // A context menu with Copy and Select All; the caller owns it.
  QMenu* createContextMenu(QWidget* parent);

 public slots:
  void copy() const;
  void selectAll();
  void clearSelection();

 signals:
  // The first column in sight changed, by the user or from outside.
  void columnOffsetChanged(int column);
  // Where column 0 begins moved (the margin grew, say): see dataLeft.
  void dataLeftChanged(int x);
  void selectionChanged();
  // A context menu is about to show for line `line` (an index; the line under the pointer, or
  // the caret's for a menu asked for from the keyboard), or for no line (-1): the window may add
  // its own actions to `menu`.
  void contextMenuShowing(QMenu* menu, int line);

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 private:
  struct ShownLine {
    Line line;
    std::vector<Cell> cells;
    bool given_cut = false;  // cut as it was given, before the display limit
  };
  struct Colors;

  void Decode(ShownLine& shown) const;
  void PaintLine(QPainter& painter, const Colors& colors, int index, int y, qint64 first_column,
                 qint64 end_column);
  quint32 GlyphOf(char32_t code_point);
  void UpdateMetrics();
  void UpdateMargin();
  void UpdateScrollRanges();
  // Pixels in the viewport where column 0 begins with nothing scrolled.
  int DataOrigin() const { return margin_width_ + leading_space_; }
  int ViewportX(qint64 column) const;
  Position ViewportPosition(const QPoint& point) const;
  int CellCount(int line) const;
  Position Clamped(Position position) const;
  // Moves the caret, extending the selection or not.
  void MoveCaret(Position to, bool extend);
  void EnsureVisible(Position position);
  void DragTo(const QPoint& viewport_point);
  void CopyTo(int mode) const;

  std::vector<ShownLine> lines_;
  const CellDecoder* decoder_;
  std::size_t display_limit_;
  std::vector<ColumnRun> highlight_;
  std::vector<ColumnRun> carry_highlight_;
  bool show_line_numbers_ = true;
  int leading_space_ = 0;
  int rows_hint_ = 10;
  int scrollable_columns_ = 0;
  /// The cells of the longest line shown.
  int longest_ = 0;

  ColumnGeometry geometry_;
  int row_height_ = 16;
  int ascent_ = 12;
  int margin_width_ = 0;
  QRawFont raw_font_;
  /// The glyphs of the first 256 code points in raw_font_, and of others once looked up; 0 where
  /// it has none.
  std::array<quint32, 256> latin_glyphs_{};
  QHash<char32_t, quint32> other_glyphs_;
  ControlSymbols symbols_;

  Position anchor_;
  Position caret_;
  /// The left button went down in the margin on line pressed_line_: the drag selects whole lines.
  bool selecting_lines_ = false;
  int pressed_line_ = 0;
  bool dragging_ = false;
  QPoint drag_point_;
  QTimer* drag_timer_ = nullptr;

  /// Kept between paints so that painting a line allocates nothing.
  QList<quint32> glyphs_;
  QList<QPointF> positions_;
  QList<quint32> selected_glyphs_;
  QList<QPointF> selected_positions_;
};

}  // namespace kelvane
