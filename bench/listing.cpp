/*
 * Makes reproducible bank-statement-like text in memory and cuts such text back into lines.
 * MakeListing asks one ListingLines for line after line; each line's fields are drawn from a
 * single seeded generator, and for UTF-8 the finished ASCII line is then rewritten character by
 * character. The generator's state carries over from line to line, so a line depends on every draw
 * before it.
 */
#include "bench/listing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace kelvane::bench {

namespace {

const char* const kWords[] = {"Rent, flat 3/2", "Groceries",        "Salary",
                              "Electricity",    "Refund, order",    "Savings transfer",
                              "Insurance 1/4",  "Card payment",     "Interest",
                              "Fee, account",   "Transfer to/from", "Phone, mobile"};

// Characters of two, three and four bytes, as a European statement or a report with boxes holds
// them.
const char* const kWide[] = {"\xC3\xA4",     "\xC3\xB6",        "\xC3\xBC",     "\xC3\x9F",
                             "\xC3\xA9",     "\xE2\x82\xAC",    "\xE2\x94\x80", "\xE2\x94\x82",
                             "\xE4\xB8\xAD", "\xF0\x9F\x99\x82"};

// The share, in thousandths, of the characters outside the date and the amount (54 of the 74)
// that are replaced: 10 % of all characters.
constexpr unsigned kWidePerMille = 137;

bool InDateOrAmount(std::size_t i) { return i < 10 || (i >= 29 && i < 39); }

}  // namespace

// splitmix64: small, fast and fully determined by its seed.
std::uint64_t ListingLines::Next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void ListingLines::AppendLine(std::string& out) {
  char amount[16];
  // Each draw advances the shared state, so adding, dropping or reordering one changes the listing
  // that a seed gives.
  const unsigned cents = Below(500000);
  std::snprintf(amount, sizeof amount, "%c%u.%02u", Below(3) == 0 ? '+' : '-', cents / 100,
                cents % 100);
  const std::uint64_t account = Next() % 1000000000000ULL;
  char line[128];
  const unsigned year = 2020 + Below(7);
  const unsigned month = 1 + Below(12);
  const unsigned day = 1 + Below(28);
  const char* words = kWords[Below(sizeof kWords / sizeof kWords[0])];
  const unsigned ref_year = 2020 + Below(7);
  const unsigned ref_month = 1 + Below(12);
  const unsigned ref_number = Below(10000);
  const char ref_letter = static_cast<char>('A' + Below(26));
  // The widths must add up to kLineLength, which is copied unchecked below: 10 + 1 + 18 + 10 + 1 +
  // 12 + 5 + 14 + 3 = 74. The amount thus fills indexes 29 to 38, which InDateOrAmount relies on.
  std::snprintf(line, sizeof line,
                "%04u-%02u-%02u %-18.18s%10s %012" PRIu64 " REF %04u/%02u,%04u/%c   ", year, month,
                day, words, amount, account, ref_year, ref_month, ref_number, ref_letter);
  if (text_ == ListingText::kUtf8) return AppendUtf8(line, out);
  out.append(line, kLineLength);
}

void ListingLines::AppendUtf8(const char* line, std::string& out) {
  for (std::size_t i = 0; i < kLineLength; ++i) {
    // Within the date and the amount nothing is drawn, as && stops first.
    if (!InDateOrAmount(i) && Below(1000) < kWidePerMille) {
      out += kWide[Below(sizeof kWide / sizeof kWide[0])];
    } else {
      out += line[i];
    }
  }
}

std::string MakeListing(std::size_t bytes, std::uint64_t seed, std::string_view terminator,
                        ListingText text) {
  ListingLines lines(seed, text);
  std::string listing;
  // Room for the overshoot of the last line: 100 bytes with CR LF give two whole lines, 152 bytes.
  // UTF-8 lines may outgrow it.
  listing.reserve(bytes + ListingLines::kLineLength + terminator.size());
  while (listing.size() < bytes) {
    lines.AppendLine(listing);
    listing += terminator;
  }
  return listing;
}

std::vector<std::string_view> SplitCrLfLines(std::string_view listing) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < listing.size();) {
    // Without a further CR, find gives npos and min makes the rest the last line.
    const std::size_t end = std::min(listing.find('\r', at), listing.size());
    lines.push_back(listing.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace kelvane::bench
