#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/encoding.h"
#include "engine/line_selector.h"
#include "textfile/cancel_token.h"
#include "textfile/line_ends.h"

namespace kelvane {

class CarryRule;

// Told now and then during a run the bytes of the input read so far and its size, when known.
using RunProgress =
    std::function<void(std::uint64_t bytes_read, std::optional<std::uint64_t> size)>;

// What a run may be given beyond its output and its conversion; each may be left out.
struct RunOptions {
  // Asked between lines, and while a long line is gathered: when set, the run stops with
  // Cancelled, keeping the whole lines written.
  const CancelToken* cancel = nullptr;
  RunProgress progress;
  // Only the lines it keeps are written; the others are read and passed over.
  const LineSelector* select = nullptr;
  // Every line goes without its leading form feeds (WithoutLeadingFormFeeds) before the selection
  // and the conversion see it; the form feeds are never written.
  bool ignore_form_feed = false;
  // What ends each output line; nothing for the newline the InputState was made with, CR LF
  // unless its ChannelOptions say otherwise.
  std::optional<Newline> newline;
  // The input's header line, by its number (0 for none): never written as data, whatever the
  // selection says, and never counted among the lines with characters outside the mask.
  std::uint64_t header_line = 0;
  // Written, without its line end, as the first line of the output, ahead of the lines the run
  // converts; nullptr for none.
  const std::string* header_row = nullptr;
  // The values carried from header lines onto the lines written; nullptr for none. A line is
  // looked at for it after its form feeds go and before the selection, and a carry line is
  // never written; the header line is no carry line.
  const CarryRule* carry = nullptr;
};

// How an input is read.
struct InputOptions {
  // Which bytes end its lines: CR and CR LF (LineEnds::kCr, where a lone LF is data), or a lone
  // LF as well (LineEnds::kCrOrLf).
  LineEnds line_ends = LineEnds::kCr;
  // The encoding its runs are expected to read it in. In UTF-8 the reader checks every block it
  // reads ahead, from the first, for well-formed UTF-8, which spares a UTF-8 run that check on
  // each line. Runs in any encoding read the same lines: a run sets the check for the blocks
  // read after it starts.
  Encoding encoding = Encoding::kLatin1;
  // How far opening reads the first line: a longer one is read only about this far, and the run
  // that comes to it reads it whole (see InputState::OpenInput).
  std::size_t first_line_limit = SIZE_MAX;
};

}  // namespace kelvane
