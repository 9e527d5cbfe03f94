/*
 * Draws a strip of ticks, numbers, tints, note bands and one marked column, and turns mouse
 * positions back into column numbers for tooltips, clicks and drags. While a grid is set, its
 * geometry and scroll offset are copied in on its signals and font changes, and the origin is
 * worked out afresh from both widgets' places on the screen; without one, the setters supply
 * origin and offset. Painting and hit testing share the same geometry, offset and origin, so a
 * click finds the column drawn there. Columns count from 0 inside and from 1 in what the user
 * reads.
 */
#include "ui/column_ruler.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "ui/cell_grid.h"

namespace kelvane {

namespace {

constexpr int kLabelEvery = 10;
// The other measures derive from this: ticks of 7 and 4 pixels, the height in sizeHint and the gap
// kept under the labels.
constexpr int kLongTick = 5;

}  // namespace

ColumnRuler::ColumnRuler(QWidget* parent) : QWidget(parent), geometry_(font()) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ColumnRuler::setGrid(CellGrid* grid) {
  if (grid_ == grid) return;
  // The old grid must be let go first, or its scrolling and events would go on moving this ruler.
  if (grid_) {
    grid_->removeEventFilter(this);
    disconnect(grid_, nullptr, this, nullptr);
  }
  grid_ = grid;
  grid_object_ = grid;
  if (grid_) {
    grid_->installEventFilter(this);
    connect(grid_, &CellGrid::columnOffsetChanged, this, &ColumnRuler::FollowGrid);
    connect(grid_, &CellGrid::dataLeftChanged, this, &ColumnRuler::FollowGrid);
    setFont(grid_->font());
    FollowGrid();
  }
}

void ColumnRuler::FollowGrid() {
  if (!grid_) return;
  // This is a copy, so whatever changes the grid's geometry or offset has to lead back here.
  geometry_ = grid_->geometry();
  offset_ = grid_->columnOffset();
  update();
}

int ColumnRuler::DataLeft() const {
  if (!grid_) return data_left_;
  // Going through the screen lets the two widgets have different parents. Nothing is stored, so a
  // moved grid needs only a repaint.
  return mapFromGlobal(grid_->mapToGlobal(QPoint(grid_->dataLeft(), 0))).x();
}

void ColumnRuler::setDataLeft(int x) {
  data_left_ = x;
  update();
}

void ColumnRuler::setColumnOffset(int column) {
  offset_ = std::max(column, 0);
  update();
}

int ColumnRuler::columnX(qint64 column) const {
  // Both positions are rounded before subtracting. With an advance of 7.6 and offset 1, column 2
  // begins at 15 - 8 = 7, where X(1) would give 8.
  return DataLeft() + geometry_.X(column) - geometry_.X(offset_);
}

void ColumnRuler::setMarkedColumn(int column) {
  column = std::max(column, -1);
  if (column == marked_) return;
  marked_ = column;
  update();
}

void ColumnRuler::setHighlight(std::vector<ColumnRun> runs) {
  if (runs == highlight_) return;
  highlight_ = std::move(runs);
  update();
}

void ColumnRuler::setNotes(std::vector<Note> notes) {
  if (notes == notes_) return;
  notes_ = std::move(notes);
  update();
}

qint64 ColumnRuler::columnAt(int x) const {
  // The inverse of columnX: with an advance of 8, origin 40 and offset 5, x = 50 gives 50 - 40 +
  // 40 = 50, which lies in column 6 (48 to 55).
  const int from_zero = x - DataLeft() + geometry_.X(offset_);
  return from_zero < 0 ? -1 : geometry_.ColumnAt(from_zero);
}

int ColumnRuler::NoteAt(qint64 column) const {
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    // Both ends belong to the note; where notes overlap, the first in the list wins.
    if (column >= notes_[i].first && column <= notes_[i].last) return static_cast<int>(i);
  }
  return -1;
}

bool ColumnRuler::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const qint64 column = columnAt(help->pos().x());
    const int note = NoteAt(column);
    if (note >= 0) {
      QToolTip::showText(help->globalPos(), notes_[static_cast<std::size_t>(note)].text, this);
    } else if (column >= 0) {
      QToolTip::showText(
          help->globalPos(),
          tr("Column %1: a click marks or clears it in the mask, a drag several").arg(column + 1),
          this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void ColumnRuler::mousePressEvent(QMouseEvent* event) {
  const qint64 column = columnAt(event->position().toPoint().x());
  if (event->button() != Qt::LeftButton || column < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A press on a note leaves pressed_ at -1, so moving on from there starts no drag.
  if (const int note = NoteAt(column); note >= 0) {
    emit noteClicked(note);
    return;
  }
  pressed_ = reached_ = column;
  emit columnClicked(column);
}

void ColumnRuler::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ < 0 || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // A drag past the left end counts as reaching column 0.
  const qint64 column = std::max<qint64>(columnAt(event->position().toPoint().x()), 0);
  // One signal per column reached, not per pixel moved; coming back to the pressed column is told
  // too.
  if (column == reached_) return;
  reached_ = column;
  emit columnDragged(pressed_, column);
}

void ColumnRuler::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = reached_ = -1;
  QWidget::mouseReleaseEvent(event);
}

QFont ColumnRuler::LabelFont() const {
  QFont label = font();
  label.setPointSizeF(label.pointSizeF() * 0.85);
  return label;
}

QSize ColumnRuler::sizeHint() const {
  return {geometry_.X(80), QFontMetrics(LabelFont()).height() + kLongTick + 4};
}

QSize ColumnRuler::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ColumnRuler::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // With a grid the columns keep to its geometry, whatever font this widget has.
    geometry_ = grid_ ? grid_->geometry() : ColumnGeometry(font());
    updateGeometry();
    update();
  }
}

bool ColumnRuler::eventFilter(QObject* watched, QEvent* event) {
  // Compared as objects: the grid is watched while it is destroyed too, when it is no longer a
  // CellGrid.
  if (watched == grid_object_ && !grid_.isNull()) {
    switch (event->type()) {
      case QEvent::FontChange:
        setFont(grid_->font());
        FollowGrid();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
        // DataLeft depends on where the grid stands, so a repaint is enough to follow it.
        update();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ColumnRuler::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int data_left = DataLeft();
  const auto columnX = [&](qint64 column) {
    return data_left + geometry_.X(column) - geometry_.X(offset_);
  };
  const QPalette& colors = palette();
  const QColor base = colors.color(QPalette::Base);
  const QColor text = colors.color(QPalette::Text);
  painter.fillRect(event->rect(), colors.color(QPalette::AlternateBase));
  // Keeps columns scrolled out of sight, and labels reaching left, off the space before the
  // origin.
  painter.setClipRect(QRect(data_left, 0, width() - data_left, height()));

  const int scroll = geometry_.X(offset_);
  const qint64 first = offset_;
  // One past the column at the right edge: 80 pixels of room, unscrolled, at an advance of 8 give
  // 10 + 1 = 11.
  const qint64 end = geometry_.ColumnAt(width() - data_left + scroll) + 1;
  const std::array<QColor, 3> tints = HighlightTints(colors);
  for (std::size_t i = 0; i < highlight_.size(); ++i) {
    const ColumnRun& run = highlight_[i];
    // Summed in 64 bits, so a large start and length cannot overflow int.
    const qint64 run_end = qint64{run.start} + run.length;
    if (run_end <= first || run.start >= end) continue;
    const int left = columnX(std::max<qint64>(run.start, first));
    // The tint goes by the run's place in the whole list, so it stays the same when earlier runs
    // scroll away.
    painter.fillRect(QRect(left, 0, columnX(std::min(run_end, end)) - left, height()),
                     tints[i % tints.size()]);
  }
  // Each note as a band along the top, in a colour that stands out from the tints.
  const int band = std::max(3, height() / 6);
  for (const Note& note : notes_) {
    if (note.last < first || note.first >= end) continue;
    const int left = columnX(std::max(note.first, first));
    // `last` is part of the note, hence the + 1: a note on column 4 alone, at an advance of 8,
    // spans 32 to 40.
    painter.fillRect(QRect(left, 0, columnX(std::min(note.last + 1, end)) - left, band),
                     QColor(0xd0, 0x3a, 0x2a));
  }
  if (marked_ >= first && marked_ < end) {
    painter.fillRect(QRect(columnX(marked_), 0, geometry_.Width(marked_), height()),
                     colors.color(QPalette::Highlight));
  }

  const QColor ink = QColor::fromRgbF(static_cast<float>((text.redF() * 3 + base.redF()) / 4),
                                      static_cast<float>((text.greenF() * 3 + base.greenF()) / 4),
                                      static_cast<float>((text.blueF() * 3 + base.blueF()) / 4));
  const int bottom = height();
  for (qint64 n = std::max<qint64>(first - kLabelEvery, 0); n < end; ++n) {
    const qint64 number = n + 1;  // the column as a mask counts it
    // Tens are tested first, being multiples of five too: 20 gets 7 pixels, 15 gets 4, 13 gets 2.
    const int tick = number % kLabelEvery == 0 ? kLongTick + 2
                     : number % 5 == 0         ? kLongTick - 1
                                               : 2;
    const int centre = columnX(n) + geometry_.Width(n) / 2;
    painter.fillRect(QRect(centre, bottom - tick, 1, tick),
                     n == marked_ ? colors.color(QPalette::HighlightedText) : ink);
  }
  painter.setFont(LabelFont());
  const QFontMetrics metrics(painter.font());
  const int label_bottom = bottom - kLongTick - 2;
  // Starts up to ten columns early because a label is wider than its column: at offset 10, the
  // number 10 is centred on hidden column 9 and may still reach into sight.
  for (qint64 n = std::max<qint64>(first - kLabelEvery, 0); n < end; ++n) {
    const qint64 number = n + 1;
    if (number != 1 && number % kLabelEvery != 0) continue;
    const QString label = QString::number(number);
    const int label_width = metrics.horizontalAdvance(label);
    const int centre = columnX(n) + geometry_.Width(n) / 2;
    painter.setPen(n == marked_ ? colors.color(QPalette::HighlightedText) : ink);
    painter.drawText(QRect(centre - label_width / 2 - 1, 0, label_width + 2, label_bottom),
                     Qt::AlignHCenter | Qt::AlignBottom, label);
  }
}

}  // namespace kelvane
