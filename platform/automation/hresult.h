// Status codes of the automation boundary. A failure that crosses a dispatch
// call or an exported entry point is one of these, never an exception.
#pragma once

#include <cstdint>

namespace glimmeter::automation {

using HResult = std::int32_t;

constexpr HResult MakeStatus(std::uint32_t value) { return static_cast<HResult>(value); }

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = MakeStatus(0x80004001);
inline constexpr HResult E_NOINTERFACE = MakeStatus(0x80004002);
inline constexpr HResult E_POINTER = MakeStatus(0x80004003);
inline constexpr HResult E_FAIL = MakeStatus(0x80004005);
inline constexpr HResult E_UNEXPECTED = MakeStatus(0x8000FFFF);
inline constexpr HResult E_OUTOFMEMORY = MakeStatus(0x8007000E);
inline constexpr HResult E_INVALIDARG = MakeStatus(0x80070057);
inline constexpr HResult DISP_E_UNKNOWNINTERFACE = MakeStatus(0x80020001);
inline constexpr HResult DISP_E_MEMBERNOTFOUND = MakeStatus(0x80020003);
inline constexpr HResult DISP_E_PARAMNOTFOUND = MakeStatus(0x80020004);
inline constexpr HResult DISP_E_TYPEMISMATCH = MakeStatus(0x80020005);
inline constexpr HResult DISP_E_UNKNOWNNAME = MakeStatus(0x80020006);
inline constexpr HResult DISP_E_NONAMEDARGS = MakeStatus(0x80020007);
inline constexpr HResult DISP_E_BADVARTYPE = MakeStatus(0x80020008);
inline constexpr HResult DISP_E_EXCEPTION = MakeStatus(0x80020009);
inline constexpr HResult DISP_E_OVERFLOW = MakeStatus(0x8002000A);
inline constexpr HResult DISP_E_BADINDEX = MakeStatus(0x8002000B);
inline constexpr HResult DISP_E_ARRAYISLOCKED = MakeStatus(0x8002000D);
inline constexpr HResult DISP_E_BADPARAMCOUNT = MakeStatus(0x8002000E);
inline constexpr HResult DISP_E_PARAMNOTOPTIONAL = MakeStatus(0x8002000F);
inline constexpr HResult TYPE_E_ELEMENTNOTFOUND = MakeStatus(0x8002802B);
inline constexpr HResult CLASS_E_NOAGGREGATION = MakeStatus(0x80040110);
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = MakeStatus(0x80040111);
inline constexpr HResult REGDB_E_CLASSNOTREG = MakeStatus(0x80040154);
inline constexpr HResult CO_E_ERRORINDLL = MakeStatus(0x800401F9);
inline constexpr HResult CONNECT_E_NOCONNECTION = MakeStatus(0x80040200);
inline constexpr HResult CONNECT_E_CANNOTCONNECT = MakeStatus(0x80040202);
inline constexpr HResult CONNECT_E_ADVISELIMIT = MakeStatus(0x80040201);

// Base of the statuses that an object defines for its own errors.
inline constexpr HResult kObjectErrorBase = MakeStatus(0x80040000);
// Statuses that carry a plain error number n < 65536 (facility "control").
inline constexpr std::uint32_t kNumberedErrorBase = 0x800A0000;

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

}  // namespace glimmeter::automation
