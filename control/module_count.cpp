/*
 * Holds the library's one count, ready before any dynamic initialisation runs.
 */
#include "control/module_count.h"

namespace glimmeter::control {

constinit automation::ModuleCount g_ModuleObjects;

}  // namespace glimmeter::control
