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

namespace internal {

// A dispatch call with two or more arguments, reversed into room of their
// own (automation carries them last first); out of line, so that their room
// is no part of the common calls' frames.
HResult CallWithArgs(Dispatch* obj, DispId id, InvokeFlags flags, std::span<Variant> args,
                     std::span<const DispId> named, Variant& result, ExcepInfo& info);

// The dispatch call itself, args in declaration order, its failure left in
// the status and info. Property reads and an Item(i), the most common
// calls, need no room for arguments: one argument gets a copy of its own,
// so that the callee cannot change the caller's array.
[[gnu::always_inline]] inline HResult CallStatus(Dispatch* obj, DispId id, InvokeFlags flags, std::span<Variant> args,
                                                 std::span<const DispId> named, Variant& result, ExcepInfo& info) {
  std::uint32_t argErr = 0;
  if (args.empty()) {
    DispParams params{{}, named};
    return obj->Invoke(id, flags, params, &result, &info, &argErr);
  }
  if (args.size() == 1) {
    Variant one(args[0]);
    DispParams params{{&one, 1}, named};
    return obj->Invoke(id, flags, params, &result, &info, &argErr);
  }
  return CallWithArgs(obj, id, flags, args, named, result, info);
}

}  // namespace internal

// An argument by reference, which owns nothing: cleared only if a callee
// put something else in its place.
template <VarType kType>
class RefArgument {
 public:
  template <class T>
  explicit RefArgument(T* target) noexcept {
    new (&Value) Variant(Variant::ByRef(target));
  }
  ~RefArgument() {
    if (Value.Type() != (VT_BYREF | kType)) [[unlikely]]
      Value.~Variant();
  }
  RefArgument(const RefArgument&) = delete;
  RefArgument& operator=(const RefArgument&) = delete;

  union {
    Variant Value;
  };
};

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
  // Throws only when there is no memory for the error's texts. Inline, as
  // a walk calls them for every item and property: the call costs no frame
  // of its own around Invoke.
  // NOTE: the lambdas take their attribute in the GNU spelling, which
  // applies to the call itself; they must inline like the rest.
  [[gnu::always_inline]] std::optional<AutomationError> TryCall(
      std::span<Variant> args, Variant& result, InvokeFlags flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) const {
    return TryWith(result, [&](Variant& out, ExcepInfo& info) __attribute__((always_inline)) {
      return internal::CallStatus(m_Obj, m_Id, flags, args, {}, out, info);
    });
  }
  // TryCall with one argument, a reference to target of type kType made
  // for each call: the callee gets its own, as TryCall's copy gives it,
  // without one kept to copy (a walk's Item(i) by its index).
  template <VarType kType, class T>
  [[gnu::always_inline]] std::optional<AutomationError> TryCallByRef(
      T* target, Variant& result, InvokeFlags flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) const {
    return TryWith(result, [&](Variant& out, ExcepInfo& info) __attribute__((always_inline)) {
      RefArgument<kType> arg(target);
      std::uint32_t argErr = 0;
      DispParams params{{&arg.Value, 1}, {}};
      return m_Obj->Invoke(m_Id, flags, params, &out, &info, &argErr);
    });
  }
  std::optional<AutomationError> TryGet(Variant& result) const {
    // A read that keeps what result holds is out of line: a read into an
    // empty result, the walk's every read of a property, stays short.
    if (result.Type() != VT_EMPTY) [[unlikely]]
      return TryGetKeeping(result);
    return TryCall({}, result, DISPATCH_PROPERTYGET);
  }
  // Assigns the property (let) or sets it by reference (PutKind::Set).
  void Put(const Variant& value, PutKind kind = PutKind::Let) const;

 private:
  // The call made by call(out, info) into result: in place when result is
  // empty, else result keeps what it held until the call is done, as an
  // assignment of Call's result would.
  template <class CallInto>
  [[gnu::always_inline]] std::optional<AutomationError> TryWith(Variant& result, CallInto&& call) const {
    if (Failed(m_Lookup)) [[unlikely]]
      return NotCalled();
    ExcepInfo info;
    if (result.Type() == VT_EMPTY) {
      const HResult hr = call(result, info);
      if (Failed(hr)) [[unlikely]]
        return InPlaceFailed(hr, result, info);
      return std::nullopt;
    }
    Variant value;
    const HResult hr = call(value, info);
    if (Failed(hr)) [[unlikely]]
      return CallFailed(hr, info);
    result = std::move(value);
    return std::nullopt;
  }
  // Fails as a call of a member that was not found does.
  void CheckFound() const;
  // TryCall's and TryGet's ways out, out of line: a member not found; a
  // read into a result that holds a value; a failed call (its result, made
  // in place, cleared).
  std::optional<AutomationError> NotCalled() const;
  std::optional<AutomationError> TryGetKeeping(Variant& result) const;
  static std::optional<AutomationError> InPlaceFailed(HResult hr, Variant& result, ExcepInfo& info);
  static std::optional<AutomationError> CallFailed(HResult hr, ExcepInfo& info);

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
// The same error with info's texts taken, not copied: for a caller whose
// info goes with the call.
std::optional<AutomationError> TakeErrorFromCall(HResult hr, ExcepInfo& info);

}  // namespace glimmeter::automation
