#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "textfile/file_system.h"

namespace kelvane {

// A File that reads `bytes`, which must outlive it: lines held in memory go through the same
// reader as a file's. It is not read ahead (see File::ReadsAhead): one thread copies bytes in
// memory faster than a second would start. Writing to it fails.
std::unique_ptr<File> OpenMemory(std::string_view bytes);

// A File that reads `ahead` and then what `rest` holds: a stream whose first bytes were read
// already (to look at them) and are read again as its start. Its identity and size are rest's,
// which must count `ahead` (a regular file read from its start, say) or have no size (a pipe).
std::unique_ptr<File> WithBytesAhead(std::string ahead, std::unique_ptr<File> rest);

}  // namespace kelvane
