#include "platform/automation/type_desc.h"

#include <map>

#include "platform/automation/error.h"
#include "platform/automation/names.h"

namespace glimmeter::automation {


std::size_t MemberDesc::RequiredParams() const {
  std::size_t n = 0;
  for (const auto& p : Params)
    if (!p.Optional) ++n;
  return n;
}

TypeInfoRef TypeDesc::Resolve(const TypeRef& ref) const {
  if (!ref.IsNamed() || !Library || ref.Index < 0) return nullptr;
  return Library->TypeAt(static_cast<std::size_t>(ref.Index));
}

const MemberDesc* TypeDesc::FindMember(std::string_view name, InvokeKind kind) const {
  for (const auto& m : Members)
    if (m.Kind == kind && EqualsIgnoreCase(m.Name, name)) return &m;
  return nullptr;
}

TypeInfoRef TypeDesc::DefaultInterface(bool source) const {
  if (!Library) return nullptr;
  for (const auto& i : Implements)
    if (i.IsSource == source && i.IsDefault && i.Index >= 0)
      return Library->TypeAt(static_cast<std::size_t>(i.Index));
  return nullptr;
}

TypeInfoRef TypeLibrary::TypeAt(std::size_t index) const {
  if (index >= m_Types.size()) return nullptr;
  return TypeInfoRef(shared_from_this(), m_Types[index].get());
}

TypeInfoRef TypeLibrary::Find(std::string_view name) const {
  for (std::size_t i = 0; i < m_Types.size(); ++i)
    if (EqualsIgnoreCase(m_Types[i]->Name, name)) return TypeAt(i);
  return nullptr;
}

TypeInfoRef TypeLibrary::FindById(const Guid& id) const {
  for (std::size_t i = 0; i < m_Types.size(); ++i)
    if (!id.IsNull() && m_Types[i]->Id == id) return TypeAt(i);
  return nullptr;
}

// ---- builder -----------------------------------------------------------------

ParamDesc Param(std::string name, TypeRef type) { return {.Name = std::move(name), .Type = std::move(type)}; }

using TypeBuilder = TypeLibraryBuilder::TypeBuilder;

namespace {

MemberDesc NewMember(std::string name, InvokeKind kind, std::vector<ParamDesc> params, TypeRef ret) {
  MemberDesc m;
  m.Name = std::move(name);
  m.Kind = kind;
  m.Params = std::move(params);
  m.Return = std::move(ret);
  return m;
}

}  // namespace

TypeBuilder& TypeBuilder::Member(MemberDesc m) {
  m_Desc->Members.push_back(std::move(m));
  return *this;
}

TypeBuilder& TypeBuilder::Get(std::string name, TypeRef type, std::vector<ParamDesc> params) {
  return Member(NewMember(std::move(name), InvokeKind::PropertyGet, std::move(params), std::move(type)));
}

// A put's value is its one parameter.
TypeBuilder& TypeBuilder::Let(std::string name, TypeRef type, std::string paramName) {
  return Member(
      NewMember(std::move(name), InvokeKind::PropertyPut, {Param(std::move(paramName), std::move(type))}, {}));
}

TypeBuilder& TypeBuilder::Set(std::string name, TypeRef type, std::string paramName) {
  return Member(
      NewMember(std::move(name), InvokeKind::PropertyPutRef, {Param(std::move(paramName), std::move(type))}, {}));
}

TypeBuilder& TypeBuilder::Method(std::string name, std::vector<ParamDesc> params, TypeRef ret) {
  return Member(NewMember(std::move(name), InvokeKind::Func, std::move(params), std::move(ret)));
}

MemberDesc& TypeBuilder::Last() {
  if (m_Desc->Members.empty()) Raise(kErrInvalidProcedureCall, "TypeLibraryBuilder", "No member to modify in " + m_Desc->Name);
  return m_Desc->Members.back();
}

TypeBuilder& TypeBuilder::Id(DispId id) {
  Last().Id = id;
  return *this;
}
TypeBuilder& TypeBuilder::Flags(std::uint32_t flags) {
  Last().Flags |= flags;
  return *this;
}
TypeBuilder& TypeBuilder::Help(std::string text) {
  Last().Help = std::move(text);
  return *this;
}
TypeBuilder& TypeBuilder::Constant(std::string name, Variant value) {
  m_Desc->Constants.push_back({std::move(name), std::move(value)});
  return *this;
}
TypeBuilder& TypeBuilder::Implements(std::string interfaceName, Implementation how) {
  m_Desc->Implements.push_back({std::move(interfaceName), -1, how.IsDefault, how.IsSource});
  return *this;
}
TypeBuilder& TypeBuilder::TypeFlags(std::uint32_t flags) {
  m_Desc->Flags |= flags;
  return *this;
}
TypeBuilder& TypeBuilder::TypeHelp(std::string text) {
  m_Desc->Help = std::move(text);
  return *this;
}

TypeLibraryBuilder::TypeLibraryBuilder(std::string name, Guid libid)
    : m_Library(new TypeLibrary()) {
  m_Library->m_Name = std::move(name);
  m_Library->m_Id = libid;
}

namespace {
std::unique_ptr<TypeDesc> NewType(TypeKind kind, std::string name, Guid id) {
  auto d = std::make_unique<TypeDesc>();
  d->Kind = kind;
  d->Name = std::move(name);
  d->Id = id;
  if (kind == TypeKind::Interface) d->Flags |= TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
  if (kind == TypeKind::DispInterface) d->Flags |= TYPEFLAG_FDISPATCHABLE;
  return d;
}
}  // namespace

TypeBuilder& TypeLibraryBuilder::Enum(std::string name, Guid id) {
  m_Library->m_Types.push_back(NewType(TypeKind::Enum, std::move(name), id));
  m_Builders.push_back(std::unique_ptr<TypeBuilder>(new TypeBuilder(m_Library->m_Types.back().get())));
  return *m_Builders.back();
}

TypeBuilder& TypeLibraryBuilder::Interface(std::string name, Guid iid, TypeKind kind) {
  m_Library->m_Types.push_back(NewType(kind, std::move(name), iid));
  m_Builders.push_back(std::unique_ptr<TypeBuilder>(new TypeBuilder(m_Library->m_Types.back().get())));
  return *m_Builders.back();
}

TypeBuilder& TypeLibraryBuilder::CoClass(std::string name, Guid clsid) {
  m_Library->m_Types.push_back(NewType(TypeKind::CoClass, std::move(name), clsid));
  m_Builders.push_back(std::unique_ptr<TypeBuilder>(new TypeBuilder(m_Library->m_Types.back().get())));
  return *m_Builders.back();
}

std::shared_ptr<const TypeLibrary> TypeLibraryBuilder::Build() {
  static const std::string kSource = "TypeLibraryBuilder";
  auto& types = m_Library->m_Types;
  auto indexOf = [&](const std::string& name, const std::string& where) -> std::int32_t {
    for (std::size_t i = 0; i < types.size(); ++i)
      if (EqualsIgnoreCase(types[i]->Name, name)) return static_cast<std::int32_t>(i);
    Raise(kErrInvalidProcedureCall, kSource, "Unknown type '" + name + "' in " + where);
  };
  for (std::size_t i = 0; i < types.size(); ++i)
    for (std::size_t j = i + 1; j < types.size(); ++j)
      if (EqualsIgnoreCase(types[i]->Name, types[j]->Name))
        Raise(kErrInvalidProcedureCall, kSource, "Duplicate type name '" + types[j]->Name + "'");

  for (auto& type : types) {
    type->Library = m_Library.get();
    for (auto& impl : type->Implements) impl.Index = indexOf(impl.Name, type->Name);
    // Accessors of one property share one id, whichever of them carries a
    // given one; given ids must not clash, automatic ones keep clear of them.
    std::map<std::string, DispId, std::less<>> ids;
    std::map<std::int32_t, std::string> owners;  // id -> the name that has it
    for (auto& m : type->Members) {
      if (m.Id == MemberDesc::kAutoDispId) continue;
      std::string key = FoldCase(m.Name);
      auto owner = owners.find(Code(m.Id));
      if (owner != owners.end() && !EqualsIgnoreCase(owner->second, m.Name))
        Raise(kErrInvalidProcedureCall, kSource,
              "Dispatch id of '" + m.Name + "' is used by '" + owner->second + "' in " + type->Name);
      auto given = ids.find(key);
      if (given != ids.end() && given->second != m.Id)
        Raise(kErrInvalidProcedureCall, kSource,
              "Accessors of '" + m.Name + "' have different dispatch ids in " + type->Name);
      owners[Code(m.Id)] = m.Name;
      ids.emplace(std::move(key), m.Id);
    }
    std::int32_t next = 0x60020000;
    for (auto& m : type->Members) {
      if (m.Id == MemberDesc::kAutoDispId) {
        std::string key = FoldCase(m.Name);
        auto it = ids.find(key);
        if (it != ids.end()) {
          m.Id = it->second;
        } else {
          while (owners.count(next)) ++next;
          m.Id = DispId{next++};
          owners[Code(m.Id)] = m.Name;
          ids.emplace(std::move(key), m.Id);
        }
      }
      if (m.Return.IsNamed()) m.Return.Index = indexOf(m.Return.Name, type->Name + "." + m.Name);
      for (auto& p : m.Params)
        if (p.Type.IsNamed()) p.Type.Index = indexOf(p.Type.Name, type->Name + "." + m.Name);
    }
  }
  m_Builders.clear();
  std::shared_ptr<const TypeLibrary> built = std::move(m_Library);
  m_Library.reset(new TypeLibrary());
  return built;
}

}  // namespace glimmeter::automation
