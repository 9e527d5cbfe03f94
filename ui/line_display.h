#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/line_reader.h"
#include "ui/cell_grid.h"

namespace kelvane {

// The longest part of a line that the window shows; a longer line is shown up to this many bytes.
inline constexpr std::size_t kMaxShownBytes = std::size_t{64} * 1024;

class InputSample;
struct Preview;

// The lines of `sample` as a grid shows them: numbered, the cut one marked. `dimmed`, when given,
// tells for each line whether to fade it (a line the selection passes over).
std::vector<CellGrid::Line> SampleLines(const InputSample& sample,
                                        const std::vector<bool>& dimmed = {});
// The lines the next run writes, as a grid shows them, numbered as the input lines they come
// from, their carried fields marked; CurrentLine is marked cut when only its first bytes were
// converted. Takes the output bytes out of `preview`.
std::vector<CellGrid::Line> PreviewLines(Preview&& preview);

}  // namespace kelvane
