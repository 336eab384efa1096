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
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace glimmeter::automation {

// The bits in which the first and the last W bytes of the n at a and b
// differ, n at least the width of W. Names are short: two words that may
// overlap compare them without a call.
template <class W>
W WordDifference(const char* a, const char* b, std::size_t n) noexcept {
  W a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(W));
  std::memcpy(&b0, b, sizeof(W));
  std::memcpy(&a1, a + n - sizeof(W), sizeof(W));
  std::memcpy(&b1, b + n - sizeof(W), sizeof(W));
  return (a0 ^ b0) | (a1 ^ b1);
}

// The n bytes at a and b the same; short ones compared in words.
inline bool SameBytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return WordDifference<std::uint64_t>(a, b, n) == 0;
  if (n >= 4) return WordDifference<std::uint32_t>(a, b, n) == 0;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
inline bool SameBytes(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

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
