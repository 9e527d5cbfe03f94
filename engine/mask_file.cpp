#include "engine/mask_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/mask_text.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr std::string_view kFirstLine = "kelvane-mask=1";
constexpr std::string_view kVersionKey = "kelvane-mask";
constexpr std::string_view kMaskKey = "mask";
constexpr std::string_view kFormatKey = "format";
constexpr std::string_view kTrimKey = "trim";
constexpr std::string_view kKeepKey = "keep";
constexpr std::string_view kSkipKey = "skip";
constexpr std::string_view kFormFeedKey = "ignore-form-feed";
constexpr std::string_view kEncodingKey = "encoding";
constexpr std::string_view kLineEndsKey = "lf-ends-lines";
constexpr std::string_view kNewlineKey = "output-newline";
constexpr std::string_view kKeys[] = {kVersionKey,  kMaskKey,   kFormatKey,   kTrimKey,
                                      kKeepKey,     kSkipKey,   kFormFeedKey, kEncodingKey,
                                      kLineEndsKey, kNewlineKey};

std::string Quoted(std::string_view text) { return '"' + EscapeControls(text) + '"'; }

// Whether `text`, the beginning of a file, may still be the beginning of a mask file.
bool MayBeginMaskFile(std::string_view text) {
  if (text.size() < kUtf8Bom.size() && kUtf8Bom.starts_with(text)) return true;
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  const std::size_t n = std::min(text.size(), kFirstLine.size());
  return text.substr(0, n) == kFirstLine.substr(0, n);
}

}  // namespace

std::string EncodingChoices() {
  std::string names;
  for (std::size_t i = 0; i < kAllEncodings.size(); ++i) {
    if (i > 0) names += i + 1 == kAllEncodings.size() ? " or " : ", ";
    names += EncodingName(kAllEncodings[i]);
  }
  return names;
}

MaskFile MaskFile::Parse(std::string_view text, const std::string& path) {
  const auto fail = [&path](std::size_t line, const std::string& fault) {
    return NumberedError(ErrorNumber::kBadMaskFile, path,
                         "line " + std::to_string(line) + ": " + fault);
  };
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (text.empty()) {
    throw fail(1, "the file is empty; the first line must be " + Quoted(kFirstLine));
  }

  MaskFile file;
  // The first line gives the version, which no later line may give again.
  std::vector<std::string_view> seen = {kVersionKey};
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    if (line.find('\r') != line.npos) throw fail(number, "a CR without an LF after it");
    if (line.find('\0') != line.npos) throw fail(number, "a NUL byte");
    if (!IsUtf8(line)) throw fail(number, "not UTF-8");
    if (number == 1) {
      if (line == kFirstLine) continue;
      if (line.starts_with(std::string(kVersionKey) + '=')) {
        throw fail(number, "version " + Quoted(line.substr(kVersionKey.size() + 1)) +
                               " is not supported; this program reads version 1");
      }
      throw fail(number, "not a mask file; the first line must be " + Quoted(kFirstLine));
    }
    if (line.empty() || line.front() == '#') continue;

    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) throw fail(number, "no \"=\" in " + Quoted(line));
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      throw fail(number, "unknown key " + Quoted(key));
    }
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      throw fail(number, "duplicate key " + Quoted(key));
    }
    seen.push_back(key);
    const auto flag = [&] {
      if (value != "true" && value != "false") {
        throw fail(number, std::string(key) + ' ' + Quoted(value) + " is not true or false");
      }
      return value == "true";
    };
    if (key == kMaskKey) {
      file.mask = value;
    } else if (key == kFormatKey) {
      const std::optional<OutputFormat> format = FormatNamed(value);
      if (!format) throw fail(number, "format " + Quoted(value) + " is not blank, tsv or csv");
      file.options.format = *format;
    } else if (key == kTrimKey) {
      file.options.trim = flag();
    } else if (key == kKeepKey) {
      file.keep = value;
    } else if (key == kSkipKey) {
      file.skip = value;
    } else if (key == kFormFeedKey) {
      file.ignore_form_feed = flag();
    } else if (key == kEncodingKey) {
      const std::optional<Encoding> encoding = ParseEncoding(value);
      if (!encoding) {
        throw fail(number, "encoding " + Quoted(value) + " is not " + EncodingChoices());
      }
      file.encoding = *encoding;
    } else if (key == kLineEndsKey) {
      file.line_ends = flag() ? LineEnds::kCrOrLf : LineEnds::kCr;
    } else if (key == kNewlineKey) {
      const std::optional<Newline> newline = ParseNewline(value);
      if (!newline) throw fail(number, "output-newline " + Quoted(value) + " is not crlf or lf");
      file.newline = *newline;
    }
  }
  const bool has_mask = std::find(seen.begin(), seen.end(), kMaskKey) != seen.end();
  if (!has_mask) throw fail(number, "the file ends without a " + Quoted(kMaskKey) + " key");
  return file;
}

MaskFile MaskFile::Read(FileSystem& files, const std::string& path) {
  const std::unique_ptr<File> file = files.OpenForReading(path);
  std::string text;
  std::array<char, 4096> block;
  while (const std::size_t n = file->Read(block)) {
    text.append(block.data(), n);
    // A file that does not begin as a mask file, a large listing given by mistake say, is
    // refused without reading the rest of it: Parse fails on its first line.
    if (!MayBeginMaskFile(text)) return Parse(text, path);
  }
  file->Close();
  return Parse(text, path);
}

std::string MaskFile::Text() const {
  std::string text(kFirstLine);
  text += '\n';
  const auto add = [&text](std::string_view key, std::string_view value) {
    const bool fits =
        IsUtf8(value) && value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos;
    if (!fits) {
      throw NumberedError(ErrorNumber::kInvalidArgument, {},
                          "a mask file cannot hold a " + std::string(key) +
                              " with a CR, an LF, a NUL or bytes that are not UTF-8");
    }
    text += key;
    text += '=';
    text += value;
    text += '\n';
  };
  add(kMaskKey, mask);
  const MaskOptions defaults;
  if (options.format != defaults.format) add(kFormatKey, FormatName(options.format));
  if (options.trim != defaults.trim) add(kTrimKey, options.trim ? "true" : "false");
  if (keep) add(kKeepKey, *keep);
  if (skip) add(kSkipKey, *skip);
  if (ignore_form_feed) add(kFormFeedKey, "true");
  if (encoding != Encoding::kLatin1) add(kEncodingKey, EncodingName(encoding));
  if (line_ends != LineEnds::kCr) add(kLineEndsKey, "true");
  if (newline != Newline::kCrLf) add(kNewlineKey, NewlineName(newline));
  return text;
}

}  // namespace kelvane
