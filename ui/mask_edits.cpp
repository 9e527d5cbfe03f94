#include "ui/mask_edits.h"

#include <QList>
#include <algorithm>

namespace kelvane {

namespace {

constexpr char32_t kBlank = U' ';

QList<char32_t> Padded(const QString& mask, int size) {
  QList<char32_t> positions;
  for (const uint c : mask.toUcs4()) positions.push_back(static_cast<char32_t>(c));
  while (positions.size() < size) positions.push_back(kBlank);
  return positions;
}

QString Text(const QList<char32_t>& positions) {
  return QString::fromUcs4(positions.constData(), positions.size());
}

// The mark of the nearest marked position left of `column`, else 'X'.
char32_t MarkLeftOf(const QList<char32_t>& positions, int column) {
  for (int p = std::min<int>(column, static_cast<int>(positions.size())) - 1; p >= 0; --p) {
    if (positions[p] != kBlank) return positions[p];
  }
  return U'X';
}

}  // namespace

QString ClickedMask(const QString& mask, int column, ColumnMode mode) {
  if (column < 0) return mask;
  QList<char32_t> positions = Padded(mask, column + 1);
  char32_t& at = positions[column];
  if (at == kBlank) {
    at = MarkLeftOf(positions, column);
    return Text(positions);
  }
  const bool inside_run = column > 0 && positions[column - 1] == at;
  if (mode == ColumnMode::kByLetter && inside_run) {
    for (char32_t letter = U'A'; letter <= U'Z'; ++letter) {
      if (positions.contains(letter)) continue;
      const char32_t old = at;
      for (int p = column; p < positions.size() && positions[p] == old; ++p) positions[p] = letter;
      return Text(positions);
    }
  }
  at = kBlank;
  return Text(positions);
}

QString DraggedMask(const QString& mask, int from, int to) {
  if (from < 0 || to < 0) return mask;
  const int first = std::min(from, to);
  const int last = std::max(from, to);
  QList<char32_t> positions = Padded(mask, last + 1);
  const char32_t mark = positions[from] == kBlank ? MarkLeftOf(positions, first) : kBlank;
  for (int p = first; p <= last; ++p) positions[p] = mark;
  return Text(positions);
}

}  // namespace kelvane
