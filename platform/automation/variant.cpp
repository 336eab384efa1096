#include "platform/automation/variant.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/automation/check.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/safe_array.h"

namespace glimmeter::automation {

namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr long double kCurrencyScale = 10000.0L;

// Number text is the invariant form whatever locale the host set: a Qt
// program takes LC_NUMERIC from the environment, where "1.5" may read as 1.
locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A number in the invariant form: blanks around, sign, digits, one '.',
// exponent. Returns nullopt for anything else.
std::optional<long double> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  std::string buf(text);
  std::size_t i = 0;
  if (buf[i] == '+' || buf[i] == '-') ++i;
  bool digits = false;
  while (i < buf.size() && std::isdigit(static_cast<unsigned char>(buf[i]))) ++i, digits = true;
  if (i < buf.size() && buf[i] == '.') {
    ++i;
    while (i < buf.size() && std::isdigit(static_cast<unsigned char>(buf[i]))) ++i, digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < buf.size() && (buf[i] == 'e' || buf[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < buf.size() && (buf[j] == '+' || buf[j] == '-')) ++j;
    if (j >= buf.size() || !std::isdigit(static_cast<unsigned char>(buf[j]))) return std::nullopt;
    while (j < buf.size() && std::isdigit(static_cast<unsigned char>(buf[j]))) ++j;
    i = j;
  }
  if (i != buf.size()) return std::nullopt;
  return ::strtold_l(buf.c_str(), nullptr, CLocale());
}

std::string FormatFloat(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";  // negative zero too
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  GLIM_CHECK(ec == std::errc());
  std::string text(buf, end);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

std::string FormatCurrency(std::int64_t scaled) {
  // Unsigned arithmetic so that the most negative value prints too.
  bool negative = scaled < 0;
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string s = std::to_string(u / 10000);
  std::uint64_t frac = u % 10000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return negative ? "-" + s : s;
}

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 25569;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z -= 25569;
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::string FormatDate(double days) {
  // Outside the range the day count would not fit the calendar arithmetic.
  if (!Date{days}.InRange()) Raise(kErrOverflow);
  // The automation date's fraction counts away from day 0 on both sides.
  double whole = std::trunc(days);
  double frac = std::fabs(days - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(frac * 86400.0));
  auto day = static_cast<std::int64_t>(whole);
  if (seconds >= 86400) {
    // The time of day rounded up to midnight: the next calendar day, which
    // before day 0 too is the one with the next higher whole part.
    seconds -= 86400;
    ++day;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(day, y, m, d);
  char buf[64];
  if (seconds == 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m,
                  d, static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  }
  return buf;
}

// A whole number in the range of T, or overflow.
template <class T>
T Narrow(std::int32_t n) {
  if (!std::in_range<T>(n)) Raise(kErrOverflow);
  return static_cast<T>(n);
}

// Payloads copied as bytes are as long as the table says.
static_assert(FindTypeFacts(VT_I2)->Bytes == sizeof(std::int16_t));
static_assert(FindTypeFacts(VT_I4)->Bytes == sizeof(std::int32_t));
static_assert(FindTypeFacts(VT_R4)->Bytes == sizeof(float));
static_assert(FindTypeFacts(VT_R8)->Bytes == sizeof(double));
static_assert(FindTypeFacts(VT_CY)->Bytes == sizeof(Currency));
static_assert(FindTypeFacts(VT_DATE)->Bytes == sizeof(Date));
static_assert(FindTypeFacts(VT_ERROR)->Bytes == sizeof(HResult));
static_assert(FindTypeFacts(VT_BOOL)->Bytes == sizeof(VariantBool));
static_assert(FindTypeFacts(VT_DECIMAL)->Bytes == sizeof(Decimal));
static_assert(FindTypeFacts(VT_I1)->Bytes == sizeof(std::int8_t));
static_assert(FindTypeFacts(VT_UI1)->Bytes == sizeof(std::uint8_t));

// A payload of the sizes the table gives, each copy of a fixed length so
// that it stays a move or two rather than a call.
void CopyPayload(void* to, const void* from, std::uint8_t bytes) noexcept {
  switch (bytes) {
    case 1: std::memcpy(to, from, 1); return;
    case 2: std::memcpy(to, from, 2); return;
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    case 16: std::memcpy(to, from, 16); return;
    default: GLIM_CHECK(!"a payload size the table does not give");
  }
}

template <class T>
T* RefAs(void* p) {
  return static_cast<T*>(p);
}

}  // namespace

// ---- Currency, Date, Decimal -------------------------------------------------

std::optional<Currency> Currency::Parse(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if ((whole.empty() && frac.empty()) || frac.size() > 4) return std::nullopt;
  Uint128 value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > (static_cast<Uint128>(1) << 64)) return std::nullopt;
  }
  std::uint32_t f = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = i < frac.size() ? frac[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    f = f * 10 + static_cast<std::uint32_t>(c - '0');
  }
  value = value * 10000 + f;
  Uint128 limit = negative ? (static_cast<Uint128>(1) << 63)
                                     : (static_cast<Uint128>(1) << 63) - 1;
  if (value > limit) return std::nullopt;
  auto u = static_cast<std::uint64_t>(value);
  return Currency{negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u)};
}

std::optional<Date> Date::Parse(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  std::string buf(text);
  int n = 0;
  if (buf.size() == 10) {
    if (std::sscanf(buf.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3) return std::nullopt;
  } else if (buf.size() == 19) {
    n = std::sscanf(buf.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n != 6) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
      s < 0 || y < 100 || y > 9999)
    return std::nullopt;
  std::int64_t day = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  std::int64_t y2;
  unsigned m2, d2;
  CivilFromDays(day, y2, m2, d2);
  if (m2 != static_cast<unsigned>(mo) || d2 != static_cast<unsigned>(d)) return std::nullopt;  // 2026-02-30
  double frac = (h * 3600 + mi * 60 + s) / 86400.0;
  // Before day 0 the fraction counts away from zero.
  return Date{day < 0 ? static_cast<double>(day) - frac : static_cast<double>(day) + frac};
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  text = Trim(text);
  Decimal dec;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    dec.Negative = text[0] == '-';
    text.remove_prefix(1);
  }
  Uint128 value = 0;
  const Uint128 max96 = (static_cast<Uint128>(1) << 96) - 1;
  bool digits = false, dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > max96) return std::nullopt;
    if (dot) {
      if (dec.Scale == 28) return std::nullopt;
      ++dec.Scale;
    }
  }
  if (!digits) return std::nullopt;
  dec.Hi = static_cast<std::uint32_t>(value >> 64);
  dec.Lo = static_cast<std::uint64_t>(value);
  if (value == 0) dec.Negative = false;
  return dec;
}

long double Decimal::ToLongDouble() const {
  long double v = static_cast<long double>(Hi) * 18446744073709551616.0L + static_cast<long double>(Lo);
  for (int i = 0; i < Scale; ++i) v /= 10;
  return Negative ? -v : v;
}

std::string Decimal::ToString() const {
  Uint128 v = (static_cast<Uint128>(Hi) << 64) | Lo;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  if (Scale > 0) {
    while (digits.size() <= Scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - Scale, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  bool zero = digits == "0";
  return Negative && !zero ? "-" + digits : digits;
}

// ---- Variant: life -----------------------------------------------------------

Variant::Variant(Dispatch* v) noexcept : m_Type(VT_DISPATCH) {
  m_U.disp = v;
  if (v) v->AddRef();
}

Variant::Variant(std::unique_ptr<SafeArray> array) noexcept
    : m_Type(array ? VT_ARRAY | array->ElementType() : VT_ARRAY | VT_VARIANT) {
  m_U.array = array.release();
}

Variant Variant::Null() noexcept {
  Variant v;
  v.m_Type = VT_NULL;
  return v;
}

Variant Variant::Error(HResult code) noexcept {
  Variant v;
  v.m_Type = VT_ERROR;
  v.m_U.scode = code;
  return v;
}

Variant Variant::FromUnknown(Unknown* p) noexcept {
  Variant v;
  v.m_Type = VT_UNKNOWN;
  v.m_U.unk = p;
  if (p) p->AddRef();
  return v;
}

Variant Variant::FromBool(VariantBool b) noexcept {
  Variant v;
  v.m_Type = VT_BOOL;
  v.m_U.boolean = b;
  return v;
}

Variant Variant::UnsizedArray(VarType elementType) noexcept {
  Variant v;
  v.m_Type = VT_ARRAY | BaseType(elementType);
  v.m_U.array = nullptr;
  return v;
}

Variant& Variant::AssignOwning(const Variant& other) {
  if (this != &other) {
    Variant copy(other);
    Clear();
    MoveFrom(copy);
  }
  return *this;
}

namespace {
// Out of line, so that clearing a value that owns nothing stays cheap.
[[gnu::noinline]] void DeleteArray(SafeArray* array) noexcept { delete array; }
}  // namespace

void Variant::ReleasePayload() noexcept {
  // Called for an owning value or a string only; Clear empties it after.
  if (HasFlag(m_Type, VT_ARRAY)) {
    DeleteArray(m_U.array);
  } else if (m_Type == VT_BSTR) {
    m_U.str.~basic_string();
  } else if (m_Type == VT_DISPATCH) {
    if (m_U.disp) m_U.disp->Release();
  } else if (m_Type == VT_UNKNOWN) {
    if (m_U.unk) m_U.unk->Release();
  }
}

void Variant::CopyFrom(const Variant& other) {
  // Called on an empty variant only.
  if (other.IsByRef()) {
    m_U.ref = other.m_U.ref;
  } else if (HasFlag(other.m_Type, VT_ARRAY)) {
    m_U.array = other.m_U.array ? other.m_U.array->Clone().release() : nullptr;
  } else if (other.m_Type == VT_BSTR) {
    new (&m_U.str) std::string(other.m_U.str);
  } else if (other.m_Type == VT_DISPATCH) {
    m_U.disp = other.m_U.disp;
    if (m_U.disp) m_U.disp->AddRef();
  } else if (other.m_Type == VT_UNKNOWN) {
    m_U.unk = other.m_U.unk;
    if (m_U.unk) m_U.unk->AddRef();
  } else if (other.m_Type == VT_DECIMAL) {
    m_U.dec = other.m_U.dec;
  } else {
    std::memcpy(static_cast<void*>(&m_U), &other.m_U, sizeof(std::int64_t));
  }
  m_Type = other.m_Type;
}

void Variant::MoveString(Variant& other) noexcept {
  new (&m_U.str) std::string(std::move(other.m_U.str));
  other.m_U.str.~basic_string();
  m_Type = VT_BSTR;
}

// ---- Variant: inspection -----------------------------------------------------

const Variant& Variant::ReferredVariant() const noexcept {
  const Variant* v = this;
  while (v->m_Type == (VT_BYREF | VT_VARIANT)) v = RefAs<Variant>(v->m_U.ref);
  return *v;
}

bool Variant::IsMissing() const noexcept {
  const Variant& t = Target();
  return t.m_Type == VT_ERROR && t.m_U.scode == DISP_E_PARAMNOTFOUND;
}

Variant Variant::Value() const {
  const Variant& t = Target();
  if (!t.IsByRef()) return t;
  void* p = t.m_U.ref;
  VarType base = WithoutByRef(t.m_Type);
  if (HasFlag(base, VT_ARRAY)) {
    auto* slot = RefAs<std::unique_ptr<SafeArray>>(p);
    if (!*slot) return UnsizedArray(BaseType(base));
    return Variant((*slot)->Clone());
  }
  // A switch rather than the table's payload sizes: the walk reads through
  // references often, and a jump here is cheaper than a look-up and a copy.
  switch (base) {
    case VT_I2: return Variant(*RefAs<std::int16_t>(p));
    case VT_I4: return Variant(*RefAs<std::int32_t>(p));
    case VT_R4: return Variant(*RefAs<float>(p));
    case VT_R8: return Variant(*RefAs<double>(p));
    case VT_CY: return Variant(Currency{*RefAs<std::int64_t>(p)});
    case VT_DATE: return Variant(Date{*RefAs<double>(p)});
    case VT_BSTR: return Variant(*RefAs<std::string>(p));
    case VT_DISPATCH: return Variant(*RefAs<Dispatch*>(p));
    case VT_ERROR: return Error(*RefAs<HResult>(p));
    case VT_BOOL: return FromBool(*RefAs<VariantBool>(p));
    case VT_UNKNOWN: return FromUnknown(*RefAs<Unknown*>(p));
    case VT_DECIMAL: return Variant(*RefAs<Decimal>(p));
    case VT_I1: return Variant(*RefAs<std::int8_t>(p));
    case VT_UI1: return Variant(*RefAs<std::uint8_t>(p));
    default: Raise(kErrTypeMismatch);
  }
}

void Variant::StoreThrough(const Variant& value) {
  // A loop, not recursion: a chain of references to variants may be long.
  Variant* t = this;
  while (t->m_Type == (VT_BYREF | VT_VARIANT)) t = RefAs<Variant>(t->m_U.ref);
  if (!t->IsByRef()) {
    *t = value.Value();
    return;
  }
  VarType base = WithoutByRef(t->m_Type);
  Variant v = value.ChangeType(base);
  void* p = t->m_U.ref;
  if (HasFlag(base, VT_ARRAY)) {
    RefAs<std::unique_ptr<SafeArray>>(p)->reset(v.m_U.array);
    v.m_U.array = nullptr;
    v.m_Type = VT_EMPTY;
    return;
  }
  if (const TypeFacts* f = FindTypeFacts(base); f && f->Bytes != 0) {
    CopyPayload(p, &v.m_U, f->Bytes);
    return;
  }
  switch (base) {
    case VT_BSTR: *RefAs<std::string>(p) = v.m_U.str; break;
    case VT_DISPATCH: {
      auto** slot = RefAs<Dispatch*>(p);
      Dispatch* old = *slot;
      *slot = v.m_U.disp;
      if (*slot) (*slot)->AddRef();
      if (old) old->Release();
      break;
    }
    case VT_UNKNOWN: {
      auto** slot = RefAs<Unknown*>(p);
      Unknown* old = *slot;
      *slot = v.m_U.unk;
      if (*slot) (*slot)->AddRef();
      if (old) old->Release();
      break;
    }
    default: Raise(kErrTypeMismatch);
  }
}

#define GLIM_PAYLOAD(vt, field)                                         \
  const Variant& t = Target();                                          \
  GLIM_CHECK(WithoutByRef(t.m_Type) == (vt));                           \
  if (t.IsByRef()) return *RefAs<decltype(t.m_U.field)>(t.m_U.ref);     \
  return t.m_U.field

std::int16_t Variant::I2() const { GLIM_PAYLOAD(VT_I2, i2); }
std::int32_t Variant::I4() const { GLIM_PAYLOAD(VT_I4, i4); }
float Variant::R4() const { GLIM_PAYLOAD(VT_R4, r4); }
double Variant::R8() const { GLIM_PAYLOAD(VT_R8, r8); }
VariantBool Variant::BoolValue() const { GLIM_PAYLOAD(VT_BOOL, boolean); }
HResult Variant::ErrorCode() const { GLIM_PAYLOAD(VT_ERROR, scode); }
Currency Variant::Cy() const {
  const Variant& t = Target();
  if (t.IsByRef()) return t.Value().Cy();
  GLIM_CHECK(t.m_Type == VT_CY);
  return Currency{t.m_U.cy};
}
Date Variant::DateValue() const {
  const Variant& t = Target();
  if (t.IsByRef()) return t.Value().DateValue();
  GLIM_CHECK(t.m_Type == VT_DATE);
  return Date{t.m_U.date};
}
std::int8_t Variant::I1() const { GLIM_PAYLOAD(VT_I1, i1); }
std::uint8_t Variant::UI1() const { GLIM_PAYLOAD(VT_UI1, ui1); }
#undef GLIM_PAYLOAD

const std::string& Variant::Bstr() const {
  const Variant& t = Target();
  if (t.m_Type == (VT_BYREF | VT_BSTR)) return *RefAs<std::string>(t.m_U.ref);
  GLIM_CHECK(t.m_Type == VT_BSTR);
  return t.m_U.str;
}

const Decimal& Variant::DecimalValue() const {
  const Variant& t = Target();
  if (t.m_Type == (VT_BYREF | VT_DECIMAL)) return *RefAs<Decimal>(t.m_U.ref);
  GLIM_CHECK(t.m_Type == VT_DECIMAL);
  return t.m_U.dec;
}

Dispatch* Variant::DispatchValue() const {
  const Variant& t = Target();
  if (t.m_Type == (VT_BYREF | VT_DISPATCH)) return *RefAs<Dispatch*>(t.m_U.ref);
  GLIM_CHECK(t.m_Type == VT_DISPATCH);
  return t.m_U.disp;
}

Unknown* Variant::UnknownValue() const {
  const Variant& t = Target();
  if (t.m_Type == (VT_BYREF | VT_UNKNOWN)) return *RefAs<Unknown*>(t.m_U.ref);
  GLIM_CHECK(t.m_Type == VT_UNKNOWN);
  return t.m_U.unk;
}

SafeArray* Variant::ArrayValue() const {
  const Variant& t = Target();
  GLIM_CHECK(HasFlag(t.m_Type, VT_ARRAY));
  if (t.IsByRef()) return RefAs<std::unique_ptr<SafeArray>>(t.m_U.ref)->get();
  return t.m_U.array;
}

// ---- Variant: conversions ----------------------------------------------------

std::int32_t RoundToInt32(long double value) {
  if (std::isnan(value)) Raise(kErrOverflow);
  long double r = std::nearbyintl(value);  // the default mode rounds half to even
  if (r < -2147483648.0L || r > 2147483647.0L) Raise(kErrOverflow);
  return static_cast<std::int32_t>(r);
}

namespace {

// The value of a numeric variant (references resolved), or nullopt for a
// value that is no number. A string reads as a number when it is one.
std::optional<long double> NumericValue(const Variant& v, bool acceptStrings) {
  const Variant& t = v.Target();
  Variant resolved;
  const Variant* p = &t;
  if (t.IsByRef()) {
    resolved = t.Value();
    p = &resolved;
  }
  switch (p->Type()) {
    case VT_EMPTY: return 0.0L;
    case VT_I2: return p->I2();
    case VT_I4: return p->I4();
    case VT_R4: return p->R4();
    case VT_R8: return p->R8();
    case VT_CY: return static_cast<long double>(p->Cy().Scaled) / kCurrencyScale;
    case VT_DATE: return p->DateValue().Days;
    case VT_BOOL: return p->BoolValue() ? -1.0L : 0.0L;
    case VT_DECIMAL: return p->DecimalValue().ToLongDouble();
    case VT_I1: return p->I1();
    case VT_UI1: return p->UI1();
    case VT_BSTR:
      if (acceptStrings) {
        auto n = ParseNumber(p->Bstr());
        if (!n) Raise(kErrTypeMismatch);
        return n;
      }
      return std::nullopt;
    case VT_NULL: Raise(kErrInvalidUseOfNull);
    default: return std::nullopt;
  }
}

long double RequireNumber(const Variant& v) {
  auto n = NumericValue(v, true);
  if (!n) Raise(kErrTypeMismatch);
  return *n;
}

Uint128 PowerOfTen(int n) {
  Uint128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A decimal rounded half to even to a whole number, exactly: through a
// long double, digits past its 64 bits would decide ties wrongly.
std::int32_t DecimalToInt32(const Decimal& d) {
  // A scale past 28 is no decimal (and 10^39 and up would wrap to 0).
  if (d.Scale > 28) Raise(kErrOverflow);
  const Uint128 value = (static_cast<Uint128>(d.Hi) << 64) | d.Lo;
  const Uint128 unit = PowerOfTen(d.Scale);
  Uint128 whole = value / unit;
  const Uint128 rest = value % unit;
  if (2 * rest > unit || (2 * rest == unit && (whole & 1))) ++whole;
  const Uint128 limit = d.Negative ? Uint128{1} << 31 : (Uint128{1} << 31) - 1;
  if (whole > limit) Raise(kErrOverflow);
  const auto magnitude = static_cast<std::int64_t>(whole);
  return static_cast<std::int32_t>(d.Negative ? -magnitude : magnitude);
}

Decimal MakeDecimal(bool negative, Uint128 value, int scale) {
  // Fit the scale into 0..28, then drop trailing zeros. The extra digits go
  // at once: rounding them off one by one would round 0.149 up to 0.2.
  if (scale > 28) {
    const int drop = scale - 28;
    if (drop > 38) {
      value = 0;  // less than half a unit: value < 2^128 < 10^39 / 2
    } else {
      const Uint128 unit = PowerOfTen(drop);
      const Uint128 rest = value % unit;
      value /= unit;
      if (2 * rest > unit || (2 * rest == unit && (value & 1))) ++value;  // half to even
    }
    scale = 28;
  }
  for (; scale > 0 && value != 0 && value % 10 == 0; --scale) value /= 10;
  if (value >> 96) Raise(kErrOverflow);
  Decimal d;
  d.Scale = static_cast<std::uint8_t>(scale);
  d.Negative = negative && value != 0;
  d.Hi = static_cast<std::uint32_t>(value >> 64);
  d.Lo = static_cast<std::uint64_t>(value);
  return d;
}

// The decimal of a number (t holds no reference): exact for integers and
// currency; a binary fraction counts with the 15 significant digits that its
// text shows.
Decimal DecimalFromNumber(const Variant& t, long double n) {
  if (t.Type() == VT_CY) {
    const std::int64_t scaled = t.Cy().Scaled;
    const std::uint64_t u = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    return MakeDecimal(scaled < 0, u, 4);
  }
  if (!std::isfinite(n) || std::fabs(n) > 1e29L) Raise(kErrOverflow);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", static_cast<double>(n));  // d.ddddddddddddddE+xx
  Uint128 value = 0;
  const char* p = buf + (buf[0] == '-' ? 1 : 0);
  for (; *p && *p != 'E'; ++p)
    if (*p >= '0' && *p <= '9') value = value * 10 + static_cast<unsigned>(*p - '0');
  int exponent = std::atoi(p + 1) - 14;
  for (; exponent > 0; --exponent) value *= 10;  // below 1e29, so no wrap
  return MakeDecimal(buf[0] == '-', value, -exponent);
}

}  // namespace

std::string Variant::ToString() const {
  const Variant& t = Target();
  if (t.IsByRef()) return t.Value().ToString();
  if (HasFlag(t.m_Type, VT_ARRAY)) Raise(kErrTypeMismatch);
  switch (t.m_Type) {
    case VT_EMPTY: return {};
    case VT_NULL: Raise(kErrInvalidUseOfNull);
    case VT_I2: return std::to_string(t.m_U.i2);
    case VT_I4: return std::to_string(t.m_U.i4);
    case VT_I1: return std::to_string(t.m_U.i1);
    case VT_UI1: return std::to_string(t.m_U.ui1);
    case VT_R4: return FormatFloat(t.m_U.r4, 7);
    case VT_R8: return FormatFloat(t.m_U.r8, 15);
    case VT_CY: return FormatCurrency(t.m_U.cy);
    case VT_DATE: return FormatDate(t.m_U.date);
    case VT_BSTR: return t.m_U.str;
    case VT_BOOL: return t.m_U.boolean ? "True" : "False";
    case VT_DECIMAL: return t.m_U.dec.ToString();
    default: Raise(kErrTypeMismatch);
  }
}

void Variant::AppendString(std::string& out) const {
  const Variant& t = Target();
  auto integer = [&out](auto n) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
  };
  switch (t.m_Type) {
    case VT_I2: return integer(t.m_U.i2);
    case VT_I4: return integer(t.m_U.i4);
    case VT_I1: return integer(std::int32_t{t.m_U.i1});
    case VT_UI1: return integer(std::int32_t{t.m_U.ui1});
    case VT_BSTR: out += t.m_U.str; return;
    case VT_BOOL: out += t.m_U.boolean ? "True" : "False"; return;
    default: out += t.ToString(); return;
  }
}

std::int32_t Variant::ToInt32() const {
  const Variant& t = Target();
  if (t.m_Type == VT_I4) return t.m_U.i4;
  if (WithoutByRef(t.m_Type) == VT_DECIMAL) return DecimalToInt32(t.DecimalValue());
  return RoundToInt32(RequireNumber(t));
}

std::int16_t Variant::ToInt16() const { return Narrow<std::int16_t>(ToInt32()); }

double Variant::ToDouble() const {
  long double n = RequireNumber(*this);
  if (std::fabs(n) > std::numeric_limits<double>::max()) Raise(kErrOverflow);
  return static_cast<double>(n);
}

bool Variant::ToBool() const {
  const Variant& t = Target();
  if (t.TypeCode() == VT_BSTR) {
    const std::string_view word = Trim(t.Bstr());
    if (EqualsIgnoreCase(word, "true")) return true;
    if (EqualsIgnoreCase(word, "false")) return false;
  }
  return RequireNumber(t) != 0;
}

Variant Variant::ChangeType(VarType target) const {
  const Variant& t = Target();
  if (t.IsByRef()) return t.Value().ChangeType(target);
  if (target == VT_VARIANT || target == t.m_Type) return t;
  if (HasFlag(target, VT_ARRAY) || HasFlag(t.m_Type, VT_ARRAY)) Raise(kErrTypeMismatch);
  auto inRange = [](long double v, long double lo, long double hi) {
    if (std::isnan(v) || v < lo || v > hi) Raise(kErrOverflow);
    return v;
  };
  switch (target) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Null();
    case VT_I2: return Variant(ToInt16());
    case VT_I4: return Variant(ToInt32());
    case VT_I1: return Variant(Narrow<std::int8_t>(ToInt32()));
    case VT_UI1: return Variant(Narrow<std::uint8_t>(ToInt32()));
    case VT_R4: {
      long double n = RequireNumber(t);
      return Variant(static_cast<float>(inRange(n, -std::numeric_limits<float>::max(),
                                                std::numeric_limits<float>::max())));
    }
    case VT_R8: return Variant(ToDouble());
    case VT_CY: {
      // Text with at most four decimals reads exactly, past what a double holds.
      if (t.m_Type == VT_BSTR) {
        if (auto cy = Currency::Parse(t.m_U.str)) return Variant(*cy);
      }
      // A binary fraction scales in its own precision, so that 0.00005 is
      // exactly half a unit and rounds to even as written.
      long double scaled = t.m_Type == VT_R8 || t.m_Type == VT_R4
                               ? static_cast<long double>(t.ToDouble() * 10000.0)
                               : RequireNumber(t) * kCurrencyScale;
      long double n = inRange(std::nearbyintl(scaled), -9223372036854775808.0L, 9223372036854775807.0L);
      return Variant(Currency{static_cast<std::int64_t>(n)});
    }
    case VT_DATE: {
      if (t.m_Type == VT_BSTR) {
        auto d = Date::Parse(Trim(t.m_U.str));
        if (!d) Raise(kErrTypeMismatch);
        return Variant(*d);
      }
      return Variant(Date{static_cast<double>(inRange(RequireNumber(t), Date::kMinDays, Date::kMaxDays))});
    }
    case VT_BSTR: return Variant(ToString());
    case VT_BOOL: return Variant(ToBool());
    case VT_DECIMAL: {
      if (t.m_Type == VT_BSTR) {
        if (auto d = Decimal::Parse(t.m_U.str)) return Variant(*d);
      }
      return Variant(DecimalFromNumber(t, RequireNumber(t)));
    }
    case VT_DISPATCH:
      if (t.m_Type == VT_UNKNOWN) {
        if (!t.m_U.unk) return Variant(static_cast<Dispatch*>(nullptr));
        auto d = QueryInterface<Dispatch>(t.m_U.unk);
        if (!d) Raise(kErrTypeMismatch);
        return Variant(d);
      }
      Raise(kErrTypeMismatch);
    case VT_UNKNOWN:
      if (t.m_Type == VT_DISPATCH) {
        Variant v;
        v.m_Type = VT_UNKNOWN;
        v.m_U.unk = t.m_U.disp;  // a dispatch interface is an unknown
        if (v.m_U.unk) v.m_U.unk->AddRef();
        return v;
      }
      Raise(kErrTypeMismatch);
    default: Raise(kErrTypeMismatch);
  }
}

bool IsObject(const Variant& v) noexcept { return v.TypeCode() == VT_DISPATCH; }

bool Equals(const Variant& a, const Variant& b) {
  const VarType ta = a.TypeCode(), tb = b.TypeCode();
  if (ta == VT_NULL || tb == VT_NULL) return false;
  if (ta == VT_BSTR && tb == VT_BSTR) return a.Bstr() == b.Bstr();
  if (ta == VT_DISPATCH && tb == VT_DISPATCH) {
    return Identity(a.DispatchValue()) == Identity(b.DispatchValue());
  }
  if ((ta == VT_BSTR && tb == VT_EMPTY) || (ta == VT_EMPTY && tb == VT_BSTR))
    return (ta == VT_BSTR ? a : b).Bstr().empty();
  bool numericA = IsNumericType(ta) || ta == VT_BSTR;
  bool numericB = IsNumericType(tb) || tb == VT_BSTR;
  if (!numericA || !numericB) Raise(kErrTypeMismatch);
  return RequireNumber(a) == RequireNumber(b);
}

}  // namespace glimmeter::automation
