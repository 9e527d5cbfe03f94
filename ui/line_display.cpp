#include "ui/line_display.h"

#include <QList>
#include <algorithm>
#include <utility>

#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/encoding.h"
#include "engine/input_sample.h"

namespace kelvane {

namespace {

constexpr char16_t kControlPictures = u'\u2400';  // U+2400 SYMBOL FOR NULL, then one per control
constexpr char16_t kDeleteSymbol = u'\u2421';
constexpr char16_t kMiddleDot = u'\u00b7';

char16_t DisplayChar(unsigned char byte) {
  if (byte < 0x20) return static_cast<char16_t>(kControlPictures + byte);
  if (byte == 0x7f) return kDeleteSymbol;
  if (byte >= 0x80 && byte < 0xa0) return kMiddleDot;
  return byte;
}

}  // namespace

QString DisplayLine(std::string_view bytes, std::size_t limit) {
  const std::size_t shown = std::min(bytes.size(), limit);
  QString text(static_cast<qsizetype>(shown), Qt::Uninitialized);
  QChar* out = text.data();
  for (std::size_t i = 0; i < shown; ++i) {
    out[i] = QChar(DisplayChar(static_cast<unsigned char>(bytes[i])));
  }
  return text;
}

std::string MaskBytes(const QString& mask) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(mask.size()));
  for (const uint c : mask.toUcs4()) bytes.push_back(c == 0x20 ? ' ' : 'X');
  return bytes;
}

std::vector<CellGrid::Line> SampleLines(const InputSample& sample,
                                        const std::vector<bool>& dimmed) {
  std::vector<CellGrid::Line> lines(sample.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CellGrid::Line& line = lines[i];
    line.bytes.assign(sample.line(i));
    line.number = sample.position(i).number;
    line.cut = sample.cut(i);
    line.dimmed = i < dimmed.size() && dimmed[i];
  }
  return lines;
}

std::vector<CellGrid::Line> PreviewLines(Preview&& preview) {
  std::vector<CellGrid::Line> lines(preview.lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].bytes = std::move(preview.lines[i].output);
    lines[i].number = preview.numbers[i];
  }
  if (preview.current_cut && !lines.empty()) lines.front().cut = true;
  return lines;
}

}  // namespace kelvane
