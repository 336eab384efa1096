#include "platform/automation/module.h"

#include <dlfcn.h>

#include <string>

#include "platform/automation/boundary.h"
#include "platform/automation/error.h"
#include "platform/automation/registry.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {

namespace {

constexpr std::string_view kSource = "Glimmeter registration";

}  // namespace

HResult Module::GetClassObject(const Guid* clsid, const Guid* iid, void** out) const noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!clsid || !iid) return E_INVALIDARG;
  for (const ModuleClass& c : m_Classes) {
    if (c.Clsid != *clsid) continue;
    ComPtr<ClassFactory> factory;
    HResult hr = WithFailureInfo([&] { factory = c.MakeFactory(*m_Objects); });
    if (Failed(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    return factory->QueryInterface(*iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HResult Module::CanUnloadNow() const noexcept { return m_Objects->IsIdle() ? S_OK : S_FALSE; }

std::filesystem::path Module::LibraryPath() const {
  Dl_info info{};
  if (::dladdr(m_Anchor, &info) == 0 || !info.dli_fname || !*info.dli_fname)
    Raise(kErrDllNotFound, std::string(kSource), "the loader knows no library that holds this module");
  std::filesystem::path path(info.dli_fname);
  // A relative name would be registered relative to whatever directory the
  // registering process ran in.
  if (!path.is_absolute())
    Raise(kErrDllNotFound, std::string(kSource),
          "the library was loaded by the relative path '" + path.string() +
              "'; load it by its absolute path to register it");
  return path.lexically_normal();
}

HResult Module::RegisterServer() const noexcept {
  return WithFailureInfo([&] {
    const std::string library = LibraryPath().string();
    Guid libId;
    std::string libName;
    if (m_TypeLibrary) {
      const auto& lib = m_TypeLibrary();
      libId = lib->Id();
      libName = lib->Name();
    }
    Registry::Update(Registry::WritePath(), [&](Registry& r) {
      for (const ModuleClass& c : m_Classes) r.Register(ClassEntry{c.ProgId, c.Clsid, library, libId});
      if (!libId.IsNull()) r.Register(TypeLibEntry{libId, libName, library});
    });
  });
}

HResult Module::UnregisterServer() const noexcept {
  bool removed = false;
  HResult hr = WithFailureInfo([&] {
    Registry::Update(Registry::WritePath(), [&](Registry& r) {
      for (const ModuleClass& c : m_Classes) removed |= r.UnregisterClass(c.Clsid);
      if (m_TypeLibrary) removed |= r.UnregisterTypeLib(m_TypeLibrary()->Id());
    });
  });
  return Failed(hr) ? hr : removed ? S_OK : S_FALSE;
}

}  // namespace glimmeter::automation
