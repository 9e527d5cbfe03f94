/*
 * Shows a label's text in at most a set number of lines, ending what is cut with an ellipsis and
 * offering the whole text as a tooltip. Paragraphs wraps the text to the contents width, and isCut
 * and shownLines both work from its result. While nothing is cut, QLabel paints as usual;
 * otherwise paintEvent draws the shown lines itself. A cap of zero or less means no limit.
 */
#include "ui/capped_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace kelvane {

namespace {

const QChar kEllipsis(0x2026);

// `text` on one line `width` pixels wide: whole where it fits, else cut and ended by an ellipsis.
QString Elided(QString text, const QFontMetrics& metrics, int width) {
  // Turns line breaks and runs of spaces into single spaces, so the result really is one line.
  text = text.simplified();
  if (metrics.horizontalAdvance(text) <= width) return text;
  // Start from what surely fits, then take off characters until the ellipsis fits too.
  const int room = std::max(1, width / std::max(1, metrics.averageCharWidth() / 2));
  // Bounds the loop below, which measures the text again for each character removed. At width 100
  // and an average character width of 8, at most 25 characters remain.
  if (text.size() > room) text.truncate(room);
  while (!text.isEmpty() && metrics.horizontalAdvance(text + kEllipsis) > width) text.chop(1);
  // Trimming avoids a space before the ellipsis. If no character fits, the ellipsis stands alone,
  // even where it is wider than `width`.
  return text.trimmed() + kEllipsis;
}

}  // namespace

void CappedLabel::setMaxLines(int lines) {
  if (lines == max_lines_) return;
  max_lines_ = lines;
  // The cap changes heightForWidth, so the layout has to ask again, besides the repaint.
  updateGeometry();
  update();
}

int CappedLabel::heightForWidth(int width) const {
  const int whole = wholeHeightForWidth(width);
  return max_lines_ > 0 ? std::min(whole, CapHeight()) : whole;
}

int CappedLabel::wholeHeightForWidth(int width) const { return QLabel::heightForWidth(width); }

int CappedLabel::CapHeight() const {
  const QMargins margins = contentsMargins();
  // Three lines at a spacing of 16, with no contents margins and a margin() of 2, give 52.
  return max_lines_ * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

// contentsRect already leaves out the contents margins, so only margin() is taken off, once for
// each side.
int CappedLabel::ContentsWidth() const { return contentsRect().width() - 2 * margin(); }

std::vector<QStringList> CappedLabel::Paragraphs(int width) const {
  std::vector<QStringList> paragraphs;
  for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
    QStringList& lines = paragraphs.emplace_back();
    // Without word wrap a paragraph counts as one line, however wide it is.
    if (!wordWrap()) {
      lines << paragraph;
      continue;
    }
    QTextLayout layout(paragraph, font());
    QTextOption option;
    // A word wider than the label is broken inside, so it cannot run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Every paragraph has at least one line, even an empty one; shownLines relies on this when it
    // subtracts 1 from the size.
    if (lines.isEmpty()) lines << QString();
  }
  return paragraphs;
}

bool CappedLabel::isCut() const {
  if (max_lines_ <= 0) return false;
  int lines = 0;
  for (const QStringList& paragraph : Paragraphs(ContentsWidth())) lines += paragraph.size();
  return lines > max_lines_;
}

QStringList CappedLabel::shownLines() const {
  const int width = ContentsWidth();
  const std::vector<QStringList> paragraphs = Paragraphs(width);
  QStringList all;
  for (const QStringList& paragraph : paragraphs) all << paragraph;
  if (max_lines_ <= 0 || all.size() <= max_lines_) return all;
  const QFontMetrics metrics = fontMetrics();
  if (static_cast<int>(paragraphs.size()) > max_lines_) {
    // The first lines, the last of them taking what follows it as far as it fits.
    QStringList lines = all.mid(0, max_lines_ - 1);
    lines << Elided(all.mid(max_lines_ - 1).join(QLatin1Char(' ')), metrics, width);
    return lines;
  }
  // Each paragraph keeps its beginning: a line each, and the lines to spare to the first ones.
  std::vector<int> kept(paragraphs.size(), 1);
  // Not negative, as there are no more paragraphs than lines here. For a cap of 5 and paragraphs
  // of 4, 1 and 3 lines, 2 are spare; the first paragraph takes both, so 3, 1 and 1 lines are
  // kept.
  int spare = max_lines_ - static_cast<int>(paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size() && spare > 0; ++i) {
    const int more = std::min<int>(spare, static_cast<int>(paragraphs[i].size()) - 1);
    kept[i] += more;
    spare -= more;
  }
  QStringList lines;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const QStringList& paragraph = paragraphs[i];
    if (paragraph.size() <= kept[i]) {
      lines << paragraph;
      continue;
    }
    lines << paragraph.mid(0, kept[i] - 1);
    lines << Elided(paragraph.mid(kept[i] - 1).join(QLatin1Char(' ')), metrics, width);
  }
  return lines;
}

bool CappedLabel::event(QEvent* event) {
  // A tooltip set on the label takes precedence and is left to QLabel.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    if (isCut()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
      // An ignored tooltip event goes on to the parent widget, which may have a tooltip of its
      // own.
      event->ignore();
    }
    return true;
  }
  return QLabel::event(event);
}

void CappedLabel::paintEvent(QPaintEvent* event) {
  if (!isCut()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect area = contentsRect().marginsRemoved({margin(), margin(), margin(), margin()});
  const int spacing = fontMetrics().lineSpacing();
  const QStringList lines = shownLines();
  for (int i = 0; i < lines.size(); ++i) {
    // One row per line, a line spacing apart, matching the height CapHeight reserves.
    const QRect row(area.left(), area.top() + i * spacing, area.width(), spacing);
    style()->drawItemText(&painter, row, Qt::AlignLeft | Qt::AlignTop, palette(), isEnabled(),
                          lines[i], foregroundRole());
  }
}

}  // namespace kelvane
