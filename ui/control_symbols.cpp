#include "ui/control_symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>

namespace kelvane {

namespace {

// The names of the C0 controls, mostly RFC 1345's mnemonics; ESC and DEL as their names begin.
constexpr std::array<const char*, 32> kC0Names = {
    "NU", "SH", "SX", "EX", "ET", "EQ", "AK", "BL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
    "DL", "D1", "D2", "D3", "D4", "NK", "SY", "EB", "CN", "EM", "SB", "ES", "FS", "GS", "RS", "US"};
constexpr const char* kDeleteName = "DE";

// The names of the invisible formatting characters; "FC" for the others.
const char* FormatName(char32_t c) {
  switch (c) {
    case 0x200b:
      return "ZW";  // zero width space
    case 0x200c:
      return "NJ";  // zero width non-joiner
    case 0x200d:
      return "ZJ";  // zero width joiner
    case 0x200e:
      return "LM";  // left-to-right mark
    case 0x200f:
      return "RM";  // right-to-left mark
    case 0x061c:
      return "AM";  // Arabic letter mark
    case 0x202a:
      return "LE";  // left-to-right embedding
    case 0x202b:
      return "RE";
    case 0x202c:
      return "PD";  // pop directional formatting
    case 0x202d:
      return "LO";  // left-to-right override
    case 0x202e:
      return "RO";
    case 0x2066:
      return "LI";  // left-to-right isolate
    case 0x2067:
      return "RI";
    case 0x2068:
      return "FI";  // first strong isolate
    case 0x2069:
      return "PI";  // pop directional isolate
    case 0x2060:
      return "WJ";  // word joiner
    case 0xfeff:
      return "BM";  // byte-order mark
    default:
      return "FC";
  }
}

QString HexByte(unsigned value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// The largest font whose capitals fit `height` pixels.
QFont LetterFont(qreal height) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  int size = std::max(static_cast<int>(std::ceil(height / 0.7)), 4);
  for (; size > 4; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).capHeight() <= height) break;
  }
  font.setPixelSize(size);
  return font;
}

// Draws `letter` centred in `box`, narrowed to fit when it is wider.
void DrawLetter(QPainter& painter, const QRectF& box, QChar letter) {
  const QFontMetricsF metrics(painter.font());
  const qreal width = metrics.horizontalAdvance(letter);
  if (width <= box.width()) {
    painter.drawText(box, Qt::AlignCenter, QString(letter));
    return;
  }
  painter.save();
  painter.translate(box.left(), 0);
  painter.scale(box.width() / width, 1);
  painter.drawText(QRectF(0, box.top(), width, box.height()), Qt::AlignCenter, QString(letter));
  painter.restore();
}

// A tab: an arrow to a bar, across the middle of the cell.
void DrawTab(QPainter& painter, const QRectF& rect) {
  const qreal mid = std::round(rect.center().y()) + 0.5;
  const qreal left = rect.left() + 1;
  const qreal right = rect.right() - 1.5;
  const qreal head = std::max<qreal>(2, rect.width() * 0.35);
  QPen pen(painter.pen().color(), 1);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  QPainterPath path;
  path.moveTo(left, mid);
  path.lineTo(right - 1, mid);
  path.moveTo(right - head, mid - head);
  path.lineTo(right - 1, mid);
  path.lineTo(right - head, mid + head);
  path.moveTo(right, mid - head - 1);
  path.lineTo(right, mid + head + 1);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.drawPath(path);
}

}  // namespace

QString SymbolName(const Cell& cell) {
  switch (KindOf(cell)) {
    case CellKind::kCharacter:
      return {};
    case CellKind::kControl:
      return QString::fromLatin1(cell.code_point == 0x7f ? kDeleteName : kC0Names[cell.code_point]);
    case CellKind::kFormat:
      return QString::fromLatin1(FormatName(cell.code_point));
    case CellKind::kC1Control:
    case CellKind::kInvalid:
      return HexByte(cell.code_point);
  }
  return {};
}

void ControlSymbols::SetCell(int cell_width, int cell_height, qreal ratio) {
  const QSize cell(std::max(cell_width, 1), std::max(cell_height, 1));
  if (cell == cell_ && ratio == ratio_) return;
  cell_ = cell;
  ratio_ = ratio;
  drawn_.clear();
}

const QPixmap& ControlSymbols::Symbol(const Cell& cell, const QColor& ink) {
  const quint64 key =
      (quint64{ink.rgba()} << 32) | (quint64{cell.invalid} << 31) | quint64{cell.code_point};
  auto found = drawn_.find(key);
  if (found != drawn_.end()) return *found;
  QPixmap pixmap(QSize(qCeil(cell_.width() * ratio_), qCeil(cell_.height() * ratio_)));
  pixmap.setDevicePixelRatio(ratio_);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setPen(ink);
    Draw(painter, QRectF(0, 0, cell_.width(), cell_.height()), cell);
  }
  return *drawn_.insert(key, pixmap);
}

void ControlSymbols::Draw(QPainter& painter, const QRectF& rect, const Cell& cell) {
  if (!cell.invalid && cell.code_point == '\t') {
    DrawTab(painter, rect);
    return;
  }
  const QString name = SymbolName(cell);
  if (name.size() != 2) return;
  // The last row of pixels stays clear, apart from the symbol on the line below.
  const qreal half = (rect.height() - 1) / 2;
  painter.setFont(LetterFont(half - 0.5));
  DrawLetter(painter, QRectF(rect.left(), rect.top(), rect.width(), half), name[0]);
  DrawLetter(painter, QRectF(rect.left(), rect.top() + half, rect.width(), half), name[1]);
}

}  // namespace kelvane
