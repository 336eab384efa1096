#include "platform/hosting/property_bag.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/automation/check.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/safe_array.h"
#include "platform/hosting/font.h"

namespace glimmeter::hosting {

using automation::AutomationError;
using automation::ComPtr;
using automation::Dispatch;
using automation::SafeArray;
using automation::Variant;
using automation::VarType;

namespace {

constexpr std::string_view kSource = "PropertyBag";

bool IsObjectType(VarType vt) { return vt == automation::VT_DISPATCH || vt == automation::VT_UNKNOWN; }

// ---- what the bag keeps ----------------------------------------------------------

[[noreturn]] void CannotKeep(std::string_view key, std::string_view what) {
  automation::Raise(automation::kErrInvalidPropertyValue, std::string(kSource),
                    "Invalid property value: '" + std::string(key) + "' " + std::string(what));
}

// A font snapshot of the object v holds, or a null object.
Variant SnapshotObject(const Variant& v, std::string_view key) {
  Dispatch* disp = nullptr;
  ComPtr<Dispatch> held;
  if (v.TypeCode() == automation::VT_DISPATCH) {
    disp = v.DispatchValue();
  } else if (automation::Unknown* unk = v.UnknownValue()) {
    held = automation::QueryInterface<Dispatch>(unk);
    if (!held) CannotKeep(key, "holds an object that cannot be saved (only fonts can)");
    disp = held.Get();
  }
  if (!disp) return Variant(static_cast<Dispatch*>(nullptr));
  std::optional<FontDesc> desc = ReadFont(disp);
  if (!desc) CannotKeep(key, "holds an object that cannot be saved (only fonts can)");
  return Variant(StdFont::Create(*desc));
}

// A copy of v that the bag can keep and write as text: references resolved,
// every object replaced by a font snapshot.
// A finite day count past the calendar has no text form to be written in.
void CheckWritableDate(const Variant& v, std::string_view key) {
  const automation::Date d = v.DateValue();
  if (std::isfinite(d.Days) && !d.InRange()) CannotKeep(key, "holds a date outside 0100-01-01 to 9999-12-31");
}

Variant Keepable(const Variant& value, std::string_view key) {
  Variant v = value.Value();
  const VarType vt = v.TypeCode();
  if (IsObjectType(vt)) return SnapshotObject(v, key);
  if (vt == automation::VT_DATE) CheckWritableDate(v, key);
  if (!automation::HasFlag(vt, automation::VT_ARRAY)) return v;
  const VarType element = automation::BaseType(vt);
  if (element == automation::VT_UNKNOWN) CannotKeep(key, "holds an array of unknown objects");
  SafeArray* a = v.ArrayValue();
  if (a && element == automation::VT_DATE)
    for (const Variant& e : a->Elements()) CheckWritableDate(e, key);
  if (!a || (element != automation::VT_VARIANT && element != automation::VT_DISPATCH)) return v;
  std::unique_ptr<SafeArray> copy = a->Clone();
  for (Variant& e : copy->Elements()) e = Keepable(e, key);
  return Variant(std::move(copy));
}

// A copy of a kept value with new font objects, so a reader never shares the
// bag's own.
Variant Fresh(const Variant& v) {
  const VarType vt = v.TypeCode();
  if (vt == automation::VT_DISPATCH) {
    Dispatch* d = v.DispatchValue();
    if (!d) return v;
    std::optional<FontDesc> desc = ReadFont(d);
    GLIM_CHECK(desc.has_value());
    return Variant(StdFont::Create(*desc));
  }
  if (!automation::HasFlag(vt, automation::VT_ARRAY)) return v;
  const VarType element = automation::BaseType(vt);
  SafeArray* a = v.ArrayValue();
  if (!a || (element != automation::VT_VARIANT && element != automation::VT_DISPATCH)) return v;
  std::unique_ptr<SafeArray> copy = a->Clone();
  for (Variant& e : copy->Elements()) e = Fresh(e);
  return Variant(std::move(copy));
}

bool SameValue(const Variant& value, const Variant& defaultValue) {
  const Variant& a = value.Target();
  const Variant& b = defaultValue.Target();
  const bool objA = IsObjectType(a.TypeCode()), objB = IsObjectType(b.TypeCode());
  if (objA || objB) {
    if (!objA || !objB) return false;
    auto identity = [](const Variant& v) -> const void* {
      return automation::Identity(v.TypeCode() == automation::VT_DISPATCH
                                      ? static_cast<automation::Unknown*>(v.DispatchValue())
                                      : v.UnknownValue());
    };
    return identity(a) == identity(b);
  }
  try {
    return automation::Equals(a, b);
  } catch (const AutomationError&) {
    return false;  // arrays, error values, Null: not comparable, so not the default
  }
}

}  // namespace

// ---- the bag -------------------------------------------------------------------------

std::string PropertyBag::Fold(std::string_view key) { return automation::FoldCase(key); }

const PropertyBag::Entry* PropertyBag::Find(std::string_view key) const {
  auto it = m_Index.find(Fold(key));
  return it == m_Index.end() ? nullptr : &m_Entries[it->second];
}

bool PropertyBag::HasKey(std::string_view key) const { return Find(key) != nullptr; }

Variant PropertyBag::ReadProperty(std::string_view key, const Variant& defaultValue) const {
  if (const Entry* e = Find(key)) return Fresh(e->Value);
  if (m_Damage) {
    std::string where = "line " + std::to_string(m_Damage->Line);
    if (!m_Damage->Key.empty()) where += " (key '" + m_Damage->Key + "')";
    automation::Raise(automation::kErrBadFileFormat, std::string(kSource),
                      "Invalid file format: '" + std::string(key) + "' cannot be read, the saved state is damaged at " +
                          where + ": " + m_Damage->What);
  }
  return defaultValue;
}

void PropertyBag::WriteProperty(std::string_view key, const Variant& value, const Variant& defaultValue) {
  const std::string folded = Fold(key);
  auto it = m_Index.find(folded);
  if (!defaultValue.IsMissing() && SameValue(value, defaultValue)) {
    if (it == m_Index.end()) return;
    const std::size_t at = it->second;
    m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(at));
    m_Index.erase(it);
    for (auto& [k, i] : m_Index)
      if (i > at) --i;
    return;
  }
  Variant kept = Keepable(value, key);
  if (it != m_Index.end()) {
    m_Entries[it->second].Value = std::move(kept);
    return;
  }
  m_Entries.push_back({std::string(key), std::move(kept)});
  m_Index.emplace(folded, m_Entries.size() - 1);
}

}  // namespace glimmeter::hosting
