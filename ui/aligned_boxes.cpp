/*
 * Keeps a line and the mask below one another in step, with their first columns at the same x and
 * one shared column offset. The mask's edit is made as wide as its text and slid left under its
 * parent instead of scrolling by itself. A new offset from either box goes through AlignedBoxes,
 * which passes it to both. Place comes before SetDataLeft, which works from the boxes' positions.
 */
#include "ui/aligned_boxes.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "ui/cell_grid.h"

namespace kelvane {

namespace {

// The pixels QLineEdit keeps between its contents' edge and its text, on either side.
constexpr int kLineEditInnerMargin = 2;
// The columns kept in sight on either side of the mask box's cursor.
constexpr int kCursorRoom = 2;

// The width `box` needs to show its whole text without scrolling: the text, the frame, the
// inner margins and room for the cursor after the last character.
int ContentWidth(const ColumnLineEdit* box) {
  const QFontMetrics metrics(box->font());
  return box->TextOrigin() + metrics.horizontalAdvance(box->text()) + box->textMargins().right() +
         3 * metrics.averageCharWidth() + 2 * kLineEditInnerMargin;
}

}  // namespace

int ColumnLineEdit::TextOrigin() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  return contents.x() + textMargins().left() + kLineEditInnerMargin;
}

MaskBox::MaskBox(QWidget* parent) : QWidget(parent) {
  edit_ = new ColumnLineEdit(this);
  connect(edit_, &QLineEdit::textChanged, this, [this] { FollowCursor(); });
  connect(edit_, &QLineEdit::cursorPositionChanged, this, [this] { FollowCursor(); });
}

// Takes off the left margin that SetDataLeft adds, so the result stays the same however often that
// is called.
int MaskBox::NaturalDataLeft() const { return edit_->TextOrigin() - edit_->textMargins().left(); }

void MaskBox::SetDataLeft(int x) {
  data_left_ = std::max(x, NaturalDataLeft());
  edit_->setTextMargins(data_left_ - NaturalDataLeft(), 0, 0, 0);
  Arrange();
}

int MaskBox::CursorColumn() const {
  // The cursor position counts UTF-16 units; a character stored as a surrogate pair is still one
  // column.
  return static_cast<int>(edit_->text().left(edit_->cursorPosition()).toUcs4().size());
}

void MaskBox::setColumnOffset(int column) {
  column = std::max(column, 0);
  if (column == offset_) return;
  offset_ = column;
  Arrange();
  emit columnOffsetChanged(column);
}

void MaskBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void MaskBox::FollowCursor() {
  const int visible = std::max(static_cast<int>((width() - data_left_) / Columns().advance()), 1);
  // Capped so that the two tests below cannot both hold: with 3 columns visible the room is 1,
  // with 2 it is 0.
  const int room = std::min(kCursorRoom, (visible - 1) / 2);
  const int cursor = CursorColumn();
  int offset = offset_;
  if (cursor < offset + room) offset = std::max(cursor - room, 0);
  // With 10 columns visible, room 2 and offset 0, a cursor at column 9 gives offset 2.
  if (cursor > offset + visible - 1 - room) offset = cursor - visible + 1 + room;
  // Needed even when the offset stays the same, since the text may have grown and setColumnOffset
  // then returns early.
  Arrange();
  setColumnOffset(offset);
}

void MaskBox::Arrange() {
  const int shift = Columns().X(offset_);
  // Adding the shift keeps the edit's right end at or past the box's edge after it moves left.
  const int width = std::max(this->width() + shift, ContentWidth(edit_));
  edit_->setGeometry(-shift, 0, width, height());
}

AlignedBoxes::AlignedBoxes(QWidget* parent) : QWidget(parent) {
  line_ = new CellGrid(this);
  line_->setShowLineNumbers(false);
  line_->setRowsHint(1);
  line_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  line_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mask_ = new MaskBox(this);
  connect(mask_, &MaskBox::columnOffsetChanged, this, &AlignedBoxes::setColumnOffset);
  connect(line_, &CellGrid::columnOffsetChanged, this, &AlignedBoxes::setColumnOffset);
}

void AlignedBoxes::Place(const QRect& line, const QRect& mask) {
  line_->setGeometry(line);
  mask_->setGeometry(mask);
}

int AlignedBoxes::LineNaturalLeft() const { return line_->x() + line_->dataLeft() - line_leading_; }

int AlignedBoxes::MaskNaturalLeft() const { return mask_->x() + mask_->NaturalDataLeft(); }

int AlignedBoxes::NaturalDataLeft() const { return std::max(LineNaturalLeft(), MaskNaturalLeft()); }

void AlignedBoxes::SetDataLeft(int x) {
  data_left_ = std::max(x, NaturalDataLeft());
  const int line_leading = data_left_ - LineNaturalLeft();
  if (line_leading != line_leading_) {
    line_leading_ = line_leading;
    line_->setLeadingSpace(line_leading);
  }
  // The mask box measures from its own left edge, so its x is taken off.
  mask_->SetDataLeft(data_left_ - mask_->x());
}

void AlignedBoxes::setColumnOffset(int column) {
  column = std::max(column, 0);
  if (column == offset_) return;
  // Set before the boxes are told, so a signal coming back with the same column ends at the test
  // above.
  offset_ = column;
  line_->setColumnOffset(column);
  mask_->setColumnOffset(column);
  emit columnOffsetChanged(column);
}

}  // namespace kelvane
