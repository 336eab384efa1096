#include "platform/hosting/property_bag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/collection.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/test_support.h"
#include "platform/hosting/font.h"

namespace glimmeter::hosting {

using automation::Variant;
namespace {

using automation::ComPtr;
using automation::Date;
using automation::SafeArray;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using automation::testing_support::FailureOf;

std::vector<std::string> Keys(const PropertyBag& bag) {
  std::vector<std::string> keys;
  for (const auto& e : bag.Entries()) keys.push_back(e.Key);
  return keys;
}

Variant Font(FontDesc d) { return Variant(StdFont::Create(std::move(d))); }

// The same value as the bag gives it back: equal type, equal value, and a
// font with the same attributes.
void ExpectSameValue(const Variant& got, const Variant& want) {
  ASSERT_EQ(got.TypeCode(), want.TypeCode());
  if (want.TypeCode() == automation::VT_DISPATCH) {
    EXPECT_EQ(ReadFont(got.DispatchValue()), ReadFont(want.DispatchValue()));
    return;
  }
  if (automation::HasFlag(want.TypeCode(), automation::VT_ARRAY)) {
    const SafeArray* a = got.ArrayValue();
    const SafeArray* b = want.ArrayValue();
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    ASSERT_EQ(a->Dimensions(), b->Dimensions());
    for (std::uint32_t d = 1; d <= a->Dimensions(); ++d) {
      EXPECT_EQ(a->LBound(d), b->LBound(d));
      EXPECT_EQ(a->UBound(d), b->UBound(d));
    }
    ASSERT_EQ(a->Elements().size(), b->Elements().size());
    for (std::size_t i = 0; i < a->Elements().size(); ++i) ExpectSameValue(a->Elements()[i], b->Elements()[i]);
    return;
  }
  if (want.TypeCode() == automation::VT_NULL || want.TypeCode() == automation::VT_EMPTY) return;
  if (want.TypeCode() == automation::VT_ERROR) {
    EXPECT_EQ(got.ErrorCode(), want.ErrorCode());
    return;
  }
  if (want.TypeCode() == automation::VT_DECIMAL) {
    EXPECT_EQ(got.DecimalValue(), want.DecimalValue());
    return;
  }
  EXPECT_TRUE(automation::Equals(got, want)) << got.ToString() << " vs " << want.ToString();
}

Variant TwoByTwo() {
  auto a = SafeArray::Create(automation::VT_I4, {{0, 2}, {-1, 2}});
  for (std::int32_t i = 0; i < 4; ++i) a->Elements()[static_cast<std::size_t>(i)] = Variant(i * 10);
  return Variant(std::move(a));
}

Variant MixedVariants() {
  auto a = SafeArray::Create(automation::VT_VARIANT, {{1, 3}});
  a->Elements()[0] = Variant("x");
  a->Elements()[1] = Font(DefaultFontDesc());
  a->Elements()[2] = Variant::Null();
  return Variant(std::move(a));
}

TEST(PropertyBag, EveryKeptValueSurvivesTheTextForm) {
  FontDesc styled{"Courier New", 11.5, 700, 2, true, true, true};
  struct {
    const char* name;
    Variant value;
  } cases[] = {
      {"I2", Variant(std::int16_t{-32768})},
      {"I4", Variant(std::int32_t{2147483647})},
      {"I1", Variant(std::int8_t{-5})},
      {"UI1", Variant(std::uint8_t{255})},
      {"R4", Variant(0.1f)},
      {"R8", Variant(1.0 / 3.0)},
      {"CY", Variant(automation::Currency{-12345678})},
      {"DATE", Variant(*Date::Parse("2026-12-22T10:30:00"))},
      {"DATE with a fraction of a second", Variant(Date{46000.123456789})},
      {"the first DATE", Variant(Date{Date::kMinDays})},
      {"the last DATE as a day count", Variant(Date{Date::kMaxDays})},
      {"BSTR with quotes and controls", Variant(std::string("Tab\there, \"quoted\"\\ \n\r\x01 \xC3\xA4"))},
      {"empty BSTR", Variant("")},
      {"BOOL", Variant(true)},
      {"ERROR", Variant::Error(automation::DISP_E_PARAMNOTFOUND)},
      {"DECIMAL keeps its scale", Variant(*automation::Decimal::Parse("-1.50"))},
      {"Empty", Variant()},
      {"Null", Variant::Null()},
      {"Nothing", Variant(static_cast<automation::Dispatch*>(nullptr))},
      {"font", Font(styled)},
      {"two-dimensional array", TwoByTwo()},
      {"unsized array", Variant::UnsizedArray(automation::VT_BSTR)},
      {"array of variants", MixedVariants()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyBag bag;
    // A default of another kind, so the value is kept.
    bag.WriteProperty("Value", c.value, Variant("default"));
    ASSERT_TRUE(bag.HasKey("Value"));
    const std::string text = bag.ToText();
    PropertyBag back = PropertyBag::FromText(text);
    ASSERT_FALSE(back.IsCorrupt()) << text << back.Damage()->What;
    ExpectSameValue(back.ReadProperty("Value", Variant()), c.value);
    // What reads back writes the same text, so saved state diffs cleanly.
    EXPECT_EQ(back.ToText(), text);
  }
}

TEST(PropertyBag, TextIsOneReadableLineAnEntry) {
  PropertyBag bag;
  bag.WriteProperty("_extentx", Variant(std::int32_t{11668}), Variant());
  bag.WriteProperty("_extenty", Variant(std::int32_t{4471}), Variant());
  bag.WriteProperty("font", Font(DefaultFontDesc()), Variant());
  bag.WriteProperty("odd key", Variant("a"), Variant());
  EXPECT_EQ(bag.ToText(),
            "_extentx = I4 11668\n"
            "_extenty = I4 4471\n"
            "font = Font(\"MS Sans Serif\", 8.25, weight 400, charset 0, bold False, italic False, "
            "underline False, strikethrough False)\n"
            "\"odd key\" = BSTR \"a\"\n"
            "End\n");
  // Comments, blank lines and Windows line ends are read past.
  PropertyBag back = PropertyBag::FromText("# saved\r\n\r\n_extentx = I4 11668  # width\r\nEnd\r\n");
  EXPECT_FALSE(back.IsCorrupt());
  EXPECT_EQ(back.ReadProperty("_extentx", Variant()).I4(), 11668);
}

TEST(PropertyBag, ControlCharactersAreWrittenAsHexEscapes) {
  PropertyBag bag;
  bag.WriteProperty("bell", Variant(std::string("a\x07" "b\x7F\x1B\x1f")), Variant());
  EXPECT_EQ(bag.ToText(), "bell = BSTR \"a\\x07b\\x7F\\x1B\\x1F\"\nEnd\n");
}

TEST(PropertyBag, ValuesEqualToTheirDefaultAreNotStored) {
  ComPtr<StdFont> ambient = StdFont::Create(DefaultFontDesc());
  PropertyBag bag;
  bag.WriteProperty("ForeColor", Variant(std::int32_t{-2147483630}), Variant(std::int32_t{-2147483630}));
  bag.WriteProperty("Enabled", Variant(true), Variant(true));
  // A 32-bit zero against a 16-bit zero default: equal as automation compares.
  bag.WriteProperty("Count", Variant(std::int32_t{0}), Variant(std::int16_t{0}));
  // The very default font object is left out ...
  bag.WriteProperty("Font", Variant(ambient), Variant(ambient));
  EXPECT_TRUE(bag.Entries().empty());
  // ... but an equal font that is another object is kept.
  bag.WriteProperty("Font", Font(DefaultFontDesc()), Variant(ambient));
  EXPECT_THAT(Keys(bag), ElementsAre("Font"));
  // Values that cannot be compared with the default count as different.
  bag.WriteProperty("Nothing", Variant::Null(), Variant::Null());
  EXPECT_TRUE(bag.HasKey("Nothing"));
  // Without a default every value is kept: False is not taken for Empty.
  bag.WriteProperty("Enabled", Variant(false), Variant::Missing());
  EXPECT_FALSE(bag.ReadProperty("Enabled", Variant(true)).ToBool());
  // A key that reads as its default is absent.
  EXPECT_EQ(bag.ReadProperty("Count", Variant(std::int16_t{0})).TypeCode(), automation::VT_I2);
}

TEST(PropertyBag, KeysIgnoreLetterCaseAndKeepTheirPlace) {
  PropertyBag bag;
  bag.WriteProperty("ForeColor", Variant(std::int32_t{255}), Variant(std::int32_t{0}));
  bag.WriteProperty("Count", Variant(std::int32_t{5}), Variant(std::int16_t{0}));
  bag.WriteProperty("Font", Font(DefaultFontDesc()), Variant());
  EXPECT_EQ(bag.ReadProperty("COUNT", Variant()).I4(), 5);
  EXPECT_TRUE(bag.HasKey("font"));

  // Rewriting under another spelling changes the value in place.
  bag.WriteProperty("FORECOLOR", Variant(std::int32_t{128}), Variant(std::int32_t{0}));
  EXPECT_THAT(Keys(bag), ElementsAre("ForeColor", "Count", "Font"));
  EXPECT_EQ(bag.ReadProperty("forecolor", Variant()).I4(), 128);

  // Writing the default again takes the key out; the others keep their order.
  bag.WriteProperty("count", Variant(std::int16_t{0}), Variant(std::int16_t{0}));
  EXPECT_THAT(Keys(bag), ElementsAre("ForeColor", "Font"));
  EXPECT_EQ(bag.ReadProperty("Font", Variant()).TypeCode(), automation::VT_DISPATCH);
  bag.WriteProperty("Count", Variant(std::int32_t{7}), Variant(std::int16_t{0}));
  EXPECT_THAT(Keys(bag), ElementsAre("ForeColor", "Font", "Count"));

  // A text holding one key twice, in two spellings, is damaged.
  PropertyBag twice = PropertyBag::FromText("Font = Nothing\nfont = Nothing\nEnd\n");
  ASSERT_TRUE(twice.IsCorrupt());
  EXPECT_EQ(twice.Damage()->Line, 2u);
  EXPECT_THAT(twice.Damage()->What, HasSubstr("twice"));
}

TEST(PropertyBag, KeepsACopyOfAFontAndHandsOutNewOnes) {
  ComPtr<StdFont> font = StdFont::Create(DefaultFontDesc());
  PropertyBag bag;
  bag.WriteProperty("Font", Variant(font), Variant());
  automation::PutProperty(font->AsDispatch(), "Size", Variant(20.0));

  Variant first = bag.ReadProperty("Font", Variant());
  Variant second = bag.ReadProperty("Font", Variant());
  EXPECT_EQ(ReadFont(first.DispatchValue())->SizePoints, 8.25);
  EXPECT_NE(first.DispatchValue(), second.DispatchValue());
  EXPECT_NE(first.DispatchValue(), font->AsDispatch());
}

TEST(PropertyBag, RefusesObjectsThatAreNoFont) {
  PropertyBag bag;
  bag.WriteProperty("Count", Variant(std::int32_t{1}), Variant());
  ComPtr<automation::Collection> notAFont = automation::Collection::Create();
  const automation::AutomationError e =
      FailureOf([&] { bag.WriteProperty("Thing", Variant(notAFont->AsDispatch()), Variant()); });
  EXPECT_EQ(e.Number(), automation::kErrInvalidPropertyValue);
  EXPECT_THAT(e.Description(), HasSubstr("'Thing'"));
  EXPECT_THAT(Keys(bag), ElementsAre("Count"));
}

TEST(PropertyBag, RefusesDatesItCouldNotWriteBack) {
  auto dates = [](std::initializer_list<double> days) {
    auto a = SafeArray::Create(automation::VT_DATE, {{0, static_cast<std::uint32_t>(days.size())}});
    std::int32_t i = 0;
    for (double d : days) a->Put({i++}, Variant(Date{d}));
    return Variant(std::move(a));
  };
  auto inVariants = [](Variant v) {
    auto a = SafeArray::Create(automation::VT_VARIANT, {{1, 1}});
    a->Put({1}, std::move(v));
    return Variant(std::move(a));
  };
  const struct {
    const char* name;
    Variant value;
  } cases[] = {
      {"after 9999", Variant(Date{3000000})},
      {"before 100", Variant(Date{Date::kMinDays - 1})},
      {"in an array of dates", dates({1, 3000000})},
      {"in an array of variants", inVariants(Variant(Date{-1e9}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyBag bag;
    bag.WriteProperty("Count", Variant(std::int32_t{1}), Variant());
    const automation::AutomationError e = FailureOf([&] { bag.WriteProperty("When", c.value, Variant()); });
    EXPECT_EQ(e.Number(), automation::kErrInvalidPropertyValue);
    EXPECT_THAT(e.Description(), HasSubstr("'When' holds a date outside"));
    EXPECT_THAT(Keys(bag), ElementsAre("Count"));
    EXPECT_NO_THROW((void)bag.ToText());
  }
}

TEST(PropertyBag, ByReferenceValuesAreStoredAsTheirValue) {
  std::int32_t n = 42;
  PropertyBag bag;
  bag.WriteProperty("N", Variant::ByRef(&n), Variant(std::int16_t{0}));
  n = 0;
  EXPECT_EQ(bag.ReadProperty("N", Variant()).I4(), 42);
}

TEST(PropertyBag, DamagedTextKeepsWhatCameBeforeAndFailsForTheRest) {
  struct {
    const char* name;
    const char* text;
    std::size_t line;
    const char* key;  // of the damaged line
    const char* what;
  } cases[] = {
      {"cut inside a value", "A = I4 1\nB = BSTR \"ab", 2, "B", "no closing quote"},
      {"last line without its line end", "A = I4 1\nB = I4 12", 2, "B", "cut short"},
      {"cut before the End line", "A = I4 1\nB = I4 2\n", 3, "", "before its End line"},
      {"cut inside the End line", "A = I4 1\nEn", 2, "En", "expected '='"},
      {"text after End", "A = I4 1\nEnd\nB = I4 2\n", 3, "", "after the End line"},
      {"no number", "A = I4 1\nB = I4 x\nEnd\n", 2, "B", "'x' is no I4 number"},
      {"out of range", "A = I4 1\nB = I2 40000\nEnd\n", 2, "B", "out of the range of I2"},
      {"unknown type", "A = I4 1\nB = Widget 3\nEnd\n", 2, "B", "no value type"},
      // Day counts past the calendar: the bag could not write them back.
      {"date after 9999", "A = I4 1\nB = DATE 3000000\nEnd\n", 2, "B", "3000000 is out of the range of DATE"},
      {"date before 100", "A = I4 1\nB = DATE -657435\nEnd\n", 2, "B", "-657435 is out of the range of DATE"},
      {"date element past the calendar", "A = I4 1\nB = Array(DATE, 0 To 1) {1, 1e300}\nEnd\n", 2, "B",
       "1e300 is out of the range of DATE"},
      {"unknown escape", "A = I4 1\nB = BSTR \"\\q\"\nEnd\n", 2, "B", "unknown escape"},
      {"text after the value", "A = I4 1\nB = I4 2 3\nEnd\n", 2, "B", "after the value"},
      {"no key", "A = I4 1\n= I4 2\nEnd\n", 2, "", "expected a key"},
      {"bold against weight", "A = I4 1\nF = Font(\"Arial\", 8, weight 400, charset 0, bold True, italic False, "
                              "underline False, strikethrough False)\nEnd\n",
       2, "F", "disagrees with weight 400"},
      {"font the font object refuses", "A = I4 1\nF = Font(\"Arial\", 0, weight 400, charset 0, bold False, "
                                       "italic False, underline False, strikethrough False)\nEnd\n",
       2, "F", "font size 0"},
      {"too few elements", "A = I4 1\nB = Array(I4, 0 To 2) {1, 2}\nEnd\n", 2, "B", "hold 3 elements"},
      {"bounds past 64 bits", "A = I4 1\nB = Array(I4, -2147483648 To 2147483647, -2147483648 To 2147483647, 1 To 2) {}\nEnd\n",
       2, "B", "hold 36893488147419103232 elements"},
      {"too many elements", "A = I4 1\nB = Array(I4, 0 To 0) {1, 2}\nEnd\n", 2, "B", "more elements"},
      {"bounds the wrong way", "A = I4 1\nB = Array(I4, 5 To 3) {}\nEnd\n", 2, "B", "below the lower bound"},
      {"no such element type", "A = I4 1\nB = Array(Widget)\nEnd\n", 2, "B", "no array element type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyBag bag = PropertyBag::FromText(c.text);
    ASSERT_TRUE(bag.IsCorrupt());
    EXPECT_EQ(bag.Damage()->Line, c.line);
    EXPECT_EQ(bag.Damage()->Key, c.key);
    EXPECT_THAT(bag.Damage()->What, HasSubstr(c.what));
    // The sound entry before the damage reads as it was written.
    EXPECT_EQ(bag.ReadProperty("A", Variant()).I4(), 1);
    // Any other key fails rather than giving its default, naming itself and the line.
    const automation::AutomationError e = FailureOf([&] { bag.ReadProperty("Count", Variant(std::int16_t{0})); });
    EXPECT_EQ(e.Number(), automation::kErrBadFileFormat);
    EXPECT_THAT(e.Description(), HasSubstr("'Count' cannot be read"));
    EXPECT_THAT(e.Description(), HasSubstr("line " + std::to_string(c.line)));
    EXPECT_THAT(e.Description(), HasSubstr(c.what));
  }
}

TEST(PropertyBag, DeeplyNestedArraysAreDamageNotARecursion) {
  std::string text = "A = ";
  for (int i = 0; i < 10000; ++i) text += "Array(VARIANT, 0 To 0) {";
  text += "I4 1";
  for (int i = 0; i < 10000; ++i) text += "}";
  text += "\nEnd\n";
  PropertyBag bag = PropertyBag::FromText(text);
  ASSERT_TRUE(bag.IsCorrupt());
  EXPECT_THAT(bag.Damage()->What, HasSubstr("nested too deeply"));
}

}  // namespace
}  // namespace glimmeter::hosting
