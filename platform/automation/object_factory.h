// Creating objects by ProgID or CLSID: the class is looked up in the
// registry, its shared library is loaded by absolute path, and the library's
// class factory makes the object.
//
// A loaded library stays loaded for the life of the process (it is never
// closed), and each path is opened once.
//
// Example:
//   ComPtr<Dispatch> ctl = CreateDispatchObject("Glimmeter.Glimmet");
//   ComPtr<Unknown> same = CreateObject("{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}");
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/registry.h"
#include "platform/automation/unknown.h"

namespace glimmeter::automation {

// The registered class that progIdOrClsid names (a CLSID in registry form,
// braces optional, or else a ProgID), from the first file of
// Registry::LookupPaths() that has it; nullopt when none has it. A malformed
// registry file fails with 321.
std::optional<ClassEntry> FindClass(std::string_view progIdOrClsid);

// Creates an object of the class and returns its IUnknown. Fails with
//   429 when the class is not registered (naming it and the files read),
//       or its library does not know the class;
//   321 or 75 when a registry file is malformed or cannot be read;
//   48  when the library is missing or cannot be loaded (path and loader text);
//   453 when the library has no DllGetClassObject (symbol and path);
//   the factory's own number, source and text when it fails to create it.
ComPtr<Unknown> CreateObject(std::string_view progIdOrClsid);
ComPtr<Unknown> CreateObject(const ClassEntry& entry);
// The same, asking for IDispatch: 430 when the object has none.
ComPtr<Dispatch> CreateDispatchObject(std::string_view progIdOrClsid);

// Loads a shared library by absolute path (RTLD_NOW), or returns the handle
// of the earlier load of that path. A relative path or one with control
// characters is refused, so the loader never searches for a library; that and
// a load failure raise 48.
void* OpenLibrary(const std::filesystem::path& path);
// The address of an exported symbol of a library that OpenLibrary loaded;
// 453 naming the symbol and path when there is none.
void* FindEntryPoint(void* library, const char* symbol, const std::filesystem::path& path);

}  // namespace glimmeter::automation
