#include "platform/automation/standard_dispatch.h"

#include <algorithm>
#include <cstring>

#include "platform/automation/boundary.h"
#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/internal/arg_buffer.h"
#include "platform/automation/names.h"

namespace glimmeter::automation {

namespace {

// Up to this many members, a name is found by a scan of the members.
constexpr std::size_t kScanLookup = 16;

// Converts one argument as the member declares it; see CallArgs.
Variant Coerce(Variant& given, const ParamDesc& param) {
  if (given.IsMissing()) {
    if (!param.Optional) throw AutomationError(kErrArgumentNotOptional, {}, {});
    return Variant::Missing();
  }
  const VarType declared = param.Type.IsNamed() ? VT_VARIANT : param.Type.Vt;
  if (declared == VT_VARIANT) return param.ByRef ? given : given.Value();
  const Variant& target = given.Target();
  if (param.ByRef && target.IsByRef() && target.TypeCode() == declared) return target;
  if (param.ByRef && given.Type() == (VT_BYREF | VT_VARIANT) && given.TypeCode() == declared)
    return given;
  return given.ChangeType(declared);
}

// An argument that does not convert is the caller's fault: told by status
// and position, not as the member's failure.
HResult ArgumentFailure(const AutomationError& e, std::size_t from, std::uint32_t* argErr) noexcept {
  if (argErr) *argErr = static_cast<std::uint32_t>(from);
  if (e.Number() == kErrArgumentNotOptional) return DISP_E_PARAMNOTOPTIONAL;
  return e.Number() == kErrOverflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
}

// Whether n bytes at a and b (n at least the width of W) may be equal in
// any letter case: bytes that are differ at most in the bit of the case, so
// names that differ in any other bit of their first or last W bytes are
// told apart without folding each letter.
template <class W>
bool MayBeSameFolded(const char* a, const char* b, std::size_t n) noexcept {
  constexpr W kCaseBits = static_cast<W>(0x2020202020202020ull);
  return (WordDifference<W>(a, b, n) & static_cast<W>(~kCaseBits)) == 0;
}

// The letters folded one by one, rarely needed: out of line, so that the
// scan's frame stays small.
[[gnu::noinline]] bool SameFolded(std::string_view declared, std::string_view name) noexcept {
  return EqualsIgnoreCase(declared, name);
}

// Two names of one length that are equal in any letter case. Callers mostly
// spell a name as it is declared; the bytes compared at once say so, and
// most other names of that length differ beyond the case of their letters.
bool SameName(std::string_view declared, std::string_view name) noexcept {
  const std::size_t n = name.size();
  if (SameBytes(declared.data(), name.data(), n)) return true;
  if (n >= 8 && !MayBeSameFolded<std::uint64_t>(declared.data(), name.data(), n)) return false;
  if (n >= 4 && n < 8 && !MayBeSameFolded<std::uint32_t>(declared.data(), name.data(), n)) return false;
  return SameFolded(declared, name);
}

// A name's first eight bytes (all of a shorter one, zeros after it) as one
// word. Of two names of one length up to eight bytes, the words are equal
// exactly when the names are.
inline std::uint64_t NameHead(const char* p, std::size_t n) noexcept {
  std::uint64_t word = 0;
  if (n >= 8) {
    std::memcpy(&word, p, 8);
    return word;
  }
  if (n >= 4) {
    // Two loads that overlap where n < 8: the bytes they share are alike.
    std::uint32_t low = 0, high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | (std::uint64_t{high} << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  const auto at = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return at(0) | at(n / 2) | at(n - 1);
}

}  // namespace

DispatchClass::DispatchClass(TypeInfoRef interfaceDesc, TypeInfoRef classDesc, TypeInfo typeInfo)
    : m_Interface(std::move(interfaceDesc)),
      m_Class(std::move(classDesc)),
      m_ExposeTypeInfo(typeInfo == TypeInfo::Told) {
  GLIM_CHECK(m_Interface != nullptr);
  m_Entries.reserve(m_Interface->Members.size());
  for (const MemberDesc& m : m_Interface->Members) {
    const auto k = static_cast<std::uint32_t>(m_Entries.size());
    const bool isPut = m.Kind == InvokeKind::PropertyPut || m.Kind == InvokeKind::PropertyPutRef;
    const bool oneValue = !isPut && m.Params.size() == 1 && !m.Params[0].ByRef &&
                          (m.Params[0].Type.IsNamed() || m.Params[0].Type.Vt == VT_VARIANT);
    m_Entries.push_back(
        {&m, nullptr, nullptr, nullptr, m.RequiredParams(), m.Params.size(), isPut, oneValue, false, false, false,
         false});
    if (m_Ids.emplace(m.Name, m.Id).second)
      m_Names.push_back({NameHead(m.Name.data(), m.Name.size()), m.Name.size(), m.Name, m.Id});
    // Accessors are found by hash while the class is built, so a large
    // interface loads in linear time.
    auto [at, fresh] = m_AccessorsOfId.try_emplace(m.Id, static_cast<std::uint32_t>(m_Accessors.size()));
    if (fresh) m_Accessors.push_back(Accessors{m.Id});
    Accessors& accessors = m_Accessors[at->second];
    if (std::uint32_t Accessors::*first = FirstOf(m.Kind); first && accessors.*first == Accessors::kNone)
      accessors.*first = k;
  }
  for (Accessors& accessors : m_Accessors)
    for (std::uint32_t f = 0; f <= Accessors::kFlagBits; ++f)
      accessors.ByFlags[f] = Choose(accessors, static_cast<InvokeFlags>(f));
  // Ids that lie close together are looked up by their offset; small
  // interfaces with scattered ones scan their accessors instead.
  if (!m_Accessors.empty()) {
    auto [low, high] = std::minmax_element(m_Accessors.begin(), m_Accessors.end(),
                                           [](const Accessors& a, const Accessors& b) { return a.Id < b.Id; });
    const std::int64_t span = std::int64_t{Code(high->Id)} - Code(low->Id) + 1;
    if (span <= static_cast<std::int64_t>(2 * m_Accessors.size() + kScanLookup)) {
      m_DenseBase = Code(low->Id);
      m_Dense.assign(static_cast<std::size_t>(span), Accessors::kNone);
      for (std::size_t k = 0; k < m_Accessors.size(); ++k)
        m_Dense[static_cast<std::size_t>(Code(m_Accessors[k].Id) - m_DenseBase)] = static_cast<std::uint32_t>(k);
      constexpr std::size_t kCombos = Accessors::kFlagBits + 1;
      m_DenseEntries.assign(m_Dense.size() * kCombos, nullptr);
      for (std::size_t offset = 0; offset < m_Dense.size(); ++offset)
        if (m_Dense[offset] != Accessors::kNone)
          for (std::size_t f = 0; f < kCombos; ++f)
            m_DenseEntries[offset * kCombos + f] = At(m_Accessors[m_Dense[offset]].ByFlags[f]);
      m_DenseIds = m_Dense.size();
      m_AccessorsOfId = {};
    }
  }
  if (m_Accessors.size() <= kScanLookup) m_AccessorsOfId = {};
  // A large interface's names are found by hash only.
  m_ScanNames = m_Names.size() <= kScanLookup;
  if (!m_ScanNames) m_Names = {};
}

std::uint32_t DispatchClass::Accessors::*DispatchClass::FirstOf(InvokeKind kind) noexcept {
  switch (kind) {
    case InvokeKind::Func: return &Accessors::Func;
    case InvokeKind::PropertyGet: return &Accessors::Get;
    case InvokeKind::PropertyPut: return &Accessors::Put;
    case InvokeKind::PropertyPutRef: return &Accessors::PutRef;
    case InvokeKind::Constant: break;
  }
  return nullptr;
}

DispatchClass& DispatchClass::Bind(std::string_view name, InvokeKind kind, Handler handler) {
  // By the hash of names: a name has one dispatch id, and its accessors the first
  // member of each kind, so binding a large class stays linear.
  auto id = m_Ids.find(name);
  const Accessors* accessors = id == m_Ids.end() ? nullptr : AccessorsOf(id->second);
  std::uint32_t Accessors::*first = FirstOf(kind);
  const std::uint32_t k = accessors && first ? (*accessors).*first : Accessors::kNone;
  GLIM_CHECK(k != Accessors::kNone && "handler for a member that the interface does not declare");
  Entry& entry = m_Entries[k];
  entry.Call = handler ? &CallBound : nullptr;
  entry.Bound = std::make_shared<const Handler>(std::move(handler));
  entry.RowFn = nullptr;
  NoteHandler(entry);
  return *this;
}

void DispatchClass::CallBound(const Entry& entry, DispatchObject& self, CallArgs& args, Variant* out) {
  new (out) Variant((*entry.Bound)(self, args));
}

void DispatchClass::CheckTable(std::size_t rows) const {
  GLIM_CHECK(rows == m_Entries.size() && "the interface was not built from this member table");
}

void DispatchClass::BindRow(std::size_t k, std::string_view name, InvokeKind kind, AnyFn fn, Caller call) {
  const MemberDesc& m = *m_Entries[k].Desc;
  GLIM_CHECK(m.Kind == kind && m.Name == name && "the interface was not built from this member table");
  GLIM_CHECK(fn && call && "a member table's row without a handler");
  m_Entries[k].Call = call;
  m_Entries[k].RowFn = fn;
  NoteHandler(m_Entries[k]);
}

void DispatchClass::NoteHandler(Entry& entry) noexcept {
  entry.Bare = entry.Call && entry.Params == 0 && !entry.IsPut;
  entry.OneValueCall = entry.Call && entry.OneValue;
  entry.RowBare = entry.Bare && entry.RowFn;
  entry.RowOneValueCall = entry.OneValueCall && entry.RowFn;
}

HResult DispatchClass::IdOfName(std::string_view name, DispId* out) const noexcept {
  if (!out) return E_POINTER;
  // Callers mostly spell a name as it is declared, and names that differ in
  // letter case only are one name: a name found as spelled is the one.
  // Most interfaces are small: a scan is cheaper than hashing the name with
  // its letter case folded; a large one has no names to scan.
  // NOTE: up to kShortName bytes the bytes are compared inline, so this
  // scan calls nothing.
  constexpr std::size_t kShortName = 16;
  if (name.size() <= kShortName) {
    const std::uint64_t head = NameHead(name.data(), name.size());
    for (const Name& n : m_Names) {
      if (n.Head == head && n.Size == name.size() &&
          (name.size() <= 8 || SameBytes(n.Text.data() + 8, name.data() + 8, name.size() - 8))) {
        *out = n.Id;
        return S_OK;
      }
    }
  }
  if (!m_ScanNames) return IdOfNameByHash(name, out);
  return IdOfNameByScan(name, out);
}

HResult DispatchClass::IdOfNameByScan(std::string_view name, DispId* out) const noexcept {
  for (const Name& n : m_Names) {
    if (n.Text.size() == name.size() && SameName(n.Text, name)) {
      *out = n.Id;
      return S_OK;
    }
  }
  *out = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HResult DispatchClass::IdOfNameByHash(std::string_view name, DispId* out) const noexcept {
  auto it = m_Ids.find(name);
  if (it == m_Ids.end()) {
    *out = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  *out = it->second;
  return S_OK;
}

const DispatchClass::Accessors* DispatchClass::AccessorsOf(DispId id) const noexcept {
  if (!m_Dense.empty()) {
    const auto offset = static_cast<std::uint64_t>(std::int64_t{Code(id)} - m_DenseBase);
    if (offset >= m_Dense.size()) return nullptr;
    const std::uint32_t k = m_Dense[offset];
    return k == Accessors::kNone ? nullptr : &m_Accessors[k];
  }
  if (m_AccessorsOfId.empty()) {
    for (const Accessors& s : m_Accessors)
      if (s.Id == id) return &s;
    return nullptr;
  }
  auto it = m_AccessorsOfId.find(id);
  return it == m_AccessorsOfId.end() ? nullptr : &m_Accessors[it->second];
}

std::uint32_t DispatchClass::Choose(const Accessors& accessors, InvokeFlags flags) noexcept {
  constexpr std::uint32_t kNone = Accessors::kNone;
  if (flags & DISPATCH_PROPERTYPUTREF)
    return accessors.PutRef != kNone ? accessors.PutRef : ((flags & DISPATCH_PROPERTYPUT) ? accessors.Put : kNone);
  if (flags & DISPATCH_PROPERTYPUT) return accessors.Put;
  // A late-bound caller asks for a method and a property get together; a
  // property get is also answered when asked for as a method.
  if ((flags & DISPATCH_METHOD) && accessors.Func != kNone) return accessors.Func;
  if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) return accessors.Get;
  return kNone;
}

const DispatchClass::Entry* DispatchClass::FindSparse(DispId id, InvokeFlags flags) const noexcept {
  const Accessors* accessors = AccessorsOf(id);
  if (!accessors) return nullptr;
  return At(accessors->ByFlags[flags & Accessors::kFlagBits]);
}

[[gnu::always_inline]] inline HResult DispatchClass::Deliver(const Entry& entry, DispatchObject& self, CallArgs& call,
                                                             Variant* result, bool inPlace, ExcepInfo* excep) {
  if (inPlace) {
    // The handler's value is made in the caller's empty result: no move of
    // a value just written, no second variant to clear.
    entry.Call(entry, self, call, result);
    if (call.Failure()) {
      result->Clear();
      return ToExcepInfo(call.TakeFailure(), excep);
    }
    // A result is a value: one that refers to an argument's storage would
    // outlive the call's arguments.
    if (result->IsByRef()) *result = result->Value();
    return S_OK;
  }
  Variant value;
  entry.Call(entry, self, call, &value);
  if (call.Failure()) return ToExcepInfo(call.TakeFailure(), excep);
  if (result) {
    // Assigned in place: a conditional expression would move the value
    // once more through a temporary.
    if (value.IsByRef()) {
      *result = value.Value();
    } else {
      *result = std::move(value);
    }
  }
  return S_OK;
}

[[gnu::always_inline]] inline HResult DispatchClass::Run(const Entry& entry, DispatchObject& self,
                                                         std::span<Variant> args, Variant* result, bool inPlace,
                                                         ExcepInfo* excep) noexcept {
  try {
    CallArgs call(args);
    return Deliver(entry, self, call, result, inPlace, excep);
  } catch (...) {
    // The result as it was: empty, whatever the handler got to.
    if (inPlace) new (result) Variant();
    return ToExcepInfo(CurrentFailure(), excep);
  }
}

HResult DispatchClass::Invoke(DispatchObject& self, DispId id, InvokeFlags flags, DispParams& params,
                              Variant* result, ExcepInfo* excep, std::uint32_t* argErr) const noexcept {
  return InvokeInline(self, id, flags, params, result, excep, argErr);
}

[[gnu::always_inline]] inline HResult DispatchClass::InvokeInline(DispatchObject& self, DispId id, InvokeFlags flags,
                                                                  DispParams& params, Variant* result,
                                                                  ExcepInfo* excep,
                                                                  std::uint32_t* argErr) const noexcept {
  return InvokeLean<DispatchObject>(self, id, flags, params, result, excep, argErr);
}

HResult DispatchClass::Thrown(Variant* result, ExcepInfo* excep) noexcept {
  // The result as it was: empty, whatever the handler got to.
  new (result) Variant();
  return ToExcepInfo(CurrentFailure(), excep);
}

HResult DispatchClass::InvokeOther(const Entry* entry, DispatchObject& self, DispParams& params, Variant* result,
                                   ExcepInfo* excep, std::uint32_t* argErr) noexcept {
  const bool inPlace = result && result->Type() == VT_EMPTY;
  // One value given as it is, neither missing nor a reference to a variant
  // (an Item(i)): its copy with references resolved is the whole conversion.
  if (entry->OneValueCall && params.Args.size() == 1 && params.Named.size() == 0 &&
      params.Args[0].Type() != VT_ERROR && params.Args[0].Type() != (VT_BYREF | VT_VARIANT)) {
    return WithExcepInfo(excep, [&]() -> HResult {
      try {
        Variant arg = params.Args[0].Value();
        return Run(*entry, self, {&arg, 1}, result, inPlace, excep);
      } catch (const AutomationError& e) {
        return ArgumentFailure(e, 0, argErr);
      }
    });
  }
  if ((params.Args.size() | params.Named.size()) == 0 && entry->Bare)
    return Run(*entry, self, {}, result, inPlace, excep);
  return InvokeWithArgs(entry, self, params, result, excep, argErr);
}

HResult DispatchClass::InvokeWithArgs(const Entry* entry, DispatchObject& self, DispParams& params, Variant* result,
                                      ExcepInfo* excep, std::uint32_t* argErr) noexcept {
  const MemberDesc& m = *entry->Desc;
  const bool isPut = entry->IsPut;
  const std::size_t declared = entry->Params;
  if (!params.Named.empty()) {
    if (!(isPut && params.Named.size() == 1 && params.Named[0] == DISPID_PROPERTYPUT))
      return DISP_E_NONAMEDARGS;
  }
  const std::size_t given = params.Args.size();
  if (given < entry->Required || given > declared || (isPut && given == 0))
    return DISP_E_BADPARAMCOUNT;
  if (!entry->Call) return E_NOTIMPL;

  // An empty result holds nothing to keep until the call is done, unless an
  // argument could reach it.
  const bool inPlace = result && result->Type() == VT_EMPTY && !internal::RefersToVariant(params.Args);
  if (declared == 0) return Run(*entry, self, {}, result, inPlace, excep);
  // What fails here is making room for the arguments.
  return WithExcepInfo(excep, [&]() -> HResult {
    internal::ArgBuffer buffer(declared);
    // The value of a put comes first in the list and is the last declared
    // parameter, also when optional ones before it are not given.
    const std::size_t leading = isPut ? given - 1 : given;
    for (std::size_t i = 0; i < declared; ++i) {
      std::size_t from = 0;
      if (isPut && i + 1 == declared) {
        from = 0;
      } else if (i < leading) {
        from = given - 1 - i;
      } else {
        buffer.Emplace(Variant::Missing());
        continue;
      }
      try {
        buffer.Emplace(Coerce(params.Args[from], m.Params[i]));
      } catch (const AutomationError& e) {
        return ArgumentFailure(e, from, argErr);
      }
    }
    return Run(*entry, self, buffer.Args(), result, inPlace, excep);
  });
}

DispatchObject::DispatchObject(const DispatchClass& cls, ModuleCount* module)
    : m_Class(cls), m_Module(module) {
  if (m_Module) m_Module->Lock();
}

DispatchObject::~DispatchObject() {
  if (m_Module) m_Module->Unlock();
}

HResult DispatchObject::QueryInterface(const Guid& iid, void** out) noexcept { return QueryOf(*this, iid, out); }

HResult DispatchObject::QueryExtra(const Guid& iid, void** out) noexcept {
  if (iid != m_Class.Interface()->Id) return E_NOINTERFACE;
  *out = static_cast<Dispatch*>(this);
  AddRef();
  return S_OK;
}

namespace {

[[gnu::noinline]] const TypeDesc* StoreCopy(TypeInfoRef* out, const TypeInfoRef& desc) noexcept {
  *out = desc;
  return desc.get();
}

// *out = desc, and the description stored, so that a caller need not read
// *out again. A cell that holds a reference of desc's owner already (a
// caller's cell of the last answer, see TypeInfoOut) only takes the
// address: the count stays as it is. The copy is out of line, so that the
// common way keeps nothing across a call.
inline const TypeDesc* Store(TypeInfoRef* out, const TypeInfoRef& desc) noexcept {
  if (out->owner_before(desc) || desc.owner_before(*out)) [[unlikely]]
    return StoreCopy(out, desc);
  const TypeDesc* stored = desc.get();
  *out = TypeInfoRef(std::move(*out), stored);
  return stored;
}

}  // namespace

HResult DispatchObject::GetTypeInfo(TypeInfoRef* out) noexcept {
  if (!out) return E_POINTER;
  if (!m_Class.ExposesTypeInfo()) {
    out->reset();
    return E_NOTIMPL;
  }
  Store(out, m_Class.Interface());
  return S_OK;
}

// Every BoundMember asks once: the scan of the class's names is inlined.
[[gnu::flatten]] HResult DispatchObject::GetIDsOfNames(std::string_view name, DispId* out) noexcept {
  return m_Class.IdOfName(name, out);
}

// Every call of every object comes through here: the class's dispatch is
// inlined into it, its rare paths are not.
HResult DispatchObject::Invoke(DispId id, InvokeFlags flags, DispParams& params, Variant* result,
                                                ExcepInfo* excep, std::uint32_t* argErr) noexcept {
  // Keep this object alive for the call, whatever the handler releases.
  AddRef();
  HResult hr = m_Class.InvokeInline(*this, id, flags, params, result, excep, argErr);
  Release();
  return hr;
}

HResult DispatchObject::GetClassInfo(TypeInfoRef* out) noexcept {
  if (!out) return E_POINTER;
  return Store(out, m_Class.ClassInfo()) ? S_OK : E_NOTIMPL;
}

}  // namespace glimmeter::automation
