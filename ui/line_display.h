#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/line_reader.h"
#include "ui/cell_grid.h"

namespace kelvane {

// The longest part of a line that the window shows; a longer line is shown up to this many bytes.
inline constexpr std::size_t kMaxShownBytes = std::size_t{64} * 1024;

// The line as the window shows it, one character per byte so that every column stays where the
// mask expects it: printable bytes as their Latin-1 characters, control bytes (tab, LF, CR, NUL
// and the others) as the one-cell symbols of Unicode's Control Pictures block, and the C1 range
// 0x80-0x9F, which has no visible form, as a middle dot. Shows at most `limit` bytes.
QString DisplayLine(std::string_view bytes, std::size_t limit = kMaxShownBytes);

// The mask as the engine reads it: one byte per character typed. A blank (U+0020) stays a blank;
// any other character marks its position, whatever it is.
std::string MaskBytes(const QString& mask);

class InputSample;
class Conversion;
struct Preview;
struct RunOptions;

// The lines of `sample` as a grid shows them: numbered, the cut one marked. `dimmed`, when given,
// tells for each line whether to fade it (a line the selection passes over).
std::vector<CellGrid::Line> SampleLines(const InputSample& sample,
                                        const std::vector<bool>& dimmed = {});
// The lines the next run writes, as a grid shows them, numbered as the input lines they come
// from; CurrentLine is marked cut when only its first bytes were converted. Takes the output
// bytes out of `preview`.
std::vector<CellGrid::Line> PreviewLines(Preview&& preview);

}  // namespace kelvane
