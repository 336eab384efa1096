// cObjudt: one entry of the control's watch list, a name and a counted
// reference to the watched object. Only the control creates these.
//
// Example:
//   auto rec = cObjudt::Create();
//   rec->SetObj(obj);            // holds one reference
//   rec->SetID("bubu");          // stores a copy
#pragma once

#include <span>
#include <string>

#include "platform/automation/standard_dispatch.h"

namespace glimmeter::control {

class cObjudt final : public automation::DispatchObjectOf<cObjudt> {
 public:
  static automation::ComPtr<cObjudt> Create();
  // The members of _cObjudt, from which its description and its dispatch are built.
  static std::span<const automation::Member<cObjudt>> Members();
  static const automation::DispatchClass& Class();

  const std::string& ID() const { return m_ID; }
  void SetID(std::string id) { m_ID = std::move(id); }
  automation::Dispatch* Obj() const { return m_Obj.Get(); }
  // Neither property checks its value; Obj may be null.
  void SetObj(automation::ComPtr<automation::Dispatch> obj) { m_Obj = std::move(obj); }

  // A record held in a variant that the control stored itself.
  static cObjudt* FromVariant(const automation::Variant& v);

 private:
  cObjudt();
  ~cObjudt() override = default;

  std::string m_ID;
  automation::ComPtr<automation::Dispatch> m_Obj;
};

}  // namespace glimmeter::control
