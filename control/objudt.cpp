/*
 * Gives a watch list record its late-bound side. A table of rows ties the name and id of a
 * property to a lambda that calls the plain C++ accessor. Class() joins that table with two
 * entries of the type library into one description, which the constructor hands to the base class
 * for every record. Create makes a record, and FromVariant gets it back from a variant.
 */
#include "control/objudt.h"

#include "control/module_count.h"
#include "control/type_library.h"
#include "platform/automation/check.h"

namespace glimmeter::control {

using automation::CallArgs;
using automation::InvokeKind;
using automation::Variant;

std::span<const automation::Member<cObjudt>> cObjudt::Members() {
  using Row = automation::Member<cObjudt>;
  // A property has two rows with one name and id, told apart by Kind. Obj is set by
  // PropertyPutRef, as it takes an object reference. The table is static, so the returned span
  // stays valid.
  static const Row table[] = {
      {.Name = kObjudtId.name, .Id = kObjudtId.id, .Kind = InvokeKind::PropertyPut,
       .Params = {{.Name = "vData", .Type = automation::VT_BSTR}},
       .Fn = [](cObjudt& self, CallArgs& a) {
         self.SetID(a[0].Bstr());
         return Variant();
       }},
      {.Name = kObjudtId.name, .Id = kObjudtId.id, .Kind = InvokeKind::PropertyGet, .Result = automation::VT_BSTR,
       .Fn = [](cObjudt& self, CallArgs&) { return Variant(self.ID()); }},
      {.Name = kObjudtObj.name, .Id = kObjudtObj.id, .Kind = InvokeKind::PropertyPutRef,
       .Params = {{.Name = "vData", .Type = automation::VT_DISPATCH}},
       .Fn = [](cObjudt& self, CallArgs& a) {
         self.SetObj(automation::ComPtr<automation::Dispatch>(a[0].DispatchValue()));
         return Variant();
       }},
      {.Name = kObjudtObj.name, .Id = kObjudtObj.id, .Kind = InvokeKind::PropertyGet,
       .Result = automation::VT_DISPATCH, .Fn = [](cObjudt& self, CallArgs&) { return Variant(self.Obj()); }},
  };
  return table;
}

const automation::DispatchClass& cObjudt::Class() {
  static const automation::DispatchClass cls(GlimmeterLibrary()->Find("_cObjudt"), GlimmeterLibrary()->Find("cObjudt"),
                                             Members());
  return cls;
}

cObjudt::cObjudt() : DispatchObjectOf(Class(), &ModuleObjects()) {}

automation::ComPtr<cObjudt> cObjudt::Create() { return automation::ComPtr<cObjudt>::Adopt(new cObjudt()); }

cObjudt* cObjudt::FromVariant(const automation::Variant& v) {
  automation::Dispatch* d = v.DispatchValue();
  // A variant without an object stops here, before callers could use a null record.
  GLIM_CHECK(d != nullptr);
  // NOTE: only the control puts records into its watch list, so the object
  // is one of ours, made in this library.
  return static_cast<cObjudt*>(static_cast<automation::DispatchObject*>(d));
}

}  // namespace glimmeter::control
