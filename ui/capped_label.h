#pragma once

#include <QLabel>
#include <QStringList>
#include <vector>

namespace kelvane {

// A label that shows at most a given number of lines. Where its text needs more, each paragraph
// keeps its beginning while there are lines for each (otherwise the first lines show), a line
// that leaves text out ends in an ellipsis, and the label's tip shows the whole text; text() is
// always whole. Lines are the text's own, and, with word wrap, those the label's width makes.
class CappedLabel final : public QLabel {
 public:
  explicit CappedLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  // 0: as many lines as the text needs, as any label.
  void setMaxLines(int lines);
  int maxLines() const { return max_lines_; }

  // The height for `width` with at most maxLines() lines, and with every line.
  int heightForWidth(int width) const override;
  int wholeHeightForWidth(int width) const;
  // Whether the text needs more lines than the label shows at its width.
  bool isCut() const;
  // The lines shown at the label's width: the last ends in an ellipsis where text was left out.
  QStringList shownLines() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text's paragraphs, each as its lines at `width` pixels of contents.
  std::vector<QStringList> Paragraphs(int width) const;
  int CapHeight() const;
  int ContentsWidth() const;

  int max_lines_ = 0;
};

}  // namespace kelvane
