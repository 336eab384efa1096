#include "platform/qt/appearance.h"

#include <algorithm>
#include <optional>

namespace glimmeter::qt {

namespace {

struct RoleOf {
  int Index;
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// System colour indexes with a palette role of the same meaning.
constexpr RoleOf kRoles[] = {
    {2, QPalette::Active, QPalette::Highlight},            // active caption
    {4, QPalette::Active, QPalette::Window},               // menu
    {5, QPalette::Active, QPalette::Base},                 // window
    {7, QPalette::Active, QPalette::WindowText},           // menu text
    {8, QPalette::Active, QPalette::Text},                 // window text
    {9, QPalette::Active, QPalette::HighlightedText},      // caption text
    {12, QPalette::Active, QPalette::Dark},                // application workspace
    {13, QPalette::Active, QPalette::Highlight},           // highlight
    {14, QPalette::Active, QPalette::HighlightedText},     // highlighted text
    {15, QPalette::Active, QPalette::Button},              // button face
    {16, QPalette::Active, QPalette::Dark},                // button shadow
    {17, QPalette::Disabled, QPalette::Text},              // grey text
    {18, QPalette::Active, QPalette::ButtonText},          // button text
    {20, QPalette::Active, QPalette::Light},               // button highlight
    {21, QPalette::Active, QPalette::Shadow},              // 3D dark shadow
    {22, QPalette::Active, QPalette::Midlight},            // 3D light
    {23, QPalette::Active, QPalette::ToolTipText},         // tooltip text
    {24, QPalette::Active, QPalette::ToolTipBase},         // tooltip background
    {26, QPalette::Active, QPalette::Link},                // hot-tracked item
};

std::optional<QColor> PaletteColor(int index, const QPalette& palette) {
  const auto* it = std::find_if(std::begin(kRoles), std::end(kRoles), [index](const RoleOf& r) { return r.Index == index; });
  if (it == std::end(kRoles)) return std::nullopt;
  return palette.color(it->Group, it->Role);
}

}  // namespace

QColor ToQColor(hosting::OleColor color, const QPalette& palette) {
  int index = 0;
  if (hosting::IsSystemColor(color, &index)) {
    if (auto c = PaletteColor(index, palette)) return *c;
  }
  const hosting::Rgb rgb = hosting::FromOleColor(color, hosting::ClassicSystemColor);
  return QColor(rgb.R, rgb.G, rgb.B);
}

QFont ToQFont(const hosting::FontDesc& desc) {
  QFont f(QString::fromStdString(desc.Name));
  f.setPointSizeF(desc.SizePoints);
  f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(desc.Weight, 1, 1000)));
  f.setItalic(desc.Italic);
  f.setUnderline(desc.Underline);
  f.setStrikeOut(desc.Strikethrough);
  // A family that is not installed falls back to a plain sans serif face.
  f.setStyleHint(QFont::SansSerif);
  return f;
}

hosting::FontDesc FromQFont(const QFont& font) {
  hosting::FontDesc d;
  d.Name = font.family().toStdString();
  d.SizePoints = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
  d.Weight = static_cast<std::int16_t>(font.weight());
  d.Italic = font.italic();
  d.Underline = font.underline();
  d.Strikethrough = font.strikeOut();
  return d;
}

}  // namespace glimmeter::qt
