#include "engine/encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "textfile/numbered_error.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelvane {

namespace {

// ---- Code pages ----

// The upper halves, bytes 0x80 to 0xFF, of the single-byte code pages other than Latin-1.
constexpr char16_t kWindows1252High[128] = {
    // 0x80: the five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stay C1 controls.
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
    // 0xA0 to 0xFF: as in Latin-1.
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  //
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  //
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  //
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  //
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  //
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  //
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  //
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  //
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  //
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  //
};

constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  //
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  //
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  //
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  //
};

// A whole table: the bytes below 0x80 as themselves (ASCII, the C0 controls and DEL), the upper
// half from `high`, or the bytes themselves without it (Latin-1).
constexpr std::array<char32_t, 256> MakeCodePage(const char16_t* high) {
  std::array<char32_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = byte < 0x80 || high == nullptr ? static_cast<char32_t>(byte) : high[byte - 0x80];
  }
  return table;
}

constexpr std::array<char32_t, 256> kLatin1 = MakeCodePage(nullptr);
constexpr std::array<char32_t, 256> kWindows1252 = MakeCodePage(kWindows1252High);
constexpr std::array<char32_t, 256> kCp437 = MakeCodePage(kCp437High);
constexpr std::array<char32_t, 256> kCp850 = MakeCodePage(kCp850High);

// ---- UTF-8 ----

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kBlank = ' ';

inline unsigned char Byte(const char* at) { return static_cast<unsigned char>(*at); }

// The character the `size` (at least 1) bytes at `at` begin with (Unicode's table of well-formed
// byte sequences: the range of the second byte rules out overlong forms, surrogates and code
// points above U+10FFFF).
inline Utf8Char Decode(const char* at, std::size_t size) {
  const unsigned char lead = Byte(at);
  if (lead < 0x80) return {1, lead, true};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, kReplacement, false};
  }
  if (size < length || Byte(at + 1) < low || Byte(at + 1) > high) return {1, kReplacement, false};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = Byte(at + i);
    if ((next & 0xC0) != 0x80) return {1, kReplacement, false};
    code_point = code_point << 6 | (next & 0x3F);
  }
  return {length, code_point, true};
}

// The length of the character at `at`, of the `size` bytes there.
inline std::size_t CharLength(const char* at, std::size_t size) {
  return Byte(at) < 0x80 ? 1 : Decode(at, size).length;
}

inline bool IsNumberChar(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The plain kernels, one character at a time; the vector ones fall back on them for any line
// that is not well-formed, and for short lines.
void LocatePlain(const char* line, std::size_t size, const std::uint32_t* positions,
                 std::size_t count, std::size_t* offsets) {
  std::size_t at = 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (chars < positions[i] && at < size) {
      at += CharLength(line + at, size - at);
      ++chars;
    }
    offsets[i] = at;
  }
}

std::size_t FilterPlain(const char* in, std::size_t size, char* out) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < size;) {
    const auto c = Byte(in + at);
    out[length++] = IsNumberChar(c) ? static_cast<char>(c) : kBlank;
    at += CharLength(in + at, size - at);
  }
  return length;
}

bool WellFormedPlain(const char* bytes, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const Utf8Char c = Decode(bytes + at, size - at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

#if defined(__x86_64__)

// ---- The vector kernels (SSSE3 and POPCNT) ----
//
// A line is taken 16 bytes at a time. Each vector is checked for well-formed UTF-8 by looking up
// three nibbles, the high and low one of the byte before and the high one of the byte itself, in
// tables of the faults each allows; a fault is one whose three lookups share a bit. Whether a
// continuation byte is the third or fourth of its sequence needs the bytes two and three back,
// and is checked on its own. With no fault, the characters are exactly the bytes that are not
// continuation bytes, which a compare and a population count give. A line with a fault anywhere
// is done again by the plain kernel, so the vector path never has to be right about one.

// The faults, one bit each.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead byte without its continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // a continuation byte after an ASCII byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kSurrogate = 1 << 3;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 4;     // C0 or C1, then a continuation byte
constexpr std::uint8_t kTooLarge = 1 << 5;      // F4..FF, then 90..BF
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F0 80..8F (overlong), F5..FF 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation byte after another

// Indexed by the high nibble of the byte before.
alignas(16) constexpr std::uint8_t kByPreviousHigh[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,  // ASCII
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,                              // continuation bytes
    kTooShort | kOverlong2,                 // C0..CF
    kTooShort,                              // D0..DF
    kTooShort | kOverlong3 | kSurrogate,    // E0..EF
    kTooShort | kTooLarge | kTooLarge1000,  // F0..FF
};

constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;
// Indexed by the low nibble of the byte before.
alignas(16) constexpr std::uint8_t kByPreviousLow[16] = {
    kAnyLow | kOverlong3 | kOverlong2 | kTooLarge1000,  // C0, E0, F0
    kAnyLow | kOverlong2,                               // C1
    kAnyLow,                                            //
    kAnyLow,                                            //
    kAnyLow | kTooLarge,                                // F4
    kAnyLow | kTooLarge | kTooLarge1000,                // F5
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000 | kSurrogate,   // ED
    kAnyLow | kTooLarge | kTooLarge1000,                //
    kAnyLow | kTooLarge | kTooLarge1000,                //
};

constexpr std::uint8_t kContinuation = kTooLong | kOverlong2 | kTwoConts;
// Indexed by the high nibble of the byte itself.
alignas(16) constexpr std::uint8_t kByCurrentHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kContinuation | kOverlong3 | kTooLarge1000,  // 80..8F
    kContinuation | kOverlong3 | kTooLarge,      // 90..9F
    kContinuation | kSurrogate | kTooLarge,      // A0..AF
    kContinuation | kSurrogate | kTooLarge,      // B0..BF
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};

// pack[m]: the indexes of the zero bits of m, in order, for a byte shuffle that packs the bytes
// of a vector's first 8 that are kept; pack_high[m] the same for its second 8; select[m][r]: the
// index of m's r-th set bit.
struct PackTables {
  alignas(8) std::uint8_t pack[256][8];
  alignas(8) std::uint8_t pack_high[256][8];
  std::uint8_t select[256][8];
  constexpr PackTables() : pack(), pack_high(), select() {
    for (int m = 0; m < 256; ++m) {
      int kept = 0;
      int set = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((m >> bit & 1) == 0) {
          pack_high[m][kept] = static_cast<std::uint8_t>(8 + bit);
          pack[m][kept++] = static_cast<std::uint8_t>(bit);
        } else {
          select[m][set++] = static_cast<std::uint8_t>(bit);
        }
      }
      for (; kept < 8; ++kept) {
        pack[m][kept] = pack_high[m][kept] = 0x80;  // a shuffle index that gives a zero
      }
    }
  }
};
constexpr PackTables kPack;

#define KELVANE_SSSE3 __attribute__((target("ssse3,popcnt"), always_inline)) inline

KELVANE_SSSE3 __m128i Load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The faults of the 16 bytes `current`, each with the bytes one, two and three before it.
KELVANE_SSSE3 __m128i Faults(__m128i current, __m128i previous1, __m128i previous2,
                             __m128i previous3) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i by_previous_high =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kByPreviousHigh)),
                       _mm_and_si128(_mm_srli_epi16(previous1, 4), nibble));
  const __m128i by_previous_low =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kByPreviousLow)),
                       _mm_and_si128(previous1, nibble));
  const __m128i by_current_high =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kByCurrentHigh)),
                       _mm_and_si128(_mm_srli_epi16(current, 4), nibble));
  const __m128i faults =
      _mm_and_si128(_mm_and_si128(by_previous_high, by_previous_low), by_current_high);
  // The byte two back is E0 or above, or the one three back F0 or above: this byte must be a
  // continuation after a continuation, and only then may it be one.
  const __m128i third_or_fourth = _mm_and_si128(
      _mm_or_si128(_mm_subs_epu8(previous2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                   _mm_subs_epu8(previous3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)))),
      _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(faults, third_or_fourth);
}

// The faults of the vector at `at`, `at` being the line's start or at least 3 bytes into it.
KELVANE_SSSE3 __m128i FaultsAt(const char* line, std::size_t at, __m128i current) {
  if (at == 0) {
    // Nothing comes before the line: as if ASCII did.
    return Faults(current, _mm_slli_si128(current, 1), _mm_slli_si128(current, 2),
                  _mm_slli_si128(current, 3));
  }
  return Faults(current, Load(line + at - 1), Load(line + at - 2), Load(line + at - 3));
}

// A fault when the line's last 16 bytes, `last`, end inside a sequence: its last byte is a lead
// byte, the one before a lead byte of 3 or 4 bytes, the one before that of 4.
KELVANE_SSSE3 __m128i CutAtEnd(__m128i last) {
  const __m128i most =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                    static_cast<char>(0xDF), static_cast<char>(0xBF));
  return _mm_subs_epu8(last, most);
}

// One bit a byte: set for the bytes that begin a character (all but the continuation bytes).
KELVANE_SSSE3 unsigned Leads(__m128i v) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xBF)))));
}

KELVANE_SSSE3 bool AnyBit(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
}

// Whether the `size` bytes at `at` are all ASCII.
KELVANE_SSSE3 bool IsAscii(const char* at, std::size_t size) {
  __m128i any = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) any = _mm_or_si128(any, Load(at + i));
  if (i < size) any = _mm_or_si128(any, Load(at + size - 16));
  return _mm_movemask_epi8(any) == 0;
}

// The index of the r-th set bit (from 0) of the 16 bits `bits`.
KELVANE_SSSE3 std::size_t SelectBit(unsigned bits, std::size_t r) {
  const unsigned low = bits & 0xFF;
  const auto in_low = static_cast<std::size_t>(__builtin_popcount(low));
  return r < in_low ? kPack.select[low][r] : 8 + kPack.select[bits >> 8][r - in_low];
}

// The lines the vector kernels take; shorter ones go to the plain kernels.
constexpr std::size_t kShortestVectorLine = 19;

// Where the characters of a line begin, position after position, as its vectors come.
struct Locating {
  const std::uint32_t* positions;
  std::size_t count;
  std::size_t* offsets;
  std::size_t next = 0;   // the first position not yet found
  std::size_t chars = 0;  // the characters before the vector in hand
};

// Finds the positions among the characters that begin at the bytes of `leads`, a vector's worth
// from `base` on.
KELVANE_SSSE3 void LocateIn(Locating& l, std::size_t base, unsigned leads) {
  const auto n = static_cast<std::size_t>(__builtin_popcount(leads));
  for (; l.next < l.count && l.positions[l.next] < l.chars + n; ++l.next) {
    l.offsets[l.next] = base + SelectBit(leads, l.positions[l.next] - l.chars);
  }
  l.chars += n;
}

// With kWellFormed, for a line known to be well-formed: the check is left out.
template <bool kWellFormed>
__attribute__((target("ssse3,popcnt"))) void LocateSsse3(const char* line, std::size_t size,
                                                         const std::uint32_t* positions,
                                                         std::size_t count, std::size_t* offsets) {
  if (count == 0) return;
  // Before the last position, the characters of ASCII bytes are the bytes.
  const std::size_t reach = std::min<std::size_t>(size, positions[count - 1]);
  if (reach >= 16 && IsAscii(line, reach)) {
    for (std::size_t i = 0; i < count; ++i) offsets[i] = std::min<std::size_t>(positions[i], size);
    return;
  }
  if (size < kShortestVectorLine) return LocatePlain(line, size, positions, count, offsets);
  __m128i faults = _mm_setzero_si128();
  Locating l{positions, count, offsets};
  std::size_t at = 0;
  for (; at + 16 <= size && l.next < count; at += 16) {
    const __m128i current = Load(line + at);
    if constexpr (!kWellFormed) faults = _mm_or_si128(faults, FaultsAt(line, at, current));
    LocateIn(l, at, Leads(current));
  }
  if (l.next < count) {
    const std::size_t last = size - 16;
    const __m128i final_bytes = Load(line + last);
    if (at < size) {
      // The final 16 bytes, without those already counted.
      if constexpr (!kWellFormed) faults = _mm_or_si128(faults, FaultsAt(line, last, final_bytes));
      LocateIn(l, last, Leads(final_bytes) >> (at - last) << (at - last));
    }
    if constexpr (!kWellFormed) faults = _mm_or_si128(faults, CutAtEnd(final_bytes));
    for (; l.next < count; ++l.next) offsets[l.next] = size;
  }
  if (!kWellFormed && AnyBit(faults)) LocatePlain(line, size, positions, count, offsets);
}

// The number filter on 16 bytes: the thirteen characters of a number stay, all else (the bytes
// of every character beyond ASCII too) becomes a blank.
KELVANE_SSSE3 __m128i FilterBytes(__m128i c) {
  const __m128i from_plus = _mm_sub_epi8(c, _mm_set1_epi8('+'));
  const __m128i in_range =
      _mm_cmpeq_epi8(_mm_min_epu8(from_plus, _mm_set1_epi8('9' - '+')), from_plus);
  const __m128i excluded =
      _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
  const __m128i keep = _mm_andnot_si128(excluded, in_range);
  const __m128i blank = _mm_set1_epi8(kBlank);
  return _mm_xor_si128(_mm_and_si128(_mm_xor_si128(c, blank), keep), blank);
}

// Writes the bytes of `v` whose bits in `dropped` are clear, in order, at `out`, writing up to 8
// bytes beyond them; returns how many.
KELVANE_SSSE3 std::size_t Pack(__m128i v, unsigned dropped, char* out) {
  const unsigned low = dropped & 0xFF;
  const unsigned high = dropped >> 8;
  const __m128i low_indexes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.pack[low]));
  const __m128i high_indexes =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.pack_high[high]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, low_indexes));
  const auto in_low = static_cast<std::size_t>(8 - __builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + in_low), _mm_shuffle_epi8(v, high_indexes));
  return in_low + static_cast<std::size_t>(8 - __builtin_popcount(high));
}

template <bool kWellFormed>
__attribute__((target("ssse3,popcnt"))) std::size_t FilterSsse3(const char* in, std::size_t size,
                                                                char* out) {
  if (size < kShortestVectorLine) return FilterPlain(in, size, out);
  if (IsAscii(in, size)) {
    // Every byte a character: the filter as for bytes.
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), FilterBytes(Load(in + at)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size - 16),
                     FilterBytes(Load(in + size - 16)));
    return size;
  }
  __m128i faults = _mm_setzero_si128();
  std::size_t length = 0;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    const __m128i current = Load(in + at);
    if constexpr (!kWellFormed) faults = _mm_or_si128(faults, FaultsAt(in, at, current));
    length += Pack(FilterBytes(current), ~Leads(current) & 0xFFFF, out + length);
  }
  const std::size_t last = size - 16;
  const __m128i final_bytes = Load(in + last);
  if (at < size) {
    // The final 16 bytes, without those already written.
    if constexpr (!kWellFormed) faults = _mm_or_si128(faults, FaultsAt(in, last, final_bytes));
    const unsigned done = (1u << (at - last)) - 1;
    length += Pack(FilterBytes(final_bytes), (~Leads(final_bytes) & 0xFFFF) | done, out + length);
  }
  if constexpr (!kWellFormed) {
    faults = _mm_or_si128(faults, CutAtEnd(final_bytes));
    if (AnyBit(faults)) return FilterPlain(in, size, out);
  }
  return length;
}

__attribute__((target("ssse3,popcnt"))) bool WellFormedSsse3(const char* bytes, std::size_t size) {
  if (size < kShortestVectorLine) return WellFormedPlain(bytes, size);
  __m128i faults = _mm_setzero_si128();
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    faults = _mm_or_si128(faults, FaultsAt(bytes, at, Load(bytes + at)));
  }
  const __m128i final_bytes = Load(bytes + size - 16);
  if (at < size) faults = _mm_or_si128(faults, FaultsAt(bytes, size - 16, final_bytes));
  return !AnyBit(_mm_or_si128(faults, CutAtEnd(final_bytes)));
}

// ---- The same with AVX2, 32 bytes a vector, and BMI2's bit deposit to place positions ----

#define KELVANE_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline

KELVANE_AVX2 __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// A 16-byte table in both halves of 32, for in-lane shuffles, loaded by one instruction.
struct Table32Bytes {
  alignas(32) std::uint8_t bytes[32];
  constexpr explicit Table32Bytes(const std::uint8_t (&table)[16]) : bytes() {
    for (int i = 0; i < 32; ++i) bytes[i] = table[i % 16];
  }
};
constexpr Table32Bytes kByPreviousHigh32(kByPreviousHigh);
constexpr Table32Bytes kByPreviousLow32(kByPreviousLow);
constexpr Table32Bytes kByCurrentHigh32(kByCurrentHigh);

KELVANE_AVX2 __m256i Table32(const Table32Bytes& table) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.bytes));
}

// The high nibble of each byte of `v`.
KELVANE_AVX2 __m256i HighNibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The faults of the 32 bytes whose high nibbles are `current_high`, each with the bytes one, two
// and three before it.
KELVANE_AVX2 __m256i Faults32(__m256i current_high, __m256i previous1, __m256i previous2,
                              __m256i previous3) {
  const __m256i by_previous_high =
      _mm256_shuffle_epi8(Table32(kByPreviousHigh32), HighNibbles(previous1));
  const __m256i by_previous_low = _mm256_shuffle_epi8(
      Table32(kByPreviousLow32), _mm256_and_si256(previous1, _mm256_set1_epi8(0x0F)));
  const __m256i by_current_high = _mm256_shuffle_epi8(Table32(kByCurrentHigh32), current_high);
  const __m256i faults =
      _mm256_and_si256(_mm256_and_si256(by_previous_high, by_previous_low), by_current_high);
  const __m256i third_or_fourth = _mm256_and_si256(
      _mm256_or_si256(
          _mm256_subs_epu8(previous2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
          _mm256_subs_epu8(previous3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)))),
      _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(faults, third_or_fourth);
}

// The faults of the line's first vector: nothing comes before it, as if ASCII did. The low half
// moved up into the high one, zeros below it, is what the bytes shift in from.
KELVANE_AVX2 __m256i FirstFaults32(__m256i current, __m256i current_high) {
  const __m256i before = _mm256_permute2x128_si256(current, current, 0x08);
  return Faults32(current_high, _mm256_alignr_epi8(current, before, 15),
                  _mm256_alignr_epi8(current, before, 14), _mm256_alignr_epi8(current, before, 13));
}

// The faults of the vector at `at`, at least 3 bytes into the line.
KELVANE_AVX2 __m256i FaultsAt32(const char* line, std::size_t at, __m256i current_high) {
  return Faults32(current_high, Load32(line + at - 1), Load32(line + at - 2),
                  Load32(line + at - 3));
}

KELVANE_AVX2 __m256i CutAtEnd32(__m256i last) {
  const __m256i most =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                       static_cast<char>(0xDF), static_cast<char>(0xBF));
  return _mm256_subs_epu8(last, most);
}

KELVANE_AVX2 std::uint32_t Leads32(__m256i v) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xBF)))));
}

KELVANE_AVX2 bool AnyBit32(__m256i v) { return !_mm256_testz_si256(v, v); }

KELVANE_AVX2 bool IsAscii32(const char* at, std::size_t size) {
  __m256i any = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) any = _mm256_or_si256(any, Load32(at + i));
  if (i < size) any = _mm256_or_si256(any, Load32(at + size - 32));
  return _mm256_movemask_epi8(any) == 0;
}

// The lines the AVX2 kernels take; shorter ones go to the SSSE3 kernels.
constexpr std::size_t kShortestAvx2Line = 35;

// Finds the positions among the `n` characters that begin at the lead bytes `leads` of a window
// from `base` on, `chars` characters into the line.
KELVANE_AVX2 std::size_t LocateInWindow(const std::uint32_t* positions, std::size_t count,
                                        std::size_t* offsets, std::size_t next, std::size_t chars,
                                        std::size_t base, std::uint64_t leads) {
  const auto n = static_cast<std::size_t>(_mm_popcnt_u64(leads));
  for (; next < count && positions[next] < chars + n; ++next) {
    const std::uint64_t bit = std::uint64_t{1} << (positions[next] - chars);
    offsets[next] = base + _tzcnt_u64(_pdep_u64(bit, leads));
  }
  return next;
}

// LocateAvx2 for any line and mask, a window of up to 64 bytes at a time, its lead bytes in one
// word.
template <bool kWellFormed>
__attribute__((target("avx2,bmi,bmi2,popcnt"), noinline)) void LocateWindowsAvx2(
    const char* line, std::size_t size, const std::uint32_t* positions, std::size_t count,
    std::size_t* offsets) {
  if (size < kShortestAvx2Line) {
    return LocateSsse3<kWellFormed>(line, size, positions, count, offsets);
  }
  __m256i faults = _mm256_setzero_si256();
  std::size_t next = 0;   // the first position not yet found
  std::size_t chars = 0;  // the characters before the window at `base`
  std::size_t at = 0;     // the first byte not yet looked at
  while (next < count && at < size) {
    const std::size_t base = at;
    std::uint64_t leads = 0;
    for (unsigned shift = 0; shift < 64 && at < size; shift += 32) {
      if (at + 32 <= size) {
        const __m256i current = Load32(line + at);
        const __m256i high = HighNibbles(current);
        if constexpr (!kWellFormed) {
          faults = _mm256_or_si256(
              faults, at == 0 ? FirstFaults32(current, high) : FaultsAt32(line, at, high));
        }
        leads |= std::uint64_t{Leads32(current)} << shift;
        at += 32;
      } else {
        // The final 32 bytes, without those already looked at.
        const std::size_t last = size - 32;
        const __m256i current = Load32(line + last);
        if constexpr (!kWellFormed) {
          faults = _mm256_or_si256(faults, FaultsAt32(line, last, HighNibbles(current)));
        }
        leads |= std::uint64_t{Leads32(current) >> (at - last)} << shift;
        at = size;
      }
    }
    next = LocateInWindow(positions, count, offsets, next, chars, base, leads);
    chars += static_cast<std::size_t>(_mm_popcnt_u64(leads));
  }
  if (next < count) {
    if constexpr (!kWellFormed) {
      faults = _mm256_or_si256(faults, CutAtEnd32(Load32(line + size - 32)));
    }
    for (; next < count; ++next) offsets[next] = size;
  }
  if (!kWellFormed && AnyBit32(faults)) LocatePlain(line, size, positions, count, offsets);
}

// The positions of most masks lie in a line's first 64 bytes: those are found by one pass over
// them without a branch that depends on the bytes; all others by LocateWindowsAvx2.
template <bool kWellFormed>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) void LocateAvx2(const char* line, std::size_t size,
                                                                const std::uint32_t* positions,
                                                                std::size_t count,
                                                                std::size_t* offsets) {
  if (count == 0) return;
  if (size < 64) return LocateWindowsAvx2<kWellFormed>(line, size, positions, count, offsets);
  const __m256i first = Load32(line);
  const __m256i second = Load32(line + 32);
  const std::uint64_t leads = Leads32(first) | std::uint64_t{Leads32(second)} << 32;
  if (positions[count - 1] >= static_cast<std::size_t>(_mm_popcnt_u64(leads))) {
    return LocateWindowsAvx2<kWellFormed>(line, size, positions, count, offsets);
  }
  for (std::size_t i = 0; i < count; ++i) {
    offsets[i] = _tzcnt_u64(_pdep_u64(std::uint64_t{1} << positions[i], leads));
  }
  // An ASCII window needs no check; the line past it does not count.
  if (!kWellFormed && _mm256_movemask_epi8(_mm256_or_si256(first, second)) != 0 &&
      AnyBit32(_mm256_or_si256(FirstFaults32(first, HighNibbles(first)),
                               FaultsAt32(line, 32, HighNibbles(second))))) {
    LocatePlain(line, size, positions, count, offsets);
  }
}

// The number filter on 32 bytes whose high nibbles are `high`: the thirteen characters of a
// number stay, all else (the bytes of every character beyond ASCII too) becomes a blank. A
// character is kept when the entries of its two nibbles share a bit: 2B, 2D and 2E, or 30 to 39.
constexpr std::uint8_t kNumberByHigh[16] = {0, 0, 1, 2};
constexpr std::uint8_t kNumberByLow[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1, 1, 0};
constexpr Table32Bytes kNumberByHigh32(kNumberByHigh);
constexpr Table32Bytes kNumberByLow32(kNumberByLow);

KELVANE_AVX2 __m256i FilterBytes32(__m256i c, __m256i high) {
  const __m256i kinds = _mm256_and_si256(
      _mm256_shuffle_epi8(Table32(kNumberByHigh32), high),
      _mm256_shuffle_epi8(Table32(kNumberByLow32), _mm256_and_si256(c, _mm256_set1_epi8(0x0F))));
  const __m256i blank = _mm256_cmpeq_epi8(kinds, _mm256_setzero_si256());
  return _mm256_blendv_epi8(c, _mm256_set1_epi8(kBlank), blank);
}

// The shuffle indexes that pack the kept bytes of two groups of 8, whose dropped bytes are the
// bits of `low` and `high`, into the first bytes of each group.
KELVANE_AVX2 __m128i Indexes(std::uint32_t low, std::uint32_t high) {
  const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.pack[low]));
  return _mm_castps_si128(
      _mm_loadh_pi(_mm_castsi128_ps(first), reinterpret_cast<const __m64*>(kPack.pack_high[high])));
}

// Writes the bytes of `v` whose bits in `kept` are set, in order, at `out`, writing up to 8 bytes
// beyond them; returns how many.
KELVANE_AVX2 std::size_t Pack32(__m256i v, std::uint32_t kept, char* out) {
  const std::uint32_t dropped = ~kept;
  const __m256i indexes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Indexes(dropped & 0xFF, dropped >> 8 & 0xFF)),
                              Indexes(dropped >> 16 & 0xFF, dropped >> 24), 1);
  const __m256i packed = _mm256_shuffle_epi8(v, indexes);
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + _mm_popcnt_u32(kept & 0xFF)), _mm_castsi128_ps(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + _mm_popcnt_u32(kept & 0xFFFF)), high);
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + _mm_popcnt_u32(kept & 0xFFFFFF)),
                _mm_castsi128_ps(high));
  return static_cast<std::size_t>(_mm_popcnt_u32(kept));
}

template <bool kWellFormed>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::size_t FilterAvx2(const char* in,
                                                                       std::size_t size,
                                                                       char* out) {
  if (size < kShortestAvx2Line) return FilterSsse3<kWellFormed>(in, size, out);
  const __m256i first = Load32(in);
  if (_mm256_movemask_epi8(first) == 0 && IsAscii32(in, size)) {
    // Every byte a character: the filter as for bytes.
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
      const __m256i c = Load32(in + at);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), FilterBytes32(c, HighNibbles(c)));
    }
    const __m256i c = Load32(in + size - 32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size - 32),
                        FilterBytes32(c, HighNibbles(c)));
    return size;
  }
  const __m256i first_high = HighNibbles(first);
  __m256i faults = kWellFormed ? _mm256_setzero_si256() : FirstFaults32(first, first_high);
  std::size_t length = Pack32(FilterBytes32(first, first_high), Leads32(first), out);
  std::size_t at = 32;
  for (; at + 32 <= size; at += 32) {
    const __m256i current = Load32(in + at);
    const __m256i high = HighNibbles(current);
    if constexpr (!kWellFormed) faults = _mm256_or_si256(faults, FaultsAt32(in, at, high));
    length += Pack32(FilterBytes32(current, high), Leads32(current), out + length);
  }
  const std::size_t last = size - 32;
  const __m256i final_bytes = Load32(in + last);
  if (at < size) {
    // The final 32 bytes, without those already written.
    const __m256i high = HighNibbles(final_bytes);
    if constexpr (!kWellFormed) faults = _mm256_or_si256(faults, FaultsAt32(in, last, high));
    const std::uint32_t done = (std::uint32_t{1} << (at - last)) - 1;
    length += Pack32(FilterBytes32(final_bytes, high), Leads32(final_bytes) & ~done, out + length);
  }
  if constexpr (!kWellFormed) {
    faults = _mm256_or_si256(faults, CutAtEnd32(final_bytes));
    if (AnyBit32(faults)) return FilterPlain(in, size, out);
  }
  return length;
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) bool WellFormedAvx2(const char* bytes,
                                                                    std::size_t size) {
  if (size < kShortestAvx2Line) return WellFormedSsse3(bytes, size);
  const __m256i first = Load32(bytes);
  __m256i faults = FirstFaults32(first, HighNibbles(first));
  std::size_t at = 32;
  for (; at + 32 <= size; at += 32) {
    faults = _mm256_or_si256(faults, FaultsAt32(bytes, at, HighNibbles(Load32(bytes + at))));
  }
  const __m256i final_bytes = Load32(bytes + size - 32);
  if (at < size) {
    faults = _mm256_or_si256(faults, FaultsAt32(bytes, size - 32, HighNibbles(final_bytes)));
  }
  return !AnyBit32(_mm256_or_si256(faults, CutAtEnd32(final_bytes)));
}

// BMI2's bit deposit takes hundreds of cycles on the first two generations of AMD's Zen, which
// have AVX2: there the SSSE3 kernels are the faster, and the AVX2 ones run only when forced.
bool BitDepositIsFast() { return !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2"); }

#endif

constexpr Utf8Variant kUtf8Variants[] = {
    {"plain", KernelLevel::kPlain, nullptr, LocatePlain, FilterPlain, LocatePlain, FilterPlain,
     WellFormedPlain},
#if defined(__x86_64__)
    {"ssse3", KernelLevel::kSsse3, nullptr, LocateSsse3<false>, FilterSsse3<false>,
     LocateSsse3<true>, FilterSsse3<true>, WellFormedSsse3},
    {"avx2", KernelLevel::kAvx2, BitDepositIsFast, LocateAvx2<false>, FilterAvx2<false>,
     LocateAvx2<true>, FilterAvx2<true>, WellFormedAvx2},
#endif
};

std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

// The byte that shows as `code_point` in single-byte `encoding`, or nothing.
std::optional<unsigned char> ByteFor(char32_t code_point, Encoding encoding) {
  if (code_point < 0x80) return static_cast<unsigned char>(code_point);
  const std::array<char32_t, 256>& table = CodePage(encoding);
  for (int byte = 0x80; byte < 256; ++byte) {
    if (table[byte] == code_point) return static_cast<unsigned char>(byte);
  }
  return std::nullopt;
}

}  // namespace

namespace {

constexpr EncodingRecord kEncodings[] = {
    {Encoding::kLatin1, "latin-1", &kLatin1, true},
    {Encoding::kWindows1252, "windows-1252", &kWindows1252, true},
    {Encoding::kCp437, "cp437", &kCp437, true},
    {Encoding::kCp850, "cp850", &kCp850, true},
    {Encoding::kUtf8, "utf-8", nullptr, true},
};

// Each row where its id says, and every row keeping ASCII, as the engine needs (see
// EncodingRecord).
constexpr bool RowsInIdOrder() {
  for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
    if (static_cast<std::size_t>(kEncodings[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsInIdOrder(), "the rows of kEncodings go in the order of their ids");
static_assert(std::all_of(std::begin(kEncodings), std::end(kEncodings),
                          [](const EncodingRecord& row) { return row.ascii_below_0x80; }),
              "Kelvane reads only encodings that keep ASCII below 0x80 (see EncodingRecord)");

}  // namespace

std::span<const EncodingRecord> Encodings() { return kEncodings; }

const EncodingRecord& EncodingOf(Encoding encoding) {
  return kEncodings[static_cast<std::size_t>(encoding)];
}

std::string_view EncodingName(Encoding encoding) { return EncodingOf(encoding).name; }

std::optional<Encoding> ParseEncoding(std::string_view name) {
  for (const EncodingRecord& row : kEncodings) {
    if (name == row.name) return row.id;
  }
  return std::nullopt;
}

std::string EncodingNames() {
  std::string names;
  for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
    if (i > 0) names += i + 1 == std::size(kEncodings) ? " or " : ", ";
    names += kEncodings[i].name;
  }
  return names;
}

const std::array<char32_t, 256>& CodePage(Encoding encoding) {
  const std::array<char32_t, 256>* table = EncodingOf(encoding).code_page;
  return table != nullptr ? *table : kLatin1;
}

Utf8Char DecodeUtf8(std::string_view text) { return Decode(text.data(), text.size()); }

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t ByteOrderMarkLength(std::string_view file_start, Encoding encoding) {
  return encoding == Encoding::kUtf8 && file_start.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
}

std::size_t FirstUnencodable(std::string_view text, Encoding encoding) {
  if (!IsSingleByte(encoding)) return 0;
  std::size_t position = 1;
  for (std::size_t at = 0; at < text.size(); ++position) {
    const Utf8Char c = Decode(text.data() + at, text.size() - at);
    if (c.valid && !ByteFor(c.code_point, encoding)) return position;
    at += c.length;
  }
  return 0;
}

std::string EncodeText(std::string_view text, Encoding encoding) {
  if (!IsSingleByte(encoding)) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t position = 1;
  for (std::size_t at = 0; at < text.size(); ++position) {
    const Utf8Char c = Decode(text.data() + at, text.size() - at);
    if (!c.valid) {
      bytes += text[at];
    } else if (const std::optional<unsigned char> byte = ByteFor(c.code_point, encoding)) {
      bytes += static_cast<char>(*byte);
    } else {
      throw NumberedError(ErrorNumber::kInvalidArgument, {},
                          "character " + std::to_string(position) + " (" +
                              CodePointName(c.code_point) + ") is not in " +
                              std::string(EncodingName(encoding)));
    }
    at += c.length;
  }
  return bytes;
}

std::span<const Utf8Variant> Utf8Variants() { return kUtf8Variants; }

const Utf8Variant& BestUtf8Variant() {
  static const Utf8Variant& best = ChooseKernel(std::span<const Utf8Variant>(kUtf8Variants));
  return best;
}

std::pair<std::size_t, std::size_t> Utf8WellFormedSpan(const char* bytes, std::size_t size) {
  const auto byte = [bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  std::size_t first = 0;
  while (first < size && first < 3 && (byte(first) & 0xC0) == 0x80) ++first;
  // A character that the end cuts begins at a lead byte among the last three.
  std::size_t end = size;
  for (std::size_t back = 1; back <= 3 && back <= size - first; ++back) {
    const unsigned char c = byte(size - back);
    if (c < 0x80) break;
    if (c >= 0xC0) {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (length > back) end = size - back;
      break;
    }
  }
  if (!BestUtf8Variant().well_formed(bytes + first, end - first)) return {0, 0};
  return {first, end};
}

}  // namespace kelvane
