// modErrorHandling: the test program's error convention. An application
// error number n travels as the object-defined status 0x80040000 + n with a
// source text naming class, property and accessor.
//
// Example:
//   RaiseError(9999, "cTest2:StrProp Property Get");   // raises 0x8004270F
#pragma once

#include <cstdint>
#include <string>

namespace glimmeter::glimmettest {

// The program's string resource with that number, or "An unknown error has
// occurred!" when there is none (the program ships none). Never fails.
std::string ErrDescription(const std::int32_t& number);

// Raises number + 0x80040000 (a checked signed sum: a number below -262144
// raises overflow instead) with source and ErrDescription(number). Never
// returns.
[[noreturn]] void RaiseError(const std::int32_t& number, const std::string& source);

}  // namespace glimmeter::glimmettest
