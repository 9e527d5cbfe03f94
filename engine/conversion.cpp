/*
 * Keeps the list of conversions and builds Conversion objects from its entries. One macro row
 * yields both the declaration and the entry in kConversions, which FindConversion searches by
 * name. A Conversion copies the mask data it is given and runs the code that its type's make
 * returns.
 */
#include "engine/conversion.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kelvane {

// The conversions, each defined in its own file. A new one is its name here, in the order the
// command line's help and the window list them.
#define KELVANE_EVERY_CONVERSION(ROW) ROW(kMaskConversion) ROW(kNumbersConversion)

#define KELVANE_DECLARE_CONVERSION(name) extern const ConversionType name;
KELVANE_EVERY_CONVERSION(KELVANE_DECLARE_CONVERSION)
#undef KELVANE_DECLARE_CONVERSION

namespace {

#define KELVANE_LIST_CONVERSION(name) &name,
constexpr const ConversionType* kConversions[] = {
    KELVANE_EVERY_CONVERSION(KELVANE_LIST_CONVERSION)};
#undef KELVANE_LIST_CONVERSION

}  // namespace

std::span<const ConversionType* const> Conversions() { return kConversions; }

const ConversionType* FindConversion(std::string_view name) {
  for (const ConversionType* type : kConversions) {
    if (type->name == name) return type;
  }
  return nullptr;
}

const ConversionType& MaskConversion() { return kMaskConversion; }
const ConversionType& NumbersConversion() { return kNumbersConversion; }

// code_ has to stay the last member declared: members are initialised in that order, and make is
// handed the four before it.
Conversion::Conversion(const ConversionType& type, const ColumnTable& table, MaskOptions options,
                       Encoding encoding, ColumnTypes types)
    : type_(&type),
      table_(table),
      options_(options),
      encoding_(encoding),
      types_(std::move(types)),
      code_(type.make({table_, options_, encoding_, types_})) {}

Conversion Conversion::Of(const ConversionType& type, const ColumnTable& table, MaskOptions options,
                          Encoding encoding, ColumnTypes types) {
  // The caller's table, options and types are dropped here, so the accessors report defaults for
  // such a conversion.
  if (!type.takes_mask) return {type, {}, {}, encoding, {}};
  return {type, table, options, encoding, std::move(types)};
}

// The line is left open, and the caller has to end it. A filter gets the bytes cut wherever a
// block's room ends, so it must not depend on neighbouring bytes and must write exactly as many as
// it reads.
void WritePieces(std::string_view bytes, LineWriter& out,
                 void (*filter)(const char* in, char* out, std::size_t size)) {
  while (!bytes.empty()) {
    const std::span<char> room = out.Extend();
    const std::size_t n = std::min(room.size(), bytes.size());
    if (filter != nullptr) {
      filter(bytes.data(), room.data(), n);
    } else {
      std::memcpy(room.data(), bytes.data(), n);
    }
    out.Extended(n);
    bytes.remove_prefix(n);
  }
}

}  // namespace kelvane
