#include "platform/automation/collection.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/test_support.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {
namespace {

using testing_support::NumberOf;
using testing_support::RefsOf;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using KeyCompare = Collection::KeyCompare;

// The elements' string forms in position order, and each key's position.
std::vector<std::string> Texts(const Collection& col) {
  std::vector<std::string> out;
  for (std::int32_t i = 1; i <= col.Count(); ++i) out.push_back(col.ItemAt(i).ToString());
  return out;
}

// A collection of "a", "b" under key "B", "c" under key "Key C".
ComPtr<Collection> ThreeElements(KeyCompare keys = KeyCompare::IgnoreCase) {
  ComPtr<Collection> col = Collection::Create(keys);
  col->Add(Variant("a"));
  col->Add(Variant("b"), "B");
  col->Add(Variant("c"), "Key C");
  return col;
}

// An object that runs a callback when its last reference goes.
class Probe : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      TypeLibraryBuilder b("CollectionProbeLib", Guid::FromString("876C3265-45C0-4F63-9C7F-6921C8678F18"));
      b.Interface("_Probe", Guid::FromString("DA42E541-4F6E-458A-8C94-F8F41A8E9F68")).Method("Touch", {});
      auto lib = b.Build();
      DispatchClass c(lib->Find("_Probe"), nullptr);
      c.On<Probe>("Touch", InvokeKind::Func, [](Probe&, CallArgs&) { return Variant(); });
      return c;
    }();
    return cls;
  }
  explicit Probe(std::function<void()> onDelete) : DispatchObject(Class()), m_OnDelete(std::move(onDelete)) {}

 protected:
  ~Probe() override { m_OnDelete(); }

 private:
  std::function<void()> m_OnDelete;
};

TEST(CollectionItems, ByPositionAndByKey) {
  ComPtr<Collection> col = ThreeElements();
  EXPECT_EQ(col->Count(), 3);
  EXPECT_THAT(Texts(*col), ElementsAre("a", "b", "c"));
  EXPECT_EQ(col->Item("B").Bstr(), "b");
  EXPECT_EQ(col->Item("b").Bstr(), "b") << "keys ignore letter case";
  EXPECT_EQ(col->Item("KEY c").Bstr(), "c");
  EXPECT_TRUE(col->HasKey("key c"));
  EXPECT_FALSE(col->HasKey("a"));
  std::int32_t two = 2;
  std::string key = "key C";
  const struct {
    const char* name;
    Variant index;
    const char* expected;
  } cases[] = {
      {"i4", Variant(std::int32_t{1}), "a"},
      {"i2", Variant(std::int16_t{2}), "b"},
      {"ui1", Variant(std::uint8_t{3}), "c"},
      {"i1", Variant(std::int8_t{1}), "a"},
      {"double 1.5 rounds to even", Variant(1.5), "b"},
      {"double 2.5 rounds to even", Variant(2.5), "b"},
      {"single 2.6", Variant(2.6f), "c"},
      {"currency", Variant(Currency{30000}), "c"},
      {"decimal", Variant(*Decimal::Parse("0.6")), "a"},
      {"reference to i4", Variant::ByRef(&two), "b"},
      {"key", Variant("b"), "b"},
      {"reference to key", Variant::ByRef(&key), "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(col->Item(c.index).Bstr(), c.expected);
  }
}

TEST(CollectionItems, KeyComparison) {
  ComPtr<Collection> exact = Collection::Create(KeyCompare::Exact);
  exact->Add(Variant("lower"), "name");
  exact->Add(Variant("upper"), "NAME");
  EXPECT_EQ(exact->Item("name").Bstr(), "lower");
  EXPECT_EQ(exact->Item("NAME").Bstr(), "upper");
  EXPECT_EQ(NumberOf([&] { (void)exact->Item("Name"); }), kErrInvalidProcedureCall);

  ComPtr<Collection> folded = Collection::Create(KeyCompare::IgnoreCase);
  folded->Add(Variant("first"), "Stra\xC3\x9F" "e");
  folded->Add(Variant("u umlaut"), "\xC3\xBC");  // only ASCII letters fold
  folded->Add(Variant("U umlaut"), "\xC3\x9C");
  folded->Add(Variant("empty key"), "");
  EXPECT_EQ(folded->Item("STRA\xC3\x9F" "E").Bstr(), "first");
  EXPECT_EQ(folded->Item("\xC3\x9C").Bstr(), "U umlaut");
  EXPECT_EQ(folded->Item("").Bstr(), "empty key") << "the empty text is a key like any other";
  EXPECT_EQ(NumberOf([&] { folded->Add(Variant("again"), "stra\xC3\x9F" "E"); }), kErrDuplicateKey);
  EXPECT_EQ(NumberOf([&] { folded->Add(Variant("again"), ""); }), kErrDuplicateKey);
}

// Every failure names its number and leaves the collection as it was.
TEST(CollectionErrors, FailuresChangeNothing) {
  ComPtr<Collection> col = ThreeElements();
  ComPtr<Collection> other = Collection::Create();
  const struct {
    const char* name;
    std::function<void()> op;
    std::int32_t error;
  } cases[] = {
      {"duplicate key", [&] { col->Add(Variant("x"), "b"); }, kErrDuplicateKey},
      {"duplicate key through automation Add",
       [&] { col->Add(Variant("x"), Variant("KEY C"), Variant::Missing(), Variant::Missing()); }, kErrDuplicateKey},
      {"position 0", [&] { (void)col->ItemAt(0); }, kErrSubscriptOutOfRange},
      {"position past the end", [&] { (void)col->ItemAt(4); }, kErrSubscriptOutOfRange},
      {"negative position", [&] { (void)col->Item(Variant(std::int32_t{-1})); }, kErrSubscriptOutOfRange},
      {"0.5 rounds to 0", [&] { (void)col->Item(Variant(0.5)); }, kErrSubscriptOutOfRange},
      {"huge position", [&] { (void)col->Item(Variant(1e300)); }, kErrSubscriptOutOfRange},
      {"not a number", [&] { (void)col->Item(Variant(std::nan(""))); }, kErrSubscriptOutOfRange},
      {"missing key", [&] { (void)col->Item("zz"); }, kErrInvalidProcedureCall},
      {"a number in a string is a key", [&] { (void)col->Item(Variant("1")); }, kErrInvalidProcedureCall},
      {"empty index", [&] { (void)col->Item(Variant()); }, kErrTypeMismatch},
      {"null index", [&] { (void)col->Item(Variant::Null()); }, kErrTypeMismatch},
      {"boolean index", [&] { (void)col->Item(Variant(true)); }, kErrTypeMismatch},
      {"date index", [&] { (void)col->Item(Variant(Date{1})); }, kErrTypeMismatch},
      {"error index", [&] { (void)col->Item(Variant::Missing()); }, kErrTypeMismatch},
      {"object index", [&] { (void)col->Item(Variant(other->AsDispatch())); }, kErrTypeMismatch},
      {"array index", [&] { (void)col->Item(Variant(SafeArray::Create(VT_I4, {{1, 1}}))); }, kErrTypeMismatch},
      {"remove at 0", [&] { col->RemoveAt(0); }, kErrSubscriptOutOfRange},
      {"remove past the end", [&] { col->Remove(Variant(std::int32_t{4})); }, kErrSubscriptOutOfRange},
      {"remove missing key", [&] { col->Remove("zz"); }, kErrInvalidProcedureCall},
      {"remove by bad index type", [&] { col->Remove(Variant(false)); }, kErrTypeMismatch},
      {"key not a string", [&] { col->Add(Variant("x"), Variant(std::int32_t{1}), Variant::Missing(), Variant::Missing()); },
       kErrTypeMismatch},
      {"before and after both", [&] { col->Add(Variant("x"), Variant::Missing(), Variant(std::int32_t{1}), Variant(std::int32_t{2})); },
       kErrInvalidProcedureCall},
      {"before out of range", [&] { col->Add(Variant("x"), Variant::Missing(), Variant(std::int32_t{4}), Variant::Missing()); },
       kErrSubscriptOutOfRange},
      {"after missing key", [&] { col->Add(Variant("x"), Variant::Missing(), Variant::Missing(), Variant("zz")); },
       kErrInvalidProcedureCall},
      {"before of bad type", [&] { col->Add(Variant("x"), Variant::Missing(), Variant::Null(), Variant::Missing()); },
       kErrTypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf(c.op), c.error);
    EXPECT_THAT(Texts(*col), ElementsAre("a", "b", "c"));
    EXPECT_EQ(col->Item("b").Bstr(), "b");
    EXPECT_EQ(col->Item("key c").Bstr(), "c");
    EXPECT_FALSE(col->HasKey("zz"));
  }
}

TEST(CollectionErrors, CarryTheirNumbersSourceAndText) {
  ComPtr<Collection> col = ThreeElements();
  const struct {
    const char* name;
    std::function<void()> op;
    std::int32_t number;
    const char* text;
  } cases[] = {
      {"duplicate key", [&] { col->Add(Variant("x"), "B"); }, 457,
       "This key is already associated with an element of this collection"},
      {"position", [&] { (void)col->ItemAt(9); }, 9, "Subscript out of range"},
      {"missing key", [&] { col->Remove("nope"); }, 5,
       "Invalid procedure call or argument: no element of this collection has that key"},
      {"index type", [&] { (void)col->Item(Variant()); }, 13, "Type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.op();
      ADD_FAILURE() << "no failure";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), "Collection");
      EXPECT_EQ(e.Description(), c.text);
    }
  }
}

TEST(CollectionChanges, RemoveMovesLaterElementsUp) {
  ComPtr<Collection> col = ThreeElements();
  col->Add(Variant("d"), "D");
  col->RemoveAt(1);
  EXPECT_THAT(Texts(*col), ElementsAre("b", "c", "d"));
  EXPECT_EQ(col->Item("b").Bstr(), "b");
  col->Remove("key c");
  EXPECT_THAT(Texts(*col), ElementsAre("b", "d"));
  EXPECT_FALSE(col->HasKey("key c"));
  col->Add(Variant("c again"), "Key C");  // a removed key is free again
  col->Remove(Variant(std::int32_t{2}));
  EXPECT_THAT(Texts(*col), ElementsAre("b", "c again"));
  EXPECT_EQ(col->Item("key c").Bstr(), "c again");
  EXPECT_EQ(NumberOf([&] { (void)col->Item("D"); }), kErrInvalidProcedureCall);
}

TEST(CollectionChanges, AddBeforeAndAfter) {
  ComPtr<Collection> col = ThreeElements();
  const Variant none = Variant::Missing();
  col->Add(Variant("first"), none, Variant(std::int32_t{1}), none);
  col->Add(Variant("after b"), Variant("AB"), none, Variant("b"));
  col->Add(Variant("before key c"), none, Variant("KEY C"), none);
  col->Add(Variant("last"), none, none, Variant(std::int32_t{6}));
  col->Add(Variant("end"), none, none, none);
  EXPECT_THAT(Texts(*col), ElementsAre("first", "a", "b", "after b", "before key c", "c", "last", "end"));
  EXPECT_EQ(col->Item("ab").Bstr(), "after b");
  EXPECT_EQ(col->Item("key c").Bstr(), "c");
  EXPECT_EQ(col->Item("b").Bstr(), "b");

  ComPtr<Collection> empty = Collection::Create();
  EXPECT_EQ(NumberOf([&] { empty->Add(Variant("x"), none, Variant(std::int32_t{1}), none); }), kErrSubscriptOutOfRange);
  EXPECT_EQ(NumberOf([&] { empty->Add(Variant("x"), none, none, Variant(std::int32_t{0})); }), kErrSubscriptOutOfRange);
  EXPECT_EQ(empty->Count(), 0);
}

// Keys must keep finding their elements whichever side of the list moves on
// an insert or a removal; checked against a plain vector after every step.
TEST(CollectionChanges, KeysFollowTheirElementsThroughManyChanges) {
  ComPtr<Collection> col = Collection::Create(KeyCompare::Exact);
  std::vector<std::string> model;  // key of each position; "" for none
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  const Variant none = Variant::Missing();
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const auto n = static_cast<std::uint32_t>(model.size());
    if (n > 0 && next(3) == 0) {
      const std::uint32_t at = next(n);
      col->RemoveAt(static_cast<std::int32_t>(at + 1));
      model.erase(model.begin() + at);
    } else {
      const std::string key = next(4) == 0 ? std::string() : std::to_string(step) + "k";
      const Variant keyArg = key.empty() ? none : Variant(key);
      const std::uint32_t at = next(n + 1);  // 0-based place of the new element
      if (at == n) {
        col->Add(Variant(key), keyArg, none, none);
      } else if (next(2) == 0) {
        col->Add(Variant(key), keyArg, Variant(static_cast<std::int32_t>(at + 1)), none);
      } else if (at > 0) {
        col->Add(Variant(key), keyArg, none, Variant(static_cast<std::int32_t>(at)));
      } else {
        col->Add(Variant(key), keyArg, Variant(std::int32_t{1}), none);
      }
      model.insert(model.begin() + at, key);
    }
    ASSERT_EQ(col->Count(), static_cast<std::int32_t>(model.size()));
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(col->ItemAt(static_cast<std::int32_t>(i + 1)).Bstr(), model[i]) << "position " << i + 1;
      if (!model[i].empty()) {
        ASSERT_EQ(col->Item(model[i]).Bstr(), model[i]);
      }
    }
  }
}

TEST(CollectionObjects, CountsReferencesAndReleasesAfterTheChange) {
  int deleted = 0;
  ComPtr<Collection> col = Collection::Create();
  std::int32_t countWhenReleased = -1;
  {
    auto probe = MakeObject<Probe>([&] {
      ++deleted;
      countWhenReleased = col->Count();
    });
    ComPtr<Dispatch> cell(probe.Get());
    col->Add(Variant("x"), "x");
    col->Add(Variant::ByRef(&cell), "probe");  // the reference's target is stored
    EXPECT_EQ(col->Item("probe").Type(), VT_DISPATCH);
    EXPECT_EQ(RefsOf(probe.Get()->AsDispatch()), 3u);
  }
  EXPECT_EQ(deleted, 0) << "the collection keeps it";
  col->Remove("probe");
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(countWhenReleased, 1) << "released once the collection was consistent";
}

// A late-bound call into a result that holds an object: on success the
// result holds the call's value and the object it held is released once; a
// failed call leaves the object in the result, its count as it was.
TEST(CollectionObjects, ACallIntoAResultThatHoldsAnObjectReleasesItOnlyOnSuccess) {
  int deleted = 0;
  ComPtr<Collection> col = Collection::Create();
  auto first = MakeObject<Probe>([] {});
  col->Add(Variant(first->AsDispatch()));
  std::int32_t index = 1;
  Variant one[] = {Variant::ByRef(&index)};
  std::int32_t beyond = 2;
  Variant outside[] = {Variant::ByRef(&beyond)};
  const BoundMember item(col->AsDispatch(), "Item"), count(col->AsDispatch(), "Count");
  const struct {
    const char* name;
    std::function<std::optional<AutomationError>(Variant&)> call;
    std::int32_t number;  // 0: the call succeeds
    VarType got;          // on success
  } cases[] = {
      {"Item(i) gives an object", [&](Variant& r) { return item.TryCall(one, r); }, 0, VT_DISPATCH},
      {"Count read", [&](Variant& r) { return count.TryGet(r); }, 0, VT_I4},
      {"Item(i) out of range", [&](Variant& r) { return item.TryCall(outside, r); }, kErrSubscriptOutOfRange, {}},
      {"Item read without its index", [&](Variant& r) { return item.TryGet(r); }, kErrWrongArgumentCount, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = MakeObject<Probe>([&] { ++deleted; });
    Variant result(held->AsDispatch());
    held.Reset();
    deleted = 0;
    const std::uint32_t firstRefs = RefsOf(first->AsDispatch());
    const std::optional<AutomationError> failed = c.call(result);
    if (c.number == 0) {
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(deleted, 1) << "the object the result held is released";
      EXPECT_EQ(result.Type(), c.got);
      if (c.got == VT_DISPATCH) {
        EXPECT_EQ(result.DispatchValue(), first->AsDispatch());
        EXPECT_EQ(RefsOf(first->AsDispatch()), firstRefs + 1);
      }
    } else {
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(failed->Number(), c.number);
      EXPECT_EQ(deleted, 0) << "a failed call leaves the result as it was";
      ASSERT_EQ(result.Type(), VT_DISPATCH);
      EXPECT_EQ(RefsOf(result.DispatchValue()), 1u);
      EXPECT_EQ(RefsOf(first->AsDispatch()), firstRefs);
    }
  }
}

TEST(CollectionObjects, DestroyingReleasesFrontToBack) {
  std::vector<int> order;
  {
    ComPtr<Collection> col = Collection::Create();
    for (int i = 1; i <= 3; ++i) col->Add(Variant(MakeObject<Probe>([&order, i] { order.push_back(i); })->AsDispatch()));
  }
  EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST(CollectionEnum, IsASnapshotInPositionOrder) {
  ComPtr<Collection> col = ThreeElements();
  ComPtr<EnumVariant> e = col->NewEnum();
  col->RemoveAt(1);
  col->Add(Variant("d"));
  EXPECT_THAT(Texts(*col), ElementsAre("b", "c", "d"));

  Variant two[2];
  std::uint32_t fetched = 99;
  EXPECT_EQ(e->Next(two, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(two[0].Bstr(), "a") << "changes after NewEnum do not show";
  EXPECT_EQ(two[1].Bstr(), "b");

  EnumVariant* cloned = nullptr;
  ASSERT_EQ(e->Clone(&cloned), S_OK);
  ComPtr<EnumVariant> clone = ComPtr<EnumVariant>::Adopt(cloned);
  EXPECT_EQ(e->Next(two, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(two[0].Bstr(), "c");
  EXPECT_EQ(e->Next(two, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  Variant one[1];
  EXPECT_EQ(clone->Next(one, nullptr), S_OK) << "the clone goes on from where it was made";
  EXPECT_EQ(one[0].Bstr(), "c");
  EXPECT_EQ(clone->Next(two, nullptr), E_POINTER) << "more than one needs a count";
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(e->Next(one, nullptr), S_OK);
  EXPECT_EQ(one[0].Bstr(), "c");
  EXPECT_EQ(e->Skip(1), S_FALSE);

  EXPECT_EQ(QueryInterface<EnumVariant>(e.Get()).Get(), e.Get());
  EXPECT_EQ(QueryInterface<Dispatch>(e.Get()), nullptr);
}

TEST(CollectionAutomation, IsAnObjectOfTypeCollection) {
  ComPtr<Collection> col = ThreeElements();
  Dispatch* obj = col->AsDispatch();
  EXPECT_EQ(TypeName(Variant(obj)), "Collection");
  TypeInfoRef iface;
  ASSERT_EQ(obj->GetTypeInfo(&iface), S_OK);
  EXPECT_EQ(iface->Name, "_Collection");

  EXPECT_EQ(GetProperty(obj, "count").I4(), 3);
  std::int32_t index = 2;
  Variant byRef[] = {Variant::ByRef(&index)};
  EXPECT_EQ(CallByName(obj, "Item", byRef).Bstr(), "b");
  EXPECT_EQ(InvokeById(obj, DISPID_VALUE, DISPATCH_PROPERTYGET, byRef).Bstr(), "b") << "Item is the default member";
  Variant key[] = {Variant("KEY C")};
  EXPECT_EQ(CallByName(obj, "Item", key).Bstr(), "c");

  Variant add[] = {Variant("new"), Variant("N")};  // Before and After left out
  CallByName(obj, "Add", add);
  Variant remove[] = {Variant(std::int32_t{1})};
  CallByName(obj, "Remove", remove);
  EXPECT_THAT(Texts(*col), ElementsAre("b", "c", "new"));

  std::vector<std::string> seen;
  ForEach(obj, [&](const Variant& v) {
    seen.push_back(v.Bstr());
    return true;
  });
  EXPECT_THAT(seen, ElementsAreArray(Texts(*col)));
}

TEST(CollectionAutomation, ItemTakesItsIndexInEveryForm) {
  ComPtr<Collection> col = ThreeElements();
  std::int32_t position = 2;
  std::string key = "key c";
  Variant keyHeld("b");
  Variant positionHeld(std::int32_t{3});
  struct Case {
    const char* what;
    Variant index;
    HResult status;
    const char* item;     // on success
    std::int32_t number;  // on DISP_E_EXCEPTION
  };
  const Case cases[] = {
      {"a Long", Variant(std::int32_t{1}), S_OK, "a", 0},
      {"a reference to a Long", Variant::ByRef(&position), S_OK, "b", 0},
      {"a key", Variant("B"), S_OK, "b", 0},
      {"a reference to a key", Variant::ByRef(&key), S_OK, "c", 0},
      {"a reference to a variant with a key", Variant::ByRef(&keyHeld), S_OK, "b", 0},
      {"a reference to a variant with a position", Variant::ByRef(&positionHeld), S_OK, "c", 0},
      {"a Double, rounded half to even", Variant(2.5), S_OK, "b", 0},
      {"a position out of range", Variant(std::int32_t{4}), DISP_E_EXCEPTION, nullptr, kErrSubscriptOutOfRange},
      {"an error value", Variant::Error(MakeStatus(0x800A0005)), DISP_E_EXCEPTION, nullptr, kErrTypeMismatch},
      {"Missing", Variant::Missing(), DISP_E_PARAMNOTOPTIONAL, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Variant args[] = {c.index};
    DispParams params{args, {}};
    Variant result;
    ExcepInfo info;
    std::uint32_t argErr = 99;
    const HResult hr = col->Invoke(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &result, &info, &argErr);
    ASSERT_EQ(hr, c.status);
    if (c.item) {
      EXPECT_EQ(result.Type(), VT_BSTR);
      EXPECT_EQ(result.Bstr(), c.item);
    } else {
      EXPECT_EQ(result.Type(), VT_EMPTY);
    }
    if (hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(StatusToNumber(info.Scode), c.number);
    }
    if (hr == DISP_E_PARAMNOTOPTIONAL) {
      EXPECT_EQ(argErr, 0u);
    }
  }
  EXPECT_EQ(position, 2) << "the index is read, not written";
}

TEST(CollectionAutomation, FailuresCrossTheBoundaryWithTheirNumbers) {
  ComPtr<Collection> col = ThreeElements();
  Variant args[] = {Variant("b"), Variant("x")};  // last first: item "x", key "b"
  DispParams params{args, {}};
  ExcepInfo info;
  DispId add{};
  ASSERT_EQ(col->GetIDsOfNames("ADD", &add), S_OK);
  EXPECT_EQ(col->Invoke(add, DISPATCH_METHOD, params, nullptr, &info, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(info.Scode, MakeStatus(0x800A01C9));
  EXPECT_EQ(info.Source, "Collection");
  EXPECT_EQ(info.Description, "This key is already associated with an element of this collection");

  Variant out[] = {Variant(std::int32_t{7})};
  try {
    CallByName(col->AsDispatch(), "Item", out);
    ADD_FAILURE() << "no failure";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), kErrSubscriptOutOfRange);
    EXPECT_EQ(e.Source(), "Collection");
  }
  EXPECT_EQ(col->Count(), 3);
}

}  // namespace
}  // namespace glimmeter::automation
