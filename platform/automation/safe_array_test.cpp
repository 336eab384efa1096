#include "platform/automation/safe_array.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/test_support.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {
namespace {

using testing_support::NumberOf;
using testing_support::RefsOf;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

class Probe : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      TypeLibraryBuilder b("ArrayProbeLib", Guid::FromString("5C4D0A6E-0B5A-4E33-8F0E-6A9B1C2D3E01"));
      b.Interface("_Probe", Guid::FromString("5C4D0A6E-0B5A-4E33-8F0E-6A9B1C2D3E02")).Get("Tag", VT_I4);
      auto lib = b.Build();
      DispatchClass c(lib->Find("_Probe"), nullptr);
      c.On<Probe>("Tag", InvokeKind::PropertyGet, [](Probe&, CallArgs&) { return Variant(std::int32_t{0}); });
      return c;
    }();
    return cls;
  }
  explicit Probe(int* alive) : DispatchObject(Class()), m_Alive(alive) { ++*m_Alive; }

 protected:
  ~Probe() override { --*m_Alive; }

 private:
  int* m_Alive;
};

std::vector<std::int32_t> I4Elements(const SafeArray& a) {
  std::vector<std::int32_t> out;
  for (const Variant& v : a.Elements()) out.push_back(v.I4());
  return out;
}

TEST(SafeArrayBounds, OneDimension) {
  const struct {
    const char* name;
    std::int32_t lowerBound;
    std::uint32_t count;
    std::int32_t expectedUBound;
  } cases[] = {
      {"zero based", 0, 3, 2},
      {"negative lower bound", -2, 3, 0},
      {"no elements", 0, 0, -1},
      {"no elements from one", 1, 0, 0},
      {"last index at the top", kMax, 1, kMax},
      {"lowest lower bound", kMin, 2, kMin + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = SafeArray::Create(VT_I4, {{c.lowerBound, c.count}});
    EXPECT_EQ(a->Dimensions(), 1u);
    EXPECT_EQ(a->LBound(1), c.lowerBound);
    EXPECT_EQ(a->UBound(1), c.expectedUBound);
    EXPECT_EQ(a->ElementCount(), c.count);
    EXPECT_EQ(NumberOf([&] { (void)a->LBound(2); }), kErrSubscriptOutOfRange);
    EXPECT_EQ(NumberOf([&] { (void)a->UBound(0); }), kErrSubscriptOutOfRange);
  }
}

TEST(SafeArrayBounds, RefusesBoundsPastThe32BitRange) {
  const struct {
    const char* name;
    VarType type;
    std::vector<SafeArray::Bound> dims;
    std::int32_t error;
  } cases[] = {
      {"upper bound one past the top", VT_I4, {{kMax, 2}}, kErrOverflow},
      {"upper bound far past the top", VT_I4, {{0, 0xFFFFFFFFu}}, kErrOverflow},
      {"second dimension past the top", VT_I4, {{0, 1}, {kMax - 1, 3}}, kErrOverflow},
      {"empty array below the bottom", VT_I4, {{kMin, 0}}, kErrOverflow},
      {"more elements than memory", VT_I4, {{0, 65536}, {0, 65536}}, kErrOutOfMemory},
      {"no dimensions", VT_I4, {}, kErrSubscriptOutOfRange},
      {"no such element type", VT_NULL, {{0, 1}}, kErrSubscriptOutOfRange},
      {"array element type", VT_ARRAY | VT_I4, {{0, 1}}, kErrSubscriptOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf([&] { (void)SafeArray::Create(c.type, c.dims); }), c.error);
  }
}

TEST(SafeArrayBounds, AnEmptyDimensionEmptiesAnyProductOfLargeOnes) {
  // Hundreds of dimensions of 2^32 - 1 elements: their product is past any
  // number type, yet one empty dimension makes the array empty.
  const std::vector<SafeArray::Bound> huge(600, SafeArray::Bound{kMin, 0xFFFFFFFFu});
  std::vector<SafeArray::Bound> emptyLast = huge;
  emptyLast.push_back({0, 0});
  std::vector<SafeArray::Bound> emptyInside = huge;
  emptyInside.insert(emptyInside.begin() + 300, SafeArray::Bound{5, 0});
  const struct {
    const char* name;
    const std::vector<SafeArray::Bound>& dims;
  } cases[] = {{"empty last", emptyLast}, {"empty inside", emptyInside}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SafeArray> a;
    EXPECT_EQ(NumberOf([&] { a = SafeArray::Create(VT_VARIANT, c.dims); }), 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ElementCount(), 0u);
    EXPECT_EQ(a->Dimensions(), 601u);
    const std::vector<std::int32_t> indices(601, 0);
    EXPECT_EQ(NumberOf([&] { (void)a->At(indices); }), kErrSubscriptOutOfRange);
  }
}

TEST(SafeArrayElements, IndexOutOfRangeFails) {
  auto a = SafeArray::Create(VT_I4, {{-2, 3}});
  a->Put({-2}, Variant(std::int32_t{7}));
  a->Put({0}, Variant(std::int32_t{9}));
  EXPECT_EQ(a->At(-2).I4(), 7);
  EXPECT_EQ(a->At(-1).I4(), 0) << "new elements are zero of their type";
  EXPECT_EQ(a->At(0).I4(), 9);
  for (std::int32_t bad : {-3, 1, kMin, kMax}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(NumberOf([&] { (void)a->At(bad); }), kErrSubscriptOutOfRange);
    EXPECT_EQ(NumberOf([&] { a->Put({bad}, Variant(std::int32_t{1})); }), kErrSubscriptOutOfRange);
  }
  auto empty = SafeArray::Create(VT_I4, {{0, 0}});
  EXPECT_EQ(NumberOf([&] { (void)empty->At(0); }), kErrSubscriptOutOfRange);
  EXPECT_EQ(NumberOf([&] { (void)empty->At(-1); }), kErrSubscriptOutOfRange);
}

TEST(SafeArrayElements, SeveralDimensions) {
  auto a = SafeArray::Create(VT_I4, {{1, 2}, {0, 3}});
  EXPECT_EQ(a->Dimensions(), 2u);
  EXPECT_EQ(a->ElementCount(), 6u);
  EXPECT_EQ(a->LBound(1), 1);
  EXPECT_EQ(a->UBound(1), 2);
  EXPECT_EQ(a->LBound(2), 0);
  EXPECT_EQ(a->UBound(2), 2);
  EXPECT_EQ(NumberOf([&] { (void)a->LBound(3); }), kErrSubscriptOutOfRange);
  for (std::int32_t j = 0; j <= 2; ++j)
    for (std::int32_t i = 1; i <= 2; ++i) a->Put({i, j}, Variant(i * 10 + j));
  EXPECT_EQ(a->At(std::vector<std::int32_t>{2, 1}).I4(), 21);
  // The first index varies fastest.
  EXPECT_THAT(I4Elements(*a), ::testing::ElementsAre(10, 20, 11, 21, 12, 22));

  EXPECT_EQ(NumberOf([&] { (void)a->At(1); }), kErrSubscriptOutOfRange) << "one index on two dimensions";
  EXPECT_EQ(NumberOf([&] { (void)a->At(std::vector<std::int32_t>{1, 0, 0}); }), kErrSubscriptOutOfRange);
  EXPECT_EQ(NumberOf([&] { (void)a->At(std::vector<std::int32_t>{1, 3}); }), kErrSubscriptOutOfRange);
  EXPECT_EQ(NumberOf([&] { (void)a->At(std::vector<std::int32_t>{0, 0}); }), kErrSubscriptOutOfRange);
}

TEST(SafeArrayElements, PutConvertsToTheElementType) {
  auto longs = SafeArray::Create(VT_I4, {{0, 2}});
  longs->Put({0}, Variant("12"));
  longs->Put({1}, Variant(2.5));
  EXPECT_THAT(I4Elements(*longs), ::testing::ElementsAre(12, 2));
  EXPECT_EQ(longs->At(0).Type(), VT_I4);
  EXPECT_EQ(NumberOf([&] { longs->Put({0}, Variant("x")); }), kErrTypeMismatch);
  EXPECT_EQ(longs->At(0).I4(), 12) << "a failed put changes nothing";

  auto strings = SafeArray::Create(VT_BSTR, {{0, 2}});
  EXPECT_EQ(strings->At(0).Type(), VT_BSTR);
  EXPECT_EQ(strings->At(0).Bstr(), "");
  strings->Put({1}, Variant(std::int32_t{-5}));
  EXPECT_EQ(strings->At(1).Bstr(), "-5");

  // A variant array stores what a reference refers to, not the reference.
  std::int32_t n = 4;
  auto variants = SafeArray::Create(VT_VARIANT, {{0, 1}});
  EXPECT_EQ(variants->At(0).Type(), VT_EMPTY);
  variants->Put({0}, Variant::ByRef(&n));
  n = 5;
  EXPECT_FALSE(variants->At(0).IsByRef());
  EXPECT_EQ(variants->At(0).I4(), 4);
}

TEST(SafeArrayElements, ArraysOfVariantsHoldingArrays) {
  auto inner = SafeArray::Create(VT_I4, {{0, 2}});
  inner->Put({0}, Variant(std::int32_t{1}));
  inner->Put({1}, Variant(std::int32_t{2}));
  auto outer = SafeArray::Create(VT_VARIANT, {{0, 2}});
  outer->Put({0}, Variant("first"));
  outer->Put({1}, Variant(std::move(inner)));
  Variant v(std::move(outer));

  EXPECT_EQ(v.TypeCode(), VT_ARRAY | VT_VARIANT);
  const Variant& element = v.ArrayValue()->At(1);
  EXPECT_EQ(element.TypeCode(), VT_ARRAY | VT_I4);
  EXPECT_EQ(element.ArrayValue()->UBound(1), 1);
  EXPECT_EQ(element.ArrayValue()->At(1).I4(), 2);

  // Copying the value copies every level.
  Variant copy = v;
  ASSERT_NE(copy.ArrayValue(), v.ArrayValue());
  SafeArray* copiedInner = copy.ArrayValue()->Elements()[1].ArrayValue();
  ASSERT_NE(copiedInner, element.ArrayValue());
  copiedInner->Put({1}, Variant(std::int32_t{99}));
  copy.ArrayValue()->Put({0}, Variant("changed"));
  EXPECT_EQ(element.ArrayValue()->At(1).I4(), 2);
  EXPECT_EQ(v.ArrayValue()->At(0).Bstr(), "first");

  Variant assigned;
  assigned = copy;
  EXPECT_EQ(assigned.ArrayValue()->At(1).ArrayValue()->At(1).I4(), 99);
  EXPECT_NE(assigned.ArrayValue(), copy.ArrayValue());

  // A reference to a variant holding the array reads that very array.
  Variant ref = Variant::ByRef(&v);
  EXPECT_EQ(ref.TypeCode(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(ref.ArrayValue(), v.ArrayValue());
}

TEST(SafeArrayElements, UnsizedArrayHasNoArray) {
  Variant u = Variant::UnsizedArray(VT_I4);
  EXPECT_EQ(u.TypeCode(), VT_ARRAY | VT_I4);
  EXPECT_EQ(u.ArrayValue(), nullptr);
  Variant copy = u;
  EXPECT_EQ(copy.TypeCode(), VT_ARRAY | VT_I4);
  EXPECT_EQ(copy.ArrayValue(), nullptr);
  Variant fromNull{std::unique_ptr<SafeArray>()};
  EXPECT_TRUE(HasFlag(fromNull.TypeCode(), VT_ARRAY));
  EXPECT_EQ(fromNull.ArrayValue(), nullptr);
}

TEST(SafeArrayOfValue, BoundsAndElementFailCleanly) {
  Variant array(SafeArray::Create(VT_I4, {{-1, 2}}));
  array.ArrayValue()->Put({0}, Variant(std::int32_t{8}));
  std::unique_ptr<SafeArray> variable = SafeArray::Create(VT_BSTR, {{1, 1}, {1, 1}});
  std::unique_ptr<SafeArray> unsizedVariable;
  Variant inVariant(SafeArray::Create(VT_VARIANT, {{5, 1}}));
  EXPECT_EQ(LBound(array), -1);
  EXPECT_EQ(UBound(array), 0);
  EXPECT_EQ(ElementAt(array, 0).I4(), 8);
  EXPECT_EQ(UBound(Variant::ByRef(&variable, VT_BSTR), 2), 1);
  EXPECT_EQ(LBound(Variant::ByRef(&inVariant)), 5);
  const struct {
    const char* name;
    Variant value;
    std::int32_t lboundError;
    std::int32_t elementError;  // of element 0
  } cases[] = {
      {"not an array", Variant(std::int32_t{1}), kErrTypeMismatch, kErrTypeMismatch},
      {"empty", Variant(), kErrTypeMismatch, kErrTypeMismatch},
      {"object", Variant(static_cast<Dispatch*>(nullptr)), kErrTypeMismatch, kErrTypeMismatch},
      {"never given a size", Variant::UnsizedArray(VT_I4), kErrSubscriptOutOfRange, kErrSubscriptOutOfRange},
      {"reference to a variable never sized", Variant::ByRef(&unsizedVariable, VT_I4), kErrSubscriptOutOfRange,
       kErrSubscriptOutOfRange},
      {"two dimensions", Variant::ByRef(&variable, VT_BSTR), 0, kErrSubscriptOutOfRange},
      {"index out of bounds", array, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf([&] { (void)LBound(c.value); }), c.lboundError);
    EXPECT_EQ(NumberOf([&] { (void)UBound(c.value); }), c.lboundError);
    EXPECT_EQ(NumberOf([&] { (void)ElementAt(c.value, 0); }), c.elementError);
  }
  EXPECT_EQ(NumberOf([&] { (void)ElementAt(array, 1); }), kErrSubscriptOutOfRange);
  EXPECT_EQ(NumberOf([&] { (void)LBound(array, 2); }), kErrSubscriptOutOfRange);
}

TEST(SafeArrayElements, ObjectElementsAreCounted) {
  int alive = 0;
  {
    ComPtr<Probe> p = MakeObject<Probe>(&alive);
    auto a = SafeArray::Create(VT_DISPATCH, {{0, 2}});
    EXPECT_EQ(a->At(1).TypeCode(), VT_DISPATCH);
    EXPECT_EQ(a->At(1).DispatchValue(), nullptr);
    a->Put({0}, Variant(p.Get()));
    EXPECT_EQ(RefsOf(p->AsDispatch()), 2u);
    auto clone = a->Clone();
    EXPECT_EQ(RefsOf(p->AsDispatch()), 3u);
    EXPECT_EQ(clone->At(0).DispatchValue(), p->AsDispatch());
    a->Put({0}, Variant(static_cast<Dispatch*>(nullptr)));
    EXPECT_EQ(RefsOf(p->AsDispatch()), 2u);
    EXPECT_EQ(NumberOf([&] { a->Put({1}, Variant(std::int32_t{1})); }), kErrTypeMismatch);
    Variant holder(std::move(clone));
    p.Reset();
    EXPECT_EQ(alive, 1) << "the array's element keeps it";
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace glimmeter::automation
