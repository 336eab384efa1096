// The walk's own bounds and the failure rows that fixture files cannot
// reach. The main paths of the walk and the rendering are script cases of
// glimmet-script; here the objects come from the same fixture format.
#include "control/walker.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/late_bound.h"
#include "platform/automation/safe_array.h"
#include "platform/typeinfo/typeinfo_fakes.h"
#include "testing/script/fixture.h"

namespace glimmeter::control {
namespace {

using script::Fixture;

class WalkerTest : public ::testing::Test {
 protected:
  // Loads the fixture and walks object id below a new root "R"; returns the
  // dump of the whole tree.
  std::string Walk(const std::string& json, const std::string& id, std::uint32_t budget = kNodeBudget) {
    m_Fixture = Fixture::Load(json, m_Released);
    tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
    Walker walker(m_Nodes, &typeinfo::CreateApplication, budget);
    walker.InspectObject(m_Fixture->Object(id), root);
    return m_Nodes.DumpText();
  }

  // As Walk, with the walk's marks: the dump with a line for each mark.
  std::string WalkMarked(const std::string& json, const std::string& id, std::uint32_t budget = kNodeBudget) {
    m_Fixture = Fixture::Load(json, m_Released);
    tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
    Walker walker(m_Nodes, &typeinfo::CreateApplication, budget);
    walker.RecordMarksIn(m_Marks);
    walker.InspectObject(m_Fixture->Object(id), root);
    return m_Marks.DumpText();
  }

  std::ostringstream m_Released;
  std::unique_ptr<Fixture> m_Fixture;
  tree::NodeStore m_Nodes;
  tree::WalkMarks m_Marks{m_Nodes};
};

// A chain of n objects, o0.Next = o1, ..., each with a Long property; the
// last one's Next points back to first when cycleTo is given.
std::string Chain(int n, const std::string& cycleTo = "") {
  std::string objects;
  for (int i = 0; i < n; ++i) {
    std::string next = i + 1 < n ? "{\"object\": \"o" + std::to_string(i + 1) + "\"}"
                                 : (cycleTo.empty() ? "{\"object\": null}" : "{\"object\": \"" + cycleTo + "\"}");
    if (i) objects += ",";
    objects += "\"o" + std::to_string(i) + "\": {\"class\": \"Link\", \"values\": {\"Long\": {\"I4\": " +
               std::to_string(i) + "}, \"Next\": " + next + "}}";
  }
  return R"({"classes": {"Link": {"members": [
              {"name": "Long", "kind": "get", "type": "I4"},
              {"name": "Next", "kind": "get", "type": "Link"}]}},
            "objects": {)" +
         objects + R"(}, "run": []})";
}

TEST_F(WalkerTest, ObjectOnThePathIsShownButNotWalkedAgain) {
  EXPECT_EQ(Walk(Chain(2, "o0"), "o0"),
            "R\n"
            "  Long: 0\n"
            "  Next (Object: Link)\n"
            "    Long: 1\n"
            "    Next (Object: Link)\n");
}

TEST_F(WalkerTest, MoreClassesOnThePathThanTheWalkKeepsFactsOfEachListItsMembersWhole) {
  // Each link of its own class, so that the walk gives up what it learnt of
  // the outer classes while their objects still list the member after Next.
  const int kLinks = 20;
  std::string classes, objects, expected = "R\n";
  for (int i = 0; i < kLinks; ++i) {
    const std::string n = std::to_string(i), next = std::to_string((i + 1) % kLinks);
    if (i) classes += ",", objects += ",";
    classes += "\"C" + n + "\": {\"members\": [{\"name\": \"Next\", \"kind\": \"get\", \"type\": \"C" + next +
               "\"}, {\"name\": \"After" + n + "\", \"kind\": \"get\", \"type\": \"I4\"}]}";
    objects += "\"o" + n + "\": {\"class\": \"C" + n + "\", \"values\": {\"Next\": " +
               (i + 1 < kLinks ? "{\"object\": \"o" + next + "\"}" : std::string("{\"object\": null}")) +
               ", \"After" + n + "\": {\"I4\": " + n + "}}}";
  }
  for (int i = 0; i < kLinks; ++i) {
    expected += std::string(2 * i + 2, ' ') + "Next (Object: " + (i + 1 < kLinks ? "C" + std::to_string(i + 1) : "Nothing") + ")\n";
  }
  for (int i = kLinks - 1; i >= 0; --i) expected += std::string(2 * i + 2, ' ') + "After" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  EXPECT_EQ(Walk(R"({"classes": {)" + classes + R"(}, "objects": {)" + objects + R"(}, "run": []})", "o0"), expected);
}

TEST_F(WalkerTest, DepthBoundEndsALongChainWithoutExhaustingTheStack) {
  // Each walked object adds two nodes; objects below the depth bound add none,
  // and every label keeps its rendering.
  const int kLinks = 5000;
  Walk(Chain(kLinks), "o0");
  EXPECT_EQ(m_Nodes.Count(), 1u + 2u * kMaxDepth);
  const std::string dump = m_Nodes.DumpText();
  EXPECT_NE(dump.find(std::string(2 * kMaxDepth, ' ') + "Next (Object: Link)\n"), std::string::npos);
  EXPECT_EQ(dump.find(std::string(2 * kMaxDepth + 2, ' ')), std::string::npos);
}

TEST_F(WalkerTest, NodeBudgetEndsTheWalkOfOneRoot) {
  const std::string json = R"({"classes": {"Box": {"members": [
      {"name": "Items", "kind": "get"}, {"name": "After", "kind": "get", "type": "I4"}]}},
    "objects": {"b": {"class": "Box", "values": {
      "Items": {"array": {"type": "I4", "lbound": 0, "items": [{"I4": 1}, {"I4": 2}, {"I4": 3}, {"I4": 4}, {"I4": 5}, {"I4": 6}, {"I4": 7}, {"I4": 8}]}},
      "After": {"I4": 1}}}}, "run": []})";
  // Items, its two bounds and two elements: five nodes, then nothing more;
  // a label needs no node and is still finished.
  EXPECT_EQ(Walk(json, "b", 5),
            "R\n"
            "  Items: (Array)\n"
            "    Lower Bound: 0\n"
            "    Upper Bound: 7\n"
            "    Item(0) : : 1\n"
            "    Item(1) : : 2\n");
}

TEST_F(WalkerTest, ArrayEndingAtTheLargestIndexRendersEveryElementThenStops) {
  // The inner array's overflow ends the outer array's rendering as well; the
  // walk goes on with the next member.
  const std::string json = R"({"classes": {"Box": {"members": [
      {"name": "Nest", "kind": "get"}, {"name": "After", "kind": "get", "type": "I4"}]}},
    "objects": {"b": {"class": "Box", "values": {
      "Nest": {"array": {"type": "VARIANT", "lbound": 0, "items": [
        {"array": {"type": "I4", "lbound": 2147483646, "items": [{"I4": 7}, {"I4": 8}]}}, {"I4": 9}]}},
      "After": {"I4": 1}}}}, "run": []})";
  EXPECT_EQ(Walk(json, "b"),
            "R\n"
            "  Nest: (Array)\n"
            "    Lower Bound: 0\n"
            "    Upper Bound: 1\n"
            "    Item(0) : : (Array)\n"
            "      Lower Bound: 2147483646\n"
            "      Upper Bound: 2147483647\n"
            "      Item(2147483646) : : 7\n"
            "      Item(2147483647) : : 8\n"
            "  After: 1\n");
}

TEST_F(WalkerTest, ItemsAreNumberedRightAcrossEveryChangeOfDigitCount) {
  // Numbers are carried on from the label before; each row's items pass
  // from one digit count or sign to another.
  struct Case {
    int LBound;
    int Count;
  };
  for (const Case c : {Case{-12, 35}, Case{95, 20}, Case{998, 5}, Case{1098, 4}, Case{-1001, 3}, Case{2147483630, 18}}) {
    SCOPED_TRACE(c.LBound);
    std::string items;
    std::string expected = "R\n  Values: (Array)\n    Lower Bound: " + std::to_string(c.LBound) +
                           "\n    Upper Bound: " + std::to_string(c.LBound + (c.Count - 1)) + "\n";
    for (int i = 0; i < c.Count; ++i) {
      if (i) items += ", ";
      items += "{\"I4\": " + std::to_string(i) + "}";
      expected += "    Item(" + std::to_string(c.LBound + i) + ") : : " + std::to_string(i) + "\n";
    }
    const std::string json = R"({"classes": {"Box": {"members": [{"name": "Values", "kind": "get"}]}},
      "objects": {"b": {"class": "Box", "values": {"Values": {"array": {"type": "I4", "lbound": )" +
                             std::to_string(c.LBound) + R"(, "items": [)" + items + R"(]}}}}}, "run": []})";
    m_Nodes.Clear();
    EXPECT_EQ(Walk(json, "b"), expected);
  }
  // A collection's items, and arrays in an array, whose numbers do not
  // follow one another from label to label.
  const std::string json = R"({"classes": {
      "Bag": {"members": [{"name": "Count", "kind": "get", "type": "I4"},
                          {"name": "Item", "kind": "get", "params": 1}]},
      "Box": {"members": [{"name": "Nest", "kind": "get"}, {"name": "Items", "kind": "get", "type": "Bag"}]}},
    "objects": {
      "bag": {"class": "Bag", "values": {"Count": {"I4": 11}, "Item": {"I4": 5}}},
      "b": {"class": "Box", "values": {
        "Nest": {"array": {"type": "VARIANT", "lbound": 9, "items": [
          {"array": {"type": "I4", "lbound": 99, "items": [{"I4": 1}, {"I4": 2}]}}, {"I4": 3}]}},
        "Items": {"object": "bag"}}}}, "run": []})";
  m_Nodes.Clear();
  std::string expected =
      "R\n"
      "  Nest: (Array)\n"
      "    Lower Bound: 9\n"
      "    Upper Bound: 10\n"
      "    Item(9) : : (Array)\n"
      "      Lower Bound: 99\n"
      "      Upper Bound: 100\n"
      "      Item(99) : : 1\n"
      "      Item(100) : : 2\n"
      "    Item(10) : : 3\n"
      "  Items (Object: Bag)\n"
      "    _Bag(Collection)\n"
      "      Count: 11\n";
  for (int i = 1; i <= 11; ++i) expected += "      Item(" + std::to_string(i) + "): : 5\n";
  EXPECT_EQ(Walk(json, "b"), expected);
}

TEST_F(WalkerTest, CollectionWhoseCountCannotBeHadGetsNoItems) {
  const std::string json = R"({"classes": {"Bag": {"members": [
      {"name": "Count", "kind": "get", "type": "I4"},
      {"name": "Item", "kind": "get", "params": 1}]}},
    "objects": {"b": {"class": "Bag", "values": {
      "Count": {"fail": {"number": 5, "description": "no count"}}, "Item": {"I4": 1}}}}, "run": []})";
  EXPECT_EQ(Walk(json, "b"), "R\n  _Bag(Collection)\n");
}

TEST_F(WalkerTest, ObjectWithoutTypeInformationShowsNothing) {
  const std::string json = R"({"classes": {"Dark": {"typeinfo": false, "members": [
      {"name": "Count", "kind": "get", "type": "I4"}, {"name": "Item", "kind": "get", "params": 1}]}},
    "objects": {"d": {"class": "Dark", "values": {"Count": {"I4": 3}, "Item": {"I4": 1}}}}, "run": []})";
  EXPECT_EQ(Walk(json, "d"), "R\n");
}

TEST_F(WalkerTest, FailingTreeCallsAreTrappedAndTheWalkEnds) {
  // A node that left the tree: every add below it fails, and the walk
  // returns normally.
  m_Fixture = Fixture::Load(Chain(3), m_Released);
  tree::NodeRef gone = m_Nodes.Add({}, std::nullopt, std::string("gone"), "gone");
  m_Nodes.Remove(gone);
  Walker walker(m_Nodes);
  walker.InspectObject(m_Fixture->Object("o0"), gone);
  EXPECT_EQ(m_Nodes.Count(), 0u);
}

// A bare object of named members, each answering the Long 3; it notes every
// read and runs OnRead before answering.
class Reader final : public automation::RefCounted<automation::Dispatch> {
 public:
  explicit Reader(std::vector<std::string> names) : m_Names(std::move(names)) {}
  std::vector<std::string> Reads;
  std::function<void(const std::string&)> OnRead;
  // What a read answers; the Long 3 when not set.
  std::function<automation::Variant(const std::string&)> Answer;

  automation::HResult GetTypeInfo(automation::TypeInfoRef*) noexcept override { return automation::E_NOTIMPL; }
  automation::HResult GetIDsOfNames(std::string_view name, automation::DispId* out) noexcept override {
    for (std::size_t k = 0; k < m_Names.size(); ++k) {
      if (m_Names[k] == name) {
        *out = automation::DispId{static_cast<std::int32_t>(k + 1)};
        return automation::S_OK;
      }
    }
    return automation::DISP_E_UNKNOWNNAME;
  }
  automation::HResult Invoke(automation::DispId id, automation::InvokeFlags, automation::DispParams&,
                             automation::Variant* result, automation::ExcepInfo*, std::uint32_t*) noexcept override {
    const std::string& name = m_Names[static_cast<std::size_t>(automation::Code(id)) - 1];
    Reads.push_back(name);
    if (OnRead) OnRead(name);
    if (result) *result = Answer ? Answer(name) : automation::Variant(std::int32_t{3});
    return automation::S_OK;
  }

 private:
  std::vector<std::string> m_Names;
};

// A callee that takes the walk's node out of the tree ends the walk there:
// nothing more is read of the object, however the node went.
TEST_F(WalkerTest, ACalleeThatRemovesTheWalksNodeEndsItsReads) {
  struct Case {
    const char* Name;
    std::vector<std::string> Members;
    const char* RemovingRead;
    bool ByClear;
    std::vector<std::string> Reads;
  };
  const std::vector<Case> cases = {
      // Each property is read twice; the second read of A is made before the
      // node is found gone.
      {"a property's read removes the node", {"A", "B", "C"}, "A", false, {"A", "A"}},
      {"a property's read clears the tree", {"A", "B", "C"}, "B", true, {"A", "A", "B", "B"}},
      {"an item's read removes the node", {"Count", "Item"}, "Item", false, {"Count", "Count", "Item", "Item"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Nodes.Clear();
    auto obj = automation::ComPtr<Reader>::Adopt(new Reader(c.Members));
    typeinfo::fakes::FakeType type;
    type.Name = "_Reader";
    for (const std::string& name : c.Members) {
      typeinfo::fakes::FakeMember member;
      member.Name = name;
      member.ParamCount = name == "Item" ? 1 : 0;
      type.Members.push_back(std::move(member));
    }
    typeinfo::fakes::FakeService service;
    service.Describe(obj.Get(), std::move(type));
    tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
    obj->OnRead = [&](const std::string& name) {
      if (name != c.RemovingRead) return;
      if (c.ByClear) {
        m_Nodes.Clear();
      } else if (m_Nodes.Contains(root)) {
        m_Nodes.Remove(root);
      }
    };
    Walker(m_Nodes, service.Factory()).InspectObject(obj.Get(), root);
    EXPECT_EQ(obj->Reads, c.Reads);
    EXPECT_EQ(m_Nodes.Count(), 0u);
  }
}

// An item's node that a callee removes before the item's object is walked
// gets nothing, and the object is not read; the same item left alone is.
TEST_F(WalkerTest, AnItemsNodeRemovedByACalleeEndsItsObjectsWalk) {
  struct Case {
    const char* Name;
    int RemovingItemRead;  // 0: none
    std::vector<std::string> InnerReads;
    std::string Dump;
  };
  const std::vector<Case> cases = {
      {"the item left alone", 0, {"A", "A"}, "R\n  _Bag(Collection)\n    Count: 1\n    Item(1):  (Object: Object)\n      A: 3\n"},
      {"the item's second read removes its node", 2, {}, "R\n  _Bag(Collection)\n    Count: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Nodes.Clear();
    auto bag = automation::ComPtr<Reader>::Adopt(new Reader({"Count", "Item"}));
    auto inner = automation::ComPtr<Reader>::Adopt(new Reader({"A"}));
    typeinfo::fakes::FakeService service;
    auto describe = [&](automation::Dispatch* obj, const char* typeName, const std::vector<std::string>& members) {
      typeinfo::fakes::FakeType type;
      type.Name = typeName;
      for (const std::string& name : members) {
        typeinfo::fakes::FakeMember member;
        member.Name = name;
        member.ParamCount = name == "Item" ? 1 : 0;
        type.Members.push_back(std::move(member));
      }
      service.Describe(obj, std::move(type));
    };
    describe(bag.Get(), "_Bag", {"Count", "Item"});
    describe(inner.Get(), "_Inner", {"A"});
    bag->Answer = [&](const std::string& name) {
      return name == "Item" ? automation::Variant(static_cast<automation::Dispatch*>(inner.Get()))
                            : automation::Variant(std::int32_t{1});
    };
    const tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
    int itemReads = 0;
    bag->OnRead = [&](const std::string& name) {
      if (name != "Item" || ++itemReads != c.RemovingItemRead) return;
      m_Nodes.Remove(m_Nodes.LastChild(m_Nodes.FirstChild(root)));
    };
    Walker(m_Nodes, service.Factory()).InspectObject(bag.Get(), root);
    EXPECT_EQ(inner->Reads, c.InnerReads);
    EXPECT_EQ(m_Nodes.DumpText(), c.Dump);
  }
}

// The rows of the failure tables that only a broken description reaches.
TEST_F(WalkerTest, DescriptionFailuresEndOnlyTheirOwnStep) {
  const std::string json = R"({"enums": {"Shade": [["Red", 1], ["Green", 2]]},
    "classes": {"Thing": {"members": [
      {"name": "Hidden", "kind": "let", "type": "I4"},
      {"name": "Tone", "kind": "get", "type": "Shade"},
      {"name": "Long", "kind": "get", "type": "I4"},
      {"name": "Ix", "kind": "get", "type": "I4", "params": 1}]}},
    "objects": {"t": {"class": "Thing", "values": {
      "Hidden": {"I4": 7}, "Tone": {"I4": 2}, "Long": {"I4": 5}, "Ix": {"I4": 3}}}}, "run": []})";
  struct Case {
    const char* Name;
    std::size_t Member;
    typeinfo::fakes::Op Fails;
    const char* Dump;
  };
  using typeinfo::fakes::Op;
  const Case cases[] = {
      // A kind or parameter count that cannot be read lists the member; its
      // read then fails, so the node keeps the bare name.
      {"kind unreadable", 0, Op::InvokeKind, "R\n  Hidden\n  Tone: Green\n  Long: 5\n"},
      {"parameter count unreadable", 3, Op::ParameterCount, "R\n  Tone: Green\n  Long: 5\n  Ix\n"},
      {"parameter count of a write accessor unreadable", 0, Op::ParameterCount,
       "R\n  Hidden\n  Tone: Green\n  Long: 5\n"},
      // A return type that cannot be read shows the value unconverted.
      {"return type unreadable", 1, Op::ReturnTypeInfo, "R\n  Tone: 2\n  Long: 5\n"},
      // A name that cannot be read fails the collection test, which leads
      // the collection way; the object has no Count to list.
      {"name unreadable", 1, Op::Name, "R\n  _Thing(Collection)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tree::NodeStore nodes;
    std::ostringstream released;
    auto fixture = Fixture::Load(json, released);
    automation::Dispatch* obj = fixture->Object("t");
    typeinfo::fakes::FakeService service;
    typeinfo::fakes::FakeType type = typeinfo::fakes::CopyOf(obj);
    type.Members[c.Member].Fails = {c.Fails};
    service.Describe(obj, std::move(type));
    tree::NodeRef root = nodes.Add({}, std::nullopt, std::string("R"), "R");
    Walker(nodes, service.Factory()).InspectObject(obj, root);
    EXPECT_EQ(nodes.DumpText(), c.Dump);
  }
}

TEST_F(WalkerTest, NoTypeInformationServiceMeansNoCallsOnTheObject) {
  m_Fixture = Fixture::Load(Chain(1), m_Released);
  typeinfo::fakes::FakeService service;
  service.Fails = {typeinfo::fakes::Op::CreateApplication};
  tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
  Walker(m_Nodes, service.Factory()).InspectObject(m_Fixture->Object("o0"), root);
  EXPECT_EQ(m_Nodes.DumpText(), "R\n");
}

// Each kind of mark, on the node it concerns, with the labels untouched.
TEST_F(WalkerTest, MarksSayWhereAndWhyTheWalkStopped) {
  const std::string bag = R"({"classes": {"Bag": {"members": [
      {"name": "Count", "kind": "get", "type": "I4"}, {"name": "Item", "kind": "method", "params": 1}]}},
    "objects": {"b": {"class": "Bag", "values": {"Count": {"I4": 10},
      "Item": {"items": [{"I4": 1}, {"fail": {"number": 9, "description": "none"}}, {"I4": 3}, {"I4": 4}]}}}},
    "run": []})";
  const std::string noCount = R"({"classes": {"Bag": {"members": [
      {"name": "Count", "kind": "get", "type": "I4"}, {"name": "Item", "kind": "method", "params": 1}]}},
    "objects": {"b": {"class": "Bag", "values": {"Count": {"fail": {"number": 5, "description": "no count"}},
      "Item": {"I4": 1}}}}, "run": []})";
  const std::string box = R"({"classes": {"Box": {"members": [
      {"name": "Items", "kind": "get"}, {"name": "Broken", "kind": "get", "type": "I4"},
      {"name": "After", "kind": "get", "type": "I4"}]}},
    "objects": {"b": {"class": "Box", "values": {
      "Items": {"array": {"type": "I4", "lbound": 0, "items": [{"I4": 1}, {"I4": 2}, {"I4": 3}, {"I4": 4}]}},
      "Broken": {"fail": {"number": -2147211505, "description": "An unknown error has occurred!"}},
      "After": {"I4": 1}}}}, "run": []})";
  const std::string arrays = R"({"classes": {"Box": {"members": [
      {"name": "Grid", "kind": "get"}, {"name": "Unsized", "kind": "get"}]}},
    "objects": {"b": {"class": "Box", "values": {
      "Grid": {"array": {"type": "I4", "dims": [[0, 2], [0, 1]], "items": [{"I4": 1}, {"I4": 2}]}},
      "Unsized": {"array": {"type": "I4", "unsized": true}}}}}, "run": []})";
  // A collection whose one item is the collection itself.
  const std::string selfBag =
      bag.substr(0, bag.find("\"Item\": {\"items\"")) + R"("Item": {"items": [{"object": "b"}]}}}}, "run": []})";
  struct Case {
    const char* Name;
    std::string Json;
    const char* Id;
    std::uint32_t Budget;
    std::string Dump;
  };
  const Case cases[] = {
      {"cycle, with the label path of the node that shows the object", Chain(3, "o1"), "o0", kNodeBudget,
       "R\n"
       "  Long: 0\n"
       "  Next (Object: Link)\n"
       "    Long: 1\n"
       "    Next (Object: Link)\n"
       "      Long: 2\n"
       "      Next (Object: Link)\n"
       "      ! cycle: R > Next\n"},
      {"cycle through a collection item", selfBag, "b", kNodeBudget, ""},
      {"depth limit", Chain(kMaxDepth + 1), "o0", kNodeBudget, ""},
      {"failed member read", box, "b", kNodeBudget,
       "R\n"
       "  Items: (Array)\n"
       "    Lower Bound: 0\n"
       "    Upper Bound: 3\n"
       "    Item(0) : : 1\n"
       "    Item(1) : : 2\n"
       "    Item(2) : : 3\n"
       "    Item(3) : : 4\n"
       "  Broken\n"
       "  ! failed: Broken: error -2147211505 (Box): An unknown error has occurred!\n"
       "  After: 1\n"},
      {"failed Count, marked once for its two reads", noCount, "b", kNodeBudget,
       "R\n"
       "  _Bag(Collection)\n"
       "  ! failed: Count: error 5 (Bag): no count\n"},
      {"failed array element and array bounds", arrays, "b", kNodeBudget,
       "R\n"
       "  Grid: (Array)\n"
       "    Lower Bound: 0\n"
       "    Upper Bound: 1\n"
       "    Item(0) : \n"
       "    ! failed: array element 0: error 9: Subscript out of range\n"
       "  Unsized: (Array)\n"
       "  ! failed: array bounds: error 9: Subscript out of range\n"},
      // Items, its bounds and one element; left out: three elements and the
      // two members after Items.
      {"node limit in an array", box, "b", 4,
       "R\n"
       "  Items: (Array)\n"
       "    Lower Bound: 0\n"
       "    Upper Bound: 3\n"
       "    Item(0) : : 1\n"
       "    ! node-limit: 4, 5 left out\n"},
      // The collection node, Count and three items; left out: items 4 to 10.
      {"failed item and node limit in a collection", bag, "b", 5,
       "R\n"
       "  _Bag(Collection)\n"
       "    Count: 10\n"
       "    Item(1): : 1\n"
       "    Item(2): \n"
       "    ! failed: Item(2): error 9 (Bag): none\n"
       "    Item(3): : 3\n"
       "    ! node-limit: 5, 7 left out\n"},
      {"node limit at the root itself", box, "b", 0, "R\n! node-limit: 0, 3 left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Nodes.Clear();
    const std::string marked = WalkMarked(c.Json, c.Id, c.Budget);
    // Marks never change a label: without its mark lines the dump is the plain one.
    std::string plain;
    for (std::size_t at = 0; at < marked.size();) {
      const std::size_t end = marked.find('\n', at) + 1;
      const std::string line = marked.substr(at, end - at);
      if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] != '!') plain += line;
      at = end;
    }
    EXPECT_EQ(plain, m_Nodes.DumpText());
    if (!c.Dump.empty()) {
      EXPECT_EQ(marked, c.Dump);
    }
  }
  // The two cases whose dumps are long, by their mark lines.
  m_Nodes.Clear();
  const std::string cycle = WalkMarked(selfBag, "b");
  EXPECT_NE(cycle.find("    Item(1):  (Object: Bag)\n    ! cycle: R\n"), std::string::npos) << cycle;
  m_Nodes.Clear();
  const std::string deep = WalkMarked(Chain(kMaxDepth + 1), "o0");
  EXPECT_NE(deep.find(std::string(2 * kMaxDepth, ' ') + "Next (Object: Link)\n" + std::string(2 * kMaxDepth, ' ') +
                      "! depth-limit: 64\n"),
            std::string::npos);
  EXPECT_EQ(m_Marks.Count(), 1u);
}

// Nested arrays of variants, depth levels deep, the innermost holding 7.
automation::Variant NestedArray(int depth) {
  using automation::SafeArray;
  auto inner = SafeArray::Create(automation::VT_I4, {{0, 1}});
  inner->Put({0}, automation::Variant(std::int32_t{7}));
  automation::Variant value(std::move(inner));
  for (int level = 1; level < depth; ++level) {
    auto outer = SafeArray::Create(automation::VT_VARIANT, {{0, 1}});
    outer->Elements()[0] = std::move(value);
    value = automation::Variant(std::move(outer));
  }
  return value;
}

// Takes a nested array apart from the outside in, so that letting it go
// never recurses as deep as it is nested.
void Dismantle(automation::Variant value) {
  while (automation::SafeArray* array = value.ArrayValue()) {
    if (array->ElementCount() == 0 || !automation::HasFlag(array->Elements()[0].TypeCode(), automation::VT_ARRAY))
      break;
    automation::Variant inner = std::move(array->Elements()[0]);
    value = std::move(inner);
  }
}

TEST_F(WalkerTest, ArraysNestedTenThousandDeepAreShownWhole) {
  const int kDepth = 10000;
  automation::Variant value = NestedArray(kDepth);
  tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
  Walker walker(m_Nodes);
  walker.RecordMarksIn(m_Marks);
  walker.ShowValue(root, value);
  // Each level: its bounds and its one element, which holds the next level.
  EXPECT_EQ(m_Nodes.Count(), 1u + 3u * kDepth);
  EXPECT_EQ(m_Nodes.Text(root), "R: (Array)");
  // The innermost element, kDepth levels down (its dump would indent it by
  // 20,000 blanks).
  tree::NodeRef last = root;
  int depth = 0;
  for (tree::NodeRef child; (child = m_Nodes.LastChild(last)); ++depth) last = child;
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(m_Nodes.Text(last), "Item(0) : : 7");
  EXPECT_EQ(m_Marks.Count(), 0u);
  m_Nodes.Clear();
  Dismantle(std::move(value));
}

TEST_F(WalkerTest, NodeBudgetEndsADeepNestingOfArrays) {
  automation::Variant value = NestedArray(10000);
  tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string("R"), "R");
  Walker walker(m_Nodes, 301);
  walker.RecordMarksIn(m_Marks);
  EXPECT_THROW(walker.ShowValue(root, value), automation::AutomationError);
  EXPECT_EQ(m_Nodes.Count(), 302u);
  // The stop is marked on the last node added, the lower bound of level
  // 101, whose one element is left out.
  tree::NodeRef last = root;
  while (tree::NodeRef child = m_Nodes.LastChild(last)) last = child;
  EXPECT_EQ(m_Nodes.Text(last), "Lower Bound: 0");
  ASSERT_EQ(m_Marks.Of(last).size(), 1u);
  EXPECT_EQ(tree::MarkLine(m_Marks.Of(last)[0]), "node-limit: 301, 1 left out");
  m_Nodes.Clear();
  Dismantle(std::move(value));
}

TEST_F(WalkerTest, EveryNodeTheWalkFillsIsTypedForItsTooltip) {
  const std::string json = R"({"classes": {
      "Box": {"members": [{"name": "Long", "kind": "get", "type": "I4"}, {"name": "Names", "kind": "get"},
                          {"name": "Bag", "kind": "get", "type": "Bag"}, {"name": "Broken", "kind": "get", "type": "I4"}]},
      "Bag": {"members": [{"name": "Count", "kind": "get", "type": "I4"}, {"name": "Item", "kind": "method", "params": 1}]}},
    "objects": {
      "b": {"class": "Box", "values": {"Long": {"I4": 5},
        "Names": {"array": {"type": "BSTR", "lbound": 1, "items": [{"BSTR": "x"}]}},
        "Bag": {"object": "g"}, "Broken": {"fail": {"number": 5, "description": "gone"}}}},
      "g": {"class": "Bag", "values": {"Count": {"I4": 1}, "Item": {"items": [{"object": "b"}]}}}},
    "run": []})";
  m_Fixture = Fixture::Load(json, m_Released);
  tree::NodeStore nodes;
  tree::WalkMarks marks(nodes);
  tree::NodeTypes types(nodes);
  tree::NodeRef root = nodes.Add({}, std::nullopt, std::string("R"), "R");
  Walker walker(nodes);
  walker.RecordMarksIn(marks);
  walker.RecordTypesIn(types);
  walker.InspectObject(m_Fixture->Object("b"), root);
  const std::string tips = nodes.DumpText({}, [&](tree::NodeRef node, std::size_t depth, std::string& out) {
    out.append(2 * depth, ' ');
    out += "~ ";
    tree::AppendOneLine(out, tree::ToolTip(nodes, types, marks, node));
    out += '\n';
  });
  EXPECT_EQ(tips,
            "R\n"
            "~ Type: Box (VT_DISPATCH)\n"
            "  Long: 5\n"
            "  ~ Type: Long (VT_I4)\n"
            "  Names: (Array)\n"
            "  ~ Type: String() (VT_ARRAY | VT_BSTR)\n"
            "    Lower Bound: 1\n"
            "    ~ Type: Long (VT_I4)\n"
            "    Upper Bound: 1\n"
            "    ~ Type: Long (VT_I4)\n"
            "    Item(1) : : x\n"
            "    ~ Type: String (VT_BSTR)\n"
            "  Bag (Object: Bag)\n"
            "  ~ Type: Bag (VT_DISPATCH)\n"
            "    _Bag(Collection)\n"
            "    ~ Type: _Bag\n"
            "      Count: 1\n"
            "      ~ Type: Long (VT_I4)\n"
            "      Item(1):  (Object: Box)\n"
            "      ~ Type: Box (VT_DISPATCH)\\nSame object as R\n"
            "  Broken\n"
            "  ~ Reading Broken failed: error 5 (Box): gone\n");
}

TEST(MemoryLimits, ReadFromTheHostsText) {
  struct Case {
    const char* Text;
    std::optional<MemoryLimits> Limits;
  };
  const Case cases[] = {
      {"1G", MemoryLimits{std::uint64_t{1} << 30, std::uint64_t{1} << 30}},
      {"3G", MemoryLimits{std::uint64_t{3} << 30, kRootMemory}},
      {"64M,8M", MemoryLimits{std::uint64_t{64} << 20, std::uint64_t{8} << 20}},
      {"4096,1k", MemoryLimits{4096, 1024}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"1T", std::nullopt},
      {"-5", std::nullopt},
      {"8M,16M", std::nullopt},  // a root may not have more than the tree
      {"8M,", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"17179869184G", std::nullopt},  // past 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseMemoryLimits(c.Text), c.Limits);
  }
}

TEST_F(WalkerTest, MemoryLimitsStopARootAndThenTheTree) {
  // A bag of ten 1,000-byte strings: each item costs its node and its label.
  const std::string big(1000, 'x');
  const std::string json = R"({"classes": {"Bag": {"members": [
      {"name": "Count", "kind": "get", "type": "I4"}, {"name": "Item", "kind": "method", "params": 1}]}},
    "objects": {"b": {"class": "Bag", "values": {"Count": {"I4": 10}, "Item": {"BSTR": ")" + big + R"("}}},
                "counted": {"class": "Bag", "values": {"Count": {"counter": 0}, "Item": {"I4": 1}}}},
    "run": []})";
  m_Fixture = Fixture::Load(json, m_Released);
  const std::uint64_t item = kNodeBytes + std::string_view("Item(1): ").size() + 2 + big.size();
  const MemoryLimits limits{10 * item, 3 * item};
  std::uint64_t holds = 0;
  auto walk = [&](const char* name, const char* id = "b") {
    tree::NodeRef root = m_Nodes.Add({}, std::nullopt, std::string(name), name);
    Walker walker(m_Nodes);
    walker.RecordMarksIn(m_Marks);
    walker.LimitMemory(limits, holds);
    walker.InspectObject(m_Fixture->Object(id), root);
    holds += 4 * item;  // what the root's walk stored, give or take its first two nodes
    return root;
  };
  // The root's limit: the collection node, Count and two items fit, the
  // third item's label passes the limit, and nothing comes after it.
  const tree::NodeRef a = walk("A");
  EXPECT_EQ(m_Nodes.ChildCount(m_Nodes.FirstChild(a)), 4u);
  const tree::NodeRef third = m_Nodes.LastChild(m_Nodes.FirstChild(a));
  ASSERT_EQ(m_Marks.Of(third).size(), 1u);
  EXPECT_EQ(tree::MarkLine(m_Marks.Of(third)[0]), "memory-limit: root " + std::to_string(3 * item) + ", 7 left out");
  walk("B");
  walk("C");
  // The tree holds as much as it may: the next root gets its node and the
  // mark, and its object is not called.
  automation::Dispatch* counted = m_Fixture->Object("counted");
  EXPECT_EQ(automation::CallByName(counted, "Count", {}).ToInt32(), 1);
  const tree::NodeRef d = walk("D", "counted");
  EXPECT_EQ(m_Nodes.ChildCount(d), 0u);
  ASSERT_EQ(m_Marks.Of(d).size(), 1u);
  EXPECT_EQ(tree::MarkLine(m_Marks.Of(d)[0]), "memory-limit: tree " + std::to_string(10 * item) + ", 0 left out");
  EXPECT_EQ(automation::CallByName(counted, "Count", {}).ToInt32(), 2);
}

}  // namespace
}  // namespace glimmeter::control
