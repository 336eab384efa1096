// Small helpers for the tests of automation code: what a call raised, and
// an object's reference count.
//
// Example:
//   EXPECT_EQ(testing_support::NumberOf([&] { col->ItemAt(0); }), kErrSubscriptOutOfRange);
//   EXPECT_EQ(testing_support::FailureOf([&] { Build(); }).Description(), "...");
#pragma once

#include <cstdint>

#include "platform/automation/error.h"
#include "platform/automation/unknown.h"

namespace glimmeter::automation::testing_support {

// The AutomationError that f raises; number 0 with the text "no error"
// when it raises none.
template <class F>
AutomationError FailureOf(F&& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e;
  }
  return AutomationError(0, "", "no error");
}

// The number of the AutomationError that f raises, 0 when it raises none.
template <class F>
std::int32_t NumberOf(F&& f) {
  return FailureOf(f).Number();
}

// The current count of an object, read without changing it.
inline std::uint32_t RefsOf(Unknown* p) {
  p->AddRef();
  return p->Release();
}

}  // namespace glimmeter::automation::testing_support
