// The type-information service: what the interface of a live object
// declares, member by member, read from the object's own type information.
//
// An `Application` gives the `InterfaceInfo` of an object; an interface lists
// its members in declaration order, each accessor of a property an entry of
// its own, hidden and restricted members included. A member tells its name,
// its invoke kind, its parameter count and the named type it returns, if any;
// a constant of an enumeration also tells its value. Every operation that
// cannot answer raises a numbered `automation::AutomationError`.
//
// Descriptions hold their type library alive: they stay valid after the
// application object and the inspected object are gone.
//
// Example:
//   std::unique_ptr<Application> app = CreateApplication();
//   std::unique_ptr<InterfaceInfo> iface = app->InterfaceInfoFromObject(obj);
//   for (std::size_t k = 0; k < iface->MemberCount(); ++k) {
//     const MemberInfo& m = iface->Member(k);
//     if (m.InvokeKind() == automation::InvokeKind::PropertyGet && m.ParameterCount() == 0) ...
//     if (auto named = m.ReturnTypeInfo()) named->Member(0).Value();   // an enumeration
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/variant.h"

namespace glimmeter::typeinfo {

// Error numbers of the service, besides the platform's own (91 for a null
// object, 9 for a member position out of range).
// The object gives no type information, or none that describes an interface.
inline constexpr std::int32_t kErrNoTypeInfo = automation::kErrNoSuchInterface;  // 430
// A member that is not a constant has no value.
inline constexpr std::int32_t kErrNotAConstant = automation::kErrInvalidProcedureCall;  // 5
// A named return type that its type library does not hold.
inline constexpr std::int32_t kErrTypeNotFound = automation::TYPE_E_ELEMENTNOTFOUND;
// The source that the service's errors carry.
inline constexpr char kSource[] = "TypeInfo";

class TypeInfo;

// One member of an interface, or one constant of an enumeration.
class MemberInfo {
 public:
  virtual ~MemberInfo();

  // The name under which the member can be called late-bound.
  virtual std::string_view Name() const = 0;
  // What the member is; InvokeKind::Constant for a constant of an enumeration.
  virtual automation::InvokeKind InvokeKind() const = 0;
  // How many parameters the member declares, optional ones included.
  virtual std::int16_t ParameterCount() const = 0;
  // The description of the named type (an enumeration or an interface) that
  // the member returns; null when it returns a plain automation type or
  // nothing. Fails when the named type cannot be found.
  virtual std::unique_ptr<TypeInfo> ReturnTypeInfo() const = 0;
  // The value of a constant; fails for every other member.
  virtual automation::Variant Value() const = 0;
};

// A type: an interface with its members, or an enumeration with its
// constants, in declaration order.
class TypeInfo {
 public:
  virtual ~TypeInfo();

  virtual std::string_view Name() const = 0;
  virtual std::size_t MemberCount() const = 0;
  // The member at 0-based position k; fails with 9 past the end. The
  // reference stays valid as long as this description.
  virtual const MemberInfo& Member(std::size_t k) const = 0;
};

// The description of the interface that a live object answers through.
class InterfaceInfo : public TypeInfo {
 public:
  ~InterfaceInfo() override;
};

// The entry point of the service.
class Application {
 public:
  virtual ~Application();

  // The description of obj's interface. Fails with 91 for a null object and
  // with kErrNoTypeInfo for one that gives no type information.
  virtual std::unique_ptr<InterfaceInfo> InterfaceInfoFromObject(automation::Dispatch* obj) = 0;
  // The same, as a description the service may share between the objects
  // of one type (SharesDescriptions); by default a description of its own.
  virtual std::shared_ptr<const InterfaceInfo> SharedInterfaceInfoFromObject(automation::Dispatch* obj);
  // The same without a count of the caller's own: valid until this
  // application is next asked, or goes. A caller that keeps it copies it.
  virtual const std::shared_ptr<const InterfaceInfo>& SharedInterfaceInfoAt(automation::Dispatch* obj);
  // True when SharedInterfaceInfoFromObject gives every object of one type
  // the same description, whose answers never change: a caller may keep
  // what it learnt of it while it holds it.
  virtual bool SharesDescriptions() const noexcept { return false; }

 private:
  std::shared_ptr<const InterfaceInfo> m_Given;  // SharedInterfaceInfoAt's last answer, by default
};

// A new application object of the service that reads objects' own type
// information.
std::unique_ptr<Application> CreateApplication();

}  // namespace glimmeter::typeinfo
