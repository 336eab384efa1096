/*
 * Implements a font object whose attributes are read and written through a table of dispatch
 * members, and reads other font objects back into a FontDesc. A property put goes through Change,
 * which edits a copy, to Assign, which rounds the size, validates, stores and then notifies
 * subscribers. Create applies the same rounding and validation before it constructs the object.
 * ReadFont uses dispatch calls alone, so it does not depend on StdFont being the implementation
 * behind the interface.
 */
#include "platform/hosting/font.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::hosting {

using automation::CallArgs;
using automation::ComPtr;
using automation::Currency;
using automation::Dispatch;
using automation::InvokeKind;
using automation::Variant;

namespace {

constexpr std::string_view kSource = "StdFont";
constexpr automation::Guid kLibIdStdole = automation::Guid::FromString("00020430-0000-0000-C000-000000000046");

// In the same form whatever the process locale.
std::string FormatNumber(double v) {
  char buf[64];
  // Ten significant digits in general format give 8.25 as "8.25" and infinity as "inf". The
  // longest result is under 20 characters, so buf suffices and the error code needs no check.
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10).ptr;
  return std::string(buf, end);
}

// The size as currency keeps it: to 1/10000 point.
double RoundToCurrency(double points) {
  // Infinity and NaN pass through unchanged for ValidateFontDesc to refuse. Sizes above 1e12 are
  // far over its limit, so rounding them would serve nothing.
  if (!std::isfinite(points) || std::fabs(points) > 1e12) return points;
  // For example, 8.25001 becomes 82500.1, then 82500, then 8.25.
  return std::nearbyint(points * 10000.0) / 10000.0;
}

}  // namespace

FontDesc DefaultFontDesc() {
  FontDesc d;
  d.Name = "MS Sans Serif";
  d.SizePoints = 8.25;
  d.Weight = kFontWeightNormal;
  d.Charset = 0;
  return d;
}

void ValidateFontDesc(const FontDesc& desc) {
  if (desc.Name.empty())
    automation::Raise(automation::kErrInvalidPropertyValue, std::string(kSource),
                      "Invalid property value: a font needs a name");
  // The isfinite test is needed for NaN, which makes both comparisons false and would otherwise be
  // accepted.
  if (!std::isfinite(desc.SizePoints) || desc.SizePoints <= 0 || desc.SizePoints > kMaxFontSizePoints)
    automation::Raise(automation::kErrInvalidPropertyValue, std::string(kSource),
                      "Invalid property value: font size " + FormatNumber(desc.SizePoints) +
                          " is not above 0 and at most 1638 points");
  if (desc.Weight < 0 || desc.Weight > kMaxFontWeight)
    automation::Raise(automation::kErrInvalidPropertyValue, std::string(kSource),
                      "Invalid property value: font weight " + std::to_string(desc.Weight) +
                          " is not between 0 and 1000");
  if (desc.Charset < 0 || desc.Charset > 255)
    automation::Raise(automation::kErrInvalidPropertyValue, std::string(kSource),
                      "Invalid property value: character set " + std::to_string(desc.Charset) +
                          " is not between 0 and 255");
}

// A property takes two rows with the same name and id, one to get and one to put, told apart by
// Kind. The lambdas capture nothing and work on the self they are given, so one table serves every
// font.
std::span<const automation::Member<StdFont>> StdFont::Members() {
  using automation::VT_BOOL;
  using automation::VT_BSTR;
  using automation::VT_CY;
  using automation::VT_I2;
  using Row = automation::Member<StdFont>;
  // Builds the parameter list of a put. The setters read the argument with the accessor that
  // matches the type declared here, such as Bstr for VT_BSTR and I2 for VT_I2, so change the two
  // together.
  auto value = [](automation::VarType vt) { return std::vector<automation::ParamDesc>{{.Name = "vData", .Type = vt}}; };
  // Static because the returned span points into it.
  static const Row table[] = {
      {.Name = "Name", .Id = DISPID_FONT_NAME, .Kind = InvokeKind::PropertyGet, .Result = VT_BSTR,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Name); }},
      {.Name = "Name", .Id = DISPID_FONT_NAME, .Kind = InvokeKind::PropertyPut, .Params = value(VT_BSTR),
       .Fn = [](StdFont& self, CallArgs& a) {
         return self.Change(a[0], [](FontDesc& d, Variant& v) { d.Name = v.Bstr(); });
       }},
      {.Name = "Size", .Id = DISPID_FONT_SIZE, .Kind = InvokeKind::PropertyGet, .Result = VT_CY,
       .Fn = [](StdFont& self, CallArgs&) {
         // Currency counts in 1/10000 units, so 8.25 points go out as 82500. llround is used
         // because the product can land just below the whole number, where a plain cast would lose
         // a unit.
         return Variant(Currency{static_cast<std::int64_t>(std::llround(self.m_Desc.SizePoints * 10000.0))});
       }},
      {.Name = "Size", .Id = DISPID_FONT_SIZE, .Kind = InvokeKind::PropertyPut, .Params = value(VT_CY),
       .Fn = [](StdFont& self, CallArgs& a) {
         return self.Change(
             a[0], [](FontDesc& d, Variant& v) { d.SizePoints = static_cast<double>(v.Cy().Scaled) / 10000.0; });
       }},
      {.Name = "Bold", .Id = DISPID_FONT_BOLD, .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Bold()); }},
      {.Name = "Bold", .Id = DISPID_FONT_BOLD, .Kind = InvokeKind::PropertyPut, .Params = value(VT_BOOL),
       .Fn = [](StdFont& self, CallArgs& a) {
         // Bold is written as a weight, so putting either value replaces whatever Weight held,
         // including one between normal and bold.
         return self.Change(a[0], [](FontDesc& d, Variant& v) {
           d.Weight = v.BoolValue() ? kFontWeightBold : kFontWeightNormal;
         });
       }},
      {.Name = "Italic", .Id = DISPID_FONT_ITALIC, .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Italic); }},
      {.Name = "Italic", .Id = DISPID_FONT_ITALIC, .Kind = InvokeKind::PropertyPut, .Params = value(VT_BOOL),
       .Fn = [](StdFont& self, CallArgs& a) {
         // Automation's true is -1, so the value is compared with zero and not with 1.
         return self.Change(a[0], [](FontDesc& d, Variant& v) { d.Italic = v.BoolValue() != 0; });
       }},
      {.Name = "Underline", .Id = DISPID_FONT_UNDER, .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Underline); }},
      {.Name = "Underline", .Id = DISPID_FONT_UNDER, .Kind = InvokeKind::PropertyPut, .Params = value(VT_BOOL),
       .Fn = [](StdFont& self, CallArgs& a) {
         return self.Change(a[0], [](FontDesc& d, Variant& v) { d.Underline = v.BoolValue() != 0; });
       }},
      {.Name = "Strikethrough", .Id = DISPID_FONT_STRIKE, .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Strikethrough); }},
      {.Name = "Strikethrough", .Id = DISPID_FONT_STRIKE, .Kind = InvokeKind::PropertyPut, .Params = value(VT_BOOL),
       .Fn = [](StdFont& self, CallArgs& a) {
         return self.Change(a[0], [](FontDesc& d, Variant& v) { d.Strikethrough = v.BoolValue() != 0; });
       }},
      {.Name = "Weight", .Id = DISPID_FONT_WEIGHT, .Kind = InvokeKind::PropertyGet, .Result = VT_I2,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Weight); }},
      {.Name = "Weight", .Id = DISPID_FONT_WEIGHT, .Kind = InvokeKind::PropertyPut, .Params = value(VT_I2),
       .Fn = [](StdFont& self, CallArgs& a) {
         // The range is checked in Assign: a put of 1200 raises there and the old weight stays.
         return self.Change(a[0], [](FontDesc& d, Variant& v) { d.Weight = v.I2(); });
       }},
      {.Name = "Charset", .Id = DISPID_FONT_CHARSET, .Kind = InvokeKind::PropertyGet, .Result = VT_I2,
       .Fn = [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Charset); }},
      {.Name = "Charset", .Id = DISPID_FONT_CHARSET, .Kind = InvokeKind::PropertyPut, .Params = value(VT_I2),
       .Fn = [](StdFont& self, CallArgs& a) {
         // A 16-bit value can lie outside 0 to 255; -1, for instance, gets this far and is refused
         // by ValidateFontDesc.
         return self.Change(a[0], [](FontDesc& d, Variant& v) { d.Charset = v.I2(); });
       }},
  };
  return table;
}

namespace {

const std::shared_ptr<const automation::TypeLibrary>& FontLibrary() {
  // Built on the first call, which avoids depending on the initialization order of statics in
  // other source files.
  static const auto lib = [] {
    automation::TypeLibraryBuilder b("stdole", kLibIdStdole);
    // The interface is described from the table that also serves the calls, so a row added to
    // Members appears in both.
    b.Interface("IFontDisp", kIidFontDisp, automation::TypeKind::DispInterface).Members(StdFont::Members());
    b.CoClass("StdFont", kClsidStdFont).Implements("IFontDisp");
    return b.Build();
  }();
  return lib;
}

}  // namespace

const automation::DispatchClass& StdFont::Class() {
  // These names must match the ones FontLibrary registers.
  static const automation::DispatchClass cls(FontLibrary()->Find("IFontDisp"), FontLibrary()->Find("StdFont"),
                                             Members());
  return cls;
}

// Shared path of the property puts. apply is a plain function pointer, so the lambdas passed to it
// cannot capture and get their input through value. When the empty result returns, the subscribers
// have already run.
Variant StdFont::Change(Variant& value, void (*apply)(FontDesc& desc, Variant& value)) {
  // Each put changes one attribute of a copy, so a refused value changes nothing.
  FontDesc d = m_Desc;
  apply(d, value);
  Assign(d);
  return Variant();
}

// Takes desc as it is; a description that has not been rounded and validated should come in
// through Create.
StdFont::StdFont(FontDesc desc) : DispatchObjectOf(Class()), m_Desc(std::move(desc)) {}

StdFont::~StdFont() = default;

ComPtr<StdFont> StdFont::Create(FontDesc desc) {
  // Rounding comes before validation: 0.00004 is above 0 but rounds to 0, and checking first would
  // let a zero size into the font.
  desc.SizePoints = RoundToCurrency(desc.SizePoints);
  ValidateFontDesc(desc);
  return ComPtr<StdFont>::Adopt(new StdFont(std::move(desc)));
}

FontDesc StdFont::Desc() const { return m_Desc; }

// Does not compare with the old description, so assigning equal values also notifies. Subscribers
// run after the store and read the new values through Desc; if one throws, the new description
// stays.
void StdFont::Assign(const FontDesc& desc) {
  FontDesc d = desc;
  d.SizePoints = RoundToCurrency(d.SizePoints);
  ValidateFontDesc(d);
  m_Desc = std::move(d);
  Changed();
}

void StdFont::Changed() {
  // Subscribers may come and go while they run: call those still subscribed,
  // each through a copy of its function.
  std::vector<std::uint64_t> ids;
  ids.reserve(m_Subscriptions.size());
  for (const Subscription& s : m_Subscriptions) ids.push_back(s.Id);
  // Each id is looked up again because a subscriber can reallocate or shrink the vector. With ids
  // 1, 2 and 3, if 1 removes 2 and adds 4, then 2 is skipped, 3 is called and 4 waits for the next
  // change.
  for (std::uint64_t id : ids) {
    auto it = std::find_if(m_Subscriptions.begin(), m_Subscriptions.end(),
                           [id](const Subscription& s) { return s.Id == id; });
    if (it == m_Subscriptions.end()) continue;
    // A subscriber may unsubscribe itself, which would destroy the stored function while it is
    // still running.
    std::function<void()> fn = it->Fn;
    fn();
  }
}

std::uint64_t StdFont::Subscribe(std::function<void()> fn) {
  // Ids count upwards and are not handed out again, so an old id cannot remove a later
  // subscription.
  const std::uint64_t id = m_NextId++;
  m_Subscriptions.push_back({id, std::move(fn)});
  return id;
}

void StdFont::Unsubscribe(std::uint64_t id) {
  // An unknown or already removed id changes nothing.
  std::erase_if(m_Subscriptions, [id](const Subscription& s) { return s.Id == id; });
}

// Empty for null and for an object that does not answer the font interface, so a caller can tell
// "no font" from a font's values.
std::optional<FontDesc> ReadFont(Dispatch* font) {
  if (!font) return std::nullopt;
  void* out = nullptr;
  if (automation::Failed(font->QueryInterface(kIidFontDisp, &out)) || !out) return std::nullopt;
  // A font interface is a dispatch interface; use the one it answered with.
  ComPtr<Dispatch> fontDisp = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
  auto get = [&](automation::DispId id) {
    return automation::InvokeById(fontDisp.Get(), id, automation::DISPATCH_PROPERTYGET, {});
  };
  FontDesc d;
  d.Name = get(DISPID_FONT_NAME).ToString();
  // A StdFont answers with currency, which is converted back to points here.
  d.SizePoints = get(DISPID_FONT_SIZE).ToDouble();
  d.Weight = get(DISPID_FONT_WEIGHT).ToInt16();
  d.Charset = get(DISPID_FONT_CHARSET).ToInt16();
  d.Italic = get(DISPID_FONT_ITALIC).ToBool();
  d.Underline = get(DISPID_FONT_UNDER).ToBool();
  d.Strikethrough = get(DISPID_FONT_STRIKE).ToBool();
  // Bold is not read, since Weight carries it. The values are returned as the font gave them;
  // Create and Assign do the checking when a font is made or changed from them.
  return d;
}

}  // namespace glimmeter::hosting
