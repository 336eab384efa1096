#include "platform/automation/error.h"

#include <cstdio>
#include <cstdlib>

#include "platform/automation/check.h"

namespace glimmeter::automation {

namespace internal {
void CheckFailed(const char* expr, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, expr);
  std::abort();
}
}  // namespace internal

namespace {

struct NumberText {
  std::int32_t number;
  std::string_view text;
};

constexpr NumberText kTexts[] = {
    {kErrInvalidProcedureCall, "Invalid procedure call or argument"},
    {kErrOverflow, "Overflow"},
    {kErrOutOfMemory, "Out of memory"},
    {kErrSubscriptOutOfRange, "Subscript out of range"},
    {kErrTypeMismatch, "Type mismatch"},
    {kErrDllNotFound, "Error in loading DLL"},
    {kErrFileNotFound, "File not found"},
    {kErrPathFileAccess, "Path/File access error"},
    {kErrObjectNotSet, "Object variable or With block variable not set"},
    {kErrInvalidUseOfNull, "Invalid use of Null"},
    {kErrBadFileFormat, "Invalid file format"},
    {kErrInvalidPropertyValue, "Invalid property value"},
    {kErrSetNotSupportedAtRuntime, "Set not supported at runtime"},
    {kErrSetNotPermitted, "Set not permitted"},
    {kErrObjectRequired, "Object required"},
    {kErrCantCreateObject, "ActiveX component can't create object"},
    {kErrNoSuchInterface, "Class does not support Automation or does not support expected interface"},
    {kErrMemberNotFound, "Object doesn't support this property or method"},
    {kErrAutomationError, "Automation error"},
    {kErrNamedArgumentNotFound, "Named argument not found"},
    {kErrArgumentNotOptional, "Argument not optional"},
    {kErrWrongArgumentCount, "Wrong number of arguments or invalid property assignment"},
    {kErrDllEntryNotFound, "Can't find DLL entry point"},
    {kErrDuplicateKey, "This key is already associated with an element of this collection"},
    {kErrElementNotFound, "Element not found"},
    {kErrKeyNotUnique, "Key is not unique in collection"},
    {kErrNodeNotInTree, "The node is no longer in the tree"},
};

// Statuses of the dispatch boundary that callers read as a classic number.
struct StatusNumber {
  HResult status;
  std::int32_t number;
};

constexpr StatusNumber kStatusNumbers[] = {
    {DISP_E_MEMBERNOTFOUND, kErrMemberNotFound},
    {DISP_E_UNKNOWNNAME, kErrMemberNotFound},
    {DISP_E_PARAMNOTFOUND, kErrNamedArgumentNotFound},
    {DISP_E_TYPEMISMATCH, kErrTypeMismatch},
    {DISP_E_BADVARTYPE, kErrTypeMismatch},
    {DISP_E_NONAMEDARGS, kErrNamedArgumentNotFound},
    {DISP_E_OVERFLOW, kErrOverflow},
    {DISP_E_BADINDEX, kErrSubscriptOutOfRange},
    {DISP_E_BADPARAMCOUNT, kErrWrongArgumentCount},
    {DISP_E_PARAMNOTOPTIONAL, kErrArgumentNotOptional},
    {E_OUTOFMEMORY, kErrOutOfMemory},
    {E_NOINTERFACE, kErrNoSuchInterface},
    {E_INVALIDARG, kErrInvalidProcedureCall},
    {E_POINTER, kErrObjectNotSet},
    {REGDB_E_CLASSNOTREG, kErrCantCreateObject},
    {CLASS_E_CLASSNOTAVAILABLE, kErrCantCreateObject},
};

}  // namespace

AutomationError::AutomationError(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(std::string()),
      m_Number(number),
      m_Source(std::move(source)),
      m_Description(description.empty() ? std::string(StandardText(number))
                                        : std::move(description)) {}

AutomationError::~AutomationError() = default;

const char* AutomationError::what() const noexcept { return m_Description.c_str(); }

HResult AutomationError::Status() const noexcept { return NumberToStatus(m_Number); }

void Raise(std::int32_t number, std::string source, std::string description) {
  throw AutomationError(number, std::move(source), std::move(description));
}

std::string_view StandardText(std::int32_t number) noexcept {
  for (const auto& t : kTexts)
    if (t.number == number) return t.text;
  return "Application-defined or object-defined error";
}

HResult NumberToStatus(std::int32_t number) noexcept {
  if (number > 0 && number < 0x10000)
    return static_cast<HResult>(kNumberedErrorBase | static_cast<std::uint32_t>(number));
  // 0 and numbers past the classic range are no failure status: as they are
  // they would cross a boundary as success.
  if (number >= 0) return static_cast<HResult>(kNumberedErrorBase | kErrAutomationError);
  return number;
}

std::int32_t StatusToNumber(HResult status) noexcept {
  auto u = static_cast<std::uint32_t>(status);
  if ((u & 0xFFFF0000u) == kNumberedErrorBase) return static_cast<std::int32_t>(u & 0xFFFFu);
  for (const auto& s : kStatusNumbers)
    if (s.status == status) return s.number;
  return status;
}

AutomationError FromStatus(HResult status, std::string source) {
  return AutomationError(StatusToNumber(status), std::move(source), {});
}

}  // namespace glimmeter::automation
