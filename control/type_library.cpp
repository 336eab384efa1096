#include "control/type_library.h"

namespace glimmeter::control {

namespace {

using automation::FUNCFLAG_FNONBROWSABLE;
using automation::Param;
using automation::TypeKind;
using automation::VT_BOOL;
using automation::VT_BSTR;
using automation::VT_DISPATCH;
using automation::VT_I2;
using automation::VT_I4;
using automation::VT_R4;

std::shared_ptr<const automation::TypeLibrary> Build() {
  automation::TypeLibraryBuilder b("Glimmeter", kLibId);

  // OLE_COLOR travels as a 32-bit value.
  b.Interface("_Glimmet", kIidGlimmet)
      .Get("ForeColor", VT_I4).Id(kForeColor.id)
      .Help("Returns/sets the foreground color used to display text and graphics in an object.")
      .Let("ForeColor", VT_I4, "New_ForeColor").Id(kForeColor.id)
      .Help("Returns/sets the foreground color used to display text and graphics in an object.")
      .Get("Enabled", VT_BOOL).Id(kEnabled.id)
      .Help("Returns/sets a value that determines whether an object can respond to user-generated events.")
      .Let("Enabled", VT_BOOL, "New_Enabled").Id(kEnabled.id)
      .Help("Returns/sets a value that determines whether an object can respond to user-generated events.")
      .Method("Add", {Param("Obj", VT_DISPATCH, true, false, true), Param("objName", VT_BSTR, true, false, true)})
      .Id(kAdd.id)
      .Method("Remove", {Param("objName", VT_BSTR, true, false, true)}).Id(kRemove.id)
      .Get("Count", VT_I4).Id(kCount.id).Flags(FUNCFLAG_FNONBROWSABLE)
      .Let("Count", VT_I4, "New_Count").Id(kCount.id).Flags(FUNCFLAG_FNONBROWSABLE)
      .Method("Refresh", {}).Id(kRefresh.id)
      .Method("RefreshOBJ", {Param("Obj", VT_DISPATCH, true, false, true),
                             Param("objName", VT_BSTR, true, false, true)})
      .Id(kRefreshOBJ.id)
      .Get("Font", VT_DISPATCH).Id(kFont.id).Help("Returns a Font object.")
      .Set("Font", VT_DISPATCH, "New_Font").Id(kFont.id).Help("Returns a Font object.");

  auto byRef = [](const char* name, automation::VarType vt) { return Param(name, vt, true, false, true); };
  b.Interface("__Glimmet", kIidGlimmetEvents, TypeKind::DispInterface)
      .TypeFlags(automation::TYPEFLAG_FHIDDEN)
      .Method("Click", {}).Id(kClick.id)
      .Help("Occurs when the user presses and then releases a mouse button over an object.")
      .Method("DblClick", {}).Id(kDblClick.id)
      .Help("Occurs when the user presses and releases a mouse button and then presses and releases it again over an object.")
      .Method("KeyDown", {byRef("KeyCode", VT_I2), byRef("Shift", VT_I2)}).Id(kKeyDown.id)
      .Help("Occurs when the user presses a key while an object has the focus.")
      .Method("KeyPress", {byRef("KeyAscii", VT_I2)}).Id(kKeyPress.id)
      .Help("Occurs when the user presses and releases an ANSI key.")
      .Method("KeyUp", {byRef("KeyCode", VT_I2), byRef("Shift", VT_I2)}).Id(kKeyUp.id)
      .Help("Occurs when the user releases a key while an object has the focus.")
      .Method("MouseDown", {byRef("Button", VT_I2), byRef("Shift", VT_I2), byRef("X", VT_R4), byRef("Y", VT_R4)})
      .Id(kMouseDown.id)
      .Help("Occurs when the user presses the mouse button while an object has the focus.")
      .Method("MouseMove", {byRef("Button", VT_I2), byRef("Shift", VT_I2), byRef("X", VT_R4), byRef("Y", VT_R4)})
      .Id(kMouseMove.id)
      .Help("Occurs when the user moves the mouse.")
      .Method("MouseUp", {byRef("Button", VT_I2), byRef("Shift", VT_I2), byRef("X", VT_R4), byRef("Y", VT_R4)})
      .Id(kMouseUp.id)
      .Help("Occurs when the user releases the mouse button while an object has the focus.");

  b.CoClass("Glimmet", kClsidGlimmet)
      .TypeFlags(automation::TYPEFLAG_FCANCREATE | automation::TYPEFLAG_FCONTROL)
      .Implements("_Glimmet", true, false)
      .Implements("__Glimmet", true, true);

  b.Interface("_cObjudt", kIidObjudt)
      .Let("ID", VT_BSTR).Id(kObjudtId.id)
      .Get("ID", VT_BSTR).Id(kObjudtId.id)
      .Set("Obj", VT_DISPATCH).Id(kObjudtObj.id)
      .Get("Obj", VT_DISPATCH).Id(kObjudtObj.id);
  b.CoClass("cObjudt", kClsidObjudt).Implements("_cObjudt");

  return b.Build();
}

}  // namespace

const std::shared_ptr<const automation::TypeLibrary>& GlimmeterLibrary() {
  static const std::shared_ptr<const automation::TypeLibrary> library = Build();
  return library;
}

}  // namespace glimmeter::control
