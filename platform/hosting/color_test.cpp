#include "platform/hosting/color.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/test_support.h"

namespace glimmeter::hosting {
namespace {

using ::testing::HasSubstr;
using automation::testing_support::FailureOf;

TEST(OleColor, WhichValuesASurfaceTakes) {
  struct {
    const char* name;
    OleColor color;
    bool valid;
  } cases[] = {
      {"black", 0x00000000, true},
      {"white", 0x00FFFFFF, true},
      {"first system colour", 0x80000000, true},
      {"button text", kButtonTextColor, true},
      {"last system colour", 0x8000001E, true},
      {"system index past the end", 0x8000001F, false},
      {"system index 255", 0x800000FF, false},
      {"bits above the index", 0x80000112, false},
      {"palette index", 0x01000005, false},
      {"palette-relative rgb", 0x02FF0000, false},
      {"top byte all set", 0xFF000000, false},
      {"high bit with rgb", 0x80FFFFFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidOleColor(c.color), c.valid);
    if (c.valid) {
      EXPECT_NO_THROW(CheckOleColor(c.color));
    } else {
      const automation::AutomationError e = FailureOf([&] { CheckOleColor(c.color); });
      EXPECT_EQ(e.Number(), automation::kErrInvalidPropertyValue);
      EXPECT_THAT(e.Description(), HasSubstr("is no colour"));
    }
  }
}

TEST(OleColor, SystemColorIndexAndNames) {
  int index = -1;
  EXPECT_TRUE(IsSystemColor(kButtonTextColor, &index));
  EXPECT_EQ(index, 18);
  EXPECT_FALSE(IsSystemColor(0x00000012));
  EXPECT_EQ(SystemColorName(18), "Button text");
  EXPECT_EQ(SystemColorName(31), "");
  EXPECT_EQ(SystemColorName(-1), "");
  // The table is looked up by position: every row must sit at its index.
  ASSERT_EQ(SystemColors().size(), static_cast<std::size_t>(kSystemColorCount));
  for (std::size_t i = 0; i < SystemColors().size(); ++i) EXPECT_EQ(SystemColors()[i].Index, static_cast<int>(i));
}

TEST(OleColor, ResolvesPlainAndSystemColours) {
  EXPECT_EQ(ToOleColor({0x11, 0x22, 0x33}), 0x00332211u);
  EXPECT_EQ(FromOleColor(0x00332211), (Rgb{0x11, 0x22, 0x33}));
  // Without a resolver a system colour takes its classic value.
  EXPECT_EQ(FromOleColor(kButtonTextColor), ClassicSystemColor(18));
  EXPECT_EQ(FromOleColor(0x80000005), (Rgb{255, 255, 255}));

  int asked = -1;
  const Rgb fromPalette = FromOleColor(kButtonTextColor, [&](int i) {
    asked = i;
    return Rgb{1, 2, 3};
  });
  EXPECT_EQ(asked, 18);
  EXPECT_EQ(fromPalette, (Rgb{1, 2, 3}));

  // A plain colour never asks the resolver.
  asked = -1;
  FromOleColor(0x000000FF, [&](int i) {
    asked = i;
    return Rgb{};
  });
  EXPECT_EQ(asked, -1);

  const automation::AutomationError e = FailureOf([] { FromOleColor(0x8000001F); });
  EXPECT_EQ(e.Number(), automation::kErrInvalidPropertyValue);
  EXPECT_THAT(e.Description(), HasSubstr("&H8000001F&"));
}

}  // namespace
}  // namespace glimmeter::hosting
