// Decimal: the automation decimal, a 96-bit unsigned integer, a sign and a
// power-of-ten scale 0..28, so 1.50 is 150 at scale 2.
//
// Values compare exactly, whatever their scales: 1.5 and 1.50 are equal.
//
// Example:
//   Decimal d = *Decimal::Parse("-1.50");
//   d.ToString();         // "-1.5"
//   d.ToScaledString();   // "-1.50"
//   Decimal::Compare(d, *Decimal::Parse("-1.5")) == 0;   // true
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glimmeter::automation {

struct Decimal {
  std::uint8_t Scale = 0;
  bool Negative = false;
  std::uint32_t Hi = 0;
  std::uint64_t Lo = 0;
  // The same representation; Compare tells the same value.
  friend bool operator==(const Decimal&, const Decimal&) = default;

  // Reads "-12.50" (blanks around allowed); no exponent.
  static std::optional<Decimal> Parse(std::string_view text);
  static Decimal FromInteger(std::int64_t n) noexcept;
  // Currency's four decimals, exactly (trailing zeros dropped).
  static Decimal FromScaled(std::int64_t scaled, int scale) noexcept;
  // A binary fraction counts with the 15 significant digits its text shows;
  // a magnitude past 1e29 or a value that is no number fails with overflow (6).
  static Decimal FromNumber(long double n);

  // The order of the values, exactly: scales aligned, -0 equal to 0.
  static std::strong_ordering Compare(const Decimal& a, const Decimal& b) noexcept;

  long double ToLongDouble() const;
  // Rounded half to even; overflow (6) outside the 32-bit range.
  std::int32_t ToInt32() const;
  // Without trailing zeros: "1.5".
  std::string ToString() const;
  // With the scale as it is: "1.50".
  std::string ToScaledString() const;
};

}  // namespace glimmeter::automation
