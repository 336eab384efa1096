#include "platform/automation/variant.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/automation/check.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/internal/number_text.h"
#include "platform/automation/names.h"
#include "platform/automation/safe_array.h"

namespace glimmeter::automation {

namespace {

constexpr long double kCurrencyScale = 10000.0L;

// A number in the invariant form: blanks around, sign, digits, one '.',
// exponent. Returns nullopt for anything else. from_chars reads it the same
// whatever locale the host set (a Qt program takes LC_NUMERIC from the
// environment, where "1.5" may read as 1).
std::optional<long double> ParseNumber(std::string_view text) {
  text = internal::TrimBlanks(text);
  std::size_t i = 0;
  auto skipDigits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t wholeStart = i;
  const std::size_t wholeDigits = skipDigits();
  std::size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fracDigits = skipDigits();
  }
  if (wholeDigits + fracDigits == 0) return std::nullopt;
  const std::string_view mantissa = text.substr(wholeStart, i - wholeStart);
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    if (skipDigits() == 0) return std::nullopt;
    // Saturated: any exponent this large is out of every range.
    for (char c : text.substr(start, i - start)) exponent = std::min(exponent * 10 + (c - '0'), 100'000L);
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  const bool negative = text.front() == '-';
  if (text.front() == '+') text.remove_prefix(1);
  long double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc::result_out_of_range) return value;
  // Past the range of long double: infinity above it, zero below, as the C
  // library reads it. Which side is told by where the first digit that is
  // not zero stands.
  const std::size_t first = mantissa.find_first_not_of("0.");
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const long magnitude = (first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1)) +
                         exponent;
  const long double beyond = magnitude > 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
  return negative ? -beyond : beyond;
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

// "00" to "99": two digits written at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The digits of n, as std::to_chars writes them, ending at end.
char* IntegerText(char* end, std::int32_t n) noexcept {
  std::uint32_t u = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  while (u >= 100) {
    // The pair's place in 64 bits and the quotient kept: no widening or
    // copy of either in the loop.
    const std::uint64_t q = u / 100;
    const std::uint64_t r = u - q * 100;
    end -= 2;
    std::memcpy(end, kDigitPairs.data() + 2 * r, 2);
    u = static_cast<std::uint32_t>(q);
  }
  if (u >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * u], 2);
  } else {
    *--end = static_cast<char>('0' + u);
  }
  if (n < 0) *--end = '-';
  return end;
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

// Puts object into the storage cell of an object reference: the cell holds
// a reference to it and lets go of the one it held.
template <class T>
void StoreObject(void* cell, T* object) noexcept {
  T** at = RefAs<T*>(cell);
  T* old = *at;
  *at = object;
  if (object) object->AddRef();
  if (old) old->Release();
}

}  // namespace

// ---- Variant: life -----------------------------------------------------------

Variant::Variant(Dispatch* v) noexcept : m_Type(VT_DISPATCH) {
  m_U.obj = {v, v};
  if (v) v->AddRef();
}

Variant::Variant(std::unique_ptr<SafeArray> array) noexcept
    : m_Type(array ? VT_ARRAY | array->ElementType() : VT_ARRAY | VT_VARIANT) {
  m_U.array = array.release();
}

Variant Variant::Null() noexcept { return Make<&Payload::i4>(VT_NULL, 0); }

Variant Variant::Error(HResult code) noexcept { return Make<&Payload::scode>(VT_ERROR, code); }

Variant Variant::FromUnknown(Unknown* p) noexcept {
  if (p) p->AddRef();
  return Make<&Payload::obj>(VT_UNKNOWN, ObjectRef{p, nullptr});
}

Variant Variant::FromBool(VariantBool b) noexcept { return Make<&Payload::boolean>(VT_BOOL, b); }

Variant Variant::UnsizedArray(VarType elementType) noexcept {
  return Make<&Payload::array>(VT_ARRAY | BaseType(elementType), static_cast<SafeArray*>(nullptr));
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
  // Called for a string or an array only; Clear empties it after.
  if (m_Type == VT_BSTR) {
    m_U.str.~basic_string();
  } else {
    DeleteArray(m_U.array);
  }
}

void Variant::DuplicatePayload(const Variant& other) {
  // Called with the raw bytes of a string or an array copied.
  if (other.m_Type == VT_BSTR) {
    new (&m_U.str) std::string(other.m_U.str);
  } else {
    m_U.array = other.m_U.array ? other.m_U.array->Clone().release() : nullptr;
  }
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

Variant Variant::ResolvedValue() const {
  const Variant& t = Target();
  if (!t.IsByRef()) return t;
  void* p = t.m_U.ref;
  VarType base = WithoutByRef(t.m_Type);
  if (HasFlag(base, VT_ARRAY)) {
    auto* cell = RefAs<std::unique_ptr<SafeArray>>(p);
    if (!*cell) return UnsizedArray(BaseType(base));
    return Variant((*cell)->Clone());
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
    case VT_DISPATCH: StoreObject(p, v.m_U.obj.AsDispatch); break;
    case VT_UNKNOWN: StoreObject(p, v.m_U.obj.Counted); break;
    default: Raise(kErrTypeMismatch);
  }
}

#define GLIM_PAYLOAD(vt, field)                                         \
  const Variant& t = Target();                                          \
  GLIM_CHECK(WithoutByRef(t.m_Type) == (vt));                           \
  if (t.IsByRef()) return *RefAs<decltype(t.m_U.field)>(t.m_U.ref);     \
  return t.m_U.field

std::int16_t Variant::I2() const { GLIM_PAYLOAD(VT_I2, i2); }
std::int32_t Variant::ReferredI4() const { GLIM_PAYLOAD(VT_I4, i4); }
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

Dispatch* Variant::ReferredDispatch() const {
  const Variant& t = Target();
  if (t.m_Type == (VT_BYREF | VT_DISPATCH)) return *RefAs<Dispatch*>(t.m_U.ref);
  GLIM_CHECK(t.m_Type == VT_DISPATCH);
  return t.m_U.obj.AsDispatch;
}

Unknown* Variant::UnknownValue() const {
  const Variant& t = Target();
  if (t.m_Type == (VT_BYREF | VT_UNKNOWN)) return *RefAs<Unknown*>(t.m_U.ref);
  GLIM_CHECK(t.m_Type == VT_UNKNOWN);
  return t.m_U.obj.Counted;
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

// The decimal a value stands for exactly, if it has one: integers, Booleans,
// Empty, currency, decimals and decimal text.
std::optional<Decimal> ExactDecimal(const Variant& v) {
  switch (v.TypeCode()) {
    case VT_DECIMAL: return v.DecimalValue();
    case VT_EMPTY: return Decimal{};
    case VT_BOOL: return Decimal::FromInteger(v.BoolValue() ? -1 : 0);
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_I4: return Decimal::FromInteger(v.ToInt32());
    case VT_CY: return Decimal::FromScaled(v.Cy().Scaled, 4);
    case VT_BSTR: return Decimal::Parse(v.Bstr());
    default: return std::nullopt;
  }
}

// The decimal of a number (t holds no reference): exact for currency.
Decimal DecimalFromNumber(const Variant& t, long double n) {
  if (t.Type() == VT_CY) return Decimal::FromScaled(t.Cy().Scaled, 4);
  return Decimal::FromNumber(n);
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
    case VT_CY: return Currency{t.m_U.cy}.ToString();
    case VT_DATE: return Date{t.m_U.date}.ToString();
    case VT_BSTR: return t.m_U.str;
    case VT_BOOL: return std::string(BoolText(t.m_U.boolean));
    case VT_DECIMAL: return t.m_U.dec.ToString();
    default: Raise(kErrTypeMismatch);
  }
}

void Variant::AppendText(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

void Variant::AppendLong(std::string& out, std::int32_t n) {
  // The longest text is appended whatever the number and then cut to the
  // digits': an append of a fixed length is a few moves, one of the exact
  // length a call of memcpy.
  char room[2 * kShortTextRoom] = {};
  const char* begin = IntegerText(room + kShortTextRoom, n);
  const std::size_t size = out.size() + static_cast<std::size_t>(room + kShortTextRoom - begin);
  out.append(begin, kShortTextRoom);
  out.resize(size);
}

void Variant::AppendBool(std::string& out, VariantBool b) {
  // Each word appended with its own length, known here.
  if (b) {
    out.append(BoolText(VARIANT_TRUE));
  } else {
    out.append(BoolText(VARIANT_FALSE));
  }
}

std::string_view Variant::LongText(char (&room)[kShortTextRoom], std::int32_t n) noexcept {
  const char* begin = IntegerText(std::end(room), n);
  return {begin, static_cast<std::size_t>(std::end(room) - begin)};
}

std::optional<std::string_view> Variant::ShortTextOther(char (&room)[kShortTextRoom]) const noexcept {
  switch (Code(m_Type)) {
    case Code(VT_I2): return LongText(room, m_U.i2);
    case Code(VT_UI1): return LongText(room, m_U.ui1);
    case Code(VT_I1): return LongText(room, m_U.i1);
    default: return std::nullopt;
  }
}

void Variant::AppendOther(std::string& out) const {
  // The other types with a short text, and references to variants.
  if (m_Type == (VT_BYREF | VT_VARIANT)) return ReferredVariant().AppendString(out);
  char room[kShortTextRoom];
  if (const std::optional<std::string_view> text = ShortText(room)) return AppendText(out, *text);
  out += ToString();
}

std::int32_t Variant::ConvertedInt32() const {
  const Variant& t = Target();
  if (t.m_Type == VT_I4) return t.m_U.i4;
  if (WithoutByRef(t.m_Type) == VT_DECIMAL) return t.DecimalValue().ToInt32();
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
    const std::string_view word = internal::TrimBlanks(t.Bstr());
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
        auto d = Date::Parse(internal::TrimBlanks(t.m_U.str));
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
        if (!t.m_U.obj.Counted) return Variant(static_cast<Dispatch*>(nullptr));
        auto d = QueryInterface<Dispatch>(t.m_U.obj.Counted);
        if (!d) Raise(kErrTypeMismatch);
        return Variant(d);
      }
      Raise(kErrTypeMismatch);
    case VT_UNKNOWN:
      if (t.m_Type == VT_DISPATCH) return FromUnknown(t.m_U.obj.Counted);  // a dispatch interface is an unknown
      Raise(kErrTypeMismatch);
    default: Raise(kErrTypeMismatch);
  }
}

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
  // A decimal against a value with an exact decimal compares exactly: through
  // a long double, 28 digits at different scales need not meet.
  if (ta == VT_DECIMAL || tb == VT_DECIMAL) {
    const std::optional<Decimal> da = ExactDecimal(a), db = ExactDecimal(b);
    if (da && db) return Decimal::Compare(*da, *db) == 0;
  }
  return RequireNumber(a) == RequireNumber(b);
}

std::string_view VarTypeName(VarType vt) noexcept {
  const TypeFacts* f = FindTypeFacts(vt);
  return f ? f->Name : std::string_view{};
}

std::optional<VarType> VarTypeFromName(std::string_view name) noexcept {
  for (const TypeFacts& f : kTypeFacts)
    if (f.Name == name) return f.Type;
  return std::nullopt;
}

}  // namespace glimmeter::automation
