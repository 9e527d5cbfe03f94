#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/conversion.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/text_channel.h"

namespace kelvane::testing {

// `line` through Conversion::Write, with output blocks of `block` bytes, and its CR LF: a block
// too small for the converted line takes the conversion's path for long lines. `notes`, when
// given, gets what Write returns.
inline std::string Written(const Conversion& conversion, std::string_view line, std::size_t block,
                           LineNotes* notes = nullptr) {
  MemoryFileSystem files;
  ChannelTable channels(files, BlocksOf(block));
  channels.Open(2, "out", ChannelMode::kOutput);
  const LineNotes found = conversion.Write(line, channels.Get(2).Writer());
  if (notes != nullptr) *notes = found;
  channels.Close(2);
  return files.output;
}

}  // namespace kelvane::testing
