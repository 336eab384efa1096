/*
 * Describes four small automation classes by tables of lambdas and fills their instances with
 * values computed from an index or a count, so equal arguments give equal data. Each Members()
 * table serves twice: BenchLibrary() describes the class from it, and ClassOf() joins it with the
 * library's entries into the DispatchClass that the constructor hands to its base. The first
 * object made therefore runs Class(), ClassOf(), BenchLibrary() and then Members() of all four
 * classes. Members() must not call back into Class() or BenchLibrary(), whose static initialisers
 * would still be running.
 */
#include "bench/bench_objects.h"

#include "platform/automation/error.h"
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
constexpr Guid kIidFailing = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F08");
constexpr Guid kClsidFailing = Guid::FromString("8E0B6F3A-51C2-4D7E-9A14-2B3C4D5E6F09");

// The class name's interface is "_" + the class name.
template <class T>
automation::DispatchClass ClassOf(std::string_view name);

}  // namespace

// The library is built on the first call and shared from then on; the language makes that first
// call safe to race. Callers get a reference to the static pointer and copy it if they need their
// own share.
const std::shared_ptr<const automation::TypeLibrary>& BenchLibrary() {
  static const auto library = [] {
    automation::TypeLibraryBuilder b("GlimmeterBench", kLibId);
    b.Class("BenchItem", kIidItem, kClsidItem, BenchItem::Members());
    b.Class("BenchLink", kIidLink, kClsidLink, BenchLink::Members());
    b.Class("BenchArray", kIidArray, kClsidArray, BenchArray::Members());
    b.Class("BenchFailing", kIidFailing, kClsidFailing, BenchFailing::Members());
    return b.Build();
  }();
  return library;
}

namespace {

template <class T>
automation::DispatchClass ClassOf(std::string_view name) {
  // For "BenchItem" this looks up "_BenchItem" and "BenchItem", so the name passed in must match
  // the one registered in BenchLibrary() letter for letter.
  std::string iface(1, '_');
  iface += name;
  return automation::DispatchClass(BenchLibrary()->Find(iface), BenchLibrary()->Find(name), T::Members());
}

}  // namespace

// ---- BenchItem -----------------------------------------------------------------

std::span<const automation::Member<BenchItem>> BenchItem::Members() {
  using Row = automation::Member<BenchItem>;
  // Static because the returned span only points at the rows. A property that can be written takes
  // two rows of the same name, told apart by Kind.
  static const Row table[] = {
      {.Name = "LongProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_I4}},
       .Fn = [](BenchItem& s, CallArgs& a) {
         s.LongProp = a[0].I4();
         return Variant();
       }},
      {.Name = "LongProp", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Fn = [](BenchItem& s, CallArgs&) { return Variant(s.LongProp); }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_BSTR}},
       .Fn = [](BenchItem& s, CallArgs& a) {
         s.StrProp = a[0].Bstr();
         return Variant();
       }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BSTR,
       .Fn = [](BenchItem& s, CallArgs&) { return Variant(s.StrProp); }},
      {.Name = "BoolProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_BOOL}},
       .Fn = [](BenchItem& s, CallArgs& a) {
         s.BoolProp = a[0].BoolValue();
         return Variant();
       }},
      {.Name = "BoolProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](BenchItem& s, CallArgs&) { return Variant::FromBool(s.BoolProp); }},
  };
  return table;
}

const automation::DispatchClass& BenchItem::Class() {
  static const automation::DispatchClass cls = ClassOf<BenchItem>("BenchItem");
  return cls;
}

BenchItem::BenchItem() : DispatchObjectOf(Class()) {}

// Values follow from i alone: 4 gives 12, "Item 4" and true, 3 gives 9, "Item 3" and false. The
// product must fit 32 bits, so i may go up to 715827882.
ComPtr<BenchItem> BenchItem::Create(std::int32_t i) {
  auto item = ComPtr<BenchItem>::Adopt(new BenchItem());
  item->LongProp = i * 3;
  item->StrProp = "Item " + std::to_string(i);
  item->BoolProp = i % 2 == 0 ? automation::VARIANT_TRUE : automation::VARIANT_FALSE;
  return item;
}

// Items go in by ascending i, and a count of zero or less gives an empty collection. Elements must
// stay BenchItem objects: CollectionModel casts them back and keeps bare pointers, relying on the
// collection to hold them.
ComPtr<automation::Collection> MakeItemCollection(std::int32_t count) {
  auto items = automation::Collection::Create();
  for (std::int32_t i = 1; i <= count; ++i) items->Add(Variant(BenchItem::Create(i)->AsDispatch()));
  return items;
}

// ---- BenchLink -----------------------------------------------------------------

std::span<const automation::Member<BenchLink>> BenchLink::Members() {
  using Row = automation::Member<BenchLink>;
  // Next names its type as text because this table is read while the library is still being built.
  // At the chain's end it returns a null object pointer, still an object value.
  static const Row table[] = {
      {.Name = "LongProp", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Fn = [](BenchLink& s, CallArgs&) { return Variant(s.LongProp); }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BSTR,
       .Fn = [](BenchLink& s, CallArgs&) { return Variant(s.StrProp); }},
      {.Name = "Next", .Kind = InvokeKind::PropertyGet, .Result = TypeRef::Named("_BenchLink"),
       .Fn = [](BenchLink& s, CallArgs&) { return Variant(s.Next ? s.Next->AsDispatch() : nullptr); }},
  };
  return table;
}

const automation::DispatchClass& BenchLink::Class() {
  static const automation::DispatchClass cls = ClassOf<BenchLink>("BenchLink");
  return cls;
}

BenchLink::BenchLink() : DispatchObjectOf(Class()) {}

ComPtr<BenchLink> BenchLink::Create(std::int32_t i) {
  auto link = ComPtr<BenchLink>::Adopt(new BenchLink());
  link->LongProp = i;
  link->StrProp = "Link " + std::to_string(i);
  return link;
}

// Builds from the tail so that each link can take its finished successor: for length 3 it makes 3,
// then 2 before 3, then 1 before 2. A length of zero or less returns null.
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

std::span<const automation::Member<BenchArray>> BenchArray::Members() {
  using Row = automation::Member<BenchArray>;
  // The getter dereferences m_Values, which Create() sets before anyone else sees the object.
  // Native code reads through Values() in the class instead and pays for no copy.
  static const Row table[] = {
      // A getter hands out its own copy, as an array property does.
      {.Name = "Values", .Kind = InvokeKind::PropertyGet, .Result = VT_ARRAY | VT_I4,
       .Fn = [](BenchArray& s, CallArgs&) { return Variant(s.m_Values->Clone()); }},
  };
  return table;
}

const automation::DispatchClass& BenchArray::Class() {
  static const automation::DispatchClass cls = ClassOf<BenchArray>("BenchArray");
  return cls;
}

BenchArray::BenchArray() : DispatchObjectOf(Class()) {}

ComPtr<BenchArray> BenchArray::Create(std::uint32_t count) {
  auto array = ComPtr<BenchArray>::Adopt(new BenchArray());
  array->m_Values = automation::SafeArray::Create(VT_I4, {{0, count}});
  std::span<Variant> elements = array->m_Values->Elements();
  // The remainder keeps values within 0 to 99999, whatever the count: element 14285 holds 99995
  // and element 14286 holds 2.
  for (std::size_t i = 0; i < elements.size(); ++i) elements[i] = Variant(static_cast<std::int32_t>(i * 7 % 100000));
  return array;
}

// ---- BenchFailing ----------------------------------------------------------------

std::span<const automation::Member<BenchFailing>> BenchFailing::Members() {
  using Row = automation::Member<BenchFailing>;
  static const Row table[] = {
      {.Name = "Count", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Fn = [](BenchFailing& s, CallArgs&) { return Variant(s.Count); }},
      {.Name = "Item", .Id = automation::DISPID_VALUE, .Kind = InvokeKind::PropertyGet,
       .Params = {{.Name = "Index", .Type = automation::VT_VARIANT}}, .Result = automation::VT_VARIANT,
       .Fn = [](BenchFailing&, CallArgs& a) {
         // The index is never looked at, so each call fails alike, even for an index within Count.
         return a.Fail(automation::AutomationError(kItemError, kItemSource, kItemText));
       }},
  };
  return table;
}

const automation::DispatchClass& BenchFailing::Class() {
  static const automation::DispatchClass cls = ClassOf<BenchFailing>("BenchFailing");
  return cls;
}

BenchFailing::BenchFailing() : DispatchObjectOf(Class()) {}

// No items are stored; count is just the number that Count reports, and FailingModel takes its
// number of item nodes from it.
ComPtr<BenchFailing> BenchFailing::Create(std::int32_t count) {
  auto failing = ComPtr<BenchFailing>::Adopt(new BenchFailing());
  failing->Count = count;
  return failing;
}

}  // namespace glimmeter::bench
