// What glimmet-attach tells the probe it preloads, through the program's
// environment. The probe reads these once as it loads and removes them (and
// itself from LD_PRELOAD), so that programs the inspected one starts run
// without it.
#pragma once

namespace glimmeter::attach {

inline constexpr const char* kEnvActive = "GLIMMET_ATTACH";
inline constexpr const char* kEnvDump = "GLIMMET_ATTACH_DUMP";    // FILE
inline constexpr const char* kEnvAfter = "GLIMMET_ATTACH_AFTER";  // SECONDS
inline constexpr const char* kEnvQuit = "GLIMMET_ATTACH_QUIT";    // "1"

}  // namespace glimmeter::attach
