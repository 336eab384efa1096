// The count of live objects and locks of the control library, which
// DllCanUnloadNow reports.
#pragma once

#include "platform/automation/unknown.h"

namespace glimmeter {

automation::ModuleCount& ModuleObjects();

}  // namespace glimmeter
