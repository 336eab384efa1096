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

std::shared_ptr<const automation::TypeLibrary> FontLibrary() {
  static const auto lib = [] {
    using automation::DispId;
    automation::TypeLibraryBuilder b("stdole", kLibIdStdole);
    auto& i = b.Interface("IFontDisp", kIidFontDisp, automation::TypeKind::DispInterface);
    i.Get("Name", automation::VT_BSTR).Id(DISPID_FONT_NAME).Let("Name", automation::VT_BSTR);
    i.Get("Size", automation::VT_CY).Id(DISPID_FONT_SIZE).Let("Size", automation::VT_CY);
    i.Get("Bold", automation::VT_BOOL).Id(DISPID_FONT_BOLD).Let("Bold", automation::VT_BOOL);
    i.Get("Italic", automation::VT_BOOL).Id(DISPID_FONT_ITALIC).Let("Italic", automation::VT_BOOL);
    i.Get("Underline", automation::VT_BOOL).Id(DISPID_FONT_UNDER).Let("Underline", automation::VT_BOOL);
    i.Get("Strikethrough", automation::VT_BOOL).Id(DISPID_FONT_STRIKE).Let("Strikethrough", automation::VT_BOOL);
    i.Get("Weight", automation::VT_I2).Id(DISPID_FONT_WEIGHT).Let("Weight", automation::VT_I2);
    i.Get("Charset", automation::VT_I2).Id(DISPID_FONT_CHARSET).Let("Charset", automation::VT_I2);
    b.CoClass("StdFont", kClsidStdFont).Implements("IFontDisp");
    return b.Build();
  }();
  return lib;
}

// In the same form whatever the process locale.
std::string FormatNumber(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10).ptr;
  return std::string(buf, end);
}

// The size as currency keeps it: to 1/10000 point.
double RoundToCurrency(double points) {
  if (!std::isfinite(points) || std::fabs(points) > 1e12) return points;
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

const automation::DispatchClass& StdFont::Class() {
  static const automation::DispatchClass cls = [] {
    auto lib = FontLibrary();
    automation::DispatchClass c(lib->Find("IFontDisp"), lib->Find("StdFont"));
    // Each put changes one attribute of a copy, so a refused value changes nothing.
    auto put = [&c](std::string_view name, auto apply) {
      c.On<StdFont>(name, InvokeKind::PropertyPut, [apply](StdFont& self, CallArgs& a) {
        FontDesc d = self.m_Desc;
        apply(d, a[0]);
        self.Assign(d);
        return Variant();
      });
    };
    c.On<StdFont>("Name", InvokeKind::PropertyGet, [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Name); });
    put("Name", [](FontDesc& d, Variant& v) { d.Name = v.Bstr(); });
    c.On<StdFont>("Size", InvokeKind::PropertyGet, [](StdFont& self, CallArgs&) {
      return Variant(Currency{static_cast<std::int64_t>(std::llround(self.m_Desc.SizePoints * 10000.0))});
    });
    put("Size", [](FontDesc& d, Variant& v) { d.SizePoints = static_cast<double>(v.Cy().Scaled) / 10000.0; });
    c.On<StdFont>("Bold", InvokeKind::PropertyGet, [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Bold()); });
    put("Bold", [](FontDesc& d, Variant& v) { d.Weight = v.BoolValue() ? kFontWeightBold : kFontWeightNormal; });
    c.On<StdFont>("Italic", InvokeKind::PropertyGet, [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Italic); });
    put("Italic", [](FontDesc& d, Variant& v) { d.Italic = v.BoolValue() != 0; });
    c.On<StdFont>("Underline", InvokeKind::PropertyGet,
                  [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Underline); });
    put("Underline", [](FontDesc& d, Variant& v) { d.Underline = v.BoolValue() != 0; });
    c.On<StdFont>("Strikethrough", InvokeKind::PropertyGet,
                  [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Strikethrough); });
    put("Strikethrough", [](FontDesc& d, Variant& v) { d.Strikethrough = v.BoolValue() != 0; });
    c.On<StdFont>("Weight", InvokeKind::PropertyGet, [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Weight); });
    put("Weight", [](FontDesc& d, Variant& v) { d.Weight = v.I2(); });
    c.On<StdFont>("Charset", InvokeKind::PropertyGet, [](StdFont& self, CallArgs&) { return Variant(self.m_Desc.Charset); });
    put("Charset", [](FontDesc& d, Variant& v) { d.Charset = v.I2(); });
    return c;
  }();
  return cls;
}

StdFont::StdFont(FontDesc desc) : DispatchObject(Class()), m_Desc(std::move(desc)) {}

StdFont::~StdFont() = default;

ComPtr<StdFont> StdFont::Create(FontDesc desc) {
  desc.SizePoints = RoundToCurrency(desc.SizePoints);
  ValidateFontDesc(desc);
  return ComPtr<StdFont>::Adopt(new StdFont(std::move(desc)));
}

FontDesc StdFont::Desc() const { return m_Desc; }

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
  for (std::uint64_t id : ids) {
    auto it = std::find_if(m_Subscriptions.begin(), m_Subscriptions.end(),
                           [id](const Subscription& s) { return s.Id == id; });
    if (it == m_Subscriptions.end()) continue;
    std::function<void()> fn = it->Fn;
    fn();
  }
}

std::uint64_t StdFont::Subscribe(std::function<void()> fn) {
  const std::uint64_t id = m_NextId++;
  m_Subscriptions.push_back({id, std::move(fn)});
  return id;
}

void StdFont::Unsubscribe(std::uint64_t id) {
  std::erase_if(m_Subscriptions, [id](const Subscription& s) { return s.Id == id; });
}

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
  d.SizePoints = get(DISPID_FONT_SIZE).ToDouble();
  d.Weight = get(DISPID_FONT_WEIGHT).ToInt16();
  d.Charset = get(DISPID_FONT_CHARSET).ToInt16();
  d.Italic = get(DISPID_FONT_ITALIC).ToBool();
  d.Underline = get(DISPID_FONT_UNDER).ToBool();
  d.Strikethrough = get(DISPID_FONT_STRIKE).ToBool();
  return d;
}

}  // namespace glimmeter::hosting
