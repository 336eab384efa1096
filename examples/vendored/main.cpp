// Uses the vendored platform: creates the control by its ProgID through the
// registry and reads one of its properties by name.
#include <cstdio>

#include "control/glimmet_contract.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/object_factory.h"
#include "platform/automation/variant.h"

int main() {
  try {
    glimmeter::automation::ComPtr<glimmeter::automation::Dispatch> control =
        glimmeter::automation::CreateDispatchObject(glimmeter::control::kProgIdGlimmet);
    const glimmeter::automation::Variant enabled =
        glimmeter::automation::GetProperty(control.Get(), glimmeter::control::kEnabled.name);
    std::printf("%s Enabled: %s\n", glimmeter::control::kProgIdGlimmet, enabled.BoolValue() ? "True" : "False");
    return 0;
  } catch (const glimmeter::automation::AutomationError& e) {
    std::fprintf(stderr, "vendored: error %d: %s\n", static_cast<int>(e.Number()), e.Description().c_str());
    return 1;
  }
}
