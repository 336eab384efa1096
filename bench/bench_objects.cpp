#include "bench/bench_objects.h"

#include "platform/automation/type_desc.h"

namespace glimmeter::bench {

using automation::ComPtr;
using automation::Variant;

namespace {

using automation::CallArgs;
using automation::Guid;
using automation::InvokeKind;
using automation::TypeRef;
using automation::VT_ARRAY;
using automation::VT_BOOL;
using automation::VT_BSTR;
using automation::VT_I4;

constexpr Guid kLibId = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F01");
constexpr Guid kIidItem = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F02");
constexpr Guid kClsidItem = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F03");
constexpr Guid kIidLink = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F04");
constexpr Guid kClsidLink = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F05");
constexpr Guid kIidArray = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F06");
constexpr Guid kClsidArray = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F07");

const std::shared_ptr<const automation::TypeLibrary>& BenchLibrary() {
  static const auto library = [] {
    automation::TypeLibraryBuilder b("GlimmeterBench", kLibId);
    b.Interface("_BenchItem", kIidItem)
        .Let("LongProp", VT_I4).Get("LongProp", VT_I4)
        .Let("StrProp", VT_BSTR).Get("StrProp", VT_BSTR)
        .Let("BoolProp", VT_BOOL).Get("BoolProp", VT_BOOL);
    b.CoClass("BenchItem", kClsidItem).Implements("_BenchItem");
    b.Interface("_BenchLink", kIidLink)
        .Get("LongProp", VT_I4)
        .Get("StrProp", VT_BSTR)
        .Get("Next", TypeRef::Named("_BenchLink"));
    b.CoClass("BenchLink", kClsidLink).Implements("_BenchLink");
    b.Interface("_BenchArray", kIidArray).Get("Values", VT_ARRAY | VT_I4);
    b.CoClass("BenchArray", kClsidArray).Implements("_BenchArray");
    return b.Build();
  }();
  return library;
}

// The class name's interface is "_" + the class name.
automation::DispatchClass ClassOf(std::string_view name) {
  std::string iface(1, '_');
  iface += name;
  return automation::DispatchClass(BenchLibrary()->Find(iface), BenchLibrary()->Find(name));
}

}  // namespace

// ---- BenchItem -----------------------------------------------------------------

const automation::DispatchClass& BenchItem::Class() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c = ClassOf("BenchItem");
    c.On<BenchItem>("LongProp", InvokeKind::PropertyGet, [](BenchItem& s, CallArgs&) { return Variant(s.LongProp); });
    c.On<BenchItem>("LongProp", InvokeKind::PropertyPut, [](BenchItem& s, CallArgs& a) {
      s.LongProp = a[0].I4();
      return Variant();
    });
    c.On<BenchItem>("StrProp", InvokeKind::PropertyGet, [](BenchItem& s, CallArgs&) { return Variant(s.StrProp); });
    c.On<BenchItem>("StrProp", InvokeKind::PropertyPut, [](BenchItem& s, CallArgs& a) {
      s.StrProp = a[0].Bstr();
      return Variant();
    });
    c.On<BenchItem>("BoolProp", InvokeKind::PropertyGet,
                    [](BenchItem& s, CallArgs&) { return Variant::FromBool(s.BoolProp); });
    c.On<BenchItem>("BoolProp", InvokeKind::PropertyPut, [](BenchItem& s, CallArgs& a) {
      s.BoolProp = a[0].BoolValue();
      return Variant();
    });
    return c;
  }();
  return cls;
}

BenchItem::BenchItem() : DispatchObject(Class()) {}

ComPtr<BenchItem> BenchItem::Create(std::int32_t i) {
  auto item = ComPtr<BenchItem>::Adopt(new BenchItem());
  item->LongProp = i * 3;
  item->StrProp = "Item " + std::to_string(i);
  item->BoolProp = i % 2 == 0 ? automation::VARIANT_TRUE : automation::VARIANT_FALSE;
  return item;
}

ComPtr<automation::Collection> MakeItemCollection(std::int32_t count) {
  auto items = automation::Collection::Create();
  for (std::int32_t i = 1; i <= count; ++i) items->Add(Variant(BenchItem::Create(i)->AsDispatch()));
  return items;
}

// ---- BenchLink -----------------------------------------------------------------

const automation::DispatchClass& BenchLink::Class() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c = ClassOf("BenchLink");
    c.On<BenchLink>("LongProp", InvokeKind::PropertyGet, [](BenchLink& s, CallArgs&) { return Variant(s.LongProp); });
    c.On<BenchLink>("StrProp", InvokeKind::PropertyGet, [](BenchLink& s, CallArgs&) { return Variant(s.StrProp); });
    c.On<BenchLink>("Next", InvokeKind::PropertyGet,
                    [](BenchLink& s, CallArgs&) { return Variant(s.Next ? s.Next->AsDispatch() : nullptr); });
    return c;
  }();
  return cls;
}

BenchLink::BenchLink() : DispatchObject(Class()) {}

ComPtr<BenchLink> BenchLink::Create(std::int32_t i) {
  auto link = ComPtr<BenchLink>::Adopt(new BenchLink());
  link->LongProp = i;
  link->StrProp = "Link " + std::to_string(i);
  return link;
}

ComPtr<BenchLink> MakeChain(std::int32_t length) {
  ComPtr<BenchLink> first;
  for (std::int32_t i = length; i >= 1; --i) {
    auto link = BenchLink::Create(i);
    link->Next = std::move(first);
    first = std::move(link);
  }
  return first;
}

// ---- BenchArray ----------------------------------------------------------------

const automation::DispatchClass& BenchArray::Class() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c = ClassOf("BenchArray");
    // A getter hands out its own copy, as an array property does.
    c.On<BenchArray>("Values", InvokeKind::PropertyGet,
                     [](BenchArray& s, CallArgs&) { return Variant(s.m_Values->Clone()); });
    return c;
  }();
  return cls;
}

BenchArray::BenchArray() : DispatchObject(Class()) {}

ComPtr<BenchArray> BenchArray::Create(std::uint32_t count) {
  auto array = ComPtr<BenchArray>::Adopt(new BenchArray());
  array->m_Values = automation::SafeArray::Create(VT_I4, {{0, count}});
  std::span<Variant> elements = array->m_Values->Elements();
  for (std::size_t i = 0; i < elements.size(); ++i) elements[i] = Variant(static_cast<std::int32_t>(i * 7 % 100000));
  return array;
}

}  // namespace glimmeter::bench
