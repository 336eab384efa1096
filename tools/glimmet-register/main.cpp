// glimmet-register [--registry FILE | --system] [--unregister] LIBRARY.so
//
// Loads a library of automation classes and calls its DllRegisterServer (or
// DllUnregisterServer), which writes the library's classes into the registry:
// FILE when given, the system-wide registry of every user with --system
// (root only), else the usual registry (GLIMMETER_REGISTRY, else the user's
// file). Exit status 0 when done, 1 when the library could not be loaded or
// failed or the registry cannot be written, 2 for a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/class_factory.h"
#include "platform/automation/error.h"
#include "platform/automation/module.h"
#include "platform/automation/object_factory.h"
#include "platform/automation/registry.h"
#include "tools/command_line/command_line.h"

namespace {

using namespace glimmeter::automation;

constexpr int kExitFailed = 1;

constexpr const char* kUsage =
    "usage: glimmet-register [--registry FILE | --system] [--unregister] LIBRARY.so\n"
    "  Registers the classes of LIBRARY.so (or, with --unregister, removes them)\n"
    "  in FILE, else in $GLIMMETER_REGISTRY, else in the user's registry\n"
    "  ($XDG_CONFIG_HOME/glimmeter/registry or ~/.config/glimmeter/registry).\n"
    "  --system writes the registry of every user instead, glimmeter/registry in\n"
    "  the first folder of $XDG_CONFIG_DIRS (/etc/xdg); only root may.\n"
    "  --help shows this text, --version the program's version.\n";

int Usage(const std::string& problem) { return glimmeter::tools::UsageError("glimmet-register", problem, kUsage); }

int Fail(const AutomationError& e) {
  std::fprintf(stderr, "glimmet-register: error %d: %s\n", e.Number(), e.Description().c_str());
  return kExitFailed;
}

struct Options {
  std::optional<std::filesystem::path> Registry;
  bool System = false;
  bool Unregister = false;
  std::filesystem::path Library;
};

// Both paths are made absolute here: the library is then loaded by that path
// alone (never searched for) and registers the same path.
std::filesystem::path Absolute(std::string_view arg) {
  return std::filesystem::absolute(std::filesystem::path(arg)).lexically_normal();
}

// The options, or the exit status of a wrong command line.
std::optional<Options> Parse(int argc, char** argv, int* status) {
  if (auto answered = glimmeter::tools::AnswerStandardOptions(argc, argv, "glimmet-register", kUsage)) {
    *status = *answered;
    return std::nullopt;
  }
  Options o;
  bool haveLibrary = false;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "--unregister") {
      o.Unregister = true;
    } else if (!optionsDone && a == "--system") {
      o.System = true;
    } else if (!optionsDone && (a == "--registry" || a.starts_with("--registry="))) {
      std::string_view file;
      if (a == "--registry") {
        if (++i == argc) {
          *status = Usage("--registry needs a file");
          return std::nullopt;
        }
        file = argv[i];
      } else {
        file = a.substr(std::strlen("--registry="));
      }
      if (file.empty()) {
        *status = Usage("--registry needs a file");
        return std::nullopt;
      }
      o.Registry = Absolute(file);
    } else if (!optionsDone && a.starts_with("-") && a.size() > 1) {
      *status = Usage("unknown option '" + std::string(a) + "'");
      return std::nullopt;
    } else if (haveLibrary) {
      *status = Usage("one library at a time");
      return std::nullopt;
    } else {
      if (a.empty()) {
        *status = Usage("the library path is empty");
        return std::nullopt;
      }
      o.Library = Absolute(a);
      haveLibrary = true;
    }
  }
  if (!haveLibrary) {
    *status = Usage("no library given");
    return std::nullopt;
  }
  if (o.System && o.Registry) {
    *status = Usage("--system and --registry name two registries; give one");
    return std::nullopt;
  }
  return o;
}

int Run(const Options& o) {
  if (o.System) {
    const std::filesystem::path system = Registry::SystemWritePath();
    // Checked before the library is loaded, so that nothing runs and no
    // other registry is written in its place.
    if (::geteuid() != 0) {
      std::fprintf(stderr,
                   "glimmet-register: --system writes %s, the registry of every user, which only root "
                   "may do; nothing was changed\n",
                   system.c_str());
      return kExitFailed;
    }
    // Every user reads this file, whatever root's umask.
    ::umask(022);
    Registry::SetOverride(system);
  }
  if (o.Registry) Registry::SetOverride(*o.Registry);
  const std::filesystem::path registry = Registry::WritePath();

  void* library = OpenLibrary(o.Library);
  const char* name = o.Unregister ? kDllUnregisterServerName : kDllRegisterServerName;
  auto entry = reinterpret_cast<DllRegisterServerFn>(FindEntryPoint(library, name, o.Library));

  ClearFailureInfo();
  HResult hr = entry();
  if (Failed(hr)) {
    AutomationError e = TakeFailureInfo(hr).value_or(FromStatus(hr, name));
    std::fprintf(stderr, "glimmet-register: %s of '%s' failed: error %d: %s\n", name,
                 o.Library.c_str(), e.Number(), e.Description().c_str());
    return kExitFailed;
  }

  if (o.Unregister) {
    if (hr == S_FALSE)
      std::printf("'%s' was not registered in %s\n", o.Library.c_str(), registry.c_str());
    else
      std::printf("unregistered '%s' from %s\n", o.Library.c_str(), registry.c_str());
    return 0;
  }
  std::printf("registered '%s' in %s\n", o.Library.c_str(), registry.c_str());
  for (const ClassEntry& c : Registry::Load(registry).Classes())
    if (c.Library == o.Library.string())
      std::printf("  %s %s\n", c.ProgId.c_str(), c.Clsid.ToString().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int status = 0;
    std::optional<Options> options = Parse(argc, argv, &status);
    if (!options) return status;
    return Run(*options);
  } catch (const AutomationError& e) {
    return Fail(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmet-register: %s\n", e.what());
    return kExitFailed;
  }
}
