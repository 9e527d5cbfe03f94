#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "textfile/numbered_error.h"
#include "textfile/text_channel.h"

namespace kelvane::testing {

// A fresh directory under the system's temporary folder, removed with everything in it at the end
// of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of `name` inside the directory, as a string.
  std::string File(std::string_view name) const;
  // Writes `bytes` to `name` inside the directory and returns its full path.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, byte for byte.
std::string ReadBytes(const std::string& path);

// Channels whose blocks hold `bytes` bytes, so that lines and CR LF pairs fall across blocks.
inline ChannelOptions BlocksOf(std::size_t bytes) {
  ChannelOptions options;
  options.input_block_size = bytes;
  options.output_block_size = bytes;
  return options;
}

// The number of the NumberedError that `action` throws, or 0 when it returns normally.
template <typename Action>
int ErrorNumberOf(Action&& action) {
  try {
    action();
  } catch (const NumberedError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace kelvane::testing
