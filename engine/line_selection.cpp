#include "engine/line_selection.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/mask_text.h"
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

// `text`, UTF-8, as it is, checked.
EncodedText CheckUtf8(std::string_view text) {
  EncodedText checked;
  for (std::size_t character = 1, at = 0; at < text.size(); ++character) {
    const std::size_t length = FirstCodePoint(text.substr(at)).length;
    if (length == 0) {
      checked.bad_character = character;
      return checked;
    }
    at += length;
  }
  checked.bytes = text;
  return checked;
}

// The bytes of character `number`, counted from 1, of `text`: one byte for a byte that does not
// begin a well-formed UTF-8 sequence.
std::string_view CharacterAt(std::string_view text, std::size_t number) {
  for (; number > 1 && !text.empty(); --number) {
    text.remove_prefix(std::max<std::size_t>(FirstCodePoint(text).length, 1));
  }
  return text.substr(0, std::max<std::size_t>(FirstCodePoint(text).length, 1));
}

// "U+20AC" for the character at the start of `text`.
std::string CodePointName(std::string_view text) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "U+%04X",
                static_cast<unsigned>(FirstCodePoint(text).value));
  return name.data();
}

}  // namespace

EncodedText EncodeLatin1(std::string_view text) {
  EncodedText encoded;
  encoded.bytes.reserve(text.size());
  for (std::size_t character = 1; !text.empty(); ++character) {
    const CodePoint point = FirstCodePoint(text);
    if (point.length == 0 || point.value > 0xff) {
      encoded.bad_character = character;
      return encoded;
    }
    encoded.bytes += static_cast<char>(point.value);
    text.remove_prefix(point.length);
  }
  return encoded;
}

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

  static Pattern Compile(std::string_view name, const std::string& text, bool utf8);
  // Whether `pattern` matches somewhere in `line`.
  bool Matches(const Pattern& pattern, std::string_view line) const;
  [[noreturn]] static void ThrowMatchFailure(const Pattern& pattern, int code);
};

LineSelection::Matcher::Pattern LineSelection::Matcher::Compile(std::string_view name,
                                                                const std::string& text,
                                                                bool utf8) {
  // (*UCP) and, for bytes, (*UTF) at the start of a pattern are refused: \d stays 0 to 9, and a
  // JIT-compiled pattern in UTF mode must never see bytes that are not UTF-8.
  const std::uint32_t options =
      PCRE2_NEVER_UCP | (utf8 ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF : PCRE2_NEVER_UTF);
  EncodedText encoded = utf8 ? CheckUtf8(text) : EncodeLatin1(text);
  if (encoded.bad_character != 0) {
    const std::string_view bad = CharacterAt(text, encoded.bad_character);
    std::string fault = "at character " + std::to_string(encoded.bad_character) + ": ";
    if (FirstCodePoint(bad).length == 0) {
      fault += "not UTF-8";
    } else {
      fault += '"' + std::string(bad) + "\" (" + CodePointName(bad) + ") is not in Latin-1";
    }
    throw BadPattern(name, fault);
  }
  const std::string& bytes = encoded.bytes;

  int error = 0;
  PCRE2_SIZE offset = 0;
  Pattern pattern{name,
                  Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bytes.data()), bytes.size(),
                                     options, &error, &offset, nullptr)),
                  false};
  if (!pattern.code) {
    if (error == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    // In Latin-1 each byte is one character, as each character of the text was one byte.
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
  if (keep) m.keep = Matcher::Compile("keep", *keep, options.utf8);
  if (skip) m.skip = Matcher::Compile("skip", *skip, options.utf8);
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
