#include "platform/automation/late_bound.h"

#include <utility>

#include "platform/automation/error.h"
#include "platform/automation/internal/arg_buffer.h"
#include "platform/automation/names.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {

namespace {

// An info's text, copied, or (an rvalue, the caller's own info) taken.
std::string TextOf(const ExcepText& text) { return std::string(std::string_view(text)); }
std::string&& TextOf(ExcepText&& text) noexcept { return std::move(text).Take(); }

// ErrorFromCall for an info that is copied from, or (an rvalue, the
// caller's own) whose texts are taken; made in out, so that a TryCall's
// error is not moved once more on its way.
template <class Info>
void PutErrorOf(std::optional<AutomationError>& out, HResult hr, Info&& info) {
  if (hr == DISP_E_EXCEPTION) {
    HResult code = Failed(info.Scode) ? info.Scode : NumberToStatus(kErrAutomationError);
    out.emplace(StatusToNumber(code), TextOf(std::forward<Info>(info).Source),
                TextOf(std::forward<Info>(info).Description));
    return;
  }
  out.emplace(FromStatus(hr));
}

template <class Info>
AutomationError ErrorOf(HResult hr, Info&& info) {
  std::optional<AutomationError> error;
  PutErrorOf(error, hr, std::forward<Info>(info));
  return std::move(*error);
}

}  // namespace

HResult internal::CallWithArgs(Dispatch* obj, DispId id, InvokeFlags flags, std::span<Variant> args,
                               std::span<const DispId> named, Variant& result, ExcepInfo& info) {
  std::uint32_t argErr = 0;
  internal::ArgBuffer buffer(args.size());
  for (std::size_t i = args.size(); i-- > 0;) buffer.Emplace(args[i]);
  DispParams params{buffer.Args(), named};
  return obj->Invoke(id, flags, params, &result, &info, &argErr);
}

namespace {

[[gnu::always_inline]] inline Variant Call(Dispatch* obj, DispId id, InvokeFlags flags, std::span<Variant> args,
                                           std::span<const DispId> named = {}) {
  if (!obj) Raise(kErrObjectNotSet);
  Variant result;
  ExcepInfo info;
  const HResult hr = internal::CallStatus(obj, id, flags, args, named, result, info);
  if (Failed(hr)) throw ErrorOf(hr, std::move(info));
  return result;
}

}  // namespace

void BoundMember::CheckFound() const {
  if (!m_Obj) Raise(kErrObjectNotSet);
  if (Failed(m_Lookup)) Raise(StatusToNumber(m_Lookup));
}

Variant BoundMember::Call(std::span<Variant> args, InvokeFlags flags) const {
  CheckFound();
  return automation::Call(m_Obj, m_Id, flags, args);
}

// The failures of TryCall, out of its way: most calls succeed. A failed
// call is common enough in some models not to be made cold.
[[gnu::cold]] std::optional<AutomationError> BoundMember::NotCalled() const {
  if (!m_Obj) return AutomationError(kErrObjectNotSet, {}, {});
  return AutomationError(StatusToNumber(m_Lookup), {}, {});
}

std::optional<AutomationError> BoundMember::CallFailed(HResult hr, ExcepInfo& info) {
  return TakeErrorFromCall(hr, info);
}

std::optional<AutomationError> BoundMember::InPlaceFailed(HResult hr, Variant& result, ExcepInfo& info) {
  result.Clear();
  return CallFailed(hr, info);
}

std::optional<AutomationError> BoundMember::TryGetKeeping(Variant& result) const {
  return TryCall({}, result, DISPATCH_PROPERTYGET);
}

void BoundMember::Put(const Variant& value, PutKind kind) const {
  CheckFound();
  PutById(m_Obj, m_Id, value, kind);
}

AutomationError ErrorFromCall(HResult hr, const ExcepInfo& info) { return ErrorOf(hr, info); }

void ThrowFromCall(HResult hr, const ExcepInfo& info) { throw ErrorOf(hr, info); }

std::optional<AutomationError> TakeErrorFromCall(HResult hr, ExcepInfo& info) {
  std::optional<AutomationError> error;
  PutErrorOf(error, hr, std::move(info));
  return error;
}

Variant CallByName(Dispatch* obj, std::string_view name, std::span<Variant> args, InvokeFlags flags) {
  return BoundMember(obj, name).Call(args, flags);
}

Variant GetProperty(Dispatch* obj, std::string_view name) { return BoundMember(obj, name).Get(); }

Variant InvokeById(Dispatch* obj, DispId id, InvokeFlags flags, std::span<Variant> args) {
  return Call(obj, id, flags, args);
}

void PutById(Dispatch* obj, DispId id, const Variant& value, PutKind kind) {
  Variant arg[1] = {value};
  static constexpr DispId kNamed[1] = {DISPID_PROPERTYPUT};
  Call(obj, id, kind == PutKind::Set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, arg, kNamed);
}

void PutProperty(Dispatch* obj, std::string_view name, const Variant& value, PutKind kind) {
  BoundMember(obj, name).Put(value, kind);
}

namespace {

// The type name of a value of type vt, handed to part piece by piece (an
// array's base name, then "()").
template <class Part>
void VisitTypeNameOf(VarType vt, Part&& part) {
  auto scalar = [](VarType t) {
    const TypeFacts* f = FindTypeFacts(t);
    return f ? f->HostName : std::string_view("Unknown");
  };
  if (HasFlag(vt, VT_ARRAY)) {
    part(scalar(BaseType(vt)));
    return part(std::string_view("()"));
  }
  part(scalar(vt));
}

// The same for value: the one place that asks an object for its name, for
// callers that append or compare the name instead of keeping it.
template <class Part>
void VisitTypeName(const Variant& value, Part&& part) {
  // An object, or a reference to one, told by its own type code: what a
  // walk mostly asks of.
  const VarType own = value.Type();
  const VarType vt = own == VT_DISPATCH || own == (VT_BYREF | VT_DISPATCH) ? VT_DISPATCH : value.TypeCode();
  if (vt == VT_DISPATCH) {
    // The object of a value that holds one itself is read without testing
    // its type again.
    Dispatch* obj = own == VT_DISPATCH ? value.OwnDispatch() : value.DispatchValue();
    if (!obj) return part(std::string_view("Nothing"));
    if (auto info = QueryInterface<ProvideClassInfo>(obj)) {
      // Asked into the cell of this thread's last answer: a class asked
      // before is stored without a count change.
      [[gnu::tls_model("initial-exec")]] thread_local TypeInfoOut lastClass;
      if (lastClass.IsFree()) [[likely]] {
        const HResult hr = info->GetClassInfo(lastClass.Cell());
        const TypeDesc* cls = lastClass.Read();
        if (Succeeded(hr) && cls) return part(std::string_view(cls->Name));
      } else {
        TypeInfoRef cls;
        if (Succeeded(info->GetClassInfo(&cls)) && cls) return part(std::string_view(cls->Name));
      }
    }
    TypeInfoRef iface;
    if (Succeeded(obj->GetTypeInfo(&iface)) && iface) {
      std::string_view name = iface->Name;
      if (name.size() > 1 && name[0] == '_') name.remove_prefix(1);
      return part(name);
    }
    return part(std::string_view("Object"));
  }
  VisitTypeNameOf(vt, part);
}

}  // namespace

void AppendTypeName(const Variant& value, std::string& out) {
  VisitTypeName(value, [&out](std::string_view part) { out.append(part); });
}

bool HasTypeName(const Variant& value, std::string_view name) {
  // An object's name comes whole: one compare, nothing left over to track.
  const VarType own = value.Type();
  if (own == VT_DISPATCH || own == (VT_BYREF | VT_DISPATCH)) {
    bool same = false;
    VisitTypeName(value, [&](std::string_view whole) {
      // Names mostly differ in their first letter: seen before the rest.
      same = whole.size() == name.size() &&
             (whole.empty() || (name[0] == whole[0] && SameBytes(name.data(), whole.data(), whole.size())));
    });
    return same;
  }
  // Each part must be the next piece of name; what is left over at the end
  // makes name longer than the type name.
  bool same = true;
  VisitTypeName(value, [&](std::string_view part) {
    // Names mostly differ in their first letter: seen before the rest.
    same = same && (part.empty() || (part.size() <= name.size() && name[0] == part[0] &&
                                     SameBytes(name.data(), part.data(), part.size())));
    if (same) name.remove_prefix(part.size());
  });
  return same && name.empty();
}

std::string TypeName(const Variant& value) {
  std::string name;
  AppendTypeName(value, name);
  return name;
}

std::string TypeNameOf(VarType vt) {
  std::string name;
  VisitTypeNameOf(vt, [&name](std::string_view part) { name.append(part); });
  return name;
}

void ForEach(Dispatch* obj, const std::function<bool(const Variant&)>& fn) {
  Variant e = Call(obj, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
  Unknown* unk = nullptr;
  if (e.TypeCode() == VT_UNKNOWN) unk = e.UnknownValue();
  else if (e.TypeCode() == VT_DISPATCH) unk = e.DispatchValue();
  auto enumerator = QueryInterface<EnumVariant>(unk);
  if (!enumerator) Raise(kErrNoSuchInterface);
  for (;;) {
    Variant item[1];
    std::uint32_t fetched = 0;
    HResult hr = enumerator->Next(item, &fetched);
    if (Failed(hr)) throw FromStatus(hr);
    if (fetched == 0) return;
    if (!fn(item[0])) return;
  }
}

}  // namespace glimmeter::automation
