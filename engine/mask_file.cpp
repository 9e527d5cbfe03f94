/*
 * Converts between RunSettings and the text of a saved mask. Both Read overloads end in Parse: the
 * file is gathered block by block, tested after each block for its beginning and its size, then
 * parsed as one string. Parse hands each value to its key's set function, and Text asks the same
 * kind of entry for its default test and its value, so neither knows a single setting's syntax.
 * Faults in a file carry the path and kBadMaskFile; a setting that Text cannot write is
 * kInvalidArgument.
 */
#include "engine/mask_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/mask_text.h"
#include "engine/prepared_run.h"
#include "textfile/file_system.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr std::string_view kFirstLine = "kelvane-mask=1";
constexpr std::string_view kVersionKey = "kelvane-mask";

std::string Quoted(std::string_view text) { return '"' + EscapeControls(text) + '"'; }

// Whether `text`, the beginning of a file, may still be the beginning of a mask file.
bool MayBeginMaskFile(std::string_view text) {
  // A read may deliver only the first byte or two of the byte-order mark, which must not count as
  // a wrong beginning; empty text passes too.
  if (text.size() < kUtf8Bom.size() && kUtf8Bom.starts_with(text)) return true;
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  // Only the length both have is compared: "kelv" still passes, while "kelx" fails at once.
  const std::size_t n = std::min(text.size(), kFirstLine.size());
  return text.substr(0, n) == kFirstLine.substr(0, n);
}

}  // namespace

RunSettings MaskFile::Parse(std::string_view text, const std::string& path) {
  const auto fail = [&path](std::size_t line, const std::string& fault) {
    return NumberedError(ErrorNumber::kBadMaskFile, path,
                         "line " + std::to_string(line) + ": " + fault);
  };
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (text.empty()) {
    throw fail(1, "the file is empty; the first line must be " + Quoted(kFirstLine));
  }

  RunSettings settings;
  // The first line gives the version, which no later line may give again.
  std::vector<std::string_view> seen = {kVersionKey};
  // Counts from 1 inside the loop and outlives it, so that a missing mask is reported at the last
  // line read.
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // One CR goes, and only before an LF: "a\r\r\n" keeps a CR, as does a last line "a\r" without
    // an LF, and the next check refuses both.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    // A listing given by mistake, its lines ended by CR alone, is no mask file first of all.
    if (number == 1 && !line.starts_with(kFirstLine) &&
        !line.starts_with(std::string(kVersionKey) + '=')) {
      throw fail(number, "not a mask file; the first line must be " + Quoted(kFirstLine));
    }
    // These three checks come before comments are passed over, so they hold for '#' lines as well.
    if (line.find('\r') != line.npos) throw fail(number, "a CR without an LF after it");
    if (line.find('\0') != line.npos) throw fail(number, "a NUL byte");
    if (!IsUtf8(line)) throw fail(number, "not UTF-8");
    if (number == 1) {
      // The whole line must match: "kelvane-mask=10" begins like the first line but is reported
      // below as version "10".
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
    // The version key is never looked up; since seen holds it from the start, a second one is
    // reported as a duplicate, not as unknown.
    const SettingKey* setting = key == kVersionKey ? nullptr : FindSettingKey(key);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      throw fail(number, "duplicate key " + Quoted(key));
    }
    if (setting == nullptr) throw fail(number, "unknown key " + Quoted(key));
    seen.push_back(setting->key);
    if (!setting->set(settings, value)) {
      throw fail(number, std::string(key) + ' ' + Quoted(value) + " is not " + setting->choices());
    }
  }
  if (std::find(seen.begin(), seen.end(), "mask") == seen.end()) {
    throw fail(number, "the file ends without a \"mask\" key");
  }
  // The throw inside this block lands in the handler below, whose number test lets it out again; a
  // NumberedError with another number is dropped and the settings are returned.
  try {
    if (const std::optional<SettingsFault> fault = MaskSettingsFault(settings)) {
      throw NumberedError(ErrorNumber::kBadMaskFile, path, fault->text);
    }
  } catch (const NumberedError& error) {
    if (error.number() == ErrorNumber::kBadMaskFile) throw;
    // A mask with too many columns is the run's to report, as for a mask typed.
  }
  return settings;
}

RunSettings MaskFile::Read(FileSystem& files, const std::string& path) {
  const std::unique_ptr<File> file = files.OpenForReading(path);
  return Read(*file, path);
}

RunSettings MaskFile::Read(File& file, const std::string& path) {
  const auto too_large = [&path] {
    return NumberedError(
        ErrorNumber::kBadMaskFile, path,
        "too large: a mask file holds at most " + std::to_string(kMostBytes >> 20) + " MiB");
  };
  // Exactly kMostBytes is allowed. Where no size is known, the check in the loop sets the limit,
  // after at most one block too many.
  if (const std::optional<std::uint64_t> size = file.Size(); size && *size > kMostBytes) {
    throw too_large();
  }
  std::string text;
  std::array<char, 4096> block;
  while (const std::size_t n = file.Read(block)) {
    text.append(block.data(), n);
    // A file that does not begin as a mask file, a large listing given by mistake say, is
    // refused without reading the rest of it: Parse fails on its first line.
    if (!MayBeginMaskFile(text)) return Parse(text, path);
    if (text.size() > kMostBytes) throw too_large();
  }
  // Reached only once a read returns 0; the early return and the throws above make no Close call.
  file.Close();
  return Parse(text, path);
}

std::string MaskFile::Text(const RunSettings& settings) {
  std::string text(kFirstLine);
  text += '\n';
  for (const SettingKey& setting : SettingKeys()) {
    if (setting.is_default(settings)) continue;
    const std::string value = setting.get(settings).value_or(std::string());
    // An LF would split the value into two lines and a CR at its end would be lost to Parse. The
    // length 3 is given because the NUL would otherwise end the set of characters.
    const bool fits =
        IsUtf8(value) && value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos;
    if (!fits) {
      throw NumberedError(ErrorNumber::kInvalidArgument, {},
                          "a mask file cannot hold a " + std::string(setting.key) +
                              " with a CR, an LF, a NUL or bytes that are not UTF-8");
    }
    text += setting.key;
    text += '=';
    text += value;
    text += '\n';
  }
  return text;
}

}  // namespace kelvane
