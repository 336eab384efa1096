// glimmet-attach [--dump FILE [--after SECONDS] [--quit]] -- PROGRAM [ARGS...]
//
// Starts a Qt 6 program with the inspector's probe preloaded: once the
// program's application object exists, the probe opens an inspector window
// in that process. With --dump it writes the whole tree as text to FILE
// SECONDS after the program first showed a window, then closes the
// inspector (and, with --quit, ends the program).
//
// The probe is the library installed beside this program (../lib), found
// from this program's own location only. A program that is no Qt 6 program
// is started unchanged, with a message. Exit status: the program's; 2 for a
// wrong command line or a PROGRAM that is missing or cannot be executed; 1
// when the probe cannot be found or is refused.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/glimmet-attach/elf_needs.h"
#include "tools/glimmet-attach/probe/probe_settings.h"
#include "tools/command_line/command_line.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_init();
#endif

namespace glimmeter::attach {
namespace {

// Where the probe lies, from this program's folder: in the build tree and
// as installed.
constexpr const char* kProbeFileName = GLIMMET_ATTACH_PROBE_NAME;
constexpr const char* kProbeBesideBuild = GLIMMET_ATTACH_PROBE_BUILD;
constexpr const char* kProbeBesideInstall = GLIMMET_ATTACH_PROBE_INSTALL;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: glimmet-attach [--dump FILE [--after SECONDS] [--quit]] -- PROGRAM [ARGS...]\n"
    "  Starts PROGRAM, a Qt 6 program, with an inspector window of its own.\n"
    "  --dump FILE      write the inspector's whole tree to FILE once, then close the inspector\n"
    "  --after SECONDS  how long after the program's first window the dump is written (default 1)\n"
    "  --quit           end the program after the dump\n"
    "  --help, --version\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "glimmet-attach: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

struct Options {
  std::optional<std::filesystem::path> Dump;
  std::string After = "1";
  bool Quit = false;
  std::vector<char*> Program;  // PROGRAM and its arguments, null-terminated
};

bool IsSeconds(std::string_view text) {
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= 0 && value <= 86400;
}

// nullopt with the exit status in *exit when the command line is done with
// (help, version, a mistake).
std::optional<Options> Parse(int argc, char** argv, int* exit) {
  // What follows PROGRAM is the program's own.
  if (auto answered = glimmeter::tools::AnswerStandardOptions(argc, argv, "glimmet-attach", kUsage, true)) {
    *exit = *answered;
    return std::nullopt;
  }
  Options o;
  int i = 1;
  // The value of the option at i, taken off the command line.
  auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      *exit = 0;
      return std::nullopt;
    }
    if (arg == "--version") {
      std::printf("glimmet-attach %s\n", GLIMMETER_VERSION);
      *exit = 0;
      return std::nullopt;
    }
    if (arg == "--dump") {
      const char* file = value();
      if (!file || !*file) return *exit = Usage("--dump needs a FILE"), std::nullopt;
      o.Dump = std::filesystem::absolute(file);
    } else if (arg == "--after") {
      const char* seconds = value();
      if (!seconds || !IsSeconds(seconds))
        return *exit = Usage("--after needs a number of seconds from 0 to 86400"), std::nullopt;
      o.After = seconds;
    } else if (arg == "--quit") {
      o.Quit = true;
    } else if (arg.starts_with("-")) {
      return *exit = Usage("unknown option '" + std::string(arg) + "'"), std::nullopt;
    } else {
      break;
    }
  }
  if (i >= argc) return *exit = Usage("no PROGRAM given"), std::nullopt;
  if (o.Quit && !o.Dump) return *exit = Usage("--quit needs --dump"), std::nullopt;
  for (; i < argc; ++i) o.Program.push_back(argv[i]);
  o.Program.push_back(nullptr);
  return o;
}

// The program a name stands for: a path as given, a bare name searched in
// PATH as a shell does. nullopt when there is none.
std::optional<std::filesystem::path> FindProgram(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry is the working directory; a program is never taken from there unasked.
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The probe beside this program, checked: an absolute path from this
// program's own location, a regular file owned by root or by the user that
// no one else may write, with no character that LD_PRELOAD would split at.
std::optional<std::filesystem::path> FindProbe(std::string* problem) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) {
    *problem = "cannot tell where glimmet-attach is installed: " + ec.message();
    return std::nullopt;
  }
  for (const char* relative : {kProbeBesideBuild, kProbeBesideInstall}) {
    const std::filesystem::path probe = std::filesystem::weakly_canonical(self.parent_path() / relative, ec);
    struct stat st {};
    if (ec || ::stat(probe.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::getuid())) {
      *problem = "the probe " + probe.string() + " is refused: it must be a file that only its owner (root or you) may write";
      return std::nullopt;
    }
    if (probe.string().find_first_of(" :\t\n") != std::string::npos) {
      *problem = "the probe's path " + probe.string() + " holds a blank or a colon, which LD_PRELOAD cannot carry";
      return std::nullopt;
    }
    return probe;
  }
  *problem = "the probe " + std::string(kProbeFileName) + " is not installed beside " + self.string();
  return std::nullopt;
}

// What LD_PRELOAD must hold: in a sanitizer build the sanitizer's runtime
// first, as it must come before every other library, then the probe, then
// whatever the caller preloads already.
std::string PreloadList(const std::filesystem::path& probe) {
  std::string list;
#if defined(__SANITIZE_ADDRESS__)
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&__asan_init), &info) && info.dli_fname) {
    list = info.dli_fname;
    list += ':';
  }
#endif
  list += probe.string();
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) {
    list += ':';
    list += old;
  }
  return list;
}

[[noreturn]] void Exec(const Options& o, const std::filesystem::path& program) {
  ::execv(program.c_str(), const_cast<char* const*>(o.Program.data()));
  std::fprintf(stderr, "glimmet-attach: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  std::exit(kExitUsage);
}

int Run(int argc, char** argv) {
  int exit = 0;
  std::optional<Options> o = Parse(argc, argv, &exit);
  if (!o) return exit;

  const std::string name = o->Program.front();
  const std::optional<std::filesystem::path> program = FindProgram(name);
  struct stat st {};
  if (!program || ::stat(program->c_str(), &st) != 0) {
    std::fprintf(stderr, "glimmet-attach: %s: no such program\n", name.c_str());
    return kExitUsage;
  }
  if (!S_ISREG(st.st_mode) || ::access(program->c_str(), X_OK) != 0) {
    std::fprintf(stderr, "glimmet-attach: %s: not an executable file\n", program->c_str());
    return kExitUsage;
  }

  const std::optional<std::vector<std::string>> libs = NeededLibraries(*program);
  const int qt = libs ? QtMajorVersion(*libs) : 0;
  if (qt != 6) {
    if (qt != 0) {
      std::fprintf(stderr, "glimmet-attach: %s is a Qt %d program; the inspector attaches to Qt 6 programs only. "
                   "Starting it without the inspector.\n", program->c_str(), qt);
    } else {
      std::fprintf(stderr, "glimmet-attach: %s is not a Qt 6 program (it names no Qt 6 library). "
                   "Starting it without the inspector.\n", program->c_str());
    }
    Exec(*o, *program);
  }

  std::string problem;
  const std::optional<std::filesystem::path> probe = FindProbe(&problem);
  if (!probe) {
    std::fprintf(stderr, "glimmet-attach: %s\n", problem.c_str());
    return kExitFailed;
  }
  ::setenv("LD_PRELOAD", PreloadList(*probe).c_str(), 1);
  ::setenv(kEnvActive, "1", 1);
  if (o->Dump) {
    ::setenv(kEnvDump, o->Dump->c_str(), 1);
    ::setenv(kEnvAfter, o->After.c_str(), 1);
    if (o->Quit) ::setenv(kEnvQuit, "1", 1);
  }
  Exec(*o, *program);
}

}  // namespace
}  // namespace glimmeter::attach

int main(int argc, char** argv) { return glimmeter::attach::Run(argc, argv); }
