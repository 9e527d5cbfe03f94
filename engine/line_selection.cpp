#include "engine/line_selection.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <utility>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

// A JIT-compiled pattern keeps its backtracking on a stack of its own, which grows from the
// first size to the second as a line needs it; PCRE2's default, 32 KiB on the machine stack,
// is used up by a simple repeated group on a line of a few thousand bytes.
constexpr PCRE2_SIZE kJitStackStart = 32 << 10;
constexpr PCRE2_SIZE kJitStackMost = 8 << 20;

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

// The bytes that `text`, UTF-8, is matched as in `encoding`; throws invalid pattern string (93)
// for text that is not UTF-8 or that holds a character the code page lacks.
std::string PatternBytes(std::string_view name, std::string_view text, Encoding encoding) {
  if (const std::size_t bad = FirstNotUtf8(text)) {
    throw BadPattern(name, "at character " + std::to_string(bad) + ": not UTF-8");
  }
  if (const std::size_t bad = FirstUnencodable(text, encoding)) {
    const std::string_view character = CharacterAt(text, bad);
    throw BadPattern(name, "at character " + std::to_string(bad) + ": \"" + std::string(character) +
                               "\" (" + CodePointName(DecodeUtf8(character).code_point) +
                               ") is not in " + std::string(EncodingName(encoding)));
  }
  return EncodeText(text, encoding);
}

}  // namespace

// The compiled patterns and the working memory that matching them reuses.
struct LineSelection::Matcher {
  struct Pattern {
    std::string_view name;  // "keep" or "skip"
    Code code;
    bool jit = false;  // JIT-compiled; when the machine allows none, PCRE2's interpreter matches
  };

  std::optional<Pattern> keep;
  std::optional<Pattern> skip;
  MatchData data;
  MatchContext context;
  JitStack stack;

  static Pattern Compile(std::string_view name, const std::string& text, Encoding encoding);
  // Whether `pattern` matches somewhere in `line`.
  bool Matches(const Pattern& pattern, std::string_view line) const;
  [[noreturn]] static void ThrowMatchFailure(const Pattern& pattern, int code);
};

LineSelection::Matcher::Pattern LineSelection::Matcher::Compile(std::string_view name,
                                                                const std::string& text,
                                                                Encoding encoding) {
  const bool utf8 = !IsSingleByte(encoding);
  // (*UCP) and, for bytes, (*UTF) at the start of a pattern are refused: \d stays 0 to 9, and a
  // JIT-compiled pattern in UTF mode must never see bytes that are not UTF-8.
  const std::uint32_t options =
      PCRE2_NEVER_UCP | (utf8 ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF : PCRE2_NEVER_UTF);
  const std::string bytes = PatternBytes(name, text, encoding);

  int error = 0;
  PCRE2_SIZE offset = 0;
  Pattern pattern{name,
                  Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bytes.data()), bytes.size(),
                                     options, &error, &offset, nullptr)),
                  false};
  if (!pattern.code) {
    if (error == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    // In a single-byte encoding each byte is one character, as each character of the text was
    // one byte.
    const std::string where = utf8 ? Where(text, offset)
                              : offset >= bytes.size()
                                  ? "at its end"
                                  : "at character " + std::to_string(offset + 1);
    throw BadPattern(name, where + ": " + ErrorMessage(error));
  }
  pattern.jit = pcre2_jit_compile(pattern.code.get(), PCRE2_JIT_COMPLETE) == 0;
  return pattern;
}

bool LineSelection::Matcher::Matches(const Pattern& pattern, std::string_view line) const {
  // A line may be empty with no storage behind it; PCRE2 wants a subject pointer all the same.
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(line.data() != nullptr ? line.data() : "");
  const int result = pattern.jit ? pcre2_jit_match(pattern.code.get(), subject, line.size(), 0, 0,
                                                   data.get(), context.get())
                                 : pcre2_match(pattern.code.get(), subject, line.size(), 0, 0,
                                               data.get(), context.get());
  // 0 is a match too: one whose groups did not fit the match data, which holds none.
  if (result >= 0) return true;
  if (result == PCRE2_ERROR_NOMATCH) return false;
  ThrowMatchFailure(pattern, result);
}

void LineSelection::Matcher::ThrowMatchFailure(const Pattern& pattern, int code) {
  const std::string name = Named(pattern.name);
  switch (code) {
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
  if (keep) m.keep = Matcher::Compile("keep", *keep, options.encoding);
  if (skip) m.skip = Matcher::Compile("skip", *skip, options.encoding);
  // One pair for the whole match is all a yes or no needs.
  m.data = Made<MatchData>([] { return pcre2_match_data_create(1, nullptr); });
  m.context = Made<MatchContext>([] { return pcre2_match_context_create(nullptr); });
  if (options.match_limit != 0) pcre2_set_match_limit(m.context.get(), options.match_limit);
  const bool jit = (m.keep && m.keep->jit) || (m.skip && m.skip->jit);
  if (jit) {
    m.stack = Made<JitStack>(
        [] { return pcre2_jit_stack_create(kJitStackStart, kJitStackMost, nullptr); });
    pcre2_jit_stack_assign(m.context.get(), nullptr, m.stack.get());
  }
}

LineSelection::~LineSelection() = default;
LineSelection::LineSelection(LineSelection&&) noexcept = default;
LineSelection& LineSelection::operator=(LineSelection&&) noexcept = default;

bool LineSelection::Keep(std::string_view line) const {
  const Matcher& m = *matcher_;
  if (m.keep && !m.Matches(*m.keep, line)) return false;
  return !(m.skip && m.Matches(*m.skip, line));
}

}  // namespace kelvane
