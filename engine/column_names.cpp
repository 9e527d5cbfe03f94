/*
 * Turns a typed list of column names into a header row. ParseNameList splits the record into
 * names, UniqueNames fills empty ones and sets repeats apart, and HeaderRow formats a list as one
 * row. The functions share no state and do not call each other, so a caller that wants distinct
 * names in the row passes them through UniqueNames first.
 */
#include "engine/column_names.h"

#include <algorithm>
#include <set>

#include "engine/column_mask.h"
#include "engine/field_format.h"

namespace kelvane {

std::optional<std::vector<std::string>> ParseNameList(std::string_view record, std::string* fault) {
  const auto fail = [fault](const char* why) -> std::optional<std::vector<std::string>> {
    if (fault != nullptr) *fault = why;
    return std::nullopt;
  };
  std::vector<std::string> names;
  std::size_t at = 0;
  for (;;) {
    while (at < record.size() && record[at] == ' ') ++at;
    std::string name;
    if (at < record.size() && record[at] == '"') {
      for (++at;; ++at) {
        if (at == record.size()) return fail("a quote is left open");
        if (record[at] != '"') {
          name += record[at];
        } else if (at + 1 < record.size() && record[at + 1] == '"') {
          name += '"';
          // The loop's own step then passes the second quote, so the pair adds one quote to the
          // name.
          ++at;
        } else {
          break;
        }
      }
      ++at;
      while (at < record.size() && record[at] == ' ') ++at;
      if (at < record.size() && record[at] != ',') {
        return fail("text after a closing quote; a quoted name ends its field");
      }
    } else {
      // Without a further comma, find gives npos and the minimum turns it into the record's end.
      // After a trailing comma the piece is empty, so "a," gives two names, and an empty record
      // gives one empty name.
      const std::size_t end = std::min(record.find(',', at), record.size());
      name = TrimBlanks(record.substr(at, end - at));
      at = end;
    }
    names.push_back(std::move(name));
    if (at >= record.size()) return names;
    ++at;  // the comma
  }
}

std::vector<std::string> UniqueNames(std::vector<std::string> names) {
  // Done before repeats are sought, since a filled-in name can clash too: an empty name followed
  // by "column_1" gives column_1 and column_1_2.
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty()) names[k] = "column_" + std::to_string(k + 1);
  }
  std::set<std::string> taken;
  for (std::string& name : names) {
    if (!taken.insert(name).second) {
      // The first free suffix, also past names that already end in one.
      for (int n = 2;; ++n) {
        std::string tried = name + '_' + std::to_string(n);
        if (taken.insert(tried).second) {
          name = std::move(tried);
          break;
        }
      }
    }
  }
  return names;
}

std::string HeaderRow(const std::vector<std::string>& names, OutputFormat format) {
  // The names laid side by side as a line, each a column of it: the mask's own formatting then
  // makes each one a field exactly as it makes a piece.
  std::string line;
  ColumnTable table;
  for (const std::string& name : names) {
    // The table's arrays end at this count, so later names are left out. For "id" and "name" the
    // line becomes "idname", with Start 1 and 3 and Width 2 and 4.
    if (table.Count == ColumnTable::kMaxColumns) break;
    ++table.Count;
    table.Start[table.Count] = static_cast<std::int32_t>(line.size() + 1);
    table.Width[table.Count] = static_cast<std::int32_t>(name.size());
    line += name;
  }
  if (table.Count == 0) return {};
  std::string row(MostFieldBytes(format, line.size(), table.Count) +
                      static_cast<std::size_t>(table.Count) + kMaskSlack,
                  '\0');
  row.resize(ApplyFields(line, table, MaskOptions{.format = format}, row.data()));
  return row;
}

}  // namespace kelvane
