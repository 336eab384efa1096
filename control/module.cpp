// The exported entry points of libGlimmeter.so: hosts create Glimmet through
// the registry, which names this library and the class factory it hands out.
#include "control/module_count.h"

#include "control/glimmet.h"
#include "control/type_library.h"
#include "platform/automation/module.h"

namespace glimmeter::control {

namespace {

const char kAnchor = 0;  // an address inside this library, to find its file by

constexpr automation::ModuleClass kClasses[] = {
    {kProgIdGlimmet, kClsidGlimmet, &automation::FactoryOf<Glimmet>},
};

constinit const automation::Module kModule(g_ModuleObjects, kClasses, &GlimmeterLibrary, &kAnchor);

}  // namespace

}  // namespace glimmeter::control

AUTOMATION_MODULE_ENTRY_POINTS(glimmeter::control::kModule)
