/*
 * Holds at most one failure per thread, from the callee that records it to the caller that asks
 * with the status it received.
 */
#include "platform/automation/class_factory.h"

namespace glimmeter::automation {

namespace {
thread_local std::optional<AutomationError> t_FailureInfo;
}  // namespace

void SetFailureInfo(const AutomationError& error) noexcept {
  try {
    t_FailureInfo = error;
  } catch (...) {
    t_FailureInfo.reset();  // out of memory: the bare status must do
  }
}

void ClearFailureInfo() noexcept { t_FailureInfo.reset(); }

std::optional<AutomationError> TakeFailureInfo(HResult status) noexcept {
  std::optional<AutomationError> info;
  if (t_FailureInfo && t_FailureInfo->Status() == status) {
    try {
      info = std::move(t_FailureInfo);
    } catch (...) {
    }
  }
  // Runs on a mismatch too, so a failure can be collected only once.
  t_FailureInfo.reset();
  return info;
}

}  // namespace glimmeter::automation
