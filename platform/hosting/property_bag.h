// The property bag: the named values a control keeps its state in, and their
// text form.
//
// Keys compare without letter case ("font" finds "Font"). A value equal to
// the default its writer gives is not stored, and a key the bag does not
// hold reads as the default its reader gives, so a bag holds only what
// differs from the defaults. Objects are kept as the standard font object
// only: writing a font stores a copy of it as it is at that moment, and every
// read hands out a new font object, so a bag never shares a font with the
// control that wrote it or the one that reads it.
//
// The text form is one entry a line, in write order, and an `End` line:
//   # comments and blank lines are allowed
//   _extentx = I4 11668
//   Caption = BSTR "Tab\there, \"quoted\""
//   Font = Font("MS Sans Serif", 8.25, weight 400, charset 0, bold False, italic False, underline False, strikethrough False)
//   End
// Values are typed: Empty, Null, Nothing, I2/I4/I1/UI1 n, R4/R8 x, CY 1.2345,
// DATE 2024-01-31T12:00:00 (or the day number where seconds do not hold it;
// a day number past 0100-01-01 .. 9999-12-31 is damage, as it cannot be written),
// BSTR "text", BOOL True/False, ERROR 0x80020004, DECIMAL 1.50, Font(...),
// Array(I4, 0 To 1, 1 To 2) {1, 2, 3, 4} (first index fastest; Array(I4)
// for an array never given a size). Keys are bare words or quoted strings.
//
// A text that is cut short or damaged loads as far as it is sound: the
// entries before the first bad line are kept, and reading any other key
// fails with 321 instead of giving the default, so a load that reads its keys
// in order stops at the first key it cannot trust.
//
// Example:
//   PropertyBag bag;
//   bag.WriteProperty("Count", Variant(std::int32_t{5}), Variant(std::int16_t{0}));
//   std::string text = bag.ToText();
//   PropertyBag back = PropertyBag::FromText(text);
//   back.ReadProperty("count", Variant(std::int16_t{0})).ToInt32();   // 5
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/variant.h"

namespace glimmeter::hosting {

class PropertyBag {
 public:
  struct Entry {
    std::string Key;  // as first written
    automation::Variant Value;    // the bag's own copy; read it with ReadProperty
  };
  // Where a text stopped being sound, and why (1-based line; the key of
  // that line when it could be read).
  struct Corruption {
    std::size_t Line = 0;
    std::string Key;
    std::string What;
  };

  PropertyBag() = default;

  // The value stored under key (a font as a new font object), or
  // defaultValue when the bag holds no such key. In a bag read from a damaged
  // text, a key that is not among the sound entries fails with 321 "Invalid
  // file format", naming the key and the bad line.
  automation::Variant ReadProperty(std::string_view key, const automation::Variant& defaultValue) const;

  // Stores value (references resolved) under key, or removes the key when
  // value equals defaultValue: objects when they are the very same object,
  // other values by automation equality (values that cannot be compared
  // count as different); a default of Variant::Missing() (none given) stores
  // every value. A key already present keeps its place. A value the bag
  // cannot keep (an object that is no font, an array of unknowns, a date
  // outside 0100-01-01 .. 9999-12-31) fails with 380 and changes nothing.
  void WriteProperty(std::string_view key, const automation::Variant& value, const automation::Variant& defaultValue);

  bool HasKey(std::string_view key) const;
  // In write order.
  const std::vector<Entry>& Entries() const { return m_Entries; }

  // The text form (see above), ending with the End line.
  std::string ToText() const;
  // Reads a text form. Never fails: a damaged text gives the sound entries
  // before the damage and records it (see Damage).
  static PropertyBag FromText(std::string_view text);

  bool IsCorrupt() const { return m_Damage.has_value(); }
  const std::optional<Corruption>& Damage() const { return m_Damage; }

 private:
  static std::string Fold(std::string_view key);
  const Entry* Find(std::string_view key) const;

  std::vector<Entry> m_Entries;
  std::unordered_map<std::string, std::size_t> m_Index;  // folded key -> entry
  std::optional<Corruption> m_Damage;
};

}  // namespace glimmeter::hosting
