#include "platform/automation/error.h"

#include <cstdint>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/automation/class_factory.h"
#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"

namespace glimmeter::automation {
namespace {

TEST(ErrorNumbers, NumberToStatus) {
  const struct {
    const char* name;
    std::int32_t number;
    std::uint32_t status;
  } cases[] = {
      {"subscript", 9, 0x800A0009},
      {"set not supported at runtime", 382, 0x800A017E},
      {"set not permitted", 387, 0x800A0183},
      {"largest classic number", 65535, 0x800AFFFF},
      {"object-defined stays itself", -2147211505, 0x8004270F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberToStatus(c.number), MakeStatus(c.status));
    EXPECT_EQ(StatusToNumber(NumberToStatus(c.number)), c.number);
  }
}

TEST(ErrorNumbers, NumbersWithoutAStatusOfTheirOwnStillFail) {
  // As a status these would read as success, at Invoke and at entry points.
  for (std::int32_t number : {0, 65536, 70000, 2147483647}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(NumberToStatus(number), MakeStatus(0x800A01B8));  // 440
    EXPECT_TRUE(Failed(StatusOf([&] { Raise(number, "Source", "Text"); })));
  }
}

TEST(ErrorNumbers, StatusToNumber) {
  const struct {
    const char* name;
    HResult status;
    std::int32_t number;
  } cases[] = {
      {"numbered 382", MakeStatus(0x800A017E), 382},
      {"numbered 9", MakeStatus(0x800A0009), 9},
      {"object-defined", MakeStatus(0x8004270F), -2147211505},
      {"type mismatch", DISP_E_TYPEMISMATCH, 13},
      {"member not found", DISP_E_MEMBERNOTFOUND, 438},
      {"unknown name", DISP_E_UNKNOWNNAME, 438},
      {"bad parameter count", DISP_E_BADPARAMCOUNT, 450},
      {"parameter not optional", DISP_E_PARAMNOTOPTIONAL, 449},
      {"overflow", DISP_E_OVERFLOW, 6},
      {"bad index", DISP_E_BADINDEX, 9},
      {"out of memory", E_OUTOFMEMORY, 7},
      {"no interface", E_NOINTERFACE, 430},
      {"class not registered", REGDB_E_CLASSNOTREG, 429},
      {"other failure stays itself", E_FAIL, static_cast<std::int32_t>(E_FAIL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusToNumber(c.status), c.number);
  }
}

TEST(ErrorTexts, StandardTexts) {
  const struct {
    std::int32_t number;
    const char* text;
  } cases[] = {
      {6, "Overflow"},
      {9, "Subscript out of range"},
      {13, "Type mismatch"},
      {91, "Object variable or With block variable not set"},
      {382, "Set not supported at runtime"},
      {387, "Set not permitted"},
      {438, "Object doesn't support this property or method"},
      {450, "Wrong number of arguments or invalid property assignment"},
      {457, "This key is already associated with an element of this collection"},
      {-2147211505, "Application-defined or object-defined error"},
      {31999, "Application-defined or object-defined error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(StandardText(c.number), c.text);
  }
}

TEST(AutomationErrorTest, CarriesNumberSourceAndText) {
  try {
    Raise(0x8004270F, "cTest2:StrProp Property Get", "An unknown error has occurred!");
    FAIL() << "Raise returned";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), -2147211505);
    EXPECT_EQ(e.Status(), MakeStatus(0x8004270F));
    EXPECT_EQ(e.Source(), "cTest2:StrProp Property Get");
    EXPECT_EQ(e.Description(), "An unknown error has occurred!");
    EXPECT_STREQ(e.what(), "An unknown error has occurred!");
  }
  try {
    Raise(kErrSetNotPermitted);
    FAIL() << "Raise returned";
  } catch (const std::exception& e) {  // catchable as a standard exception too
    auto* a = dynamic_cast<const AutomationError*>(&e);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Number(), 387);
    EXPECT_EQ(a->Status(), MakeStatus(0x800A0183));
    EXPECT_EQ(a->Source(), "");
    EXPECT_EQ(a->Description(), "Set not permitted");
    EXPECT_STREQ(e.what(), "Set not permitted");
  }
}

TEST(AutomationErrorTest, FromStatusTakesTheStandardText) {
  AutomationError e = FromStatus(DISP_E_TYPEMISMATCH, "caller");
  EXPECT_EQ(e.Number(), kErrTypeMismatch);
  EXPECT_EQ(e.Source(), "caller");
  EXPECT_EQ(e.Description(), "Type mismatch");
  EXPECT_EQ(FromStatus(MakeStatus(0x800A017E)).Description(), "Set not supported at runtime");
}

TEST(GuidText, RoundTrip) {
  const struct {
    const char* name;
    const char* text;
    const char* printed;
  } cases[] = {
      {"braces", "{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}", "{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}"},
      {"no braces", "0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0", "{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}"},
      {"lower case", "{0f11ee56-99d0-4a62-9d8d-ba3ad5edc1b0}", "{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}"},
      {"null", "00000000-0000-0000-0000-000000000000", "{00000000-0000-0000-0000-000000000000}"},
      {"all ones", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = Guid::Parse(c.text);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->ToString(), c.printed);
    EXPECT_EQ(Guid::Parse(g->ToString()), g);
  }
  constexpr Guid kDispatch = Guid::FromString("00020400-0000-0000-C000-000000000046");
  static_assert(kDispatch.Data1 == 0x00020400 && kDispatch.Data3 == 0 && kDispatch.Data4[0] == 0xC0 &&
                kDispatch.Data4[7] == 0x46);
  EXPECT_TRUE(Guid{}.IsNull());
  EXPECT_FALSE(kDispatch.IsNull());
}

TEST(GuidText, BadInputIsRefused) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"too short", "0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B"},
      {"too long", "0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B00"},
      {"one brace", "{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0"},
      {"wrong brackets", "(0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0)"},
      {"dash moved", "0F11EE5-699D0-4A62-9D8D-BA3AD5EDC1B0"},
      {"no dashes", "0F11EE5699D04A629D8DBA3AD5EDC1B0XXXX"},
      {"not hex", "0G11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0"},
      {"blank inside", "0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1 0"},
      {"sign", "+F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Guid::Parse(c.text).has_value());
  }
}

TEST(GuidText, EqualGuidsHashAlike) {
  auto a = Guid::Parse("0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0");
  auto b = Guid::Parse("{0f11ee56-99d0-4a62-9d8d-ba3ad5edc1b0}");
  auto c = Guid::Parse("0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B1");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_LT(*a, *c);
  std::unordered_set<Guid, GuidHash> set{*a, *b, *c};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace glimmeter::automation
