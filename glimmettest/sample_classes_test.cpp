/*
 * Drives the sample classes mostly by member name, as a late-bound caller would, so the row tables
 * are tested together with the methods behind them. Objects are compared by their dispatch
 * pointers, which shows that references are shared and not copied. The last test follows
 * RaiseError from the thrown exception through Invoke's exception information and back into an
 * exception at the caller, expecting the same number throughout.
 */
#include "glimmettest/sample_classes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"
#include "glimmettest/error_handling.h"

namespace glimmeter::glimmettest {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;
namespace {

using automation::AutomationError;
using automation::CallByName;
using automation::GetProperty;
using automation::PutProperty;
using automation::PutKind;
using automation::testing_support::FailureOf;
using automation::testing_support::NumberOf;

TEST(SampleClasses, NewObjectsStartEmpty) {
  auto t1 = cTest1::Create();
  EXPECT_EQ(GetProperty(t1.Get(), "BoolProp").ToString(), "False");
  EXPECT_EQ(GetProperty(t1.Get(), "LongProp").ToInt32(), 0);
  // Checks the type and not the value: the 16-bit property must not come back widened to a Long.
  EXPECT_EQ(GetProperty(t1.Get(), "IntProp").TypeCode(), automation::VT_I2);
  EXPECT_EQ(GetProperty(t1.Get(), "StrProp").ToString(), "");
  Variant coll = GetProperty(t1.Get(), "CollProp");
  // Stops the test if the value is no object, since the next line reads it as one. An unset
  // CollProp is an object value holding null, not an empty value.
  ASSERT_TRUE(automation::IsObject(coll));
  EXPECT_EQ(coll.DispatchValue(), nullptr);

  auto t2 = cTest2::Create();
  EXPECT_EQ(GetProperty(t2.Get(), "BoolProp").ToString(), "False");
  EXPECT_EQ(GetProperty(t2.Get(), "StrProp").ToString(), "");
  EXPECT_EQ(automation::TypeName(Variant(t2.Get())), "cTest2");
}

TEST(SampleClasses, LetsStoreWhatTheyAreGiven) {
  auto t1 = cTest1::Create();
  PutProperty(t1.Get(), "BoolProp", Variant(true));
  PutProperty(t1.Get(), "LongProp", Variant(std::int32_t{-1}));
  PutProperty(t1.Get(), "IntProp", Variant(std::int16_t{3000}));
  PutProperty(t1.Get(), "StrProp", Variant("abc"));
  auto table = cTest2Table::Create();
  PutProperty(t1.Get(), "CollProp", Variant(table.Get()), PutKind::Set);
  EXPECT_EQ(GetProperty(t1.Get(), "BoolProp").ToString(), "True");
  EXPECT_EQ(GetProperty(t1.Get(), "LongProp").ToInt32(), -1);
  EXPECT_EQ(GetProperty(t1.Get(), "IntProp").ToInt32(), 3000);
  EXPECT_EQ(GetProperty(t1.Get(), "StrProp").ToString(), "abc");
  // The collection is shared, never copied.
  EXPECT_EQ(GetProperty(t1.Get(), "CollProp").DispatchValue(), table->AsDispatch());
}

TEST(SampleClasses, CollPropTakesOnlyATable) {
  auto t1 = cTest1::Create();
  auto table = cTest2Table::Create();
  // A table is stored first, so the checks below can tell a refused value that left it alone from
  // one that cleared it.
  PutProperty(t1.Get(), "CollProp", Variant(table.Get()), PutKind::Set);
  auto element = cTest2::Create();
  // Both kinds must behave alike, because the PropertyPut and PropertyPutRef rows share
  // StoreCollProp.
  for (PutKind kind : {PutKind::Set, PutKind::Let}) {
    SCOPED_TRACE(kind == PutKind::Set ? "set" : "let");
    EXPECT_EQ(NumberOf([&] { PutProperty(t1.Get(), "CollProp", Variant(element.Get()), kind); }),
              automation::kErrTypeMismatch)
        << "a cTest2 stored as the table";
    EXPECT_EQ(GetProperty(t1.Get(), "CollProp").DispatchValue(), table->AsDispatch());
  }
  // Nothing empties it.
  PutProperty(t1.Get(), "CollProp", Variant(static_cast<Dispatch*>(nullptr)), PutKind::Set);
  EXPECT_EQ(GetProperty(t1.Get(), "CollProp").DispatchValue(), nullptr);
}

TEST(SampleClasses, TableKeepsOrderAndRefusesBadIndexes) {
  auto table = cTest2Table::Create();
  EXPECT_EQ(GetProperty(table.Get(), "Count").ToInt32(), 0);
  std::int32_t one = 1;
  // The argument holds the address of the local variable, so that variable must outlive each call
  // that uses the array.
  Variant args[] = {Variant::ByRef(&one)};
  EXPECT_EQ(NumberOf([&] { CallByName(table.Get(), "Item", args); }), automation::kErrSubscriptOutOfRange)
      << "Item(1) on an empty table";

  // Keeps a reference to each element for the whole test, so the raw pointers compared below stay
  // valid and distinct.
  std::vector<ComPtr<cTest2>> added;
  for (int i = 0; i < 3; ++i) {
    added.push_back(cTest2::Create());
    Variant addArgs[] = {Variant(added.back().Get())};  // no key
    CallByName(table.Get(), "Add", addArgs);
  }
  std::int32_t two = 2;
  Variant second[] = {Variant::ByRef(&two)};
  EXPECT_EQ(CallByName(table.Get(), "Item", second).DispatchValue(), added[1]->AsDispatch());

  auto keyed = cTest2::Create();
  Variant withKey[] = {Variant(keyed.Get()), Variant("k")};
  CallByName(table.Get(), "Add", withKey);
  // The second Add raises before the collection changes, which the count below confirms: three
  // elements without a key plus one with, so 4 and not 5.
  EXPECT_EQ(NumberOf([&] { CallByName(table.Get(), "Add", withKey); }), automation::kErrDuplicateKey)
      << "a key in use";
  EXPECT_EQ(GetProperty(table.Get(), "Count").ToInt32(), 4);

  std::vector<Dispatch*> seen;
  automation::ForEach(table.Get(), [&](const Variant& v) {
    seen.push_back(v.DispatchValue());
    // Returning true lets the walk go on to the next element.
    return true;
  });
  // An element with a key takes its place in the order like the others.
  EXPECT_THAT(seen, testing::ElementsAre(added[0]->AsDispatch(), added[1]->AsDispatch(), added[2]->AsDispatch(),
                                         keyed->AsDispatch()));

  Variant removeFirst[] = {Variant(std::int32_t{1})};
  CallByName(table.Get(), "Remove", removeFirst);
  std::int32_t first = 1;
  Variant firstArg[] = {Variant::ByRef(&first)};
  // With the first element gone, the order is added[1], added[2], keyed, so position 1 now names
  // added[1].
  EXPECT_EQ(CallByName(table.Get(), "Item", firstArg).DispatchValue(), added[1]->AsDispatch());
}

TEST(SampleClasses, TableRefusesAnElementThatIsNoTest2) {
  auto table = cTest2Table::Create();
  auto other = cTest1::Create();
  Variant args[] = {Variant(other.Get())};
  // cTest1 does not answer for the cTest2 interface, so the row raises before it reaches the inner
  // collection and the count stays 0.
  EXPECT_THROW(CallByName(table.Get(), "Add", args), AutomationError);
  EXPECT_EQ(table->Count(), 0);
}

TEST(ErrorHandling, RaiseErrorCrossesTheBoundaryAsObjectDefinedStatus) {
  EXPECT_EQ(ErrDescription(9999), "An unknown error has occurred!");
  EXPECT_EQ(ErrDescription(0), "An unknown error has occurred!");
  {
    const AutomationError e = FailureOf([] { RaiseError(9999, "cTest2:StrProp Property Get"); });
    // The number is 0x80040000 plus the program's own: 9999 is 0x270F, which gives 0x8004270F.
    // Read as a signed 32-bit value that is -2147221504 + 9999 = -2147211505, as the next check
    // has it.
    EXPECT_EQ(static_cast<std::uint32_t>(e.Number()), 0x8004270Fu);
    EXPECT_EQ(e.Number(), -2147211505);
    EXPECT_EQ(e.Source(), "cTest2:StrProp Property Get");
    EXPECT_EQ(e.Description(), "An unknown error has occurred!");
    EXPECT_EQ(static_cast<std::uint32_t>(e.Status()), 0x8004270Fu);
  }
  // Raised inside an accessor, it leaves the call as DISP_E_EXCEPTION that
  // carries the status, the source and the description.
  struct Failing final : automation::DispatchObject {
    explicit Failing(const automation::DispatchClass& c) : DispatchObject(c) {}
  };
  static const automation::DispatchClass failingClass = [] {
    // Borrows the published description of cTest2 but binds StrProp to a function that always
    // raises, since the real getter is hard to make fail.
    automation::DispatchClass c(SampleLibrary()->Find("_cTest2"), SampleLibrary()->Find("cTest2"));
    c.On<Failing>("StrProp", automation::InvokeKind::PropertyGet,
                  [](Failing&, automation::CallArgs&) -> Variant { RaiseError(9999, "cTest2:StrProp Property Get"); });
    return c;
  }();
  auto failing = automation::MakeObject<Failing>(failingClass);
  automation::DispId id{};
  // Stops here on failure, because the Invoke below needs a valid id.
  ASSERT_EQ(failing->GetIDsOfNames("StrProp", &id), automation::S_OK);
  automation::DispParams none{};
  Variant result;
  automation::ExcepInfo info;
  EXPECT_EQ(failing->Invoke(id, automation::DISPATCH_PROPERTYGET, none, &result, &info, nullptr),
            automation::DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<std::uint32_t>(info.Scode), 0x8004270Fu);
  EXPECT_EQ(info.Source, "cTest2:StrProp Property Get");
  EXPECT_EQ(info.Description, "An unknown error has occurred!");
  // GetProperty turns the exception information back into an exception, and the number must
  // survive the round trip.
  EXPECT_EQ(NumberOf([&] { GetProperty(failing.Get(), "StrProp"); }), -2147211505);
  // The sum is checked: below -262144 it overflows.
  EXPECT_EQ(NumberOf([] { RaiseError(-262145, "x"); }), automation::kErrOverflow);
}

}  // namespace
}  // namespace glimmeter::glimmettest
