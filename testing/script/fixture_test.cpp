/*
 * Feeds JSON texts to the fixture loader and checks both outcomes: which texts it refuses, with
 * what message and at what line and column, and which objects and steps an accepted text gives.
 * Two helpers turn the loader's FixtureError into a test result, one for texts that must load and
 * one for texts that must not. Loaded objects are then asked through the late-bound automation
 * calls instead of the loader's internal types. The stream handed to a load also receives the
 * release notices, so its contents show when and in what order objects die, and that refusals and
 * clean-up stay silent.
 */
#include "testing/script/fixture.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::script {
namespace {

using automation::AutomationError;
using automation::Dispatch;
using automation::GetProperty;
using automation::Variant;
using ::testing::HasSubstr;

// Despite the name, a refusal does not end the process or the test: it records a failure and gives
// a null pointer, so callers must ASSERT the result before using it. The fixture goes on writing
// to out after loading (a later Drop prints there), so out has to be declared before the fixture
// and outlive it.
std::unique_ptr<Fixture> LoadOrDie(const std::string& text, std::ostream& out) {
  try {
    return Fixture::Load(text, out);
  } catch (const FixtureError& e) {
    ADD_FAILURE() << "refused: " << e.what();
    return nullptr;
  }
}

// Why text is refused; nullopt, and a failure, when it loads.
std::optional<FixtureError> RefusalOf(const std::string& text, std::ostream& out) {
  // A text that loads by mistake gives a fixture that is destroyed at the end of this statement,
  // before the failure is recorded. Another type of exception is not caught here and reaches the
  // test framework, so a wrong exception type cannot pass for a refusal.
  try {
    Fixture::Load(text, out);
  } catch (const FixtureError& e) {
    return e;
  }
  ADD_FAILURE() << "accepted";
  return std::nullopt;
}

// Each case is a whole file text with one fault and a part of the message it must cause. Most
// messages start with a path into the document, in which list positions count from 0: "/run/1/0"
// is the first element of the second step.
TEST(FixtureLoad, RefusesMalformedFilesSayingWhereAndWhat) {
  // A fragment without the outer braces: a case puts "{" before it and goes on with a comma and
  // further sections. The members differ on purpose: Small is an I2 that 40000 cannot fit, Item
  // takes an index, and Plain takes none and so must refuse a list of items.
  const std::string thing =
      R"("classes": {"Thing": {"members": [{"name": "LongProp", "kind": "get", "type": "I4"},
                                           {"name": "Small", "kind": "get", "type": "I2"},
                                           {"name": "Arr", "kind": "get"},
                                           {"name": "Item", "kind": "get", "params": 1},
                                           {"name": "Plain", "kind": "get"}]}})";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"syntax error", "{\n  \"run\": [\n    [\"dump\"],,\n  ]\n}", "line 3, column"},
      {"not an object", "[1]", "expected an object"},
      {"unknown top-level key", R"({"runs": []})", "/runs: unknown key"},
      {"unknown step", R"({"run": [["dump"], ["Explode"]]})", "/run/1/0: unknown step \"Explode\""},
      {"step arity", R"({"run": [["Remove"]]})", "/run/0: \"Remove\" takes 1 argument"},
      {"unknown id in a step", R"({"run": [["Add", "zz", "A"]]})", "/run/0/1: unknown object id \"zz\""},
      {"name not a string", "{" + thing + R"(, "objects": {"t1": {"class": "Thing"}}, "run": [["Add", "t1", 5]]})",
       "/run/0/2: expected a name"},
      {"unknown type", R"({"classes": {"Thing": {"members": [{"name": "X", "kind": "get", "type": "I5"}]}}})",
       "/classes/Thing/members/0/type: unknown type \"I5\""},
      {"unknown kind", R"({"classes": {"Thing": {"members": [{"name": "X", "kind": "put"}]}}})",
       "/classes/Thing/members/0/kind: unknown kind"},
      {"missing member name", R"({"classes": {"Thing": {"members": [{"kind": "get"}]}}})",
       "/classes/Thing/members/0: missing key \"name\""},
      {"member listed twice", R"({"classes": {"Thing": {"members": [{"name": "X", "kind": "get"}, {"name": "x", "kind": "get"}]}}})",
       "/classes/Thing/members/1: member \"x\" of this kind is listed twice"},
      {"type name used twice", R"({"enums": {"Thing": []}, "classes": {"thing": {}}})",
       "/classes/thing: the name \"thing\" is already used at /enums/Thing"},
      {"interface clashes with a class", R"({"classes": {"A": {"interface": "B"}, "B": {}}})",
       "/classes/B: the name \"B\" is already used at /classes/A/interface"},
      {"bad enum pair", R"({"enums": {"Shade": [["Red"]]}})", "/enums/Shade/0: expected a [name, value] pair"},
      {"unknown class", R"({"objects": {"t1": {"class": "Nope"}}})", "/objects/t1/class: unknown class \"Nope\""},
      {"missing class", R"({"objects": {"t1": {}}})", "/objects/t1: missing key \"class\""},
      {"value for no member", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Nope": {"I4": 1}}}}})",
       "/objects/t1/values/Nope: class \"Thing\" has no member \"Nope\""},
      {"I2 out of range", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Small": {"I2": 40000}}}}})",
       "/objects/t1/values/Small: 40000 does not fit I2"},
      {"I4 given a fraction", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"LongProp": {"I4": 1.5}}}}})",
       "/objects/t1/values/LongProp: expected an integer"},
      {"UI1 negative", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"UI1": -1}}}}})",
       "-1 does not fit UI1"},
      {"bad currency", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"CY": "1.23456"}}}}})",
       "does not fit CY"},
      {"bad date", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"DATE": "yesterday"}}}}})",
       "does not fit DATE"},
      {"unknown value type", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"I8": 1}}}}})",
       "/objects/t1/values/Plain: unknown value type \"I8\""},
      {"value with two keys", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"I4": 1, "I2": 1}}}}})",
       "/objects/t1/values/Plain: expected a value"},
      {"unknown id in a value", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"object": "zz"}}}}})",
       "/objects/t1/values/Plain: unknown object id \"zz\""},
      {"array item of another type",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "I4", "items": [{"I4": 1}, {"BSTR": "x"}]}}}}}})",
       "/objects/t1/values/Arr/array/items/1: {\"BSTR\":\"x\"} does not fit an array of I4"},
      {"array item out of range",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "I2", "items": [{"I4": 40000}]}}}}}})",
       "/objects/t1/values/Arr/array/items/0: {\"I4\":40000} does not fit an array of I2"},
      {"array items against dims",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "I4", "dims": [[0, 2], [0, 2]], "items": [{"I4": 1}]}}}}}})",
       "/objects/t1/values/Arr/array/items: 1 items given, the dimensions hold 4"},
      {"array upper bound past the range",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "I4", "lbound": 2147483647, "items": [{"I4": 1}, {"I4": 2}]}}}}}})",
       "/objects/t1/values/Arr/array/lbound: the upper bound passes the 32-bit range"},
      {"unknown array type",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "Thing", "items": []}}}}}})",
       "/objects/t1/values/Arr/array/type: unknown array type \"Thing\""},
      {"unsized array with items",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "I4", "unsized": true, "items": []}}}}}})",
       "/objects/t1/values/Arr/array/items: an unsized array has no items"},
      {"items on a member without an index",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"items": []}}}}})",
       "/objects/t1/values/Plain: a list of items needs a member that takes an index"},
      {"fail inside an array",
       "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Arr": {"array": {"type": "VARIANT", "items": [{"fail": {"number": 5}}]}}}}}})",
       "\"fail\" is allowed only as the value of a member"},
      {"fail without a number", "{" + thing + R"(, "objects": {"t1": {"class": "Thing", "values": {"Plain": {"fail": {}}}}}})",
       "/objects/t1/values/Plain/fail: missing key \"number\""},
      {"drop twice", "{" + thing + R"(, "objects": {"t1": {"class": "Thing"}}, "run": [["drop", "t1"], ["drop", "t1"]]})",
       "/run/1/1: object \"t1\" was dropped at /run/0"},
      {"use after drop", "{" + thing + R"(, "objects": {"t1": {"class": "Thing"}}, "run": [["drop", "t1"], ["Add", "t1", "A"]]})",
       "/run/1/1: object \"t1\" was dropped at /run/0"},
      {"drop of null", R"({"run": [["drop", null]]})", "/run/0/1: expected an object id"},
      {"deep nesting", std::string(100000, '['), "nesting deeper than 1000 levels"},
      {"unknown property", R"({"run": [["get", "Colour"]]})", "/run/0/1: expected a property of the control"},
      {"set without a value", R"({"run": [["set", "Count"]]})", "/run/0: \"set\" takes 2 arguments"},
      {"font without a size", R"({"run": [["set", "Font", {"font": {"name": "Arial"}}]]})",
       "/run/0/2/font: missing key \"size\""},
      {"object as a property value", R"({"run": [["set", "Count", {"object": null}]]})",
       "/run/0/2: \"object\" is not a value for a property of the control"},
      {"unknown mode", R"({"run": [["mode", "Design"]]})", "/run/0/1: expected \"design\" or \"run\""},
      {"load of a list", R"({"run": [["load", [1]]]})", "/run/0/1: expected an object of key: value entries"},
      {"load value out of range", R"({"run": [["load", {"Count": {"I2": 99999}}]]})",
       "/run/0/1/Count: 99999 does not fit I2"},
  };
  // Two of the array cases need arithmetic. A dims pair is a lower bound and a count, so [[0, 2],
  // [0, 2]] holds 2 * 2 = 4 elements and one item is too few. With lbound 2147483647, two items
  // would put the upper bound at 2147483648, one past the largest 32-bit integer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // When the text loads, RefusalOf has already recorded the failure and gives nullopt, so the
    // message check is skipped instead of reading an empty optional.
    if (auto e = RefusalOf(c.text, out)) {
      EXPECT_THAT(e->what(), HasSubstr(c.expected));
    }
    // Checked for cases that have objects too. "drop twice" would print a release notice for t1 if
    // its first step ran, so an empty stream also shows that a bad step stops the file before any
    // step has had an effect.
    EXPECT_EQ(out.str(), "") << "a refused file prints nothing";
  }
}

// Lines and columns count from 1 and point at the first character of the value at fault, or of the
// key when the key itself is unknown. In "too deep", five spaces are followed by brackets; the
// 1001st bracket is the first one beyond the limit, and it stands at column 5 + 1001 = 1006.
TEST(FixtureLoad, RefusalsNameTheLineAndColumnOfTheValueAtFault) {
  // The message is compared whole here, so it must not contain the position, which has its own
  // accessors. The third to last case shows why the value is what counts: its key "class" starts
  // at column 20, but the number 5 after it, which is wrong, is at column 29.
  struct Case {
    const char* name;
    std::string text;
    std::size_t line, column;
    std::string message;
  } cases[] = {
      {"syntax error", "{\n  \"run\": [,]\n}", 2, 11,
       "syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
      {"number past double range", "{\"run\": [[\"set\", \"Count\",\n  {\"R8\": 1e400}]]}", 2, 10,
       "number overflow parsing '1e400'"},
      {"negative number past double range", "[-1e400]", 1, 2, "number overflow parsing '-1e400'"},
      {"unknown step, found after reading", "{\"run\": [\n  [\"dump\"],\n  [\"Explode\"]]}", 3, 4,
       "/run/1/0: unknown step \"Explode\""},
      {"a key of the wrong type", "{\n\"objects\": []}", 2, 12, "/objects: expected an object, found an array"},
      {"unknown key: the key's place", "{\"run\": [], \"runs\": 1}", 1, 13, "/runs: unknown key \"runs\""},
      {"an object of unusual shape", "{\"objects\": {\"t\": {\"class\": 5}}}", 1, 29,
       "/objects/t/class: expected a class name, found a number"},
      {"unknown class", "{\"objects\": {\"t\": {\"class\": \"Nope\"}}}", 1, 29,
       "/objects/t/class: unknown class \"Nope\""},
      {"too deep", std::string(5, ' ') + std::string(2000, '['), 1, 1006, "nesting deeper than 1000 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // A fault found while parsing, such as 1e400, and one found only after reading, such as an
    // unknown step, come out as the same exception type, so one check serves both. The loader
    // therefore has to remember where values stood after it has read them.
    if (auto e = RefusalOf(c.text, out)) {
      EXPECT_EQ(e->Line(), c.line);
      EXPECT_EQ(e->Column(), c.column);
      EXPECT_EQ(e->Message(), c.message);
    }
  }
}

// The file is not read as a tree, but reads as one: sections in any order,
// objects that refer to objects listed later, and of equal keys the last.
TEST(FixtureLoad, SectionsInAnyOrderAndTheLastOfEqualKeys) {
  std::ostringstream out;
  auto f = LoadOrDie(R"({
    "run": [["Add", "b", "B"]],
    "objects": {"zz": {"class": "Thing"}},
    "objects": {
      "b": {"values": {"V": {"I4": 1}}, "class": "Thing"},
      "a": {"class": "Thing", "values": {"Next": {"object": "b"}, "V": {"I4": 2}}},
      "b": {"class": "Thing", "values": {"V": {"I4": 3}, "V": {"I4": 4}, "Next": {"object": "a"}}},
      "e\u0073c": {"class": "Th\u0069ng"}},
    "classes": {"Thing": {"members": [{"name": "V", "kind": "get"}, {"name": "Next", "kind": "get"}]}}
  })", out);
  ASSERT_TRUE(f);
  // Equal keys replace each other and are not merged: the second "objects" section takes the place
  // of the first as a whole, so the object "zz" in the first one never comes to exist.
  EXPECT_EQ(f->Object("zz"), nullptr);
  ASSERT_NE(f->Object("esc"), nullptr);
  Dispatch* a = f->Object("a");
  Dispatch* b = f->Object("b");
  ASSERT_TRUE(a && b);
  // The rule holds at two depths. The later "b" replaces the earlier one, which drops the value 1,
  // and inside it the later "V" replaces the earlier one, which drops the value 3.
  EXPECT_EQ(GetProperty(b, "V").I4(), 4);
  // The two objects refer to each other, so neither can be complete before the other exists.
  // Comparing pointers shows that a reference leads to the very object that Object() gives, not to
  // a second one with the same values.
  EXPECT_EQ(GetProperty(a, "Next").DispatchValue(), b);
  EXPECT_EQ(GetProperty(b, "Next").DispatchValue(), a);
  // The step stands before the objects and classes in the text, yet its id "b" is found, so ids in
  // steps cannot be checked at the moment they are read.
  ASSERT_EQ(f->Steps().size(), 1u);
  EXPECT_EQ(f->Steps()[0].Id, "b");
}

// Objects of the usual shape are read straight from the text, the rest as a
// document; a file that gives an id twice is read as a document throughout.
// Either way a value answers alike.
TEST(FixtureLoad, ValuesAnswerAlikeHoweverTheyAreRead) {
  // Each case is loaded twice, once in the form that can be read straight from the text and once
  // in a form that forces the document reading, and the two results are compared with each other.
  // No expected values are listed, which is why a case only needs the text of its object.
  const std::string classes =
      R"("classes": {"Thing": {"members": [{"name": "V", "kind": "get"}, {"name": "W", "kind": "get"}]}})";
  struct Case {
    const char* name;
    std::string object;  // the part of "o"
    // False for the two cases in which both members are rightly Empty. For the others it turns on
    // a further check, since two loads that both lost their values would still agree with each
    // other.
    bool given = true;   // whether it gives a member a value
  } cases[] = {
      {"I4", R"({"class": "Thing", "values": {"V": {"I4": -7}}})"},
      {"I2", R"({"class": "Thing", "values": {"V": {"I2": 300}}})"},
      {"I1", R"({"class": "Thing", "values": {"V": {"I1": -5}}})"},
      {"UI1", R"({"class": "Thing", "values": {"V": {"UI1": 200}}})"},
      {"R8", R"({"class": "Thing", "values": {"V": {"R8": 2.5e-3}}})"},
      {"R8 written as an integer", R"({"class": "Thing", "values": {"V": {"R8": -3}}})"},
      {"R8 past 64-bit integers", R"({"class": "Thing", "values": {"V": {"R8": 123456789012345678901234}}})"},
      {"R4", R"({"class": "Thing", "values": {"V": {"R4": 1e30}}})"},
      {"BSTR", R"({"class": "Thing", "values": {"V": {"BSTR": "pl\u00e4in"}}})"},
      {"BSTR of UTF-8", "{\"class\": \"Thing\", \"values\": {\"V\": {\"BSTR\": \"\xC3\xBCn\xC3\xAF\"}}}"},
      {"BSTR with escapes", R"({"class": "Thing", "values": {"V": {"BSTR": "a\"b\\c\n"}}})"},
      {"BOOL", R"({"class": "Thing", "values": {"V": {"BOOL": true}, "W": {"BOOL": false}}})"},
      {"EMPTY and NULL", R"({"class": "Thing", "values": {"V": {"EMPTY": null}, "W": {"NULL": null}}})"},
      {"objects", R"({"class": "Thing", "values": {"V": {"object": "o"}, "W": {"object": null}}})"},
      {"unknowns", R"({"class": "Thing", "values": {"V": {"UNKNOWN": "o"}, "W": {"UNKNOWN": null}}})"},
      {"an id with escapes", R"({"class": "Thing", "values": {"V": {"object": "\u006F"}}})"},
      {"CY beside I4", R"({"class": "Thing", "values": {"V": {"CY": "1.25"}, "W": {"I4": 1}}})"},
      {"values first", R"({"values": {"V": {"I4": 1}}, "class": "Thing"})"},
      {"white space everywhere", "{ \"class\" :\n\"Thing\" ,\t\"values\" : { \"V\" : { \"I4\" : 1 } , \"W\" : { \"BSTR\" : \"x\" } } }"},
      {"a member in another letter case", R"({"class": "Thing", "values": {"v": {"I4": 1}}})"},
      {"one member twice in two letter cases", R"({"class": "Thing", "values": {"v": {"I4": 1}, "V": {"I4": 2}}})"},
      {"a key twice", R"({"class": "Thing", "values": {"V": {"I4": 1}, "V": {"I4": 2}}})"},
      {"a value with a key twice", R"({"class": "Thing", "values": {"V": {"I4": 1, "I4": 2}}})"},
      {"a class with escapes", R"({"class": "Th\u0069ng", "values": {"V": {"I4": 1}}})"},
      {"the class again after the values", R"({"class": "Thing", "values": {"V": {"I4": 1}}, "class": "Thing"})"},
      {"values twice", R"({"class": "Thing", "values": {"V": {"object": "o"}}, "values": {"W": {"I4": 2}}})"},
      {"no values", R"({"class": "Thing"})", false},
      {"empty values", R"({"class": "Thing", "values": {}})", false},
  };
  // What each member answers, as text with its type.
  auto answers = [](Dispatch* o) {
    std::string shown;
    for (const char* member : {"V", "W"}) {
      const Variant v = GetProperty(o, member);
      shown += automation::TypeName(v) + ":";
      // Object references need their own form of text. The two loads build separate objects, so
      // addresses differ between them even when both are right; what can be compared is whether
      // the reference leads back to the object asked, to another one, or to nothing.
      if (automation::IsObject(v) || v.TypeCode() == automation::VT_UNKNOWN) {
        const void* p = automation::IsObject(v) ? static_cast<const void*>(v.DispatchValue())
                                                : static_cast<const void*>(v.UnknownValue());
        // The address of an object's Unknown part need not equal that of its Dispatch part once
        // both are plain void pointers. Both are tried, so that "self" is recognised whether the
        // value was given as "object" or as "UNKNOWN".
        shown += p == static_cast<automation::Unknown*>(o) || p == o ? "self" : p ? "other" : "nothing";
      }
      else if (v.TypeCode() != automation::VT_NULL)
        shown += v.ToString();
      shown += ";";
    }
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // Here each id is given once, so an object of the usual shape can take the direct way. The
    // object of the case may name itself as "o", and it comes last, after "p".
    auto straight = LoadOrDie("{" + classes + R"(, "objects": {"p": {"class": "Thing"}, "o": )" + c.object + "}}", out);
    // Giving "o" twice makes the loader read the file as a document. The first "o" names a class
    // that does not exist, so this load succeeds only if the replaced entry is thrown away before
    // its class is looked up.
    auto whole = LoadOrDie("{" + classes + R"(, "objects": {"o": {"class": "Nope"}, "p": {"class": "Thing"}, "o": )" +
                               c.object + "}}",
                           out);
    ASSERT_TRUE(straight && whole);
    ASSERT_TRUE(straight->Object("o") && whole->Object("o"));
    EXPECT_EQ(answers(straight->Object("o")), answers(whole->Object("o")));
    if (c.given) {
      // Both members Empty would mean that no value arrived. The case "EMPTY and NULL" still
      // passes, because W then answers with the type name of Null.
      EXPECT_NE(answers(straight->Object("o")), "Empty:;Empty:;") << "every value lost";
    }
  }
}

// Objects are read in the order of the text; of several faults the one
// named is still that of the lowest id, and a fault of a class before any
// fault of a value.
TEST(FixtureLoad, OfSeveralFaultsTheLowestIdIsNamed) {
  const std::string classes =
      R"("classes": {"Thing": {"members": [{"name": "V", "kind": "get"}]}}, )";
  struct Case {
    const char* name;
    std::string objects;
    std::string message;
  } cases[] = {
      {"two unknown classes", R"({"b": {"class": "X"}, "a": {"class": "Y"}})", "/objects/a/class: unknown class \"Y\""},
      {"a value before a class", R"({"a": {"class": "Thing", "values": {"V": {"I2": 99999}}}, "b": {"class": "X"}})",
       "/objects/b/class: unknown class \"X\""},
      {"two values", R"({"b": {"class": "Thing", "values": {"V": {"I2": 99999}}}, "a": {"class": "Thing", "values": {"V": {"I1": 999}}}})",
       "/objects/a/values/V: 999 does not fit I1"},
      {"an unknown id after a value",
       R"({"z": {"class": "Thing", "values": {"V": {"object": "nobody"}}}, "y": {"class": "Thing", "values": {"V": {"I2": 99999}}}})",
       "/objects/y/values/V: 99999 does not fit I2"},
      {"an unknown id read straight", R"({"z": {"class": "Thing", "values": {"V": {"UNKNOWN": "nobody"}}}})",
       "/objects/z/values/V: unknown object id \"nobody\""},
      {"a shape after a value", R"({"b": {"class": "Thing", "values": {"V": {"I1": 999}}}, "c": {"class": "Thing", "extra": 1}})",
       "/objects/c/extra: unknown key \"extra\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // The whole message is compared, so a refusal for the other fault in the same text fails the
    // test. The reader must therefore hold back a fault it meets early, such as the unknown id in
    // "z", until it knows that "y" has none.
    if (auto e = RefusalOf("{" + classes + R"("objects": )" + c.objects + "}", out)) {
      EXPECT_EQ(e->Message(), c.message);
    }
    EXPECT_EQ(out.str(), "");
  }
}

TEST(FixtureLoad, ObjectsAnswerWithTheirValuesAndClassName) {
  std::ostringstream out;
  auto f = LoadOrDie(R"({
    "enums": {"Shade": [["Red", 1], ["Green", 2]]},
    "classes": {
      "Thing": {"members": [
        {"name": "LongProp", "kind": "get", "type": "I4"},
        {"name": "LongProp", "kind": "let", "type": "I4"},
        {"name": "Tone", "kind": "get", "type": "Shade"},
        {"name": "Other", "kind": "get", "type": "I4"},
        {"name": "Hits", "kind": "get", "type": "I4"},
        {"name": "Broken", "kind": "get"},
        {"name": "Child", "kind": "get", "type": "Thing"},
        {"name": "Unset", "kind": "get", "type": "BSTR"},
        {"name": "Run", "kind": "method"}]},
      "Hidden": {"typeinfo": false, "interface": "IHidden",
                 "members": [{"name": "Value", "kind": "get"}]}},
    "objects": {
      "t1": {"class": "Thing", "values": {
        "LongProp": {"I4": 5}, "Tone": {"I4": 2}, "Other": {"BSTR": "not a number"},
        "Hits": {"counter": 0}, "Broken": {"fail": {"number": 2147755791, "description": "gone"}},
        "Child": {"object": "h"}}},
      "h": {"class": "Hidden", "values": {"Value": {"DECIMAL": "1.5"}}}}
  })", out);
  ASSERT_TRUE(f);
  Dispatch* t1 = f->Object("t1");
  ASSERT_NE(t1, nullptr);
  // Read through the "get" entry of LongProp. The "let" entry of the same name shares its field,
  // because an object has one field per member name and not one per accessor.
  EXPECT_EQ(GetProperty(t1, "LongProp").I4(), 5);
  EXPECT_EQ(GetProperty(t1, "Tone").I4(), 2);
  // A getter returns its value as given, whatever the member declares.
  EXPECT_EQ(GetProperty(t1, "Other").Bstr(), "not a number");
  // A counter adds one before it answers: from 0 the first read gives 0 + 1 = 1 and the next gives
  // 2. Reading has an effect here, so another read placed between these lines would change what
  // they see.
  EXPECT_EQ(GetProperty(t1, "Hits").I4(), 1);
  EXPECT_EQ(GetProperty(t1, "Hits").I4(), 2);
  // A member without a value holds a default Variant and answers Empty, not an empty string,
  // although it is declared as BSTR. The method Run in the next line answers Empty for the same
  // reason.
  EXPECT_EQ(GetProperty(t1, "Unset").TypeCode(), automation::VT_EMPTY);
  EXPECT_EQ(automation::CallByName(t1, "Run", {}).TypeCode(), automation::VT_EMPTY);
  try {
    GetProperty(t1, "Broken");
    // Without the failure recorded above, a getter that returned normally would skip this handler
    // and the two checks in it would never run.
    ADD_FAILURE() << "the getter did not fail";
  } catch (const AutomationError& e) {
    // The file gives the number as unsigned, 2147755791, while an error number is a signed 32-bit
    // integer. The bits are kept: 2147755791 - 4294967296 = -2147211505.
    EXPECT_EQ(e.Number(), -2147211505);
    EXPECT_EQ(e.Description(), "gone");
  }
  // The value written replaces the one from the file for good, so the next read answers 9. A value
  // that gives way is released after the new one is in place.
  automation::PutProperty(t1, "LongProp", Variant(std::int32_t{9}));
  EXPECT_EQ(GetProperty(t1, "LongProp").I4(), 9);

  EXPECT_EQ(automation::TypeName(Variant(t1)), "Thing");
  automation::TypeInfoRef info;
  // An ASSERT, because info is dereferenced right after. The class has no "interface" key, and its
  // type information is then named after the class with an underscore in front.
  ASSERT_EQ(t1->GetTypeInfo(&info), automation::S_OK);
  EXPECT_EQ(info->Name, "_Thing");
  const automation::MemberDesc* tone = info->FindMember("Tone", automation::InvokeKind::PropertyGet);
  ASSERT_NE(tone, nullptr);
  // The file declares the type of Tone by the name "Shade" only. Resolving the reference must lead
  // to the enum with its constants in the order of the file, while reading Tone itself still gives
  // a plain I4.
  auto shade = info->Resolve(tone->Return);
  ASSERT_TRUE(shade);
  EXPECT_EQ(shade->Kind, automation::TypeKind::Enum);
  ASSERT_EQ(shade->Constants.size(), 2u);
  EXPECT_EQ(shade->Constants[1].Name, "Green");

  // Child is declared as a Thing but holds an object of class Hidden, and the loader accepts that.
  // The local variable holds a reference to the object; as it is declared after f, it lets go
  // before the fixture is destroyed.
  Variant child = GetProperty(t1, "Child");
  Dispatch* h = child.DispatchValue();
  EXPECT_EQ(h, f->Object("h"));
  // The class sets "typeinfo" to false, so the request must fail. The type name is still found in
  // the next check, which shows that it does not depend on type information.
  EXPECT_NE(h->GetTypeInfo(&info), automation::S_OK);
  EXPECT_EQ(automation::TypeName(child), "Hidden");
  EXPECT_EQ(GetProperty(h, "Value").TypeCode(), automation::VT_DECIMAL);
  EXPECT_EQ(out.str(), "");
}

TEST(FixtureLoad, ItemsAreIndexedFromOneThroughTheCallersReference) {
  std::ostringstream out;
  auto f = LoadOrDie(R"({
    "classes": {"Bag": {"members": [{"name": "Count", "kind": "get", "type": "I4"},
                                    {"name": "Item", "kind": "method", "params": 1}]},
                "Same": {"members": [{"name": "Item", "kind": "get", "params": 1}]}},
    "objects": {"b": {"class": "Bag", "values": {"Count": {"I4": 3},
                      "Item": {"items": [{"I4": 10}, {"fail": {"number": 5}}, {"counter": 6}]}}},
                "s": {"class": "Same", "values": {"Item": {"BSTR": "x"}}}}
  })", out);
  ASSERT_TRUE(f);
  // The index is passed by reference to the lambda's own copy of i, which lives until the call has
  // returned. The object has to read through the reference to get the number.
  auto item = [&](const char* id, std::int32_t i) {
    Variant args[] = {Variant::ByRef(&i)};
    return automation::CallByName(f->Object(id), "Item", args);
  };
  EXPECT_EQ(item("b", 1).I4(), 10);
  // The third item is a counter that starts from 6, so it answers 7 and then 8. The count belongs
  // to the item: reading item 1 in between would not move it.
  EXPECT_EQ(item("b", 3).I4(), 7);
  EXPECT_EQ(item("b", 3).I4(), 8);
  // Index 2 is within the list and reaches the item that fails with number 5. The others miss the
  // range 1 to 3 and fail with 9: 0 is refused because the list starts at 1, 4 is one past its
  // end, and -1 is caught before it is converted to an unsigned position.
  for (std::int32_t bad : {2, 0, 4, -1}) {
    SCOPED_TRACE(bad);
    try {
      item("b", bad);
      ADD_FAILURE() << "Item did not fail";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), bad == 2 ? 5 : 9);
      if (bad != 2) {
        EXPECT_EQ(e.Description(), "Subscript out of range");
      }
    }
  }
  // A member that takes an index but was given a single value ignores the index, so 1 and 99
  // answer alike and no range applies.
  EXPECT_EQ(item("s", 1).Bstr(), "x");
  EXPECT_EQ(item("s", 99).Bstr(), "x");
}

TEST(FixtureLoad, ArraysKeepBoundsAndListFirstIndexFastest) {
  std::ostringstream out;
  auto f = LoadOrDie(R"({
    "classes": {"Thing": {"members": [{"name": "M", "kind": "get"}, {"name": "V", "kind": "get"},
                                      {"name": "U", "kind": "get"}, {"name": "E", "kind": "get"},
                                      {"name": "O", "kind": "get"}]}},
    "objects": {"t": {"class": "Thing", "values": {
      "M": {"array": {"type": "I4", "dims": [[1, 2], [-1, 2]], "items": [{"I4": 1}, {"I4": 2}, {"I4": 3}, {"I2": 4}]}},
      "V": {"array": {"type": "VARIANT", "lbound": -2, "items": [{"BSTR": "a"},
            {"array": {"type": "R8", "items": [{"I4": 5}]}}]}},
      "U": {"array": {"type": "BSTR", "unsized": true}},
      "E": {"array": {"type": "I4", "lbound": 0, "items": []}},
      "O": {"array": {"type": "DISPATCH", "items": [{"object": "t"}, {"object": null}]}}}}}
  })", out);
  ASSERT_TRUE(f);
  Dispatch* t = f->Object("t");
  Variant m = GetProperty(t, "M");
  // An ASSERT, because the array pointer is used next without another check. That pointer leads to
  // the array held by m, so m must stay in scope while it is used.
  ASSERT_EQ(m.TypeCode(), automation::VT_ARRAY | automation::VT_I4);
  const automation::SafeArray* a = m.ArrayValue();
  ASSERT_EQ(a->Dimensions(), 2u);
  EXPECT_EQ(a->LBound(2), -1);
  // The dimensions are 1 to 2 and -1 to 0. With the first index moving fastest the items land at
  // (1,-1), (2,-1), (1,0) and (2,0), so (2,-1) holds 2. With the last index fastest it would hold
  // 3.
  const std::int32_t at[] = {2, -1};
  EXPECT_EQ(a->At(at).I4(), 2);
  const std::int32_t last[] = {2, 0};
  // The last item is written as an I2 but the array is one of I4, so the loader converts it: an
  // element has the type of its array, not that of its item.
  EXPECT_EQ(a->At(last).TypeCode(), automation::VT_I4);
  EXPECT_EQ(a->At(last).I4(), 4);

  Variant v = GetProperty(t, "V");
  // Two items from a lower bound of -2 stand at -2 and -1. The inner array gives no bound and
  // starts at 0, and its I4 item 5 becomes an R8.
  EXPECT_EQ(v.ArrayValue()->LBound(), -2);
  EXPECT_EQ(v.ArrayValue()->At(-2).Bstr(), "a");
  const Variant& inner = v.ArrayValue()->At(-1);
  ASSERT_EQ(inner.TypeCode(), automation::VT_ARRAY | automation::VT_R8);
  EXPECT_EQ(inner.ArrayValue()->At(0).R8(), 5.0);

  Variant u = GetProperty(t, "U");
  EXPECT_EQ(u.TypeCode(), automation::VT_ARRAY | automation::VT_BSTR);
  // An unsized array keeps its type but has no array behind it, so the pointer is null. The empty
  // array E below is different: it exists, and its upper bound of -1 lies one below its lower
  // bound of 0.
  EXPECT_EQ(u.ArrayValue(), nullptr);

  Variant e = GetProperty(t, "E");
  EXPECT_EQ(e.ArrayValue()->LBound(), 0);
  EXPECT_EQ(e.ArrayValue()->UBound(), -1);

  Variant o = GetProperty(t, "O");
  // The object's own array refers back to the object, a cycle that its references alone would
  // never end. A null object is a valid element and keeps its place in the array.
  EXPECT_EQ(o.ArrayValue()->At(0).DispatchValue(), t);
  EXPECT_EQ(o.ArrayValue()->At(1).DispatchValue(), nullptr);
}

TEST(FixtureRelease, LastReleasePrintsBeforeTheObjectReleasesItsValuesInMemberOrder) {
  std::ostringstream out;
  // Members are declared as B, A while the values of outer are given as A, B. The two orders
  // differ so that the expected output can tell which of them decides.
  auto f = LoadOrDie(R"({
    "classes": {"Node": {"members": [{"name": "B", "kind": "get"}, {"name": "A", "kind": "get"}]}},
    "objects": {
      "outer": {"class": "Node", "values": {"A": {"object": "a"}, "B": {"array": {"type": "DISPATCH", "items": [{"object": "b"}]}}}},
      "a": {"class": "Node"},
      "b": {"class": "Node"},
      "p": {"class": "Node", "values": {"A": {"object": "q"}}},
      "q": {"class": "Node", "values": {"A": {"object": "p"}}}}
  })", out);
  ASSERT_TRUE(f);
  // Drop gives up the fixture's own reference, not the object. As long as outer refers to a and b
  // they live on, and nothing is printed.
  f->Drop("a");
  f->Drop("b");
  EXPECT_EQ(out.str(), "") << "outer still holds a and b";
  f->Drop("outer");
  // The destructor announces the object first and then lets its fields go, so outer comes before
  // what it held. B is the first member, so b, inside an array, goes before a.
  EXPECT_EQ(out.str(), "released outer\nreleased b\nreleased a\n");

  // A cycle keeps itself alive: no notice, until the silent clean-up.
  out.str("");
  f->Drop("p");
  f->Drop("q");
  EXPECT_EQ(out.str(), "");
  // Each of the two still holds the other, so neither count reaches zero although the fixture has
  // dropped both. CleanUp has to break the cycle by itself, and prints nothing even though objects
  // die in it.
  EXPECT_TRUE(f->IsAlive("p"));
  f->CleanUp();
  EXPECT_FALSE(f->IsAlive("p"));
  EXPECT_FALSE(f->IsAlive("q"));
  EXPECT_EQ(out.str(), "");
}

TEST(FixtureRelease, ReleasesDepthFirstThroughArraysAndWithoutRecursionOnLongChains) {
  std::ostringstream out;
  auto f = LoadOrDie(R"({
    "classes": {"Node": {"members": [{"name": "A", "kind": "get"}, {"name": "B", "kind": "get"}]}},
    "objects": {
      "outer": {"class": "Node", "values": {
        "A": {"array": {"type": "VARIANT", "items": [{"object": "x"}, {"array": {"type": "DISPATCH", "items": [{"object": "y"}]}}]}},
        "B": {"object": "z"}}},
      "x": {"class": "Node", "values": {"A": {"object": "x1"}}},
      "x1": {"class": "Node"}, "y": {"class": "Node"}, "z": {"class": "Node"}}
  })", out);
  ASSERT_TRUE(f);
  // With the fixture's references gone, outer's values hold the last ones, directly or through x.
  // Dropping outer then has to release the rest in one go.
  for (const char* id : {"x1", "x", "y", "z"}) f->Drop(id);
  f->Drop("outer");
  // x1 comes before y: what a released object held goes before the next item of the array it was
  // in. The nested array is walked at its place, so y goes before z, which belongs to the next
  // member.
  EXPECT_EQ(out.str(), "released outer\nreleased x\nreleased x1\nreleased y\nreleased z\n");

  // Each object of the chain holds the next one only.
  constexpr int kLength = 200000;
  std::string text = R"({"classes": {"Node": {"members": [{"name": "Next", "kind": "get"}]}}, "objects": {)";
  for (int k = 0; k < kLength; ++k) {
    text += "\"c" + std::to_string(k) + "\": {\"class\": \"Node\"";
    // The last object has no values and no comma after it. For k = 0 the text is "c0": {"class":
    // "Node", "values": {"Next": {"object": "c1"}}}, with the closing brace added by the next
    // line.
    if (k + 1 < kLength) text += R"(, "values": {"Next": {"object": "c)" + std::to_string(k + 1) + "\"}}";
    text += k + 1 < kLength ? "}," : "}";
  }
  text += "}}";
  out.str("");
  auto chain = LoadOrDie(text, out);
  ASSERT_TRUE(chain);
  const auto id = [](int k) { return std::string("c").append(std::to_string(k)); };
  // Each object dropped here is still held by the one before it, so nothing is released until c0
  // goes. Only then does the whole chain fall in a single call.
  for (int k = kLength - 1; k >= 1; --k) chain->Drop(id(k));
  chain->Drop("c0");
  EXPECT_FALSE(chain->IsAlive(id(kLength - 1)));
  const std::string printed = out.str();
  // Each of the first two notices is 12 characters long with its line end, so 24 characters hold
  // exactly these two. The count of lines then shows one notice per object, none missing and none
  // doubled.
  EXPECT_EQ(printed.substr(0, 24), "released c0\nreleased c1\n");
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), kLength);
}

TEST(FixtureRelease, CleanUpReleasesEverythingSilentlyAndAfterARefusedFileToo) {
  std::ostringstream out;
  {
    auto f = LoadOrDie(R"({
      "classes": {"Node": {"members": [{"name": "Next", "kind": "get"}]}},
      "objects": {"s": {"class": "Node", "values": {"Next": {"object": "s"}}}}
    })", out);
    // The object refers to itself, so it is still alive when the fixture goes out of scope at the
    // end of this block. The stream is declared outside the block and can be read afterwards.
    ASSERT_TRUE(f);
  }
  EXPECT_EQ(out.str(), "");
  // The cycle is built before the bad value is found; the leak check of a
  // sanitizer build proves it is broken.
  EXPECT_THROW(Fixture::Load(R"({
      "classes": {"Node": {"members": [{"name": "Next", "kind": "get"}, {"name": "N", "kind": "get"}]}},
      "objects": {"s": {"class": "Node", "values": {"Next": {"object": "s"}, "N": {"I2": 99999}}}}
    })", out), FixtureError);
  // The throwing load never returned a fixture that the test could clean up, so the loader itself
  // must release what it had built, and without a notice.
  EXPECT_EQ(out.str(), "");
  // An assign step holds its object until it runs; a step refused after it
  // must not leave that object to be released after the fixture is gone.
  EXPECT_THROW(Fixture::Load(R"({
      "classes": {"Node": {"members": [{"name": "Next", "kind": "get"}]}},
      "objects": {"a": {"class": "Node"}, "t": {"class": "Node", "values": {"Next": {"object": "a"}}}},
      "run": [["assign", "t", "Next", {"object": "a"}], ["Drop it", "t"]]
    })", out), FixtureError);
  // The refused step is the second one, after the assign step has taken hold of "a". An object's
  // destructor reports to its fixture, so a step that kept "a" alive longer would make it call a
  // fixture that no longer exists.
  EXPECT_EQ(out.str(), "");
}

TEST(FixtureLoad, StepsCarryTheirObjectsAndNames) {
  std::ostringstream out;
  auto f = LoadOrDie(R"({
    "classes": {"Thing": {}},
    "objects": {"t1": {"class": "Thing"}},
    "run": [["Add", "t1", "A"], ["Add", null, "n"], ["RefreshOBJ", "t1", "A"], ["Remove", "A"],
            ["Refresh"], ["dump"], ["destroy"], ["drop", "t1"],
            ["get", "Font"], ["set", "ForeColor", {"I4": 255}], ["set", "Font", {"font": {"name": "Arial", "size": 12}}],
            ["mode", "design"], ["save"], ["load", {"Count": {"I4": 3}, "Enabled": {"BOOL": false}}]]
  })", out);
  ASSERT_TRUE(f);
  // A reference into the fixture, valid only while f lives. Loading records the steps and does not
  // run them: "destroy" and "drop" stand early in the list, the steps after them are accepted, and
  // nothing has happened to t1.
  const auto& s = f->Steps();
  ASSERT_EQ(s.size(), 14u);
  EXPECT_EQ(s[0].Op, Step::Kind::Add);
  EXPECT_EQ(s[0].Id, "t1");
  EXPECT_EQ(s[0].Name, "A");
  // A null in place of an id is a valid argument for Add and is kept as a flag, apart from the id,
  // so that it is not mistaken for an object with an odd name.
  EXPECT_TRUE(s[1].NullObject);
  EXPECT_EQ(s[2].Op, Step::Kind::RefreshObj);
  EXPECT_EQ(s[3].Op, Step::Kind::Remove);
  EXPECT_EQ(s[3].Name, "A");
  EXPECT_EQ(s[4].Op, Step::Kind::Refresh);
  EXPECT_EQ(s[5].Op, Step::Kind::Dump);
  EXPECT_EQ(s[6].Op, Step::Kind::Destroy);
  EXPECT_EQ(s[7].Op, Step::Kind::Drop);
  EXPECT_EQ(s[8].Op, Step::Kind::Get);
  EXPECT_EQ(s[8].Name, "Font");
  EXPECT_EQ(s[9].Op, Step::Kind::Set);
  EXPECT_EQ(s[9].Value.Value.I4(), 255);
  // A set step carries either an ordinary value or a font, and the presence of FontSpec tells
  // which. It must be tested before it is dereferenced, as the ASSERT for the next step does.
  EXPECT_FALSE(s[9].Value.FontSpec);
  ASSERT_TRUE(s[10].Value.FontSpec);
  EXPECT_EQ(s[10].Value.FontSpec->Name, "Arial");
  EXPECT_EQ(s[10].Value.FontSpec->Size, 12.0);
  EXPECT_EQ(s[11].Op, Step::Kind::Mode);
  // The two words a mode step accepts become one flag: "design" gives false.
  EXPECT_FALSE(s[11].UserMode);
  EXPECT_EQ(s[12].Op, Step::Kind::Save);
  EXPECT_EQ(s[13].Op, Step::Kind::Load);
  // A load step keeps its entries as pairs of name and value, each value read as in a set step, so
  // {"BOOL": false} arrives as a BOOL and not as a number.
  ASSERT_EQ(s[13].Entries.size(), 2u);
  EXPECT_EQ(s[13].Entries[0].first, "Count");
  EXPECT_EQ(s[13].Entries[1].first, "Enabled");
  EXPECT_EQ(s[13].Entries[1].second.Value.TypeCode(), automation::VT_BOOL);
}

}  // namespace
}  // namespace glimmeter::script
