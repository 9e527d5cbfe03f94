#pragma once

#include <QLineEdit>
#include <QWidget>

#include "ui/column_geometry.h"

namespace kelvane {

class CellGrid;

// A single-line text box that tells where its cursor is drawn and where its text begins.
class ColumnLineEdit final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::cursorRect;
  using QLineEdit::QLineEdit;

  // Where character 0 is drawn when the box is not scrolled, in its own coordinates: the left
  // edge of its contents, its left text margin and the line edit's fixed inner margin.
  int TextOrigin() const;
};

// A box where a mask is typed, column for column with the grids of the same font: its line edit
// is made wide enough for its whole text and never scrolls by itself; this widget clips it and
// moves it by whole columns, to the offset it is given and to keep its cursor in view.
class MaskBox final : public QWidget {
  Q_OBJECT

 public:
  explicit MaskBox(QWidget* parent = nullptr);

  ColumnLineEdit* edit() const { return edit_; }

  // The leftmost place, in this widget's coordinates, where the box can begin column 0.
  int NaturalDataLeft() const;
  // Where column 0 begins from now on, with nothing scrolled; at least NaturalDataLeft.
  void SetDataLeft(int x);
  // The column the cursor stands before.
  int CursorColumn() const;

  int columnOffset() const { return offset_; }
  void setColumnOffset(int column);

 signals:
  // The first column in sight changed: from outside, or to keep the cursor in view.
  void columnOffsetChanged(int column);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ColumnGeometry Columns() const { return ColumnGeometry(edit_->font()); }
  void FollowCursor();
  void Arrange();

  ColumnLineEdit* edit_ = nullptr;
  int data_left_ = 0;
  int offset_ = 0;
};

// Text1 over Text2: the input's line as cells of a CellGrid, and under it the box where the mask
// is typed, so that character n of the mask always stands under column n of the line; the two
// scroll together.
class AlignedBoxes final : public QWidget {
  Q_OBJECT

 public:
  explicit AlignedBoxes(QWidget* parent = nullptr);

  CellGrid* line() const { return line_; }
  ColumnLineEdit* mask() const { return mask_->edit(); }

  // Puts the line and the mask box at these rectangles of this widget.
  void Place(const QRect& line, const QRect& mask);
  // The leftmost place, in this widget's coordinates, where both boxes can begin column 0.
  int NaturalDataLeft() const;
  // Where column 0 of both boxes begins from now on, with nothing scrolled; at least
  // NaturalDataLeft.
  void SetDataLeft(int x);
  int DataLeft() const { return data_left_; }
  // The column the mask box's cursor stands before.
  int CursorColumn() const { return mask_->CursorColumn(); }

  int columnOffset() const { return offset_; }
  void setColumnOffset(int column);

 signals:
  // The first column in sight changed: by the mask box's cursor, or the line's scrolling.
  void columnOffsetChanged(int column);

 private:
  int LineNaturalLeft() const;
  int MaskNaturalLeft() const;

  CellGrid* line_ = nullptr;
  MaskBox* mask_ = nullptr;
  int line_leading_ = 0;  // the leading space the line was given
  int data_left_ = 0;
  int offset_ = 0;
};

}  // namespace kelvane
