// Automation values: a type code and a payload, as callers of a dispatch
// interface pass them.
//
// A `Variant` holds a scalar, a string, an object reference, an array, or a
// reference (VT_BYREF) to storage of one of those types or to another
// variant. Copies follow the automation rules: strings and arrays are copied,
// object references counted, references copied as references.
//
// Example:
//   Variant v(std::int32_t{5});
//   v.TypeCode();          // VT_I4
//   v.ToString();          // "5"
//   std::int32_t n = 7;
//   Variant r = Variant::ByRef(&n);   // VT_BYREF | VT_I4; TypeCode() is VT_I4
//   r.StoreThrough(Variant(std::int32_t{8}));   // n == 8
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/currency.h"
#include "platform/automation/date.h"
#include "platform/automation/decimal.h"
#include "platform/automation/hresult.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant_types.h"

namespace glimmeter::automation {

class Dispatch;
class SafeArray;

// The automation Boolean: True is -1, False 0.
using VariantBool = std::int16_t;
inline constexpr VariantBool VARIANT_TRUE = -1;
inline constexpr VariantBool VARIANT_FALSE = 0;

class Variant {
 public:
  Variant() noexcept : m_Type(VT_EMPTY) {}
  explicit Variant(std::int16_t v) noexcept : m_Type(VT_I2) { m_U.i2 = v; }
  explicit Variant(std::int32_t v) noexcept : m_Type(VT_I4) { m_U.i4 = v; }
  explicit Variant(float v) noexcept : m_Type(VT_R4) { m_U.r4 = v; }
  explicit Variant(double v) noexcept : m_Type(VT_R8) { m_U.r8 = v; }
  explicit Variant(bool v) noexcept : m_Type(VT_BOOL) { m_U.boolean = v ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(Currency v) noexcept : m_Type(VT_CY) { m_U.cy = v.Scaled; }
  explicit Variant(Date v) noexcept : m_Type(VT_DATE) { m_U.date = v.Days; }
  explicit Variant(const Decimal& v) noexcept : m_Type(VT_DECIMAL) { m_U.dec = v; }
  explicit Variant(std::int8_t v) noexcept : m_Type(VT_I1) { m_U.i1 = v; }
  explicit Variant(std::uint8_t v) noexcept : m_Type(VT_UI1) { m_U.ui1 = v; }
  // A string is copied or moved straight into the value (a property read
  // returns a copy of its string).
  explicit Variant(const std::string& v) : m_Type(VT_BSTR) { new (&m_U.str) std::string(v); }
  explicit Variant(std::string&& v) noexcept : m_Type(VT_BSTR) { new (&m_U.str) std::string(std::move(v)); }
  explicit Variant(std::string_view v) : Variant(std::string(v)) {}
  explicit Variant(const char* v) : Variant(std::string(v)) {}
  // An object reference (VT_DISPATCH); null is allowed. Shares a reference.
  explicit Variant(Dispatch* v) noexcept;
  explicit Variant(const ComPtr<Dispatch>& v) noexcept : Variant(v.Get()) {}
  // An array value owns its array.
  explicit Variant(std::unique_ptr<SafeArray> array) noexcept;

  // Ambiguous sources are refused: a variant inside a variant is held only by
  // reference or as an array element; widths without an automation type have
  // no constructor. NOTE: the pointer one is explicit so that a string literal
  // passed where a Variant and a string_view are overloaded picks the text.
  explicit Variant(const void*) = delete;
  Variant(std::uint16_t) = delete;
  Variant(std::uint32_t) = delete;
  Variant(long) = delete;
  Variant(long long) = delete;
  Variant(unsigned long) = delete;

  static Variant Null() noexcept;
  static Variant Error(HResult code) noexcept;
  // An optional argument that was not given.
  static Variant Missing() noexcept { return Error(DISP_E_PARAMNOTFOUND); }
  static Variant FromUnknown(Unknown* v) noexcept;
  static Variant FromBool(VariantBool v) noexcept;
  // An array variable of that element type never given a size: its bounds
  // cannot be read.
  static Variant UnsizedArray(VarType elementType) noexcept;

  // References to storage of the caller; the storage must outlive the value.
  static Variant ByRef(std::int16_t* p) noexcept { return MakeRef(VT_I2, p); }
  static Variant ByRef(std::int32_t* p) noexcept { return MakeRef(VT_I4, p); }
  static Variant ByRef(float* p) noexcept { return MakeRef(VT_R4, p); }
  static Variant ByRef(double* p) noexcept { return MakeRef(VT_R8, p); }
  static Variant ByRef(std::string* p) noexcept { return MakeRef(VT_BSTR, p); }
  static Variant ByRef(ComPtr<Dispatch>* p) noexcept { return MakeRef(VT_DISPATCH, p->Cell()); }
  static Variant ByRef(Variant* p) noexcept { return MakeRef(VT_VARIANT, p); }
  static Variant ByRefBool(VariantBool* p) noexcept { return MakeRef(VT_BOOL, p); }
  static Variant ByRef(std::uint8_t* p) noexcept { return MakeRef(VT_UI1, p); }
  static Variant ByRef(std::int8_t* p) noexcept { return MakeRef(VT_I1, p); }
  static Variant ByRef(Currency* p) noexcept { return MakeRef(VT_CY, &p->Scaled); }
  static Variant ByRef(Date* p) noexcept { return MakeRef(VT_DATE, &p->Days); }
  static Variant ByRef(Decimal* p) noexcept { return MakeRef(VT_DECIMAL, p); }
  static Variant ByRef(ComPtr<Unknown>* p) noexcept { return MakeRef(VT_UNKNOWN, p->Cell()); }
  static Variant ByRefError(HResult* p) noexcept { return MakeRef(VT_ERROR, p); }
  // An array variable of that element type; null while it has no size. A
  // store through the reference replaces the array it holds.
  static Variant ByRef(std::unique_ptr<SafeArray>* p, VarType elementType) noexcept {
    return MakeRef(VT_ARRAY | BaseType(elementType), p);
  }

  // Values that own nothing are copied, moved and cleared inline as their
  // payload's bytes, and so are the counts of object references and the
  // moves of strings: a late-bound walk makes millions of them. Copies and
  // clears of strings and arrays take a call.
  Variant(const Variant& other) {
    CopyRaw(other);
    if (OwnsStorage()) [[unlikely]] CopyOwned(other);
  }
  Variant(Variant&& other) noexcept { MoveFrom(other); }
  // A copy, as the copy constructor makes it, that tells an object
  // reference first: for a container of objects handing one out.
  static Variant CopyObjectFirst(const Variant& other) {
    if (other.m_Type != VT_DISPATCH) [[unlikely]]
      return Variant(other);
    Variant copy(Unset{});
    copy.CopyRaw(other);
    if (copy.m_U.obj.Counted) copy.m_U.obj.Counted->AddRef();
    return copy;
  }
  Variant& operator=(const Variant& other) {
    if (OwnsStorage() || other.OwnsStorage()) [[unlikely]] return AssignOwning(other);
    CopyRaw(other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      Clear();
      MoveFrom(other);
    }
    return *this;
  }
  ~Variant() { Clear(); }

  void Clear() noexcept {
    if (OwnsStorage()) [[unlikely]] ReleaseOwned();
    m_Type = VT_EMPTY;
  }

  // The raw type, VT_BYREF included.
  VarType Type() const noexcept { return m_Type; }
  bool IsByRef() const noexcept { return HasFlag(m_Type, VT_BYREF); }
  // The type code callers see: VT_BYREF is never part of it, a reference to a
  // variant reports the variant it refers to, an array VT_ARRAY | element.
  VarType TypeCode() const noexcept { return WithoutByRef(Target().m_Type); }
  // A copy with every reference resolved. A reference to a 32-bit integer,
  // the index a late-bound walk passes, is resolved inline.
  Variant Value() const {
    if (m_Type == (VT_BYREF | VT_I4)) return Variant(*static_cast<const std::int32_t*>(m_U.ref));
    return ResolvedValue();
  }
  // The variant a VT_BYREF | VT_VARIANT refers to, else this.
  const Variant& Target() const noexcept {
    return m_Type == (VT_BYREF | VT_VARIANT) ? ReferredVariant() : *this;
  }
  bool IsMissing() const noexcept;

  // Writes through a reference, converting to the referent's type; a value
  // that is not a reference is replaced.
  void StoreThrough(const Variant& value);

  // Payload of an exact type, references resolved; a wrong type is a
  // programming error.
  std::int16_t I2() const;
  std::int32_t I4() const { return m_Type == VT_I4 ? m_U.i4 : ReferredI4(); }
  float R4() const;
  double R8() const;
  VariantBool BoolValue() const;
  const std::string& Bstr() const;
  // No reference added. A reference to an object's cell (how a walk holds
  // the object it looks at) is read inline too.
  Dispatch* DispatchValue() const {
    if (m_Type == VT_DISPATCH) return m_U.obj.AsDispatch;
    if (m_Type == (VT_BYREF | VT_DISPATCH)) return *static_cast<Dispatch* const*>(m_U.ref);
    return ReferredDispatch();
  }
  // The same for a value whose own type is VT_DISPATCH, known to be so.
  Dispatch* OwnDispatch() const noexcept { return m_U.obj.AsDispatch; }
  Unknown* UnknownValue() const;    // no reference added
  // The array of an array value; null for an array variable never given a size.
  SafeArray* ArrayValue() const;
  HResult ErrorCode() const;
  Currency Cy() const;
  Date DateValue() const;
  const Decimal& DecimalValue() const;
  std::int8_t I1() const;
  std::uint8_t UI1() const;

  // Conversions; each fails with a numbered error (13 type mismatch, 6
  // overflow, 94 invalid use of Null) where there is no such form.
  std::string ToString() const;
  // Appends what ToString gives to out; integers, strings and Booleans
  // without a string of their own. A string, a Long and a Boolean go
  // straight to their append.
  void AppendString(std::string& out) const {
    if (m_Type == VT_BSTR) return AppendText(out, m_U.str);
    if (m_Type == VT_I4) return AppendLong(out, m_U.i4);
    if (m_Type == VT_BOOL) return AppendBool(out, m_U.boolean);
    AppendOther(out);
  }
  // Room for the longest text of ShortText, "-2147483648".
  static constexpr std::size_t kShortTextRoom = 11;
  // What AppendString appends for a string, a whole number of up to 32 bits
  // or a Boolean held as it is, without a string of its own: a view of the
  // value's own string, of a constant, or of room where the number is
  // written; nothing for any other type.
  std::optional<std::string_view> ShortText(char (&room)[kShortTextRoom]) const noexcept {
    if (m_Type == VT_BSTR) return std::string_view(m_U.str);
    if (m_Type == VT_I4) return LongText(room, m_U.i4);
    if (m_Type == VT_BOOL) return BoolText(m_U.boolean);
    return ShortTextOther(room);
  }
  // A Long, or a reference to one (a walk's index and counts), is read
  // inline.
  std::int32_t ToInt32() const {
    if (m_Type == VT_I4) return m_U.i4;
    if (m_Type == (VT_BYREF | VT_I4)) return *static_cast<const std::int32_t*>(m_U.ref);
    return ConvertedInt32();
  }
  std::int16_t ToInt16() const;
  double ToDouble() const;
  bool ToBool() const;
  Variant ChangeType(VarType target) const;

 private:
  // A value whose type is written next, by CopyRaw.
  struct Unset {};
  explicit Variant(Unset) noexcept {}
  // A value of type vt whose payload is in the union member Member.
  template <auto Member, class T>
  static Variant Make(VarType vt, T payload) noexcept {
    Variant v;
    v.m_Type = vt;
    v.m_U.*Member = payload;
    return v;
  }
  static Variant MakeRef(VarType vt, void* p) noexcept { return Make<&Payload::ref>(vt | VT_BYREF, p); }
  // A string, an array or a counted object reference; no reference owns
  // anything. Plain types are told by one bit of a mask.
  bool OwnsStorage() const noexcept {
    const std::uint16_t code = Code(m_Type);
    if (code < 32) return (kOwningTypeBits >> code) & 1u;
    return (code & Code(VT_BYREF | VT_ARRAY)) == Code(VT_ARRAY);
  }
  // An object reference: VT_DISPATCH or VT_UNKNOWN, the only codes that
  // read 13 with bit 2 set.
  bool HoldsObject() const noexcept { return (Code(m_Type) | 4u) == Code(VT_UNKNOWN); }
  // The type and the payload bytes that a value owning nothing needs: no
  // such payload is longer than a decimal.
  // NOTE: an empty value's payload is never written (the walk makes many
  // empty results), so its bytes are copied unset; nothing reads them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  void CopyRaw(const Variant& other) noexcept {
    static_assert(sizeof(Decimal) == kRawBytes && sizeof(ObjectRef) <= kRawBytes);
    std::memcpy(static_cast<void*>(&m_U), static_cast<const void*>(&other.m_U), kRawBytes);
    m_Type = other.m_Type;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // After CopyRaw of an owning value: one more count of an object, or a
  // string or an array of its own.
  void CopyOwned(const Variant& other) {
    if (HoldsObject()) {
      if (m_U.obj.Counted) m_U.obj.Counted->AddRef();
      return;
    }
    DuplicatePayload(other);
  }
  void ReleaseOwned() noexcept {
    if (HoldsObject()) {
      if (m_U.obj.Counted) m_U.obj.Counted->Release();
      return;
    }
    ReleasePayload();
  }
  void MoveFrom(Variant& other) noexcept {
    if (other.m_Type == VT_BSTR) [[unlikely]] {
      new (&m_U.str) std::string(std::move(other.m_U.str));
      other.m_U.str.~basic_string();
      m_Type = VT_BSTR;
    } else {
      CopyRaw(other);
    }
    other.m_Type = VT_EMPTY;
  }
  void DuplicatePayload(const Variant& other);
  Variant& AssignOwning(const Variant& other);
  void ReleasePayload() noexcept;
  // Value, I4 and ToInt32 for the values they do not answer inline.
  Variant ResolvedValue() const;
  std::int32_t ReferredI4() const;
  std::int32_t ConvertedInt32() const;
  // ShortText of the types other than a string, a Long and a Boolean.
  std::optional<std::string_view> ShortTextOther(char (&room)[kShortTextRoom]) const noexcept;
  // The digits of n, written at the end of room.
  static std::string_view LongText(char (&room)[kShortTextRoom], std::int32_t n) noexcept;
  // The text of an automation Boolean: any value but False is True.
  static constexpr std::string_view BoolText(VariantBool b) noexcept {
    return b ? std::string_view("True", 4) : std::string_view("False", 5);
  }
  // AppendString's appends.
  static void AppendText(std::string& out, std::string_view text);
  static void AppendLong(std::string& out, std::int32_t n);
  static void AppendBool(std::string& out, VariantBool b);
  void AppendOther(std::string& out) const;
  Dispatch* ReferredDispatch() const;
  const Variant& ReferredVariant() const noexcept;

  // An object is counted through its unknown interface; a VT_DISPATCH
  // value also keeps the dispatch interface it was given.
  struct ObjectRef {
    Unknown* Counted;
    Dispatch* AsDispatch;
  };
  static constexpr std::size_t kRawBytes = 16;

  VarType m_Type;
  union Payload {
    Payload() noexcept {}
    ~Payload() {}
    std::int16_t i2;
    std::int32_t i4;
    float r4;
    double r8;
    std::int64_t cy;
    double date;
    VariantBool boolean;
    HResult scode;
    std::int8_t i1;
    std::uint8_t ui1;
    Decimal dec;
    std::string str;
    ObjectRef obj;
    SafeArray* array;
    void* ref;
  } m_U;
};

// True for an object reference (VT_DISPATCH), a null one included.
inline bool IsObject(const Variant& v) noexcept { return v.TypeCode() == VT_DISPATCH; }
// Equality of automation values: numbers by value across types, strings by
// their text, objects by identity; Null equals nothing. Arrays and error
// values cannot be compared (type mismatch).
bool Equals(const Variant& a, const Variant& b);

// Rounds half to even and checks the 32-bit range (overflow otherwise).
std::int32_t RoundToInt32(long double value);

}  // namespace glimmeter::automation
