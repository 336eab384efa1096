// Runtime type descriptions: type libraries with their coclasses, dual and
// dispatch-only interfaces and enumerations, and a builder for them.
//
// A description is immutable once built. Objects hand out a `TypeInfoRef`,
// which keeps the whole library alive; named types (an enumeration or an
// interface that a member returns) are resolved within the same library.
//
// A class built on the standard dispatch declares its interface's members in
// one table (standard_dispatch.h) and adds them with `Members`; the builder
// calls below describe interfaces that no handler of ours answers.
//
// Example:
//   TypeLibraryBuilder b("Sample", kLibId);
//   b.Enum("Shade").Constant("Red", Variant(std::int32_t{1}));
//   b.Interface("_Thing", kIid)
//       .Get("LongProp", VT_I4).Let("LongProp", VT_I4)
//       .Get("Tone", TypeRef::Named("Shade"))
//       .Method("Run", {{.Name = "Times", .Type = VT_I4, .Optional = true}});
//   b.CoClass("Thing", kClsid).Implements("_Thing");
//   b.CoClass("Gauge", kClsidGauge).Implements("_Gauge").Implements("__Gauge", {.IsSource = true});
//   std::shared_ptr<const TypeLibrary> lib = b.Build();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/guid.h"
#include "platform/automation/variant.h"

namespace glimmeter::automation {

enum class TypeKind { Enum, Interface, DispInterface, CoClass };

// Member flags.
inline constexpr std::uint32_t FUNCFLAG_FRESTRICTED = 0x1;
inline constexpr std::uint32_t FUNCFLAG_FSOURCE = 0x2;
inline constexpr std::uint32_t FUNCFLAG_FBINDABLE = 0x4;
inline constexpr std::uint32_t FUNCFLAG_FHIDDEN = 0x40;
inline constexpr std::uint32_t FUNCFLAG_FDEFAULTBIND = 0x20;
inline constexpr std::uint32_t FUNCFLAG_FNONBROWSABLE = 0x400;
// Type flags.
inline constexpr std::uint32_t TYPEFLAG_FCANCREATE = 0x2;
inline constexpr std::uint32_t TYPEFLAG_FCONTROL = 0x20;
inline constexpr std::uint32_t TYPEFLAG_FHIDDEN = 0x10;
inline constexpr std::uint32_t TYPEFLAG_FDUAL = 0x40;
inline constexpr std::uint32_t TYPEFLAG_FDISPATCHABLE = 0x1000;

// A plain type code (VT_EMPTY for "returns nothing") or a named type of the
// same library.
struct TypeRef {
  TypeRef() = default;
  TypeRef(VarType vt) : Vt(vt) {}  // NOLINT: a type code is a type
  static TypeRef Named(std::string name) {
    TypeRef t;
    t.Name = std::move(name);
    return t;
  }
  bool IsNamed() const { return !Name.empty(); }

  VarType Vt = VT_EMPTY;
  std::string Name;      // empty for a plain type code
  std::int32_t Index = -1;  // of the named type in its library, set by Build
};

// Written with its fields named: {.Name = "Obj", .Type = VT_DISPATCH, .ByRef = true, .Out = true}.
struct ParamDesc {
  std::string Name;
  TypeRef Type;
  bool ByRef = false;
  bool Out = false;       // in-out when set; every parameter is "in"
  bool Optional = false;
};

struct MemberDesc {
  std::string Name;
  DispId Id = kAutoDispId;
  InvokeKind Kind = InvokeKind::Func;
  std::vector<ParamDesc> Params;
  TypeRef Return;  // for a property get: the property's type
  std::uint32_t Flags = 0;
  std::string Help;

  static constexpr DispId kAutoDispId{static_cast<std::int32_t>(0x7FFFFFFF)};
  std::size_t RequiredParams() const;
};

struct ConstantDesc {
  std::string Name;
  Variant Value;
};

struct ImplementedType {
  std::string Name;
  std::int32_t Index = -1;
  bool IsDefault = false;
  bool IsSource = false;
};

// How a coclass implements an interface: {.IsSource = true} for its events.
struct Implementation {
  bool IsDefault = true;
  bool IsSource = false;
};

class TypeLibrary;

struct TypeDesc {
  TypeKind Kind = TypeKind::Interface;
  std::string Name;
  Guid Id;
  std::uint32_t Flags = 0;
  std::string Help;
  std::vector<MemberDesc> Members;        // interfaces, in interface order
  std::vector<ConstantDesc> Constants;    // enumerations
  std::vector<ImplementedType> Implements;  // coclasses
  const TypeLibrary* Library = nullptr;

  // The named type that ref names, or null for a plain type code.
  TypeInfoRef Resolve(const TypeRef& ref) const;
  // The first member with that name (letter case ignored) and kind.
  const MemberDesc* FindMember(std::string_view name, InvokeKind kind) const;
  // A coclass's default (or default source) interface.
  TypeInfoRef DefaultInterface(bool source = false) const;
};

class TypeLibrary : public std::enable_shared_from_this<TypeLibrary> {
 public:
  const std::string& Name() const { return m_Name; }
  const Guid& Id() const { return m_Id; }
  std::size_t TypeCount() const { return m_Types.size(); }
  TypeInfoRef TypeAt(std::size_t index) const;
  // By name, letter case ignored; null when absent.
  TypeInfoRef Find(std::string_view name) const;
  TypeInfoRef FindById(const Guid& id) const;

 private:
  friend class TypeLibraryBuilder;
  std::string m_Name;
  Guid m_Id;
  std::vector<std::unique_ptr<TypeDesc>> m_Types;
};

// The out parameter of GetTypeInfo and GetClassInfo for a caller that asks
// again and again: it keeps the count of the description it was given last,
// so an object that answers with that description again (every object of
// one class does) stores it without touching the count. The answer is what
// the object stored, and only that: a cell it did not write reads as null.
// A cell is taken from the call it is passed to until it is read: a call
// made within that call (a type name asked by the object) takes a cell of
// its own.
//
// Example:
//   TypeInfoOut out;  // kept between calls
//   if (out.IsFree()) {
//     HResult hr = obj->GetTypeInfo(out.Cell());
//     const TypeDesc* type = out.Read();  // valid until out is passed again
//     if (Succeeded(hr) && type) Use(type->Name);
//   }
class TypeInfoOut {
 public:
  TypeInfoOut() noexcept : m_Ref(TypeInfoRef(), Unwritten()) {}
  TypeInfoOut(const TypeInfoOut&) = delete;
  TypeInfoOut& operator=(const TypeInfoOut&) = delete;

  bool IsFree() const noexcept { return m_Ref.get() == Unwritten(); }
  // The cell to pass: the last description's count under an address that
  // is no description.
  TypeInfoRef* Cell() noexcept { return &m_Ref; }
  // What the object stored, null when it stored nothing; the cell is free
  // again, and keeps the description alive until it is passed again.
  const TypeDesc* Read() noexcept {
    const TypeDesc* stored = m_Ref.get();
    m_Ref = TypeInfoRef(std::move(m_Ref), Unwritten());
    return stored == Unwritten() ? nullptr : stored;
  }
  // The description that Read gave, as a reference of the caller's own.
  TypeInfoRef Share(const TypeDesc* read) const { return read ? TypeInfoRef(m_Ref, read) : nullptr; }

 private:
  // NOTE: this cell's own address: never the address of a description.
  const TypeDesc* Unwritten() const noexcept { return reinterpret_cast<const TypeDesc*>(this); }
  TypeInfoRef m_Ref;
};

class TypeLibraryBuilder {
 public:
  class TypeBuilder {
   public:
    // Members; each accessor of a property is a member of its own.
    TypeBuilder& Get(std::string name, TypeRef type, std::vector<ParamDesc> params = {});
    TypeBuilder& Let(std::string name, TypeRef type, std::string paramName = "vData");
    TypeBuilder& Set(std::string name, TypeRef type, std::string paramName = "vData");
    TypeBuilder& Method(std::string name, std::vector<ParamDesc> params, TypeRef ret = {});
    TypeBuilder& Member(MemberDesc m);
    // Modify the member added last.
    TypeBuilder& Id(DispId id);
    TypeBuilder& Flags(std::uint32_t flags);
    TypeBuilder& Help(std::string text);
    // Enumerations.
    TypeBuilder& Constant(std::string name, Variant value);
    // Members as a class's table declares them: any range of rows with a
    // `Desc()` that gives the member's description.
    template <class Table>
    TypeBuilder& Members(const Table& table) {
      for (const auto& row : table) Member(row.Desc());
      return *this;
    }
    // Coclasses.
    TypeBuilder& Implements(std::string interfaceName, Implementation how = {});
    // The type itself.
    TypeBuilder& TypeFlags(std::uint32_t flags);
    TypeBuilder& TypeHelp(std::string text);

   private:
    friend class TypeLibraryBuilder;
    explicit TypeBuilder(TypeDesc* desc) : m_Desc(desc) {}
    MemberDesc& Last();
    TypeDesc* m_Desc;
  };

  TypeLibraryBuilder(std::string name, Guid libid);
  TypeBuilder& Enum(std::string name, Guid id = {});
  // A dual interface (kind Interface) or a dispatch-only one (DispInterface).
  TypeBuilder& Interface(std::string name, Guid iid, TypeKind kind = TypeKind::Interface);
  TypeBuilder& CoClass(std::string name, Guid clsid);
  // A class as a class module declares itself: the dual interface "_" + name
  // with the members of table (see TypeBuilder::Members), and the class name
  // that implements it.
  template <class Table>
  TypeBuilder& Class(const std::string& name, Guid iid, Guid clsid, const Table& table) {
    Interface("_" + name, iid).Members(table);
    return CoClass(name, clsid).Implements("_" + name);
  }

  // Resolves named types and assigns dispatch ids: the accessors of one
  // property share one id, members without an id get 0x60020000 + n. An
  // unknown type name, a duplicate type name or a clash of given ids fails
  // with error 5 naming it.
  std::shared_ptr<const TypeLibrary> Build();

 private:
  std::shared_ptr<TypeLibrary> m_Library;
  std::vector<std::unique_ptr<TypeBuilder>> m_Builders;
};

// A plain parameter by value; any other is written with its fields named.
ParamDesc Param(std::string name, TypeRef type);

}  // namespace glimmeter::automation
