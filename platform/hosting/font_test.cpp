/*
 * Exercises StdFont and ReadFont mostly the way a script would, by putting and getting properties
 * by name through the dispatch interface, then checks the result with Desc(). A put travels from
 * PutProperty through coercion and validation into the stored FontDesc, and only then to the
 * subscribers. So the tests look at both ends: the value kept and the calls received. Subscriber
 * lambdas capture the font and the ids by reference, which lets them read the current state and
 * unsubscribe while a notification is running.
 */
#include "platform/hosting/font.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/automation/collection.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"

namespace glimmeter::hosting {
namespace {

using automation::ComPtr;
using automation::Dispatch;
using automation::GetProperty;
using automation::PutProperty;
using automation::Variant;
using ::testing::ElementsAre;

Dispatch* AsDispatch(const ComPtr<StdFont>& f) { return f->AsDispatch(); }

TEST(StdFont, DefaultIsTheFormsFont) {
  const FontDesc d = DefaultFontDesc();
  EXPECT_EQ(d.Name, "MS Sans Serif");
  EXPECT_EQ(d.SizePoints, 8.25);
  EXPECT_EQ(d.Weight, 400);
  EXPECT_EQ(d.Charset, 0);
  EXPECT_FALSE(d.Bold() || d.Italic || d.Underline || d.Strikethrough);
}

TEST(StdFont, IsAnAutomationObjectWithTheFontInterface) {
  ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());
  EXPECT_EQ(automation::TypeName(Variant(AsDispatch(f))), "StdFont");
  EXPECT_EQ(GetProperty(AsDispatch(f), "Name").Bstr(), "MS Sans Serif");
  // Size travels as currency, in points.
  Variant size = GetProperty(AsDispatch(f), "Size");
  EXPECT_EQ(size.TypeCode(), automation::VT_CY);
  // Currency is an integer count of 1/10000, so 8.25 points is 8.25 * 10000 = 82500.
  EXPECT_EQ(size.Cy().Scaled, 82500);
  EXPECT_EQ(GetProperty(AsDispatch(f), "Weight").I2(), 400);
  EXPECT_FALSE(GetProperty(AsDispatch(f), "Bold").ToBool());

  void* out = nullptr;
  ASSERT_EQ(f->QueryInterface(kIidFontDisp, &out), automation::S_OK);
  // QueryInterface hands out a reference that the caller owns; Adopt takes it over, so it is
  // released once and not counted twice.
  ComPtr<Dispatch> fontDisp = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
  // Calling by the fixed id skips the name lookup, as a caller does that knows only IFontDisp.
  EXPECT_EQ(automation::InvokeById(fontDisp.Get(), DISPID_FONT_NAME, automation::DISPATCH_PROPERTYGET, {}).Bstr(),
            "MS Sans Serif");
}

TEST(StdFont, PutsChangeTheFont) {
  ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());
  PutProperty(AsDispatch(f), "Name", Variant("Arial"));
  PutProperty(AsDispatch(f), "Size", Variant(12.0));
  PutProperty(AsDispatch(f), "Italic", Variant(true));
  PutProperty(AsDispatch(f), "Underline", Variant(true));
  PutProperty(AsDispatch(f), "Strikethrough", Variant(true));
  PutProperty(AsDispatch(f), "Charset", Variant(std::int16_t{204}));
  const FontDesc d = f->Desc();
  EXPECT_EQ(d.Name, "Arial");
  EXPECT_EQ(d.SizePoints, 12.0);
  EXPECT_TRUE(d.Italic && d.Underline && d.Strikethrough);
  EXPECT_EQ(d.Charset, 204);
}

TEST(StdFont, SizeKeepsCurrencyPrecision) {
  FontDesc d = DefaultFontDesc();
  d.SizePoints = 10.123456;
  ComPtr<StdFont> f = StdFont::Create(d);
  // 10.123456 * 10000 is 101234.56, which rounds to 101235 and reads back as 10.1235.
  EXPECT_DOUBLE_EQ(f->Desc().SizePoints, 10.1235);
  // The braces take the scaled integer, not points: 97501 stands for 9.7501.
  PutProperty(AsDispatch(f), "Size", Variant(automation::Currency{97501}));
  EXPECT_DOUBLE_EQ(f->Desc().SizePoints, 9.7501);
}

TEST(StdFont, BoldAndWeightAreOneFact) {
  ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());
  PutProperty(AsDispatch(f), "Bold", Variant(true));
  EXPECT_EQ(f->Desc().Weight, kFontWeightBold);
  PutProperty(AsDispatch(f), "Bold", Variant(false));
  EXPECT_EQ(f->Desc().Weight, kFontWeightNormal);
  // 600 and 599 lie on the two sides of the Bold threshold. Bold is derived from the weight, so
  // these puts change it without touching it.
  PutProperty(AsDispatch(f), "Weight", Variant(std::int16_t{600}));
  EXPECT_TRUE(GetProperty(AsDispatch(f), "Bold").ToBool());
  PutProperty(AsDispatch(f), "Weight", Variant(std::int16_t{599}));
  EXPECT_FALSE(GetProperty(AsDispatch(f), "Bold").ToBool());
}

// The numeric cases sit at or just past a limit: 0 for a size that must be above 0, 1638.5 against
// 1638, 1001 against 1000, 256 against 255.
TEST(StdFont, RefusedValuesChangeNothingAndNotifyNoOne) {
  struct {
    const char* property;
    Variant value;
    const char* text;
  } cases[] = {
      {"Name", Variant(""), "needs a name"},
      {"Size", Variant(0.0), "font size 0"},
      {"Size", Variant(-1.0), "font size -1"},
      {"Size", Variant(1638.5), "font size 1638.5"},
      {"Weight", Variant(std::int16_t{1001}), "font weight 1001"},
      {"Weight", Variant(std::int16_t{-1}), "font weight -1"},
      {"Charset", Variant(std::int16_t{256}), "character set 256"},
  };
  ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());
  int notified = 0;
  f->Subscribe([&] { ++notified; });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + c.text);
    const automation::AutomationError e =
        automation::testing_support::FailureOf([&] { PutProperty(AsDispatch(f), c.property, c.value); });
    EXPECT_EQ(e.Number(), automation::kErrInvalidPropertyValue);
    EXPECT_EQ(e.Source(), "StdFont");
    EXPECT_THAT(e.Description(), ::testing::HasSubstr(c.text));
    // One font serves all the cases, so comparing the whole description also shows a refused put
    // that altered some other property.
    EXPECT_EQ(f->Desc(), DefaultFontDesc());
  }
  EXPECT_EQ(notified, 0);

  FontDesc bad = DefaultFontDesc();
  bad.SizePoints = 0;
  EXPECT_THROW(StdFont::Create(bad), automation::AutomationError);
}

TEST(StdFont, SubscribersFollowEveryPutInOrder) {
  ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());
  std::vector<std::string> calls;
  std::uint64_t second = 0;
  const std::uint64_t first = f->Subscribe([&] {
    calls.push_back("first " + std::to_string(f->Desc().SizePoints));
  });
  // The id exists only after Subscribe returns. The lambda captures the variable by reference and
  // so finds the assigned id when it runs.
  second = f->Subscribe([&] {
    calls.push_back("second");
    f->Unsubscribe(second);  // a subscriber may leave while it runs
  });
  f->Subscribe([&] { calls.push_back("third"); });
  PutProperty(AsDispatch(f), "Size", Variant(9.0));
  PutProperty(AsDispatch(f), "Size", Variant(10.0));
  f->Unsubscribe(first);
  PutProperty(AsDispatch(f), "Size", Variant(11.0));
  // Size 9 reaches all three, size 10 finds the second gone, and size 11 reaches only the third
  // because the first was unsubscribed before it.
  EXPECT_THAT(calls, ElementsAre("first 9.000000", "second", "third", "first 10.000000", "third", "third"));
}

TEST(StdFont, ASubscriberThatDropsAnotherStopsIt) {
  ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());
  std::vector<std::string> calls;
  std::uint64_t later = 0;
  f->Subscribe([&] {
    calls.push_back("dropper");
    f->Unsubscribe(later);
  });
  later = f->Subscribe([&] { calls.push_back("dropped"); });
  // The dropper subscribed first and so runs first; the later subscriber is removed before its
  // turn in the same round and must not be called.
  PutProperty(AsDispatch(f), "Italic", Variant(true));
  EXPECT_THAT(calls, ElementsAre("dropper"));
}

TEST(ReadFont, ReadsFontsAndRefusesOtherObjects) {
  EXPECT_EQ(ReadFont(nullptr), std::nullopt);
  ComPtr<automation::Collection> notAFont = automation::Collection::Create();
  EXPECT_EQ(ReadFont(notAFont->AsDispatch()), std::nullopt);

  // In field order: weight 700, character set 2, italic, not underlined, struck through. 11.5 is
  // exact in currency, so the round trip can be compared with plain equality.
  FontDesc d{"Courier New", 11.5, 700, 2, true, false, true};
  ComPtr<StdFont> f = StdFont::Create(d);
  EXPECT_EQ(ReadFont(AsDispatch(f)), d);
}

}  // namespace
}  // namespace glimmeter::hosting
