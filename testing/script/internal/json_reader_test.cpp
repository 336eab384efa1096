#include "testing/script/internal/json_reader.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace glimmeter::script {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// The reader must take exactly what nlohmann's parser takes, and read it to
// the same values, since nlohmann explains what the reader refuses.
TEST(JsonReader, AcceptsAndRefusesWhatNlohmannDoes) {
  const std::string cases[] = {
      "{}", "[]", "0", "-0", "-0.0", "1.5e3", "1E-2", "1e400", "-1e400", "1e-400", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "01", "1.", ".5", "-", "+1", "1e",
      "1e+", "true", "tru", "nul", "null ", " \t\r\n[1 , 2]\n", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}",
      "[1] 2", "\"\\u00e9\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\x\"",
      "\"\\u12G4\"", "\"tab\there\"", "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC0\x80\"", "\"\xE0\x80\x80\"",
      "\"\xED\xA0\x80\"", "\"\xF0\x9F\x98\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xFF\"", "\"unterminated",
      "\xEF\xBB\xBF{\"bom\":true}", "\xEF\xBB{}", "", "   ", "{\"b\":1,\"a\":2,\"b\":3}",
      "{\"k\":{\"x\":[1,{\"y\":null}]},\"k\":false}", std::string("[\"nul\0\"]", 9), std::string("[1]\0", 4), std::string("[1]\0x", 5), std::string("\0", 1), std::string("[\0]", 3),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    bool theirs = true;
    nlohmann::json expected;
    try {
      expected = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
      theirs = false;
    }
    JsonDocument doc;
    const auto stopped = doc.Read(text, 0);
    EXPECT_EQ(!stopped, theirs);
    if (!stopped && theirs) {
      EXPECT_EQ(doc.Root().Dump(), expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
}

TEST(JsonReader, NumbersKeepTheKindNlohmannGivesThem) {
  JsonDocument doc;
  ASSERT_FALSE(doc.Read("[5, -5, -0, 5.0, 18446744073709551615, -9223372036854775808]", 0));
  const JsonValue a = doc.Root();
  EXPECT_EQ(a[0].Type(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(a[1].Type(), JsonValue::Kind::Integer);
  EXPECT_EQ(a[1].Integer(), -5);
  EXPECT_EQ(a[2].Type(), JsonValue::Kind::Integer);
  EXPECT_EQ(a[3].Type(), JsonValue::Kind::Float);
  EXPECT_EQ(a[4].Unsigned(), 18446744073709551615u);
  EXPECT_EQ(a[5].Integer(), INT64_MIN);
}

TEST(JsonReader, ValuesKnowWhereTheyStartAndKeysComeInOrder) {
  const std::string text = "{\n  \"b\": [1, \"x\"],\n  \"a\": {\"k\": true}\n}";
  JsonDocument doc;
  ASSERT_FALSE(doc.Read(text, 0));
  const JsonValue root = doc.Root();
  EXPECT_EQ(root.Offset(), 0u);
  EXPECT_EQ(root["b"].Offset(), text.find('['));
  EXPECT_EQ(root["b"][1].Offset(), text.find("\"x\""));
  EXPECT_EQ(root["a"]["k"].Offset(), text.find("true"));
  std::vector<std::string> keys;
  for (const JsonValue::Member& m : root) {
    keys.emplace_back(m.Key);
    EXPECT_EQ(text.substr(m.KeyOffset, m.Key.size() + 2), "\"" + keys.back() + "\"");
  }
  EXPECT_THAT(keys, ElementsAre("a", "b"));
}

TEST(JsonReader, SkippedMembersAreListedLastOfEqualKeysInKeyOrder) {
  const std::string text = R"({"objects": {"t2": [1], "t1": {"a": 1}, "t2": {"b": [2]}}, "run": []})";
  JsonDocument doc;
  ASSERT_FALSE(doc.Read(text, 0, true, "objects"));
  EXPECT_TRUE(doc.Root()["objects"].IsObject());
  EXPECT_TRUE(doc.Root()["objects"].Empty());
  EXPECT_TRUE(doc.Root()["run"].IsArray());
  const auto& skipped = doc.SkippedMembers();
  ASSERT_THAT(skipped, ElementsAre(Field(&JsonDocument::Skipped::Key, "t1"), Field(&JsonDocument::Skipped::Key, "t2")));
  EXPECT_EQ(text.substr(skipped[1].Start, skipped[1].End - skipped[1].Start), R"({"b": [2]})");
  // Each part reads on its own, up to where it ends.
  JsonDocument part;
  ASSERT_FALSE(part.Read(text, skipped[1].Start, false));
  EXPECT_EQ(part.Root().Dump(), R"({"b":[2]})");
  EXPECT_EQ(part.End(), skipped[1].End);
}

TEST(JsonReader, StopsAtNestingPastTheLimit) {
  const std::string deepest = std::string(JsonDocument::kMaxNesting, '[') + std::string(JsonDocument::kMaxNesting, ']');
  JsonDocument doc;
  EXPECT_FALSE(doc.Read(deepest, 0));
  const std::string deeper = "[" + deepest + "]";
  EXPECT_EQ(doc.Read(deeper, 0), std::optional<std::size_t>(JsonDocument::kMaxNesting));
}

}  // namespace
}  // namespace glimmeter::script
