#pragma once

#include <QFont>
#include <QtGlobal>
#include <cmath>

namespace kelvane {

// Where the columns of a fixed-pitch font lie: column n (from 0) begins round(n * advance) pixels
// after column 0, the advance being the font's fractional one, so that cells stand exactly where
// a QLineEdit with the same font draws its characters.
class ColumnGeometry {
 public:
  ColumnGeometry() = default;
  explicit ColumnGeometry(const QFont& font);

  // The width of one character, in fractions of a pixel.
  double advance() const { return advance_; }
  // The pixels from the start of column 0 to the start of column `n`.
  int X(qint64 n) const {
    return static_cast<int>(std::floor(static_cast<double>(n) * advance_ + 0.5));
  }
  // The width of the cell of column `n`: one pixel more than another's now and then.
  int Width(qint64 n) const { return X(n + 1) - X(n); }
  // The column whose cell holds the pixel `x` pixels from the start of column 0.
  qint64 ColumnAt(double x) const;
  // The start of a column nearest to `x`: the place between two cells that a click at x means.
  qint64 NearestBoundary(double x) const;

 private:
  double advance_ = 8;
};

}  // namespace kelvane
