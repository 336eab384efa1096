#include "platform/automation/date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/automation/error.h"

namespace glimmeter::automation {

namespace {

namespace chrono = std::chrono;

// Day 0 of the automation date.
constexpr chrono::sys_days kDayZero = chrono::year{1899} / chrono::December / 30;

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::optional<Date> Date::Parse(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const std::string buf(text);
  if (buf.size() == 10) {
    if (std::sscanf(buf.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3) return std::nullopt;
  } else if (buf.size() == 19) {
    if (std::sscanf(buf.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || y < 100 || y > 9999 || mo < 1 || mo > 12 ||
      d < 1 || d > 31)
    return std::nullopt;
  const chrono::year_month_day civil{chrono::year{y}, chrono::month{static_cast<unsigned>(mo)},
                                     chrono::day{static_cast<unsigned>(d)}};
  if (!civil.ok()) return std::nullopt;  // 2026-02-30
  const auto day = (chrono::sys_days{civil} - kDayZero).count();
  const double frac = (h * 3600 + mi * 60 + s) / static_cast<double>(kSecondsPerDay);
  // Before day 0 the fraction counts away from zero.
  return Date{day < 0 ? static_cast<double>(day) - frac : static_cast<double>(day) + frac};
}

std::string Date::ToString() const {
  // Outside the range the day count would not fit the calendar.
  if (!InRange()) Raise(kErrOverflow);
  // The fraction counts away from day 0 on both sides.
  const double whole = std::trunc(Days);
  std::int64_t seconds = std::llround(std::fabs(Days - whole) * static_cast<double>(kSecondsPerDay));
  auto day = static_cast<std::int64_t>(whole);
  if (seconds >= kSecondsPerDay) {
    // The time of day rounded up to midnight: the next calendar day, which
    // before day 0 too is the one with the next higher whole part.
    seconds -= kSecondsPerDay;
    ++day;
  }
  const chrono::year_month_day civil{kDayZero + chrono::days{day}};
  const int y = static_cast<int>(civil.year());
  const unsigned m = static_cast<unsigned>(civil.month()), d = static_cast<unsigned>(civil.day());
  char buf[32];
  if (seconds == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
  } else {
    const chrono::hh_mm_ss time{chrono::seconds{seconds}};
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", y, m, d, static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  }
  return buf;
}

}  // namespace glimmeter::automation
