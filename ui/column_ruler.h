#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "ui/cell_text.h"
#include "ui/column_geometry.h"

namespace kelvane {

class CellGrid;

// A ruler over the columns of a CellGrid: a tick under every column, a longer one every five,
// and the numbers 1, 10, 20 ... counted from 1 as a mask's positions are. It can mark one column
// (where the mask box's cursor stands, say) and tint the mask's columns as the grid does. It
// follows the grid it is given: its font, where its column 0 stands on the screen, its scrolling.
class ColumnRuler final : public QWidget {
  Q_OBJECT

 public:
  explicit ColumnRuler(QWidget* parent = nullptr);

  // Stands over `grid`'s columns from now on; nullptr for none (then setDataLeft and
  // setColumnOffset place the columns).
  void setGrid(CellGrid* grid);
  // Where column 0 stands with nothing scrolled, in this widget's own coordinates.
  void setDataLeft(int x);
  void setColumnOffset(int column);
  int columnOffset() const { return offset_; }
  // Where column `column` (from 0) begins now, in this widget's own coordinates.
  int columnX(qint64 column) const;

  // Marks column `column` (from 0); -1 marks none.
  void setMarkedColumn(int column);
  int markedColumn() const { return marked_; }
  void setHighlight(std::vector<ColumnRun> runs);

  // A remark on columns `first` to `last` (from 0): a near-gap, say. Marked by a band over the
  // ruler; its text is the tooltip there, and a click there tells noteClicked.
  struct Note {
    qint64 first = 0;
    qint64 last = 0;
    QString text;
    friend bool operator==(const Note&, const Note&) = default;
  };
  void setNotes(std::vector<Note> notes);
  const std::vector<Note>& notes() const { return notes_; }
  // The column (from 0) at `x` in this widget's own coordinates; -1 left of column 0.
  qint64 columnAt(int x) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // Note `index` of notes() was clicked.
  void noteClicked(int index);
  // Column `column` (from 0) was clicked where no note is; a drag from there on tells
  // columnDragged with the column it reached.
  void columnClicked(qint64 column);
  void columnDragged(qint64 from, qint64 to);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FollowGrid();
  // Where column 0 stands with nothing scrolled: over the grid's, when there is one.
  int DataLeft() const;
  QFont LabelFont() const;

  QPointer<CellGrid> grid_;
  /// The grid as the events it sends name it.
  const QObject* grid_object_ = nullptr;
  ColumnGeometry geometry_;
  int data_left_ = 0;  // without a grid
  int offset_ = 0;
  int marked_ = -1;
  std::vector<ColumnRun> highlight_;
  std::vector<Note> notes_;
  /// A drag that began at this column, and the column it reached; -1 for none.
  qint64 pressed_ = -1;
  qint64 reached_ = -1;

  // The note over column `column`, -1 for none.
  int NoteAt(qint64 column) const;
};

}  // namespace kelvane
