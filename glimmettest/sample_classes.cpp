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
using automation::Param;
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

std::shared_ptr<const automation::TypeLibrary> BuildLibrary() {
  automation::TypeLibraryBuilder b("glimmetTest", kLibId);
  b.Interface("_cTest1", kIidTest1)
      .Get("CollProp", TypeRef::Named("_cTest2Table"))
      .Let("CollProp", TypeRef::Named("_cTest2Table"))
      .Set("CollProp", TypeRef::Named("_cTest2Table"))
      .Let("BoolProp", VT_BOOL).Get("BoolProp", VT_BOOL)
      .Let("LongProp", VT_I4).Get("LongProp", VT_I4)
      .Let("IntProp", VT_I2).Get("IntProp", VT_I2)
      .Let("StrProp", VT_BSTR).Get("StrProp", VT_BSTR);
  b.CoClass("cTest1", kClsidTest1).Implements("_cTest1");

  b.Interface("_cTest2", kIidTest2)
      .Let("BoolProp", VT_BOOL).Get("BoolProp", VT_BOOL)
      .Let("StrProp", VT_BSTR).Get("StrProp", VT_BSTR);
  b.CoClass("cTest2", kClsidTest2).Implements("_cTest2");

  b.Interface("_cTest2Table", kIidTable)
      .Method("Add", {Param("cT2", TypeRef::Named("_cTest2")), Param("vKey", VT_VARIANT, true, true)})
      .Get("Item", TypeRef::Named("_cTest2"), {Param("vntIndexKey", VT_VARIANT, true)})
      .Id(automation::DISPID_VALUE)
      .Get("Count", VT_I4)
      .Method("Remove", {Param("vntIndexKey", VT_VARIANT, true)})
      .Get("NewEnum", VT_UNKNOWN).Id(automation::DISPID_NEWENUM).Flags(automation::FUNCFLAG_FHIDDEN);
  b.CoClass("cTest2Table", kClsidTable).Implements("_cTest2Table");
  return b.Build();
}

// An object argument that must be one of ours: Nothing or an object with
// the interface iid.
ComPtr<Dispatch> AsObjectOf(const Variant& v, const Guid& iid) {
  if (!automation::IsObject(v)) automation::Raise(automation::kErrTypeMismatch);
  Dispatch* d = v.DispatchValue();
  if (!d) return nullptr;
  void* out = nullptr;
  if (automation::Failed(d->QueryInterface(iid, &out))) automation::Raise(automation::kErrTypeMismatch);
  return ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
}

ComPtr<Dispatch> AsTest2(const Variant& v) { return AsObjectOf(v, kIidTest2); }

}  // namespace

const std::shared_ptr<const automation::TypeLibrary>& SampleLibrary() {
  static const auto library = BuildLibrary();
  return library;
}

// ---- cTest1 --------------------------------------------------------------------

const automation::DispatchClass& cTest1::Class() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c(SampleLibrary()->Find("_cTest1"), SampleLibrary()->Find("cTest1"));
    c.On<cTest1>("CollProp", InvokeKind::PropertyGet, [](cTest1& s, CallArgs&) { return Variant(s.CollProp); });
    // A plain assignment of an object stores the reference, as a set does;
    // either takes only a table.
    auto store = [](cTest1& s, CallArgs& a) {
      s.CollProp = AsObjectOf(a[0], kIidTable);
      return Variant();
    };
    c.On<cTest1>("CollProp", InvokeKind::PropertyPut, store);
    c.On<cTest1>("CollProp", InvokeKind::PropertyPutRef, store);
    c.On<cTest1>("BoolProp", InvokeKind::PropertyPut, [](cTest1& s, CallArgs& a) {
      s.BoolProp = a[0].BoolValue();
      return Variant();
    });
    c.On<cTest1>("BoolProp", InvokeKind::PropertyGet,
                 [](cTest1& s, CallArgs&) { return Variant::FromBool(s.BoolProp); });
    c.On<cTest1>("LongProp", InvokeKind::PropertyPut, [](cTest1& s, CallArgs& a) {
      s.LongProp = a[0].I4();
      return Variant();
    });
    c.On<cTest1>("LongProp", InvokeKind::PropertyGet, [](cTest1& s, CallArgs&) { return Variant(s.LongProp); });
    c.On<cTest1>("IntProp", InvokeKind::PropertyPut, [](cTest1& s, CallArgs& a) {
      s.IntProp = a[0].I2();
      return Variant();
    });
    c.On<cTest1>("IntProp", InvokeKind::PropertyGet, [](cTest1& s, CallArgs&) { return Variant(s.IntProp); });
    c.On<cTest1>("StrProp", InvokeKind::PropertyPut, [](cTest1& s, CallArgs& a) {
      s.StrProp = a[0].Bstr();
      return Variant();
    });
    c.On<cTest1>("StrProp", InvokeKind::PropertyGet, [](cTest1& s, CallArgs&) { return Variant(s.StrProp); });
    return c;
  }();
  return cls;
}

cTest1::cTest1() : DispatchObject(Class()) {}
ComPtr<cTest1> cTest1::Create() { return ComPtr<cTest1>::Adopt(new cTest1()); }

// ---- cTest2 --------------------------------------------------------------------

const automation::DispatchClass& cTest2::Class() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c(SampleLibrary()->Find("_cTest2"), SampleLibrary()->Find("cTest2"));
    c.On<cTest2>("BoolProp", InvokeKind::PropertyPut, [](cTest2& s, CallArgs& a) {
      s.LetBoolProp(a[0].BoolValue());
      return Variant();
    });
    c.On<cTest2>("BoolProp", InvokeKind::PropertyGet,
                 [](cTest2& s, CallArgs&) { return Variant::FromBool(s.GetBoolProp()); });
    c.On<cTest2>("StrProp", InvokeKind::PropertyPut, [](cTest2& s, CallArgs& a) {
      s.LetStrProp(a[0].Bstr());
      return Variant();
    });
    c.On<cTest2>("StrProp", InvokeKind::PropertyGet, [](cTest2& s, CallArgs&) { return Variant(s.GetStrProp()); });
    return c;
  }();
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
  try {
    return m_BoolProp;
  } catch (...) {
    RaiseError(9999, "cTest2:BoolProp Property Get");
  }
}

void cTest2::LetStrProp(const std::string& vData) {
  std::string copy = vData;  // its own copy, before the trap
  try {
    m_StrProp = std::move(copy);
  } catch (...) {
    RaiseError(9999, "cTest2:StrProp Property Let");
  }
}

std::string cTest2::GetStrProp() const {
  try {
    return m_StrProp;
  } catch (...) {
    RaiseError(9999, "cTest2:StrProp Property Get");
  }
}

// ---- cTest2Table ---------------------------------------------------------------

const automation::DispatchClass& cTest2Table::Class() {
  static const automation::DispatchClass cls = [] {
    automation::DispatchClass c(SampleLibrary()->Find("_cTest2Table"), SampleLibrary()->Find("cTest2Table"));
    c.On<cTest2Table>("Add", InvokeKind::Func, [](cTest2Table& s, CallArgs& a) {
      s.Add(AsTest2(a[0]).Get(), a[1]);
      return Variant();
    });
    c.On<cTest2Table>("Item", InvokeKind::PropertyGet,
                      [](cTest2Table& s, CallArgs& a) { return Variant(s.Item(a[0])); });
    c.On<cTest2Table>("Count", InvokeKind::PropertyGet, [](cTest2Table& s, CallArgs&) { return Variant(s.Count()); });
    c.On<cTest2Table>("Remove", InvokeKind::Func, [](cTest2Table& s, CallArgs& a) {
      s.Remove(a[0]);
      return Variant();
    });
    c.On<cTest2Table>("NewEnum", InvokeKind::PropertyGet,
                      [](cTest2Table& s, CallArgs&) { return Variant::FromUnknown(s.NewEnum().Get()); });
    return c;
  }();
  return cls;
}

cTest2Table::cTest2Table() : DispatchObject(Class()), m_Col(automation::Collection::Create()) {}
ComPtr<cTest2Table> cTest2Table::Create() { return ComPtr<cTest2Table>::Adopt(new cTest2Table()); }

void cTest2Table::Add(Dispatch* cT2, const Variant& vKey) {
  if (vKey.IsMissing()) {
    m_Col->Add(Variant(cT2));
  } else {
    if (vKey.TypeCode() != automation::VT_BSTR) automation::Raise(automation::kErrTypeMismatch);
    m_Col->Add(Variant(cT2), std::string_view(vKey.Bstr()));
  }
}

ComPtr<Dispatch> cTest2Table::Item(const Variant& vntIndexKey) const { return AsTest2(m_Col->Item(vntIndexKey)); }

std::int32_t cTest2Table::Count() const { return m_Col->Count(); }

void cTest2Table::Remove(const Variant& vntIndexKey) { m_Col->Remove(vntIndexKey); }

ComPtr<automation::EnumVariant> cTest2Table::NewEnum() const { return m_Col->NewEnum(); }

}  // namespace glimmeter::glimmettest
