/*
 * Checks a tagged value type from several sides: how it reports its type, turns into text and
 * numbers, compares, copies, and reads or writes through references. Most tests walk a local table
 * of named cases and set a trace for the row, so a failure says which one broke. Expected failures
 * run inside a lambda handed to NumberOf, whose result is compared with an error number. Object
 * lifetimes are followed in two ways: a counter bumped by a small test object, and reference
 * counts read with RefsOf. Reference cases point at local variables, which therefore have to stay
 * in scope for as long as the table is used.
 */
#include "platform/automation/variant.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <compare>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/test_support.h"
#include "platform/automation/testdata/temp_dir.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {
namespace {

using testing_support::NumberOf;
using testing_support::RefsOf;

// A minimal automation object that reports how many of its kind are alive.
class Probe : public DispatchObject {
 public:
  // Builds the class description once, on first use, and hands the same one to every Probe. The
  // constructor passes it to the base by reference, so it has to live in static storage, not in a
  // temporary.
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      TypeLibraryBuilder b("ProbeLib", Guid::FromString("7A0E3C1D-5B11-4F0C-9E8A-1D2B3C4D5E01"));
      b.Interface("_Probe", Guid::FromString("7A0E3C1D-5B11-4F0C-9E8A-1D2B3C4D5E02"))
          .Get("Tag", VT_I4);
      b.CoClass("Probe", Guid::FromString("7A0E3C1D-5B11-4F0C-9E8A-1D2B3C4D5E03")).Implements("_Probe");
      auto lib = b.Build();
      DispatchClass c(lib->Find("_Probe"), lib->Find("Probe"));
      // The handler is bound by name, so this string has to match the property declared on the
      // interface above.
      c.On<Probe>("Tag", InvokeKind::PropertyGet,
                  [](Probe& self, CallArgs&) { return Variant(self.m_Tag); });
      return c;
    }();
    return cls;
  }
  // The counter is borrowed, not owned: it has to outlive the object, because the destructor
  // writes to it. Tests declare the int before any handle for that reason.
  Probe(int* alive, std::int32_t tag) : DispatchObject(Class()), m_Alive(alive), m_Tag(tag) {
    ++*m_Alive;
  }

 protected:
  // Protected, so a Probe can't sit on the stack or be deleted from outside; it dies when its last
  // reference goes. A count that returns to 0 therefore shows both that nothing leaked and that
  // nothing was destroyed twice.
  ~Probe() override { --*m_Alive; }

 private:
  int* m_Alive;
  std::int32_t m_Tag;
};

// Builds a one-dimensional array whose indexes start at lowerBound. With {4, 5} and a lower bound
// of 1, index 1 holds 4 and index 2 holds 5.
Variant MakeI4Array(std::initializer_list<std::int32_t> values, std::int32_t lowerBound = 0) {
  // A dimension is given as lower bound and element count, not as lower and upper bound.
  auto a = SafeArray::Create(VT_I4, {{lowerBound, static_cast<std::uint32_t>(values.size())}});
  std::int32_t i = lowerBound;
  for (std::int32_t v : values) a->Put({i++}, Variant(v));
  return Variant(std::move(a));
}

// Parses a literal for a case table. A bad literal records a failure and yields a zero decimal
// instead of dereferencing an empty optional, so the rest of the table is still built and run.
Variant DecimalOf(std::string_view text) {
  auto d = Decimal::Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return Variant(d.value_or(Decimal{}));
}

// Same arrangement as DecimalOf: a literal that doesn't parse fails the test but still gives a
// usable default date.
Date DateOf(std::string_view text) {
  auto d = Date::Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Date{});
}

// TypeCode looks through references to the final value and drops the reference flag, but keeps the
// array flag. Type, checked at the end, is the one that still shows that a variant is a reference.
TEST(VariantTypeCode, ReportsWhatCallersSee) {
  std::int32_t n = 5;
  double r = 1.5;
  ComPtr<Dispatch> cell;
  ComPtr<Unknown> unknownCell;
  HResult code = E_FAIL;
  // Left null on purpose: a reference to an array variable has to report its element type even
  // when there is no array to ask.
  std::unique_ptr<SafeArray> arrayVariable;
  Variant str("text");
  // Gives the table a two-step chain: a reference to this variant leads to another reference, then
  // to the double. The expected answer is the double's type, so stopping after one step would
  // fail.
  Variant refToDouble = Variant::ByRef(&r);
  Variant array = MakeI4Array({1, 2});
  auto variants = SafeArray::Create(VT_VARIANT, {{0, 1}});
  Variant variantArray(std::move(variants));
  const struct {
    const char* name;
    Variant value;
    VarType expected;
  } cases[] = {
      {"empty", Variant(), VT_EMPTY},
      {"null", Variant::Null(), VT_NULL},
      {"i4", Variant(std::int32_t{1}), VT_I4},
      {"ui1", Variant(std::uint8_t{1}), VT_UI1},
      {"bool", Variant(true), VT_BOOL},
      {"currency", Variant(Currency{10000}), VT_CY},
      {"missing", Variant::Missing(), VT_ERROR},
      {"null object", Variant(static_cast<Dispatch*>(nullptr)), VT_DISPATCH},
      {"reference to i4", Variant::ByRef(&n), VT_I4},
      {"reference to object cell", Variant::ByRef(&cell), VT_DISPATCH},
      {"reference to variant holding string", Variant::ByRef(&str), VT_BSTR},
      {"reference to variant holding a reference", Variant::ByRef(&refToDouble), VT_R8},
      {"array of i4", array, VT_ARRAY | VT_I4},
      {"reference to variant holding array", Variant::ByRef(&variantArray), VT_ARRAY | VT_VARIANT},
      {"unsized array", Variant::UnsizedArray(VT_BSTR), VT_ARRAY | VT_BSTR},
      {"reference to unknown cell", Variant::ByRef(&unknownCell), VT_UNKNOWN},
      {"reference to error", Variant::ByRefError(&code), VT_ERROR},
      {"reference to array variable", Variant::ByRef(&arrayVariable, VT_R8), VT_ARRAY | VT_R8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.TypeCode(), c.expected);
    EXPECT_FALSE(HasFlag(c.value.TypeCode(), VT_BYREF));
  }
  // The same kind of reference gives VT_I4 from TypeCode and VT_BYREF | VT_I4 from Type, so code
  // that must tell references apart has to ask Type or IsByRef.
  EXPECT_EQ(Variant::ByRef(&n).Type(), VT_BYREF | VT_I4);
}

// Singles are written with 7 significant digits and doubles with 15, which is why 16777216 as a
// single becomes 1.677722E+07 and 0.1 + 0.2 becomes 0.3. Trailing zeros go, and negative zero
// loses its sign.
TEST(VariantToString, RendersEveryScalarType) {
  std::int32_t n = -7;
  Variant str("inner");
  // Currency counts ten-thousandths, so 12500 is 1.25. In a date before day zero the fraction
  // still counts forward from midnight: -1.25 is day -1, 1899-12-29, plus a quarter day, 06:00.
  // Hence -1.99999999999 rounds up to the midnight that begins 1899-12-30, and -0.99999999999,
  // which lies in day zero, to 1899-12-31.
  const struct {
    const char* name;
    Variant value;
    std::string expected;
  } cases[] = {
      {"empty", Variant(), ""},
      {"i2 min", Variant(std::int16_t{-32768}), "-32768"},
      {"i4 min", Variant(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {"i4 positive", Variant(std::int32_t{5}), "5"},
      {"i1", Variant(std::int8_t{-5}), "-5"},
      {"ui1", Variant(std::uint8_t{255}), "255"},
      {"string unchanged", Variant(" a b "), " a b "},
      {"empty string", Variant(""), ""},
      {"true", Variant(true), "True"},
      {"false", Variant(false), "False"},
      {"single 1.1", Variant(1.1f), "1.1"},
      {"single 0.1", Variant(0.1f), "0.1"},
      {"single -2.5", Variant(-2.5f), "-2.5"},
      {"single past 7 digits", Variant(16777216.0f), "1.677722E+07"},
      {"single 1/3", Variant(1.0f / 3.0f), "0.3333333"},
      {"double 0.1", Variant(0.1), "0.1"},
      {"double 0.1+0.2", Variant(0.1 + 0.2), "0.3"},
      {"double 1/3", Variant(1.0 / 3.0), "0.333333333333333"},
      {"double 2", Variant(2.0), "2"},
      {"double 1e20", Variant(1e20), "1E+20"},
      {"double 1e15", Variant(1e15), "1E+15"},
      {"double 15 digits", Variant(123456789012345.0), "123456789012345"},
      {"double small", Variant(1e-5), "1E-05"},
      {"double -1.5", Variant(-1.5), "-1.5"},
      {"double negative zero", Variant(-0.0), "0"},
      {"currency 1.25", Variant(Currency{12500}), "1.25"},
      {"currency -0.0001", Variant(Currency{-1}), "-0.0001"},
      {"currency 3", Variant(Currency{30000}), "3"},
      {"currency min", Variant(Currency{std::numeric_limits<std::int64_t>::min()}),
       "-922337203685477.5808"},
      {"date", Variant(DateOf("2026-12-22")), "2026-12-22"},
      {"date and time", Variant(DateOf("2026-12-22T10:30:00")), "2026-12-22T10:30:00"},
      {"date zero", Variant(Date{0}), "1899-12-30"},
      {"date before zero with time", Variant(Date{-1.25}), "1899-12-29T06:00:00"},
      {"date before zero rounding up to midnight", Variant(Date{-1.99999999999}), "1899-12-30"},
      {"day zero late at night rounding up", Variant(Date{-0.99999999999}), "1899-12-31"},
      {"decimal", Variant(*Decimal::Parse("-12.50")), "-12.5"},
      {"reference to i4", Variant::ByRef(&n), "-7"},
      {"reference to variant", Variant::ByRef(&str), "inner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.ToString(), c.expected);
    // Appending gives the same text after what is there.
    std::string appended = "x: ";
    // Starting from a non-empty string catches an append that overwrites or clears what the caller
    // already had.
    c.value.AppendString(appended);
    EXPECT_EQ(appended, "x: " + c.expected);
  }
}

TEST(VariantToString, AppendingWritesWhatToStringWrites) {
  // The appended forms of integers, strings and Booleans are written apart
  // from ToString: every digit count, both signs and every width's limits.
  std::vector<Variant> values;
  // The counter is 64 bits wide because the last step multiplies 1,000,000,000 by ten before the
  // loop condition ends it, which would overflow 32 bits.
  for (std::int64_t p = 1; p <= 1'000'000'000; p *= 10) {
    // Straddles the places where the digit count changes: for p = 10 it adds 9, 10, 11, -9, -10
    // and -11. The largest magnitude is 1,000,000,001, so the cast to 32 bits loses nothing.
    for (std::int64_t n : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) values.emplace_back(static_cast<std::int32_t>(n));
  }
  // The lowest value has no positive counterpart in 32 bits, so a digit writer that simply negates
  // its input would go wrong on it.
  for (std::int32_t n : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1,
                         std::numeric_limits<std::int32_t>::max()})
    values.emplace_back(n);
  for (std::int16_t n : {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{32767}})
    values.emplace_back(n);
  for (std::uint8_t n : {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{10}, std::uint8_t{99}, std::uint8_t{100},
                         std::uint8_t{255}})
    values.emplace_back(n);
  for (std::int8_t n : {std::int8_t{-128}, std::int8_t{-10}, std::int8_t{-1}, std::int8_t{127}}) values.emplace_back(n);
  values.emplace_back(true);
  values.emplace_back(false);
  values.push_back(Variant::FromBool(1));  // not VARIANT_TRUE, still true
  values.emplace_back("");
  // The length is passed explicitly because a plain character pointer would end the text at the
  // embedded zero. All 10 characters have to survive both ways of writing.
  values.emplace_back(std::string("nul\0inside", 10));
  values.emplace_back(std::string(100, 'w'));
  std::int32_t n = -42;
  std::string referred = "through a reference";
  Variant inner(std::int32_t{-2147483647});
  // Adds a second step, so the list covers a reference to a variant that is itself a reference.
  // The variables referred to here are locals of the test and stay alive through the loops below.
  Variant outer = Variant::ByRef(&inner);
  values.push_back(Variant::ByRef(&n));
  values.push_back(Variant::ByRef(&referred));
  values.push_back(Variant::ByRef(&inner));
  values.push_back(Variant::ByRef(&outer));
  for (const Variant& v : values) {
    // ToString serves as the yardstick for the other two routes, AppendString and ShortText. Its
    // own output is checked against fixed text in the table test above and against the standard
    // library at the end of this one.
    const std::string expected = v.ToString();
    SCOPED_TRACE(std::string(VarTypeName(v.TypeCode())) + " " + expected);
    std::string empty;
    v.AppendString(empty);
    EXPECT_EQ(empty, expected);
    // After text already there, of every length up to past what a string
    // holds inline: each fills the string to or past its capacity.
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string before(length, 'p');
      std::string appended = before;
      v.AppendString(appended);
      EXPECT_EQ(appended, before + expected);
      // Looks at the terminator itself, since comparing the strings only covers the characters
      // before it. An append that writes into the buffer directly has to leave the zero in place.
      EXPECT_EQ(appended.c_str()[appended.size()], '\0');
    }
    // The short form, where there is one, is the same text; a value held
    // by reference has none.
    char room[Variant::kShortTextRoom];
    const std::optional<std::string_view> text = v.ShortText(room);
    // This equality holds because the values in the list that aren't references are integers,
    // strings or Booleans, the kinds that have a short form. Adding a double or a date to the list
    // would break it.
    EXPECT_EQ(text.has_value(), !v.IsByRef());
    if (text) {
      EXPECT_EQ(*text, expected);
    }
  }
  char room[Variant::kShortTextRoom];
  // No short form doesn't mean no text: apart from Null, these values all convert with ToString.
  // Callers have to treat an empty result as a cue to take the general route, not as a failure.
  for (const Variant& v : {Variant(1.5), Variant(), Variant::Null(), Variant(Date{2.0}), Variant(Currency{12})}) {
    SCOPED_TRACE(VarTypeName(v.TypeCode()));
    EXPECT_FALSE(v.ShortText(room).has_value());
  }
  // The integers' digits are the standard library's.
  EXPECT_EQ(Variant(std::numeric_limits<std::int32_t>::min()).ToString(), "-2147483648");
  for (const Variant& v : values) {
    // Type, not TypeCode, so references to integers are skipped as well as the narrower integers;
    // the loop compares just the values that hold 32 bits themselves.
    if (v.Type() != VT_I4) continue;
    std::string appended;
    v.AppendString(appended);
    EXPECT_EQ(appended, std::to_string(v.I4()));
  }
}

// Covers the ways text gets in, by copy, by move, from a view and from a character pointer, then
// checks that copying the variant keeps the text too.
TEST(VariantString, EveryWayOfMakingOneHoldsTheText) {
  // Empty, kept inline, and long enough for storage of its own.
  for (const std::string& text : {std::string(), std::string("Item 12"), std::string(200, 'x')}) {
    SCOPED_TRACE(text.size());
    std::string kept = text;
    // Built from a named string, so it has to copy. The check that follows would catch a
    // constructor that moved out of its argument.
    const Variant copied(kept);
    EXPECT_EQ(kept, text) << "a copy leaves its source";
    std::string given = text;
    const Variant moved(std::move(given));
    // The braces matter: with parentheses the line would be read as the declaration of a function
    // taking a string_view parameter named text.
    const Variant fromView{std::string_view(text)};
    const Variant fromChars(text.c_str());
    for (const Variant* v : {&copied, &moved, &fromView, &fromChars}) {
      EXPECT_EQ(v->Type(), VT_BSTR);
      EXPECT_EQ(v->Bstr(), text);
      // Both ways of copying are tried on strings here, because CopyObjectFirst, in spite of its
      // name, has to work for values that aren't objects.
      EXPECT_EQ(Variant(*v).Bstr(), text);
      EXPECT_EQ(Variant::CopyObjectFirst(*v).Bstr(), text);
    }
  }
}

// Null has an error number of its own, while errors, objects and arrays give a type mismatch. A
// date outside the calendar is an overflow, since its type does have a text form and only the
// value is out of range.
TEST(VariantToString, ValuesWithoutStringFormFail) {
  // Declared before the object and the table, so it is destroyed after them and the object's
  // destructor can still write to it.
  int alive = 0;
  ComPtr<Probe> obj = MakeObject<Probe>(&alive, 1);
  const struct {
    const char* name;
    Variant value;
    std::int32_t error;
  } cases[] = {
      {"null", Variant::Null(), kErrInvalidUseOfNull},
      {"error value", Variant::Error(E_FAIL), kErrTypeMismatch},
      {"missing", Variant::Missing(), kErrTypeMismatch},
      {"object", Variant(obj.Get()), kErrTypeMismatch},
      {"null object", Variant(static_cast<Dispatch*>(nullptr)), kErrTypeMismatch},
      {"unknown", Variant::FromUnknown(obj.Get()->AsDispatch()), kErrTypeMismatch},
      {"array", MakeI4Array({1}), kErrTypeMismatch},
      {"unsized array", Variant::UnsizedArray(VT_I4), kErrTypeMismatch},
      {"date past the year 9999", Variant(Date{1e300}), kErrOverflow},
      {"date before the year 100", Variant(Date{-1e7}), kErrOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf([&] { (void)c.value.ToString(); }), c.error);
    std::string appended;
    // Appending has to fail with the same number as ToString, so a caller can switch between the
    // two without changing its error handling.
    EXPECT_EQ(NumberOf([&] { c.value.AppendString(appended); }), c.error);
  }
}

TEST(VariantToString, DoubleTextReadsBackAtFifteenDigits) {
  // Whatever the text, it is the shortest one whose value rounds to the same
  // fifteen significant digits as the original.
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 6.02214076e23, 9007199254740993.0,
                           -987654.321, 0.000123456789012345};
  for (double v : values) {
    SCOPED_TRACE(v);
    std::string text = Variant(v).ToString();
    // strtod follows LC_NUMERIC and expects a decimal point, so this relies on the process being
    // in the \"C\" locale. The comma locale class further down switches back to it when it is
    // destroyed.
    double back = std::strtod(text.c_str(), nullptr);
    char a[32], b[32];
    // One digit before the point and 14 after give 15 significant digits. Two doubles that print
    // alike this way agree to the precision the text promises.
    std::snprintf(a, sizeof a, "%.14e", v);
    std::snprintf(b, sizeof b, "%.14e", back);
    EXPECT_STREQ(a, b) << text;
    // Exponents are written with a capital E, as in 1E+20, so a lower-case e would mean the C
    // library's form had leaked through.
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
  }
}

// Halves go to the even neighbour in every numeric form: 2.5 gives 2, 3.5 gives 4, and
// Currency{25000}, which is 2.5, gives 2. True converts to -1 and Empty to 0.
TEST(VariantToInt32, ConvertsEveryNumericForm) {
  std::int16_t i2 = -300;
  std::int32_t i4 = -2147483647;
  Variant held(std::int32_t{77});
  Variant twelve("12");
  // The decimal just past a tie differs from 2.5 only in its 28th decimal, so going through a
  // double would lose the difference and give 2 instead of 3. The range is checked after rounding:
  // -2147483648.5 is a tie, goes to the even -2147483648 and just fits.
  const struct {
    const char* name;
    Variant value;
    std::int32_t expected;
  } cases[] = {
      {"i2", Variant(std::int16_t{-5}), -5},
      {"i4", Variant(std::int32_t{123456}), 123456},
      {"i1", Variant(std::int8_t{-128}), -128},
      {"ui1", Variant(std::uint8_t{200}), 200},
      {"2.5 rounds to even", Variant(2.5), 2},
      {"3.5 rounds to even", Variant(3.5), 4},
      {"-2.5 rounds to even", Variant(-2.5), -2},
      {"-3.5 rounds to even", Variant(-3.5), -4},
      {"2.6 rounds up", Variant(2.6), 3},
      {"single 1.5", Variant(1.5f), 2},
      {"currency 2.5", Variant(Currency{25000}), 2},
      {"currency 1.5", Variant(Currency{15000}), 2},
      {"currency -0.4", Variant(Currency{-4000}), 0},
      {"date", Variant(Date{1.5}), 2},
      {"decimal", Variant(*Decimal::Parse("7.5")), 8},
      {"decimal tie at 28 decimals", Variant(*Decimal::Parse("3.5000000000000000000000000000")), 4},
      {"decimal just past a tie", Variant(*Decimal::Parse("2.5000000000000000000000000001")), 3},
      {"decimal lowest", Variant(*Decimal::Parse("-2147483648.4")), std::numeric_limits<std::int32_t>::min()},
      {"true", Variant(true), -1},
      {"false", Variant(false), 0},
      {"empty", Variant(), 0},
      {"string with blanks", Variant(" 42 "), 42},
      {"negative string", Variant("-7"), -7},
      {"string with sign", Variant("+8"), 8},
      {"fraction string", Variant("2.5"), 2},
      {"exponent string", Variant("1e3"), 1000},
      {"lowest after rounding", Variant(-2147483648.5), std::numeric_limits<std::int32_t>::min()},
      {"highest", Variant(2147483647.4), std::numeric_limits<std::int32_t>::max()},
      {"reference to i2", Variant::ByRef(&i2), -300},
      {"reference to i4", Variant::ByRef(&i4), -2147483647},
      {"reference to variant holding i4", Variant::ByRef(&held), 77},
      {"reference to variant holding string", Variant::ByRef(&twelve), 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.ToInt32(), c.expected);
  }
}

// Text that isn't a number is a mismatch, but text that is a number too large for the type is an
// overflow, as with 3000000000. An empty string fails, although an Empty variant converts to 0.
TEST(VariantToInt32, FailsWithTheRightNumber) {
  int alive = 0;
  ComPtr<Probe> obj = MakeObject<Probe>(&alive, 1);
  // 2147483647.5 is a tie whose even neighbour is 2147483648, one past the top, so it overflows
  // where 2147483647.4 does not. Currency{30000000000000} stands for 3,000,000,000, also out of
  // range. Not-a-number has no place in the range and is reported as overflow too.
  const struct {
    const char* name;
    Variant value;
    std::int32_t error;
  } cases[] = {
      {"word", Variant("x"), kErrTypeMismatch},
      {"empty string", Variant(""), kErrTypeMismatch},
      {"two numbers", Variant("1 2"), kErrTypeMismatch},
      {"bare exponent", Variant("1e"), kErrTypeMismatch},
      {"hex prefix", Variant("0x10"), kErrTypeMismatch},
      {"error value", Variant::Error(E_FAIL), kErrTypeMismatch},
      {"missing", Variant::Missing(), kErrTypeMismatch},
      {"object", Variant(obj.Get()), kErrTypeMismatch},
      {"null object", Variant(static_cast<Dispatch*>(nullptr)), kErrTypeMismatch},
      {"array", MakeI4Array({1}), kErrTypeMismatch},
      {"just past the top after rounding", Variant(2147483647.5), kErrOverflow},
      {"below the bottom", Variant(-2147483649.0), kErrOverflow},
      {"huge", Variant(1e300), kErrOverflow},
      {"not a number", Variant(std::nan("")), kErrOverflow},
      {"string too large", Variant("3000000000"), kErrOverflow},
      {"currency too large", Variant(Currency{30000000000000}), kErrOverflow},
      {"null", Variant::Null(), kErrInvalidUseOfNull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf([&] { (void)c.value.ToInt32(); }), c.error);
  }
}

// True takes part as -1, so it equals -1 but not 1. Empty equals both an empty string and zero,
// while Null equals nothing, not even another Null, and gives false without failing. Objects
// compare by identity, and text against a number compares as a number.
TEST(VariantEquals, ComparesAutomationValues) {
  int alive = 0;
  ComPtr<Probe> a = MakeObject<Probe>(&alive, 1);
  ComPtr<Probe> b = MakeObject<Probe>(&alive, 2);
  // Holds the same object as a, so a reference to this cell has to compare equal to a variant that
  // holds the object directly.
  ComPtr<Dispatch> cell(a.Get());
  std::int32_t five = 5;
  // The decimal rows differ in digits a double can't keep. 2147483647.000000000000000001 has 28
  // significant digits, so turning both sides into floating point would wrongly make it equal to
  // 2147483647.
  const struct {
    const char* name;
    Variant left;
    Variant right;
    bool expected;
  } cases[] = {
      {"i2 and r8", Variant(std::int16_t{5}), Variant(5.0), true},
      {"r8 and currency", Variant(5.0), Variant(Currency{50000}), true},
      {"currency and ui1", Variant(Currency{50000}), Variant(std::uint8_t{5}), true},
      {"i4 and reference to i4", Variant(std::int32_t{5}), Variant::ByRef(&five), true},
      {"true and -1", Variant(true), Variant(std::int32_t{-1}), true},
      {"true and 1", Variant(true), Variant(std::int32_t{1}), false},
      {"false and 0", Variant(false), Variant(std::int16_t{0}), true},
      {"different numbers", Variant(std::int32_t{5}), Variant(5.5), false},
      {"same text", Variant("abc"), Variant("abc"), true},
      {"text differs in case", Variant("abc"), Variant("ABC"), false},
      {"numeric text and number", Variant("5"), Variant(std::int32_t{5}), true},
      {"empty and empty string", Variant(), Variant(""), true},
      {"empty string and empty", Variant(""), Variant(), true},
      {"empty and text", Variant(), Variant("a"), false},
      {"empty and zero", Variant(), Variant(std::int32_t{0}), true},
      {"empty and empty", Variant(), Variant(), true},
      {"null and null", Variant::Null(), Variant::Null(), false},
      {"null and zero", Variant::Null(), Variant(std::int32_t{0}), false},
      {"empty string and null", Variant(""), Variant::Null(), false},
      {"same object", Variant(a.Get()), Variant(a.Get()), true},
      {"object and reference to its cell", Variant(a.Get()), Variant::ByRef(&cell), true},
      {"different objects", Variant(a.Get()), Variant(b.Get()), false},
      {"null objects", Variant(static_cast<Dispatch*>(nullptr)), Variant(static_cast<Dispatch*>(nullptr)),
       true},
      // Decimals compare exactly, scales aligned.
      {"decimals at scales 9 and 23", DecimalOf("61.379518329"), DecimalOf("61.37951832900000000000000"), true},
      {"decimals a unit apart in the 28th place", DecimalOf("1.0000000000000000000000000001"), DecimalOf("1"),
       false},
      {"the largest decimal and one below it", DecimalOf("79228162514264337593543950335"),
       DecimalOf("79228162514264337593543950334"), false},
      {"decimal and long", DecimalOf("2147483647.000000000000000000"), Variant(std::int32_t{2147483647}), true},
      {"decimal and long past the long double digits", DecimalOf("2147483647.000000000000000001"),
       Variant(std::int32_t{2147483647}), false},
      {"decimal and currency", DecimalOf("922337203685477.58070"), Variant(Currency{INT64_MAX}), true},
      {"decimal and currency a little apart", DecimalOf("922337203685477.5807000001"), Variant(Currency{INT64_MAX}),
       false},
      {"negative zero decimal and zero", Variant(Decimal{0, true, 0, 0}), Variant(std::int16_t{0}), true},
      {"decimal and decimal text", DecimalOf("1.5"), Variant("1.50"), true},
      {"decimal and true", DecimalOf("-1.0"), Variant(true), true},
      {"decimal and double", DecimalOf("0.5"), Variant(0.5), true},
      {"decimal and exponent text", DecimalOf("1000"), Variant("1e3"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Equals(c.left, c.right), c.expected);
  }
}

// Values with different numbers of decimals have to be brought to a common scale before their
// digits can be compared. The sign of a zero is ignored, so -0 equals 0.000.
TEST(DecimalCompare, OrdersExactlyAcrossScales) {
  // 79228162514264337593543950335 is the largest 96-bit number. The row that sets it against the
  // same digits with one decimal place needs it multiplied by ten to align the scales, which no
  // longer fits in 96 bits, so the comparison needs more room than a Decimal has.
  const struct {
    const char* left;
    const char* right;
    std::strong_ordering expected;
  } cases[] = {
      {"1.5", "1.50", std::strong_ordering::equal},
      {"-0", "0.000", std::strong_ordering::equal},
      {"0.0000000000000000000000000001", "0", std::strong_ordering::greater},
      {"-0.0000000000000000000000000001", "0", std::strong_ordering::less},
      {"79228162514264337593543950335", "7922816251426433759354395033.5", std::strong_ordering::greater},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950334", std::strong_ordering::greater},
      {"-2", "-1.9999999999999999999999999999", std::strong_ordering::less},
      {"-1.5", "1.5", std::strong_ordering::less},
      {"61.379518329", "61.37951832900000000000000", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " against " + c.right);
    const Decimal a = *Decimal::Parse(c.left), b = *Decimal::Parse(c.right);
    EXPECT_TRUE(Decimal::Compare(a, b) == c.expected);
    // The spaceship operator binds tighter than ==, so this compares the swapped result with 0 <=>
    // expected, which is the expected ordering reversed: greater becomes less and equal stays
    // equal.
    EXPECT_TRUE(Decimal::Compare(b, a) == 0 <=> c.expected);
  }
}

// These pairs raise a mismatch instead of comparing as unequal. Two Missing values fail as well,
// so callers have to check for error values before calling Equals.
TEST(VariantEquals, ValuesThatCannotBeComparedFail) {
  int alive = 0;
  ComPtr<Probe> a = MakeObject<Probe>(&alive, 1);
  const struct {
    const char* name;
    Variant left;
    Variant right;
  } cases[] = {
      {"array and number", MakeI4Array({1}), Variant(std::int32_t{1})},
      {"error values", Variant::Missing(), Variant::Missing()},
      {"object and number", Variant(a.Get()), Variant(std::int32_t{1})},
      {"word and number", Variant("x"), Variant(std::int32_t{1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf([&] { (void)Equals(c.left, c.right); }), kErrTypeMismatch);
  }
}

// The answer depends on the type, not on whether there is an object: a null dispatch pointer
// counts, and so does a reference to an empty cell. An object held as VT_UNKNOWN does not, even
// when it is the same object.
TEST(VariantIsObject, OnlyDispatchReferences) {
  int alive = 0;
  ComPtr<Probe> a = MakeObject<Probe>(&alive, 1);
  ComPtr<Dispatch> cell;
  Variant holder(a.Get());
  const struct {
    const char* name;
    Variant value;
    bool expected;
  } cases[] = {
      {"object", Variant(a.Get()), true},
      {"null object", Variant(static_cast<Dispatch*>(nullptr)), true},
      {"reference to empty cell", Variant::ByRef(&cell), true},
      {"reference to variant holding object", Variant::ByRef(&holder), true},
      {"unknown", Variant::FromUnknown(a.Get()->AsDispatch()), false},
      {"i4", Variant(std::int32_t{1}), false},
      {"empty", Variant(), false},
      {"array", MakeI4Array({1}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsObject(c.value), c.expected);
  }
}

// A store through a typed reference converts to the type of the variable, under the same rules as
// ToInt32, so 2.5 arrives as 2. Conversion has to finish before anything is written, otherwise a
// failed store would leave a changed variable behind.
TEST(VariantByRef, StoreThroughConvertsToTheReferentsType) {
  std::int32_t n = 1;
  Variant ref = Variant::ByRef(&n);
  ref.StoreThrough(Variant("12"));
  EXPECT_EQ(n, 12);
  ref.StoreThrough(Variant(2.5));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(NumberOf([&] { ref.StoreThrough(Variant("x")); }), kErrTypeMismatch);
  EXPECT_EQ(n, 2) << "a failed conversion writes nothing";
  EXPECT_EQ(NumberOf([&] { ref.StoreThrough(Variant(1e10)); }), kErrOverflow);
  EXPECT_EQ(n, 2);

  std::string s = "old";
  // The reference is a temporary, but the write lands in s, so the result is still there after the
  // statement ends.
  Variant::ByRef(&s).StoreThrough(Variant(std::int32_t{-5}));
  EXPECT_EQ(s, "-5");

  VariantBool b = VARIANT_FALSE;
  Variant::ByRefBool(&b).StoreThrough(Variant(std::int32_t{3}));
  // The 3 isn't stored as such: a nonzero number becomes VARIANT_TRUE, so code that compares the
  // variable with that constant keeps working.
  EXPECT_EQ(b, VARIANT_TRUE);

  Currency cy;
  Variant::ByRef(&cy).StoreThrough(Variant("1.25"));
  EXPECT_EQ(cy.Scaled, 12500);
}

// Stores value through a reference to a cell between guard bytes, then reads
// it back through the reference.
template <class T, class MakeRef>
void ExpectStoredAsItsOwnBytes(const char* name, const Variant& value, VarType type, MakeRef makeRef) {
  SCOPED_TRACE(name);
  // The 16-byte front guard keeps the cell right behind it for the alignments of ordinary types,
  // and the rear guard, made of bytes, follows the cell directly. A write that is one byte too
  // wide therefore hits a guard and not unused padding.
  struct Guarded {
    unsigned char Before[16];
    T Cell;
    unsigned char After[16];
  } g;
  std::memset(g.Before, 0xA5, sizeof g.Before);
  std::memset(g.After, 0xA5, sizeof g.After);
  g.Cell = T{};
  Variant ref = makeRef(&g.Cell);
  ref.StoreThrough(value);
  // Value follows the reference and returns a plain variant, so the checks below look at what was
  // really stored in the cell.
  const Variant back = ref.Value();
  EXPECT_FALSE(back.IsByRef());
  EXPECT_EQ(back.TypeCode(), type);
  // Error values can't go through Equals, which fails on them with a type mismatch, so their codes
  // are compared directly.
  if (type == VT_ERROR) {
    EXPECT_EQ(back.ErrorCode(), value.ErrorCode());
  } else {
    EXPECT_TRUE(Equals(back, value)) << back.ToString();
  }
  for (unsigned char c : g.Before) EXPECT_EQ(c, 0xA5) << "a byte before the cell changed";
  for (unsigned char c : g.After) EXPECT_EQ(c, 0xA5) << "a byte after the cell changed";
}

// The payloads are picked so that a wrong width or sign would show: -70000 doesn't fit in 16 bits,
// 200 read as a signed byte would be -56, and -100 read as an unsigned byte would be 156.
TEST(VariantByRef, PlainPayloadsMoveAsTheirOwnBytes) {
  // Picks the ByRef overload from the pointer's type. Error codes and Booleans don't use it: they
  // pass their own lambdas, which call ByRefError and ByRefBool.
  auto ref = [](auto* p) { return Variant::ByRef(p); };
  ExpectStoredAsItsOwnBytes<std::int16_t>("I2", Variant(std::int16_t{-2}), VT_I2, ref);
  ExpectStoredAsItsOwnBytes<std::int32_t>("I4", Variant(std::int32_t{-70000}), VT_I4, ref);
  ExpectStoredAsItsOwnBytes<float>("R4", Variant(1.5f), VT_R4, ref);
  ExpectStoredAsItsOwnBytes<double>("R8", Variant(-0.125), VT_R8, ref);
  ExpectStoredAsItsOwnBytes<Currency>("CY", Variant(Currency{-123456789}), VT_CY, ref);
  ExpectStoredAsItsOwnBytes<Date>("DATE", Variant(Date{46000.5}), VT_DATE, ref);
  ExpectStoredAsItsOwnBytes<HResult>("ERROR", Variant::Error(DISP_E_PARAMNOTFOUND), VT_ERROR,
                                     [](HResult* p) { return Variant::ByRefError(p); });
  ExpectStoredAsItsOwnBytes<VariantBool>("BOOL", Variant(true), VT_BOOL,
                                         [](VariantBool* p) { return Variant::ByRefBool(p); });
  // The lowest decimal has all 96 bits of its digits set as well as the sign, so losing any part
  // of the value on the way would change it.
  ExpectStoredAsItsOwnBytes<Decimal>("DECIMAL", Variant(*Decimal::Parse("-79228162514264337593543950335")),
                                     VT_DECIMAL, ref);
  ExpectStoredAsItsOwnBytes<std::int8_t>("I1", Variant(std::int8_t{-100}), VT_I1, ref);
  ExpectStoredAsItsOwnBytes<std::uint8_t>("UI1", Variant(std::uint8_t{200}), VT_UI1, ref);
}

// A reference to a whole variant has no fixed type to convert to, so a store changes both type and
// value. This differs from a reference to an int, where the text would have been converted or
// refused.
TEST(VariantByRef, ReferenceToVariantIsReplacedWhole) {
  Variant target(std::int32_t{1});
  Variant ref = Variant::ByRef(&target);
  ref.StoreThrough(Variant("now text"));
  EXPECT_EQ(target.Type(), VT_BSTR);
  EXPECT_EQ(target.Bstr(), "now text");

  // A reference stored into a plain variant stores what it refers to.
  std::int32_t n = 9;
  Variant plain;
  // plain isn't a reference, so the store goes into plain itself. The source is resolved first;
  // otherwise plain would end up holding a pointer to n instead of the 9.
  plain.StoreThrough(Variant::ByRef(&n));
  EXPECT_FALSE(plain.IsByRef());
  EXPECT_EQ(plain.I4(), 9);
}

TEST(VariantByRef, LongChainsOfReferencesToVariants) {
  // Each link refers to the one before; the first holds the value.
  std::vector<Variant> chain(1000000);
  chain[0] = Variant(std::int32_t{3});
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i] = Variant::ByRef(&chain[i - 1]);
  const Variant& end = chain.back();
  EXPECT_EQ(end.TypeCode(), VT_I4);
  EXPECT_EQ(end.ToString(), "3");
  EXPECT_EQ(end.Value().Type(), VT_I4);
  // The store travels to the far end of the chain and replaces the integer there with the string
  // \"4\". The links between stay references, so reading from the end afterwards still reaches the
  // new value and converts it to 4.
  chain.back().StoreThrough(Variant("4"));
  EXPECT_EQ(chain[0].Type(), VT_BSTR) << "a reference to a variant replaces it whole";
  EXPECT_EQ(end.ToInt32(), 4);
}

// LC_NUMERIC set to a locale that writes one and a half as "1,5", as a Qt
// program sets it from the environment. Compiled into a directory of the
// test's own when the system has no such locale.
class CommaDecimalLocale {
 public:
  // Tries the installed locales first and runs localedef only if none fits. A failure on the way
  // isn't reported: Active just stays false and the test skips itself.
  CommaDecimalLocale() {
    if (Use()) return;
    const std::string out = (m_Dir / "de_DE.UTF-8").string();
    // The name given to localedef contains a slash, so the result goes to that path and not to the
    // system's locale directory. The array points into out and has to end with a null pointer.
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Sends the child's output and error streams to /dev/null, so the compiler's messages stay out
    // of the test log. The test's own streams are untouched.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Zero means a child was started; with any other result there is nothing to wait for. The
    // const_cast is needed because the call takes pointers to non-const characters.
    if (posix_spawnp(&pid, "localedef", &quiet, nullptr, const_cast<char**>(argv), environ) == 0) {
      // Only needed to collect the child. Whether the locale can be used is settled afterwards by
      // Use, which tries to load it, and not by the exit status.
      int status = 0;
      ::waitpid(pid, &status, 0);
      // Copied into a string because the pointer from getenv may no longer be valid once setenv
      // changes the same variable.
      std::optional<std::string> old;
      if (const char* p = std::getenv("LOCPATH")) old = p;
      ::setenv("LOCPATH", m_Dir.Path().c_str(), 1);
      Use();
      // Puts the variable back as it was, with unset kept apart from set but empty. The chosen
      // locale stays in force, since setlocale has already loaded it by now.
      old ? ::setenv("LOCPATH", old->c_str(), 1) : ::unsetenv("LOCPATH");
    }
    posix_spawn_file_actions_destroy(&quiet);
  }
  // The locale belongs to the whole process, so it has to go back to \"C\" before other tests
  // parse or print numbers. This body runs before the members are destroyed, so the directory
  // still exists when the switch is made.
  ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, "C"); }
  bool Active() const { return m_Active; }

 private:
  bool Use() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      // Finding the name isn't enough: the locale is accepted only if its decimal separator really
      // is a comma, since the test would prove nothing otherwise.
      if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',')
        return m_Active = true;
    }
    // A call in the loop may have succeeded with a locale that was then turned down, so the
    // setting is put back before reporting failure.
    std::setlocale(LC_NUMERIC, "C");
    return false;
  }

  testdata::TempDir m_Dir;
  bool m_Active = false;
};

// Number text has to use a point in both directions, whatever LC_NUMERIC says. A parser that
// followed the locale would stop at the point in 2.75 and give 2, where the row expects 3.
TEST(VariantNumberText, IsTheSameInEveryLocale) {
  // Stays in scope for the whole test, because its destructor switches the locale back.
  CommaDecimalLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma can be had";
  const struct {
    const char* name;
    Variant value;
    VarType target;
    std::string expected;  // the string form of the converted value
  } cases[] = {
      {"double text", Variant(1.5), VT_BSTR, "1.5"},
      {"single text", Variant(0.25f), VT_BSTR, "0.25"},
      {"text to long rounds the fraction", Variant("2.75"), VT_I4, "3"},
      {"text to double", Variant("1.5"), VT_R8, "1.5"},
      {"text with exponent to double", Variant("2.5E-3"), VT_R8, "0.0025"},
      {"double to decimal", Variant(0.125), VT_DECIMAL, "0.125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.ChangeType(c.target).ToString(), c.expected);
  }
  // Comparing text with a number parses the text too, so this path also has to ignore the locale.
  EXPECT_TRUE(Equals(Variant("0.5"), Variant(0.5)));
}

// Copying, assigning or moving a reference carries the link, not the value, so a store through
// either result reaches n. Only Value cuts the link and takes a snapshot.
TEST(VariantByRef, CopiesStayReferences) {
  std::int32_t n = 1;
  Variant ref = Variant::ByRef(&n);
  Variant copy = ref;
  Variant assigned;
  assigned = ref;
  Variant moved = std::move(copy);
  for (Variant* v : {&assigned, &moved}) {
    EXPECT_TRUE(v->IsByRef());
    EXPECT_EQ(v->TypeCode(), VT_I4);
  }
  moved.StoreThrough(Variant(std::int32_t{8}));
  EXPECT_EQ(n, 8);
  assigned.StoreThrough(Variant(std::int32_t{9}));
  EXPECT_EQ(n, 9);
  n = 10;
  EXPECT_EQ(ref.I4(), 10) << "a reference reads its storage live";
  Variant value = ref.Value();
  EXPECT_FALSE(value.IsByRef());
  n = 11;
  // The snapshot was taken while n was 10, so the later change to 11 must not show in it.
  EXPECT_EQ(value.I4(), 10);
}

// A reference to an array variable refers to the owning pointer, not to the array in it, so a
// store can replace the whole array or leave the variable without one.
TEST(VariantByRef, ArrayVariableIsReplacedThroughItsReference) {
  std::unique_ptr<SafeArray> variable;
  Variant ref = Variant::ByRef(&variable, VT_I4);
  EXPECT_EQ(ref.ArrayValue(), nullptr) << "never given a size";
  // With no array to look at, the element type comes from the VT_I4 given when the reference was
  // made.
  EXPECT_EQ(ref.Value().TypeCode(), VT_ARRAY | VT_I4);
  EXPECT_EQ(ref.Value().ArrayValue(), nullptr);

  ref.StoreThrough(MakeI4Array({4, 5}, 1));
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->LBound(1), 1);
  EXPECT_EQ(ref.ArrayValue(), variable.get());
  Variant copy = ref.Value();
  EXPECT_NE(copy.ArrayValue(), variable.get()) << "reading it copies the array";
  // The array was made with a lower bound of 1, so index 2 is its second element, 5. The copy has
  // to keep that bound.
  EXPECT_EQ(copy.ArrayValue()->At(2).I4(), 5);

  // The address is remembered so the check after the failed stores can tell that the very same
  // array is still there, not an equal replacement.
  SafeArray* before = variable.get();
  EXPECT_EQ(NumberOf([&] { ref.StoreThrough(Variant(std::int32_t{1})); }), kErrTypeMismatch);
  // An array of another element type is refused; its elements aren't converted one by one.
  EXPECT_EQ(NumberOf([&] { ref.StoreThrough(Variant(SafeArray::Create(VT_BSTR, {{0, 1}}))); }), kErrTypeMismatch);
  EXPECT_EQ(variable.get(), before) << "a failed store keeps the array";
  ref.StoreThrough(Variant::UnsizedArray(VT_I4));
  EXPECT_EQ(variable, nullptr);

  HResult code = S_OK;
  Variant::ByRefError(&code).StoreThrough(Variant::Missing());
  EXPECT_EQ(code, DISP_E_PARAMNOTFOUND);
}

// The counts here are absolute: a freshly held object has 1, and each further holder adds one. A
// temporary variant passed to StoreThrough takes its own count and gives it back at the end of the
// statement.
TEST(VariantByRef, ObjectCellKeepsCountsRight) {
  // Lives outside the inner block so that it can be read after every handle and variant in the
  // block has gone.
  int alive = 0;
  {
    ComPtr<Dispatch> a(MakeObject<Probe>(&alive, 1));
    ComPtr<Dispatch> b(MakeObject<Probe>(&alive, 2));
    ComPtr<Dispatch> cell = a;
    ASSERT_EQ(RefsOf(a.Get()), 2u);
    Variant ref = Variant::ByRef(&cell);

    // Two things must happen: the cell lets go of a, leaving only the handle's count, and takes
    // one on b. The handle and the cell then make the 2 that is expected for b.
    ref.StoreThrough(Variant(b));
    EXPECT_EQ(cell, b);
    EXPECT_EQ(RefsOf(a.Get()), 1u) << "the old object is released";
    EXPECT_EQ(RefsOf(b.Get()), 2u) << "the new object gets one reference";

    // The count taken for the new value and the one given up for the old belong to the same
    // object, so the total stays at 2.
    ref.StoreThrough(Variant(b));  // the same object again
    EXPECT_EQ(RefsOf(b.Get()), 2u);

    Variant copyOfRef = ref;  // copying a reference adds no count
    EXPECT_EQ(RefsOf(b.Get()), 2u);

    Variant read = ref.Value();  // resolving it does
    EXPECT_EQ(RefsOf(b.Get()), 3u);
    EXPECT_EQ(read.DispatchValue(), b.Get());

    // Emptying the cell drops its count on b. The handle and the variant read still hold it, hence
    // 2.
    ref.StoreThrough(Variant(static_cast<Dispatch*>(nullptr)));
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(RefsOf(b.Get()), 2u);

    EXPECT_EQ(NumberOf([&] { ref.StoreThrough(Variant(std::int32_t{1})); }), kErrTypeMismatch);
    EXPECT_EQ(alive, 2);

    ComPtr<Unknown> unknownCell;
    Variant unknownRef = Variant::ByRef(&unknownCell);
    unknownRef.StoreThrough(Variant(a));
    // The cell and the handle are of different interface types, so their addresses needn't match;
    // Identity is what tells whether they belong to one object.
    EXPECT_EQ(Identity(unknownCell.Get()), Identity(a.Get()));
    EXPECT_EQ(RefsOf(a.Get()), 2u);
    EXPECT_EQ(unknownRef.Value().UnknownValue(), unknownCell.Get());
    unknownCell.Reset();
    EXPECT_EQ(RefsOf(a.Get()), 1u);
  }
  EXPECT_EQ(alive, 0) << "no leak and no double release";
}

// Copy and assignment add one count each, so p, v, copy and assigned make 4. A move hands the
// count over and leaves the total alone.
TEST(VariantObject, CopiesCountReferences) {
  int alive = 0;
  {
    ComPtr<Probe> p = MakeObject<Probe>(&alive, 1);
    Variant v(p.Get());
    EXPECT_EQ(RefsOf(p.Get()->AsDispatch()), 2u);
    {
      Variant copy = v;
      Variant assigned;
      assigned = v;
      EXPECT_EQ(RefsOf(p.Get()->AsDispatch()), 4u);
      Variant moved = std::move(copy);
      EXPECT_EQ(RefsOf(p.Get()->AsDispatch()), 4u);
    }
    EXPECT_EQ(RefsOf(p.Get()->AsDispatch()), 2u);
    // Overwriting an object with a number has to release the object, which leaves only the handle.
    v = Variant(std::int32_t{1});
    EXPECT_EQ(RefsOf(p.Get()->AsDispatch()), 1u);
    // The temporary source is gone after this statement, so the count of 2 is the handle plus unk:
    // the conversion has to take a reference of its own.
    Variant unk = Variant(p.Get()).ChangeType(VT_UNKNOWN);
    EXPECT_EQ(unk.TypeCode(), VT_UNKNOWN);
    EXPECT_EQ(RefsOf(p.Get()->AsDispatch()), 2u);
    Variant back = unk.ChangeType(VT_DISPATCH);
    EXPECT_EQ(back.DispatchValue(), p.Get()->AsDispatch());
  }
  EXPECT_EQ(alive, 0);
}

// Takes each kind of object value, null ones included, through the ways of copying, moving and
// clearing, and checks the count after nearly every step. A single missed or doubled release shows
// at the step that caused it.
TEST(VariantObject, EveryWayOfCopyingKeepsCountsAndIdentity) {
  int alive = 0;
  {
    ComPtr<Probe> p = MakeObject<Probe>(&alive, 1);
    Unknown* const counted = p.Get()->AsDispatch();
    const struct {
      const char* name;
      Variant value;
      Unknown* object;  // what the value holds, null for a null reference
    } cases[] = {
        {"dispatch", Variant(p.Get()), counted},
        {"unknown", Variant::FromUnknown(counted), counted},
        {"null dispatch", Variant(static_cast<Dispatch*>(nullptr)), nullptr},
        {"null unknown", Variant::FromUnknown(nullptr), nullptr},
    };
    // The counts below are measured from this baseline, taken after the table is built, so the
    // references held by the table's own rows don't disturb them.
    const std::uint32_t held = RefsOf(counted);  // the handle and the table
    // The subtraction is unsigned: one release too many would wrap round to a huge number, which
    // still fails the comparison.
    auto refs = [&] { return RefsOf(counted) - held; };
    // Compares with the accessor that fits the type. Identity is applied to both sides, so null
    // rows match null with null.
    auto same = [](const Variant& v, Unknown* object) {
      if (v.TypeCode() == VT_DISPATCH) return Identity(v.DispatchValue()) == Identity(object);
      return Identity(v.UnknownValue()) == Identity(object);
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // What one holder adds to the count. It is 0 for null rows, so the same expectations,
      // written as multiples of it, serve every row.
      const std::uint32_t one = c.object ? 1 : 0;
      Variant copy(c.value);
      EXPECT_EQ(copy.TypeCode(), c.value.TypeCode());
      EXPECT_TRUE(same(copy, c.object));
      EXPECT_EQ(refs(), one);
      {
        // Kept in a block of its own so that the count has to fall back to one before the next
        // step.
        const Variant handedOut = Variant::CopyObjectFirst(c.value);  // as a collection's Item makes it
        EXPECT_EQ(handedOut.TypeCode(), c.value.TypeCode());
        EXPECT_TRUE(same(handedOut, c.object));
        EXPECT_EQ(refs(), 2 * one);
      }
      EXPECT_EQ(refs(), one);
      Variant overString("replaced");
      overString = c.value;
      EXPECT_TRUE(same(overString, c.object));
      EXPECT_EQ(refs(), 2 * one);
      Variant overObject(c.value);
      // The old object has to be released and the new one counted. They are the same object, so
      // the total stays at three holders: copy, overString and overObject.
      overObject = copy;  // an object over an object
      EXPECT_EQ(refs(), 3 * one);
      // The count moves along with the pointer, and the source has to become Empty; if it kept the
      // pointer, its destructor would release the object a second time.
      Variant moved(std::move(copy));
      EXPECT_EQ(copy.Type(), VT_EMPTY);
      EXPECT_TRUE(same(moved, c.object));
      EXPECT_EQ(refs(), 3 * one);
      // The target already holds the object, so its old count is given up while moved's is taken
      // over: three holders become two, overString and overObject.
      overString = std::move(moved);
      EXPECT_TRUE(same(overString, c.object));
      EXPECT_EQ(refs(), 2 * one);
      overObject.Clear();
      EXPECT_EQ(overObject.Type(), VT_EMPTY);
      EXPECT_EQ(refs(), one);
      overString = Variant(std::int32_t{3});
      EXPECT_EQ(refs(), 0u);
      // Made while overString still holds the number 3. The object assigned next has to be seen
      // through it, because the reference is to the variant and not to its former content.
      Variant ref = Variant::ByRef(&overString);
      overString = c.value;
      Variant resolved = ref.Value();  // through a reference: one more count
      EXPECT_TRUE(same(resolved, c.object));
      EXPECT_EQ(refs(), 2 * one);
    }
    // The variants made in the loop are gone by now, so only the handle and the table still hold
    // the object.
    EXPECT_EQ(refs(), 0u);
  }
  EXPECT_EQ(alive, 0) << "no leak and no double release";
}

// The result is checked by its text. 0.00005 in currency is half a unit and goes to the even 0,
// and 254.6 becomes 255, the top of its type.
TEST(VariantChangeType, ConvertsAndChecksRanges) {
  // 1.49999999999999e-28 has to round to the decimal's 28 places in one step, giving 1. Rounding
  // it first to fewer digits would make it 1.5e-28, and the second rounding would then give 2.
  const struct {
    const char* name;
    Variant value;
    VarType target;
    std::string expected;  // the result's string form
  } cases[] = {
      {"i4 to string", Variant(std::int32_t{-3}), VT_BSTR, "-3"},
      {"string to date", Variant("2026-12-22"), VT_DATE, "2026-12-22"},
      {"string to currency", Variant("1.25"), VT_CY, "1.25"},
      {"double to currency rounds to even", Variant(0.00005), VT_CY, "0"},
      {"string to bool", Variant(" true "), VT_BOOL, "True"},
      {"number to bool", Variant(0.5), VT_BOOL, "True"},
      {"double to single", Variant(0.1), VT_R4, "0.1"},
      {"double to ui1", Variant(254.6), VT_UI1, "255"},
      {"string to decimal", Variant("1.50"), VT_DECIMAL, "1.5"},
      {"large double to decimal", Variant(1e20), VT_DECIMAL, "100000000000000000000"},
      {"small double to decimal", Variant(1e-5), VT_DECIMAL, "0.00001"},
      {"double to decimal at 15 digits", Variant(0.1 + 0.2), VT_DECIMAL, "0.3"},
      {"negative double to decimal", Variant(-2.5), VT_DECIMAL, "-2.5"},
      {"tiny double to decimal", Variant(1e-30), VT_DECIMAL, "0"},
      {"tiny double to decimal rounds once", Variant(1.49999999999999e-28), VT_DECIMAL,
       "0.0000000000000000000000000001"},
      {"currency to decimal exactly", Variant(Currency{std::numeric_limits<std::int64_t>::min()}), VT_DECIMAL,
       "-922337203685477.5808"},
      {"long to decimal", Variant(std::int32_t{-2147483647 - 1}), VT_DECIMAL, "-2147483648"},
      {"exponent text to decimal", Variant("1e3"), VT_DECIMAL, "1000"},
      {"to variant keeps it", Variant(std::int16_t{4}), VT_VARIANT, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant r = c.value.ChangeType(c.target);
    // Converting to VT_VARIANT leaves the value with its own type, here VT_I2, so the result's
    // type can't be compared with the target.
    if (c.target != VT_VARIANT) {
      EXPECT_EQ(r.TypeCode(), c.target);
    }
    EXPECT_EQ(r.ToString(), c.expected);
  }
  EXPECT_EQ(NumberOf([] { (void)Variant(std::int32_t{70000}).ChangeType(VT_I2); }), kErrOverflow);
  EXPECT_EQ(NumberOf([] { (void)Variant(std::int32_t{-1}).ChangeType(VT_UI1); }), kErrOverflow);
  EXPECT_EQ(NumberOf([] { (void)Variant(1e39).ChangeType(VT_R4); }), kErrOverflow);
  // The text has the form of a date but names a day that doesn't exist. That is a type mismatch,
  // not an overflow.
  EXPECT_EQ(NumberOf([] { (void)Variant("2026-02-30").ChangeType(VT_DATE); }), kErrTypeMismatch);
  EXPECT_EQ(NumberOf([] { (void)Variant(1e30).ChangeType(VT_DECIMAL); }), kErrOverflow);
  // Number text past the range of double, and past every range.
  EXPECT_EQ(NumberOf([] { (void)Variant("1e400").ChangeType(VT_R8); }), kErrOverflow);
  EXPECT_EQ(NumberOf([] { (void)Variant("-1e99999").ChangeType(VT_R8); }), kErrOverflow);
  // The exponent itself is too long for any integer type, so the parser has to cope with that
  // before it can judge the value. The result is still an overflow, not a mismatch.
  EXPECT_EQ(NumberOf([] { (void)Variant("1e99999999999999999999").ChangeType(VT_I4); }), kErrOverflow);
  // Too small is not an error: the value goes to zero, and the same holds when the target is an
  // integer.
  EXPECT_EQ(Variant("1e-99999").ChangeType(VT_R8).ToString(), "0");
  EXPECT_EQ(Variant("0.000001e-99999").ChangeType(VT_I4).ToString(), "0");
  EXPECT_EQ(NumberOf([] { (void)Variant("1e").ChangeType(VT_R8); }), kErrTypeMismatch);
  EXPECT_EQ(NumberOf([] { (void)Variant(".").ChangeType(VT_R8); }), kErrTypeMismatch);
  // strtod would accept this word, so the check shows that number text is held to a narrower form:
  // digits, a point, a sign and an exponent.
  EXPECT_EQ(NumberOf([] { (void)Variant("inf").ChangeType(VT_R8); }), kErrTypeMismatch);
  EXPECT_EQ(Variant(" +.5 ").ChangeType(VT_R8).ToString(), "0.5");
  EXPECT_EQ(NumberOf([] { (void)Variant("x").ChangeType(VT_DECIMAL); }), kErrTypeMismatch);
  // Empty stands for zero and for the empty string, but not for a null object reference.
  EXPECT_EQ(NumberOf([] { (void)Variant().ChangeType(VT_DISPATCH); }), kErrTypeMismatch);
  EXPECT_EQ(NumberOf([] { (void)Variant::Null().ChangeType(VT_I4); }), kErrInvalidUseOfNull);
}

// Parse reports bad input with an empty result and doesn't raise an error, unlike ChangeType,
// which turns such text into a mismatch.
TEST(VariantParse, CurrencyAndDate) {
  EXPECT_EQ(Currency::Parse("-12.3456"), Currency{-123456});
  EXPECT_EQ(Currency::Parse("922337203685477.5807"), Currency{std::numeric_limits<std::int64_t>::max()});
  // The negative end reaches one unit further than the positive one, as with any two's complement
  // integer, so .5808 is accepted here and refused without the sign.
  EXPECT_EQ(Currency::Parse("-922337203685477.5808"), Currency{std::numeric_limits<std::int64_t>::min()});
  EXPECT_FALSE(Currency::Parse("922337203685477.5808"));
  // A fifth decimal is refused, not rounded away.
  EXPECT_FALSE(Currency::Parse("1.23456"));
  EXPECT_FALSE(Currency::Parse("1,5"));
  EXPECT_FALSE(Currency::Parse(""));

  EXPECT_EQ(Date::Parse("1899-12-30"), Date{0});
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2, and noon adds the half.
  EXPECT_EQ(Date::Parse("1900-01-01T12:00:00"), Date{2.5});
  EXPECT_FALSE(Date::Parse("2026-02-30"));
  EXPECT_FALSE(Date::Parse("2026-13-01"));
  // The last hour is 23; midnight at the end of a day has to be written as the start of the next.
  EXPECT_FALSE(Date::Parse("2026-12-22T24:00:00"));
  EXPECT_FALSE(Date::Parse("22.12.2026"));
  // The ends of the calendar, and leap days of the Gregorian rules.
  EXPECT_EQ(Date::Parse("0100-01-01"), Date{Date::kMinDays});
  EXPECT_EQ(Date{Date::kMinDays}.ToString(), "0100-01-01");
  EXPECT_EQ(Date{Date::kMaxDays}.ToString(), "9999-12-31T23:59:59");
  EXPECT_EQ(Date::Parse("9999-12-31"), Date{2958465});
  EXPECT_FALSE(Date::Parse("0099-12-31"));
  // One day past either end can still be held in a Date, so the limit only shows when the date is
  // turned into text.
  EXPECT_EQ(NumberOf([] { (void)Date{Date::kMaxDays + 1}.ToString(); }), kErrOverflow);
  EXPECT_EQ(NumberOf([] { (void)Date{Date::kMinDays - 1}.ToString(); }), kErrOverflow);
  EXPECT_TRUE(Date::Parse("2000-02-29"));
  EXPECT_TRUE(Date::Parse("2024-02-29"));
  // Years divisible by 100 are leap years only when 400 divides them too, so 1900 and 2100 have no
  // 29 February but 2000 does.
  EXPECT_FALSE(Date::Parse("1900-02-29"));
  EXPECT_FALSE(Date::Parse("2100-02-29"));
  // The difference is 2 because 29 February 2000 lies between the two dates.
  EXPECT_EQ(Date{*Date::Parse("2000-03-01")}.Days - Date{*Date::Parse("2000-02-28")}.Days, 2);
}

TEST(VariantPayload, ReadsThroughReferences) {
  std::string s = "abc";
  Variant holder(std::int16_t{3});
  EXPECT_EQ(Variant::ByRef(&s).Bstr(), "abc");
  // Compares addresses, not text: Bstr hands back the caller's own string, so it stays valid after
  // the temporary variant is gone.
  EXPECT_EQ(&Variant::ByRef(&s).Bstr(), &s);
  // The payload readers follow a reference to a variant as well, while IsByRef and Target still
  // describe the reference itself.
  EXPECT_EQ(Variant::ByRef(&holder).I2(), 3);
  EXPECT_TRUE(Variant::ByRef(&holder).IsByRef());
  EXPECT_EQ(&Variant::ByRef(&holder).Target(), &holder);
}

// Payload readers don't convert. Asking an integer for R8 stops the program, with or without a
// reference between, so callers have to know the type first or use ChangeType.
TEST(VariantPayloadDeathTest, WrongTypeThroughReferenceIsAProgrammingError) {
  // In this style the child runs the test binary anew and goes straight to this test, instead of
  // continuing from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::int32_t n = 1;
  EXPECT_DEATH((void)Variant::ByRef(&n).R8(), "check failed");
  EXPECT_DEATH((void)Variant(std::int32_t{1}).R8(), "check failed");
}

TEST(VarTypeNames, RoundTrip) {
  // Taken by reference because the next check compares addresses: the lookup has to return this
  // very row, and a copy would never match. It would also expose two rows with the same code,
  // since the second would find the first.
  for (const TypeFacts& f : kTypeFacts) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(FindTypeFacts(f.Type), &f);
    auto name = VarTypeName(f.Type);
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(f.HostName.empty());
    // Names have to be unique as well: if two rows shared one, the lookup by name could not return
    // both codes.
    EXPECT_EQ(VarTypeFromName(name), f.Type);
  }
  EXPECT_FALSE(VarTypeFromName("NOPE"));
  EXPECT_FALSE(VarTypeFromName(""));
  // Codes that name no type, and the array and reference forms, have no row.
  for (VarType vt : {static_cast<VarType>(15), static_cast<VarType>(18), static_cast<VarType>(31),
                     static_cast<VarType>(32), VT_ARRAY | VT_I4, VT_BYREF | VT_I4}) {
    SCOPED_TRACE(Code(vt));
    // Array and reference codes are not reduced to their base type by the lookup, so a caller has
    // to strip those flags before asking for a row.
    EXPECT_EQ(FindTypeFacts(vt), nullptr);
    EXPECT_TRUE(VarTypeName(vt).empty());
    EXPECT_FALSE(IsNumericType(vt) || IsArrayElementType(vt));
  }
}

}  // namespace
}  // namespace glimmeter::automation
