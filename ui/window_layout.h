#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace kelvane {

inline constexpr int kTwipsPerInch = 1440;

// A screen's logical dots per inch, across and down.
struct Dpi {
  int x = 96;
  int y = 96;
};

// Pixels for a length in twips, rounded to the nearest.
int TwipsToPixels(int twips, int dpi);

// Where the window's first controls stand in a client area `width` pixels wide. At the design's
// width each has its rectangle in twips; at any other width the boxes and the label gain or lose
// the difference while the buttons keep their places, and a label taller than its design height
// (its lines wrapped) pushes down the top of what lies below.
struct SeedPlaces {
  QRect text_boxes;  // Text1 and Text2, one above the other: see text1 and text2
  QRect text1;       // within text_boxes
  QRect text2;       // within text_boxes
  QRect label;
  QRect process_mask;
  QRect new_file;
  QRect process_numbers;
  QRect below;  // the room for the widgets below the seed's controls, to the window's bottom
};

class WindowLayout {
 public:
  explicit WindowLayout(Dpi dpi) : dpi_(dpi) {}

  // The design's client area: 17190 by 1650 twips.
  QSize DesignSize() const;
  // The label's width in a client area `width` pixels wide.
  int LabelWidth(int width) const;
  // The places in a client area of `size`, with the label `label_height` pixels high (its height
  // for LabelWidth, never less than its design height).
  SeedPlaces Place(QSize size, int label_height) const;
  // The client height that shows the seed's controls with a label `label_height` pixels high and
  // `below` pixels of widgets under them.
  int Height(int label_height, int below) const;
  // The narrowest client area that keeps every button whole, the label `label_width` wide and
  // the widgets below the seed's controls `below_width` wide.
  int MinimumWidth(int label_width, int below_width = 0) const;

 private:
  int X(int twips) const { return TwipsToPixels(twips, dpi_.x); }
  int Y(int twips) const { return TwipsToPixels(twips, dpi_.y); }

  Dpi dpi_;
};

// The client size a window opens at: `wanted`, made small enough that it and its `frame` fit in
// the screen's `available` area, but never smaller than `minimum`.
QSize FitOnScreen(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame);

// The client size of a first start, when no size was kept: `fitted` (the design's, fitted to the
// screen) grown, with its `frame`, to the share of the screen's `available` area that a window
// opening there may take. A large screen then shows wider boxes and more lines in the view and
// the preview; a small one gets `fitted` as it is.
inline constexpr int kFirstStartSharePercent = 85;
QSize FirstStartSize(QSize fitted, const QRect& available, const QMargins& frame);

// What a window manager's frame is likely to add around a window at `dpi`, before the window is
// shown and its real frame known.
QMargins LikelyFrame(Dpi dpi);

}  // namespace kelvane
