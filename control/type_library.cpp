#include "control/type_library.h"

#include <string>

#include "control/glimmet.h"
#include "control/objudt.h"

namespace glimmeter::control {

namespace {

using automation::TypeKind;
using automation::VT_I2;
using automation::VT_R4;

std::shared_ptr<const automation::TypeLibrary> Build() {
  automation::TypeLibraryBuilder b("Glimmeter", kLibId);

  b.Interface("_Glimmet", kIidGlimmet).Members(Glimmet::Members());

  // An event's arguments come by reference: a handler may change them.
  auto byRef = [](std::string name, automation::VarType vt) {
    return automation::ParamDesc{.Name = std::move(name), .Type = vt, .ByRef = true, .Out = true};
  };
  b.Interface("__Glimmet", kIidGlimmetEvents, TypeKind::DispInterface)
      .TypeFlags(automation::TYPEFLAG_FHIDDEN)
      .Method(std::string(kClick.name), {}).Id(kClick.id)
      .Help("Occurs when the user presses and then releases a mouse button over an object.")
      .Method(std::string(kDblClick.name), {}).Id(kDblClick.id)
      .Help("Occurs when the user presses and releases a mouse button and then presses and releases it again over an object.")
      .Method(std::string(kKeyDown.name), {byRef("KeyCode", VT_I2), byRef("Shift", VT_I2)}).Id(kKeyDown.id)
      .Help("Occurs when the user presses a key while an object has the focus.")
      .Method(std::string(kKeyPress.name), {byRef("KeyAscii", VT_I2)}).Id(kKeyPress.id)
      .Help("Occurs when the user presses and releases an ANSI key.")
      .Method(std::string(kKeyUp.name), {byRef("KeyCode", VT_I2), byRef("Shift", VT_I2)}).Id(kKeyUp.id)
      .Help("Occurs when the user releases a key while an object has the focus.")
      .Method(std::string(kMouseDown.name), {byRef("Button", VT_I2), byRef("Shift", VT_I2), byRef("X", VT_R4), byRef("Y", VT_R4)})
      .Id(kMouseDown.id)
      .Help("Occurs when the user presses the mouse button while an object has the focus.")
      .Method(std::string(kMouseMove.name), {byRef("Button", VT_I2), byRef("Shift", VT_I2), byRef("X", VT_R4), byRef("Y", VT_R4)})
      .Id(kMouseMove.id)
      .Help("Occurs when the user moves the mouse.")
      .Method(std::string(kMouseUp.name), {byRef("Button", VT_I2), byRef("Shift", VT_I2), byRef("X", VT_R4), byRef("Y", VT_R4)})
      .Id(kMouseUp.id)
      .Help("Occurs when the user releases the mouse button while an object has the focus.");

  b.CoClass("Glimmet", kClsidGlimmet)
      .TypeFlags(automation::TYPEFLAG_FCANCREATE | automation::TYPEFLAG_FCONTROL)
      .Implements("_Glimmet")
      .Implements("__Glimmet", {.IsSource = true});

  b.Class("cObjudt", kIidObjudt, kClsidObjudt, cObjudt::Members());

  return b.Build();
}

}  // namespace

const std::shared_ptr<const automation::TypeLibrary>& GlimmeterLibrary() {
  static const std::shared_ptr<const automation::TypeLibrary> library = Build();
  return library;
}

}  // namespace glimmeter::control
