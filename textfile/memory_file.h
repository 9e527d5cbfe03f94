#pragma once

#include <memory>
#include <string_view>

#include "textfile/file_system.h"

namespace kelvane {

// A File that reads `bytes`, which must outlive it: lines held in memory go through the same
// reader as a file's. Writing to it fails.
std::unique_ptr<File> OpenMemory(std::string_view bytes);

}  // namespace kelvane
