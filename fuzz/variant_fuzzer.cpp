// The value conversions: a value of any type, made from raw bytes or read
// from text, is converted to every type and to its text, number and Boolean
// forms, and compared. Whatever the value, each conversion gives a value or
// fails with a numbered automation error, never anything else; a conversion
// to the value's own type keeps it; an integer written as text reads back.
//
// Input: the first byte picks how the value is made, the rest is its payload.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/variant.h"

namespace {

using namespace glimmeter::automation;

template <typename T>
T Raw(std::string_view payload) {
  T value{};
  std::memcpy(&value, payload.data(), std::min(sizeof value, payload.size()));
  return value;
}

std::optional<Variant> Make(std::uint8_t how, std::string_view payload) {
  switch (how % 17) {
    case 0: return Variant();
    case 1: return Variant::Null();
    case 2: return Variant(Raw<std::int16_t>(payload));
    case 3: return Variant(Raw<std::int32_t>(payload));
    case 4: return Variant(Raw<float>(payload));
    case 5: return Variant(Raw<double>(payload));
    case 6: return Variant(Currency{Raw<std::int64_t>(payload)});
    case 7: return Variant(Date{Raw<double>(payload)});
    case 8: return Variant(std::string(payload));
    case 9: return Variant(!payload.empty() && (payload[0] & 1));
    case 10: return Variant::Error(Raw<HResult>(payload));
    case 11: {
      Decimal d;
      d.Scale = static_cast<std::uint8_t>(Raw<std::uint8_t>(payload) % 29);
      d.Negative = payload.size() > 1 && (payload[1] & 1);
      if (payload.size() > 2) {
        d.Hi = Raw<std::uint32_t>(payload.substr(2));
        if (payload.size() > 6) d.Lo = Raw<std::uint64_t>(payload.substr(6));
      }
      return Variant(d);
    }
    case 12: return Variant(Raw<std::int8_t>(payload));
    case 13: return Variant(Raw<std::uint8_t>(payload));
    case 14: {
      std::optional<Currency> c = Currency::Parse(payload);
      return c ? std::optional<Variant>(Variant(*c)) : std::nullopt;
    }
    case 15: {
      std::optional<Date> d = Date::Parse(payload);
      return d ? std::optional<Variant>(Variant(*d)) : std::nullopt;
    }
    default: {
      std::optional<Decimal> d = Decimal::Parse(payload);
      return d ? std::optional<Variant>(Variant(*d)) : std::nullopt;
    }
  }
}

// Runs a conversion; a failure must be an automation error with a number.
template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    GLIM_CHECK(e.Number() > 0);
  }
}

constexpr VarType kTargets[] = {VT_EMPTY, VT_NULL, VT_I2,      VT_I4, VT_R4, VT_R8,  VT_CY,     VT_DATE,
                                VT_BSTR,  VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_ERROR, VT_VARIANT};

bool IsInteger(VarType vt) { return vt == VT_I1 || vt == VT_UI1 || vt == VT_I2 || vt == VT_I4; }

bool IsNaN(const Variant& v) {
  return (v.Type() == VT_R4 && std::isnan(v.R4())) || (v.Type() == VT_R8 && std::isnan(v.R8())) ||
         (v.Type() == VT_DATE && std::isnan(v.DateValue().Days));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<Variant> made;
  Try([&] { made = Make(data[0], payload); });
  if (!made) return 0;
  const Variant& v = *made;

  for (VarType target : kTargets) Try([&] { (void)v.ChangeType(target); });
  Try([&] { (void)v.ToString(); });
  Try([&] { std::string out = "x"; v.AppendString(out); });
  Try([&] { (void)v.ToInt32(); });
  Try([&] { (void)v.ToInt16(); });
  Try([&] { (void)v.ToDouble(); });
  Try([&] { (void)v.ToBool(); });
  Try([&] { (void)Equals(v, v); });
  Try([&] { (void)Equals(v, Variant(std::string(payload))); });
  Try([&] { (void)Equals(v, Variant(std::int32_t{0})); });

  // What must hold for the values that convert at all.
  if (v.Type() != VT_NULL && v.Type() != VT_ERROR && !IsNaN(v)) {
    Try([&] {
      const Variant same = v.ChangeType(v.Type());
      GLIM_CHECK(same.Type() == v.Type());
      GLIM_CHECK(Equals(same, v));
    });
  }
  if (IsInteger(v.Type())) {
    const Variant back = Variant(v.ToString()).ChangeType(v.Type());
    GLIM_CHECK(Equals(back, v));
  }
  return 0;
}
