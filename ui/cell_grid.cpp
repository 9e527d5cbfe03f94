/*
 * Shows lines of bytes as a grid of equal-width cells that can be scrolled, selected and copied
 * but not edited. setLines hands each line to Decode, which turns its bytes into cells through the
 * current decoder; painting, hit testing and copying then work on those cells. A position is a
 * line and a cell boundary in it, and the place after the last line is {lineCount(), 0}. The
 * scroll bars themselves hold the first line and column in sight, so scrolling by the user and by
 * code takes one path. Whatever changes the font, the lines, the margin or the size must recompute
 * the scroll ranges, and measuring the font comes before all of that.
 */
#include "ui/cell_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "ui/line_display.h"

namespace kelvane {

namespace {

// The most bytes a cell may stand for: a line keeps that many per cell shown, so that another
// decoder can show it again.
constexpr std::size_t kMostBytesPerCell = 4;
// The columns that the mark after a cut line takes.
constexpr int kCutMarkColumns = 6;
constexpr int kDragInterval = 50;  // milliseconds between two steps of scrolling while dragging

// Blends each channel linearly: a share of 0 gives `a`, 1 gives `b`. The result is opaque whatever
// the alpha of the two, and the share must lie within 0 to 1 for the channels to stay in range.
QColor Mix(const QColor& a, const QColor& b, qreal b_share) {
  const qreal a_share = 1 - b_share;
  return QColor::fromRgbF(static_cast<float>(a.redF() * a_share + b.redF() * b_share),
                          static_cast<float>(a.greenF() * a_share + b.greenF() * b_share),
                          static_cast<float>(a.blueF() * a_share + b.blueF() * b_share));
}

// Counts decimal digits, with 0 taking one: 1234 is divided three times before it drops below 10,
// which gives 4.
int Digits(std::uint64_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// A code point above U+FFFF takes two QChars, so the text's length can exceed the number of cells
// it came from: U+1F600 is appended as D83D DE00.
void AppendCodePoint(QString& text, char32_t c) {
  if (QChar::requiresSurrogates(c)) {
    text.append(QChar(QChar::highSurrogate(c)));
    text.append(QChar(QChar::lowSurrogate(c)));
  } else {
    text.append(QChar(static_cast<char16_t>(c)));
  }
}

// Unicode has no combining marks below U+0300, so the common Latin characters skip the category
// lookup.
bool IsMark(char32_t c) {
  if (c < 0x300) return false;
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

// Draws `text` inside `cell`, narrowed to the cell when the font draws it wider (a CJK character
// is wider than a cell of a Latin fixed-pitch font, but takes one column all the same).
void DrawInCell(QPainter& painter, const QRectF& cell, const QString& text) {
  const qreal width = QFontMetricsF(painter.font()).horizontalAdvance(text);
  if (width <= cell.width()) {
    painter.drawText(cell, Qt::AlignCenter | Qt::TextDontClip, text);
    return;
  }
  // The origin moves to the cell's left edge before scaling, so the text shrinks towards that edge
  // and not towards the viewport's. Only the width is scaled: text 16 wide in a cell 8 wide is
  // drawn at half width and full height.
  painter.save();
  painter.translate(cell.left(), 0);
  painter.scale(cell.width() / width, 1);
  painter.drawText(QRectF(0, cell.top(), width, cell.height()), Qt::AlignCenter, text);
  painter.restore();
}

}  // namespace

std::array<QColor, 3> HighlightTints(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  // Tints that tell neighbouring columns apart and leave the text as legible as on the base.
  const qreal tint = base.lightness() < 128 ? 0.35 : 0.22;
  return {Mix(base, QColor(0x2f, 0x7f, 0xe0), tint), Mix(base, QColor(0x3c, 0xb0, 0x44), tint),
          Mix(base, QColor(0xf0, 0x9a, 0x1c), tint)};
}

QColor CarryTint(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  // A rose that none of the mask's tints is, light enough to read the line on.
  return Mix(base, QColor(0xd0, 0x3c, 0x8c), base.lightness() < 128 ? 0.3 : 0.16);
}

// The colours of one paint, derived anew from the palette each time, so a changed palette or
// window activation needs no cached colours dropped.
struct CellGrid::Colors {
  QColor base;
  QColor text;
  QColor dim_text;
  QColor selection;
  QColor selected_text;
  QColor margin;
  QColor margin_text;
  QColor margin_rule;
  QColor cut_mark;
  std::array<QColor, 3> runs;
  // A carry line's ground, and the carry mask's columns on it.
  QColor carry;
  // Mixed from the carry ground and not from the base, so that it stands out on a carry line.
  QColor carry_run;
  // The grounds of symbols are translucent, so a mask or carry tint beneath still shows through;
  // their inks are opaque.
  QColor control;
  QColor control_ink;
  QColor c1;
  QColor c1_ink;
  QColor invalid;
  QColor invalid_ink;

  Colors(const QPalette& palette, bool active) {
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    base = palette.color(group, QPalette::Base);
    text = palette.color(group, QPalette::Text);
    dim_text = Mix(text, base, 0.55);
    selection = palette.color(group, QPalette::Highlight);
    selected_text = palette.color(group, QPalette::HighlightedText);
    margin = palette.color(group, QPalette::AlternateBase);
    // Some palettes use one colour for both roles; a slight mix with the text colour then still
    // sets the margin apart.
    if (margin == base) margin = Mix(base, text, 0.05);
    margin_text = Mix(text, base, 0.5);
    margin_rule = Mix(base, text, 0.2);
    cut_mark = Mix(text, base, 0.45);
    const bool dark = base.lightness() < 128;
    runs = HighlightTints(palette);
    carry = CarryTint(palette);
    carry_run = Mix(carry, QColor(0xd0, 0x3c, 0x8c), dark ? 0.3 : 0.22);
    // Control symbols stand on a ground of their own, with an ink darker than the text's grey.
    control = QColor(0x8a, 0x5c, 0xc8, dark ? 120 : 95);
    control_ink = dark ? QColor(0xe8, 0xdc, 0xff) : QColor(0x30, 0x10, 0x60);
    c1 = QColor(0x1c, 0x90, 0xa8, dark ? 120 : 90);
    c1_ink = dark ? QColor(0xd0, 0xf4, 0xfa) : QColor(0x04, 0x38, 0x44);
    invalid = QColor(0xd8, 0x30, 0x30, dark ? 140 : 100);
    invalid_ink = dark ? QColor(0xff, 0xd0, 0xd0) : QColor(0x80, 0x10, 0x10);
  }
};

// Starts with Latin-1, so that decoder_ always points at a decoder. UpdateMetrics comes last, as
// it works on the viewport and the scroll bars set up before it.
CellGrid::CellGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      decoder_(&SingleByteDecoder::Latin1()),
      display_limit_(kMaxShownBytes),
      drag_timer_(new QTimer(this)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
  // Qt no longer clears the viewport before a paint, so paintEvent has to cover the whole exposed
  // rectangle itself; it does so with the base colour first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  drag_timer_->setInterval(kDragInterval);
  // No move events come while the mouse is held still outside the viewport, so the timer repeats
  // the last drag point, and each repeat scrolls further.
  connect(drag_timer_, &QTimer::timeout, this, [this] { DragTo(drag_point_); });
  // The bar's signal fires only when its value changes, so columnOffsetChanged is not sent for an
  // offset that is already set. Views that pass the offset to one another therefore come to rest.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int column) {
    viewport()->update();
    emit columnOffsetChanged(column);
  });
  UpdateMetrics();
}

CellGrid::~CellGrid() = default;

// Fills the cells from the line's bytes, keeping at most four bytes per cell of the limit: with a
// limit of 1000 cells, a line of 5000 bytes keeps 4000. given_cut remembers a cut that no decoder
// can undo, while line.cut is worked out anew for each decoder.
void CellGrid::Decode(ShownLine& shown) const {
  std::string& bytes = shown.line.bytes;
  const std::size_t kept = display_limit_ * kMostBytesPerCell;
  if (bytes.size() > kept) {
    // The bytes dropped here are gone for good: a larger limit set later can show only what was
    // kept, which is why given_cut is set as well.
    bytes.resize(kept);
    shown.given_cut = true;
  }
  shown.cells.clear();
  const std::size_t used = decoder_->Decode(bytes, display_limit_, shown.cells);
  // Bytes the decoder left over because the cell limit was reached also count as a cut.
  shown.line.cut = shown.given_cut || used < bytes.size();
}

// Replaces all lines but keeps the selection's positions where they still exist, now over the new
// text. selectionChanged is sent only when a position had to be clamped, and last, when lines,
// margin and ranges already agree.
void CellGrid::setLines(std::vector<Line> lines) {
  lines_.clear();
  lines_.reserve(lines.size());
  longest_ = 0;
  for (Line& line : lines) {
    ShownLine& shown = lines_.emplace_back();
    // Read before the line is moved from; Decode needs it to tell a cut made by the caller from
    // one of its own.
    shown.given_cut = line.cut;
    shown.line = std::move(line);
    Decode(shown);
    longest_ = std::max(longest_, static_cast<int>(shown.cells.size()));
  }
  const Position anchor = Clamped(anchor_);
  const Position caret = Clamped(caret_);
  const bool moved = anchor != anchor_ || caret != caret_;
  anchor_ = anchor;
  caret_ = caret;
  UpdateMargin();
  // UpdateMargin updates the ranges only when the margin's width changes, while new lines can
  // change them without that.
  UpdateScrollRanges();
  viewport()->update();
  if (moved) emit selectionChanged();
}

// Copies no more than Decode would keep, so a huge input is not duplicated first. With a limit of
// 100 cells, 500 bytes become 400 and the line is marked as cut.
void CellGrid::setSingleLine(std::string_view bytes) {
  std::vector<Line> lines(1);
  lines.front().bytes.assign(bytes.substr(0, display_limit_ * kMostBytesPerCell));
  lines.front().cut = bytes.size() > lines.front().bytes.size();
  setLines(std::move(lines));
}

void CellGrid::clear() { setLines({}); }

// Decodes the kept bytes again with another decoder. Only its address is stored, so the decoder
// must outlive its use here.
void CellGrid::setDecoder(const CellDecoder& decoder) {
  decoder_ = &decoder;
  std::vector<Line> lines;
  lines.reserve(lines_.size());
  for (ShownLine& shown : lines_) {
    // Puts back the cut the line came with; otherwise a cut made by the old decoder would pass for
    // a given one and stay under every later decoder.
    shown.line.cut = shown.given_cut;
    lines.push_back(std::move(shown.line));
  }
  setLines(std::move(lines));
}

// Takes at least one cell, and sets the same decoder again to rebuild every line's cells under the
// new limit.
void CellGrid::setDisplayLimit(std::size_t cells) {
  display_limit_ = std::max<std::size_t>(cells, 1);
  setDecoder(*decoder_);
}

void CellGrid::setShowLineNumbers(bool show) {
  show_line_numbers_ = show;
  UpdateMargin();
}

// Negative space counts as none. The signal is sent even when the value stays the same.
void CellGrid::setLeadingSpace(int pixels) {
  leading_space_ = std::max(pixels, 0);
  UpdateScrollRanges();
  viewport()->update();
  emit dataLeftChanged(dataLeft());
}

void CellGrid::setHighlight(std::vector<ColumnRun> runs) {
  if (runs == highlight_) return;
  highlight_ = std::move(runs);
  viewport()->update();
}

void CellGrid::setCarryHighlight(std::vector<ColumnRun> runs) {
  if (runs == carry_highlight_) return;
  carry_highlight_ = std::move(runs);
  viewport()->update();
}

// Affects sizeHint alone; updateGeometry makes the surrounding layout ask for it again.
void CellGrid::setRowsHint(int rows) {
  rows_hint_ = std::max(rows, 1);
  updateGeometry();
}

// Takes the difference of two column edges, so the first column in sight begins exactly at
// DataOrigin(). Columns scrolled out on the left get smaller values, which callers clip.
int CellGrid::ViewportX(qint64 column) const {
  return DataOrigin() + geometry_.X(column) - geometry_.X(columnOffset());
}

// Widget coordinates, unlike ViewportX, whose zero is the viewport's left edge inside the frame.
int CellGrid::columnX(qint64 column) const { return viewport()->x() + ViewportX(column); }

int CellGrid::dataLeft() const { return viewport()->x() + DataOrigin(); }

CellGrid::Position CellGrid::ViewportPosition(const QPoint& point) const {
  const int row = point.y() < 0 ? -1 : point.y() / row_height_;
  const int line = std::max(firstVisibleLine() + row, 0);
  if (line >= lineCount()) return {lineCount(), 0};
  // Measured from column 0 as if nothing were scrolled, then turned into the nearest cell
  // boundary, so a click can land before or after a character.
  const double x = point.x() - DataOrigin() + geometry_.X(columnOffset());
  const qint64 cell = x <= 0 ? 0 : geometry_.NearestBoundary(x);
  return {line, static_cast<int>(std::min<qint64>(cell, CellCount(line)))};
}

CellGrid::Position CellGrid::positionAt(const QPoint& point) const {
  return ViewportPosition(point - viewport()->pos());
}

int CellGrid::columnOffset() const { return horizontalScrollBar()->value(); }

// Accepts an offset past the longest line by raising the bar's maximum first, as setValue would
// otherwise clamp it: with a maximum of 20, column 35 makes both maximum and value 35. This lets
// the grid follow a wider neighbour.
void CellGrid::setColumnOffset(int column) {
  column = std::max(column, 0);
  QScrollBar* bar = horizontalScrollBar();
  if (column > bar->maximum()) bar->setMaximum(column);
  bar->setValue(column);
}

// A lower bound for the scrollable width, used when it exceeds what the longest line needs.
void CellGrid::setScrollableColumns(int columns) {
  scrollable_columns_ = std::max(columns, 0);
  UpdateScrollRanges();
}

// Counts whole columns only: 805 pixels at an advance of 8 give 100. It can be 0 in a narrow
// viewport, so callers that step by it raise it to 1.
int CellGrid::visibleColumns() const {
  const int width = viewport()->width() - DataOrigin();
  return width <= 0 ? 0 : static_cast<int>(width / geometry_.advance());
}

int CellGrid::firstVisibleLine() const { return verticalScrollBar()->value(); }

void CellGrid::setFirstVisibleLine(int line) { verticalScrollBar()->setValue(line); }

// The place after the last line has no cells, so its count is 0 and no element is read. The line
// must not be negative.
int CellGrid::CellCount(int line) const {
  return line < lineCount() ? static_cast<int>(cells(line).size()) : 0;
}

// Every position past the last line becomes the single end position: among 3 lines, {7, 4} becomes
// {3, 0}, while {1, 99} in a line of 10 cells becomes {1, 10}. In an empty grid only {0, 0} is
// left.
CellGrid::Position CellGrid::Clamped(Position position) const {
  if (position.line >= lineCount()) return {lineCount(), 0};
  position.line = std::max(position.line, 0);
  position.cell = std::clamp(position.cell, 0, CellCount(position.line));
  return position;
}

// The anchor stays where the selection began and the caret moves, so either may come first; equal
// positions select nothing. An unchanged pair returns early, without a repaint or a signal.
void CellGrid::setSelection(Position anchor, Position caret) {
  anchor = Clamped(anchor);
  caret = Clamped(caret);
  if (anchor == anchor_ && caret == caret_) return;
  anchor_ = anchor;
  caret_ = caret;
  viewport()->update();
  emit selectionChanged();
}

// Copies the cells shown, so what was cut off a long line is not in the text. A line break is
// added after each line but the last one touched: in lines "ab" and "cd", {0, 1} to {2, 0} gives
// "b", a break, "cd" and a break.
QString CellGrid::selectedText() const {
  const Position start = selectionStart();
  const Position end = selectionEnd();
  QString text;
  std::size_t size = 0;
  // Only an estimate for the reservation, with two characters for each line break; the text still
  // grows when it needs more.
  for (int l = start.line; l < end.line; ++l) size += cells(l).size() + 2;
  text.reserve(static_cast<qsizetype>(size));
  // The end may be the place after the last line, which has no cells to read, hence the second
  // condition.
  for (int l = start.line; l <= end.line && l < lineCount(); ++l) {
    const std::vector<Cell>& line_cells = cells(l);
    const std::size_t from = l == start.line ? static_cast<std::size_t>(start.cell) : 0;
    const std::size_t to = l == end.line ? static_cast<std::size_t>(end.cell) : line_cells.size();
    for (std::size_t i = from; i < to; ++i) AppendCodePoint(text, CopiedCharacter(line_cells[i]));
    if (l < end.line) text.append(QLatin1String("\r\n"));
  }
  return text;
}

// The entries are enabled by the state at the time of the call, so a menu should be built each
// time it is shown. Without a parent it belongs to the caller.
QMenu* CellGrid::createContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QAction* copy_action = menu->addAction(tr("&Copy"), this, &CellGrid::copy);
  copy_action->setShortcut(QKeySequence::Copy);
  copy_action->setEnabled(hasSelection());
  menu->addSeparator();
  QAction* all_action = menu->addAction(tr("Select &All"), this, &CellGrid::selectAll);
  all_action->setShortcut(QKeySequence::SelectAll);
  all_action->setEnabled(lineCount() > 0);
  return menu;
}

void CellGrid::copy() const { CopyTo(QClipboard::Clipboard); }

void CellGrid::CopyTo(int mode) const {
  // An empty selection leaves the clipboard's contents as they are.
  if (!hasSelection()) return;
  QGuiApplication::clipboard()->setText(selectedText(), static_cast<QClipboard::Mode>(mode));
}

// Unlike MoveCaret this does not scroll, so the view stays put although the caret goes to the end.
void CellGrid::selectAll() { setSelection({0, 0}, {lineCount(), 0}); }

void CellGrid::clearSelection() { setSelection(caret_, caret_); }

// Without `extend` the anchor moves along, which drops the selection. The scrolling uses caret_,
// the position after clamping, and not `to`.
void CellGrid::MoveCaret(Position to, bool extend) {
  setSelection(extend ? anchor_ : to, to);
  EnsureVisible(caret_);
}

// Scrolls by the least that brings the position into full view, and not at all when it is there
// already. The place after the last line counts as the last line.
void CellGrid::EnsureVisible(Position position) {
  const int rows = std::max(viewport()->height() / row_height_, 1);
  const int line = std::min(position.line, std::max(lineCount() - 1, 0));
  if (line < firstVisibleLine()) {
    setFirstVisibleLine(line);
  } else if (line >= firstVisibleLine() + rows) {
    setFirstVisibleLine(line - rows + 1);
  }
  const int columns = std::max(visibleColumns(), 1);
  if (position.cell < columnOffset()) {
    setColumnOffset(position.cell);
  } else if (position.cell >= columnOffset() + columns) {
    // The position's column becomes the last whole one: with 80 columns in sight, cell 100 gives
    // offset 21, showing columns 21 to 100.
    setColumnOffset(position.cell - columns + 1);
  }
}

void CellGrid::DragTo(const QPoint& viewport_point) {
  const Position at = ViewportPosition(viewport_point);
  if (selecting_lines_) {
    const int line = std::min(at.line, std::max(lineCount() - 1, 0));
    if (line >= pressed_line_) {
      setSelection({pressed_line_, 0}, {line + 1, 0});
    } else {
      setSelection({pressed_line_ + 1, 0}, {line, 0});
    }
  } else {
    setSelection(anchor_, at);
  }
  // Follows the pointer and not the caret, which in a line selection stands at cell 0 and, going
  // down, one line below the pointer.
  EnsureVisible(ViewportPosition(viewport_point));
}

// Geometry and row height are set first, as the margin and the scroll ranges are computed from
// them. The row height is at least 1 because other methods divide by it.
void CellGrid::UpdateMetrics() {
  const QFont shown = font();
  geometry_ = ColumnGeometry(shown);
  const QFontMetrics metrics(shown);
  row_height_ = std::max(metrics.height(), 1);
  ascent_ = metrics.ascent();
  raw_font_ = QRawFont::fromFont(shown);
  // Glyph indexes mean something only in the font they came from, so those of the old font must
  // go.
  other_glyphs_.clear();
  for (char16_t c = 0; c < latin_glyphs_.size(); ++c) {
    const QChar ch(c);
    quint32 glyph = 0;
    int count = 1;
    // `count` goes in as the room in the array and comes out as the glyphs found. Index 0 stands
    // for no glyph here, which makes PaintLine draw the character as text.
    if (!raw_font_.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1) glyph = 0;
    latin_glyphs_[c] = glyph;
  }
  UpdateMargin();
  UpdateScrollRanges();
  updateGeometry();
  viewport()->update();
}

// Looks a character up in the table for the first code points, then in the cache. A missing glyph
// is cached as 0 too, so the font is asked just once for each.
quint32 CellGrid::GlyphOf(char32_t code_point) {
  if (code_point < latin_glyphs_.size()) return latin_glyphs_[code_point];
  auto found = other_glyphs_.constFind(code_point);
  if (found != other_glyphs_.constEnd()) return *found;
  quint32 glyph = 0;
  if (raw_font_.supportsCharacter(static_cast<uint>(code_point))) {
    QString text;
    AppendCodePoint(text, code_point);
    const QList<quint32> glyphs = raw_font_.glyphIndexesForString(text);
    // A character that yields several glyphs cannot be drawn by one index, so it stays 0 and is
    // drawn as text.
    if (glyphs.size() == 1) glyph = glyphs.front();
  }
  other_glyphs_.insert(code_point, glyph);
  return glyph;
}

// The margin fits the largest line number, one more column and two pixels: for 1234 that is five
// columns plus 2. It vanishes when no line has a number above 0.
void CellGrid::UpdateMargin() {
  int width = 0;
  if (show_line_numbers_) {
    std::uint64_t most = 0;
    for (const ShownLine& shown : lines_) most = std::max(most, shown.line.number);
    if (most > 0) width = geometry_.X(Digits(most) + 1) + 2;
  }
  // Stops here when the width is the same, so dataLeftChanged is sent only for a real move of
  // column 0.
  if (width == margin_width_) return;
  margin_width_ = width;
  UpdateScrollRanges();
  viewport()->update();
  emit dataLeftChanged(dataLeft());
}

void CellGrid::UpdateScrollRanges() {
  const int rows = std::max(viewport()->height() / row_height_, 1);
  QScrollBar* vertical = verticalScrollBar();
  // Only whole rows count, so the last line can be scrolled fully into view: 100 lines with 30
  // rows give a range of 0 to 70.
  vertical->setRange(0, std::max(lineCount() - rows, 0));
  vertical->setPageStep(rows);
  vertical->setSingleStep(1);

  const int columns = std::max(visibleColumns(), 1);
  // Leaves room after the longest line for the cut mark and one more column. A longest line of 200
  // cells needs 207 columns, so with 80 in sight the offset can reach 127.
  const int content = std::max(longest_ + kCutMarkColumns + 1, scrollable_columns_);
  QScrollBar* horizontal = horizontalScrollBar();
  // An offset set from outside stays, even past the end: see setColumnOffset.
  horizontal->setRange(0, std::max({content - columns, horizontal->value(), 0}));
  horizontal->setPageStep(columns);
  horizontal->setSingleStep(1);
}

bool CellGrid::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the override keeps a window shortcut on the same keys from taking them; they then
    // arrive in keyPressEvent as ordinary key presses.
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void CellGrid::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateMetrics();
}

void CellGrid::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createContextMenu(this);
  // The event may come through the viewport, in its coordinates: the global point is the same.
  int line = event->reason() == QContextMenuEvent::Mouse
                 ? positionAt(mapFromGlobal(event->globalPos())).line
                 : caret_.line;
  // Listeners get -1 when the menu was asked for below the last line, or by keyboard with the
  // caret after it.
  if (line < 0 || line >= lineCount()) line = -1;
  // Sent before the menu pops up, so that directly connected listeners can still add entries for
  // this line.
  emit contextMenuShowing(menu, line);
  // popup returns at once, while the menu is still open, so the menu has to delete itself on
  // closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CellGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret is drawn only while the grid has focus, so gaining or losing it needs a repaint.
  viewport()->update();
}

void CellGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void CellGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  // Keys of the numeric keypad carry a modifier of their own, which would otherwise be refused
  // below as a foreign one.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool extend = modifiers.testFlag(Qt::ShiftModifier);
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier)) {
    // Combinations with other modifiers, such as Alt, are left to the parent widget.
    event->ignore();
    return;
  }
  const int rows = std::max(viewport()->height() / row_height_, 1);
  const int last = lineCount();
  // The cases below may push this past the last line or the end of a shorter line; Clamped sets it
  // right at the end. No column is remembered: going down from cell 40 into a line of 10 cells
  // leaves the caret at 10 for later lines too.
  Position to = caret_;
  switch (event->key()) {
    case Qt::Key_Left:
      // Control with an arrow scrolls the view and leaves caret and selection alone; with Shift
      // held as well, the arrow extends the selection as if Control were up.
      if (control && !extend) {
        setColumnOffset(columnOffset() - 1);
        return;
      }
      if (to.cell > 0) {
        --to.cell;
      } else if (to.line > 0) {
        --to.line;
        to.cell = CellCount(to.line);
      }
      break;
    case Qt::Key_Right:
      if (control && !extend) {
        // setColumnOffset raises the maximum, so this can scroll beyond the end of the longest
        // line.
        setColumnOffset(columnOffset() + 1);
        return;
      }
      if (to.line < last && to.cell < CellCount(to.line)) {
        ++to.cell;
      } else if (to.line < last) {
        // From the last line's end this reaches the place after it, where a selection includes
        // that line's break.
        to = {to.line + 1, 0};
      }
      break;
    case Qt::Key_Up:
      if (control && !extend) {
        setFirstVisibleLine(firstVisibleLine() - 1);
        return;
      }
      to.line = std::max(to.line - 1, 0);
      break;
    case Qt::Key_Down:
      if (control && !extend) {
        setFirstVisibleLine(firstVisibleLine() + 1);
        return;
      }
      ++to.line;
      break;
    case Qt::Key_PageUp:
      to.line = std::max(to.line - rows, 0);
      break;
    case Qt::Key_PageDown:
      to.line += rows;
      break;
    case Qt::Key_Home:
      to = control ? Position{0, 0} : Position{to.line, 0};
      break;
    case Qt::Key_End:
      to = control ? Position{last, 0} : Position{to.line, CellCount(to.line)};
      break;
    default:
      event->ignore();
      return;
  }
  MoveCaret(Clamped(to), extend);
}

void CellGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  const Position at = ViewportPosition(point);
  const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
  // A press in the margin selects whole lines, but below the last line there is none to select, so
  // there it only places the caret.
  selecting_lines_ = point.x() < margin_width_ && at.line < lineCount();
  if (selecting_lines_) {
    // With Shift the selection grows from the anchor's line, which may be the place after the last
    // line and is then taken as the last one.
    pressed_line_ = extend ? std::min(anchor_.line, lineCount() - 1) : at.line;
    DragTo(point);
  } else {
    MoveCaret(at, extend);
  }
  dragging_ = true;
}

void CellGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  drag_point_ = event->position().toPoint();
  DragTo(drag_point_);
  // Inside the viewport the move events are enough; the timer runs only while the pointer is
  // outside. An active timer is not restarted, as quick moves would keep putting off its next
  // step.
  if (viewport()->rect().contains(drag_point_)) {
    drag_timer_->stop();
  } else if (!drag_timer_->isActive()) {
    drag_timer_->start();
  }
}

void CellGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  selecting_lines_ = false;
  drag_timer_->stop();
  // Platforms with a separate mouse selection, such as X11, get the text as soon as the button is
  // let go; the ordinary clipboard is untouched.
  if (QGuiApplication::clipboard()->supportsSelection()) CopyTo(QClipboard::Selection);
}

void CellGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Position at = ViewportPosition(event->position().toPoint());
  if (at.line >= lineCount()) return;
  // The caret goes to the start of the next line, so the line's break is selected too. dragging_
  // stays false, so moving on after a double click does not change this.
  setSelection({at.line, 0}, {at.line + 1, 0});
}

void CellGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
}

QSize CellGrid::sizeHint() const {
  const int frame = 2 * frameWidth();
  const int bar = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                      ? 0
                      : horizontalScrollBar()->sizeHint().height();
  // Room for 80 columns and the hinted rows, plus the horizontal bar unless it is switched off for
  // good.
  return {DataOrigin() + geometry_.X(80) + frame, rows_hint_ * row_height_ + frame + bar};
}

QSize CellGrid::minimumSizeHint() const {
  const int frame = 2 * frameWidth();
  return {DataOrigin() + geometry_.X(8) + frame, row_height_ + frame};
}

// Paints in layers, each over the one before: base, mask tints, carry grounds, the lines, the
// caret and last the margin. Changing the order would hide text or tints.
void CellGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const Colors colors(palette(), isActiveWindow());
  const QRect area = viewport()->rect();
  painter.fillRect(event->rect(), colors.base);
  // Set on each paint, as the device pixel ratio can change when the window moves to another
  // screen.
  symbols_.SetCell(static_cast<int>(geometry_.advance()), row_height_,
                   viewport()->devicePixelRatioF());

  const int first = firstVisibleLine();
  // Rounds up to include a row that is only partly in sight: a height of 105 with rows of 20 gives
  // 6. There are never more rows than lines left.
  const int rows = std::clamp((area.height() + row_height_ - 1) / row_height_, 0,
                              std::max(lineCount() - first, 0));
  const qint64 first_column = columnOffset();
  // One past the last column in sight; the added one takes in a column cut by the right edge.
  const qint64 end_column =
      geometry_.ColumnAt(area.width() - DataOrigin() + geometry_.X(first_column)) + 1;

  painter.save();
  // Keeps glyphs that reach beyond their cell out of the space left of column 0.
  painter.setClipRect(QRect(DataOrigin(), 0, area.width() - DataOrigin(), area.height()));
  // The columns of `runs` from row `top` on, `count` rows high.
  const auto tint_runs = [&](const std::vector<ColumnRun>& runs, int top, int count,
                             const auto& color_of) {
    // The colour goes by the run's own index, counting those out of sight, so a run keeps its
    // colour while scrolling.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const ColumnRun& run = runs[i];
      // Added in 64 bits, so that a long run starting far right cannot overflow.
      const qint64 end = qint64{run.start} + run.length;
      if (end <= first_column || run.start >= end_column) continue;
      const int left = ViewportX(std::max<qint64>(run.start, first_column));
      const int right = ViewportX(std::min(end, end_column));
      painter.fillRect(QRect(left, top * row_height_, right - left, count * row_height_),
                       color_of(i));
    }
  };
  // The mask's columns, across every line shown; a carry line shows the carry mask's instead,
  // on a ground of its own.
  tint_runs(highlight_, 0, rows,
            [&](std::size_t i) { return colors.runs[i % colors.runs.size()]; });
  for (int r = 0; r < rows; ++r) {
    if (line(first + r).carry != Carry::kCarry) continue;
    painter.fillRect(QRect(DataOrigin(), r * row_height_, area.width(), row_height_), colors.carry);
    tint_runs(carry_highlight_, r, 1, [&](std::size_t) { return colors.carry_run; });
  }
  for (int r = 0; r < rows; ++r) {
    PaintLine(painter, colors, first + r, r * row_height_, first_column, end_column);
  }
  if (hasFocus()) {
    const int row = caret_.line - first;
    // The caret can stand on the row below the last line, which is not among `rows`, so it is
    // tested against the height instead.
    if (row >= 0 && row * row_height_ < area.height()) {
      painter.fillRect(QRect(ViewportX(caret_.cell), row * row_height_, 1, row_height_),
                       colors.text);
    }
  }
  painter.restore();

  if (margin_width_ > 0) {
    painter.fillRect(QRect(0, 0, margin_width_, area.height()), colors.margin);
    painter.fillRect(QRect(margin_width_ - 1, 0, 1, area.height()), colors.margin_rule);
    painter.setPen(colors.margin_text);
    for (int r = 0; r < rows; ++r) {
      // Any carry state but kNone marks the margin, while only kCarry lines got the ground across
      // their cells above.
      if (line(first + r).carry != Carry::kNone) {
        painter.fillRect(QRect(0, r * row_height_, margin_width_ - 1, row_height_), colors.carry);
      }
      const std::uint64_t number = line(first + r).number;
      if (number == 0) continue;
      const QRect box(0, r * row_height_, margin_width_ - geometry_.X(1) / 2 - 1, row_height_);
      painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
    }
  }
}

// Paints one line whose row begins at `y`, for the columns from first_column up to but not
// including end_column. Grounds come first; then one pass over the cells draws symbols and odd
// characters at once and collects plain glyphs, which go out at the end in at most two runs,
// unselected and selected.
void CellGrid::PaintLine(QPainter& painter, const Colors& colors, int index, int y,
                         qint64 first_column, qint64 end_column) {
  const ShownLine& shown = lines_[static_cast<std::size_t>(index)];
  const auto count = static_cast<qint64>(shown.cells.size());

  // The selected cells of this line, [from, to), and whether its end is selected.
  qint64 from = 0;
  qint64 to = 0;
  bool end_selected = false;
  const Position start = selectionStart();
  const Position end = selectionEnd();
  if (start != end && start.line <= index && index <= end.line) {
    from = index == start.line ? start.cell : 0;
    to = index == end.line ? end.cell : count;
    end_selected = index < end.line;
  }
  // The carried fields, on the carry tint: the cells whose bytes begin among theirs.
  if (shown.line.carried_size > 0) {
    const std::size_t at = shown.line.carried_at;
    const std::size_t end = at + shown.line.carried_size;
    // Stays -1 until a carried cell is found. The search starts at the first column in sight, so a
    // field that began further left is tinted from there.
    qint64 begin = -1;
    qint64 i = first_column;
    for (; i < std::min(end_column, count); ++i) {
      const std::size_t byte = shown.cells[static_cast<std::size_t>(i)].first_byte;
      // Relies on first_byte growing along the line. With carried_at 10 and a size of 5, cells
      // beginning at bytes 10 to 14 are tinted, and the one at 15 ends the search.
      if (byte >= end) break;
      if (byte >= at && begin < 0) begin = i;
    }
    if (begin >= 0) {
      const int left = ViewportX(begin);
      painter.fillRect(QRect(left, y, ViewportX(i) - left, row_height_), colors.carry);
    }
  }
  if (from < to) {
    const int left = ViewportX(std::max(from, first_column));
    const int right = ViewportX(std::min(to, end_column));
    painter.fillRect(QRect(left, y, right - left, row_height_), colors.selection);
  }
  // A selected line break shows as one paler column after the last cell, which makes a selected
  // empty line visible.
  if (end_selected && count >= first_column && count < end_column) {
    const int left = ViewportX(count);
    painter.fillRect(QRect(left, y, ViewportX(count + 1) - left, row_height_),
                     Mix(colors.selection, colors.base, 0.45));
  }

  const double origin = DataOrigin() - geometry_.X(first_column);
  const double baseline = y + ascent_;
  const qint64 last = std::min(end_column, count);
  const bool dimmed = shown.line.dimmed;
  // These lists are shared by all lines, so what the previous line left must go first.
  glyphs_.clear();
  positions_.clear();
  selected_glyphs_.clear();
  selected_positions_.clear();
  for (qint64 i = first_column; i < last; ++i) {
    const Cell& cell = shown.cells[static_cast<std::size_t>(i)];
    const bool selected = i >= from && i < to;
    const CellKind kind = KindOf(cell);
    if (kind == CellKind::kCharacter) {
      // A space has nothing to draw; its ground is already painted.
      if (cell.code_point == ' ') continue;
      const bool mark = IsMark(cell.code_point);
      // Marks skip the lookup, so they take the path below even when the font has a glyph for
      // them.
      const quint32 glyph = mark ? 0 : GlyphOf(cell.code_point);
      if (glyph != 0) {
        (selected ? selected_glyphs_ : glyphs_).append(glyph);
        (selected ? selected_positions_ : positions_)
            .append(QPointF(origin + static_cast<double>(i) * geometry_.advance(), baseline));
        continue;
      }
      // No glyph in the font, or a combining mark, which stands on a dotted circle: whatever
      // font has the glyph draws it inside the cell.
      QString text;
      if (mark) text.append(QChar(0x25cc));
      AppendCodePoint(text, cell.code_point);
      const int left = ViewportX(i);
      painter.setPen(selected ? colors.selected_text : dimmed ? colors.dim_text : colors.text);
      DrawInCell(painter, QRectF(left, y, ViewportX(i + 1) - left, row_height_), text);
      continue;
    }
    const int left = ViewportX(i);
    const int width = ViewportX(i + 1) - left;
    const QColor& ground = kind == CellKind::kInvalid     ? colors.invalid
                           : kind == CellKind::kC1Control ? colors.c1
                                                          : colors.control;
    const QColor& ink = selected                       ? colors.selected_text
                        : kind == CellKind::kInvalid   ? colors.invalid_ink
                        : kind == CellKind::kC1Control ? colors.c1_ink
                                                       : colors.control_ink;
    if (dimmed) painter.setOpacity(0.45);
    // A pixel of the base between two symbols keeps each apart from its neighbours.
    if (!selected) {
      // Left out for a selected cell, where the selection's colour serves as the ground. The sizes
      // stay at least 1, so that a tiny font still shows something.
      painter.fillRect(QRect(left, y, std::max(width - 1, 1), std::max(row_height_ - 1, 1)),
                       ground);
    }
    const QPixmap& symbol = symbols_.Symbol(cell, ink);
    // A pixmap's width is in device pixels: 16 at a ratio of 2 is 8 in the painter's units, which
    // the centring needs.
    const int symbol_width = static_cast<int>(symbol.width() / symbol.devicePixelRatio());
    painter.drawPixmap(left + (width - symbol_width) / 2, y, symbol);
    // The painter goes on to other cells and lines, so the opacity must not stay lowered.
    if (dimmed) painter.setOpacity(1);
  }

  if (!glyphs_.isEmpty()) {
    QGlyphRun run;
    // Must be the font the indexes were looked up in; another would draw other characters for
    // them.
    run.setRawFont(raw_font_);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter.setPen(dimmed ? colors.dim_text : colors.text);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  if (!selected_glyphs_.isEmpty()) {
    QGlyphRun run;
    run.setRawFont(raw_font_);
    run.setGlyphIndexes(selected_glyphs_);
    run.setPositions(selected_positions_);
    painter.setPen(colors.selected_text);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }

  if (shown.line.cut && count + kCutMarkColumns >= first_column && count < end_column) {
    // Moves the mark past the paler column that a selected line end occupies.
    const int left = ViewportX(count) + (end_selected ? geometry_.Width(count) : 0);
    QFont small = font();
    small.setItalic(true);
    painter.setFont(small);
    painter.setPen(colors.cut_mark);
    painter.drawText(QRect(left + 2, y, geometry_.X(kCutMarkColumns), row_height_),
                     Qt::AlignLeft | Qt::AlignVCenter, tr("\u2026 cut"));
    // The next lines use the same painter, and DrawInCell measures and draws with its font.
    painter.setFont(font());
  }
}

}  // namespace kelvane
