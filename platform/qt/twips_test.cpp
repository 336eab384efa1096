/*
 * Checks the conversions at fixed DPI values, then through an image whose two axes differ in DPI.
 */
#include "platform/qt/twips.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QImage>

namespace glimmeter::qt {
namespace {

// 7.5 twips at 96 DPI are exactly 0.5 pixel, which nearbyint takes to the even 0 in the default
// rounding mode.
TEST(Twips, ToPixels) {
  const struct {
    const char* name;
    double twips;
    double dpi;
    int pixels;
  } cases[] = {
      {"one inch at 96", 1440, 96, 96},
      {"tree width at 96", 6615, 96, 441},
      {"tree margin at 96", 120, 96, 8},
      {"form client width at 96", 7140, 96, 476},
      {"button height at 96", 255, 96, 17},
      {"one inch at 120", 1440, 120, 120},
      {"half a pixel rounds to even", 7.5, 96, 0},
      {"negative", -240, 96, -16},
      {"not a number", std::nan(""), 96, 0},
      {"infinite", std::numeric_limits<double>::infinity(), 96, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels);
  }
}

TEST(Twips, HugeLengthsClampInsteadOfWrapping) {
  // 1e30 is finite, so it gets past the zero result and reaches the clamp; only the sign is
  // pinned, not the limit.
  EXPECT_GT(TwipsToPixels(1e30, 96), 0);
  EXPECT_LT(TwipsToPixels(-1e30, 96), 0);
}

TEST(Twips, BackFromPixels) {
  EXPECT_FLOAT_EQ(PixelsToTwips(96, 96), 1440);
  EXPECT_FLOAT_EQ(PixelsToTwips(8, 96), 120);
  EXPECT_FLOAT_EQ(PixelsToTwips(5, 0), 0);
}

TEST(Twips, UsesTheDevicesLogicalDpi) {
  QImage image(10, 10, QImage::Format_RGB32);
  // The image keeps whole dots per metre: 192 DPI is stored as 7559.
  image.setDotsPerMeterX(static_cast<int>(std::lround(192 / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(96 / 0.0254)));
  // Different axes expose a swap: left is 240 * 192 / 1440 = 32, top 240 * 96 / 1440 = 16.
  EXPECT_EQ(TwipsToRect(image, 240, 240, 6615, 2535), QRect(32, 16, 882, 169));
}

}  // namespace
}  // namespace glimmeter::qt
