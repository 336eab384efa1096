// Date: the automation date, days since 1899-12-30 with the time of day as
// the fraction.
//
// Before day 0 the fraction counts away from zero: -1.25 is 1899-12-29 06:00.
//
// Example:
//   Date::Parse("1900-01-01T12:00:00")->Days;   // 2.5
//   Date{2.5}.ToString();                        // "1900-01-01T12:00:00"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimmeter::automation {

struct Date {
  // The dates the type holds: 0100-01-01 to 9999-12-31 23:59:59.
  static constexpr double kMinDays = -657434.0;
  static constexpr double kMaxDays = 2958465.99999;

  double Days = 0;
  friend bool operator==(Date, Date) = default;
  // Within the calendar above (false for NaN).
  bool InRange() const noexcept { return Days >= kMinDays && Days <= kMaxDays; }
  // Reads "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS".
  static std::optional<Date> Parse(std::string_view text);
  // "YYYY-MM-DD", with "THH:MM:SS" when the time is not midnight, to the
  // nearest second; a date outside the calendar fails with overflow (6).
  std::string ToString() const;
};

}  // namespace glimmeter::automation
