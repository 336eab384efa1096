// The walk's own bounds and the failure rows that fixture files cannot
// reach. The main paths of the walk and the rendering are script cases of
// glimmet-script; here the objects come from the same fixture format.
#include "control/walker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

  std::ostringstream m_Released;
  std::unique_ptr<Fixture> m_Fixture;
  tree::NodeStore m_Nodes;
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

}  // namespace
}  // namespace glimmeter::control
