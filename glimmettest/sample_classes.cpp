/*
 * Makes three small classes callable by member name, each through a static table of rows that pair
 * a name and an invoke kind with a function on the native object. The same rows are used twice:
 * SampleLibrary() describes the classes from them, and each Class() joins them with the
 * descriptions it finds in that library. The first Create() of a class therefore builds the
 * library, then the class's DispatchClass, then the object. cTest1 rows touch public fields
 * directly, cTest2 rows go through accessors that replace a failure with error 9999, and
 * cTest2Table rows forward to an inner Collection and check element types.
 */
#include "glimmettest/sample_classes.h"

#include "platform/automation/error.h"
#include "glimmettest/error_handling.h"

namespace glimmeter::glimmettest {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;

namespace {

using automation::CallArgs;
using automation::Guid;
using automation::InvokeKind;
using automation::TypeRef;
using automation::VT_BOOL;
using automation::VT_BSTR;
using automation::VT_I2;
using automation::VT_I4;
using automation::VT_UNKNOWN;
using automation::VT_VARIANT;

constexpr Guid kLibId = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C41");
constexpr Guid kIidTest1 = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C42");
constexpr Guid kClsidTest1 = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C43");
constexpr Guid kIidTest2 = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C44");
constexpr Guid kClsidTest2 = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C45");
constexpr Guid kIidTable = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C46");
constexpr Guid kClsidTable = Guid::FromString("3C5E7A91-2B4D-4F6A-8C1E-5D7F9A0B2C47");

// An object argument that must be one of ours: Nothing or an object with
// the interface iid.
ComPtr<Dispatch> AsObjectOf(const Variant& v, const Guid& iid) {
  // A value that is no object at all, such as a number, is refused here, before it is read as a
  // dispatch pointer.
  if (!automation::IsObject(v)) automation::Raise(automation::kErrTypeMismatch);
  Dispatch* d = v.DispatchValue();
  // Nothing passes the check as a null pointer, which is how CollProp can be emptied and how a
  // table can hold an empty element.
  if (!d) return nullptr;
  void* out = nullptr;
  if (automation::Failed(d->QueryInterface(iid, &out))) automation::Raise(automation::kErrTypeMismatch);
  // QueryInterface already counted a reference for out, so Adopt takes that one over; adding
  // another would leak the object.
  return ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
}

// Used in both directions: on an argument before it enters a table, and on an element as Item
// hands it out.
ComPtr<Dispatch> AsTest2(const Variant& v) { return AsObjectOf(v, kIidTest2); }

// A plain assignment of an object stores the reference, as a set does; either
// takes only a table.
Variant StoreCollProp(cTest1& s, CallArgs& a) {
  // The check runs before the assignment, so a refused value raises a type mismatch and leaves the
  // table stored earlier in place.
  s.CollProp = AsObjectOf(a[0], kIidTable);
  return Variant();
}

}  // namespace

const std::shared_ptr<const automation::TypeLibrary>& SampleLibrary() {
  // Built once, on the first call. The builder asks for Members() and must not ask for Class():
  // Class() calls SampleLibrary() and would enter this initialization again while it is still
  // running.
  static const auto library = [] {
    automation::TypeLibraryBuilder b("glimmetTest", kLibId);
    b.Class("cTest1", kIidTest1, kClsidTest1, cTest1::Members());
    b.Class("cTest2", kIidTest2, kClsidTest2, cTest2::Members());
    b.Class("cTest2Table", kIidTable, kClsidTable, cTest2Table::Members());
    return b.Build();
  }();
  return library;
}

// ---- cTest1 --------------------------------------------------------------------

std::span<const automation::Member<cTest1>> cTest1::Members() {
  using Row = automation::Member<cTest1>;
  // The type is given by name, so the rows can be made while the library that will hold that type
  // is still being built.
  const TypeRef table = TypeRef::Named("_cTest2Table");
  // Static because the returned span only points at the rows; both the library and the
  // DispatchClass are made from them.
  static const Row rows[] = {
      {.Name = "CollProp", .Kind = InvokeKind::PropertyGet, .Result = table,
       .Fn = [](cTest1& s, CallArgs&) { return Variant(s.CollProp); }},
      {.Name = "CollProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = table}},
       .Fn = StoreCollProp},
      {.Name = "CollProp", .Kind = InvokeKind::PropertyPutRef, .Params = {{.Name = "vData", .Type = table}},
       .Fn = StoreCollProp},
      {.Name = "BoolProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_BOOL}},
       .Fn = [](cTest1& s, CallArgs& a) {
         s.BoolProp = a[0].BoolValue();
         return Variant();
       }},
      {.Name = "BoolProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](cTest1& s, CallArgs&) { return Variant::FromBool(s.BoolProp); }},
      {.Name = "LongProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_I4}},
       .Fn = [](cTest1& s, CallArgs& a) {
         s.LongProp = a[0].I4();
         return Variant();
       }},
      {.Name = "LongProp", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Fn = [](cTest1& s, CallArgs&) { return Variant(s.LongProp); }},
      {.Name = "IntProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_I2}},
       .Fn = [](cTest1& s, CallArgs& a) {
         s.IntProp = a[0].I2();
         return Variant();
       }},
      {.Name = "IntProp", .Kind = InvokeKind::PropertyGet, .Result = VT_I2,
       .Fn = [](cTest1& s, CallArgs&) { return Variant(s.IntProp); }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_BSTR}},
       .Fn = [](cTest1& s, CallArgs& a) {
         s.StrProp = a[0].Bstr();
         return Variant();
       }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BSTR,
       .Fn = [](cTest1& s, CallArgs&) { return Variant(s.StrProp); }},
  };
  return rows;
}

const automation::DispatchClass& cTest1::Class() {
  // Find must be given names the library registered: the underscored one for the interface, the
  // plain one for the class. Renaming a class in SampleLibrary() means changing both strings here.
  static const automation::DispatchClass cls(SampleLibrary()->Find("_cTest1"), SampleLibrary()->Find("cTest1"),
                                             Members());
  return cls;
}

cTest1::cTest1() : DispatchObject(Class()) {}
// The new object's first reference passes to the returned pointer. The constructor is private, so
// outside code gets an instance only through Create().
ComPtr<cTest1> cTest1::Create() { return ComPtr<cTest1>::Adopt(new cTest1()); }

// ---- cTest2 --------------------------------------------------------------------

std::span<const automation::Member<cTest2>> cTest2::Members() {
  using Row = automation::Member<cTest2>;
  static const Row rows[] = {
      {.Name = "BoolProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_BOOL}},
       .Fn = [](cTest2& s, CallArgs& a) {
         // Goes through the accessor and not the field, so a call by name fails with the same
         // number and source text as a direct C++ call.
         s.LetBoolProp(a[0].BoolValue());
         return Variant();
       }},
      {.Name = "BoolProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Fn = [](cTest2& s, CallArgs&) { return Variant::FromBool(s.GetBoolProp()); }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyPut, .Params = {{.Name = "vData", .Type = VT_BSTR}},
       .Fn = [](cTest2& s, CallArgs& a) {
         s.LetStrProp(a[0].Bstr());
         return Variant();
       }},
      {.Name = "StrProp", .Kind = InvokeKind::PropertyGet, .Result = VT_BSTR,
       .Fn = [](cTest2& s, CallArgs&) { return Variant(s.GetStrProp()); }},
  };
  return rows;
}

const automation::DispatchClass& cTest2::Class() {
  static const automation::DispatchClass cls(SampleLibrary()->Find("_cTest2"), SampleLibrary()->Find("cTest2"),
                                             Members());
  return cls;
}

cTest2::cTest2() : DispatchObject(Class()) {}
ComPtr<cTest2> cTest2::Create() { return ComPtr<cTest2>::Adopt(new cTest2()); }

// Each accessor traps its own failure and raises the program's error 9999
// with its source text instead.
void cTest2::LetBoolProp(automation::VariantBool vData) {
  try {
    m_BoolProp = vData;
  } catch (...) {
    RaiseError(9999, "cTest2:BoolProp Property Let");
  }
}

automation::VariantBool cTest2::GetBoolProp() const {
  // No return follows the handler, so the getters rely on RaiseError leaving by an exception.
  try {
    return m_BoolProp;
  } catch (...) {
    RaiseError(9999, "cTest2:BoolProp Property Get");
  }
}

void cTest2::LetStrProp(const std::string& vData) {
  // Running out of memory while copying happens outside the try, so it leaves as std::bad_alloc
  // and not as 9999, with m_StrProp unchanged.
  std::string copy = vData;  // its own copy, before the trap
  try {
    m_StrProp = std::move(copy);
  } catch (...) {
    RaiseError(9999, "cTest2:StrProp Property Let");
  }
}

std::string cTest2::GetStrProp() const {
  try {
    // The copy for the caller is made inside the try, so here a failed allocation does become
    // error 9999, unlike the copy in LetStrProp.
    return m_StrProp;
  } catch (...) {
    RaiseError(9999, "cTest2:StrProp Property Get");
  }
}

// ---- cTest2Table ---------------------------------------------------------------

std::span<const automation::Member<cTest2Table>> cTest2Table::Members() {
  using Row = automation::Member<cTest2Table>;
  const TypeRef element = TypeRef::Named("_cTest2");
  static const Row rows[] = {
      {.Name = "Add", .Kind = InvokeKind::Func,
       .Params = {{.Name = "cT2", .Type = element}, {.Name = "vKey", .Type = VT_VARIANT, .ByRef = true, .Optional = true}},
       .Fn = [](cTest2Table& s, CallArgs& a) {
         // The temporary pointer from AsTest2 lives until the end of this statement, which keeps
         // the raw pointer valid for the whole of Add. An object that is no cTest2 raises before
         // the collection is touched.
         s.Add(AsTest2(a[0]).Get(), a[1]);
         return Variant();
       }},
      {.Name = "Item", .Id = automation::DISPID_VALUE, .Kind = InvokeKind::PropertyGet,
       .Params = {{.Name = "vntIndexKey", .Type = VT_VARIANT, .ByRef = true}}, .Result = element,
       .Fn = [](cTest2Table& s, CallArgs& a) { return Variant(s.Item(a[0])); }},
      {.Name = "Count", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Fn = [](cTest2Table& s, CallArgs&) { return Variant(s.Count()); }},
      {.Name = "Remove", .Kind = InvokeKind::Func, .Params = {{.Name = "vntIndexKey", .Type = VT_VARIANT, .ByRef = true}},
       .Fn = [](cTest2Table& s, CallArgs& a) {
         s.Remove(a[0]);
         return Variant();
       }},
      {.Name = "NewEnum", .Id = automation::DISPID_NEWENUM, .Kind = InvokeKind::PropertyGet, .Result = VT_UNKNOWN,
       .Flags = automation::FUNCFLAG_FHIDDEN,
       .Fn = [](cTest2Table& s, CallArgs&) { return Variant::FromUnknown(s.NewEnum().Get()); }},
  };
  return rows;
}

const automation::DispatchClass& cTest2Table::Class() {
  static const automation::DispatchClass cls(SampleLibrary()->Find("_cTest2Table"),
                                             SampleLibrary()->Find("cTest2Table"), Members());
  return cls;
}

// m_Col is set here and not replaced afterwards, so the other methods use it without a null check.
cTest2Table::cTest2Table() : DispatchObject(Class()), m_Col(automation::Collection::Create()) {}
ComPtr<cTest2Table> cTest2Table::Create() { return ComPtr<cTest2Table>::Adopt(new cTest2Table()); }

// Does not check the type of cT2 itself; the Add row above does that for calls by name. A foreign
// object added directly from C++ is stored, and raises a type mismatch only when Item reads it.
void cTest2Table::Add(Dispatch* cT2, const Variant& vKey) {
  if (vKey.IsMissing()) {
    m_Col->Add(Variant(cT2));
  } else {
    // Keys are text only: Add(x, 5) raises a type mismatch and is not stored under "5".
    if (vKey.TypeCode() != automation::VT_BSTR) automation::Raise(automation::kErrTypeMismatch);
    // The explicit string_view selects the overload that takes the key as text. The view refers to
    // vKey only during the call, because the collection stores its own copy.
    m_Col->Add(Variant(cT2), std::string_view(vKey.Bstr()));
  }
}

// Text is looked up as a key and a number as a position, so "1" and 1 can name different elements.
// A position outside 1 to Count and an unknown key both raise, while an element that is Nothing
// comes back as null.
ComPtr<Dispatch> cTest2Table::Item(const Variant& vntIndexKey) const { return AsTest2(m_Col->Item(vntIndexKey)); }

std::int32_t cTest2Table::Count() const { return m_Col->Count(); }

// Later elements move up one position: after removing 1 from a, b, c, Item(1) is b. A caller that
// removes by position in a loop should count downwards.
void cTest2Table::Remove(const Variant& vntIndexKey) { m_Col->Remove(vntIndexKey); }

// The enumerator walks a copy of the values taken now, so adding or removing during a walk does
// not change what that walk sees.
ComPtr<automation::EnumVariant> cTest2Table::NewEnum() const { return m_Col->NewEnum(); }

}  // namespace glimmeter::glimmettest
