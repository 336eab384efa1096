// The sample classes that the test program fills with values and hands to
// the inspector: cTest1 with one property of each scalar kind and a
// collection, cTest2 its elements with error-guarded accessors, and
// cTest2Table a thin wrapper over a keyed collection.
//
// Example:
//   auto t1 = cTest1::Create();
//   PutProperty(t1.Get(), "LongProp", Variant(std::int32_t{5}));
//   auto table = cTest2Table::Create();
//   table->Add(cTest2::Create().Get());
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/automation/collection.h"
#include "platform/automation/standard_dispatch.h"

namespace glimmeter::glimmettest {

// The type library of the sample classes.
const std::shared_ptr<const automation::TypeLibrary>& SampleLibrary();

class cTest1 final : public automation::DispatchObject {
 public:
  static automation::ComPtr<cTest1> Create();
  static std::span<const automation::Member<cTest1>> Members();
  static const automation::DispatchClass& Class();

  automation::ComPtr<automation::Dispatch> CollProp;  // a public field: shared, never copied
  automation::VariantBool BoolProp = automation::VARIANT_FALSE;
  std::int32_t LongProp = 0;
  std::int16_t IntProp = 0;
  std::string StrProp;

 private:
  cTest1();
  ~cTest1() override = default;
};

class cTest2 final : public automation::DispatchObject {
 public:
  static automation::ComPtr<cTest2> Create();
  static std::span<const automation::Member<cTest2>> Members();
  static const automation::DispatchClass& Class();

  // Error-guarded accessors: a failure raises 0x8004270F with the
  // accessor's source text.
  void LetBoolProp(automation::VariantBool vData);
  automation::VariantBool GetBoolProp() const;
  void LetStrProp(const std::string& vData);
  std::string GetStrProp() const;

 private:
  cTest2();
  ~cTest2() override = default;

  automation::VariantBool m_BoolProp = automation::VARIANT_FALSE;
  std::string m_StrProp;
};

class cTest2Table final : public automation::DispatchObject {
 public:
  static automation::ComPtr<cTest2Table> Create();
  static std::span<const automation::Member<cTest2Table>> Members();
  static const automation::DispatchClass& Class();

  // Appends cT2, under vKey when one is given (not Missing).
  void Add(automation::Dispatch* cT2, const automation::Variant& vKey = automation::Variant::Missing());
  // The element at a 1-based position or under a key, as a cTest2.
  automation::ComPtr<automation::Dispatch> Item(const automation::Variant& vntIndexKey) const;
  std::int32_t Count() const;
  void Remove(const automation::Variant& vntIndexKey);
  automation::ComPtr<automation::EnumVariant> NewEnum() const;

 private:
  cTest2Table();
  ~cTest2Table() override = default;

  automation::ComPtr<automation::Collection> m_Col;
};

}  // namespace glimmeter::glimmettest
