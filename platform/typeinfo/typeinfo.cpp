#include "platform/typeinfo/typeinfo.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/automation/type_desc.h"

namespace glimmeter::typeinfo {

using automation::ConstantDesc;
using automation::MemberDesc;
using automation::Raise;
using automation::TypeDesc;
using automation::TypeInfoRef;
using automation::TypeKind;
using automation::Variant;

// A member's kind is reported as its description's invoke kind.

MemberInfo::~MemberInfo() = default;
TypeInfo::~TypeInfo() = default;
InterfaceInfo::~InterfaceInfo() = default;
Application::~Application() = default;

std::shared_ptr<const InterfaceInfo> Application::SharedInterfaceInfoFromObject(automation::Dispatch* obj) {
  return InterfaceInfoFromObject(obj);
}

const std::shared_ptr<const InterfaceInfo>& Application::SharedInterfaceInfoAt(automation::Dispatch* obj) {
  m_Given = SharedInterfaceInfoFromObject(obj);
  return m_Given;
}

namespace {

std::unique_ptr<TypeInfo> Describe(TypeInfoRef type);

// One entry of a described type: a member of an interface or a constant of
// an enumeration. It points into the type library that its owner holds.
class Entry final : public MemberInfo {
 public:
  Entry(const TypeDesc& owner, const MemberDesc& member) : m_Owner(&owner), m_Member(&member) {}
  Entry(const TypeDesc& owner, const ConstantDesc& constant) : m_Owner(&owner), m_Constant(&constant) {}

  std::string_view Name() const override { return m_Member ? m_Member->Name : m_Constant->Name; }

  automation::InvokeKind InvokeKind() const override {
    return m_Member ? m_Member->Kind : automation::InvokeKind::Constant;
  }

  std::int16_t ParameterCount() const override {
    if (!m_Member) return 0;
    const std::size_t n = m_Member->Params.size();
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
      Raise(automation::kErrOverflow, kSource, "'" + m_Member->Name + "' has too many parameters");
    return static_cast<std::int16_t>(n);
  }

  std::unique_ptr<TypeInfo> ReturnTypeInfo() const override {
    if (!m_Member || !m_Member->Return.IsNamed()) return nullptr;
    TypeInfoRef named = m_Owner->Resolve(m_Member->Return);
    if (!named)
      Raise(
          kErrTypeNotFound, kSource,
          "The type '" + m_Member->Return.Name + "' that '" + m_Member->Name + "' returns is not described");
    return Describe(std::move(named));
  }

  Variant Value() const override {
    if (!m_Constant)
      Raise(kErrNotAConstant, kSource, "'" + m_Member->Name + "' is not a constant and has no value");
    return m_Constant->Value;
  }

 private:
  const TypeDesc* m_Owner;
  const MemberDesc* m_Member = nullptr;
  const ConstantDesc* m_Constant = nullptr;
};

using Entries = std::vector<Entry>;

// Where a type description keeps its members and constants: while it is
// where it was, what was made of the description still points into it.
// Kept as the bounds of each list, which a vector holds as they are: no
// count is worked out for every object.
struct Footprint {
  const TypeDesc* Type = nullptr;
  const MemberDesc* Members = nullptr;
  const MemberDesc* MembersEnd = nullptr;
  const ConstantDesc* Constants = nullptr;
  const ConstantDesc* ConstantsEnd = nullptr;

  static Footprint Of(const TypeDesc& t) noexcept {
    return {&t, t.Members.data(), t.Members.data() + t.Members.size(), t.Constants.data(),
            t.Constants.data() + t.Constants.size()};
  }
  friend bool operator==(const Footprint&, const Footprint&) = default;
};

// What was made of the last few type descriptions, found by footprint.
template <class V>
class KeptByFootprint {
 public:
  KeptByFootprint() = default;
  KeptByFootprint(const KeptByFootprint&) = delete;
  KeptByFootprint& operator=(const KeptByFootprint&) = delete;

  // Objects of one class mostly come in runs: the last one found is seen
  // first, inline; an empty entry's footprint names no type, so it matches
  // none.
  // Valid until the next call.
  template <class Make>
  const std::shared_ptr<const V>& Of(const TypeDesc& type, Make make) {
    if (m_Last->Where == Footprint::Of(type)) [[likely]]
      return m_Last->Value;
    return Other(type, make);
  }

 private:
  static constexpr std::size_t kEntries = 8;
  struct CacheEntry {
    Footprint Where;
    std::shared_ptr<const V> Value;
  };

  template <class Make>
  [[gnu::noinline]] const std::shared_ptr<const V>& Other(const TypeDesc& type, Make& make) {
    const Footprint where = Footprint::Of(type);
    for (CacheEntry& s : m_Entries) {
      if (s.Where == where) {
        m_Last = &s;
        return s.Value;
      }
    }
    CacheEntry& s = m_Entries[m_Next];
    m_Next = (m_Next + 1) % kEntries;
    s = CacheEntry{where, make()};
    m_Last = &s;
    return s.Value;
  }

  CacheEntry m_Entries[kEntries];
  std::size_t m_Next = 0;
  CacheEntry* m_Last = m_Entries;  // the entry found last
};

// The entries of one type description, shared by every description of that
// type made on this thread. An entry only points into the description, so a
// list is valid for any description at the same address whose member and
// constant storage is where it was and as long as it was; the list itself
// holds no reference, and the descriptions that use it hold their type.
std::shared_ptr<const Entries> EntriesOf(const TypeDesc& type) {
  thread_local KeptByFootprint<Entries> cache;
  return cache.Of(type, [&] {
    auto list = std::make_shared<Entries>();
    list->reserve(type.Members.size() + type.Constants.size());
    for (const auto& m : type.Members) list->emplace_back(type, m);
    for (const auto& c : type.Constants) list->emplace_back(type, c);
    return list;
  });
}

// Out of line: the text is built only when a position is wrong.
[[noreturn, gnu::noinline]] void RaiseNoMemberAt(const std::string& type, std::size_t k, std::size_t count) {
  Raise(automation::kErrSubscriptOutOfRange, kSource,
        "'" + type + "' has no member at position " + std::to_string(k) + "; it has " + std::to_string(count));
}

// A type as its description gives it. A class is described by the members
// of its default interface, under its own name.
class DescribedType final : public InterfaceInfo {
 public:
  explicit DescribedType(TypeInfoRef type) : m_Type(std::move(type)) {
    // Only a class needs a second reference; an interface lists its own members.
    if (m_Type->Kind == TypeKind::CoClass) m_Interface = m_Type->DefaultInterface();
    const automation::TypeDesc* members = m_Type->Kind == TypeKind::CoClass ? m_Interface.get() : m_Type.get();
    // A class without a default interface has no members.
    if (members) m_Entries = EntriesOf(*members);
  }

  std::string_view Name() const override { return m_Type->Name; }
  std::size_t MemberCount() const override { return m_Entries ? m_Entries->size() : 0; }

  const MemberInfo& Member(std::size_t k) const override {
    const std::size_t count = MemberCount();
    if (k >= count) RaiseNoMemberAt(m_Type->Name, k, count);
    return (*m_Entries)[k];
  }

 private:
  TypeInfoRef m_Type;
  TypeInfoRef m_Interface;  // a class's default interface, whose members are listed
  std::shared_ptr<const Entries> m_Entries;
};

std::unique_ptr<TypeInfo> Describe(TypeInfoRef type) {
  return std::make_unique<DescribedType>(std::move(type));
}

[[noreturn]] void RaiseNoTypeInfo(std::string why) { Raise(kErrNoTypeInfo, kSource, std::move(why)); }

// Reads the interface description from the object's own type information.
class ObjectApplication final : public Application {
 public:
  std::unique_ptr<InterfaceInfo> InterfaceInfoFromObject(automation::Dispatch* obj) override {
    return std::make_unique<DescribedType>(InterfaceOf(obj));
  }

  // The objects of one class give the same interface description: it is
  // described once. A kept description holds its type, so the address that
  // finds it is never another type's; a type whose member list was changed
  // since (a hand-made one) is described anew.
  std::shared_ptr<const InterfaceInfo> SharedInterfaceInfoFromObject(automation::Dispatch* obj) override {
    return SharedInterfaceInfoAt(obj);
  }

  // The kept entry itself: a caller that holds no count of its own pays none.
  const std::shared_ptr<const InterfaceInfo>& SharedInterfaceInfoAt(automation::Dispatch* obj) override {
    // Asked into the cell of the last answer: the same description again
    // costs no count.
    if (!m_Asked.IsFree()) [[unlikely]]
      return Kept(InterfaceOf(obj));
    const automation::HResult hr = obj ? obj->GetTypeInfo(m_Asked.Cell()) : automation::E_POINTER;
    const TypeDesc* type = m_Asked.Read();
    if (!IsInterface(hr, type)) [[unlikely]]
      return Kept(OtherInterfaceOf(obj, hr, m_Asked.Share(type)));
    return m_Kept.Of(*type, [&] { return std::make_shared<const DescribedType>(m_Asked.Share(type)); });
  }

  bool SharesDescriptions() const noexcept override { return true; }

 private:
  const std::shared_ptr<const InterfaceInfo>& Kept(TypeInfoRef type) {
    const TypeDesc& desc = *type;
    return m_Kept.Of(desc, [&] { return std::make_shared<const DescribedType>(std::move(type)); });
  }

  // An interface given as such: the common answer.
  static bool IsInterface(automation::HResult hr, const TypeDesc* type) noexcept {
    return automation::Succeeded(hr) && type &&
           (type->Kind == TypeKind::Interface || type->Kind == TypeKind::DispInterface);
  }

  // The answer checked inline; the rest out of line.
  static TypeInfoRef InterfaceOf(automation::Dispatch* obj) {
    TypeInfoRef type;
    const automation::HResult hr = obj ? obj->GetTypeInfo(&type) : automation::E_POINTER;
    if (IsInterface(hr, type.get())) [[likely]]
      return type;
    return OtherInterfaceOf(obj, hr, std::move(type));
  }

  [[gnu::noinline]] static TypeInfoRef OtherInterfaceOf(automation::Dispatch* obj, automation::HResult hr,
                                                        TypeInfoRef type) {
    if (!obj) Raise(automation::kErrObjectNotSet, kSource);
    if (automation::Failed(hr)) {
      char status[16];
      std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(hr));
      RaiseNoTypeInfo(std::string("The object gives no type information (status ") + status + ")");
    }
    if (!type) RaiseNoTypeInfo("The object gives no type information");
    switch (type->Kind) {
      case TypeKind::Interface:
      case TypeKind::DispInterface: break;
      case TypeKind::CoClass:
        type = type->DefaultInterface();
        if (!type) RaiseNoTypeInfo("The object's class has no default interface");
        break;
      case TypeKind::Enum:
        RaiseNoTypeInfo("The object's type information describes '" + type->Name +
                        "', which is no interface");
    }
    return type;
  }

  KeptByFootprint<InterfaceInfo> m_Kept;  // of DescribedType
  automation::TypeInfoOut m_Asked;  // what GetTypeInfo stored last
};

}  // namespace

std::unique_ptr<Application> CreateApplication() { return std::make_unique<ObjectApplication>(); }

}  // namespace glimmeter::typeinfo
