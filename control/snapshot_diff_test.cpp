/*
 * Checks how labels split into name and value, and what a SnapshotDiff reports from one walk of a
 * tree to the next. Build turns indented text into nodes, and Fixture joins a store, its marks and
 * a diff, so that a test is mostly a first Walk followed by Refresh calls with new text. The
 * results are read through TakeChangesText, which empties what it tells, and through ChangeOf,
 * ToolTip, RemovedBelow and HistoryOf, which can be asked again.
 */
#include "control/snapshot_diff.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "control/tree/node_name.h"

namespace glimmeter::control {
namespace {

using tree::NodeRef;
using tree::NodeStore;
using tree::Relationship;

// Fills nodes from lines as a dump writes them, two blanks a level.
void Build(NodeStore& nodes, std::string_view text) {
  // The last node added at each open level; its size is the depth of the next child. A line may be
  // at most one level deeper than the line before it, or resize would fill the gap with empty
  // references.
  std::vector<NodeRef> path;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without a last line feed, lf + 1 would wrap to 0 and the loop would not end, so the rest is
    // dropped whole.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    std::size_t depth = 0;
    while (line.starts_with("  ")) {
      line.remove_prefix(2);
      ++depth;
    }
    path.resize(depth);
    // A root gets its label as its key too, since Walk and Refresh name roots to the diff by key;
    // a child has none.
    const NodeRef node = depth == 0 ? nodes.Add({}, std::nullopt, line, line)
                                    : nodes.Add(path.back(), Relationship::Child, std::nullopt, line);
    path.push_back(node);
  }
}

// Walks the roots of text as a first walk would, then keeps them.
struct Fixture {
  // Order matters: marks is built from nodes, and diff refers to both, so it has to be destroyed
  // first.
  NodeStore nodes;
  tree::WalkMarks marks{nodes};
  SnapshotDiff diff{nodes, marks};
  // Counts up by one for each root compared, so the times do not hang on the clock.
  std::time_t now = 1000;

  void Walk(std::string_view text) {
    Build(nodes, text);
    for (NodeRef r = nodes.FirstChild(); r; r = nodes.NextSibling(r)) diff.Compare(*nodes.Key(r), r, ++now);
  }
  // Every root is kept, even one the new text lacks. Such a root is never compared in the walk
  // that follows, so it yields no lines: A replaced by B gives only "--".
  void Refresh(std::string_view text) {
    for (NodeRef r = nodes.FirstChild(); r; r = nodes.NextSibling(r)) diff.Keep(*nodes.Key(r), r);
    nodes.Clear();
    Walk(text);
  }
  // Goes down by row numbers from the empty reference, whose children are the roots: {0, 2, 1} is
  // the second child of the third child of the first root.
  NodeRef At(std::vector<std::uint32_t> rows) const {
    NodeRef n;
    for (std::uint32_t row : rows) n = nodes.ChildAt(n, row);
    return n;
  }
};

// The first ": " parts name from value, so "StrProp: a: b" keeps "a: b" whole, while a root's
// label is all name, whatever it holds.
TEST(NodeName, SplitsWhatTheWalkAppended) {
  struct Case {
    std::string_view label;
    bool root;
    std::string_view name, value;
  } cases[] = {
      {"StrProp: AC1", false, "StrProp", "AC1"},
      {"StrProp: a: b", false, "StrProp", "a: b"},
      {"ObjProp (Object: cTest2)", false, "ObjProp", "(Object: cTest2)"},
      {"ArrProp: (Array)", false, "ArrProp", "(Array)"},
      {"Item(3): : 5", false, "Item(3)", "5"},
      {"Item(3):  (Object: cTest2)", false, "Item(3)", "(Object: cTest2)"},
      {"Item(3): ", false, "Item(3)", ""},
      {"Item(-2) : : 4", false, "Item(-2)", "4"},
      {"Lower Bound: 0", false, "Lower Bound", "0"},
      {"Count: 12", false, "Count", "12"},
      {"_cTest2Table(Collection)", false, "_cTest2Table(Collection)", ""},
      {"DateProp", false, "DateProp", ""},
      {"bubu: the root", true, "bubu: the root", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tree::NodeName(c.label, c.root), c.name);
    EXPECT_EQ(tree::NodeValue(c.label, c.root), c.value);
  }
}

// Each expected text also fixes the order of the lines: what went from a node comes right after
// that node's own line and before the lines of its children that stayed. Items match by the index
// in their name and not by their value, so dropping b from a, b, c reads as Item(2) changing to c
// and Item(3) going.
TEST(SnapshotDiff, MatchesByIdentity) {
  struct Case {
    const char* name;
    std::string_view before, after, changes;
  } cases[] = {
      {"nothing changed", "A\n  X: 1\n", "A\n  X: 1\n", "--\n"},
      {"a renamed root is a root walked the first time", "A\n  X: 1\n", "B\n  X: 2\n", "--\n"},
      {"items added at the end",
       "A\n  _Bag(Collection)\n    Count: 2\n    Item(1): : a\n    Item(2): : b\n",
       "A\n  _Bag(Collection)\n    Count: 3\n    Item(1): : a\n    Item(2): : b\n    Item(3): : c\n",
       "~ A > _Bag(Collection) > Count: 2 -> 3\n+ A > _Bag(Collection) > Item(3)\n--\n"},
      {"items removed in the middle: the later items move up by index",
       "A\n  _Bag(Collection)\n    Count: 3\n    Item(1): : a\n    Item(2): : b\n    Item(3): : c\n",
       "A\n  _Bag(Collection)\n    Count: 2\n    Item(1): : a\n    Item(2): : c\n",
       "- A > _Bag(Collection) > Item(3)\n~ A > _Bag(Collection) > Count: 3 -> 2\n"
       "~ A > _Bag(Collection) > Item(2): b -> c\n--\n"},
      {"a value that became an object",
       "A\n  P: 5\n  Q: 1\n", "A\n  P (Object: Leaf)\n    N: 1\n  Q: 1\n",
       "~ A > P: 5 -> (Object: Leaf)\n+ A > P > N\n--\n"},
      {"an object that became a value",
       "A\n  P (Object: Leaf)\n    N: 1\n    M\n      K: 2\n", "A\n  P: 5\n",
       "~ A > P: (Object: Leaf) -> 5\n- A > P > N\n- A > P > M\n- A > P > M > K\n--\n"},
      {"an array whose bounds moved",
       "A\n  R: (Array)\n    Lower Bound: 0\n    Upper Bound: 1\n    Item(0) : : x\n    Item(1) : : y\n",
       "A\n  R: (Array)\n    Lower Bound: 1\n    Upper Bound: 2\n    Item(1) : : y\n    Item(2) : : z\n",
       "- A > R > Item(0)\n~ A > R > Lower Bound: 0 -> 1\n~ A > R > Upper Bound: 1 -> 2\n+ A > R > Item(2)\n--\n"},
      {"members in another order match by name", "A\n  X: 1\n  Y: 2\n", "A\n  Y: 2\n  X: 3\n",
       "~ A > X: 1 -> 3\n--\n"},
      {"the second of a name matches the second", "A\n  X: 1\n  X: 2\n", "A\n  X: 1\n  X: 3\n",
       "~ A > X: 2 -> 3\n--\n"},
      {"each root with its own", "A\n  X: 1\nB\n  X: 1\n", "A\n  X: 1\nB\n  X: 2\n", "~ B > X: 1 -> 2\n--\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Walk(c.before);
    // The first walk has nothing to be compared with.
    EXPECT_EQ(f.diff.TakeChangesText(), "--\n");
    f.Refresh(c.after);
    EXPECT_EQ(f.diff.TakeChangesText(), c.changes);
    EXPECT_EQ(f.diff.TakeChangesText(), "--\n");  // each change is told once
  }
}

TEST(SnapshotDiff, ARootRemovedAndAddedAgainStartsAfresh) {
  Fixture f;
  f.Walk("A\n  X: 1\n");
  f.diff.Forget("A");
  // Refresh calls Keep for A, but after Forget no walk of A is known, so nothing is kept and 1 ->
  // 2 is no change. The walk made here is what the next Refresh compares with.
  f.Refresh("A\n  X: 2\n");
  EXPECT_EQ(f.diff.TakeChangesText(), "--\n");
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 0})), 0);
  f.Refresh("A\n  X: 3\n");
  EXPECT_EQ(f.diff.TakeChangesText(), "~ A > X: 2 -> 3\n--\n");
}

TEST(SnapshotDiff, MarksAndToolTips) {
  Fixture f;
  f.Walk("A\n  X: 1\n  Y: 1\n  O (Object: T)\n    Z: 1\n  G\n    H: 1\n    I: 1\n    J: 1\n");
  f.Refresh("A\n  X: 2\n  Y: 1\n  O (Object: T)\n    Z: 1\n    New: 1\n  G\n");
  using S = hosting::OutlineSource;
  // The marks are compared whole, so each node must carry exactly these bits: G lost children but
  // holds no other change, and A only passes on what lies below it.
  EXPECT_EQ(f.diff.ChangeOf(f.At({0})), S::kHoldsChanges);
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 0})), S::kChanged);
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 1})), 0);
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 2})), S::kHoldsChanges);
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 2, 1})), S::kAdded);
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 3})), S::kLostChildren);
  EXPECT_EQ(f.diff.RemovedBelow(f.At({0, 3})), 3u);
  // Only a part is looked for, as the tool tip of a changed value also tells times.
  EXPECT_NE(f.diff.ToolTip(f.At({0, 0})).find("was: 1\nchanged 1 time: 1 -> 2"), std::string::npos);
  EXPECT_EQ(f.diff.ToolTip(f.At({0, 3})), "3 entries removed since the last refresh");
  EXPECT_EQ(f.diff.ToolTip(f.At({0, 1})), "");
}

TEST(SnapshotDiff, HistoryKeepsTheLastEightValues) {
  Fixture f;
  f.Walk("A\n  X: 12\n  Y: 0\n");
  // Three refreshes make three changes but four values, as the value before the first change is
  // kept too.
  for (const char* v : {"13", "15", "20"}) f.Refresh(std::string("A\n  X: ") + v + "\n  Y: 0\n");
  std::optional<SnapshotDiff::History> h = f.diff.HistoryOf(f.At({0, 0}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Changes, 3u);
  EXPECT_NE(f.diff.ToolTip(f.At({0, 0})).find("changed 3 times: 12 -> 13 -> 15 -> 20"), std::string::npos);
  EXPECT_FALSE(f.diff.HistoryOf(f.At({0, 1})));  // never changed: nothing kept
  // Unchanged for a walk: no mark, the history stays.
  f.Refresh("A\n  X: 20\n  Y: 0\n");
  EXPECT_EQ(f.diff.ChangeOf(f.At({0, 0})), 0);
  ASSERT_TRUE(f.diff.HistoryOf(f.At({0, 0})));
  // The "was: " line belongs to a change at the last walk; the list of values outlives it.
  const std::string tip = f.diff.ToolTip(f.At({0, 0}));
  EXPECT_EQ(tip.find("was: "), std::string::npos) << tip;
  EXPECT_NE(tip.find("changed 3 times: 12 -> 13 -> 15 -> 20"), std::string::npos) << tip;
  // Adds 19 changes, 21 to 39, to the 3 before, which makes 22. The count goes on while the values
  // are cut to the last eight, 32 to 39.
  for (int k = 21; k < 40; ++k) f.Refresh("A\n  X: " + std::to_string(k) + "\n  Y: 0\n");
  h = f.diff.HistoryOf(f.At({0, 0}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Changes, 22u);
  ASSERT_EQ(h->Values.size(), kHistoryValues);
  EXPECT_EQ(h->Values.front().Text, "32");
  EXPECT_EQ(h->Values.back().Text, "39");
  // Forgotten with the root's history, the comparison goes on.
  f.diff.ForgetHistory("A");
  // 39 -> 40 is still found, but the count starts again at 1 instead of going on to 23.
  f.Refresh("A\n  X: 40\n  Y: 0\n");
  h = f.diff.HistoryOf(f.At({0, 0}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Changes, 1u);
}

TEST(SnapshotDiff, AFailedStepIsAChangeToTheFailure) {
  Fixture f;
  f.Walk("A\n  X: 1\n  Y: 2\n");
  // The steps of Refresh are written out here because the failure mark must be added after the
  // nodes are built and before Compare reads them.
  for (NodeRef r = f.nodes.FirstChild(); r; r = f.nodes.NextSibling(r)) f.diff.Keep(*f.nodes.Key(r), r);
  f.nodes.Clear();
  // The walk marks the member whose read failed; the compare comes after.
  Build(f.nodes, "A\n  X\n  Y: 2\n");
  // The label "X" has no value now, so the text compared with 1 comes from this mark alone.
  f.marks.Add(f.At({0, 0}), tree::WalkMark::Failure(tree::FailedStep::Member, "X", 0, 5, "T", "gone"));
  f.diff.Compare("A", f.At({0}), 2000);
  EXPECT_EQ(f.diff.TakeChangesText(), "~ A > X: 1 -> failed: X: error 5 (T): gone\n--\n");
  EXPECT_NE(f.diff.ToolTip(f.At({0, 0})).find("was: 1"), std::string::npos);
}

}  // namespace
}  // namespace glimmeter::control
