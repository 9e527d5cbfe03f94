// Writes the benchmark listing of about SIZE MiB: lines of 76 bytes with their CR LF, or with
// --lf the same lines ending in LF only, which Kelvane reads as one single line unless LF ends
// lines. With --utf8 one character in ten, outside the date and the amount, takes two to four
// bytes, so that the lines are longer in bytes but hold the same 74 characters.
//
//   make_listing [--lf] [--utf8] SIZE_IN_MIB SEED OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/listing.h"

int main(int argc, char** argv) {
  bool lf = false;
  bool utf8 = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--lf") == 0) {
      lf = true;
    } else if (std::strcmp(argv[first], "--utf8") == 0) {
      utf8 = true;
    } else {
      break;
    }
  }
  if (argc - first != 3) {
    std::fputs("usage: make_listing [--lf] [--utf8] SIZE_IN_MIB SEED OUTPUT\n", stderr);
    return 2;
  }
  const std::uint64_t size = std::strtoull(argv[first], nullptr, 10) << 20;
  kelvane::bench::ListingLines lines(
      std::strtoull(argv[first + 1], nullptr, 10),
      utf8 ? kelvane::bench::ListingText::kUtf8 : kelvane::bench::ListingText::kAscii);
  const char* path = argv[first + 2];
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  const char* terminator = lf ? "\n" : "\r\n";
  std::string block;
  for (std::uint64_t written = 0; written < size; written += block.size()) {
    block.clear();
    while (block.size() < (std::size_t{1} << 20) && written + block.size() < size) {
      lines.AppendLine(block);
      block += terminator;
    }
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
      std::perror(path);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
