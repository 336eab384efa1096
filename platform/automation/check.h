// The project's assertion: a broken invariant is a programming error, not an
// automation failure, so it aborts with the place it broke. Active in every
// build type, Release included.
//
// Example:
//   GLIM_CHECK(index < m_Nodes.size());
#pragma once

namespace glimmeter::automation::internal {
[[noreturn]] void CheckFailed(const char* expr, const char* file, int line) noexcept;
}  // namespace glimmeter::automation::internal

#define GLIM_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) ::glimmeter::automation::internal::CheckFailed(#cond, __FILE__, __LINE__); \
  } while (false)
