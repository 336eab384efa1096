/*
 * Finds an object's identity by asking for IUnknown, then drops the reference which that query
 * added.
 */
#include "platform/automation/unknown.h"

namespace glimmeter::automation {

const void* Identity(Unknown* p) noexcept {
  if (!p) return nullptr;
  void* out = nullptr;
  if (Failed(p->QueryInterface(IID_IUnknown, &out)) || !out) return p;
  static_cast<Unknown*>(out)->Release();
  return out;
}

}  // namespace glimmeter::automation
