// Arbitrary line bytes: every number filter variant this processor runs keeps the length and maps
// every byte as the rule says, and the conversion writes the same through output blocks of a
// fuzzed size, whole or piece by piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/conversion.h"
#include "engine/number_filter.h"
#include "tests/reference.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/text_channel.h"

using kelvane::reference::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = data[0] + 2;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string expected = kelvane::reference::FilterNumbers(line);
  for (const kelvane::NumberFilterVariant& variant : kelvane::NumberFilterVariants()) {
    if (!ProcessorHas(variant.level)) continue;
    std::string out(line.size(), '#');
    variant.kernel(line.data(), out.data(), line.size());
    Check(out == expected, "a number filter variant differs");
  }
  kelvane::testing::MemoryFileSystem files;
  kelvane::ChannelTable channels(files, kelvane::testing::BlocksOf(block));
  channels.Open(2, "out", kelvane::ChannelMode::kOutput);
  kelvane::Conversion::Numbers().Write(line, channels.Get(2).Writer());
  channels.Close(2);
  Check(files.output == expected + "\r\n", "the number filter differs as written");
  return 0;
}
