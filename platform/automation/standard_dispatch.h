// The standard dispatch implementation: a class declares its members once,
// in a table of rows that each give a member's description and its handler;
// the type description and the dispatch table are both built from it. Its
// objects get name lookup, argument count checks, coercion of arguments to
// the declared types, by-reference write-back and the conversion of failures
// at the boundary.
//
// A class with a table derives from DispatchObjectOf<itself>, so that its
// calls reach the rows' functions directly; one whose handlers are bound at
// run time (DispatchClass::On, Bind) from DispatchObject.
//
// Example:
//   class Thing final : public DispatchObjectOf<Thing> {
//    public:
//     static std::span<const Member<Thing>> Members() {
//       static const Member<Thing> table[] = {
//           {.Name = "LongProp", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
//            .Fn = [](Thing& self, CallArgs&) { return Variant(self.m_Long); }},
//           {.Name = "LongProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_I4}},
//            .Fn = [](Thing& self, CallArgs& a) {
//              self.m_Long = a[0].I4();   // already coerced to VT_I4
//              return Variant();
//            }},
//       };
//       return table;
//     }
//     static const DispatchClass& Class() {
//       static const DispatchClass cls(ThingLibrary()->Find("_Thing"), ThingLibrary()->Find("Thing"), Members());
//       return cls;
//     }
//     Thing() : DispatchObjectOf(Class()) {}
//     std::int32_t m_Long = 0;
//   };
//   // where the library is built:
//   b.Interface("_Thing", kIidThing).Members(Thing::Members());
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/automation/boundary.h"
#include "platform/automation/check.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {

class DispatchObject;
class CallArgs;
template <class T>
class DispatchObjectOf;

// One row of a class's member table: the member as its interface declares it
// and the handler that answers it for a T. Fields are named where a row is
// written; the accessors of one property are rows of their own.
template <class T>
struct Member {
  std::string_view Name;
  DispId Id = MemberDesc::kAutoDispId;
  InvokeKind Kind = InvokeKind::Func;
  std::vector<ParamDesc> Params = {};
  TypeRef Result = {};  // for a property get: the property's type
  std::uint32_t Flags = 0;
  std::string_view Help = {};
  Variant (*Fn)(T& self, CallArgs& args) = nullptr;

  // The row as the type description holds it.
  MemberDesc Desc() const {
    return MemberDesc{.Name = std::string(Name), .Id = Id, .Kind = Kind, .Params = Params, .Return = Result,
                      .Flags = Flags, .Help = std::string(Help)};
  }
};

// The arguments of one call, in declaration order. A parameter declared by
// value arrives converted to its declared type; one declared by reference
// arrives as the caller's reference when the caller passed one of that type
// (write through it with `StoreThrough`), else as a converted copy. A
// VARIANT parameter arrives as passed. An optional parameter not given is
// `Variant::Missing()`.
//
// A handler fails by throwing an AutomationError, or, where failing is
// common, by returning `Fail(error)`: the caller sees the same status and
// error, and no exception is thrown on the way.
class CallArgs {
 public:
  explicit CallArgs(std::span<Variant> args) : m_Args(args) {}
  Variant& operator[](std::size_t i) { return m_Args[i]; }
  std::size_t Count() const { return m_Args.size(); }

  // Fails the call with error; the handler returns what this returns.
  Variant Fail(AutomationError error) {
    m_Failure.emplace(std::move(error));
    return Variant();
  }
  const std::optional<AutomationError>& Failure() const noexcept { return m_Failure; }
  // The failure, given up to the boundary that reports it; only when there is one.
  AutomationError&& TakeFailure() noexcept { return std::move(*m_Failure); }

 private:
  std::span<Variant> m_Args;
  std::optional<AutomationError> m_Failure;
};

// The shared description of one implementation class: its interface, its
// class and the handlers of its members.
class DispatchClass {
 public:
  using Handler = std::function<Variant(DispatchObject& self, CallArgs& args)>;

  // Whether objects tell their interface's description (GetTypeInfo); Hidden
  // makes objects that give none although they are callable.
  enum class TypeInfo { Told, Hidden };

  // interfaceDesc describes the members that objects answer; classDesc, when
  // given, names the class (the object's type name).
  DispatchClass(TypeInfoRef interfaceDesc, TypeInfoRef classDesc, TypeInfo typeInfo = TypeInfo::Told);
  // Moved, not copied: the dense table points into the entries.
  DispatchClass(DispatchClass&&) noexcept = default;
  DispatchClass& operator=(DispatchClass&&) noexcept = default;
  DispatchClass(const DispatchClass&) = delete;
  DispatchClass& operator=(const DispatchClass&) = delete;

  // A class whose interface was built from table (TypeBuilder::Members), each
  // member answered by its row's handler. An interface that does not list
  // the table's rows in their order, or a row without a handler, is a
  // programming error.
  template <class T>
  DispatchClass(TypeInfoRef interfaceDesc, TypeInfoRef classDesc, std::span<const Member<T>> table)
      : DispatchClass(std::move(interfaceDesc), std::move(classDesc)) {
    CheckTable(table.size());
    m_RowTag = &kRowTag<T>;
    m_RowType = &typeid(T);
    for (std::size_t k = 0; k < table.size(); ++k) {
      const Member<T>& row = table[k];
      // A row's function is called straight, not through a std::function.
      BindRow(k, row.Name, row.Kind, reinterpret_cast<AnyFn>(row.Fn), row.Fn ? &CallRow<T> : nullptr);
    }
  }

  // Binds the handler of one member (by name and kind), for classes whose
  // members are known only at run time. A name or kind that the interface
  // does not declare is a programming error.
  template <class T, class F>
  DispatchClass& On(std::string_view name, InvokeKind kind, F fn) {
    return Bind(name, kind, [fn](DispatchObject& self, CallArgs& args) -> Variant {
      return fn(static_cast<T&>(self), args);
    });
  }
  DispatchClass& Bind(std::string_view name, InvokeKind kind, Handler handler);

  const TypeInfoRef& Interface() const { return m_Interface; }
  const TypeInfoRef& ClassInfo() const { return m_Class; }
  bool ExposesTypeInfo() const { return m_ExposeTypeInfo; }

  HResult IdOfName(std::string_view name, DispId* out) const noexcept;
  HResult Invoke(DispatchObject& self, DispId id, InvokeFlags flags, DispParams& params,
                 Variant* result, ExcepInfo* excep, std::uint32_t* argErr) const noexcept;

 private:
  friend class DispatchObject;
  template <class T>
  friend class DispatchObjectOf;
  // Marks the rows' type by one address, compared before the type's name.
  template <class T>
  static constexpr char kRowTag = 0;
  // Invoke, inlined into DispatchObject's: every call of every object comes
  // that way.
  HResult InvokeInline(DispatchObject& self, DispId id, InvokeFlags flags, DispParams& params, Variant* result,
                       ExcepInfo* excep, std::uint32_t* argErr) const noexcept;
  struct Entry;
  using AnyFn = void (*)();
  // How an entry's handler is called: a row's function of its own type, or
  // a Handler bound at run time. Its value is made over *out, an empty
  // value (left so when the handler throws): a caller with nothing to do
  // after the handler costs no frame of its own.
  using Caller = void (*)(const Entry& entry, DispatchObject& self, CallArgs& args, Variant* out);
  struct Entry {
    const MemberDesc* Desc;
    Caller Call;           // null: no handler
    AnyFn RowFn;           // for CallRow and DispatchObjectOf
    std::shared_ptr<const Handler> Bound;  // for CallBound
    std::size_t Required;  // parameters that are not optional
    std::size_t Params;    // parameters declared
    bool IsPut;            // a property put or put-by-reference
    bool OneValue;         // one parameter, a VARIANT by value (an Item(index))
    // Kept with Call by NoteHandler: a handler and no parameters, not a put
    // (a property read, called as it is); a handler and OneValue.
    bool Bare;
    bool OneValueCall;
    // The same, with a row's function (RowFn) as the handler.
    bool RowBare;
    bool RowOneValueCall;
  };
  // The common calls, as InvokeInline makes them; T, when not
  // DispatchObject, is the type whose rows the entries hold, and their
  // functions are called as they are, not through Entry::Call.
  template <class T>
  HResult InvokeLean(DispatchObject& self, DispId id, InvokeFlags flags, DispParams& params, Variant* result,
                     ExcepInfo* excep, std::uint32_t* argErr) const noexcept;
  // A T's Invoke: self held for the call (through T, so that a final T's
  // count is called directly), whatever the handler releases. The common
  // calls are made here; every other way goes out of line and releases
  // there, so that the common ones keep nothing in saved registers.
  template <class T>
  static HResult InvokeHeld(T& self, DispId id, InvokeFlags flags, DispParams& params, Variant* result,
                            ExcepInfo* excep, std::uint32_t* argErr) noexcept;
  // What a common call needs once its handler is back, kept in memory: the
  // handler has the arguments' address, so these are read back, not kept
  // in saved registers. The ways out end the lifetimes of One (an Item(i)'s
  // value, cleared before self is released) and Args themselves.
  template <class T, bool kOne>
  struct HeldCall {
    HeldCall(T& self, Variant* result, ExcepInfo* excep, std::int32_t one) noexcept
        : Self(&self), Result(result), Excep(excep) {
      if constexpr (kOne) {
        new (&One) Variant(one);
        new (&Args) CallArgs({&One, 1});
      } else {
        new (&Args) CallArgs({});
      }
    }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;
    ~HeldCall() {}
    // The end of the call's arguments, before self is released.
    void EndArgs() noexcept {
      if constexpr (kOne) One.~Variant();
      Args.~CallArgs();
    }
    union {
      Variant One;
    };
    union {
      CallArgs Args;
    };
    T* Self;
    Variant* Result;
    ExcepInfo* Excep;
    HResult Hr;  // written by ThrownHeld only
  };
  // Every other call, out of line and released there; with the
  // parameters of Invoke, so that it is reached by a jump. Flattened: a
  // callee that fails often has its failure converted without a call.
  template <class T>
  [[gnu::noinline, gnu::flatten]] static HResult InvokeOtherHeld(T& self, DispId id, InvokeFlags flags,
                                                                 DispParams& params, Variant* result,
                                                                 ExcepInfo* excep, std::uint32_t* argErr) noexcept;
  // A held call whose handler failed or gave a reference, or threw.
  template <class T, bool kOne>
  [[gnu::noinline]] static HResult FinishHeld(HeldCall<T, kOne>& call) noexcept;
  template <class T, bool kOne>
  [[gnu::noinline]] static void ThrownHeld(HeldCall<T, kOne>& call) noexcept;
  template <class T, bool kOne>
  static HResult RunHeld(const Entry& entry, HeldCall<T, kOne>& call) noexcept;
  // Calls entry's handler into result, empty, at the boundary: a failure
  // becomes the status and excep.
  template <class T>
  static HResult RunInPlace(const Entry& entry, DispatchObject& self, std::span<Variant> args, Variant* result,
                            ExcepInfo* excep) noexcept;
  // A handler's failure, given (a callee that fails often) or thrown (out
  // of line, rare): the status and excep.
  static HResult Failed(CallArgs& call, Variant* result, ExcepInfo* excep) noexcept;
  [[gnu::noinline]] static HResult Thrown(Variant* result, ExcepInfo* excep) noexcept;
  static void NoteHandler(Entry& entry) noexcept;
  template <class T>
  static void CallRow(const Entry& entry, DispatchObject& self, CallArgs& args, Variant* out) {
    new (out) Variant(reinterpret_cast<Variant (*)(T&, CallArgs&)>(entry.RowFn)(static_cast<T&>(self), args));
  }
  static void CallBound(const Entry& entry, DispatchObject& self, CallArgs& args, Variant* out);
  // The call of a member that takes arguments or is a put: counted,
  // converted and checked. Out of line, so that reads stay short.
  [[gnu::noinline]] static HResult InvokeWithArgs(const Entry* entry, DispatchObject& self, DispParams& params,
                                                  Variant* result, ExcepInfo* excep, std::uint32_t* argErr) noexcept;
  // Every call but the two common ones with an empty result (a Bare
  // entry's read, an Item(i) given a reference to a Long), out of line so
  // that those stay short.
  [[gnu::noinline]] static HResult InvokeOther(const Entry* entry, DispatchObject& self, DispParams& params,
                                               Variant* result, ExcepInfo* excep, std::uint32_t* argErr) noexcept;
  // Calls entry's handler with args at the boundary: a failure becomes the
  // status and excep.
  static HResult Run(const Entry& entry, DispatchObject& self, std::span<Variant> args, Variant* result, bool inPlace,
                     ExcepInfo* excep) noexcept;
  // Calls entry's handler with call and hands its value or failure to the
  // caller; inPlace: result is empty and the value is made in it.
  static HResult Deliver(const Entry& entry, DispatchObject& self, CallArgs& call, Variant* result, bool inPlace,
                         ExcepInfo* excep);
  // The first entry of each kind under one dispatch id, as positions in
  // m_Entries (kNone: no such entry), so a call finds its member without a
  // scan of the whole interface.
  struct Accessors {
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    DispId Id;
    std::uint32_t Func = kNone;
    std::uint32_t Get = kNone;
    std::uint32_t Put = kNone;
    std::uint32_t PutRef = kNone;
    // The entry a call with each combination of the four dispatch flags
    // gets, as Choose picks it; other flag bits do not count.
    static constexpr InvokeFlags kFlagBits = 15;
    std::array<std::uint32_t, kFlagBits + 1> ByFlags{};
  };
  static std::uint32_t Choose(const Accessors& accessors, InvokeFlags flags) noexcept;
  void CheckTable(std::size_t rows) const;
  void BindRow(std::size_t k, std::string_view name, InvokeKind kind, AnyFn fn, Caller call);
  // Where the first entry of a kind sits in Accessors (null: nowhere).
  static std::uint32_t Accessors::*FirstOf(InvokeKind kind) noexcept;
  // The entry of a call with an id outside the dense table (all ids when
  // there is none); null when no member answers it.
  [[gnu::noinline]] const Entry* FindSparse(DispId id, InvokeFlags flags) const noexcept;
  // IdOfName for a small interface by a scan that folds letter case, for
  // the names not found as spelled; out of line, so that the scan for those
  // calls nothing.
  [[gnu::noinline]] HResult IdOfNameByScan(std::string_view name, DispId* out) const noexcept;
  // IdOfName for interfaces too large to scan; out of line, so that the
  // scan stays short.
  [[gnu::noinline]] HResult IdOfNameByHash(std::string_view name, DispId* out) const noexcept;
  const Accessors* AccessorsOf(DispId id) const noexcept;
  const Entry* At(std::uint32_t k) const noexcept { return k == Accessors::kNone ? nullptr : &m_Entries[k]; }

  TypeInfoRef m_Interface;
  TypeInfoRef m_Class;
  bool m_ExposeTypeInfo;
  // What the rows of the table take as self (null: no table). A
  // DispatchObjectOf<T> checks it is T: by the tag's address, and by the
  // type's name where two libraries each have a tag of their own.
  const char* m_RowTag = nullptr;
  const std::type_info* m_RowType = nullptr;
  std::vector<Entry> m_Entries;  // in interface order
  std::vector<Accessors> m_Accessors;     // in order of first appearance
  // Where the ids lie close together (most interfaces): the accessors of id
  // at m_Dense[id - m_DenseBase], kNone where no member has that id.
  std::vector<std::uint32_t> m_Dense;
  std::int64_t m_DenseBase = 0;
  // The same ids' entries for each combination of the dispatch flags, as
  // Accessors::ByFlags has them: a call's entry in one load.
  // Null where no member answers; they point into m_Entries, which keeps
  // its place from the constructor on (a moved class takes it along).
  std::vector<const Entry*> m_DenseEntries;
  std::uint64_t m_DenseIds = 0;  // m_Dense.size()
  std::unordered_map<DispId, std::uint32_t> m_AccessorsOfId;  // for large interfaces with scattered ids only
  std::unordered_map<std::string, DispId, IgnoreCaseHash, IgnoreCaseEqual> m_Ids;
  // Each name once (its first member), into the descriptions, for the scan
  // of small interfaces.
  struct Name {
    std::uint64_t Head;  // NameHead of Text: one compare tells most names apart
    std::size_t Size;
    std::string_view Text;
    DispId Id;
  };
  std::vector<Name> m_Names;  // empty when there are too many to scan
  bool m_ScanNames = true;
};

// Base of automation objects built on a DispatchClass: the reference count,
// QueryInterface for IUnknown, IDispatch, the class's interface and (for a
// class that names one) IProvideClassInfo, and Invoke through the class.
// Subclasses add interfaces through QueryExtra.
class DispatchObject : public RefCounted<Dispatch, ProvideClassInfo> {
 public:
  // module, when given, counts this object as alive for DllCanUnloadNow.
  explicit DispatchObject(const DispatchClass& cls, ModuleCount* module = nullptr);
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  HResult GetTypeInfo(TypeInfoRef* out) noexcept override;
  HResult GetIDsOfNames(std::string_view name, DispId* out) noexcept override;
  HResult Invoke(DispId id, InvokeFlags flags, DispParams& params, Variant* result, ExcepInfo* excep,
                 std::uint32_t* argErr) noexcept override;
  HResult GetClassInfo(TypeInfoRef* out) noexcept override;

  const DispatchClass& Class() const { return m_Class; }
  Dispatch* AsDispatch() { return this; }

 protected:
  ~DispatchObject() override;
  // The class's own interface id.
  HResult QueryExtra(const Guid& iid, void** out) noexcept override;
  // QueryInterface with the count of self, a Self: direct for a final one.
  template <class Self>
  static HResult QueryOf(Self& self, const Guid& iid, void** out) noexcept;

 private:
  const DispatchClass& m_Class;
  ModuleCount* m_Module;
};

// What RefCounted answers, with the ids asked most compared first: the
// class for a type name, whose id shares no word with the others, then an
// identity (IUnknown and IDispatch share their second word). *out is
// written once, when the answer is known.
template <class Self>
[[gnu::always_inline]] inline HResult DispatchObject::QueryOf(Self& self, const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  DispatchObject& object = self;
  if (iid == IID_IProvideClassInfo) {
    // An object of a class that names none tells no class.
    if (!object.m_Class.ClassInfo()) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<ProvideClassInfo*>(&object);
  } else if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *out = static_cast<Dispatch*>(&object);
  } else {
    *out = nullptr;
    return object.QueryExtra(iid, out);
  }
  self.AddRef();
  return S_OK;
}

// Base of a class T whose DispatchClass is built from a table of Member<T>
// rows: its calls reach a row's function as the row declares it, with no
// trampoline between. Classes bound with On or Bind derive from
// DispatchObject.
template <class T>
class DispatchObjectOf : public DispatchObject {
 public:
  HResult QueryInterface(const Guid& iid, void** out) noexcept final {
    return QueryOf(static_cast<T&>(*this), iid, out);
  }
  HResult Invoke(DispId id, InvokeFlags flags, DispParams& params, Variant* result, ExcepInfo* excep,
                 std::uint32_t* argErr) noexcept final {
    return DispatchClass::InvokeHeld<T>(static_cast<T&>(*this), id, flags, params, result, excep, argErr);
  }

 protected:
  explicit DispatchObjectOf(const DispatchClass& cls, ModuleCount* module = nullptr) : DispatchObject(cls, module) {
    GLIM_CHECK((cls.m_RowTag == nullptr || cls.m_RowTag == &DispatchClass::kRowTag<T> ||
                *cls.m_RowType == typeid(T)) &&
               "a class built from another type's member table");
  }
  ~DispatchObjectOf() override = default;
};

inline HResult DispatchClass::Failed(CallArgs& call, Variant* result, ExcepInfo* excep) noexcept {
  result->Clear();
  return ToExcepInfo(call.TakeFailure(), excep);
}

template <class T>
[[gnu::always_inline]] inline HResult DispatchClass::RunInPlace(const DispatchClass::Entry& entry, DispatchObject& self,
                                                                std::span<Variant> args, Variant* result,
                                                                ExcepInfo* excep) noexcept {
  try {
    CallArgs call(args);
    // The handler's value is made in the caller's empty result: no move of
    // a value just written, no second variant to clear.
    if constexpr (std::is_same_v<T, DispatchObject>) {
      entry.Call(entry, self, call, result);
    } else {
      // RowFn has this type: the class was built from T's rows.
      using Fn = Variant (*)(T&, CallArgs&);
      new (result) Variant(reinterpret_cast<Fn>(entry.RowFn)(static_cast<T&>(self), call));
    }
    if (call.Failure()) [[unlikely]]
      return Failed(call, result, excep);
    // A result is a value: one that refers to an argument's storage would
    // outlive the call's arguments.
    if (result->IsByRef()) [[unlikely]]
      *result = result->Value();
    return S_OK;
  } catch (...) {
    return Thrown(result, excep);
  }
}

template <class T>
[[gnu::always_inline]] inline HResult DispatchClass::InvokeLean(DispatchObject& self, DispId id, InvokeFlags flags,
                                                                DispParams& params, Variant* result,
                                                                ExcepInfo* excep,
                                                                std::uint32_t* argErr) const noexcept {
  constexpr bool kRows = !std::is_same_v<T, DispatchObject>;
  // The call's entry, from the dense table in one load or else by
  // FindSparse; each way tests for a member not found on its own, so that
  // the common one has no null entry to test after it.
  const Entry* entry;
  const auto offset = static_cast<std::uint64_t>(std::int64_t{Code(id)} - m_DenseBase);
  if (offset < m_DenseIds) [[likely]] {
    entry = m_DenseEntries[offset * (Accessors::kFlagBits + 1) + (flags & Accessors::kFlagBits)];
    if (!entry) return DISP_E_MEMBERNOTFOUND;
  } else {
    entry = FindSparse(id, flags);
    if (!entry) return DISP_E_MEMBERNOTFOUND;
  }
  if (!result || result->Type() != VT_EMPTY || !params.Named.empty()) [[unlikely]]
    return InvokeOther(entry, self, params, result, excep, argErr);
  // Property reads, most calls, have no arguments to check or convert; an
  // Item(i) given a reference to a Long gets the Long as its one value.
  // NOTE: each runs in a copy of RunInPlace of its own, so that a read has
  // no argument to clear.
  if (!params.Args.empty()) {
    const bool oneValue = kRows ? entry->RowOneValueCall : entry->OneValueCall;
    if (!(params.Args.size() == 1 && oneValue && params.Args[0].Type() == (VT_BYREF | VT_I4)))
      return InvokeOther(entry, self, params, result, excep, argErr);
    Variant one = params.Args[0].Value();
    return RunInPlace<T>(*entry, self, {&one, 1}, result, excep);
  }
  if (!(kRows ? entry->RowBare : entry->Bare)) return InvokeOther(entry, self, params, result, excep, argErr);
  return RunInPlace<T>(*entry, self, {}, result, excep);
}

template <class T>
HResult DispatchClass::InvokeOtherHeld(T& self, DispId id, InvokeFlags flags, DispParams& params, Variant* result,
                                       ExcepInfo* excep, std::uint32_t* argErr) noexcept {
  const HResult hr =
      static_cast<DispatchObject&>(self).Class().template InvokeLean<T>(self, id, flags, params, result, excep, argErr);
  self.Release();
  return hr;
}

template <class T, bool kOne>
HResult DispatchClass::FinishHeld(HeldCall<T, kOne>& call) noexcept {
  HResult hr = S_OK;
  if (call.Args.Failure()) {
    hr = Failed(call.Args, call.Result, call.Excep);
  } else {
    // A result is a value: one that refers to an argument's storage would
    // outlive the call's arguments.
    try {
      *call.Result = call.Result->Value();
    } catch (...) {
      hr = Thrown(call.Result, call.Excep);
    }
  }
  call.EndArgs();
  call.Self->Release();
  return hr;
}

template <class T, bool kOne>
void DispatchClass::ThrownHeld(HeldCall<T, kOne>& call) noexcept {
  call.Hr = Thrown(call.Result, call.Excep);
  call.EndArgs();
  call.Self->Release();
}

template <class T, bool kOne>
[[gnu::always_inline]] inline HResult DispatchClass::RunHeld(const Entry& entry, HeldCall<T, kOne>& call) noexcept {
  try {
    // RowFn has this type: the class was built from T's rows. Its value is
    // made in the caller's empty result.
    using Fn = Variant (*)(T&, CallArgs&);
    new (call.Result) Variant(reinterpret_cast<Fn>(entry.RowFn)(*call.Self, call.Args));
  } catch (...) {
    ThrownHeld(call);
    return call.Hr;
  }
  // Only what is in call is read from here on.
  if (call.Args.Failure() || call.Result->IsByRef()) [[unlikely]]
    return FinishHeld(call);
  if constexpr (kOne) {
    // The handler mostly leaves its value as it was given.
    if (call.One.Type() != VT_I4) [[unlikely]]
      call.One.Clear();
  }
  call.Args.~CallArgs();
  call.Self->Release();
  return S_OK;
}

template <class T>
[[gnu::always_inline]] inline HResult DispatchClass::InvokeHeld(T& self, DispId id, InvokeFlags flags,
                                                                DispParams& params, Variant* result,
                                                                ExcepInfo* excep, std::uint32_t* argErr) noexcept {
  self.AddRef();
  // The object's class, not a T's static Class().
  const DispatchClass& cls = static_cast<DispatchObject&>(self).Class();
  const auto offset = static_cast<std::uint64_t>(std::int64_t{Code(id)} - cls.m_DenseBase);
  if (offset >= cls.m_DenseIds) [[unlikely]]
    return InvokeOtherHeld(self, id, flags, params, result, excep, argErr);
  const Entry* entry =
      cls.m_DenseEntries[offset * (Accessors::kFlagBits + 1) + (flags & Accessors::kFlagBits)];
  if (!entry || !result || result->Type() != VT_EMPTY || !params.Named.empty()) [[unlikely]]
    return InvokeOtherHeld(self, id, flags, params, result, excep, argErr);
  // Property reads, most calls, have no arguments to check or convert; an
  // Item(i) given a reference to a Long gets the Long as its one value.
  if (!params.Args.empty()) {
    if (!(params.Args.size() == 1 && entry->RowOneValueCall && params.Args[0].Type() == (VT_BYREF | VT_I4)))
      return InvokeOtherHeld(self, id, flags, params, result, excep, argErr);
    HeldCall<T, true> call(self, result, excep, params.Args[0].ToInt32());
    return RunHeld(*entry, call);
  }
  if (!entry->RowBare) return InvokeOtherHeld(self, id, flags, params, result, excep, argErr);
  HeldCall<T, false> call(self, result, excep, 0);
  return RunHeld(*entry, call);
}

// Creates a T (a DispatchObject) and hands its first reference to the caller.
template <class T, class... A>
ComPtr<T> MakeObject(A&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<A>(args)...));
}

}  // namespace glimmeter::automation
