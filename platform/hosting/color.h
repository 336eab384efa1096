// Colours as automation passes them (OLE_COLOR) and their meaning on screen.
//
// An OleColor is either a plain colour 0x00BBGGRR or a system colour
// 0x80000000 + index, whose real value depends on the desktop the control is
// shown on; the view resolves it with the palette it has.
//
// Example:
//   IsValidOleColor(0x000000FF);                  // true: red
//   IsValidOleColor(kButtonTextColor);            // true: system colour 18
//   Rgb c = FromOleColor(kButtonTextColor);       // {0, 0, 0}, the classic value
//   Rgb q = FromOleColor(kButtonTextColor, [&](int i) { return FromPalette(i); });
//   SystemColorName(18);                          // "Button text"
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace glimmeter::hosting {

// OLE_COLOR: 0x00BBGGRR, or 0x80000000 + index for a system colour.
using OleColor = std::uint32_t;
inline constexpr OleColor kSystemColorFlag = 0x80000000;
inline constexpr OleColor kButtonTextColor = 0x80000012;
inline constexpr int kSystemColorCount = 31;  // indices 0 to 30

struct Rgb {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// One system colour: its index, its name and the value it has on a classic
// desktop (used where no palette of the real desktop is at hand).
struct SystemColor {
  int Index;
  std::string_view Name;
  Rgb Classic;
};

// True for a colour a surface takes: plain RGB (top byte 0) or a system
// colour 0x80000000 + index with an index the platform knows (0 to 30).
bool IsValidOleColor(OleColor color) noexcept;
// Fails with 380 "Invalid property value", naming the colour, unless
// IsValidOleColor(color). Palette-relative values (top byte 1 or 2) are
// refused too: there is no palette to be relative to.
void CheckOleColor(OleColor color);
// True for a valid system colour; then *index (when given) receives its index.
bool IsSystemColor(OleColor color, int* index = nullptr) noexcept;

// The system colours, in index order.
std::span<const SystemColor> SystemColors() noexcept;
// The name of system colour index ("Button text" for 18); empty for an
// index outside 0 to 30.
std::string_view SystemColorName(int index) noexcept;
// The classic desktop's value of a system colour; black for an unknown index.
Rgb ClassicSystemColor(int index) noexcept;

// The plain colour 0x00BBGGRR of r, g, b.
constexpr OleColor ToOleColor(Rgb c) noexcept {
  return static_cast<OleColor>(c.R) | (static_cast<OleColor>(c.G) << 8) | (static_cast<OleColor>(c.B) << 16);
}
// Where the real value of a system colour comes from: the Qt side passes one
// that reads its palette; without one the classic desktop's values are used.
using SystemColorResolver = std::function<Rgb(int systemIndex)>;

// The colour on screen: a plain colour as it is, a system colour as
// systemColors gives it. An invalid colour fails with 380.
Rgb FromOleColor(OleColor color, const SystemColorResolver& systemColors = {});

}  // namespace glimmeter::hosting
