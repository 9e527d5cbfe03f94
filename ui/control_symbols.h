#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "ui/cell_text.h"

class QPainter;

namespace kelvane {

// The short name a control character is shown by: the two-letter mnemonic of RFC 1345 for a C0
// control and DEL ("NU", "HT", "LF", "CR", "EC", "DT"), two hex digits for a C1 control or an
// invalid byte ("80", "9F"). Empty for a character that has a glyph.
QString SymbolName(const Cell& cell);

// The symbols of control characters and invalid bytes, each drawn to fit one cell of a grid, kept
// once drawn. A symbol is the cell's short name, its two characters one above the other, small
// enough for the cell; a tab is an arrow to a bar.
class ControlSymbols {
 public:
  // Symbols for cells `cell_width` by `cell_height` pixels on a device of `ratio` device pixels
  // per pixel; forgets the symbols drawn for another size.
  void SetCell(int cell_width, int cell_height, qreal ratio);

  // The symbol of `cell` in `ink` on a clear ground, of the size set.
  const QPixmap& Symbol(const Cell& cell, const QColor& ink);

  // Draws the symbol of `cell` into `rect` with `painter`'s pen colour.
  static void Draw(QPainter& painter, const QRectF& rect, const Cell& cell);

 private:
  QSize cell_{1, 1};
  qreal ratio_ = 1;
  QHash<quint64, QPixmap> drawn_;
};

}  // namespace kelvane
