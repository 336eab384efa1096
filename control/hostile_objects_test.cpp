// Objects that misbehave while they are walked: reads that change kind
// between the calls of one step, getters that call back into the control.
// Every walk must end normally, with no crash and no endless loop.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/glimmet.h"
#include "control/type_library.h"
#include "control/walker.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/standard_dispatch.h"

namespace glimmeter::control {

using automation::Variant;
namespace {

using automation::AutomationError;
using automation::CallArgs;
using automation::ComPtr;
using automation::Dispatch;
using automation::InvokeKind;
using automation::VT_VARIANT;

const std::shared_ptr<const automation::TypeLibrary>& HostileLibrary() {
  static const auto library = [] {
    automation::TypeLibraryBuilder b("Hostile", automation::Guid::FromString("5E0B7C51-2D7A-4C1E-9B7B-6C1D2E3F4A50"));
    b.Interface("_Probe", automation::Guid::FromString("5E0B7C51-2D7A-4C1E-9B7B-6C1D2E3F4A51"))
        .Get("P", VT_VARIANT)
        .Get("Q", VT_VARIANT);
    b.Interface("_Bag", automation::Guid::FromString("5E0B7C51-2D7A-4C1E-9B7B-6C1D2E3F4A52"))
        .Get("Count", VT_VARIANT)
        .Method("Item", {{.Name = "Index", .Type = VT_VARIANT, .ByRef = true}}, VT_VARIANT);
    b.CoClass("Probe", automation::Guid::FromString("5E0B7C51-2D7A-4C1E-9B7B-6C1D2E3F4A53")).Implements("_Probe");
    b.CoClass("Bag", automation::Guid::FromString("5E0B7C51-2D7A-4C1E-9B7B-6C1D2E3F4A54")).Implements("_Bag");
    return b.Build();
  }();
  return library;
}

// An object whose every member runs what the test put under its name; a
// member without one reads as empty.
class Scripted final : public automation::DispatchObject {
 public:
  using Fn = std::function<Variant(CallArgs&)>;

  static ComPtr<Scripted> Probe() { return automation::MakeObject<Scripted>(ClassOf("Probe", {"P", "Q"})); }
  static ComPtr<Scripted> Bag() { return automation::MakeObject<Scripted>(ClassOf("Bag", {"Count", "Item"})); }

  explicit Scripted(const automation::DispatchClass& cls) : DispatchObject(cls) {}

  std::map<std::string, Fn> On;

 private:
  static const automation::DispatchClass& ClassOf(const std::string& name, std::vector<std::string> members) {
    static std::map<std::string, automation::DispatchClass> classes;
    auto it = classes.find(name);
    if (it != classes.end()) return it->second;
    const auto& lib = HostileLibrary();
    automation::DispatchClass cls(lib->Find("_" + name), lib->Find(name));
    for (const std::string& m : members) {
      const InvokeKind kind = m == "Item" ? InvokeKind::Func : InvokeKind::PropertyGet;
      cls.On<Scripted>(m, kind, [m](Scripted& self, CallArgs& a) {
        auto fn = self.On.find(m);
        return fn == self.On.end() ? Variant() : fn->second(a);
      });
    }
    return classes.emplace(name, std::move(cls)).first->second;
  }
};

// Gives first on odd calls and second on even ones.
Scripted::Fn Alternating(Variant first, Variant second) {
  auto calls = std::make_shared<int>(0);
  return [=](CallArgs&) { return ++*calls % 2 ? first : second; };
}

std::string WalkDump(Dispatch* obj) {
  tree::NodeStore nodes;
  tree::NodeRef root = nodes.Add({}, std::nullopt, std::string("R"), "R");
  Walker(nodes).InspectObject(obj, root);
  return nodes.DumpText();
}

TEST(HostileObjects, ReadThatIsNoLongerAnObjectEndsOnlyItsStep) {
  // The first read gives an object, the one to walk gives a number: the
  // step fails there, its node keeps what it had, and the walk goes on.
  ComPtr<Scripted> other = Scripted::Probe();
  ComPtr<Scripted> probe = Scripted::Probe();
  probe->On["P"] = Alternating(Variant(other->AsDispatch()), Variant(std::int32_t{7}));
  probe->On["Q"] = [](CallArgs&) { return Variant(std::int32_t{5}); };
  EXPECT_EQ(WalkDump(probe->AsDispatch()), "R\n  P\n  Q: 5\n");

  ComPtr<Scripted> bag = Scripted::Bag();
  bag->On["Count"] = [](CallArgs&) { return Variant(std::int32_t{2}); };
  bag->On["Item"] = Alternating(Variant(other->AsDispatch()), Variant(std::int32_t{7}));
  EXPECT_EQ(WalkDump(bag->AsDispatch()), "R\n  _Bag(Collection)\n    Count: 2\n    Item(1): \n    Item(2): \n");
}

// ---- getters that call back into the control ----------------------------------

class CallsBack : public ::testing::Test {
 protected:
  CallsBack() : m_Control(Glimmet::Create()), m_Probe(Scripted::Probe()) {}

  Dispatch* Control() { return m_Control->AsDispatch(); }
  void Call(automation::DispId id, Dispatch* obj, const char* name) {
    ComPtr<Dispatch> temp(obj);
    Variant args[] = {Variant::ByRef(&temp), Variant(name)};
    automation::InvokeById(Control(), id, automation::DISPATCH_METHOD, args);
  }
  void Refresh() { automation::InvokeById(Control(), kRefresh.id, automation::DISPATCH_METHOD, {}); }
  std::string Dump() { return m_Control->Tree().Nodes().DumpText(); }

  // P calls back with what and reads 1; the numbers of the failed calls
  // are kept.
  void OnRead(std::function<void()> what) {
    m_Probe->On["P"] = [this, what](CallArgs&) {
      try {
        what();
      } catch (const AutomationError& e) {
        m_Failures.push_back(e.Number());
      }
      return Variant(std::int32_t{1});
    };
  }

  ComPtr<Glimmet> m_Control;
  ComPtr<Scripted> m_Probe;
  std::vector<std::int32_t> m_Failures;
};

TEST_F(CallsBack, WalksAreNotStartedFromInsideAWalk) {
  // Each of these would walk the probe again, which calls back again,
  // without end. They fail and change nothing.
  int names = 0;
  const struct {
    const char* Name;
    std::function<void()> What;
  } cases[] = {
      {"Refresh", [&] { Refresh(); }},
      {"Add under a new name",
       [&] { Call(kAdd.id, m_Probe->AsDispatch(), std::string("N").append(std::to_string(++names)).c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Control = Glimmet::Create();
    m_Failures.clear();
    OnRead(c.What);
    Call(kAdd.id, m_Probe->AsDispatch(), "A");
    EXPECT_EQ(Dump(), "A\n  P: 1\n  Q\n");
    EXPECT_EQ(m_Failures, (std::vector<std::int32_t>{automation::kErrInvalidProcedureCall,
                                                     automation::kErrInvalidProcedureCall}));
    Refresh();
    EXPECT_EQ(Dump(), "A\n  P: 1\n  Q\n");
  }
  m_Probe->On.clear();  // the handlers refer to the control
}

TEST_F(CallsBack, CollectionWhoseRootWentAwayEndsAtOnce) {
  // P takes the root away, then hands out a collection as long as can be:
  // no node can be added for any item, so the walk ends without trying
  // each index.
  ComPtr<Scripted> bag = Scripted::Bag();
  bag->On["Count"] = [](CallArgs&) { return Variant(std::int32_t{INT32_MAX}); };
  int items = 0;
  bag->On["Item"] = [&](CallArgs&) {
    ++items;
    return Variant(std::int32_t{0});
  };
  bool removed = false;
  m_Probe->On["P"] = [&](CallArgs&) {
    if (!removed) {
      removed = true;
      Call(kRefreshOBJ.id, m_Probe->AsDispatch(), "A");
    }
    return Variant(bag->AsDispatch());
  };
  Call(kAdd.id, m_Probe->AsDispatch(), "A");
  EXPECT_EQ(Dump(), "");
  EXPECT_EQ(items, 0);
  m_Probe->On.clear();
}

}  // namespace
}  // namespace glimmeter::control
