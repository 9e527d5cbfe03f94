// Arbitrary line bytes: FilterNumbers keeps the length and maps every byte as the rule says, also
// when it writes into lent storage that is too small.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/number_filter.h"
#include "tests/fuzz/reference.h"

using kelvane::reference::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<char> storage(data[0]);
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  kelvane::LineBuffer out;
  out.Borrow(storage.data(), storage.size());
  kelvane::FilterNumbers(line, out);
  Check(out.view() == kelvane::reference::FilterNumbers(line), "FilterNumbers differs");
  return 0;
}
