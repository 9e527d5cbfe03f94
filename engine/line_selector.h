#pragma once

#include <string_view>

namespace kelvane {

class CancelToken;

// Decides, line by line, which lines a run converts and writes; the others are read and passed
// over.
class LineSelector {
 public:
  virtual ~LineSelector() = default;
  // Whether `line` is written. A NumberedError it throws stops the run, which adds the input and
  // the line's number to it.
  virtual bool Keep(std::string_view line) const = 0;
  // The token whose request abandons a line's selection in progress, which then throws
  // Cancelled; nullptr for none. A selection that decides a line in no time need not watch.
  virtual void WatchCancel(const CancelToken* /*cancel*/) const {}
};

// `line` without the form feeds at its start: a printed report puts one at each page break, in
// front of the page's first line, whose columns it shifts by one.
inline std::string_view WithoutLeadingFormFeeds(std::string_view line) {
  while (!line.empty() && line.front() == '\f') line.remove_prefix(1);
  return line;
}

}  // namespace kelvane
