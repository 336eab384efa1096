// The classes that the registration tests create from a library of their
// own: what both the library and the tests know of them.
#pragma once

#include <cstdint>

#include "platform/automation/guid.h"

namespace glimmeter::automation::testdata {

inline constexpr const char* kThingProgId = "GlimmeterTest.Thing";
inline constexpr Guid kClsidThing = Guid::FromString("13175AF2-6B58-4E91-9C35-129A88CE1F83");
inline constexpr Guid kIidThing = Guid::FromString("A4C11B09-7FDA-4275-8E6D-CFD4C4C596FD");
inline constexpr Guid kLibIdThings = Guid::FromString("A503EDC8-87E3-4ECA-87B4-BC5B44C388BC");
inline constexpr const char* kThingsTypeLibName = "GlimmeterTestThings";
// A class of the same library whose creation always fails with
// kFailingNumber, source kFailingSource and text kFailingText.
inline constexpr const char* kFailingProgId = "GlimmeterTest.Failing";
inline constexpr Guid kClsidFailing = Guid::FromString("3ABDBFB0-D7AA-4DF5-BF2E-209D0F360D7E");
inline constexpr std::int32_t kFailingNumber = static_cast<std::int32_t>(0x80040000u + 513);
inline constexpr const char* kFailingSource = "GlimmeterTest.Failing";
inline constexpr const char* kFailingText = "a Failing cannot be made";

// A CLSID that no library makes.
inline constexpr Guid kClsidNobody = Guid::FromString("05101423-AB63-47BF-A57D-D347E1E1242A");

// The value of a new Thing's `Value` property.
inline constexpr int kThingInitialValue = 42;

}  // namespace glimmeter::automation::testdata
