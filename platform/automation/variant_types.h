// The automation type codes, and one table of what each of them is.
//
// Every question about a type code (is it a number, may an array hold it,
// does a value of it own storage, how is it named) is answered from
// kTypeFacts, so a new type is one row there.
//
// Example:
//   const TypeFacts* f = FindTypeFacts(VT_I2);
//   f->Name;          // "I2"
//   f->HostName;      // "Integer"
//   IsNumberType(VT_DATE);   // false: a date reads as a number but is none
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glimmeter::automation {

enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Cy = 6,
  Date = 7,
  Bstr = 8,
  Dispatch = 9,
  Error = 10,
  Bool = 11,
  Variant = 12,
  Unknown = 13,
  Decimal = 14,
  I1 = 16,
  UI1 = 17,
  Array = 0x2000,
  ByRef = 0x4000,
};

constexpr VarType operator|(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr VarType operator&(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<std::uint16_t>(a) & static_cast<std::uint16_t>(b));
}
constexpr bool HasFlag(VarType vt, VarType flag) { return (vt & flag) == flag; }
// The type without VT_ARRAY and VT_BYREF.
constexpr VarType BaseType(VarType vt) { return vt & static_cast<VarType>(0x0FFF); }
constexpr std::uint16_t Code(VarType vt) { return static_cast<std::uint16_t>(vt); }
constexpr VarType WithoutByRef(VarType vt) { return static_cast<VarType>(Code(vt) & 0xBFFFu); }

inline constexpr VarType VT_EMPTY = VarType::Empty;
inline constexpr VarType VT_NULL = VarType::Null;
inline constexpr VarType VT_I2 = VarType::I2;
inline constexpr VarType VT_I4 = VarType::I4;
inline constexpr VarType VT_R4 = VarType::R4;
inline constexpr VarType VT_R8 = VarType::R8;
inline constexpr VarType VT_CY = VarType::Cy;
inline constexpr VarType VT_DATE = VarType::Date;
inline constexpr VarType VT_BSTR = VarType::Bstr;
inline constexpr VarType VT_DISPATCH = VarType::Dispatch;
inline constexpr VarType VT_ERROR = VarType::Error;
inline constexpr VarType VT_BOOL = VarType::Bool;
inline constexpr VarType VT_VARIANT = VarType::Variant;
inline constexpr VarType VT_UNKNOWN = VarType::Unknown;
inline constexpr VarType VT_DECIMAL = VarType::Decimal;
inline constexpr VarType VT_I1 = VarType::I1;
inline constexpr VarType VT_UI1 = VarType::UI1;
inline constexpr VarType VT_ARRAY = VarType::Array;
inline constexpr VarType VT_BYREF = VarType::ByRef;

// What one type code (without VT_ARRAY and VT_BYREF) is.
struct TypeFacts {
  VarType Type;
  std::string_view Name;      // in text forms and scripts: "I4"
  std::string_view HostName;  // as the host language shows it: "Long"
  bool Numeric;       // reads as a number in conversions and comparisons (Empty as 0, True as -1)
  bool Number;        // a number proper: an integer, a float, currency or a decimal
  bool Plain;         // data with a payload of its own: not Empty or Null, no object, no variant
  bool ArrayElement;  // an array may hold it
  bool OwnsStorage;   // a value of it owns what a copy duplicates or counts
  std::uint8_t Bytes; // a payload copied as bytes: its size; 0 for strings, objects, variants
};

// clang-format off
inline constexpr TypeFacts kTypeFacts[] = {
    // type        name        host name   numeric number plain  element owns   bytes
    {VT_EMPTY,    "EMPTY",    "Empty",    true,   false, false, false,  false, 0},
    {VT_NULL,     "NULL",     "Null",     false,  false, false, false,  false, 0},
    {VT_I2,       "I2",       "Integer",  true,   true,  true,  true,   false, 2},
    {VT_I4,       "I4",       "Long",     true,   true,  true,  true,   false, 4},
    {VT_R4,       "R4",       "Single",   true,   true,  true,  true,   false, 4},
    {VT_R8,       "R8",       "Double",   true,   true,  true,  true,   false, 8},
    {VT_CY,       "CY",       "Currency", true,   true,  true,  true,   false, 8},
    {VT_DATE,     "DATE",     "Date",     true,   false, true,  true,   false, 8},
    {VT_BSTR,     "BSTR",     "String",   false,  false, true,  true,   true,  0},
    {VT_DISPATCH, "DISPATCH", "Object",   false,  false, false, true,   true,  0},
    {VT_ERROR,    "ERROR",    "Error",    false,  false, true,  true,   false, 4},
    {VT_BOOL,     "BOOL",     "Boolean",  true,   false, true,  true,   false, 2},
    {VT_VARIANT,  "VARIANT",  "Variant",  false,  false, false, true,   false, 0},
    {VT_UNKNOWN,  "UNKNOWN",  "Unknown",  false,  false, false, true,   true,  0},
    {VT_DECIMAL,  "DECIMAL",  "Decimal",  true,   true,  true,  true,   false, 16},
    {VT_I1,       "I1",       "SByte",    true,   true,  true,  true,   false, 1},
    {VT_UI1,      "UI1",      "Byte",     true,   true,  true,  true,   false, 1},
};
// clang-format on

namespace type_facts_detail {
// Row of each code below 32, -1 where there is none.
inline constexpr std::size_t kCodes = 32;
inline constexpr auto kRowOfCode = [] {
  std::array<std::int8_t, kCodes> rows{};
  rows.fill(-1);
  for (std::size_t i = 0; i < std::size(kTypeFacts); ++i)
    rows[Code(kTypeFacts[i].Type)] = static_cast<std::int8_t>(i);
  return rows;
}();
}  // namespace type_facts_detail

// The row of a type code, or null for VT_ARRAY or VT_BYREF forms and codes
// that name no type.
constexpr const TypeFacts* FindTypeFacts(VarType vt) noexcept {
  const std::uint16_t code = Code(vt);
  if (code >= type_facts_detail::kCodes) return nullptr;
  const std::int8_t row = type_facts_detail::kRowOfCode[code];
  return row < 0 ? nullptr : &kTypeFacts[row];
}

// Whether a type code has a fact: HasFact(vt, &TypeFacts::Numeric).
constexpr bool HasFact(VarType vt, bool TypeFacts::*fact) noexcept {
  const TypeFacts* f = FindTypeFacts(vt);
  return f && f->*fact;
}
constexpr bool IsNumericType(VarType vt) noexcept { return HasFact(vt, &TypeFacts::Numeric); }
constexpr bool IsNumberType(VarType vt) noexcept { return HasFact(vt, &TypeFacts::Number); }
constexpr bool IsPlainType(VarType vt) noexcept { return HasFact(vt, &TypeFacts::Plain); }
constexpr bool IsArrayElementType(VarType vt) noexcept { return HasFact(vt, &TypeFacts::ArrayElement); }

// The name of a type code: "I4", "BSTR", ...; and back.
std::string_view VarTypeName(VarType vt) noexcept;
std::optional<VarType> VarTypeFromName(std::string_view name) noexcept;

// The codes below 32 whose values own storage, one bit each.
inline constexpr std::uint32_t kOwningTypeBits = [] {
  std::uint32_t bits = 0;
  for (const TypeFacts& f : kTypeFacts)
    if (f.OwnsStorage) bits |= 1u << Code(f.Type);
  return bits;
}();

}  // namespace glimmeter::automation
