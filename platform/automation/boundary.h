// Where a failure stops being an exception: the one translation from
// whatever a call threw into a status and the error that goes with it, and
// the two ways a boundary hands them to its caller.
//
// - A call with an ExcepInfo parameter (Invoke, the control's persistence and
//   sizing calls) answers DISP_E_EXCEPTION with number, source and text in
//   it: `WithExcepInfo`.
// - An exported entry point or a class factory has none: it answers the
//   status and leaves the error as the thread's failure info, which the
//   caller picks up with TakeFailureInfo: `WithFailureInfo`.
// - An event handler of a window reports the failure to the user
//   (platform/qt/failure.h) from `CurrentFailure`.
//
// An AutomationError travels as it is; running out of memory as the bare
// status E_OUTOFMEMORY; any other standard exception as 440 "Automation
// error" with its text; anything else as the bare status E_UNEXPECTED.
//
// Example:
//   HResult Thing::Save(PropertyBag* bag, ExcepInfo* excep) noexcept {
//     return WithExcepInfo(excep, [&] { WriteProperties(*bag); });
//   }
//   extern "C" HResult DllRegisterServer() noexcept { return WithFailureInfo([] { Register(); }); }
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/hresult.h"

namespace glimmeter::automation {

// A failed call as it crosses a boundary: its status and, when the status
// alone does not tell it, the error with its number, source and text.
struct Failure {
  HResult Status = S_OK;
  std::optional<AutomationError> Error;
};

// The exception being handled, as a Failure; call it only inside a catch
// handler. source names the place for a failure that does not name its own
// (a standard exception).
inline Failure CurrentFailure(std::string_view source = {}) noexcept {
  try {
    try {
      throw;
    } catch (const AutomationError& e) {
      return {e.Status(), e};
    } catch (const std::bad_alloc&) {
      return {E_OUTOFMEMORY, std::nullopt};
    } catch (const std::exception& e) {
      AutomationError error(kErrAutomationError, std::string(source), e.what());
      const HResult status = error.Status();
      return {status, std::move(error)};
    } catch (...) {
      return {E_UNEXPECTED, std::nullopt};
    }
  } catch (...) {
    // Copying the failure's text ran out of memory.
    return {E_OUTOFMEMORY, std::nullopt};
  }
}

// The status a call with exception information answers for error:
// DISP_E_EXCEPTION, and the error in *excep (when given).
inline HResult ToExcepInfo(const AutomationError& error, ExcepInfo* excep) noexcept {
  if (excep) {
    try {
      excep->Scode = error.Status();
      excep->Source = error.Source();
      excep->Description = error.Description();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  return DISP_E_EXCEPTION;
}

// The same for f: its bare status when it has no error.
inline HResult ToExcepInfo(const Failure& f, ExcepInfo* excep) noexcept {
  if (!f.Error) return f.Status;
  return ToExcepInfo(*f.Error, excep);
}

// The failure behind the last failed status on this thread, as a callee left
// it. Set by factories and entry points just before they return a failure;
// TakeFailureInfo hands it over (and forgets it) only when its status is the
// one the caller saw, so a stale text is never pinned to another failure.
void SetFailureInfo(const AutomationError& error) noexcept;
void ClearFailureInfo() noexcept;
std::optional<AutomationError> TakeFailureInfo(HResult status) noexcept;

// The status of a call without exception information for f; the error, when
// there is one, is left as the thread's failure info.
inline HResult ToFailureInfo(const Failure& f) noexcept {
  if (f.Error) SetFailureInfo(*f.Error);
  return f.Status;
}

namespace internal {
// Runs fn; its status when it returns one, else S_OK.
template <class F>
HResult RunForStatus(F&& fn) {
  if constexpr (std::is_same_v<std::invoke_result_t<F>, HResult>) {
    return std::forward<F>(fn)();
  } else {
    std::forward<F>(fn)();
    return S_OK;
  }
}
}  // namespace internal

// Runs fn (which may return a status of its own) at a boundary with
// exception information.
template <class F>
HResult WithExcepInfo(ExcepInfo* excep, F&& fn) noexcept {
  try {
    return internal::RunForStatus(std::forward<F>(fn));
  } catch (...) {
    return ToExcepInfo(CurrentFailure(), excep);
  }
}

// Runs fn at a boundary without exception information: the error is left
// as the thread's failure info.
template <class F>
HResult WithFailureInfo(F&& fn) noexcept {
  try {
    return internal::RunForStatus(std::forward<F>(fn));
  } catch (...) {
    return ToFailureInfo(CurrentFailure());
  }
}

}  // namespace glimmeter::automation
