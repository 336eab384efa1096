// Feeds the bag's text reader every cut-short form of a sound text: a load
// that reads its keys in order gets the entries before the cut unchanged and
// stops at the first one it cannot trust. Damage of every other kind is the
// fuzzer's (fuzz/property_bag_fuzzer.cpp), whose seeds and past findings
// replay with the tests.
#include "platform/hosting/property_bag.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/safe_array.h"
#include "platform/hosting/font.h"

namespace glimmeter::hosting {

using automation::Variant;
namespace {

// A saved state with every kind of line the text form has.
PropertyBag SoundBag() {
  PropertyBag bag;
  const Variant none;
  bag.WriteProperty("_extentx", Variant(std::int32_t{11668}), none);
  bag.WriteProperty("_extenty", Variant(std::int32_t{4471}), none);
  bag.WriteProperty("ForeColor", Variant(std::int32_t{255}), none);
  bag.WriteProperty("Enabled", Variant(false), none);
  bag.WriteProperty("Count", Variant(std::int32_t{123456}), none);
  bag.WriteProperty("Caption", Variant(std::string("Say \"hi\"\tthere\n")), none);
  bag.WriteProperty("Ratio", Variant(0.125), none);
  bag.WriteProperty("Small", Variant(std::int16_t{-7}), none);
  bag.WriteProperty("Price", Variant(automation::Currency{12345}), none);
  bag.WriteProperty("When", Variant(*automation::Date::Parse("2026-12-22T10:30:00")), none);
  bag.WriteProperty("Exact", Variant(*automation::Decimal::Parse("3.1400")), none);
  auto a = automation::SafeArray::Create(automation::VT_I4, {{1, 3}});
  for (std::size_t i = 0; i < 3; ++i) a->Elements()[i] = Variant(static_cast<std::int32_t>(i));
  bag.WriteProperty("Items", Variant(std::move(a)), none);
  bag.WriteProperty("Font", Variant(StdFont::Create(DefaultFontDesc())), none);
  bag.WriteProperty("Last key", Variant(true), none);
  return bag;
}

// Reads the keys in order as a control's load does, stopping at the first
// failure; returns the values applied.
std::vector<std::pair<std::string, Variant>> Load(const PropertyBag& bag, const std::vector<std::string>& keys,
                                                  std::optional<std::string>* failedAt) {
  std::vector<std::pair<std::string, Variant>> applied;
  for (const std::string& key : keys) {
    try {
      applied.emplace_back(key, bag.ReadProperty(key, Variant("default")));
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.Number(), automation::kErrBadFileFormat);
      EXPECT_NE(e.Description().find("'" + key + "'"), std::string::npos) << e.Description();
      *failedAt = key;
      break;
    }
  }
  return applied;
}

TEST(PropertyBagFuzz, EveryCutOfTheTextLoadsAPrefixOfTheEntriesUnchanged) {
  const PropertyBag sound = SoundBag();
  const std::string text = sound.ToText();
  std::vector<std::string> keys;
  for (const auto& e : sound.Entries()) keys.push_back(e.Key);
  // Every length, so every place a save can be cut short is tried; the last
  // line end is the one thing a cut may take without harm.
  ASSERT_FALSE(PropertyBag::FromText(std::string_view(text).substr(0, text.size() - 1)).IsCorrupt());
  for (std::size_t length = 0; length + 1 < text.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const PropertyBag bag = PropertyBag::FromText(std::string_view(text).substr(0, length));
    ASSERT_TRUE(bag.IsCorrupt());
    std::optional<std::string> failedAt;
    const auto applied = Load(bag, keys, &failedAt);
    ASSERT_EQ(applied.size(), bag.Entries().size());
    for (std::size_t i = 0; i < applied.size(); ++i) {
      EXPECT_EQ(applied[i].first, keys[i]);
      // Same text for the same value.
      PropertyBag one, original;
      one.WriteProperty(keys[i], applied[i].second, Variant());
      original.WriteProperty(keys[i], sound.ReadProperty(keys[i], Variant()), Variant());
      EXPECT_EQ(one.ToText(), original.ToText());
    }
    // Only a cut that leaves every entry (it took the End line) loads whole.
    if (applied.size() < keys.size()) {
      ASSERT_TRUE(failedAt.has_value());
      EXPECT_EQ(*failedAt, keys[applied.size()]);
    }
  }
}

}  // namespace
}  // namespace glimmeter::hosting
