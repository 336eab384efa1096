// Names compared, hashed and folded without regard to letter case, as member
// names, ProgIDs and saved-state keys are. Only ASCII letters fold, whatever
// the process locale.
//
// Example:
//   EqualsIgnoreCase("ITEM", "Item");                          // true
//   std::unordered_map<std::string, int, IgnoreCaseHash, IgnoreCaseEqual> ids;
//   FoldCase("ForeColor");                                     // "forecolor"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimmeter::automation {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// name with its ASCII letters in lower case.
inline std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = LowerAscii(c);
  return folded;
}

struct IgnoreCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
    return h;
  }
};

struct IgnoreCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return EqualsIgnoreCase(a, b);
  }
};

}  // namespace glimmeter::automation
