#pragma once

#include <optional>
#include <string_view>

namespace kelvane {

// How the mask joins the pieces it cuts from a line into one output line.
enum class OutputFormat {
  kBlank,  // joined by one blank, the pieces as they are
  kTsv,    // joined by a tab; a tab or an LF in a piece becomes a blank
  kCsv,    // RFC 4180: joined by commas, a piece with a comma, a '"' or an LF quoted
};

// What the mask conversion makes of its pieces. The default is Kelvane's own output.
struct MaskOptions {
  OutputFormat format = OutputFormat::kBlank;
  // Whether the blanks (code 32) at both ends of each piece go, before the format applies.
  bool trim = false;

  friend bool operator==(const MaskOptions&, const MaskOptions&) = default;
};

// The name of `format` on the command line and in a mask file: "blank", "tsv" or "csv".
std::string_view FormatName(OutputFormat format);
// The format named `name`, or nothing for a name that is none of FormatName's.
std::optional<OutputFormat> FormatNamed(std::string_view name);

}  // namespace kelvane
