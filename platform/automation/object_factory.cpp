#include "platform/automation/object_factory.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/automation/class_factory.h"
#include "platform/automation/error.h"
#include "platform/automation/module.h"

namespace glimmeter::automation {

namespace {

constexpr std::string_view kSource = "CreateObject";

std::string Describe(const ClassEntry& entry) {
  return "'" + entry.ProgId + "' " + entry.Clsid.ToString();
}

std::string StatusText(HResult hr) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// A failed status from the library: the failure it left behind when there is
// one, else the status's number with what was being done.
[[noreturn]] void RaiseFromLibrary(HResult hr, const std::string& doing) {
  if (std::optional<AutomationError> info = TakeFailureInfo(hr)) throw *info;
  std::int32_t number = StatusToNumber(hr);
  Raise(number, std::string(kSource),
        std::string(StandardText(number)) + ": " + doing + " (status " + StatusText(hr) + ")");
}

}  // namespace

std::optional<ClassEntry> FindClass(std::string_view progIdOrClsid) {
  std::optional<Guid> clsid = Guid::Parse(progIdOrClsid);
  for (const std::filesystem::path& path : Registry::LookupPaths()) {
    std::shared_ptr<const Registry> registry = Registry::LoadShared(path);
    auto found = clsid ? registry->FindByClsid(*clsid) : registry->FindByProgId(progIdOrClsid);
    if (found) return found;
  }
  return std::nullopt;
}

void* OpenLibrary(const std::filesystem::path& path) {
  const std::string name = path.string();
  if (std::string problem = LibraryPathProblem(name); !problem.empty())
    Raise(kErrDllNotFound, std::string(kSource),
          "Error in loading DLL: " + problem + "; a library is only loaded by its absolute path");

  static std::mutex mutex;
  static std::map<std::string, void*> loaded;  // NOTE: never closed, by design
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = loaded.find(name); it != loaded.end()) return it->second;
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    Raise(kErrDllNotFound, std::string(kSource),
          "Error in loading DLL '" + name + "': " + (why ? why : "unknown loader failure"));
  }
  loaded.emplace(name, handle);
  return handle;
}

void* FindEntryPoint(void* library, const char* symbol, const std::filesystem::path& path) {
  ::dlerror();
  void* address = ::dlsym(library, symbol);
  // dlsym also searches the library's dependencies; an entry point that one
  // of them exports is not this library's.
  link_map* own = nullptr;
  link_map* holder = nullptr;
  Dl_info info{};
  if (address && ::dlinfo(library, RTLD_DI_LINKMAP, &own) == 0 &&
      ::dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) != 0 &&
      holder != own)
    address = nullptr;
  if (!address)
    Raise(kErrDllEntryNotFound, std::string(kSource),
          std::string("Can't find DLL entry point ") + symbol + " in '" + path.string() + "'");
  return address;
}

ComPtr<Unknown> CreateObject(const ClassEntry& entry) {
  void* library = OpenLibrary(entry.Library);
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(
      FindEntryPoint(library, kDllGetClassObjectName, entry.Library));

  ClearFailureInfo();
  void* out = nullptr;
  HResult hr = getClassObject(&entry.Clsid, &IID_IClassFactory, &out);
  if (Failed(hr))
    RaiseFromLibrary(hr, "'" + entry.Library + "' gives no class factory for " + Describe(entry));
  auto factory = ComPtr<ClassFactory>::Adopt(static_cast<ClassFactory*>(out));
  if (!factory)
    Raise(kErrCantCreateObject, std::string(kSource),
          "ActiveX component can't create object: '" + entry.Library +
              "' returned a null class factory for " + Describe(entry));

  ClearFailureInfo();
  out = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IUnknown, &out);
  if (Failed(hr))
    RaiseFromLibrary(hr, "the factory of " + Describe(entry) + " in '" + entry.Library +
                             "' failed to create it");
  auto object = ComPtr<Unknown>::Adopt(static_cast<Unknown*>(out));
  if (!object)
    Raise(kErrCantCreateObject, std::string(kSource),
          "ActiveX component can't create object: the factory of " + Describe(entry) +
              " returned no object");
  return object;
}

ComPtr<Unknown> CreateObject(std::string_view progIdOrClsid) {
  std::optional<ClassEntry> entry = FindClass(progIdOrClsid);
  if (!entry) {
    std::string files;
    for (const auto& path : Registry::LookupPaths())
      files += (files.empty() ? "" : ", ") + path.string();
    Raise(kErrCantCreateObject, std::string(kSource),
          "ActiveX component can't create object: '" + std::string(progIdOrClsid) +
              "' is not registered (looked in " + (files.empty() ? "no registry" : files) + ")");
  }
  return CreateObject(*entry);
}

ComPtr<Dispatch> CreateDispatchObject(std::string_view progIdOrClsid) {
  ComPtr<Unknown> object = CreateObject(progIdOrClsid);
  ComPtr<Dispatch> dispatch = QueryInterface<Dispatch>(object);
  if (!dispatch)
    Raise(kErrNoSuchInterface, std::string(kSource),
          std::string(StandardText(kErrNoSuchInterface)) + ": '" + std::string(progIdOrClsid) +
              "' has no IDispatch");
  return dispatch;
}

}  // namespace glimmeter::automation
