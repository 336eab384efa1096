// The four entry points that a library of automation classes exports, and
// the helpers that implement them from a short description of the library.
//
// A library describes its classes in a table and defines the entry points
// with C linkage through AUTOMATION_MODULE_ENTRY_POINTS. Every entry point is
// `noexcept` and answers with a status: a failure is left behind as the
// thread's failure info (class_factory.h) for the caller to pick up.
//
// Example (the whole of a library's module.cpp):
//   namespace {
//   constinit automation::ModuleCount g_Objects;
//   const char kAnchor = 0;  // any address inside this library
//   constexpr automation::ModuleClass kClasses[] = {
//       {"Sample.Thing", kClsidThing, &automation::FactoryOf<Thing>}};
//   constinit const automation::Module kModule(g_Objects, kClasses, &SampleLibrary, &kAnchor);
//   }  // namespace
//   AUTOMATION_MODULE_ENTRY_POINTS(kModule)
#pragma once

#include <filesystem>
#include <memory>
#include <span>

#include "platform/automation/class_factory.h"
#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"
#include "platform/automation/unknown.h"

// The entry points, declared here so that a library's definitions are checked
// against them and stay exported whatever the default visibility.
extern "C" {
__attribute__((visibility("default"))) ::glimmeter::automation::HResult DllGetClassObject(
    const ::glimmeter::automation::Guid* clsid, const ::glimmeter::automation::Guid* iid, void** out) noexcept;
__attribute__((visibility("default"))) ::glimmeter::automation::HResult DllCanUnloadNow() noexcept;
__attribute__((visibility("default"))) ::glimmeter::automation::HResult DllRegisterServer() noexcept;
__attribute__((visibility("default"))) ::glimmeter::automation::HResult DllUnregisterServer() noexcept;
}

namespace glimmeter::automation {

class TypeLibrary;

using DllGetClassObjectFn = HResult (*)(const Guid* clsid, const Guid* iid, void** out) noexcept;
using DllCanUnloadNowFn = HResult (*)() noexcept;
using DllRegisterServerFn = HResult (*)() noexcept;
using DllUnregisterServerFn = HResult (*)() noexcept;

inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServerName = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServerName = "DllUnregisterServer";

// One class that a library makes: its ProgID, CLSID and a maker of its
// factory, which counts itself in the library's ModuleCount.
struct ModuleClass {
  const char* ProgId;
  Guid Clsid;
  ComPtr<ClassFactory> (*MakeFactory)(ModuleCount& objects);
};

// The factory maker for a class T built on DispatchObject: made by T::Create()
// when T has one (a class with a private constructor), else by `new T()`.
template <class T>
ComPtr<ClassFactory> FactoryOf(ModuleCount& objects) {
  if constexpr (requires { T::Create(); })
    return MakeClassFactory<T>(objects, [] { return T::Create(); });
  else
    return MakeClassFactory<T>(objects);
}

// The type library that a library registers beside its classes.
using TypeLibraryFn = const std::shared_ptr<const TypeLibrary>& (*)();

class Module {
 public:
  // objects counts the library's live objects and locks; classes lists what
  // it makes; typeLibrary (may be null) gives the LIBID and name it
  // registers; anchor is any address inside the library, from which the
  // library finds its own file.
  constexpr Module(ModuleCount& objects, std::span<const ModuleClass> classes,
                   TypeLibraryFn typeLibrary, const void* anchor) noexcept
      : m_Objects(&objects), m_Classes(classes), m_TypeLibrary(typeLibrary), m_Anchor(anchor) {}

  // The factory of *clsid as interface *iid in *out. CLASS_E_CLASSNOTAVAILABLE
  // for a class that this library does not make.
  HResult GetClassObject(const Guid* clsid, const Guid* iid, void** out) const noexcept;
  // S_OK when no object of the library is alive and no factory holds a lock,
  // else S_FALSE.
  HResult CanUnloadNow() const noexcept;
  // Writes a class line for each class and a line for the type library into
  // the registry (Registry::WritePath()), each naming this library's
  // absolute path; entries of the same CLSID, ProgID or LIBID are replaced.
  HResult RegisterServer() const noexcept;
  // Removes this library's classes (by CLSID) and its type library from the
  // registry; S_FALSE when none of them was registered.
  HResult UnregisterServer() const noexcept;

  // The absolute path of the file this library was loaded from. Fails with 48
  // when the loader knows the library only by a relative path.
  std::filesystem::path LibraryPath() const;

 private:
  ModuleCount* m_Objects;
  std::span<const ModuleClass> m_Classes;
  TypeLibraryFn m_TypeLibrary;
  const void* m_Anchor;
};

}  // namespace glimmeter::automation

// Defines the four exported entry points of a library, each handing over to
// module (an automation::Module visible at global scope).
#define AUTOMATION_MODULE_ENTRY_POINTS(module)                                               \
  extern "C" ::glimmeter::automation::HResult DllGetClassObject(const ::glimmeter::automation::Guid* clsid,           \
                                                   const ::glimmeter::automation::Guid* iid,             \
                                                   void** out) noexcept {                   \
    return (module).GetClassObject(clsid, iid, out);                                         \
  }                                                                                          \
  extern "C" ::glimmeter::automation::HResult DllCanUnloadNow() noexcept { return (module).CanUnloadNow(); } \
  extern "C" ::glimmeter::automation::HResult DllRegisterServer() noexcept {                             \
    return (module).RegisterServer();                                                        \
  }                                                                                          \
  extern "C" ::glimmeter::automation::HResult DllUnregisterServer() noexcept {                           \
    return (module).UnregisterServer();                                                      \
  }
