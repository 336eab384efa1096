// Late binding: the dispatch interface that every automation object offers,
// and the small interfaces around it (class information, enumeration).
//
// Arguments travel in `DispParams` last first, as automation requires; an
// optional argument that is not given is `Variant::Missing()`. A failure is a
// status; DISP_E_EXCEPTION carries number, source and text in `ExcepInfo`.
//
// Example (callers normally use late_bound.h instead):
//   Variant args[] = {Variant("bubu"), Variant::ByRef(&obj)};   // last first
//   DispParams params{args, {}};
//   Variant result; ExcepInfo info; std::uint32_t bad = 0;
//   HResult hr = control->Invoke(DispId{0x6003000C}, DISPATCH_METHOD, params, &result, &info, &bad);
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"

namespace glimmeter::automation {

struct TypeDesc;
// A type description, kept alive together with its type library.
using TypeInfoRef = std::shared_ptr<const TypeDesc>;

enum class DispId : std::int32_t {};
constexpr std::int32_t Code(DispId id) { return static_cast<std::int32_t>(id); }

inline constexpr DispId DISPID_VALUE{0};
inline constexpr DispId DISPID_UNKNOWN{-1};
inline constexpr DispId DISPID_PROPERTYPUT{-3};
inline constexpr DispId DISPID_NEWENUM{-4};
inline constexpr DispId DISPID_FONT{-512};

using InvokeFlags = std::uint16_t;
inline constexpr InvokeFlags DISPATCH_METHOD = 1;
inline constexpr InvokeFlags DISPATCH_PROPERTYGET = 2;
inline constexpr InvokeFlags DISPATCH_PROPERTYPUT = 4;
inline constexpr InvokeFlags DISPATCH_PROPERTYPUTREF = 8;

// What a member of a description is: a method, one accessor of a property,
// or (as type information tells of an enumeration) a constant. The values of
// the first four match the dispatch flags a caller asks for them with.
enum class InvokeKind : std::uint16_t {
  Func = 1,
  PropertyGet = 2,
  PropertyPut = 4,
  PropertyPutRef = 8,
  Constant = 32,
};

struct DispParams {
  std::span<Variant> Args;         // last first
  std::span<const DispId> Named;   // identifiers of the first Named.size() arguments
};

// A text of ExcepInfo, made only when a failure writes one: the info that
// a call which succeeds passes by costs no string to make or free. It reads
// as empty until written.
class ExcepText {
 public:
  // NOTE: only the flag is set; the string's room stays unmade.
  ExcepText() noexcept {}
  ExcepText(const ExcepText& other) : ExcepText() {
    if (other.m_Made) Make(std::string(other.m_Text));
  }
  ExcepText(ExcepText&& other) noexcept : ExcepText() {
    if (other.m_Made) Make(std::move(other.m_Text));
  }
  ExcepText& operator=(const ExcepText& other) { return *this = std::string(std::string_view(other)); }
  ExcepText& operator=(ExcepText&& other) noexcept { return *this = std::move(other).Take(); }
  ExcepText& operator=(const std::string& text) { return *this = std::string(text); }
  ExcepText& operator=(std::string&& text) noexcept {
    if (m_Made) {
      m_Text = std::move(text);
    } else {
      Make(std::move(text));
    }
    return *this;
  }
  ~ExcepText() {
    if (m_Made) [[unlikely]] m_Text.~basic_string();
  }

  operator std::string_view() const noexcept { return m_Made ? std::string_view(m_Text) : std::string_view(); }
  bool empty() const noexcept { return !m_Made || m_Text.empty(); }
  // The text to be moved from, as a string (an empty one if never written).
  std::string&& Take() && noexcept {
    if (!m_Made) Make(std::string());
    return std::move(m_Text);
  }

  friend bool operator==(const ExcepText& a, std::string_view b) noexcept { return std::string_view(a) == b; }
  template <class Out>
    requires requires(Out& out, std::string_view s) { out << s; }
  friend Out& operator<<(Out& out, const ExcepText& text) {
    out << std::string_view(text);
    return out;
  }

 private:
  void Make(std::string&& text) noexcept {
    new (&m_Text) std::string(std::move(text));
    m_Made = true;
  }

  union {
    std::string m_Text;  // made when m_Made
  };
  bool m_Made = false;
};

// What a callee tells about a failure reported as DISP_E_EXCEPTION.
struct ExcepInfo {
  HResult Scode = S_OK;
  ExcepText Source;
  ExcepText Description;
};

inline constexpr Guid IID_IDispatch = Guid::FromString("00020400-0000-0000-C000-000000000046");

class Dispatch : public Unknown {
 public:
  static constexpr Guid kIid = IID_IDispatch;

  // The description of the object's interface; E_NOTIMPL for an object that
  // gives no type information.
  virtual HResult GetTypeInfo(TypeInfoRef* out) noexcept = 0;
  // The dispatch id of a member; letter case is ignored. DISP_E_UNKNOWNNAME
  // when there is no such member.
  virtual HResult GetIDsOfNames(std::string_view name, DispId* out) noexcept = 0;
  // result, excep and argErr may be null.
  virtual HResult Invoke(DispId id, InvokeFlags flags, DispParams& params, Variant* result,
                         ExcepInfo* excep, std::uint32_t* argErr) noexcept = 0;

 protected:
  ~Dispatch() = default;
};

inline constexpr Guid IID_IProvideClassInfo = Guid::FromString("B196B283-BAB4-101A-B69C-00AA00341D07");

// The class (coclass) an object belongs to; its name is the object's type name.
class ProvideClassInfo : public Unknown {
 public:
  static constexpr Guid kIid = IID_IProvideClassInfo;
  virtual HResult GetClassInfo(TypeInfoRef* out) noexcept = 0;

 protected:
  ~ProvideClassInfo() = default;
};

inline constexpr Guid IID_IEnumVARIANT = Guid::FromString("00020404-0000-0000-C000-000000000046");

// An enumerator of values, as DISPID_NEWENUM hands it out.
class EnumVariant : public Unknown {
 public:
  static constexpr Guid kIid = IID_IEnumVARIANT;
  // Copies up to out.size() next values; S_FALSE when fewer were left.
  virtual HResult Next(std::span<Variant> out, std::uint32_t* fetched) noexcept = 0;
  virtual HResult Skip(std::uint32_t count) noexcept = 0;
  virtual HResult Reset() noexcept = 0;
  virtual HResult Clone(EnumVariant** out) noexcept = 0;

 protected:
  ~EnumVariant() = default;
};

}  // namespace glimmeter::automation
