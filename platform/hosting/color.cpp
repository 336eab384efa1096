#include "platform/hosting/color.h"

#include <cstdio>
#include <string>

#include "platform/automation/error.h"

namespace glimmeter::hosting {

namespace {

// Names as a desktop's colour settings call them; the values of the classic
// desktop scheme.
constexpr SystemColor kSystemColors[kSystemColorCount] = {
    {0, "Scroll bars", {200, 200, 200}},
    {1, "Desktop", {0, 128, 128}},
    {2, "Active title bar", {0, 0, 128}},
    {3, "Inactive title bar", {128, 128, 128}},
    {4, "Menu bar", {192, 192, 192}},
    {5, "Window background", {255, 255, 255}},
    {6, "Window frame", {0, 0, 0}},
    {7, "Menu text", {0, 0, 0}},
    {8, "Window text", {0, 0, 0}},
    {9, "Active title bar text", {255, 255, 255}},
    {10, "Active border", {192, 192, 192}},
    {11, "Inactive border", {192, 192, 192}},
    {12, "Application workspace", {128, 128, 128}},
    {13, "Highlight", {0, 0, 128}},
    {14, "Highlight text", {255, 255, 255}},
    {15, "Button face", {192, 192, 192}},
    {16, "Button shadow", {128, 128, 128}},
    {17, "Gray text", {128, 128, 128}},
    {18, "Button text", {0, 0, 0}},
    {19, "Inactive title bar text", {192, 192, 192}},
    {20, "Button highlight", {255, 255, 255}},
    {21, "Button dark shadow", {0, 0, 0}},
    {22, "Button light shadow", {223, 223, 223}},
    {23, "Tooltip text", {0, 0, 0}},
    {24, "Tooltip background", {255, 255, 225}},
    {25, "Unused", {181, 181, 181}},
    {26, "Hot-tracked item", {0, 0, 255}},
    {27, "Active title bar gradient", {16, 132, 208}},
    {28, "Inactive title bar gradient", {181, 181, 181}},
    {29, "Menu highlight", {0, 0, 128}},
    {30, "Flat menu bar", {192, 192, 192}},
};

}  // namespace

bool IsSystemColor(OleColor color, int* index) noexcept {
  if ((color & 0xFFFFFF00u) != kSystemColorFlag) return false;
  const int i = static_cast<int>(color & 0xFFu);
  if (i >= kSystemColorCount) return false;
  if (index) *index = i;
  return true;
}

bool IsValidOleColor(OleColor color) noexcept {
  return (color & 0xFF000000u) == 0 || IsSystemColor(color);
}

std::span<const SystemColor> SystemColors() noexcept { return kSystemColors; }

std::string_view SystemColorName(int index) noexcept {
  if (index < 0 || index >= kSystemColorCount) return {};
  return kSystemColors[index].Name;
}

Rgb ClassicSystemColor(int index) noexcept {
  if (index < 0 || index >= kSystemColorCount) return {};
  return kSystemColors[index].Classic;
}

void CheckOleColor(OleColor color) {
  if (IsValidOleColor(color)) return;
  char hex[16];
  std::snprintf(hex, sizeof hex, "&H%08X&", static_cast<unsigned>(color));
  automation::Raise(automation::kErrInvalidPropertyValue, "Color",
                    std::string("Invalid property value: ") + hex + " is no colour");
}

Rgb FromOleColor(OleColor color, const SystemColorResolver& systemColors) {
  int index = 0;
  if (IsSystemColor(color, &index)) return systemColors ? systemColors(index) : ClassicSystemColor(index);
  CheckOleColor(color);
  return {static_cast<std::uint8_t>(color & 0xFFu), static_cast<std::uint8_t>((color >> 8) & 0xFFu),
          static_cast<std::uint8_t>((color >> 16) & 0xFFu)};
}

}  // namespace glimmeter::hosting
