/*
 * Computes where the window's controls go and how large the window opens, in pixels, from a fixed
 * design in twips. Place lays out a given client size; Height and MinimumWidth work the other way,
 * from the space the contents need to the client size that provides it. A layout keeps nothing but
 * its dpi.
 */
#include "ui/window_layout.h"

#include <algorithm>

namespace kelvane {

namespace {

// The design in twips: the client area and the controls in it.
struct TwipsRect {
  int left, top, width, height;
};
constexpr int kClientWidth = 17190;
constexpr int kClientHeight = 1650;
constexpr int kMargin = 120;  // left of the boxes and the first button, and under what lies below
constexpr TwipsRect kText1{120, 120, 16935, 285};
constexpr TwipsRect kText2{120, 480, 16935, 285};
constexpr TwipsRect kLabel1{6360, 960, 10935, 495};
constexpr TwipsRect kProcessMask{1800, 960, 1935, 495};
constexpr TwipsRect kNewFile{120, 960, 1455, 495};
constexpr TwipsRect kProcessNumbers{3960, 960, 1935, 495};

}  // namespace

// Adding half an inch's twips before dividing rounds to the nearest: 120 twips at 96 dpi are 8
// pixels.
int TwipsToPixels(int twips, int dpi) { return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch; }

QSize WindowLayout::DesignSize() const { return {X(kClientWidth), Y(kClientHeight)}; }

int WindowLayout::LabelWidth(int width) const { return X(kLabel1.width) + width - X(kClientWidth); }

SeedPlaces WindowLayout::Place(QSize size, int label_height) const {
  const int extra = size.width() - X(kClientWidth);
  const auto at = [this](const TwipsRect& r, int grow) {
    return QRect(X(r.left), Y(r.top), X(r.width) + grow, Y(r.height));
  };
  SeedPlaces places;
  const int boxes_top = Y(kText1.top);
  const int boxes_width = X(kText1.width) + extra;
  places.text_boxes =
      QRect(X(kText1.left), boxes_top, boxes_width, Y(kText2.top + kText2.height) - boxes_top);
  places.text1 = QRect(0, 0, boxes_width, Y(kText1.height));
  // Relative to text_boxes, hence the subtraction: at 96 dpi, 32 - 8 = 24.
  places.text2 = QRect(0, Y(kText2.top) - boxes_top, boxes_width, Y(kText2.height));
  places.label = at(kLabel1, extra);
  places.label.setHeight(std::max(label_height, Y(kLabel1.height)));
  places.process_mask = at(kProcessMask, 0);
  places.new_file = at(kNewFile, 0);
  places.process_numbers = at(kProcessNumbers, 0);
  // The design's gap under the label stays under a label that wrapped.
  const int gap = Y(kClientHeight) - (Y(kLabel1.top) + Y(kLabel1.height));
  // QRect::bottom() is the last row inside, so the 1 steps past it. At 96 dpi a 50-pixel label
  // ends at 114, and the gap of 13 puts `below` at 127 instead of 110.
  const int below_top = std::max(Y(kClientHeight), places.label.bottom() + 1 + gap);
  places.below = QRect(X(kMargin), below_top, boxes_width,
                       std::max(0, size.height() - below_top - Y(kMargin)));
  return places;
}

int WindowLayout::Height(int label_height, int below) const {
  // The top of `below` depends on the label's height, not on the size, so any size would do here.
  const SeedPlaces places = Place(DesignSize(), label_height);
  return places.below.top() + (below > 0 ? below + Y(kMargin) : 0);
}

int WindowLayout::MinimumWidth(int label_width, int below_width) const {
  const int buttons = X(kProcessNumbers.left) + X(kProcessNumbers.width) + X(kMargin);
  // What lies below is as wide as the boxes.
  const int below = below_width + X(kClientWidth) - X(kText1.width);
  return std::max({buttons, label_width + X(kClientWidth) - X(kLabel1.width), below});
}

QSize FitOnScreen(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame) {
  const QSize room = available.marginsRemoved(frame).size();
  // The minimum is applied last, so it wins over the room on the screen.
  return wanted.boundedTo(room).expandedTo(minimum);
}

QSize FirstStartSize(QSize fitted, const QRect& available, const QMargins& frame) {
  const QSize share(
      available.width() * kFirstStartSharePercent / 100 - frame.left() - frame.right(),
      available.height() * kFirstStartSharePercent / 100 - frame.top() - frame.bottom());
  // Each dimension only grows: a share narrower than `fitted` leaves the width alone.
  return fitted.expandedTo(share);
}

QMargins LikelyFrame(Dpi dpi) {
  // Rounded fractions of the dpi; 96 gives sides and bottom of 4 pixels and a top of 29.
  const int side = (dpi.x + 12) / 24;
  return {side, (dpi.y * 3 + 5) / 10, side, (dpi.y + 12) / 24};
}

}  // namespace kelvane
