// The count of live objects and locks of the control library, which
// DllCanUnloadNow reports.
#pragma once

#include "platform/automation/unknown.h"

namespace glimmeter::control {

// Defined apart from the entry points, so that the control's code and its
// tests link without them.
extern automation::ModuleCount g_ModuleObjects;

inline automation::ModuleCount& ModuleObjects() { return g_ModuleObjects; }

}  // namespace glimmeter::control
