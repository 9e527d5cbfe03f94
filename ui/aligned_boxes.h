#pragma once

#include <QLineEdit>
#include <QWidget>
#include <array>

namespace kelvane {

// A single-line text box that tells where its cursor is drawn.
class ColumnLineEdit final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::cursorRect;
  using QLineEdit::QLineEdit;
};

// Holds two text boxes, one above the other, so that character n of the lower box always stands
// under character n of the upper one. The boxes are made wide enough for their whole text and
// never scroll by themselves; this widget clips them and moves both together to keep the cursor of
// the box being edited in view.
class AlignedBoxes final : public QWidget {
  Q_OBJECT

 public:
  explicit AlignedBoxes(QWidget* parent = nullptr);

  // Creates a box as a child at height `top` and `height` pixels, as wide as this widget.
  ColumnLineEdit* AddBox(int top, int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TextChanged(ColumnLineEdit* box);
  void FollowCursor(const ColumnLineEdit* box);
  void Place();

  struct Box {
    ColumnLineEdit* edit = nullptr;
    int content_width = 0;  // the width the box needs to show its whole text without scrolling
  };
  std::array<Box, 2> boxes_;
  int count_ = 0;
  int offset_ = 0;
};

}  // namespace kelvane
