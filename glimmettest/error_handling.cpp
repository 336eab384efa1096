/*
 * Turns an application error number into a raised automation error. RaiseError gets the text from
 * ErrDescription first and then does the checked sum.
 */
#include "glimmettest/error_handling.h"

#include <string>

#include "platform/automation/error.h"

namespace glimmeter::glimmettest {

namespace {

// The program's string table: it ships no strings.
const std::string* LoadResString(std::int32_t) { return nullptr; }

const std::string kUnknownError = "An unknown error has occurred!";

}  // namespace

std::string ErrDescription(const std::int32_t& number) {
  const std::string* text = LoadResString(number);
  return text ? *text : kUnknownError;
}

void RaiseError(const std::int32_t& number, const std::string& source) {
  std::string description = ErrDescription(number);
  std::int32_t code = 0;
  // As a signed value the base is -2147221504, so even the largest number, 2147483647, gives
  // 262143 and cannot overflow.
  if (__builtin_add_overflow(number, static_cast<std::int32_t>(automation::kObjectErrorBase), &code))
    automation::Raise(automation::kErrOverflow);
  automation::Raise(code, source, description);
}

}  // namespace glimmeter::glimmettest
