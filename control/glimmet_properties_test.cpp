// The control as its container sees it: the four properties through the
// dispatch interface, fresh start, load and save through a property bag,
// sizing, and the events its surface relays to a subscribed sink. Each test
// hosts a real Glimmet in a container without a window.
#include "control/glimmet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/objudt.h"
#include "control/type_library.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"
#include "platform/hosting/font.h"
#include "platform/hosting/headless_container.h"
#include "platform/hosting/property_bag.h"

namespace glimmeter::control {

using automation::Variant;
namespace {

using automation::AutomationError;
using automation::ComPtr;
using automation::Dispatch;
using automation::DispId;
using automation::DispParams;
using automation::ExcepInfo;
using automation::HResult;
using automation::InvokeFlags;
using automation::VarType;
using automation::testing_support::FailureOf;
using automation::testing_support::NumberOf;
using hosting::FontDesc;
using hosting::PropertyBag;
using hosting::StdFont;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The cast keeps all 32 bits and changes only how the sign is read. A system colour has its high
// bit set, so 0x80000008 becomes -2147483640, which is the number a host reads from ForeColor and
// a saved text holds as I4.
constexpr std::int32_t AsI4(hosting::OleColor c) { return static_cast<std::int32_t>(c); }
constexpr std::int32_t kButtonText = AsI4(hosting::kButtonTextColor);

// Bold with charset 0, so Arial(9) equals a font loaded from text that says weight 700 and charset
// 0. Tests compare whole descriptions, not just name and size.
FontDesc Arial(double size) { return FontDesc{"Arial", size, hosting::kFontWeightBold, 0}; }

// Keeps the order of the bag's entries, so a test that matches the result with ElementsAre checks
// the order of writing as well as which keys were left out.
std::vector<std::string> Keys(const PropertyBag& bag) {
  std::vector<std::string> keys;
  for (const auto& e : bag.Entries()) keys.push_back(e.Key);
  return keys;
}

// What a font object says of itself; nullopt for no font.
std::optional<FontDesc> DescOf(Dispatch* font) { return hosting::ReadFont(font); }

// A control hosted the way a form hosts it, called by dispatch id.
class HostedGlimmet {
 public:
  // Attaching neither starts nor loads the control. Each test has to call InitNew or Load itself,
  // because which of the two runs decides where the tree's font comes from.
  HostedGlimmet() : m_Control(Glimmet::Create()) { m_Host.Attach(m_Control->AsDispatch()); }

  Dispatch* Ctl() { return m_Host.Control(); }
  Variant Get(DispId id) { return automation::InvokeById(Ctl(), id, automation::DISPATCH_PROPERTYGET, {}); }
  void Put(DispId id, const Variant& v) { automation::PutById(Ctl(), id, v); }
  // Assigns by reference, where Put assigns by value. Font accepts just this kind: the same font
  // object passed through Put fails with kErrMemberNotFound.
  void PutRef(DispId id, const Variant& v) { automation::PutById(Ctl(), id, v, automation::PutKind::Set); }
  // Looks at the tree directly, past the dispatch interface, so a test can check what Get reports
  // against what the tree really holds. The pointer is borrowed; a test that compares it across a
  // change keeps its own ComPtr to the old font.
  Dispatch* TreeFont() { return m_Control->Tree().Font().Get(); }

  // The three properties that are not the font, as a host reads them.
  struct Plain {
    std::int32_t ForeColor;
    bool Enabled;
    std::int32_t Count;
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  // Goes through dispatch for all three values, so their variant types are exercised too. Enabled
  // arrives as an automation Boolean, where true is -1, so it is compared with VARIANT_FALSE and
  // not with 1.
  Plain ReadPlain() {
    return {Get(kForeColor.id).I4(), Get(kEnabled.id).BoolValue() != automation::VARIANT_FALSE,
            Get(kCount.id).I4()};
  }
  // The state expected both after InitNew and after a load whose text has no keys. The failing
  // loads use it as well, for keys that were not reached.
  static constexpr Plain kDefaults{kButtonText, true, 0};

  // The text becomes a bag before the container hands it to the control. A text cut short still
  // has its earlier keys applied, so the failure has to surface when the control asks for the
  // damaged key, not here.
  void Load(std::string_view text) {
    PropertyBag bag = PropertyBag::FromText(text);
    m_Host.Load(bag);
  }

  ComPtr<Glimmet> m_Control;
  hosting::HeadlessContainer m_Host;  // goes first, then the control
};

// HostedGlimmet is kept apart from the test fixture so that table tests can also build one per
// case as a plain local, with no state carried over from the case before.
class GlimmetHosted : public ::testing::Test, public HostedGlimmet {};

// ---- accessors -----------------------------------------------------------------

TEST_F(GlimmetHosted, ForeColorIsAssignedThenNotifiedAndARefusedColourChangesNothing) {
  m_Host.InitNew();
  struct Case {
    const char* Name;
    hosting::OleColor Color;
    std::int32_t Error;  // 0 when the surface takes it
  } cases[] = {
      {"plain red", 0x000000FF, 0},
      {"plain white", 0x00FFFFFF, 0},
      {"system window text", 0x80000008, 0},
      {"button text", hosting::kButtonTextColor, 0},
      {"last system colour", 0x8000001E, 0},
      {"system index past the last", 0x8000001F, automation::kErrInvalidPropertyValue},
      {"palette index", 0x01000005, automation::kErrInvalidPropertyValue},
      {"palette-relative rgb", 0x02102030, automation::kErrInvalidPropertyValue},
      {"high bit with junk", 0xFF000000, automation::kErrInvalidPropertyValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one control, so this is the last accepted colour and not the default. After
    // 0x8000001E is taken, the four refused colours that follow must each leave 0x8000001E in
    // place.
    const std::int32_t before = Get(kForeColor.id).I4();
    // Owning the font keeps its address from being reused, so the pointer comparison at the end of
    // the case really means the same object.
    ComPtr<Dispatch> font(TreeFont());
    m_Host.ClearPropertyChanges();
    // One expectation serves both outcomes, since NumberOf gives 0 when the call raises nothing,
    // and accepted cases carry 0 as their error.
    EXPECT_EQ(NumberOf([&] { Put(kForeColor.id, Variant(AsI4(c.Color))); }), c.Error);
    if (c.Error == 0) {
      EXPECT_EQ(Get(kForeColor.id).I4(), AsI4(c.Color));
      EXPECT_EQ(m_Control->SurfaceForeColor(), c.Color);
      EXPECT_THAT(m_Host.PropertyChanges(), ElementsAre("ForeColor"));
    } else {
      EXPECT_EQ(Get(kForeColor.id).I4(), before);
      EXPECT_THAT(m_Host.PropertyChanges(), IsEmpty());
    }
    // The colour is the surface's alone: the tree keeps its font.
    EXPECT_EQ(TreeFont(), font.Get());
    EXPECT_EQ(DescOf(TreeFont()), hosting::DefaultFontDesc());
  }
}

TEST_F(GlimmetHosted, EnabledIsAssignedThenNotified) {
  m_Host.InitNew();
  EXPECT_EQ(Get(kEnabled.id).BoolValue(), automation::VARIANT_TRUE);
  // The second false assigns the value already held and still has to notify: the property does not
  // compare the new value with the old one before it tells the container.
  for (bool value : {false, false, true}) {
    m_Host.ClearPropertyChanges();
    Put(kEnabled.id, Variant(value));
    EXPECT_EQ(Get(kEnabled.id).BoolValue() != automation::VARIANT_FALSE, value);
    EXPECT_EQ(m_Control->SurfaceEnabled(), value);
    EXPECT_THAT(m_Host.PropertyChanges(), ElementsAre("Enabled"));
  }
}

TEST_F(GlimmetHosted, FontGetHandsOutTheTreesOwnFontAndItsChangesAreSaved) {
  m_Host.InitNew();
  m_Host.ClearPropertyChanges();
  Variant got = Get(kFont.id);
  ASSERT_EQ(got.TypeCode(), automation::VT_DISPATCH);
  // Compares identity, not content. If the getter returned a copy, the size put on it below would
  // never reach the tree.
  EXPECT_EQ(got.DispatchValue(), TreeFont());
  EXPECT_EQ(Get(kFont.id).DispatchValue(), got.DispatchValue());

  automation::PutProperty(got.DispatchValue(), "Size", Variant(12.0));
  EXPECT_EQ(DescOf(TreeFont())->SizePoints, 12.0);
  EXPECT_THAT(m_Host.PropertyChanges(), IsEmpty());  // the font told no one but its subscribers

  // Font is written because the tree's font is not the ambient object. The three plain properties
  // are at their defaults and so leave no key.
  PropertyBag saved = m_Host.Save();
  ASSERT_THAT(Keys(saved), ElementsAre("Font"));
  Variant font = saved.ReadProperty("Font", Variant());
  // Starts from the default description and changes the size alone, so the comparison also shows
  // that name, weight and charset survived the save.
  FontDesc want = hosting::DefaultFontDesc();
  want.SizePoints = 12;
  EXPECT_EQ(DescOf(font.DispatchValue()), want);
}

TEST_F(GlimmetHosted, FontSetTakesTheVeryObjectThenNotifies) {
  m_Host.InitNew();
  ComPtr<StdFont> arial = StdFont::Create(Arial(10));
  m_Host.ClearPropertyChanges();
  PutRef(kFont.id, Variant(arial->AsDispatch()));
  // The tree must hold the host's own object. A copy with equal content would pass a comparison of
  // descriptions but would miss the change of Bold made below.
  EXPECT_EQ(TreeFont(), arial->AsDispatch());
  EXPECT_EQ(Get(kFont.id).DispatchValue(), arial->AsDispatch());
  EXPECT_THAT(m_Host.PropertyChanges(), ElementsAre("Font"));
  // The host's later change is the tree's.
  automation::PutProperty(arial->AsDispatch(), "Bold", Variant(false));
  EXPECT_EQ(DescOf(TreeFont())->Weight, hosting::kFontWeightNormal);
}

TEST_F(GlimmetHosted, FontSetThatTheTreeRefusesSendsNoNotification) {
  m_Host.InitNew();
  // Held for the whole table, because each refused set must leave this very object on the tree.
  // The cases run on one control, so a font wrongly taken in one case would also fail the later
  // ones.
  ComPtr<Dispatch> before(TreeFont());
  // A real dispatch object without a font behind it. It gets past the type check that stops the
  // text \"Arial\" with a type mismatch, and is refused later as an invalid value.
  ComPtr<cObjudt> notAFont = cObjudt::Create();
  struct Case {
    const char* Name;
    std::function<void()> Set;
    std::int32_t Error;
  } cases[] = {
      {"Nothing", [&] { PutRef(kFont.id, Variant(static_cast<Dispatch*>(nullptr))); },
       automation::kErrInvalidPropertyValue},
      {"an object that is no font", [&] { PutRef(kFont.id, Variant(notAFont->AsDispatch())); },
       automation::kErrInvalidPropertyValue},
      {"a text", [&] { PutRef(kFont.id, Variant("Arial")); }, automation::kErrTypeMismatch},
      // Font is set by reference only: there is no assignment by value.
      {"by value", [&] { Put(kFont.id, Variant(StdFont::Create(Arial(9)))); }, automation::kErrMemberNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Host.ClearPropertyChanges();
    EXPECT_EQ(NumberOf(c.Set), c.Error);
    EXPECT_EQ(TreeFont(), before.Get());
    EXPECT_THAT(m_Host.PropertyChanges(), IsEmpty());
  }
}

TEST_F(GlimmetHosted, CountIsReadOnlyInBothModesWithTheStandardText) {
  // Count cannot be assigned through dispatch, so loading is how a test gives it a value. Starting
  // from 5 and not 0 makes it visible if a refused write resets the count.
  Load("Count = I4 5\nEnd\n");
  struct Case {
    const char* Name;
    bool UserMode;
    std::int32_t Error;
  } cases[] = {
      {"design mode", false, automation::kErrSetNotPermitted},
      {"run mode", true, automation::kErrSetNotSupportedAtRuntime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Host.SetUserMode(c.UserMode);
    m_Host.ClearPropertyChanges();
    // The refusal must not depend on the value: 9 would change the count, 5 is what it already
    // holds, and \"7\" would need a conversion. All three give the error of the current mode.
    for (const Variant& value : {Variant(std::int32_t{9}), Variant(std::int32_t{5}), Variant("7")}) {
      AutomationError e = FailureOf([&] { Put(kCount.id, value); });
      EXPECT_EQ(e.Number(), c.Error);
      EXPECT_EQ(e.Description(), automation::StandardText(c.Error));
    }
    EXPECT_EQ(Get(kCount.id).I4(), 5);
    EXPECT_EQ(m_Control->StoredCount(), 5);
    EXPECT_THAT(m_Host.PropertyChanges(), IsEmpty());
  }
}

// ---- fresh start, load and save --------------------------------------------------

TEST_F(GlimmetHosted, FreshStartCountsZeroAndKeepsTheNewSurfaceAndTree) {
  m_Host.InitNew();
  EXPECT_EQ(ReadPlain(), kDefaults);
  EXPECT_EQ(DescOf(TreeFont()), hosting::DefaultFontDesc());
  EXPECT_THAT(m_Host.PropertyChanges(), IsEmpty());
  // The tree's font is its own, not the ambient one, so a save keeps it.
  EXPECT_NE(TreeFont(), m_Host.AmbientFont());
  EXPECT_THAT(Keys(m_Host.Save()), ElementsAre("Font"));
}

TEST_F(GlimmetHosted, LoadWithoutKeysGivesTheDefaultsAndTheAmbientFont) {
  // Set before the load, because it is the load that takes the ambient font when the text has no
  // Font key. Arial 11 makes its arrival on the tree recognisable.
  m_Host.SetAmbientFont(StdFont::Create(Arial(11)));
  Load("End\n");
  EXPECT_EQ(ReadPlain(), kDefaults);
  EXPECT_EQ(DescOf(TreeFont()), Arial(11));
  EXPECT_THAT(m_Host.PropertyChanges(), IsEmpty());
}

TEST_F(GlimmetHosted, TheAmbientFontOnTheTreeIsACopySoItsChangesAreTheControlsAndSaved) {
  Load("End\n");
  // An assertion and not an expectation: if the tree shared the container's object, the size
  // change below would alter the ambient font and the remaining checks would say nothing.
  ASSERT_NE(TreeFont(), m_Host.AmbientFont());
  automation::PutProperty(Get(kFont.id).DispatchValue(), "Size", Variant(14.0));
  // The container's own font stays as it was.
  EXPECT_EQ(DescOf(m_Host.AmbientFont()), hosting::DefaultFontDesc());
  PropertyBag saved = m_Host.Save();
  ASSERT_THAT(Keys(saved), ElementsAre("Font"));
  EXPECT_EQ(DescOf(saved.ReadProperty("Font", Variant()).DispatchValue())->SizePoints, 14.0);
}

TEST_F(GlimmetHosted, LoadWithoutKeysInAContainerWithoutAnAmbientFontKeepsTheTreesFont) {
  m_Host.SetAmbientFont(nullptr);
  // With no ambient font to copy and no Font key to read, the load has nothing to put on the tree,
  // so the font from construction must still be there as the same object.
  ComPtr<Dispatch> before(TreeFont());
  Load("End\n");
  EXPECT_EQ(TreeFont(), before.Get());
  EXPECT_EQ(ReadPlain(), kDefaults);
}

TEST_F(GlimmetHosted, LoadOfTheFormsSavedStatePutsItsFontOnTheTree) {
  // The ambient font differs from the one in the text, so the test can tell that the saved font
  // won over the ambient one.
  m_Host.SetAmbientFont(StdFont::Create(Arial(11)));
  // The form's saved state, its key spelt as another writer spelt it.
  Load(
      "font = Font(\"MS Sans Serif\", 8.25, weight 400, charset 0, bold False, italic False, "
      "underline False, strikethrough False)\nEnd\n");
  EXPECT_EQ(ReadPlain(), kDefaults);
  EXPECT_EQ(DescOf(TreeFont()), (FontDesc{"MS Sans Serif", 8.25, 400, 0}));
  EXPECT_NE(TreeFont(), m_Host.AmbientFont());
  PropertyBag saved = m_Host.Save();
  ASSERT_THAT(Keys(saved), ElementsAre("Font"));
  EXPECT_EQ(DescOf(saved.ReadProperty("Font", Variant()).DispatchValue()), (FontDesc{"MS Sans Serif", 8.25, 400, 0}));
}

TEST_F(GlimmetHosted, LoadedCountIsReadAndSavedAgain) {
  Load("Count = I4 5\nEnd\n");
  EXPECT_EQ((Plain{kButtonText, true, 5}), ReadPlain());
  PropertyBag saved = m_Host.Save();
  ASSERT_THAT(Keys(saved), ElementsAre("Count", "Font"));
  // The default passed here is 16-bit, so the VT_I4 checked next can only come from the stored
  // entry and not from the fallback.
  Variant count = saved.ReadProperty("Count", Variant(std::int16_t{0}));
  EXPECT_EQ(count.TypeCode(), automation::VT_I4);
  EXPECT_EQ(count.I4(), 5);
}

TEST_F(GlimmetHosted, LoadTakesEveryKeyWithItsConversion) {
  // A value need not have the property's own type. The text \"65280\" becomes a number, I2 0
  // becomes False, and R8 41.5 is rounded to 42. A key that is absent gives its default, as in the
  // system colour case, where Enabled is true and Count is 0.
  struct Case {
    const char* Name;
    const char* Text;
    Plain Want;
  } cases[] = {
      {"typed as written", "ForeColor = I4 255\nEnabled = BOOL False\nCount = I4 -3\nEnd\n", {255, false, -3}},
      {"converted", "ForeColor = BSTR \"65280\"\nEnabled = I2 0\nCount = R8 41.5\nEnd\n", {65280, false, 42}},
      {"system colour as a signed number", "ForeColor = I4 -2147483640\nEnd\n", {AsI4(0x80000008), true, 0}},
      {"16-bit count", "Count = I2 -1\nEnd\n", {kButtonText, true, -1}},
      {"widest count", "Count = I4 2147483647\nEnd\n", {kButtonText, true, 2147483647}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostedGlimmet h;
    h.Load(c.Text);
    EXPECT_EQ(h.ReadPlain(), c.Want);
    EXPECT_EQ(h.m_Control->StoredCount(), c.Want.Count);
    // Loading changes the properties without telling the container, unlike the same change made
    // through dispatch.
    EXPECT_THAT(h.m_Host.PropertyChanges(), IsEmpty());
  }
}

TEST_F(GlimmetHosted, SaveWritesInKeyOrderAndLeavesDefaultsOut) {
  m_Host.InitNew();
  EXPECT_THAT(Keys(m_Host.Save()), ElementsAre("Font"));
  // Only the very ambient font object is the font's default; an equal font
  // of the tree's own is kept.
  PutRef(kFont.id, Variant(m_Host.AmbientFont()));
  // With the container's own font object on the tree, every property is at its default and the bag
  // stays empty.
  EXPECT_THAT(Keys(m_Host.Save()), IsEmpty());
  PutRef(kFont.id, Variant(StdFont::Create(hosting::DefaultFontDesc())));
  EXPECT_THAT(Keys(m_Host.Save()), ElementsAre("Font"));

  // Read in any order, written in key order.
  Load("Count = I4 2\nFont = Font(\"Arial\", 9, weight 700, charset 0, bold True, italic False, underline False, "
       "strikethrough False)\nEnabled = BOOL False\nForeColor = I4 255\nEnd\n");
  PropertyBag saved = m_Host.Save();
  ASSERT_THAT(Keys(saved), ElementsAre("ForeColor", "Enabled", "Count", "Font"));
  // The entries can be read by index because their order was asserted just before: 0 is ForeColor,
  // 1 is Enabled, 2 is Count. The types matter too, as each value must be saved in its property's
  // own type.
  const auto& e = saved.Entries();
  EXPECT_EQ(e[0].Value.TypeCode(), automation::VT_I4);
  EXPECT_EQ(e[0].Value.I4(), 255);
  EXPECT_EQ(e[1].Value.TypeCode(), automation::VT_BOOL);
  EXPECT_EQ(e[1].Value.BoolValue(), automation::VARIANT_FALSE);
  EXPECT_EQ(e[2].Value.TypeCode(), automation::VT_I4);
  EXPECT_EQ(e[2].Value.I4(), 2);
  EXPECT_EQ(DescOf(saved.ReadProperty("Font", Variant()).DispatchValue()), Arial(9));

  // Back at their defaults, the plain keys are left out again.
  Put(kForeColor.id, Variant(kButtonText));
  Put(kEnabled.id, Variant(true));
  // Count goes back to 0 through a load, since it cannot be assigned. The ambient font has to be
  // put on afterwards: a load without a Font key gives the tree a copy, and a copy would be saved.
  Load("Count = I2 0\nEnd\n");
  PutRef(kFont.id, Variant(m_Host.AmbientFont()));
  EXPECT_THAT(Keys(m_Host.Save()), IsEmpty());
}

// A load that fails stops at its key: what came before is applied, what
// comes after is not read, and the error names the key.
TEST_F(GlimmetHosted, LoadFailureEndsAtTheFailingKeyAndNamesIt) {
  // Appended after the failing key in most cases. Its size of 20 would show on the tree if the
  // load went on past the failure.
  constexpr const char* kLater =
      "Font = Font(\"Arial\", 20, weight 400, charset 0, bold False, italic False, underline False, "
      "strikethrough False)\nEnd\n";
  // Want is the prefix that was applied. With ForeColor 255, Enabled False and Count \"five\", the
  // first two hold and Count stays 0. The two colour numbers fail at different stages: 4294967296
  // is 2 to the 32nd and overflows in conversion, while 16777216 is 0x01000000, which fits but is
  // refused by the surface.
  struct Case {
    const char* Name;
    std::string Text;
    std::int32_t Error;
    const char* Key;
    Plain Want;  // after the failure
  } cases[] = {
      {"colour that is no number", std::string("ForeColor = BSTR \"red\"\nEnabled = BOOL False\nCount = I4 4\n") + kLater,
       automation::kErrTypeMismatch, "ForeColor", kDefaults},
      {"colour the surface refuses", std::string("ForeColor = I4 16777216\nEnabled = BOOL False\n") + kLater,
       automation::kErrInvalidPropertyValue, "ForeColor", kDefaults},
      {"colour past 32 bits", std::string("ForeColor = R8 4294967296\nCount = I4 4\n") + kLater,
       automation::kErrOverflow, "ForeColor", kDefaults},
      {"enabled that is no Boolean", std::string("ForeColor = I4 255\nEnabled = BSTR \"maybe\"\nCount = I4 4\n") + kLater,
       automation::kErrTypeMismatch, "Enabled", {255, true, 0}},
      {"count that is no number", std::string("ForeColor = I4 255\nEnabled = BOOL False\nCount = BSTR \"five\"\n") + kLater,
       automation::kErrTypeMismatch, "Count", {255, false, 0}},
      {"count past 32 bits", std::string("Count = R8 3000000000\n") + kLater, automation::kErrOverflow, "Count",
       kDefaults},
      {"count Null", std::string("Enabled = BOOL False\nCount = Null\n") + kLater, automation::kErrInvalidUseOfNull,
       "Count", {kButtonText, false, 0}},
      {"font that is a number", "ForeColor = I4 255\nCount = I4 4\nFont = I4 3\nEnd\n", automation::kErrTypeMismatch,
       "Font", {255, true, 4}},
      {"font Nothing", "Enabled = BOOL False\nFont = Nothing\nEnd\n", automation::kErrTypeMismatch, "Font",
       {kButtonText, false, 0}},
      {"text cut inside the enabled entry", "ForeColor = I4 255\nEnabled = BO", automation::kErrBadFileFormat,
       "Enabled", {255, true, 0}},
      {"text cut before the count", "ForeColor = I4 255\nEnabled = BOOL False\nCou", automation::kErrBadFileFormat,
       "Count", {255, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostedGlimmet h;
    // Taken before the load to show that a failed load leaves the tree's font object alone. That
    // covers the ambient font as well, which must not be put on the tree when the load breaks off
    // early.
    ComPtr<Dispatch> fontBefore(h.TreeFont());
    AutomationError e = FailureOf([&] { h.Load(c.Text); });
    EXPECT_EQ(e.Number(), c.Error);
    // The key is matched inside its single quotes, so a description that merely contains the word
    // does not pass.
    EXPECT_THAT(e.Description(), HasSubstr(std::string("'") + c.Key + "'"));
    EXPECT_FALSE(e.Source().empty());
    EXPECT_EQ(h.ReadPlain(), c.Want);
    EXPECT_EQ(h.TreeFont(), fontBefore.Get());
    EXPECT_THAT(h.m_Host.PropertyChanges(), IsEmpty());
  }
}

// Every cut of a saved text loads as far as it is sound and applies no key
// after the one it stops at.
TEST_F(GlimmetHosted, LoadOfEveryCutOfASavedTextAppliesOnlyAPrefixOfTheKeys) {
  Load("ForeColor = I4 255\nEnabled = BOOL False\nCount = I4 6\nFont = Font(\"Arial\", 20, weight 700, charset 0, "
       "bold True, italic False, underline False, strikethrough False)\nEnd\n");
  // Cuts the text that a save produces, not the literal above, so what is cut is the writer's own
  // spelling and key order.
  const std::string text = m_Host.Save().ToText();
  const char* const kOrder[] = {"ForeColor", "Enabled", "Count", "Font"};
  // Runs from the empty text to the whole one, both included. The empty text has to fail at
  // ForeColor, because a load that succeeded would be expected to have applied all four keys.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(text.substr(0, cut));
    HostedGlimmet h;
    // The number of keys applied, assumed to be all four unless the load raises. After a failure
    // it is the index of the key the error names, which equals the number of keys before it.
    std::size_t applied = 4;
    try {
      h.Load(text.substr(0, cut));
    } catch (const AutomationError& e) {
      applied = 0;
      while (applied < 4 && e.Description().find(std::string("'") + kOrder[applied] + "'") == std::string::npos)
        ++applied;
      // Reaching 4 here means the error named none of the keys, which would otherwise be mistaken
      // for a complete load.
      ASSERT_LT(applied, 4u) << e.Description();
    }
    // Key number i counts as applied when applied is greater than i. A failure at Count gives
    // applied 2, so ForeColor is 255, Enabled is False because 2 is past 1, and Count is still 0.
    const Plain want{applied > 0 ? 255 : kButtonText, applied <= 1, applied > 2 ? 6 : 0};
    EXPECT_EQ(h.ReadPlain(), want);
    EXPECT_EQ(DescOf(h.TreeFont()), applied > 3 ? Arial(20) : hosting::DefaultFontDesc());
  }
}

// ---- sizing --------------------------------------------------------------------

// A container that hands the control's size requests to a test.
class SteppedContainer final : public hosting::ControlContainer {
 public:
  std::function<void(float width, float height)> OnRequest;
  // Names the base class so that the call goes past the override below. A handler can therefore
  // grant a size from inside OnRequest without being called again for it.
  void Grant(float width, float height) { ControlContainer::ResizeRequested(width, height); }

 private:
  // The control's size requests arrive here. Without a handler they are granted at once, so the
  // container behaves normally until a test installs one and again after it is removed.
  void ResizeRequested(float width, float height) override {
    if (OnRequest) {
      OnRequest(width, height);
    } else {
      Grant(width, height);
    }
  }
};

struct Sizes {
  hosting::Extent Control;
  hosting::Extent Tree;
  hosting::Extent Prev;
  friend bool operator==(const Sizes&, const Sizes&) = default;
};

// GoogleTest finds this by its signature and uses it for failed comparisons, which would otherwise
// show the struct as raw bytes.
void PrintTo(const Sizes& s, std::ostream* os) {
  *os << "control " << s.Control.Width << " x " << s.Control.Height << ", tree " << s.Tree.Width << " x "
      << s.Tree.Height << ", remembered " << s.Prev.Width << " x " << s.Prev.Height;
}

// Takes the base container, so it serves both the headless container and the stepped one. Control
// is the size the container holds, which can differ from the size the control asked for.
Sizes SizesOf(const hosting::ControlContainer& host, Glimmet& ctl) {
  tree::TreeView& tv = ctl.Tree();
  return {host.GetExtent(), {tv.Width(), tv.Height()}, {ctl.PrevWidth(), ctl.PrevHeight()}};
}

class GlimmetSizing : public ::testing::Test {
 protected:
  GlimmetSizing() : m_Control(Glimmet::Create()) {
    m_Host.Attach(m_Control->AsDispatch());
    m_Host.InitNew();
  }

  Sizes Now() { return SizesOf(m_Host, *m_Control); }

  // Declared before the container so that the container is destroyed first, while the control it
  // hosts still exists.
  ComPtr<Glimmet> m_Control;
  SteppedContainer m_Host;
};

TEST_F(GlimmetSizing, KeepsTheLeastSizeAndTheTreesMarginsAndRemembersWhatItFound) {
  // The tree is the control less 195 in width and 360 in height: 6810 by 3735 gives 6615 by 3375.
  // The least size, 3000 by 1500, gives 2805 by 1140. Each side is raised on its own, so 5000 by
  // 100 becomes 5000 by 1500.
  struct Case {
    const char* Name;
    std::vector<hosting::Extent> Given;  // one after the other, on one control
    Sizes Want;
  } cases[] = {
      {"initial layout", {{6810, 3735}}, {{6810, 3735}, {6615, 3375}, {6810, 3735}}},
      {"too small both ways", {{2000, 1000}}, {{3000, 1500}, {2805, 1140}, {3000, 1500}}},
      {"too low only", {{5000, 100}}, {{5000, 1500}, {4805, 1140}, {5000, 1500}}},
      {"too narrow only", {{0, 4000}}, {{3000, 4000}, {2805, 3640}, {3000, 4000}}},
      {"exactly the least", {{3000, 1500}}, {{3000, 1500}, {2805, 1140}, {3000, 1500}}},
      {"first resize", {{6615, 2535}}, {{6615, 2535}, {6420, 2175}, {6615, 2535}}},
      {"large then small", {{6615, 2535}, {2000, 1000}}, {{3000, 1500}, {2805, 1140}, {3000, 1500}}},
      {"small then large", {{10, 10}, {9000.5f, 4000.25f}}, {{9000.5f, 4000.25f}, {8805.5f, 3640.25f}, {9000.5f, 4000.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostedGlimmet h;
    h.m_Host.InitNew();
    // The sizes are given in turn to one control and just the last result is checked, which shows
    // that an earlier size leaves no trace in the tree or the remembered size.
    for (const hosting::Extent& e : c.Given) h.m_Host.SetExtent(e.Width, e.Height);
    EXPECT_EQ(SizesOf(h.m_Host, *h.m_Control), c.Want);
    EXPECT_EQ(h.m_Control->Tree().Left(), tree::kDefaultLeft);
    EXPECT_EQ(h.m_Control->Tree().Top(), tree::kDefaultTop);
  }
}

TEST_F(GlimmetSizing, NothingIsRememberedBeforeTheFirstResize) {
  // The tree already has its size, yet the remembered size is still 0 by 0, since it is set by
  // Resize and not by creation or InitNew.
  EXPECT_EQ(Now(), (Sizes{{kInitialWidth, kInitialHeight}, {6615, 3375}, {0, 0}}));
  m_Host.SetExtent(6615, 2535);
  EXPECT_EQ(Now().Prev, (hosting::Extent{6615, 2535}));
}

// Setting the control's size inside Resize runs no second Resize: at each
// request the run has done only its steps so far.
TEST_F(GlimmetSizing, SettingTheSizeDuringResizeRunsNoNestedResize) {
  std::vector<std::pair<hosting::Extent, Sizes>> seen;
  m_Host.OnRequest = [&](float w, float h) {
    // Grants first and takes the snapshot second, so each entry shows the new control size beside
    // a tree that the interrupted run has not yet adjusted.
    m_Host.Grant(w, h);
    seen.push_back({{w, h}, Now()});
  };
  m_Host.SetExtent(2000, 1000);
  // One request for the height and one for the width. A nested run started by either grant would
  // show up as extra entries or as a tree already resized in the snapshots.
  ASSERT_EQ(seen.size(), 2u);
  // Height first, before the tree's height; the remembered size is step 1's.
  EXPECT_EQ(seen[0].first, (hosting::Extent{2000, 1500}));
  EXPECT_EQ(seen[0].second, (Sizes{{2000, 1500}, {6615, 3375}, {3000, 1500}}));
  // Then the width, after the tree's height and before its width.
  EXPECT_EQ(seen[1].first, (hosting::Extent{3000, 1500}));
  EXPECT_EQ(seen[1].second, (Sizes{{3000, 1500}, {6615, 1140}, {3000, 1500}}));
  EXPECT_EQ(Now(), (Sizes{{3000, 1500}, {2805, 1140}, {3000, 1500}}));
}

TEST_F(GlimmetSizing, TheTreeFollowsTheSizeTheContainerGives) {
  // A container that gives somewhat more than asked; the tree's height was
  // set from the first answer, its width from the second.
  m_Host.OnRequest = [&](float w, float h) { m_Host.Grant(w + 10, h + 20); };
  // The control asks for 2000 by 1500 and gets 2010 by 1520, so the tree's height is 1520 - 360 =
  // 1160. It then asks for 3000 by 1520 and gets 3010 by 1540, so the tree's width is 3010 - 195 =
  // 2815. The height is not worked out again.
  m_Host.SetExtent(2000, 1000);
  EXPECT_EQ(Now(), (Sizes{{3010, 1540}, {2815, 1160}, {3010, 1540}}));
}

// A failed set ends the run where it fails; the remembered size is what step
// 1 left, and the container hears of it as a failed call.
TEST_F(GlimmetSizing, AFailedSetEndsTheRunAndKeepsTheRememberedSize) {
  // Prev depends on the run. A first run that fails leaves the least size, 3000 by 1500, and a
  // later one leaves the size of the run before. The ignored requests fail in the tree: a height
  // of 100 - 360 = -260, or a width of 100 - 195 = -95. Steps done before the failure stay, so
  // 2000 by 1700 leaves the tree 1340 high and still 6615 wide.
  struct Case {
    const char* Name;
    std::optional<hosting::Extent> Before;  // an earlier run that succeeded
    hosting::Extent Given;
    std::function<void(SteppedContainer&, float, float)> OnRequest;
    std::int32_t Error;
    Sizes Want;
  } cases[] = {
      {"height refused on the first run", std::nullopt, {2000, 1000},
       [](SteppedContainer&, float, float) { automation::Raise(automation::kErrInvalidPropertyValue, "Form"); },
       automation::kErrInvalidPropertyValue, {{2000, 1000}, {6615, 3375}, {3000, 1500}}},
      {"height refused later", hosting::Extent{6615, 2535}, {2000, 1000},
       [](SteppedContainer&, float, float) { automation::Raise(automation::kErrInvalidProcedureCall, "Form"); },
       automation::kErrInvalidProcedureCall, {{2000, 1000}, {6420, 2175}, {6615, 2535}}},
      {"width refused after the tree's height", std::nullopt, {2000, 1700},
       [](SteppedContainer&, float, float) { automation::Raise(automation::kErrInvalidPropertyValue, "Form"); },
       automation::kErrInvalidPropertyValue, {{2000, 1700}, {6615, 1340}, {3000, 1500}}},
      // The container ignores the request: the tree cannot be that small.
      {"tree height refused", std::nullopt, {4000, 100}, [](SteppedContainer&, float, float) {},
       automation::kErrInvalidPropertyValue, {{4000, 100}, {6615, 3375}, {3000, 1500}}},
      {"tree width refused", hosting::Extent{5000, 2000}, {100, 2000}, [](SteppedContainer&, float, float) {},
       automation::kErrInvalidPropertyValue, {{100, 2000}, {4805, 1640}, {5000, 2000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ComPtr<Glimmet> ctl = Glimmet::Create();
    SteppedContainer host;
    host.Attach(ctl->AsDispatch());
    host.InitNew();
    if (c.Before) host.SetExtent(c.Before->Width, c.Before->Height);
    // Installed after the earlier run, which therefore is granted as usual. The case's handler
    // also receives the container, so that it could grant a size itself.
    host.OnRequest = [&](float w, float h) { c.OnRequest(host, w, h); };

    // At the control's boundary the failure is a status with its text...
    ExcepInfo info;
    // Calls the control's own entry point and not the container's SetExtent, because the container
    // turns the status into a raised error and the status itself could not be checked.
    const HResult hr = host.ControlObject()->SetExtent(c.Given.Width, c.Given.Height, &info);
    EXPECT_EQ(hr, automation::DISP_E_EXCEPTION);
    EXPECT_EQ(automation::StatusToNumber(info.Scode), c.Error);
    EXPECT_FALSE(info.Description.empty());
    EXPECT_EQ(SizesOf(host, *ctl), c.Want);

    // ... which the container's caller receives as the error, and the next
    // run starts from the same remembered size.
    EXPECT_EQ(NumberOf([&] { host.SetExtent(c.Given.Width, c.Given.Height); }), c.Error);
    EXPECT_EQ(ctl->PrevWidth(), c.Want.Prev.Width);
    EXPECT_EQ(ctl->PrevHeight(), c.Want.Prev.Height);

    // A container that grants again gets a control that sizes as ever.
    host.OnRequest = nullptr;
    // Both sides are below the least, so this run needs both requests granted. It would not reach
    // 3000 by 1500 if the failed run had left the control believing that it was still resizing.
    host.SetExtent(2000, 1000);
    EXPECT_EQ(ctl->PrevWidth(), kMinWidth);
    EXPECT_EQ(ctl->PrevHeight(), kMinHeight);
  }
}

// ---- events --------------------------------------------------------------------

// A host's event sink: a bare dispatch object that records each call as it
// arrives and may change the by-reference values.
class RecordingSink final : public automation::RefCounted<Dispatch> {
 public:
  struct Call {
    DispId Id;
    InvokeFlags Flags;
    std::size_t Named;
    std::vector<VarType> Types;  // raw, as in DISPPARAMS (last first)
    std::vector<Variant> Values;
  };
  std::vector<Call> Calls;
  // Receives the live arguments and not the recorded copies, so a write through them reaches the
  // variables of whoever raised the event.
  std::function<void(DispId, std::span<Variant>)> OnCall;

  HResult GetTypeInfo(automation::TypeInfoRef*) noexcept override { return automation::E_NOTIMPL; }
  // Names are not resolved, so an event arrives only if the control raises it by its dispatch id.
  HResult GetIDsOfNames(std::string_view, DispId*) noexcept override { return automation::DISP_E_UNKNOWNNAME; }
  HResult Invoke(DispId id, InvokeFlags flags, DispParams& params, Variant*, ExcepInfo*,
                 std::uint32_t*) noexcept override {
    // Invoke is noexcept, so an exception from recording or from OnCall would end the process. It
    // is turned into E_FAIL for the caller.
    try {
      Call c{id, flags, params.Named.size(), {}, {}};
      for (const Variant& a : params.Args) {
        c.Types.push_back(a.Type());
        c.Values.push_back(a.Value());
      }
      // Recorded before OnCall runs, so the call holds the values the control sent and not those
      // the sink wrote back.
      Calls.push_back(std::move(c));
      if (OnCall) OnCall(id, params.Args);
    } catch (...) {
      return automation::E_FAIL;
    }
    return automation::S_OK;
  }
};

// The values an input handler of the surface is given.
struct Input {
  std::int16_t KeyCode = 65;  // A
  std::int16_t KeyAscii = 97;
  std::int16_t Button = hosting::kLeftButton;
  std::int16_t Shift = hosting::kShiftMask | hosting::kCtrlMask;
  // This value and Y have fractions that a single holds exactly, so they can be compared for
  // equality after passing through the variants.
  float X = 240.5f;
  float Y = 360.25f;
};

class GlimmetEvents : public GlimmetHosted {
 protected:
  GlimmetEvents() : m_Sink(ComPtr<RecordingSink>::Adopt(new RecordingSink())) {
    m_Host.InitNew();
    // The cookie identifies this subscription and is what Unadvise needs later. InitNew has
    // already run, so the sink hears nothing of the control's start.
    m_Cookie = m_Host.Advise(kIidGlimmetEvents, m_Sink.Get());
  }
  // Gives the control as the interface its surface calls, so the tests enter by the same handlers
  // as real input does.
  hosting::SurfaceInput& Surface() { return *m_Control; }

  ComPtr<RecordingSink> m_Sink;
  std::uint32_t m_Cookie = 0;
};

TEST_F(GlimmetEvents, EachSurfaceEventReachesTheSinkByReferenceLastFirstAndFlowsBack) {
  using automation::VT_BYREF;
  using automation::VT_I2;
  using automation::VT_R4;
  struct Case {
    const char* Name;
    DispId Id;
    // The handler's parameters in declaration order, as references into in.
    std::function<std::vector<Variant>(Input& in)> Params;
    std::function<void(hosting::SurfaceInput&, Input& in)> Fire;
  } cases[] = {
      {"Click", kClick.id, [](Input&) { return std::vector<Variant>{}; },
       [](hosting::SurfaceInput& s, Input&) { s.OnClick(); }},
      {"DblClick", kDblClick.id, [](Input&) { return std::vector<Variant>{}; },
       [](hosting::SurfaceInput& s, Input&) { s.OnDblClick(); }},
      {"KeyDown", kKeyDown.id,
       [](Input& in) { return std::vector<Variant>{Variant::ByRef(&in.KeyCode), Variant::ByRef(&in.Shift)}; },
       [](hosting::SurfaceInput& s, Input& in) { s.OnKeyDown(in.KeyCode, in.Shift); }},
      {"KeyPress", kKeyPress.id, [](Input& in) { return std::vector<Variant>{Variant::ByRef(&in.KeyAscii)}; },
       [](hosting::SurfaceInput& s, Input& in) { s.OnKeyPress(in.KeyAscii); }},
      {"KeyUp", kKeyUp.id,
       [](Input& in) { return std::vector<Variant>{Variant::ByRef(&in.KeyCode), Variant::ByRef(&in.Shift)}; },
       [](hosting::SurfaceInput& s, Input& in) { s.OnKeyUp(in.KeyCode, in.Shift); }},
      {"MouseDown", kMouseDown.id,
       [](Input& in) {
         return std::vector<Variant>{Variant::ByRef(&in.Button), Variant::ByRef(&in.Shift), Variant::ByRef(&in.X),
                                     Variant::ByRef(&in.Y)};
       },
       [](hosting::SurfaceInput& s, Input& in) { s.OnMouseDown(in.Button, in.Shift, in.X, in.Y); }},
      {"MouseMove", kMouseMove.id,
       [](Input& in) {
         return std::vector<Variant>{Variant::ByRef(&in.Button), Variant::ByRef(&in.Shift), Variant::ByRef(&in.X),
                                     Variant::ByRef(&in.Y)};
       },
       [](hosting::SurfaceInput& s, Input& in) { s.OnMouseMove(in.Button, in.Shift, in.X, in.Y); }},
      {"MouseUp", kMouseUp.id,
       [](Input& in) {
         return std::vector<Variant>{Variant::ByRef(&in.Button), Variant::ByRef(&in.Shift), Variant::ByRef(&in.X),
                                     Variant::ByRef(&in.Y)};
       },
       [](hosting::SurfaceInput& s, Input& in) { s.OnMouseUp(in.Button, in.Shift, in.X, in.Y); }},
  };
  // The sink writes 100 + k (16-bit) or 1000.5 + k (single) into the k-th
  // argument of DISPPARAMS.
  m_Sink->OnCall = [](DispId, std::span<Variant> args) {
    // For MouseDown the arguments arrive as Y, X, Shift, Button. Y becomes 1000.5, X 1001.5, Shift
    // 102 and Button 103. Different numbers per position make swapped arguments visible, and each
    // value is stored in the type its target has.
    for (std::size_t k = 0; k < args.size(); ++k) {
      if (args[k].TypeCode() == VT_R4)
        args[k].StoreThrough(Variant(1000.5f + static_cast<float>(k)));
      else
        args[k].StoreThrough(Variant(static_cast<std::int16_t>(100 + k)));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Sink->Calls.clear();
    Input in;
    // The variants refer into in, so the expected values must be read before the event fires;
    // afterwards they would show what the sink wrote.
    const std::vector<Variant> declared = c.Params(in);
    std::vector<VarType> wantTypes;
    std::vector<Variant> wantValues;
    for (auto it = declared.rbegin(); it != declared.rend(); ++it) {
      wantTypes.push_back(it->Type());
      wantValues.push_back(it->Value());
    }
    c.Fire(Surface(), in);

    ASSERT_EQ(m_Sink->Calls.size(), 1u);
    const RecordingSink::Call& call = m_Sink->Calls[0];
    EXPECT_EQ(call.Id, c.Id);
    EXPECT_EQ(call.Flags, automation::DISPATCH_METHOD);
    EXPECT_EQ(call.Named, 0u);
    EXPECT_EQ(call.Types, wantTypes);
    for (VarType t : call.Types) EXPECT_TRUE(t == (VT_BYREF | VT_I2) || t == (VT_BYREF | VT_R4));
    ASSERT_EQ(call.Values.size(), wantValues.size());
    for (std::size_t k = 0; k < wantValues.size(); ++k) EXPECT_TRUE(automation::Equals(call.Values[k], wantValues[k])) << k;

    // What the sink wrote is what the surface's variables hold now.
    const std::vector<Variant> after = c.Params(in);
    // Turns the declared position i into the position k in DISPPARAMS, which runs the other way.
    // With four parameters, Button has i = 0 and k = 3, so it must now hold 103.
    for (std::size_t i = 0; i < after.size(); ++i) {
      const std::size_t k = after.size() - 1 - i;
      const double want = after[i].TypeCode() == VT_R4 ? 1000.5 + static_cast<double>(k) : 100.0 + static_cast<double>(k);
      EXPECT_EQ(after[i].ToDouble(), want) << i;
    }
  }
}

TEST_F(GlimmetEvents, AHostThatSetsKeyAsciiToZeroHandsZeroBack) {
  m_Sink->OnCall = [](DispId id, std::span<Variant> args) {
    if (id == kKeyPress.id) args[0].StoreThrough(Variant(std::int16_t{0}));
  };
  Input in;
  Surface().OnKeyPress(in.KeyAscii);
  EXPECT_EQ(in.KeyAscii, 0);
  // Keys the host leaves alone come back unchanged.
  Surface().OnKeyDown(in.KeyCode, in.Shift);
  EXPECT_EQ(in.KeyCode, 65);
  EXPECT_EQ(in.Shift, hosting::kShiftMask | hosting::kCtrlMask);
}

TEST_F(GlimmetEvents, OnlySubscribedSinksHearTheEvents) {
  auto second = ComPtr<RecordingSink>::Adopt(new RecordingSink());
  const std::uint32_t cookie = m_Host.Advise(kIidGlimmetEvents, second.Get());
  // Both sinks are subscribed here and each gets the click. The first then leaves, so the double
  // click reaches the second alone, which makes one call against two.
  Surface().OnClick();
  m_Host.Unadvise(m_Cookie);
  Surface().OnDblClick();
  m_Host.Unadvise(cookie);
  Input in;
  // Nobody is subscribed any more. Raising the event must still succeed and leave the key code at
  // 97.
  Surface().OnKeyPress(in.KeyAscii);
  EXPECT_EQ(in.KeyAscii, 97);
  ASSERT_EQ(m_Sink->Calls.size(), 1u);
  EXPECT_EQ(m_Sink->Calls[0].Id, kClick.id);
  ASSERT_EQ(second->Calls.size(), 2u);
  EXPECT_EQ(second->Calls[1].Id, kDblClick.id);
  // Only __Glimmet is an outgoing interface of the control.
  EXPECT_EQ(NumberOf([&] { m_Host.Advise(kIidGlimmet, second.Get()); }), automation::kErrNoSuchInterface);
}

}  // namespace
}  // namespace glimmeter::control
