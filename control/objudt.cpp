#include "control/objudt.h"

#include "control/module_count.h"
#include "control/type_library.h"
#include "platform/automation/check.h"

namespace glimmeter::control {

namespace {

using automation::CallArgs;
using automation::InvokeKind;
using automation::Variant;

const automation::DispatchClass& ObjudtClass() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c(GlimmeterLibrary()->Find("_cObjudt"), GlimmeterLibrary()->Find("cObjudt"));
    c.On<cObjudt>("ID", InvokeKind::PropertyPut, [](cObjudt& self, CallArgs& a) {
      self.SetID(a[0].Bstr());
      return Variant();
    });
    c.On<cObjudt>("ID", InvokeKind::PropertyGet, [](cObjudt& self, CallArgs&) { return Variant(self.ID()); });
    c.On<cObjudt>("Obj", InvokeKind::PropertyPutRef, [](cObjudt& self, CallArgs& a) {
      self.SetObj(automation::ComPtr<automation::Dispatch>(a[0].DispatchValue()));
      return Variant();
    });
    c.On<cObjudt>("Obj", InvokeKind::PropertyGet, [](cObjudt& self, CallArgs&) { return Variant(self.Obj()); });
    return c;
  }();
  return cls;
}

}  // namespace

cObjudt::cObjudt() : DispatchObject(ObjudtClass(), &ModuleObjects()) {}

automation::ComPtr<cObjudt> cObjudt::Create() { return automation::ComPtr<cObjudt>::Adopt(new cObjudt()); }

cObjudt* cObjudt::FromVariant(const automation::Variant& v) {
  automation::Dispatch* d = v.DispatchValue();
  GLIM_CHECK(d != nullptr);
  // NOTE: only the control puts records into its watch list, so the object
  // is one of ours, made in this library.
  return static_cast<cObjudt*>(static_cast<automation::DispatchObject*>(d));
}

}  // namespace glimmeter::control
