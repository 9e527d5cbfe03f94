#pragma once

#include <QString>

#include "engine/column_mask.h"

namespace kelvane {

// The edits of a mask as the ruler makes them, on the mask box's text: positions are characters
// (code points) from 0, and a mask too short for a position is padded with blanks first.

// A click at `column`: a blank position is marked, with the letter of the nearest marked
// position to its left, else 'X'; a marked one is cleared. By letter, a click inside a run of one
// letter (not on its first position) starts a new column there instead: the rest of the run
// takes the first letter of A to Z that the mask does not use yet.
QString ClickedMask(const QString& mask, int column, ColumnMode mode);

// A drag from `from` to `to`, over the mask as it was when it began: every position between them
// is marked (with the letter of the nearest marked position left of the range, else 'X') when
// `from` was blank, and cleared when it was marked.
QString DraggedMask(const QString& mask, int from, int to);

}  // namespace kelvane
