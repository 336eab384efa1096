#include "control/module_count.h"

namespace glimmeter {

constinit automation::ModuleCount g_ModuleObjects;

}  // namespace glimmeter
