/*
 * Turns a sample of the input and a finished preview into the rows a CellGrid shows, copying the
 * bytes of the first and moving those of the second.
 */
#include "ui/line_display.h"

#include <utility>

#include "engine/input_sample.h"

namespace kelvane {

std::vector<CellGrid::Line> SampleLines(const InputSample& sample,
                                        const std::vector<bool>& dimmed) {
  std::vector<CellGrid::Line> lines(sample.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CellGrid::Line& line = lines[i];
    line.bytes.assign(sample.line(i));
    line.number = sample.position(i).number;
    line.cut = sample.cut(i);
    // `dimmed` may be shorter than the sample: lines past its end stay undimmed, so an empty
    // vector dims nothing.
    line.dimmed = i < dimmed.size() && dimmed[i];
  }
  return lines;
}

std::vector<CellGrid::Line> PreviewLines(Preview&& preview) {
  std::vector<CellGrid::Line> lines(preview.lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ConvertedLine& converted = preview.lines[i];
    // This empties the preview's own output, so the caller must not read those bytes afterwards.
    lines[i].bytes = std::move(converted.output);
    lines[i].number = preview.numbers[i];
    // The carried fields lie after the byte-order mark the line may begin with.
    lines[i].carried_at =
        converted.carried_at + (converted.byte_order_mark ? kUtf8Bom.size() : std::size_t{0});
    lines[i].carried_size = converted.carried_size;
  }
  // A header takes row 0 and pushes the current line to row 1; with a header alone, 1 > 1 fails
  // and no row is marked cut.
  const std::size_t current = preview.header ? 1 : 0;
  if (preview.current_cut && lines.size() > current) lines[current].cut = true;
  return lines;
}

}  // namespace kelvane
