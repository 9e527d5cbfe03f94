#include "ui/aligned_boxes.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace kelvane {

namespace {

// The width `box` needs to show its whole text: the text, the frame, the inner margins and room
// for the cursor after the last character.
int ContentWidth(const QLineEdit* box) {
  const QFontMetrics metrics(box->font());
  QStyleOptionFrame option;
  option.initFrom(box);
  const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
  const QMargins margins = box->textMargins();
  return metrics.horizontalAdvance(box->text()) + 2 * frame + margins.left() + margins.right() +
         3 * metrics.averageCharWidth();
}

}  // namespace

AlignedBoxes::AlignedBoxes(QWidget* parent) : QWidget(parent) {}

ColumnLineEdit* AlignedBoxes::AddBox(int top, int height) {
  Q_ASSERT(count_ < static_cast<int>(boxes_.size()));
  auto* edit = new ColumnLineEdit(this);
  edit->setGeometry(0, top, width(), height);
  boxes_[static_cast<std::size_t>(count_++)].edit = edit;
  connect(edit, &QLineEdit::textChanged, this, [this, edit] { TextChanged(edit); });
  connect(edit, &QLineEdit::cursorPositionChanged, this, [this, edit] { FollowCursor(edit); });
  TextChanged(edit);
  return edit;
}

void AlignedBoxes::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Place();
}

void AlignedBoxes::TextChanged(ColumnLineEdit* box) {
  for (Box& b : boxes_) {
    if (b.edit == box) b.content_width = ContentWidth(box);
  }
  Place();
  FollowCursor(box);
}

void AlignedBoxes::FollowCursor(const ColumnLineEdit* box) {
  const int margin = 2 * box->fontMetrics().averageCharWidth();
  const int x = offset_ + box->cursorRect().center().x();
  if (x > width() - margin) offset_ -= x - (width() - margin);
  if (x < margin) offset_ += margin - x;
  Place();
}

void AlignedBoxes::Place() {
  int content = width();
  for (const Box& b : boxes_) content = std::max(content, b.content_width);
  offset_ = std::clamp(offset_, width() - content, 0);
  for (const Box& b : boxes_) {
    if (b.edit != nullptr) b.edit->setGeometry(offset_, b.edit->y(), content, b.edit->height());
  }
}

}  // namespace kelvane
