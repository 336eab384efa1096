// The objects of a script fixture as the loader builds them: the classes
// (their members and the dispatch tables made from them), the objects with
// one field of value per member name, and what an object does when a member
// is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/type_desc.h"
#include "platform/automation/variant.h"
#include "testing/script/fixture.h"

namespace glimmeter::script {

// What an object holds for one member: a value, a failure, a counter, or (for
// a member that takes an index) a list indexed from 1. All but a value keep
// their details aside, so that a model of many objects stays small.
struct Field {
  enum class Kind { Value, Fail, Counter, Items };
  struct Details {
    Kind What = Kind::Value;
    std::int32_t Number = 0;  // Fail
    std::string Description;  // Fail
    std::int32_t Base = 0;    // Counter
    std::int64_t Reads = 0;   // Counter
    std::vector<Field> Items;  // Items
  };
  automation::Variant Value;
  std::unique_ptr<Details> More;  // set for all but a value

  Kind What() const { return More ? More->What : Kind::Value; }
  // Makes the field one of kind k; its details.
  Details& Become(Kind k) {
    Detail().What = k;
    return *More;
  }
  Details& Detail() {
    if (!More) More = std::make_unique<Details>();
    return *More;
  }
};

// What an assign step gives a member of an object from then on.
struct Assignment {
  std::size_t Object = 0;  // among the fixture's objects
  std::size_t FieldIndex = 0;
  Field Value;
};

struct MemberEntry {
  std::string Name;
  automation::InvokeKind Kind = automation::InvokeKind::PropertyGet;
  automation::TypeRef Type = automation::VT_VARIANT;
  std::size_t Params = 0;
  std::size_t FieldIndex = 0;
};

struct FixtureClass {
  std::string Name;
  std::string Interface;
  bool TypeInfo = true;
  std::vector<MemberEntry> Members;
  // One field per member name (letter case ignored), in member order.
  std::vector<std::string> FieldNames;
  std::vector<std::size_t> FieldParams;  // most parameters any accessor of that name takes
  std::vector<std::uint8_t> FieldKinds;  // the invoke kinds declared on that name, as bits
  std::unordered_map<std::string, std::size_t, automation::IgnoreCaseHash,
                     automation::IgnoreCaseEqual>
      FieldOf;
  std::unique_ptr<automation::DispatchClass> Dispatch;
};

// An object's fields share its block of memory: a model of many objects
// makes one block for each.
class FixtureObject final : public automation::DispatchObject {
 public:
  // The object numbered index among the fixture's objects, holding its first reference.
  static FixtureObject* Create(Fixture& owner, const FixtureClass& cls, std::size_t index) {
    const std::size_t fields = cls.FieldNames.size();
    void* block = ::operator new(sizeof(FixtureObject) + fields * sizeof(Field));
    try {
      return new (block) FixtureObject(owner, cls, index, fields);
    } catch (...) {
      ::operator delete(block);
      throw;
    }
  }
  static void operator delete(void* block) { ::operator delete(block); }

  automation::Variant Read(std::size_t field, automation::CallArgs& args) {
    Field& s = Fields()[field];
    if (s.What() != Field::Kind::Items) return Evaluate(s);
    const std::int32_t i = args[0].ToInt32();
    std::vector<Field>& items = s.Detail().Items;
    if (i < 1 || static_cast<std::size_t>(i) > items.size())
      automation::Raise(automation::kErrSubscriptOutOfRange, m_Class.Name);
    return Evaluate(items[static_cast<std::size_t>(i) - 1]);
  }

  void Write(std::size_t field, const automation::Variant& value) {
    Field fresh;
    fresh.Value = value.Value();
    std::swap(Fields()[field], fresh);
    // The old value goes after the new one is in place.
    std::vector<automation::Variant> old;
    Collect(fresh, old);
    m_Owner.ReleaseInOrder(std::move(old));
  }

  // Releases every value, in member order; the members read as empty after.
  void ClearValues() {
    std::vector<Field> old(m_FieldCount);
    for (std::size_t f = 0; f < m_FieldCount; ++f) std::swap(old[f], Fields()[f]);
    ReleaseFields(old);
  }

  // One per member name, in member order.
  std::span<Field> Fields() { return {std::launder(reinterpret_cast<Field*>(this + 1)), m_FieldCount}; }
  const FixtureClass& Class() const { return m_Class; }

 private:
  FixtureObject(Fixture& owner, const FixtureClass& cls, std::size_t index, std::size_t fields)
      : automation::DispatchObject(*cls.Dispatch), m_Owner(owner), m_Class(cls), m_Index(index), m_FieldCount(fields) {
    static_assert(sizeof(FixtureObject) % alignof(Field) == 0);
    std::uninitialized_value_construct_n(reinterpret_cast<Field*>(this + 1), fields);
  }

  ~FixtureObject() override {
    m_Owner.Forget(m_Index);
    m_Owner.Announce(m_Index);
    ReleaseFields(Fields());
    std::destroy(Fields().begin(), Fields().end());
  }

  // Releases the fields' values; their details go first.
  void ReleaseFields(std::span<Field> fields) {
    std::vector<automation::Variant> values;
    for (Field& s : fields) Collect(s, values);
    for (Field& s : fields) s = Field();
    m_Owner.ReleaseInOrder(std::move(values));
  }

  // A field's values in the order they are released: its value, then its items.
  static void Collect(Field& s, std::vector<automation::Variant>& out) {
    out.push_back(std::move(s.Value));
    if (s.More)
      for (Field& item : s.More->Items) out.push_back(std::move(item.Value));
  }

  automation::Variant Evaluate(Field& s) {
    switch (s.What()) {
      case Field::Kind::Value:
        return s.Value;
      case Field::Kind::Fail:
        automation::Raise(s.Detail().Number, m_Class.Name, s.Detail().Description);
      case Field::Kind::Counter: {
        Field::Details& d = s.Detail();
        ++d.Reads;
        const std::int64_t n = d.Base + d.Reads;
        if (n > std::numeric_limits<std::int32_t>::max()) automation::Raise(automation::kErrOverflow, m_Class.Name);
        return automation::Variant(static_cast<std::int32_t>(n));
      }
      case Field::Kind::Items:
        break;
    }
    automation::Raise(automation::kErrTypeMismatch, m_Class.Name);
  }

  Fixture& m_Owner;
  const FixtureClass& m_Class;
  std::size_t m_Index;
  std::size_t m_FieldCount;
};

}  // namespace glimmeter::script
