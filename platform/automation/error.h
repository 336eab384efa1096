// Automation failures inside C++ code, and their numbers, texts and statuses.
//
// A failure is an `AutomationError` carrying number, source and description.
// At a dispatch boundary it becomes a status code plus exception information
// (`ToExcepInfo`), and the caller's helper turns it back (`FromStatus`).
//
// Numbers below 65536 are the classic numbered errors (9 "Subscript out of
// range", 382, ...); they travel as status 0x800A0000 + n. An object-defined
// error travels as its own status (0x80040000 + n) and callers read that
// status as its number (-2147211505 for 0x8004270F).
//
// Example:
//   Raise(kErrSubscriptOutOfRange);                 // standard text
//   Raise(0x8004270F, "cTest2:StrProp Property Get", "An unknown error has occurred!");
//   try { ... } catch (const AutomationError& e) { e.Number(); }
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/hresult.h"

namespace glimmeter::automation {

// Error numbers that the platform and the control raise.
inline constexpr std::int32_t kErrInvalidProcedureCall = 5;
inline constexpr std::int32_t kErrOverflow = 6;
inline constexpr std::int32_t kErrOutOfMemory = 7;
inline constexpr std::int32_t kErrSubscriptOutOfRange = 9;
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrObjectNotSet = 91;
inline constexpr std::int32_t kErrInvalidUseOfNull = 94;
inline constexpr std::int32_t kErrInvalidPropertyValue = 380;
inline constexpr std::int32_t kErrSetNotSupportedAtRuntime = 382;  // CTL_E_SETNOTSUPPORTEDATRUNTIME
inline constexpr std::int32_t kErrSetNotPermitted = 387;           // CTL_E_SETNOTPERMITTED
inline constexpr std::int32_t kErrObjectRequired = 424;
inline constexpr std::int32_t kErrCantCreateObject = 429;
inline constexpr std::int32_t kErrNoSuchInterface = 430;
inline constexpr std::int32_t kErrMemberNotFound = 438;
inline constexpr std::int32_t kErrAutomationError = 440;
inline constexpr std::int32_t kErrNamedArgumentNotFound = 448;
inline constexpr std::int32_t kErrArgumentNotOptional = 449;
inline constexpr std::int32_t kErrWrongArgumentCount = 450;
inline constexpr std::int32_t kErrDuplicateKey = 457;
inline constexpr std::int32_t kErrFileNotFound = 53;
inline constexpr std::int32_t kErrPathFileAccess = 75;
inline constexpr std::int32_t kErrBadFileFormat = 321;
inline constexpr std::int32_t kErrDllEntryNotFound = 453;
inline constexpr std::int32_t kErrDllNotFound = 48;
// The tree's own errors.
inline constexpr std::int32_t kErrElementNotFound = 35601;
inline constexpr std::int32_t kErrKeyNotUnique = 35602;
inline constexpr std::int32_t kErrNodeNotInTree = 35605;

class AutomationError : public std::runtime_error {
 public:
  // An empty description takes the standard text of the number.
  AutomationError(std::int32_t number, std::string source, std::string description);
  ~AutomationError() override;  // out of line: one key function, one type in every library
  // Moved, not copied, where a failure is handed on (a returned failure,
  // a failure kept for the caller).
  AutomationError(const AutomationError&) = default;
  AutomationError(AutomationError&&) noexcept = default;
  AutomationError& operator=(const AutomationError&) = default;
  AutomationError& operator=(AutomationError&&) noexcept = default;

  // The description: the text is kept once, not also in the base, so that
  // an error made or copied allocates only for its own texts.
  const char* what() const noexcept override;

  std::int32_t Number() const noexcept { return m_Number; }
  const std::string& Source() const noexcept { return m_Source; }
  const std::string& Description() const noexcept { return m_Description; }
  // The status this failure crosses a dispatch boundary with.
  HResult Status() const noexcept;
  // Hands source and description over to where the failure is reported
  // (anything a string can be moved into), leaving this error without them.
  template <class Text>
  void HandTextsTo(Text& source, Text& description) && noexcept {
    source = std::move(m_Source);
    description = std::move(m_Description);
  }

 private:
  std::int32_t m_Number;
  std::string m_Source;
  std::string m_Description;
};

// Raises number with the standard text when description is empty.
[[noreturn]] void Raise(std::int32_t number, std::string source = {}, std::string description = {});
[[noreturn]] inline void Raise(std::uint32_t status, std::string source, std::string description) {
  Raise(static_cast<std::int32_t>(status), std::move(source), std::move(description));
}

// The standard text of a number, or "Application-defined or object-defined
// error" for one without a text of its own.
std::string_view StandardText(std::int32_t number) noexcept;

// Number as callers read it <-> status at a dispatch boundary. Always a
// failure status: a number that has none of its own (0, or positive past
// 65535) crosses as 440 "Automation error".
HResult NumberToStatus(std::int32_t number) noexcept;
std::int32_t StatusToNumber(HResult status) noexcept;

// A failure from a status that came back from a call (no exception
// information): number from the status, standard text.
AutomationError FromStatus(HResult status, std::string source = {});

}  // namespace glimmeter::automation
