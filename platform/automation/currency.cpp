#include "platform/automation/currency.h"

#include <charconv>

#include "platform/automation/internal/number_text.h"

namespace glimmeter::automation {

using internal::Uint128;

std::optional<Currency> Currency::Parse(std::string_view text) {
  text = internal::TrimBlanks(text);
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
  Uint128 limit = negative ? (static_cast<Uint128>(1) << 63) : (static_cast<Uint128>(1) << 63) - 1;
  if (value > limit) return std::nullopt;
  auto u = static_cast<std::uint64_t>(value);
  return Currency{negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u)};
}

std::string Currency::ToString() const {
  // Unsigned arithmetic so that the most negative value prints too.
  const bool negative = Scaled < 0;
  const std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(Scaled) : static_cast<std::uint64_t>(Scaled);
  std::string s = negative ? "-" : "";
  s += std::to_string(u / 10000);
  if (std::uint64_t frac = u % 10000; frac != 0) {
    char digits[4];
    for (int i = 3; i >= 0; --i, frac /= 10) digits[i] = static_cast<char>('0' + frac % 10);
    std::size_t n = 4;
    while (digits[n - 1] == '0') --n;
    s += '.';
    s.append(digits, n);
  }
  return s;
}

}  // namespace glimmeter::automation
