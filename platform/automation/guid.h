// Globally unique identifiers in their registry form,
// "{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}".
//
// Example:
//   constexpr Guid kClsid = Guid::FromString("0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0");
//   std::optional<Guid> g = Guid::Parse(text);   // braces optional, any case
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace glimmeter::automation {

struct Guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  // Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
  static constexpr std::optional<Guid> Parse(std::string_view text);
  // For literals in code: a malformed literal does not compile when constant
  // evaluated.
  static consteval Guid FromString(std::string_view text) {
    auto g = Parse(text);
    if (!g) throw "malformed GUID literal";
    return *g;
  }

  // The registry form, upper case, with braces.
  std::string ToString() const;
  bool IsNull() const { return *this == Guid{}; }

  // As two 64-bit words: every QueryInterface compares a few of them.
  friend constexpr bool operator==(const Guid& a, const Guid& b) noexcept {
    using Words = std::array<std::uint64_t, 2>;
    const auto x = std::bit_cast<Words>(a);
    const auto y = std::bit_cast<Words>(b);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
  }
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

constexpr std::optional<Guid> Guid::Parse(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t bytes[16] = {};
  int n = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hex(text[i]), lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  Guid g;
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

struct GuidHash {
  std::size_t operator()(const Guid& g) const noexcept {
    std::size_t h = g.Data1 ^ (std::size_t{g.Data2} << 32) ^ (std::size_t{g.Data3} << 48);
    for (auto b : g.Data4) h = h * 131 + b;
    return h;
  }
};

}  // namespace glimmeter::automation
