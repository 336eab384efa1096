/*
 * Lengths scale by dpi / 1440 or its inverse, and the point, size and rectangle forms go through
 * TwipsToPixels, with horizontal DPI for x and width, vertical for y and height.
 */
#include "platform/qt/twips.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmeter::qt {

int TwipsToPixels(double twips, double dpi) {
  const double px = std::nearbyint(twips * dpi / kTwipsPerInch);
  // Must precede the cast: std::clamp lets NaN through, and converting NaN to int is undefined.
  if (!std::isfinite(px)) return 0;
  // Qt geometry is int; a length beyond it is clamped, never wrapped.
  constexpr double kLimit = std::numeric_limits<int>::max() / 2;
  return static_cast<int>(std::clamp(px, -kLimit, kLimit));
}

float PixelsToTwips(double pixels, double dpi) {
  // Negated so that a NaN DPI also gives 0.
  if (!(dpi > 0)) return 0;
  return static_cast<float>(pixels * kTwipsPerInch / dpi);
}

QPoint TwipsToPoint(const QPaintDevice& device, double left, double top) {
  return {TwipsToPixels(left, device.logicalDpiX()), TwipsToPixels(top, device.logicalDpiY())};
}

QSize TwipsToSize(const QPaintDevice& device, double width, double height) {
  return {TwipsToPixels(width, device.logicalDpiX()), TwipsToPixels(height, device.logicalDpiY())};
}

// Position and size round separately, so the right edge can be a pixel off the rounded sum.
QRect TwipsToRect(const QPaintDevice& device, double left, double top, double width, double height) {
  return {TwipsToPoint(device, left, top), TwipsToSize(device, width, height)};
}

}  // namespace glimmeter::qt
