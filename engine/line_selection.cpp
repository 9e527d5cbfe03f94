#include "engine/line_selection.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textfile/cancel_token.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

// A JIT-compiled pattern keeps its backtracking on a stack of its own, which grows from the
// first size to the second as a line needs it; PCRE2's default, 32 KiB on the machine stack,
// is used up by a simple repeated group on a line of a few thousand bytes.
constexpr PCRE2_SIZE kJitStackStart = 32 << 10;
constexpr PCRE2_SIZE kJitStackMost = 8 << 20;

// Every line is matched first as the pattern stands, with PCRE2's match limit as the trigger,
// which it counts afresh at each place a match may begin: kQuickStepsPerStart, less on a line so
// long that its places together would take more than kQuickStepsPerLine (a second or
// two, within which a cancel is heard between lines), but never less than kQuickStepsAtLeast. A
// match that reaches the trigger is made again by the counted form.
constexpr std::uint32_t kQuickStepsPerStart = 20000;
constexpr std::uint64_t kQuickStepsPerLine = 2'000'000'000;
constexpr std::uint32_t kQuickStepsAtLeast = 1000;

template <auto Free>
struct Freeing {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

using Code = std::unique_ptr<pcre2_code, Freeing<pcre2_code_free>>;
using MatchData = std::unique_ptr<pcre2_match_data, Freeing<pcre2_match_data_free>>;
using MatchContext = std::unique_ptr<pcre2_match_context, Freeing<pcre2_match_context_free>>;
using JitStack = std::unique_ptr<pcre2_jit_stack, Freeing<pcre2_jit_stack_free>>;

// What `create` allocates; std::bad_alloc when it could not.
template <typename Owner, typename Create>
Owner Made(Create&& create) {
  Owner owner(create());
  if (!owner) throw std::bad_alloc();
  return owner;
}

std::string ErrorMessage(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(length));
}

// The pattern's name in messages: "the keep pattern".
std::string Named(std::string_view name) { return "the " + std::string(name) + " pattern"; }

// "at character N" for the character that begins at byte `offset` of `text`, UTF-8; "at its end"
// past its last one.
std::string Where(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "at its end";
  std::size_t character = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    character += (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
  }
  return "at character " + std::to_string(character);
}

NumberedError BadPattern(std::string_view name, const std::string& reason) {
  return NumberedError(ErrorNumber::kInvalidPattern, {}, Named(name) + ' ' + reason);
}

// The position, counted from 1, of the first character of `text` that is no part of a
// well-formed UTF-8 sequence; 0 when there is none.
std::size_t FirstNotUtf8(std::string_view text) {
  for (std::size_t character = 1; !text.empty(); ++character) {
    const Utf8Char c = DecodeUtf8(text);
    if (!c.valid) return character;
    text.remove_prefix(c.length);
  }
  return 0;
}

// The bytes of character `number`, counted from 1, of `text`, well-formed UTF-8 that holds it.
std::string_view CharacterAt(std::string_view text, std::size_t number) {
  for (; number > 1; --number) text.remove_prefix(DecodeUtf8(text).length);
  return text.substr(0, DecodeUtf8(text).length);
}

// "U+20AC" for `code_point`.
std::string CodePointName(char32_t code_point) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "U+%04X", static_cast<unsigned>(code_point));
  return name.data();
}

// Checks that `text` is UTF-8 whose characters `encoding` holds; throws invalid pattern string
// (93) for text that is not UTF-8 or that holds a character the code page lacks.
void CheckPatternText(std::string_view name, std::string_view text, Encoding encoding) {
  if (const std::size_t bad = FirstNotUtf8(text)) {
    throw BadPattern(name, "at character " + std::to_string(bad) + ": not UTF-8");
  }
  if (const std::size_t bad = FirstUnencodable(text, encoding)) {
    const std::string_view character = CharacterAt(text, bad);
    throw BadPattern(name, "at character " + std::to_string(bad) + ": \"" + std::string(character) +
                               "\" (" + CodePointName(DecodeUtf8(character).code_point) +
                               ") is not in " + std::string(EncodingName(encoding)));
  }
}

// The UTF-8 bytes of each byte of a single-byte encoding, as its code page shows it.
struct Utf8OfBytes {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};

  explicit Utf8OfBytes(Encoding encoding) {
    const std::array<char32_t, 256>& page = CodePage(encoding);
    for (std::size_t b = 0; b < 256; ++b) {
      std::string utf8;
      AppendUtf8(page[b], utf8);
      std::copy(utf8.begin(), utf8.end(), bytes[b].begin());
      length[b] = static_cast<std::uint8_t>(utf8.size());
    }
  }
};

// Whether every byte of `line` is ASCII: sixteen at a time, the last sixteen again where they
// overlap, and a shorter line eight and then one at a time.
bool IsAscii(std::string_view line) {
  const char* bytes = line.data();
  const std::size_t size = line.size();
#if defined(__SSE2__)
  if (size >= 16) {
    const auto load = [bytes](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    };
    __m128i high = load(size - 16);
    for (std::size_t i = 0; i + 16 < size; i += 16) high = _mm_or_si128(high, load(i));
    return _mm_movemask_epi8(high) == 0;
  }
#endif
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    high |= word;
  }
  for (; i < size; ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

// Whether `pattern` means the same matched against a single-byte line's own bytes as against
// the characters its code page shows: ASCII alone, so that each character it names is its byte,
// without a caseless option, which in UTF mode folds some ASCII letters with letters beyond it,
// without escapes that name code points or match by Unicode (\x, \o, an octal or back
// reference, \p, \X, \R, \h, \v, \C, \N) and without (* verbs. `.` and a negated class match
// one byte there and one character here, which is the same. Such a pattern is matched on the
// line as it is, with no need to look for bytes above 0x7F first.
bool MeansTheSameOnBytes(std::string_view pattern) {
  // Where PCRE2 was built to take more than LF for a newline, `.` and `$` would treat a code
  // page's byte 0x85 as NEL in one mode and not in the other.
  static const bool lf_newline = [] {
    std::uint32_t newline = 0;
    return pcre2_config(PCRE2_CONFIG_NEWLINE, &newline) >= 0 && newline == PCRE2_NEWLINE_LF;
  }();
  if (!lf_newline) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == '\\' && i + 1 < pattern.size()) {
      const char escaped = pattern[++i];
      if (std::string_view("xo0123456789pPXRhHvVCN").find(escaped) != std::string_view::npos) {
        return false;
      }
    } else if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      return false;
    } else if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
      // Inline options, (?i) or (?x-i:...): conservatively, any i among the letters after (?.
      for (std::size_t j = i + 2; j < pattern.size(); ++j) {
        const char option = pattern[j];
        if (option == 'i') return false;
        if (!std::isalpha(static_cast<unsigned char>(option)) && option != '-' && option != '^') {
          break;
        }
      }
    }
  }
  return true;
}

// Counts the steps of a match made with auto-callouts, and abandons it past its bound or when
// its run is cancelled. A step is an item of the pattern tried, and one more for each character
// the match moved across since the item before: a back reference compares as many characters as
// it matches, and is counted so.
struct StepCount {
  std::uint64_t taken = 0;
  std::uint64_t most = 0;
  PCRE2_SIZE at = 0;  // where in the line the item before was tried
  const CancelToken* cancel = nullptr;
  bool cancelled = false;
};

int CountStep(pcre2_callout_block* block, void* data) {
  auto& steps = *static_cast<StepCount*>(data);
  if (steps.cancel != nullptr && steps.cancel->Requested()) {
    steps.cancelled = true;
    return PCRE2_ERROR_CALLOUT;
  }
  const PCRE2_SIZE at = block->current_position;
  steps.taken += 1 + (at > steps.at ? at - steps.at : steps.at - at);
  steps.at = at;
  return steps.taken > steps.most ? PCRE2_ERROR_CALLOUT : 0;
}

}  // namespace

// The compiled patterns and the working memory that matching them reuses.
struct LineSelection::Matcher {
  struct Form {
    Code code;
    bool jit = false;  // JIT-compiled; else, as for (*NO_JIT), PCRE2's interpreter matches
  };
  // Each pattern is compiled twice: as it is, for the lines it decides in few steps, and with a
  // callout before each of its items, which counts the steps and hears a cancel, for long lines
  // and for a line on which the first form runs past its trigger.
  struct Pattern {
    std::string_view name;  // "keep" or "skip", or as SelectionOptions name them
    Form quick;
    Form counted;
    // Whether it matches characters as UTF-8; else, for a single-byte encoding whose pattern
    // means the same on bytes, the line's bytes as they are.
    bool utf = true;
  };

  std::optional<Pattern> keep;
  std::optional<Pattern> skip;
  bool single_byte = false;
  std::optional<Utf8OfBytes> utf8_of;  // a single-byte encoding's characters as UTF-8
  mutable std::string transcoded;      // a line of a single-byte encoding as UTF-8
  MatchData data;
  MatchContext quick_context;
  mutable std::uint32_t quick_trigger = 0;  // the match limit quick_context holds
  MatchContext counted_context;
  JitStack stack;
  mutable StepCount steps;
  const CancelToken* cancel = nullptr;

  static Pattern Compile(std::string_view name, const std::string& text, Encoding encoding);
  // Whether `pattern` matches somewhere in `line`, UTF-8 where the pattern matches characters.
  inline bool Matches(const Pattern& pattern, std::string_view line) const;
  // The quick form's trigger for a line of `line_size` bytes.
  std::uint32_t QuickStepsPerStart(std::size_t line_size) const;
  // The same with the counted form.
  [[gnu::noinline]] bool CountedMatches(const Pattern& pattern, std::string_view line) const;
  int Match(const Pattern& pattern, const Form& form, std::string_view line,
            const MatchContext& context) const;
  // `line` as the UTF-8 that the patterns match.
  std::string_view Subject(std::string_view line) const;
  [[noreturn]] void ThrowMatchFailure(const Pattern& pattern, int code) const;
};

LineSelection::Matcher::Pattern LineSelection::Matcher::Compile(std::string_view name,
                                                                const std::string& text,
                                                                Encoding encoding) {
  CheckPatternText(name, text, encoding);
  // The patterns match the characters the encoding shows, as UTF-8: a line of UTF-8 as it is
  // (and matched all the same where it is not well-formed), a line of a code page turned into
  // UTF-8 where it is not ASCII, unless the pattern means the same on its bytes. (*UCP) at the
  // start of a pattern is refused: \d stays 0 to 9.
  const bool single_byte = IsSingleByte(encoding);
  const bool utf = !single_byte || !MeansTheSameOnBytes(text);
  const std::uint32_t options =
      PCRE2_NEVER_UCP | (!utf          ? PCRE2_NEVER_UTF
                         : single_byte ? PCRE2_UTF
                                       : PCRE2_UTF | PCRE2_MATCH_INVALID_UTF);
  const auto compile = [&](std::uint32_t more) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    Form form{Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                 options | more, &error, &offset, nullptr))};
    if (!form.code) {
      if (error == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
      throw BadPattern(name, Where(text, offset) + ": " + ErrorMessage(error));
    }
    // The JIT may succeed and compile nothing, as it does for (*NO_JIT): then the interpreter
    // matches.
    std::size_t jit_size = 0;
    form.jit = pcre2_jit_compile(form.code.get(), PCRE2_JIT_COMPLETE) == 0 &&
               pcre2_pattern_info(form.code.get(), PCRE2_INFO_JITSIZE, &jit_size) == 0 &&
               jit_size > 0;
    return form;
  };
  Pattern pattern{name, compile(0), compile(PCRE2_AUTO_CALLOUT), utf};
  return pattern;
}

std::string_view LineSelection::Matcher::Subject(std::string_view line) const {
  if (IsAscii(line)) return line;
  transcoded.clear();
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    transcoded.append(utf8_of->bytes[b].data(), utf8_of->length[b]);
  }
  return transcoded;
}

inline int LineSelection::Matcher::Match(const Pattern& pattern, const Form& form,
                                         std::string_view line, const MatchContext& context) const {
  // A line may be empty with no storage behind it; PCRE2 wants a subject pointer all the same.
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(line.data() != nullptr ? line.data() : "");
  // A line of a code page made UTF-8 here is well-formed.
  const std::uint32_t options = single_byte && pattern.utf ? PCRE2_NO_UTF_CHECK : 0;
  return form.jit ? pcre2_jit_match(form.code.get(), subject, line.size(), 0, options, data.get(),
                                    context.get())
                  : pcre2_match(form.code.get(), subject, line.size(), 0, options, data.get(),
                                context.get());
}

bool LineSelection::Matcher::Matches(const Pattern& pattern, std::string_view line) const {
  const std::uint32_t trigger = QuickStepsPerStart(line.size());
  if (trigger != quick_trigger) {
    pcre2_set_match_limit(quick_context.get(), trigger);
    quick_trigger = trigger;
  }
  const int result = Match(pattern, pattern.quick, line, quick_context);
  // 0 is a match too: one whose groups did not fit the match data, which holds none.
  if (result >= 0) return true;
  if (result == PCRE2_ERROR_NOMATCH) return false;
  if (result != PCRE2_ERROR_MATCHLIMIT) ThrowMatchFailure(pattern, result);
  // Past the trigger: the steps are counted from here.
  return CountedMatches(pattern, line);
}

std::uint32_t LineSelection::Matcher::QuickStepsPerStart(std::size_t line_size) const {
  // Most lines are far too short for the share to matter, and spare the division.
  constexpr std::size_t kLongLine = kQuickStepsPerLine / kQuickStepsPerStart;
  if (line_size <= kLongLine) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kQuickStepsPerStart, steps.most));
  }
  const std::uint64_t share = kQuickStepsPerLine / line_size;
  const std::uint64_t per_start =
      std::clamp<std::uint64_t>(share, kQuickStepsAtLeast, kQuickStepsPerStart);
  return static_cast<std::uint32_t>(std::min(per_start, steps.most));
}

bool LineSelection::Matcher::CountedMatches(const Pattern& pattern, std::string_view line) const {
  steps.taken = 0;
  steps.at = 0;
  steps.cancelled = false;
  steps.cancel = cancel;
  const int result = Match(pattern, pattern.counted, line, counted_context);
  if (result >= 0) return true;
  if (result == PCRE2_ERROR_NOMATCH) return false;
  if (result == PCRE2_ERROR_CALLOUT && steps.cancelled) throw Cancelled();
  ThrowMatchFailure(pattern, result);
}

void LineSelection::Matcher::ThrowMatchFailure(const Pattern& pattern, int code) const {
  const std::string name = Named(pattern.name);
  switch (code) {
    case PCRE2_ERROR_CALLOUT:
      throw NumberedError(ErrorNumber::kOutOfStackSpace, {},
                          name + " backtracks too much to decide: more than " +
                              std::to_string(steps.most) + " steps on one line");
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      throw NumberedError(ErrorNumber::kOutOfStackSpace, {},
                          name + " backtracks too much to decide: " + ErrorMessage(code));
    case PCRE2_ERROR_NOMEMORY:
      throw NumberedError(ErrorNumber::kOutOfMemory, {}, name + ": " + ErrorMessage(code));
    default:
      throw NumberedError(ErrorNumber::kInternalError, {},
                          name + ": PCRE2 failed to match: " + ErrorMessage(code));
  }
}

LineSelection::LineSelection(const std::optional<std::string>& keep,
                             const std::optional<std::string>& skip, SelectionOptions options)
    : matcher_(std::make_unique<Matcher>()) {
  Matcher& m = *matcher_;
  if (keep) m.keep = Matcher::Compile(options.keep_name, *keep, options.encoding);
  if (skip) m.skip = Matcher::Compile(options.skip_name, *skip, options.encoding);
  m.single_byte = IsSingleByte(options.encoding);
  if (m.single_byte) m.utf8_of.emplace(options.encoding);
  // One pair for the whole match is all a yes or no needs.
  m.data = Made<MatchData>([] { return pcre2_match_data_create(1, nullptr); });
  m.quick_context = Made<MatchContext>([] { return pcre2_match_context_create(nullptr); });
  m.counted_context = Made<MatchContext>([] { return pcre2_match_context_create(nullptr); });
  m.steps.most = options.step_limit != 0 ? options.step_limit : kDefaultStepLimit;
  // The quick form's trigger is set for each line's length (QuickStepsPerStart); the counted
  // form is bounded by its steps alone.
  pcre2_set_match_limit(m.counted_context.get(), UINT32_MAX);
  pcre2_set_callout(m.counted_context.get(), CountStep, &m.steps);
  const auto any_jit = [](const std::optional<Matcher::Pattern>& p) {
    return p && (p->quick.jit || p->counted.jit);
  };
  if (any_jit(m.keep) || any_jit(m.skip)) {
    m.stack = Made<JitStack>(
        [] { return pcre2_jit_stack_create(kJitStackStart, kJitStackMost, nullptr); });
    pcre2_jit_stack_assign(m.quick_context.get(), nullptr, m.stack.get());
    pcre2_jit_stack_assign(m.counted_context.get(), nullptr, m.stack.get());
  }
}

LineSelection::~LineSelection() = default;
LineSelection::LineSelection(LineSelection&&) noexcept = default;
LineSelection& LineSelection::operator=(LineSelection&&) noexcept = default;

bool LineSelection::Keep(std::string_view line) const {
  const Matcher& m = *matcher_;
  // A line of a code page is made UTF-8 once, for the first pattern that matches characters.
  std::optional<std::string_view> characters;
  const auto subject = [&](const Matcher::Pattern& pattern) {
    if (!m.single_byte || !pattern.utf) return line;
    if (!characters) characters = m.Subject(line);
    return *characters;
  };
  if (m.keep && !m.Matches(*m.keep, subject(*m.keep))) return false;
  return !(m.skip && m.Matches(*m.skip, subject(*m.skip)));
}

void LineSelection::WatchCancel(const CancelToken* cancel) const { matcher_->cancel = cancel; }

}  // namespace kelvane
