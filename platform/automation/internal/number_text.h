// What the value types' text forms and exact arithmetic share.
#pragma once

#include <string_view>

namespace glimmeter::automation::internal {

__extension__ typedef unsigned __int128 Uint128;

constexpr Uint128 PowerOfTen(int n) {
  Uint128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Without blanks and tabs at either end.
constexpr std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace glimmeter::automation::internal
