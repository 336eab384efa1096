// Colours and fonts of the platform as Qt draws them.
//
// A system colour (0x80000000 + index) takes its value from the palette of
// the desktop the widget is shown on where Qt has a matching role, and the
// classic desktop's value elsewhere. A font whose family is not installed is
// drawn in the nearest one Qt finds.
//
// Example:
//   QColor c = ToQColor(hosting::kButtonTextColor, widget->palette());
//   QFont f = ToQFont(hosting::DefaultFontDesc());      // "MS Sans Serif" 8.25 pt
//   hosting::FontDesc d = FromQFont(form->font());
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "platform/hosting/color.h"
#include "platform/hosting/font.h"

namespace glimmeter::qt {

// An invalid colour fails with 380.
QColor ToQColor(hosting::OleColor color, const QPalette& palette);
QFont ToQFont(const hosting::FontDesc& desc);
// Point size as Qt gives it (a font set in pixels is converted at 96 DPI).
hosting::FontDesc FromQFont(const QFont& font);

}  // namespace glimmeter::qt
