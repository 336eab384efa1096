// What every program of the project answers the same way: --help (the usage
// on standard output, exit 0), --version ("name version", exit 0), and exit
// status 2 for a wrong command line. --help and --version win over anything
// else on the line, wrong or not, up to a "--": the program answers and does
// nothing else.
//
// Example:
//   if (auto done = tools::AnswerStandardOptions(argc, argv, "glimmet-script", kUsage)) return *done;
//   ... parse the rest; a wrong argument: return tools::UsageError("glimmet-script", "...", kUsage);
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "glimmeter_version.h"

namespace glimmeter::tools {

inline constexpr std::string_view kVersion = GLIMMETER_VERSION;
inline constexpr int kExitUsage = 2;

// The exit status when argv asks for --help (or -h) or --version before any
// "--" (and, for a program whose first argument that is no option starts
// the command it runs, before that), after printing the answer; nullopt when
// it asks for neither. The first of them on the line is answered.
inline std::optional<int> AnswerStandardOptions(int argc, char** argv, std::string_view program,
                                                std::string_view usage, bool firstArgumentEndsOptions = false) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--" || (firstArgumentEndsOptions && !a.starts_with("-"))) break;
    if (a == "--help" || a == "-h") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
    } else if (a == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(program.size()), program.data(),
                  static_cast<int>(kVersion.size()), kVersion.data());
    } else {
      continue;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  return std::nullopt;
}

// Says what is wrong with the command line on standard error, with the
// usage, and gives the exit status for it.
inline int UsageError(std::string_view program, const std::string& problem, std::string_view usage) {
  std::fprintf(stderr, "%.*s: %s\n%.*s", static_cast<int>(program.size()), program.data(), problem.c_str(),
               static_cast<int>(usage.size()), usage.data());
  return kExitUsage;
}

}  // namespace glimmeter::tools
