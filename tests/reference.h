#pragma once

// Simple, obviously right versions of Kelvane's rules, for the fuzzers to check the real ones
// against. They favour plainness over speed.

#include <algorithm>
#include <cstdlib>
#include <optional>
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

// The pieces of the runs in `line`, one a run, empty beyond the line; in UTF-8 (`utf8`) a column
// is a character.
inline std::vector<std::string> Pieces(std::string_view line,
                                       const std::vector<std::pair<int, int>>& runs,
                                       bool utf8 = false) {
  std::vector<std::string> columns;
  if (utf8) {
    columns = Utf8Chars(line);
  } else {
    for (const char c : line) columns.emplace_back(1, c);
  }
  std::vector<std::string> pieces;
  for (const auto& [first, width] : runs) {
    std::string piece;
    for (auto i = static_cast<std::size_t>(first - 1);
         i < columns.size() && i < static_cast<std::size_t>(first - 1 + width); ++i) {
      piece += columns[i];
    }
    pieces.push_back(piece);
  }
  return pieces;
}

// The mask's output in a format, trimmed or not: one field per run, empty beyond the line.
inline std::string FormatColumns(std::string_view line,
                                 const std::vector<std::pair<int, int>>& runs, int format,
                                 bool trim) {
  return FormatPieces(Pieces(line, runs), format, trim);
}

// The same for a UTF-8 line, whose columns are its characters.
inline std::string FormatUtf8Columns(std::string_view line,
                                     const std::vector<std::pair<int, int>>& runs, int format,
                                     bool trim) {
  return FormatPieces(Pieces(line, runs, true), format, trim);
}

inline std::string Trimmed(std::string piece) {
  while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
  while (!piece.empty() && piece.back() == ' ') piece.pop_back();
  return piece;
}

// Whether `c` is a currency sign: Unicode's category Sc (Unicode 14).
inline bool IsCurrencySign(char32_t c) {
  constexpr std::pair<char32_t, char32_t> kSigns[] = {
      {0x24, 0x24},      {0xA2, 0xA5},     {0x58F, 0x58F},   {0x60B, 0x60B},     {0x7FE, 0x7FF},
      {0x9F2, 0x9F3},    {0x9FB, 0x9FB},   {0xAF1, 0xAF1},   {0xBF9, 0xBF9},     {0xE3F, 0xE3F},
      {0x17DB, 0x17DB},  {0x20A0, 0x20C0}, {0xA838, 0xA838}, {0xFDFC, 0xFDFC},   {0xFE69, 0xFE69},
      {0xFF04, 0xFF04},  {0xFFE0, 0xFFE1}, {0xFFE5, 0xFFE6}, {0x11FDD, 0x11FE0}, {0x1E2FF, 0x1E2FF},
      {0x1ECB0, 0x1ECB0}};
  for (const auto& [first, last] : kSigns) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// The code point of the well-formed UTF-8 character `text` is, or 0 for none.
inline char32_t CodePointOf(std::string_view text) {
  if (text.empty() || Utf8Length(text) != text.size()) return 0;
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
  };
  if (text.size() == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> text.size());
  for (std::size_t i = 1; i < text.size(); ++i) c = c << 6 | (byte(i) & 0x3F);
  return c;
}

// The bytes of a currency sign `s` begins (at_end false) or ends with, or 0: in Latin-1 a byte, in
// UTF-8 a character.
inline std::size_t CurrencyBytes(std::string_view s, bool utf8, bool at_end) {
  for (std::size_t n = 1; n <= (utf8 ? 4 : 1) && n <= s.size(); ++n) {
    const std::string_view c = at_end ? s.substr(s.size() - n) : s.substr(0, n);
    const char32_t code = utf8 ? CodePointOf(c) : static_cast<unsigned char>(c[0]);
    if (code != 0 && IsCurrencySign(code)) return n;
  }
  return 0;
}

// An amount as a number column reads it, by taking its marks off its ends one at a time in any
// order (a currency sign with the blanks beside it, a sign, CR or DR with blanks before, a pair
// of parentheses) and reading what is left as digits, grouped or not, and decimals. Nothing for a
// piece that does not read; "" for a blank one.
inline std::optional<std::string> ReadAmount(const std::string& piece, char mark, int implied,
                                             bool utf8) {
  std::string s = Trimmed(piece);
  if (s.empty()) return "";
  int signs = 0;
  int currencies = 0;
  bool negative = false;
  const auto left_trim = [&] {
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  };
  const auto right_trim = [&] {
    while (!s.empty() && s.back() == ' ') s.pop_back();
  };
  for (bool peeled = true; peeled && !s.empty();) {
    peeled = true;
    const auto upper = [&](std::size_t from) {
      std::string u = s.substr(from);
      for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return u;
    };
    if (std::size_t n = CurrencyBytes(s, utf8, false)) {
      s.erase(0, n);
      left_trim();
      ++currencies;
    } else if (std::size_t m = CurrencyBytes(s, utf8, true)) {
      s.erase(s.size() - m);
      right_trim();
      ++currencies;
    } else if (s.front() == '-' || s.front() == '+') {
      negative |= s.front() == '-';
      s.erase(0, 1);
      ++signs;
    } else if (s.back() == '-' || s.back() == '+') {
      negative |= s.back() == '-';
      s.pop_back();
      right_trim();
      ++signs;
    } else if (s.size() >= 2 && (upper(s.size() - 2) == "CR" || upper(s.size() - 2) == "DR")) {
      negative |= upper(s.size() - 2) == "DR";
      s.erase(s.size() - 2);
      right_trim();
      ++signs;
    } else if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
      negative = true;
      s = s.substr(1, s.size() - 2);
      ++signs;
    } else {
      peeled = false;
    }
  }
  if (signs > 1 || currencies > 1) return std::nullopt;
  const auto digits = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t at = s.find(mark);
  if (at != std::string::npos && s.find(mark, at + 1) != std::string::npos) return std::nullopt;
  std::string whole = s.substr(0, at);
  const bool has_mark = at != std::string::npos;
  std::string decimals = has_mark ? s.substr(at + 1) : "";
  if (!digits(decimals) || (whole.empty() && decimals.empty())) return std::nullopt;
  bool grouped = false;
  if (!digits(whole)) {
    // Groups of three after a first of one to three, all after one and the same mark.
    const std::string groups = mark == '.' ? ", '" : ". '";
    const std::size_t first = whole.find_first_not_of("0123456789");
    const char group = whole[first];
    if (groups.find(group) == std::string::npos || first == 0 || first > 3) return std::nullopt;
    for (std::size_t i = first; i < whole.size(); i += 4) {
      if (whole[i] != group || i + 4 > whole.size() || !digits(whole.substr(i + 1, 3))) {
        return std::nullopt;
      }
    }
    whole.erase(std::remove(whole.begin(), whole.end(), group), whole.end());
    grouped = true;
  }
  if (!has_mark && !grouped && implied > 0) {
    while (whole.size() < static_cast<std::size_t>(implied) + 1) whole.insert(0, "0");
    decimals = whole.substr(whole.size() - static_cast<std::size_t>(implied));
    whole.erase(whole.size() - static_cast<std::size_t>(implied));
  }
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  const bool zero = whole == "0" && decimals.find_first_not_of('0') == std::string::npos;
  return std::string(negative && !zero ? "-" : "") + whole +
         (decimals.empty() ? "" : "." + decimals);
}

// A date as a date column of `style` reads it (fields DD, MM, MON, YY, YYYY, other characters as
// they are), written YYYY-MM-DD; nothing when it does not read, "" for a blank piece.
inline std::optional<std::string> ReadDate(const std::string& piece, std::string_view style,
                                           int century_start) {
  const std::string s = Trimmed(piece);
  if (s.empty()) return "";
  int day = 0;
  int month = 0;
  int year = 0;
  std::size_t at = 0;
  const auto number = [&](std::size_t n, int& into) {
    if (at + n > s.size()) return false;
    into = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      into = into * 10 + (s[i] - '0');
    }
    at += n;
    return true;
  };
  constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  while (!style.empty()) {
    bool ok = true;
    if (style.starts_with("YYYY")) {
      ok = number(4, year);
      style.remove_prefix(4);
    } else if (style.starts_with("YY")) {
      int yy = 0;
      ok = number(2, yy);
      year = century_start - century_start % 100 + yy;
      if (year < century_start) year += 100;
      style.remove_prefix(2);
    } else if (style.starts_with("DD")) {
      ok = number(2, day);
      style.remove_prefix(2);
    } else if (style.starts_with("MON")) {
      ok = false;
      if (at + 3 <= s.size()) {
        std::string name = s.substr(at, 3);
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        const std::size_t found = kMonths.find(name);
        ok = found != std::string_view::npos && found % 3 == 0;
        month = static_cast<int>(found / 3 + 1);
        at += 3;
      }
      style.remove_prefix(3);
    } else if (style.starts_with("MM")) {
      ok = number(2, month);
      style.remove_prefix(2);
    } else {
      ok = at < s.size() && s[at] == style.front();
      ++at;
      style.remove_prefix(1);
    }
    if (!ok) return std::nullopt;
  }
  if (at != s.size() || month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > days[month - 1]) return std::nullopt;
  const auto digits = [](int value, std::size_t width) {
    std::string text = std::to_string(value);
    return std::string(width - std::min(width, text.size()), '0') + text;
  };
  return digits(year, 4) + '-' + digits(month, 2) + '-' + digits(day, 2);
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
