#include "control/tree/walk_marks.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace glimmeter::tree {
namespace {

NodeRef Child(NodeStore& nodes, NodeRef parent, const char* text) {
  return nodes.Add(parent, Relationship::Child, std::nullopt, text);
}

TEST(WalkMarkText, EachKindAsReasonAndAsLine) {
  struct Case {
    const char* Name;
    WalkMark Mark;
    const char* Reason;
    const char* Line;
  };
  const Case cases[] = {
      {"node limit", WalkMark::NodeLimit(4194304, 0), "Walk stopped: node limit of 4,194,304 reached",
       "node-limit: 4194304, 0 left out"},
      {"node limit with entries left out", WalkMark::NodeLimit(5, 1234567),
       "Walk stopped: node limit of 5 reached (1,234,567 more entries not shown)", "node-limit: 5, 1234567 left out"},
      {"memory limit of the tree", WalkMark::MemoryLimit(std::uint64_t{1536} << 20, true, 0),
       "Walk stopped: the tree has reached its memory limit of 1.5 GB", "memory-limit: tree 1610612736, 0 left out"},
      {"memory limit of a root", WalkMark::MemoryLimit(std::uint64_t{64} << 20, false, 12),
       "Walk stopped: this object's walk has reached its memory limit of 64 MB (12 more entries not shown)",
       "memory-limit: root 67108864, 12 left out"},
      {"memory limit in bytes", WalkMark::MemoryLimit(1000, false, 0),
       "Walk stopped: this object's walk has reached its memory limit of 1,000 bytes",
       "memory-limit: root 1000, 0 left out"},
      {"depth limit", WalkMark::DepthLimit(64), "Not walked: objects are walked 64 levels deep", "depth-limit: 64"},
      {"cycle", WalkMark::Cycle("bubu > CollProp"), "Same object as bubu > CollProp", "cycle: bubu > CollProp"},
      {"member", WalkMark::Failure(FailedStep::Member, "StrProp", 0, -2147211505, "cTest2:StrProp Property Get",
                                   "An unknown error has occurred!"),
       "Reading StrProp failed: error -2147211505 (cTest2:StrProp Property Get): An unknown error has occurred!",
       "failed: StrProp: error -2147211505 (cTest2:StrProp Property Get): An unknown error has occurred!"},
      {"count without a source", WalkMark::Failure(FailedStep::Count, {}, 0, 5, {}, "no count"),
       "Reading Count failed: error 5: no count", "failed: Count: error 5: no count"},
      {"item", WalkMark::Failure(FailedStep::Item, {}, -3, 9, "Bag", "Subscript out of range"),
       "Reading Item(-3) failed: error 9 (Bag): Subscript out of range",
       "failed: Item(-3): error 9 (Bag): Subscript out of range"},
      {"array bounds", WalkMark::Failure(FailedStep::ArrayBounds, {}, 0, 9, {}, "Subscript out of range"),
       "Reading array bounds failed: error 9: Subscript out of range",
       "failed: array bounds: error 9: Subscript out of range"},
      {"array element", WalkMark::Failure(FailedStep::ArrayElement, {}, 2, 9, {}, "Subscript out of range"),
       "Reading array element 2 failed: error 9: Subscript out of range",
       "failed: array element 2: error 9: Subscript out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Reason(c.Mark), c.Reason);
    EXPECT_EQ(MarkLine(c.Mark), c.Line);
  }
}

TEST(WalkMarks, KeepsMarksInOrderOncePerNodeAndOnlyForNodesInTheStore) {
  NodeStore nodes;
  WalkMarks marks(nodes);
  NodeRef a = nodes.Add({}, std::nullopt, std::string("A"), "A");
  NodeRef b = Child(nodes, a, "B");
  marks.Add(b, WalkMark::Cycle("A"));
  marks.Add(b, WalkMark::DepthLimit(64));
  marks.Add(b, WalkMark::Cycle("A"));  // the same again
  NodeRef gone = Child(nodes, a, "gone");
  nodes.Remove(gone);
  marks.Add(gone, WalkMark::DepthLimit(64));
  marks.Add({}, WalkMark::DepthLimit(64));

  ASSERT_EQ(marks.Of(b).size(), 2u);
  EXPECT_EQ(marks.Of(b)[0], WalkMark::Cycle("A"));
  EXPECT_EQ(marks.Of(b)[1], WalkMark::DepthLimit(64));
  EXPECT_TRUE(marks.Of(a).empty());
  EXPECT_TRUE(marks.Of(gone).empty());
  EXPECT_EQ(marks.Count(), 2u);
}

TEST(WalkMarks, GoWithTheirNodes) {
  NodeStore nodes;
  WalkMarks marks(nodes);
  NodeRef a = nodes.Add({}, std::nullopt, std::string("A"), "A");
  NodeRef a1 = Child(nodes, a, "a1");
  NodeRef a2 = Child(nodes, a1, "a2");
  NodeRef b = nodes.Add(a, Relationship::Next, std::string("B"), "B");
  marks.Add(a1, WalkMark::DepthLimit(64));
  marks.Add(a2, WalkMark::Cycle("A"));
  marks.Add(b, WalkMark::Cycle("B"));

  nodes.Remove(a1);  // and a2 with it
  EXPECT_EQ(marks.Count(), 1u);
  EXPECT_EQ(marks.Of(b).size(), 1u);
  // A node that takes a removed node's index starts without marks.
  NodeRef again = Child(nodes, a, "again");
  NodeRef again2 = Child(nodes, again, "again2");
  EXPECT_TRUE(marks.Of(again).empty());
  EXPECT_TRUE(marks.Of(again2).empty());

  nodes.Clear();
  EXPECT_EQ(marks.Count(), 0u);
  EXPECT_TRUE(marks.Of(b).empty());
}

TEST(WalkMarks, DumpGivesEachMarkALineAfterItsNode) {
  NodeStore nodes;
  WalkMarks marks(nodes);
  NodeRef a = nodes.Add({}, std::nullopt, std::string("A"), "A");
  NodeRef next = Child(nodes, a, "Next");
  Child(nodes, next, "N: 1");
  NodeRef b = nodes.Add(a, Relationship::Next, std::string("B"), "B");
  EXPECT_EQ(marks.DumpText(), nodes.DumpText());  // no marks, the plain dump

  marks.Add(next, WalkMark::Cycle("A"));
  marks.Add(next, WalkMark::Failure(FailedStep::Member, "Next", 0, 5, "T", "two\nlines"));
  marks.Add(b, WalkMark::NodeLimit(3, 2));
  EXPECT_EQ(marks.DumpText(),
            "A\n"
            "  Next\n"
            "  ! cycle: A\n"
            "  ! failed: Next: error 5 (T): two\\nlines\n"
            "    N: 1\n"
            "B\n"
            "! node-limit: 3, 2 left out\n");
}

TEST(NodeTypes, NameTheValueOrThingANodeShows) {
  NodeStore nodes;
  NodeTypes types(nodes);
  WalkMarks marks(nodes);
  NodeRef root = nodes.Add({}, std::nullopt, std::string("A"), "A");
  NodeRef n = Child(nodes, root, "N: 5");
  NodeRef obj = Child(nodes, root, "Next (Object: Node)");
  NodeRef list = Child(nodes, root, "_Bag(Collection)");
  NodeRef array = Child(nodes, root, "Names: (Array)");
  NodeRef broken = Child(nodes, root, "Broken");
  types.SetValue(n, automation::VT_I4);
  types.SetObject(obj, "Node");
  types.SetName(list, "_Bag");
  types.SetValue(array, automation::VT_ARRAY | automation::VT_BSTR);
  marks.Add(broken, WalkMark::Failure(FailedStep::Member, "Broken", 0, 5, "T", "gone"));
  marks.Add(obj, WalkMark::Cycle("A"));
  struct Case {
    const char* Name;
    NodeRef Node;
    const char* Tip;
  };
  const Case cases[] = {
      {"value", n, "Type: Long (VT_I4)"},
      {"object, with its mark", obj, "Type: Node (VT_DISPATCH)\nSame object as A"},
      {"no value", list, "Type: _Bag"},
      {"array", array, "Type: String() (VT_ARRAY | VT_BSTR)"},
      {"failed read: the mark only", broken, "Reading Broken failed: error 5 (T): gone"},
      {"nothing noted", root, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ToolTip(nodes, types, marks, c.Node), c.Tip);
  }
  // A removed node has no tooltip, and the next node at its index none of its type.
  nodes.Remove(n);
  EXPECT_EQ(ToolTip(nodes, types, marks, n), "");
  NodeRef again = Child(nodes, root, "again");
  EXPECT_EQ(ToolTip(nodes, types, marks, again), "");
}

// The last name noted is checked first: each node keeps its own name whatever
// came before it, names that share a length, a prefix or all but one byte
// included, and names noted again after others.
TEST(NodeTypes, EveryNodeKeepsItsOwnName) {
  NodeStore nodes;
  NodeTypes types(nodes);
  const NodeRef root = nodes.Add({}, std::nullopt, std::string("R"), "R");
  const std::string names[] = {"cTest2", "cTest2", "cTest3", "cTest2", "ab", "ac", "a", "", "Node",
                               "Nodf", "LongerName12345", "LongerName12346", std::string(40, 'n'),
                               std::string(39, 'n') + "m", "cTest2", "_Bag", "_Bag"};
  std::vector<NodeRef> refs;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    refs.push_back(Child(nodes, root, "x"));
    if (i % 3 == 2) {
      types.SetName(refs.back(), names[i]);
    } else {
      types.SetObject(refs.back(), names[i]);
    }
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    const NodeTypes::TypeView seen = types.Peek(refs[i]);
    EXPECT_EQ(seen.Name, names[i]);
    EXPECT_EQ(seen.Automation, i % 3 == 2 ? std::nullopt : std::optional(automation::VT_DISPATCH));
  }
}

// Entries live in blocks of node indices: notes that jump between blocks, in
// either direction, each land on their own node.
TEST(NodeTypes, NotesAcrossBlocksLandOnTheirNodes) {
  NodeStore nodes;
  NodeTypes types(nodes);
  const NodeRef root = nodes.Add({}, std::nullopt, std::string("R"), "R");
  std::vector<NodeRef> refs;
  for (int i = 0; i < 9000; ++i) refs.push_back(Child(nodes, root, "x"));
  const auto vtOf = [](std::size_t i) { return static_cast<automation::VarType>(2 + i % 7); };
  for (std::size_t k = 0; k < refs.size() / 2; ++k) {
    for (const std::size_t i : {k, refs.size() - 1 - k}) {
      if (i % 5 == 0) {
        types.SetObject(refs[i], i % 2 ? "Odd" : "Even");
      } else {
        types.SetValue(refs[i], vtOf(i));
      }
    }
  }
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const NodeTypes::TypeView seen = types.Peek(refs[i]);
    if (i % 5 == 0) {
      ASSERT_EQ(seen.Name, i % 2 ? "Odd" : "Even") << i;
      ASSERT_EQ(seen.Automation, automation::VT_DISPATCH) << i;
    } else {
      ASSERT_EQ(seen.Name, "") << i;
      ASSERT_EQ(seen.Automation, vtOf(i)) << i;
    }
  }
}

}  // namespace
}  // namespace glimmeter::tree
