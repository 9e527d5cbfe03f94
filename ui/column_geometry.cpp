/*
 * Measures a font's advance and finds the column for a pixel, consistent with the rounding in X.
 */
#include "ui/column_geometry.h"

#include <QChar>
#include <QFontMetricsF>

namespace kelvane {

ColumnGeometry::ColumnGeometry(const QFont& font)
    : advance_(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'))) {
  if (!(advance_ > 0)) advance_ = 1;
}

qint64 ColumnGeometry::ColumnAt(double x) const {
  // The quotient is a first guess, as X rounds: with an advance of 8.4, x = 8 gives 0, but X(1) is
  // 8, so the first loop steps to 1.
  auto n = static_cast<qint64>(std::floor(x / advance_));
  while (X(n + 1) <= x) ++n;
  while (n > 0 && X(n) > x) --n;
  return std::max<qint64>(n, 0);
}

qint64 ColumnGeometry::NearestBoundary(double x) const {
  const qint64 n = ColumnAt(x);
  return x - X(n) < X(n + 1) - x ? n : n + 1;
}

}  // namespace kelvane
