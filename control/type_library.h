// The control's type library "Glimmeter": the coclass Glimmet with its
// dispatch interface _Glimmet and its event interface __Glimmet, and the
// watch-list record cObjudt with _cObjudt.
//
// Example:
//   TypeInfoRef iface = GlimmeterLibrary()->Find("_Glimmet");
#pragma once

#include <memory>

#include "control/glimmet_contract.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::control {

// The library, built once and kept for the life of the process.
const std::shared_ptr<const automation::TypeLibrary>& GlimmeterLibrary();

}  // namespace glimmeter::control
