// Test doubles of the type-information service: descriptions written by hand
// (or copied from a real object and then changed), any operation of which can
// be made to fail, and an application factory that counts what it is asked.
//
// Objects that a `FakeService` has no description for get the real service's
// answer, so nested objects of a walk are described as usual.
//
// Example:
//   fakes::FakeService service;
//   fakes::FakeType type = fakes::CopyOf(obj);            // the real members
//   type.Members[1].Fails = {fakes::Op::InvokeKind};      // this one cannot tell its kind
//   service.Describe(obj, std::move(type));
//   Walker walker(nodes, service.Factory());               // service outlives walker
//   ...
//   EXPECT_EQ(service.ApplicationsCreated(), 2);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/error.h"
#include "platform/typeinfo/typeinfo.h"

namespace glimmeter::typeinfo::fakes {

// The operations a fake can make fail.
enum class Op {
  CreateApplication,        // FakeService: the factory itself
  InterfaceInfoFromObject,  // FakeService
  Name,                     // FakeType and FakeMember
  MemberCount,              // FakeType
  Member,                   // FakeType
  InvokeKind,               // FakeMember
  ParameterCount,           // FakeMember
  ReturnTypeInfo,           // FakeMember
  Value,                    // FakeMember
};

// The number every failure of a fake carries: object-defined, so that no
// real failure is mistaken for it.
inline constexpr std::int32_t kFakeError = automation::kObjectErrorBase + 0x0F0F;

inline std::string_view OpName(Op op) {
  switch (op) {
    case Op::CreateApplication: return "CreateApplication";
    case Op::InterfaceInfoFromObject: return "InterfaceInfoFromObject";
    case Op::Name: return "Name";
    case Op::MemberCount: return "MemberCount";
    case Op::Member: return "Member";
    case Op::InvokeKind: return "InvokeKind";
    case Op::ParameterCount: return "ParameterCount";
    case Op::ReturnTypeInfo: return "ReturnTypeInfo";
    case Op::Value: return "Value";
  }
  return "?";
}

// Raises kFakeError when fails holds op.
inline void FailIf(const std::set<Op>& fails, Op op) {
  if (fails.count(op))
    automation::Raise(kFakeError, "FakeTypeInfo", std::string(OpName(op)) + " fails on purpose");
}

struct FakeType;

struct FakeMember {
  std::string Name;
  automation::InvokeKind Kind = automation::InvokeKind::PropertyGet;
  std::int16_t ParamCount = 0;
  automation::Variant Value;                   // what Value gives
  std::shared_ptr<const FakeType> ReturnType;  // a named return type, or null
  std::set<Op> Fails;
};

struct FakeType {
  std::string Name;
  std::vector<FakeMember> Members;
  std::set<Op> Fails;
};

class FakeMemberInfo final : public MemberInfo {
 public:
  explicit FakeMemberInfo(const FakeMember& m) : m_Desc(&m) {}
  std::string_view Name() const override {
    FailIf(m_Desc->Fails, Op::Name);
    return m_Desc->Name;
  }
  automation::InvokeKind InvokeKind() const override {
    FailIf(m_Desc->Fails, Op::InvokeKind);
    return m_Desc->Kind;
  }
  std::int16_t ParameterCount() const override {
    FailIf(m_Desc->Fails, Op::ParameterCount);
    return m_Desc->ParamCount;
  }
  std::unique_ptr<TypeInfo> ReturnTypeInfo() const override;
  automation::Variant Value() const override {
    FailIf(m_Desc->Fails, Op::Value);
    return m_Desc->Value;
  }

 private:
  const FakeMember* m_Desc;  // owned by the type of the FakeTypeInfo that holds this
};

class FakeTypeInfo final : public InterfaceInfo {
 public:
  explicit FakeTypeInfo(std::shared_ptr<const FakeType> type) : m_Type(std::move(type)) {
    for (const auto& m : m_Type->Members) m_Members.emplace_back(m);
  }
  std::string_view Name() const override {
    FailIf(m_Type->Fails, Op::Name);
    return m_Type->Name;
  }
  std::size_t MemberCount() const override {
    FailIf(m_Type->Fails, Op::MemberCount);
    return m_Members.size();
  }
  const MemberInfo& Member(std::size_t k) const override {
    FailIf(m_Type->Fails, Op::Member);
    if (k >= m_Members.size()) automation::Raise(automation::kErrSubscriptOutOfRange, "FakeTypeInfo");
    return m_Members[k];
  }

 private:
  std::shared_ptr<const FakeType> m_Type;
  std::vector<FakeMemberInfo> m_Members;
};

inline std::unique_ptr<TypeInfo> FakeMemberInfo::ReturnTypeInfo() const {
  FailIf(m_Desc->Fails, Op::ReturnTypeInfo);
  if (!m_Desc->ReturnType) return nullptr;
  return std::make_unique<FakeTypeInfo>(m_Desc->ReturnType);
}

// A copy of a real description. Constants keep their values; every other
// member fails on Value, as the real one does (with kFakeError). Return
// types are copied without return types of their own.
inline FakeType CopyOf(const TypeInfo& type, bool withReturnTypes = true) {
  FakeType copy{std::string(type.Name()), {}, {}};
  for (std::size_t k = 0; k < type.MemberCount(); ++k) {
    const MemberInfo& m = type.Member(k);
    FakeMember& fake = copy.Members.emplace_back();
    fake.Name = std::string(m.Name());
    fake.Kind = m.InvokeKind();
    fake.ParamCount = m.ParameterCount();
    if (fake.Kind == automation::InvokeKind::Constant) {
      fake.Value = m.Value();
    } else {
      fake.Fails.insert(Op::Value);
    }
    if (withReturnTypes) {
      if (auto named = m.ReturnTypeInfo())
        fake.ReturnType = std::make_shared<const FakeType>(CopyOf(*named, false));
    }
  }
  return copy;
}

// A copy of the real description of obj's interface.
inline FakeType CopyOf(automation::Dispatch* obj) {
  return CopyOf(*CreateApplication()->InterfaceInfoFromObject(obj));
}

// Describes chosen objects by fakes, and counts the application objects and
// the interface requests made through its factory.
class FakeService {
 public:
  // From now on obj is described by type (the object is not kept alive).
  void Describe(automation::Dispatch* obj, FakeType type) {
    m_Types[automation::Identity(obj)] = std::make_shared<const FakeType>(std::move(type));
  }
  // Operations of the service that fail: CreateApplication, InterfaceInfoFromObject.
  std::set<Op> Fails;

  // A factory of application objects; this service must outlive them all.
  std::function<std::unique_ptr<Application>()> Factory() {
    return [this]() -> std::unique_ptr<Application> {
      FailIf(Fails, Op::CreateApplication);
      ++m_Applications;
      return std::make_unique<App>(*this);
    };
  }

  int ApplicationsCreated() const { return m_Applications; }
  int InterfaceRequests() const { return m_Requests; }

 private:
  class App final : public Application {
   public:
    explicit App(FakeService& service) : m_Service(service) {}
    std::unique_ptr<InterfaceInfo> InterfaceInfoFromObject(automation::Dispatch* obj) override {
      ++m_Service.m_Requests;
      FailIf(m_Service.Fails, Op::InterfaceInfoFromObject);
      if (obj) {
        auto it = m_Service.m_Types.find(automation::Identity(obj));
        if (it != m_Service.m_Types.end()) return std::make_unique<FakeTypeInfo>(it->second);
      }
      return CreateApplication()->InterfaceInfoFromObject(obj);
    }

   private:
    FakeService& m_Service;
  };

  std::map<const void*, std::shared_ptr<const FakeType>> m_Types;
  int m_Applications = 0;
  int m_Requests = 0;
};

}  // namespace glimmeter::typeinfo::fakes
