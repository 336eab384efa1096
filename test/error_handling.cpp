#include "test/error_handling.h"

#include <optional>

#include "platform/automation/error.h"

namespace glimmet_test {

namespace {

// The program's string table: it ships no strings.
std::optional<std::string> LoadResString(std::int32_t) { return std::nullopt; }

}  // namespace

std::string ErrDescription(const std::int32_t& number) {
  if (auto text = LoadResString(number)) return *text;
  return "An unknown error has occurred!";
}

void RaiseError(const std::int32_t& number, const std::string& source) {
  std::string description = ErrDescription(number);
  std::int32_t code = 0;
  if (__builtin_add_overflow(number, static_cast<std::int32_t>(automation::kObjectErrorBase), &code))
    automation::Raise(automation::kErrOverflow);
  automation::Raise(code, source, description);
}

}  // namespace glimmet_test
