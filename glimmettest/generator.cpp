/*
 * Turns uniform draws into flags, characters and rounded numbers. For characters and numbers, the
 * Value functions draw and pass the result to a stateless From function, so the rule can be tested
 * on a chosen draw.
 */
#include "glimmettest/generator.h"

#include <cmath>

#include "platform/automation/error.h"

namespace glimmeter::glimmettest {

namespace {

std::int16_t RoundToInt16(double value) {
  double r = std::nearbyint(value);  // ties to even in the default mode
  // The check precedes the cast, which is undefined for a value outside the target type.
  if (r < -32768.0 || r > 32767.0) automation::Raise(automation::kErrOverflow);
  return static_cast<std::int16_t>(r);
}

}  // namespace

automation::VariantBool BooleanValue(Generator& g) {
  double r = g.Draw();
  // A draw below 1 floors to 0, and 0 + 1 is not 0, so the result is true for every draw.
  return std::floor(r) + 1 != 0 ? automation::VARIANT_TRUE : automation::VARIANT_FALSE;
}

char CharacterFrom(float r) { return static_cast<char>(static_cast<int>(std::floor(double{r} * 62.0 + 32.0))); }

char CharacterValue(Generator& g) { return CharacterFrom(g.Draw()); }

std::string ThreeCharString(Generator& g) {
  std::string s;
  for (int i = 0; i < 3; ++i) s += CharacterValue(g);
  return s;
}

std::int16_t IntegerFrom(float r) { return RoundToInt16(double{r} * 3000.0); }

std::int16_t IntegerValue(Generator& g) { return IntegerFrom(g.Draw()); }

std::int32_t LongFrom(float r) {
  std::int16_t v = RoundToInt16(double{r} * 4000.0);
  std::int16_t out = 0;
  if (__builtin_sub_overflow(v, std::int16_t{1}, &out)) automation::Raise(automation::kErrOverflow);
  return out;
}

std::int32_t LongValue(Generator& g) { return LongFrom(g.Draw()); }

}  // namespace glimmeter::glimmettest
