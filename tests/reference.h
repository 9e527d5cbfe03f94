#pragma once

// Simple, obviously right versions of Kelvane's rules, for the fuzzers to check the real ones
// against. They favour plainness over speed.

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::reference {

// The lines of a file: CR or CR LF ends a line, a lone LF is data, a last line may end with the
// file.
inline std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] != '\r') ++j;
    lines.emplace_back(bytes.substr(i, j - i));
    if (j == bytes.size()) break;
    ++j;
    if (j < bytes.size() && bytes[j] == '\n') ++j;
    i = j;
  }
  return lines;
}

// The (start, width) of every run of non-blank mask characters, positions from 1.
inline std::vector<std::pair<int, int>> MaskRuns(std::string_view mask) {
  std::vector<std::pair<int, int>> runs;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == ' ') continue;
    if (i == 0 || mask[i - 1] == ' ') runs.emplace_back(static_cast<int>(i + 1), 0);
    ++runs.back().second;
  }
  return runs;
}

inline std::string JoinColumns(std::string_view line,
                               const std::vector<std::pair<int, int>>& runs) {
  std::string out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k > 0) out += ' ';
    const auto start = static_cast<std::size_t>(runs[k].first - 1);
    if (start < line.size()) out += line.substr(start, static_cast<std::size_t>(runs[k].second));
  }
  return out;
}

// The mask's output in a format, trimmed or not: one field per run, empty beyond the line.
// `format` is 0 for blank, 1 for tsv and 2 for csv.
inline std::string FormatColumns(std::string_view line,
                                 const std::vector<std::pair<int, int>>& runs, int format,
                                 bool trim) {
  std::string out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k > 0) out += format == 0 ? ' ' : format == 1 ? '\t' : ',';
    std::string piece;
    const auto start = static_cast<std::size_t>(runs[k].first - 1);
    if (start < line.size()) piece = line.substr(start, static_cast<std::size_t>(runs[k].second));
    if (trim) {
      while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    }
    if (format == 1) {
      for (char& c : piece) {
        if (c == '\t' || c == '\n') c = ' ';
      }
    } else if (format == 2 && piece.find_first_of(",\"\n") != std::string::npos) {
      std::string quoted = "\"";
      for (const char c : piece) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      piece = quoted + '"';
    }
    out += piece;
  }
  return out;
}

inline std::string FilterNumbers(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    if (std::string_view("0123456789+-.").find(c) == std::string_view::npos) c = ' ';
  }
  return out;
}

// Stops the fuzzer with a message when `ok` is false.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    __builtin_printf("mismatch: %s\n", what);
    std::abort();
  }
}

}  // namespace kelvane::reference
