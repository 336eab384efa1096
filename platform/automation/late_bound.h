// Late-bound calls as a script caller makes them: by member name or dispatch
// id, arguments in declaration order, failures turned back into
// `AutomationError` with the callee's number, source and text.
//
// Example:
//   Variant n = GetProperty(obj, "Count");
//   std::int32_t i = 1;
//   Variant args[] = {Variant::ByRef(&i)};
//   Variant item = CallByName(obj, "Item", args);   // method or property get
//   TypeName(item);                                 // "cTest2"
//   ForEach(table, [](const Variant& v) { ...; return true; });
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"

namespace glimmeter::automation {

// How a property is assigned: a plain assignment (let) or a reference set.
enum class PutKind { Let, Set };

// Calls a member by name; args in declaration order. The default flags ask
// for a method and a property get together, so a member answers whichever
// it is declared as. A null object fails with 91, an unknown name with 438.
Variant CallByName(Dispatch* obj, std::string_view name, std::span<Variant> args,
                   InvokeFlags flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET);
// Reads a property by name with no arguments.
Variant GetProperty(Dispatch* obj, std::string_view name);
// Assigns a property (let) or sets it by reference (PutKind::Set).
void PutProperty(Dispatch* obj, std::string_view name, const Variant& value, PutKind kind = PutKind::Let);
// Invokes by dispatch id; args in declaration order.
Variant InvokeById(Dispatch* obj, DispId id, InvokeFlags flags, std::span<Variant> args);
// The same for a put: value is the assigned value, passed as DISPID_PROPERTYPUT.
void PutById(Dispatch* obj, DispId id, const Variant& value, PutKind kind = PutKind::Let);

// A member of one object found by name once and then called by dispatch id:
// what CallByName and GetProperty do, without a name lookup per call. A name
// the object does not know fails every call with the number CallByName gives;
// a null object with 91. The object must outlive the member.
class BoundMember {
 public:
  // Inline: a walk binds a few members of every object it visits.
  BoundMember(Dispatch* obj, std::string_view name) noexcept : m_Obj(obj) {
    m_Lookup = obj ? obj->GetIDsOfNames(name, &m_Id) : E_POINTER;
  }
  Variant Call(std::span<Variant> args, InvokeFlags flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) const;
  Variant Get() const { return Call({}, DISPATCH_PROPERTYGET); }
  // As Call and Get, the result assigned to result and a failure returned
  // as its error instead of thrown (result then unchanged): for callers
  // that expect many failures.
  // Throws only when there is no memory for the error's texts.
  std::optional<AutomationError> TryCall(std::span<Variant> args, Variant& result,
                                         InvokeFlags flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) const;
  std::optional<AutomationError> TryGet(Variant& result) const;
  // Assigns the property (let) or sets it by reference (PutKind::Set).
  void Put(const Variant& value, PutKind kind = PutKind::Let) const;

 private:
  // Fails as a call of a member that was not found does.
  void CheckFound() const;

  Dispatch* m_Obj;
  DispId m_Id{};
  HResult m_Lookup;  // failed too when there is no object: a call checks it alone
};

// The type name of a value: an object's class name as its type information
// gives it ("Nothing" for a null reference, "Object" when the object tells
// none), else the name of the value's type ("Long", "String", "Long()").
std::string TypeName(const Variant& value);
// What TypeName(value) returns, appended to out; and whether it is name.
// Both ask the object exactly what TypeName asks, and build no string.
void AppendTypeName(const Variant& value, std::string& out);
bool HasTypeName(const Variant& value, std::string_view name);
// The type name of a value of type vt as TypeName gives it without asking
// an object: "Object" for VT_DISPATCH.
std::string TypeNameOf(VarType vt);

// Enumerates obj through DISPID_NEWENUM, in the order the enumerator gives;
// fn returns false to stop.
void ForEach(Dispatch* obj, const std::function<bool(const Variant&)>& fn);

// The error that a failed status of a dispatch call stands for, and the
// same thrown: the exception callers see.
AutomationError ErrorFromCall(HResult hr, const ExcepInfo& info);
[[noreturn]] void ThrowFromCall(HResult hr, const ExcepInfo& info);

}  // namespace glimmeter::automation
