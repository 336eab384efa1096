#include "platform/automation/decimal.h"

#include <charconv>
#include <cmath>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/internal/number_text.h"

namespace glimmeter::automation {

using internal::PowerOfTen;
using internal::Uint128;

namespace {

constexpr int kMaxScale = 28;
constexpr Uint128 kMax96 = (static_cast<Uint128>(1) << 96) - 1;

Uint128 Magnitude(const Decimal& d) { return (static_cast<Uint128>(d.Hi) << 64) | d.Lo; }

// value / 10^scale as a decimal: the scale fitted into 0..28, then trailing
// zeros dropped. The extra digits go at once: rounding them off one by one
// would round 0.149 up to 0.2.
Decimal Make(bool negative, Uint128 value, int scale) {
  if (scale > kMaxScale) {
    const int drop = scale - kMaxScale;
    if (drop > 38) {
      value = 0;  // less than half a unit: value < 2^128 < 10^39 / 2
    } else {
      const Uint128 unit = PowerOfTen(drop);
      const Uint128 rest = value % unit;
      value /= unit;
      if (2 * rest > unit || (2 * rest == unit && (value & 1))) ++value;  // half to even
    }
    scale = kMaxScale;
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

std::uint64_t MagnitudeOf(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// a / 10^sa against b / 10^sb, both below 2^96. The one with the smaller
// scale is scaled up; once past 2^96 it is the larger whatever follows.
std::strong_ordering CompareMagnitudes(Uint128 a, int sa, Uint128 b, int sb) {
  if (sa < sb) return 0 <=> CompareMagnitudes(b, sb, a, sa);
  for (int i = sb; i < sa; ++i) {
    if (b > kMax96) return std::strong_ordering::less;
    b *= 10;
  }
  return a <=> b;
}

}  // namespace

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  text = internal::TrimBlanks(text);
  Decimal dec;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    dec.Negative = text[0] == '-';
    text.remove_prefix(1);
  }
  Uint128 value = 0;
  bool digits = false, dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > kMax96) return std::nullopt;
    if (dot) {
      if (dec.Scale == kMaxScale) return std::nullopt;
      ++dec.Scale;
    }
  }
  if (!digits) return std::nullopt;
  dec.Hi = static_cast<std::uint32_t>(value >> 64);
  dec.Lo = static_cast<std::uint64_t>(value);
  if (value == 0) dec.Negative = false;
  return dec;
}

Decimal Decimal::FromInteger(std::int64_t n) noexcept { return FromScaled(n, 0); }

Decimal Decimal::FromScaled(std::int64_t scaled, int scale) noexcept {
  // Below 2^64 and a scale of 0..28: nothing to round, nothing to overflow.
  GLIM_CHECK(scale >= 0 && scale <= kMaxScale);
  return Make(scaled < 0, MagnitudeOf(scaled), scale);
}

Decimal Decimal::FromNumber(long double n) {
  if (!std::isfinite(n) || std::fabs(n) > 1e29L) Raise(kErrOverflow);
  // d.dddddddddddddde+xx: the 15 significant digits a double's text shows.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(n), std::chars_format::scientific, 14);
  GLIM_CHECK(r.ec == std::errc());
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = text.find('e');
  GLIM_CHECK(e != std::string_view::npos);
  Uint128 value = 0;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned>(c - '0');
  std::string_view exponentText = text.substr(e + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  exponent -= 14;
  for (; exponent > 0; --exponent) value *= 10;  // below 1e29, so no wrap
  return Make(text.front() == '-', value, -exponent);
}

std::strong_ordering Decimal::Compare(const Decimal& a, const Decimal& b) noexcept {
  const Uint128 ma = Magnitude(a), mb = Magnitude(b);
  const bool negativeA = a.Negative && ma != 0, negativeB = b.Negative && mb != 0;
  if (negativeA != negativeB) return negativeA ? std::strong_ordering::less : std::strong_ordering::greater;
  const std::strong_ordering m = CompareMagnitudes(ma, a.Scale, mb, b.Scale);
  return negativeA ? 0 <=> m : m;
}

long double Decimal::ToLongDouble() const {
  long double v = static_cast<long double>(Hi) * 18446744073709551616.0L + static_cast<long double>(Lo);
  for (int i = 0; i < Scale; ++i) v /= 10;
  return Negative ? -v : v;
}

std::int32_t Decimal::ToInt32() const {
  // Exactly: through a long double, digits past its 64 bits would decide
  // ties wrongly. A scale past 28 is no decimal (and 10^39 and up would wrap to 0).
  if (Scale > kMaxScale) Raise(kErrOverflow);
  const Uint128 value = Magnitude(*this);
  const Uint128 unit = PowerOfTen(Scale);
  Uint128 whole = value / unit;
  const Uint128 rest = value % unit;
  if (2 * rest > unit || (2 * rest == unit && (whole & 1))) ++whole;
  const Uint128 limit = Negative ? Uint128{1} << 31 : (Uint128{1} << 31) - 1;
  if (whole > limit) Raise(kErrOverflow);
  const auto magnitude = static_cast<std::int64_t>(whole);
  return static_cast<std::int32_t>(Negative ? -magnitude : magnitude);
}

std::string Decimal::ToScaledString() const {
  Uint128 v = Magnitude(*this);
  const bool zero = v == 0;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  while (digits.size() <= Scale) digits.insert(digits.begin(), '0');
  if (Scale > 0) digits.insert(digits.end() - Scale, '.');
  return Negative && !zero ? "-" + digits : digits;
}

std::string Decimal::ToString() const {
  std::string text = ToScaledString();
  if (Scale > 0) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace glimmeter::automation
