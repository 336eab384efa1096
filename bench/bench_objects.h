// The object models that the benchmarks walk: plain automation classes on
// the standard dispatch, with type descriptions, as a host would write them.
//
// - BenchItem: three scalar properties (LongProp, StrProp, BoolProp), the
//   element of a keyed Collection;
// - BenchLink: two scalars and Next, the link of a chain of nested objects;
// - BenchArray: one property Values, an array of 32-bit integers;
// - BenchFailing: a collection (Count, Item) whose Item always fails, as a
//   callee answers a failure: by status, with number, source and text.
//
// Example:
//   ComPtr<Collection> items = MakeItemCollection(1000);
//   ComPtr<BenchLink> chain = MakeChain(64);
//   ComPtr<BenchArray> array = BenchArray::Create(1'000'000);
//   ComPtr<BenchFailing> failing = BenchFailing::Create(1000);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/automation/collection.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/standard_dispatch.h"

namespace glimmeter::bench {

class BenchItem final : public automation::DispatchObjectOf<BenchItem> {
 public:
  // The item at 1-based position i: its values follow from i.
  static automation::ComPtr<BenchItem> Create(std::int32_t i);
  static std::span<const automation::Member<BenchItem>> Members();
  static const automation::DispatchClass& Class();

  std::int32_t LongProp = 0;
  std::string StrProp;
  automation::VariantBool BoolProp = automation::VARIANT_FALSE;

 private:
  BenchItem();
  ~BenchItem() override = default;
};

class BenchLink final : public automation::DispatchObjectOf<BenchLink> {
 public:
  static automation::ComPtr<BenchLink> Create(std::int32_t i);
  static std::span<const automation::Member<BenchLink>> Members();
  static const automation::DispatchClass& Class();

  std::int32_t LongProp = 0;
  std::string StrProp;
  automation::ComPtr<BenchLink> Next;

 private:
  BenchLink();
  ~BenchLink() override = default;
};

class BenchArray final : public automation::DispatchObjectOf<BenchArray> {
 public:
  // An array of count integers, lower bound 0.
  static automation::ComPtr<BenchArray> Create(std::uint32_t count);
  static std::span<const automation::Member<BenchArray>> Members();
  static const automation::DispatchClass& Class();

  const automation::SafeArray& Values() const { return *m_Values; }

 private:
  BenchArray();
  ~BenchArray() override = default;

  std::unique_ptr<automation::SafeArray> m_Values;
};

class BenchFailing final : public automation::DispatchObjectOf<BenchFailing> {
 public:
  // Number, source and text of every failed Item.
  static constexpr std::int32_t kItemError = 5;
  static constexpr const char* kItemSource = "GlimmeterBench";
  static constexpr const char* kItemText = "This item cannot be read";

  static automation::ComPtr<BenchFailing> Create(std::int32_t count);
  static std::span<const automation::Member<BenchFailing>> Members();
  static const automation::DispatchClass& Class();

  std::int32_t Count = 0;

 private:
  BenchFailing();
  ~BenchFailing() override = default;
};

// The type library of the four classes.
const std::shared_ptr<const automation::TypeLibrary>& BenchLibrary();

// A Collection of BenchItem 1..count, without keys.
automation::ComPtr<automation::Collection> MakeItemCollection(std::int32_t count);
// A chain of length links, the first returned; the last one's Next is Nothing.
automation::ComPtr<BenchLink> MakeChain(std::int32_t length);

}  // namespace glimmeter::bench
