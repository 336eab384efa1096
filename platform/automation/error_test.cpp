/*
 * Pins down how a failure keeps its identity as it turns from a C++ exception into a status and
 * back, and checks the identifiers and reference counts that the same dispatch layer rests on. The
 * tests mostly run a table of named cases through one loop, with SCOPED_TRACE telling which row
 * broke. The boundary tests throw inside a callable, let WithFailureInfo or WithExcepInfo turn the
 * exception into a status, and then rebuild the error with TakeFailureInfo or ErrorFromCall. The
 * failure information that WithFailureInfo leaves behind outlives the call, so it is cleared
 * before a case starts. A small two-interface object stands at the end for the QueryInterface and
 * counting rules.
 */
#include "platform/automation/error.h"

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/automation/boundary.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"

namespace glimmeter::automation {
namespace {

// Classic numbers are added to 0x800A0000: 382 is 0x17E and so gives 0x800A017E. The
// object-defined row is the same 32 bits read as signed: 0x8004270F is -2147211505.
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
    // The way back must give the number the caller started with, or an error handler that tests
    // for 382 would miss it.
    EXPECT_EQ(StatusToNumber(NumberToStatus(c.number)), c.number);
  }
}

TEST(ErrorNumbers, NumbersWithoutAStatusOfTheirOwnStillFail) {
  // As a status these would read as success, at Invoke and at entry points.
  for (std::int32_t number : {0, 65536, 70000, 2147483647}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(NumberToStatus(number), MakeStatus(0x800A01B8));  // 440
    // The loop variable is a signed 32-bit number, so this picks the Raise overload that takes
    // numbers, not the one for statuses. Only failure matters here; a 0 passed through unchanged
    // would equal S_OK.
    EXPECT_TRUE(Failed(WithFailureInfo([&] { Raise(number, "Source", "Text"); })));
  }
}

// This direction has its own table because it folds several statuses into one number: unknown name
// and member not found both read as 438, and 9 comes from bad index as well as from 0x800A0009.
// Such statuses cannot be recovered from the number.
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
    // StandardText returns a string_view, so this compares characters, not pointers. 31999 and the
    // object-defined number have no text of their own and share the generic one.
    EXPECT_EQ(StandardText(c.number), c.text);
  }
}

TEST(AutomationErrorTest, CarriesNumberSourceAndText) {
  try {
    // The literal does not fit a signed int, so it is unsigned and selects the status overload of
    // Raise, which casts it to the negative number expected below.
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
    // The cast relies on AutomationError being one type at run time, which its out-of-line
    // destructor provides for across libraries.
    auto* a = dynamic_cast<const AutomationError*>(&e);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Number(), 387);
    EXPECT_EQ(a->Status(), MakeStatus(0x800A0183));
    EXPECT_EQ(a->Source(), "");
    EXPECT_EQ(a->Description(), "Set not permitted");
    EXPECT_STREQ(e.what(), "Set not permitted");
  }
}

// The originals stay const and serve as the yardstick, since the objects along the chain are moved
// from and not read again. The second one has an empty description, so the standard text it took
// at construction must travel too.
TEST(AutomationErrorTest, CopiesAndMovesKeepEveryPart) {
  // A text longer than any string keeps inline, and a standard one.
  const std::string longText(200, 'x');
  const AutomationError originals[] = {AutomationError(0x8004270F, "a source that is not short", longText),
                                       AutomationError(kErrSubscriptOutOfRange, "Collection", {})};
  for (const AutomationError& original : originals) {
    SCOPED_TRACE(original.Number());
    auto expectSame = [&](const AutomationError& e) {
      EXPECT_EQ(e.Number(), original.Number());
      EXPECT_EQ(e.Source(), original.Source());
      EXPECT_EQ(e.Description(), original.Description());
      // what() has to follow the description that this object owns now; a pointer into the object
      // it was copied or moved from would show up here.
      EXPECT_STREQ(e.what(), original.Description().c_str());
    };
    AutomationError copied(original);
    expectSame(copied);
    AutomationError moved(std::move(copied));
    expectSame(moved);
    // Starts with a different number and different texts, so that an assignment that skipped a
    // part would leave a visible difference.
    AutomationError assigned(kErrOverflow, "other", "other text");
    assigned = original;
    expectSame(assigned);
    AutomationError moveAssigned(kErrOverflow, "other", "other text");
    moveAssigned = std::move(assigned);
    expectSame(moveAssigned);
    // The failure a handler returns crosses as it was made.
    std::optional<AutomationError> kept;
    kept.emplace(std::move(moveAssigned));
    expectSame(*kept);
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
    // Both sides are optionals, so a printed form that failed to parse would compare unequal here.
    EXPECT_EQ(Guid::Parse(g->ToString()), g);
  }
  // FromString is consteval, so a malformed literal would stop the build. The asserts below fix
  // the byte order: the fourth group fills Data4[0] and Data4[1], and the last digit pair lands in
  // Data4[7].
  constexpr Guid kDispatch = Guid::FromString("00020400-0000-0000-C000-000000000046");
  static_assert(kDispatch.Data1 == 0x00020400 && kDispatch.Data3 == 0 && kDispatch.Data4[0] == 0xC0 &&
                kDispatch.Data4[7] == 0x46);
  EXPECT_TRUE(Guid{}.IsNull());
  EXPECT_FALSE(kDispatch.IsNull());
}

// The rows fail at different steps of Parse. "One brace" has 37 characters and fails on length,
// while "wrong brackets" has the right 38 and fails on its first character. "Dash moved" is
// refused at the digit pair "5-", before the dash at index 8 is looked at.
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
  // The two differ only in the last byte, 0xB0 against 0xB1, so the ordering has to reach the end
  // of Data4 to tell them apart.
  EXPECT_LT(*a, *c);
  std::unordered_set<Guid, GuidHash> set{*a, *b, *c};
  // Three values go in and two stay: a and b are equal and must hash alike, although one was
  // written in lower case with braces.
  EXPECT_EQ(set.size(), 2u);
}

// The two helpers report differently. WithFailureInfo answers the failure's own status and keeps
// the error for TakeFailureInfo; WithExcepInfo answers DISP_E_EXCEPTION and puts the status in
// Scode. Where number is 0, both answer the plain status and there is no error to fetch.
TEST(Boundary, EveryKindOfExceptionBecomesAStatusWithItsError) {
  const struct {
    const char* name;
    std::function<void()> fail;
    HResult status;                // what a boundary without exception information answers
    std::int32_t number;           // of the error that goes with it; 0 for none
    const char* description;
  } cases[] = {
      {"automation error", [] { Raise(kErrDuplicateKey, "Glimmeter", "Taken"); }, NumberToStatus(kErrDuplicateKey),
       kErrDuplicateKey, "Taken"},
      {"object-defined", [] { Raise(MakeStatus(0x8004270F), "cTest2", "Unknown"); }, MakeStatus(0x8004270F),
       static_cast<std::int32_t>(0x8004270F), "Unknown"},
      {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, 0, ""},
      {"standard exception", [] { throw std::runtime_error("boom"); }, NumberToStatus(kErrAutomationError),
       kErrAutomationError, "boom"},
      {"anything else", [] { throw 42; }, E_UNEXPECTED, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an error left by an earlier case could be taken for this one's, above all in
    // the rows that expect none.
    ClearFailureInfo();
    EXPECT_EQ(WithFailureInfo(c.fail), c.status);
    std::optional<AutomationError> info = TakeFailureInfo(c.status);
    EXPECT_EQ(info.has_value(), c.number != 0) << "an error only where the status does not tell it";
    if (info) {
      EXPECT_EQ(info->Number(), c.number);
      EXPECT_EQ(info->Description(), c.description);
    }

    ExcepInfo excep;
    const HResult hr = WithExcepInfo(&excep, c.fail);
    if (c.number == 0) {
      EXPECT_EQ(hr, c.status);
      EXPECT_EQ(excep.Scode, S_OK) << "nothing to tell";
    } else {
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
      EXPECT_EQ(excep.Scode, c.status);
      EXPECT_EQ(excep.Description, c.description);
    }
    EXPECT_EQ(WithExcepInfo(nullptr, c.fail), c.number == 0 ? c.status : DISP_E_EXCEPTION) << "no place to tell it";
  }
  EXPECT_EQ(WithExcepInfo(nullptr, [] { return S_FALSE; }), S_FALSE) << "a status of its own passes";
  // A callable that returns nothing counts as a success once it comes back without throwing.
  EXPECT_EQ(WithFailureInfo([] {}), S_OK);
}

TEST(Boundary, ExcepInfoKeepsTheTextsWrittenToIt) {
  // Texts a string keeps inline and ones it does not; a text never written
  // reads as empty and crosses as empty.
  const std::string longText(200, 'x');
  const struct {
    const char* name;
    std::optional<std::string> source;  // nullopt: never written
    std::optional<std::string> description;
  } cases[] = {
      {"nothing written", std::nullopt, std::nullopt},
      {"short texts", "Collection", "Subscript out of range"},
      {"long texts", longText, longText + "y"},
      {"empty texts written", "", ""},
      {"source only", "cTest2:StrProp Property Get", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = c.source.value_or(""), description = c.description.value_or("");
    ExcepInfo info;
    info.Scode = NumberToStatus(kErrSubscriptOutOfRange);
    // Source is assigned from a string that stays in use, Description from a temporary, so both
    // ways of writing a text are covered.
    if (c.source) info.Source = *c.source;
    if (c.description) info.Description = std::string(*c.description);
    auto expectTexts = [&](const ExcepInfo& e) {
      EXPECT_EQ(e.Source, source);
      EXPECT_EQ(e.Description, description);
      EXPECT_EQ(e.Source.empty(), source.empty());
    };
    expectTexts(info);

    ExcepInfo copied(info);
    expectTexts(copied);
    ExcepInfo overwritten;
    // Holds longer texts than some cases bring, so the assignment must also replace them with
    // empty ones when the copied info was never written.
    overwritten.Source = std::string("an earlier failure's source, long enough to be kept apart");
    overwritten.Description = "an earlier text";
    overwritten = info;
    expectTexts(overwritten);
    ExcepInfo moved(std::move(copied));
    expectTexts(moved);

    // The caller's error copies from a kept info and leaves it whole.
    AutomationError e = ErrorFromCall(DISP_E_EXCEPTION, info);
    // DISP_E_EXCEPTION sends ErrorFromCall to Scode for the number: 0x800A0009 gives 9.
    EXPECT_EQ(e.Number(), kErrSubscriptOutOfRange);
    EXPECT_EQ(e.Source(), source);
    // An empty description is filled with the standard text when the error is built, so the empty
    // rows read as number 9 does.
    EXPECT_EQ(e.Description(), description.empty() ? "Subscript out of range" : description);
    expectTexts(info);
  }
}

TEST(Boundary, AStandardExceptionTakesTheSourceItIsGiven) {
  try {
    throw std::logic_error("bad");
  } catch (...) {
    // Called inside the handler, while the exception it describes is still the current one. "Step"
    // is only a fallback for exceptions that carry no source.
    Failure f = CurrentFailure("Step");
    ASSERT_TRUE(f.Error);
    EXPECT_EQ(f.Error->Source(), "Step");
  }
  try {
    Raise(kErrTypeMismatch);
  } catch (...) {
    Failure f = CurrentFailure("Step");
    ASSERT_TRUE(f.Error);
    EXPECT_EQ(f.Error->Source(), "") << "an automation error keeps its own";
  }
}

// An object with two interfaces of its own and a third one offered through
// the hook.
class TwoFaced final : public RefCounted<EnumVariant, ProvideClassInfo> {
 public:
  // S_FALSE is not a failure by Failed(), so a caller such as ForEach ends on the zero count, not
  // on the status.
  HResult Next(std::span<Variant>, std::uint32_t* fetched) noexcept override {
    if (fetched) *fetched = 0;
    return S_FALSE;
  }
  HResult Skip(std::uint32_t) noexcept override { return S_FALSE; }
  HResult Reset() noexcept override { return S_OK; }
  HResult Clone(EnumVariant** out) noexcept override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HResult GetClassInfo(TypeInfoRef* out) noexcept override {
    out->reset();
    return E_NOTIMPL;
  }
  static constexpr Guid kIidExtra = Guid::FromString("2B6E0C11-7A43-4E58-9C7D-0A1B2C3D4E5F");

 private:
  HResult QueryExtra(const Guid& iid, void** out) noexcept override {
    // Other identifiers go on to the base, which keeps its own answer for whatever this class does
    // not offer.
    if (iid != kIidExtra) return RefCounted::QueryExtra(iid, out);
    *out = static_cast<EnumVariant*>(this);
    // The pointer handed out carries a reference of its own, which the caller must release.
    AddRef();
    return S_OK;
  }
};

TEST(RefCounted, OneCountAndOneIdentityForEveryInterface) {
  // Adopt takes over the reference the new object starts with; adding another would leave the
  // final count at 2.
  ComPtr<EnumVariant> e = ComPtr<EnumVariant>::Adopt(new TwoFaced());
  ComPtr<ProvideClassInfo> info = QueryInterface<ProvideClassInfo>(e);
  ASSERT_NE(info, nullptr);
  // Pointers to two bases of one object can hold different addresses, so sameness is asked through
  // Identity.
  EXPECT_EQ(Identity(e.Get()), Identity(info.Get()));
  void* out = nullptr;
  ASSERT_EQ(e->QueryInterface(TwoFaced::kIidExtra, &out), S_OK) << "through the hook";
  // The cast must name the type that QueryExtra stored, because a void pointer keeps no trace of
  // it. The release pays back the reference added there.
  static_cast<EnumVariant*>(out)->Release();
  EXPECT_EQ(e->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  // out still held the pointer from the query before, so null shows that a refused query
  // overwrites it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  info.Reset();
  // With info reset, e holds the one reference left; a higher count would mean that a query added
  // one too many.
  EXPECT_EQ(testing_support::RefsOf(e.Get()), 1u);
}

TEST(RefCountDeathTest, AReleasePastZeroIsAProgrammingError) {
  RefCount count;
  // A fresh count stands at one, for whoever creates the object, so the first decrement reaches
  // zero and the next goes past it.
  EXPECT_EQ(count.Decrement(), 0u);
  // The statement runs in a child process, so the abort does not end the test run; the text is
  // matched against what the child writes to standard error.
  EXPECT_DEATH(count.Decrement(), "never added");
}

}  // namespace
}  // namespace glimmeter::automation
