#pragma once

// Simple, obviously right versions of Kelvane's rules, for the fuzzers to check the real ones
// against. They favour plainness over speed.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::reference {

// The lines of a file: CR or CR LF ends a line, a lone LF is data unless `lf_ends_lines`, when it
// ends a line too; a last line may end with the file.
inline std::vector<std::string> SplitLines(std::string_view bytes, bool lf_ends_lines = false) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] != '\r' && !(lf_ends_lines && bytes[j] == '\n')) ++j;
    lines.emplace_back(bytes.substr(i, j - i));
    if (j == bytes.size()) break;
    ++j;
    if (bytes[j - 1] == '\r' && j < bytes.size() && bytes[j] == '\n') ++j;
    i = j;
  }
  return lines;
}

// The length of the well-formed UTF-8 sequence `text` begins with, or 0 for none: the bit
// pattern of its bytes decoded, then the code point checked for the shortest form, for being no
// surrogate and for being at most U+10FFFF.
inline std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t least = 0;
  if (byte(0) < 0x80) return 1;
  if ((byte(0) & 0xE0) == 0xC0) {
    length = 2, code_point = byte(0) & 0x1F, least = 0x80;
  } else if ((byte(0) & 0xF0) == 0xE0) {
    length = 3, code_point = byte(0) & 0x0F, least = 0x800;
  } else if ((byte(0) & 0xF8) == 0xF0) {
    length = 4, code_point = byte(0) & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (byte(i) & 0x3F);
  }
  if (code_point < least || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

// The characters of a UTF-8 line, each as its bytes: a well-formed sequence, or one byte that
// begins none.
inline std::vector<std::string> Utf8Chars(std::string_view line) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t length = std::max<std::size_t>(Utf8Length(line.substr(i)), 1);
    chars.emplace_back(line.substr(i, length));
    i += length;
  }
  return chars;
}

// The UTF-8 bytes of `code_point`.
inline std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The (start, width) of every run of non-blank mask characters, positions from 1.
inline std::vector<std::pair<int, int>> MaskRuns(std::string_view mask, bool by_letter = false) {
  std::vector<std::pair<int, int>> runs;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == ' ') continue;
    const bool starts = i == 0 || mask[i - 1] == ' ' || (by_letter && mask[i - 1] != mask[i]);
    if (starts) runs.emplace_back(static_cast<int>(i + 1), 0);
    ++runs.back().second;
  }
  return runs;
}

// Whether a byte of `line` other than the blank lies in no run.
inline bool OutsideRuns(std::string_view line, const std::vector<std::pair<int, int>>& runs) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') continue;
    bool inside = false;
    for (const auto& [start, width] : runs) {
      inside |= i + 1 >= static_cast<std::size_t>(start) &&
                i + 1 < static_cast<std::size_t>(start + width);
    }
    if (!inside) return true;
  }
  return false;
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

// The pieces of the mask's output, one field each, in a format, trimmed or not. `format` is 0
// for blank, 1 for tsv and 2 for csv.
inline std::string FormatPieces(std::vector<std::string> pieces, int format, bool trim) {
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += format == 0 ? ' ' : format == 1 ? '\t' : ',';
    std::string& piece = pieces[k];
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

// The mask's output in a format, trimmed or not: one field per run, empty beyond the line.
inline std::string FormatColumns(std::string_view line,
                                 const std::vector<std::pair<int, int>>& runs, int format,
                                 bool trim) {
  std::vector<std::string> pieces;
  for (const auto& [first, width] : runs) {
    const auto start = static_cast<std::size_t>(first - 1);
    pieces.emplace_back(start < line.size() ? line.substr(start, static_cast<std::size_t>(width))
                                            : std::string_view());
  }
  return FormatPieces(std::move(pieces), format, trim);
}

// The same for a UTF-8 line, whose columns are its characters.
inline std::string FormatUtf8Columns(std::string_view line,
                                     const std::vector<std::pair<int, int>>& runs, int format,
                                     bool trim) {
  const std::vector<std::string> chars = Utf8Chars(line);
  std::vector<std::string> pieces;
  for (const auto& [first, width] : runs) {
    std::string piece;
    for (auto i = static_cast<std::size_t>(first - 1);
         i < chars.size() && i < static_cast<std::size_t>(first - 1 + width); ++i) {
      piece += chars[i];
    }
    pieces.push_back(piece);
  }
  return FormatPieces(std::move(pieces), format, trim);
}

inline std::string FilterNumbers(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    if (std::string_view("0123456789+-.").find(c) == std::string_view::npos) c = ' ';
  }
  return out;
}

// The number filter over a UTF-8 line: one column for each character, kept or a blank.
inline std::string FilterUtf8Numbers(std::string_view line) {
  std::string out;
  for (const std::string& c : Utf8Chars(line)) out += FilterNumbers(c.size() == 1 ? c : " ");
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
