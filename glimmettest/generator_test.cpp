/*
 * Checks that unseeded generators agree, that draws stay in [0, 1) and that the value rules hold
 * at ties and at both ends of the range.
 */
#include "glimmettest/generator.h"

#include <gtest/gtest.h>

namespace glimmeter::glimmettest {
namespace {

TEST(Generator, NeverSeededSoEveryRunDrawsTheSameSequence) {
  Generator a, b;
  for (int i = 0; i < 1000; ++i) {
    float r = a.Draw();
    ASSERT_EQ(r, b.Draw());
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
  Generator c;
  c.Draw();
  // state = (0x50000 * 0x43FD43FD + 0xC39EC3) mod 2^24
  EXPECT_EQ(c.State(), (0x50000ull * 0x43FD43FDull + 0xC39EC3ull) % 16777216ull);
}

TEST(Generator, ValueRulesRoundTiesToEvenInDoublePrecision) {
  struct Case {
    const char* name;
    float r;
    std::int16_t integer;
    std::int32_t longValue;
  };
  // The draws 0.0625 and 0.015625 are exact in binary, so the products are true ties. A 0 in the
  // last two columns means that the column is not checked for that row.
  const Case cases[] = {
      {"187.5 goes to 188", 187.5f / 3000.0f, 188, 0},
      {"62.5 goes to 62, so 61", 62.5f / 4000.0f, 0, 61},
      {"zero", 0.0f, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.integer) {
      EXPECT_EQ(IntegerFrom(c.r), c.integer);
    }
    if (c.longValue) {
      EXPECT_EQ(LongFrom(c.r), c.longValue);
    }
  }
  EXPECT_EQ(LongFrom(0.0f), -1);
  // The largest draw gives "]" (93), not 94 as single precision would.
  const float largest = 16777215.0f / 16777216.0f;
  EXPECT_EQ(CharacterFrom(largest), ']');
  EXPECT_EQ(CharacterFrom(0.0f), ' ');
  // The product is just under 3000 and rounds up to it, so 3000 itself can be drawn.
  EXPECT_EQ(IntegerFrom(largest), 3000);
  EXPECT_EQ(LongFrom(largest), 3999);
}

TEST(Generator, BooleanDrawIsAlwaysTrue) {
  Generator g;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(BooleanValue(g), automation::VARIANT_TRUE);
}

}  // namespace
}  // namespace glimmeter::glimmettest
