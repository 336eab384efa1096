// The test program's uniform generator and the values drawn from it. It is
// never seeded, so every run of the program draws the same sequence.
//
// Example:
//   Generator g;
//   float r = g.Draw();                 // 0 <= r < 1
//   std::string s = ThreeCharString(g); // codes 32 to 93
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

namespace glimmeter::glimmettest {

class Generator {
 public:
  // A 24-bit linear congruential state.
  static constexpr std::uint32_t kStart = 0x50000;
  float Draw() {
    m_State = static_cast<std::uint32_t>((std::uint64_t{m_State} * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu);
    return static_cast<float>(m_State) / 16777216.0f;
  }
  std::uint32_t State() const { return m_State; }

 private:
  std::uint32_t m_State = kStart;
};

// The values of the test form, each from its own draws; products and sums
// in double precision, ties rounded to even.
automation::VariantBool BooleanValue(Generator& g);
char CharacterValue(Generator& g);
std::string ThreeCharString(Generator& g);
std::int16_t IntegerValue(Generator& g);
std::int32_t LongValue(Generator& g);

// The same rules on a given draw, for tests.
char CharacterFrom(float r);
std::int16_t IntegerFrom(float r);
std::int32_t LongFrom(float r);

}  // namespace glimmeter::glimmettest
