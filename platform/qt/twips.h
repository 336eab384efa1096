// Twips (1/1440 inch), the unit every position and size of a control and a
// form is given in, and the pixels Qt draws in, through the logical DPI of
// the screen a widget is on.
//
// Example:
//   QRect r = TwipsToRect(*form, 240, 240, 6615, 2535);   // 16, 16, 441 x 169 at 96 DPI
//   float w = PixelsToTwips(r.width(), form->logicalDpiX());
#pragma once

#include <QPaintDevice>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace glimmeter::qt {

inline constexpr double kTwipsPerInch = 1440;

// The nearest whole pixel; a length that is not finite gives 0.
int TwipsToPixels(double twips, double dpi);
float PixelsToTwips(double pixels, double dpi);

// The same with the logical DPI of device (a widget: its screen's).
QPoint TwipsToPoint(const QPaintDevice& device, double left, double top);
QSize TwipsToSize(const QPaintDevice& device, double width, double height);
QRect TwipsToRect(const QPaintDevice& device, double left, double top, double width, double height);

}  // namespace glimmeter::qt
