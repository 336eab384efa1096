// The standard font object (StdFont, interface IFontDisp) and reading any
// font object through late binding.
//
// A StdFont is an automation object with the properties Name, Size (points,
// as currency), Bold, Italic, Underline, Strikethrough, Weight and Charset.
// Bold and Weight are one fact: Bold True is weight 700, False 400, and a
// weight of 600 or more reads as Bold. Whoever draws with a font can
// subscribe to its changes, so that a caller who changes the very object
// (its size, say) sees the drawing follow.
//
// Example:
//   ComPtr<StdFont> f = StdFont::Create(DefaultFontDesc());    // MS Sans Serif 8.25
//   auto id = f->Subscribe([&] { Redraw(f->Desc()); });
//   PutProperty(f.Get(), "Size", Variant(12.0));               // Redraw runs
//   std::optional<FontDesc> d = ReadFont(someDispatch);        // any font object
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/standard_dispatch.h"

namespace glimmeter::hosting {

inline constexpr automation::Guid kIidFontDisp =
    automation::Guid::FromString("BEF6E003-A874-101A-8BBA-00AA00300CAB");
inline constexpr automation::Guid kClsidStdFont =
    automation::Guid::FromString("0BE35203-8F91-11CE-9DE3-00AA004BB851");

// Dispatch ids of IFontDisp.
inline constexpr automation::DispId DISPID_FONT_NAME{0};
inline constexpr automation::DispId DISPID_FONT_SIZE{2};
inline constexpr automation::DispId DISPID_FONT_BOLD{3};
inline constexpr automation::DispId DISPID_FONT_ITALIC{4};
inline constexpr automation::DispId DISPID_FONT_UNDER{5};
inline constexpr automation::DispId DISPID_FONT_STRIKE{6};
inline constexpr automation::DispId DISPID_FONT_WEIGHT{7};
inline constexpr automation::DispId DISPID_FONT_CHARSET{8};

inline constexpr std::int16_t kFontWeightNormal = 400;
inline constexpr std::int16_t kFontWeightBold = 700;
inline constexpr std::int16_t kMaxFontWeight = 1000;
inline constexpr double kMaxFontSizePoints = 1638;

// A font by value. Bold is Weight >= 600.
struct FontDesc {
  std::string Name;
  double SizePoints = 0;
  std::int16_t Weight = kFontWeightNormal;
  std::int16_t Charset = 0;
  bool Italic = false;
  bool Underline = false;
  bool Strikethrough = false;

  bool Bold() const { return Weight >= 600; }
  friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

// The font a form gives its controls when nothing else is said:
// "MS Sans Serif", 8.25 points, weight 400, character set 0.
FontDesc DefaultFontDesc();

// Fails with 380 "Invalid property value" for an empty name, a size that is
// not finite, not above 0 or above 1638 points, a weight outside 0 to 1000 or
// a character set outside 0 to 255.
void ValidateFontDesc(const FontDesc& desc);

class StdFont final : public automation::DispatchObjectOf<StdFont> {
 public:
  // The members of IFontDisp, from which its description and its dispatch are built.
  static std::span<const automation::Member<StdFont>> Members();
  // The font's own type library: interface IFontDisp, class StdFont.
  static const automation::DispatchClass& Class();

  // A new font with desc; the size is kept to 1/10000 point, as currency
  // holds it. An invalid desc fails with 380.
  static automation::ComPtr<StdFont> Create(FontDesc desc);

  FontDesc Desc() const;

  // fn runs after every successful property put on this font, in the order
  // of subscription; the returned id unsubscribes it. A subscriber may
  // unsubscribe (itself or others) while it runs.
  std::uint64_t Subscribe(std::function<void()> fn);
  void Unsubscribe(std::uint64_t id);

 private:
  explicit StdFont(FontDesc desc);
  ~StdFont() override;
  // Validates, assigns and tells the subscribers.
  void Assign(const FontDesc& desc);
  // A put: apply changes a copy of the font by the coerced value, then Assign.
  automation::Variant Change(automation::Variant& value, void (*apply)(FontDesc& desc, automation::Variant& value));
  void Changed();

  FontDesc m_Desc;
  struct Subscription {
    std::uint64_t Id;
    std::function<void()> Fn;
  };
  std::vector<Subscription> m_Subscriptions;
  std::uint64_t m_NextId = 1;
};

// Reads a font object of any origin through its IFontDisp dispatch ids;
// nullopt for a null object or one that is no font (answers no
// QueryInterface for IFontDisp). A font that fails while it is read passes
// its failure on.
std::optional<FontDesc> ReadFont(automation::Dispatch* font);

}  // namespace glimmeter::hosting
