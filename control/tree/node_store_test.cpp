/*
 * Drives the node store through its public calls and compares the result with literal dumps, with
 * plain models or with a second store. Small fixed cases pin down placement, refusals, keys, stale
 * references and label edits; seeded random runs and very long or deep trees stress rows, label
 * storage and teardown. One helper walks the links of a whole tree and is called again wherever an
 * edit could have upset the rows. The second half reads the store as a view does, through its
 * outline, with an observer that turns each notification into a line of text. A test attaches that
 * observer after the store exists and lets it go first, since the store keeps a plain pointer to
 * it.
 */
#include "control/tree/node_store.h"

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/test_support.h"

namespace glimmeter::tree {
namespace {

using automation::testing_support::NumberOf;
using ::testing::ElementsAre;

// Checks that every node's row, ChildAt and sibling links agree, walking the
// whole tree through its links.
void ExpectConsistentRows(const NodeStore& nodes) {
  // Starts with the reference to none, so the roots are checked as the children of the top level
  // by the same loop as all other siblings. Each child found is pushed as a parent in turn, which
  // reaches the whole tree without recursion.
  std::vector<NodeRef> parents{NodeRef{}};
  std::size_t seen = 0;
  while (!parents.empty()) {
    const NodeRef parent = parents.back();
    parents.pop_back();
    std::uint32_t row = 0;
    NodeRef prev;
    for (NodeRef c = nodes.FirstChild(parent); c; c = nodes.NextSibling(c), ++row) {
      // A failed ASSERT returns from this helper alone. The calling test records the failure but
      // goes on with its next statement, so callers must not count on the tree being sound after
      // the call.
      ASSERT_EQ(nodes.Parent(c), parent);
      ASSERT_EQ(nodes.PreviousSibling(c), prev);
      ASSERT_EQ(nodes.RowOf(c), row);
      ASSERT_EQ(nodes.ChildAt(parent, row), c);
      parents.push_back(c);
      prev = c;
      ++seen;
    }
    // After the loop prev is the last child seen and row the number of children. For a leaf that
    // is none and 0, so the same three checks cover an empty list: no last child, a count of 0 and
    // nothing at row 0.
    ASSERT_EQ(nodes.LastChild(parent), prev);
    ASSERT_EQ(nodes.ChildCount(parent), row);
    ASSERT_FALSE(nodes.ChildAt(parent, row));
  }
  // Compares what the links reach with the store's own count. A node still counted but linked
  // nowhere, or one reached twice, would pass the checks on single lists and be caught here.
  ASSERT_EQ(seen, nodes.Count());
}

// A
//   A1
//   A2
//   A3
// B
class NodeStoreTest : public ::testing::Test {
 protected:
  // Runs before each test on a fresh store. A and B have keys equal to their labels, the three
  // children have none, which the tests on keys and on removal by key rely on. B is added before
  // A's children, so the display order differs from the order of creation.
  void SetUp() override {
    a = nodes.Add({}, std::nullopt, "A", "A");
    b = nodes.Add(a, Relationship::Next, "B", "B");
    a1 = nodes.Add(a, Relationship::Child, std::nullopt, "A1");
    a2 = nodes.Add(a, Relationship::Child, std::nullopt, "A2");
    a3 = nodes.Add(a, Relationship::Child, std::nullopt, "A3");
  }

  NodeStore nodes;
  NodeRef a, b, a1, a2, a3;
};

// The fixture's tree as dumped right after SetUp; a refused call must leave exactly this text.
constexpr const char* kInitialDump = "A\n  A1\n  A2\n  A3\nB\n";

TEST_F(NodeStoreTest, PlacesEveryRelationship) {
  // The values serve as indices into the array of references built for each case, so the order
  // here must match the order there. The table can't hold references itself, because each case
  // makes its own store.
  enum Relative { kNone, kA, kA2, kB };
  struct Case {
    const char* name;
    Relative relative;
    std::optional<Relationship> relationship;
    const char* dump;
  };
  const Case cases[] = {
      {"no relative: last root", kNone, std::nullopt, "A\n  A1\n  A2\n  A3\nB\nX\n"},
      {"no relative, First: first root", kNone, Relationship::First, "X\nA\n  A1\n  A2\n  A3\nB\n"},
      {"no relative, Last", kNone, Relationship::Last, "A\n  A1\n  A2\n  A3\nB\nX\n"},
      {"First among siblings", kA2, Relationship::First, "A\n  X\n  A1\n  A2\n  A3\nB\n"},
      {"Last among siblings", kA2, Relationship::Last, "A\n  A1\n  A2\n  A3\n  X\nB\n"},
      {"Next", kA2, Relationship::Next, "A\n  A1\n  A2\n  X\n  A3\nB\n"},
      {"Previous", kA2, Relationship::Previous, "A\n  A1\n  X\n  A2\n  A3\nB\n"},
      {"Child", kA2, Relationship::Child, "A\n  A1\n  A2\n    X\n  A3\nB\n"},
      {"relative alone means Next", kA2, std::nullopt, "A\n  A1\n  A2\n  X\n  A3\nB\n"},
      {"Next of the last root", kB, Relationship::Next, "A\n  A1\n  A2\n  A3\nB\nX\n"},
      {"Previous of the first root", kA, Relationship::Previous, "X\nA\n  A1\n  A2\n  A3\nB\n"},
      {"First among roots", kB, Relationship::First, "X\nA\n  A1\n  A2\n  A3\nB\n"},
      {"Child of a node with children", kA, Relationship::Child, "A\n  A1\n  A2\n  A3\n  X\nB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeStore fresh;
    // Rebuild the fixture's shape in a store of the case's own.
    const NodeRef fa = fresh.Add({}, std::nullopt, "A", "A");
    const NodeRef fb = fresh.Add(fa, Relationship::Next, "B", "B");
    fresh.Add(fa, Relationship::Child, std::nullopt, "A1");
    const NodeRef fa2 = fresh.Add(fa, Relationship::Child, std::nullopt, "A2");
    fresh.Add(fa, Relationship::Child, std::nullopt, "A3");
    // Same order as the enumerators above: none, A, A2, B. A case with kA2 therefore picks entry
    // 2, the reference from this case's store.
    const NodeRef relative[] = {NodeRef{}, fa, fa2, fb};
    const NodeRef x = fresh.Add(relative[c.relative], c.relationship, "X", "X");
    EXPECT_EQ(fresh.DumpText(), c.dump);
    EXPECT_EQ(fresh.Find("X"), x);
    // Five nodes of the rebuilt shape and X. The dump alone would not show a node that is counted
    // without being linked.
    EXPECT_EQ(fresh.Count(), 6u);
    ExpectConsistentRows(fresh);
  }
}

// All cases run against the one store of the fixture, so a refused call that left something behind
// would also upset the cases after it, not just its own checks.
TEST_F(NodeStoreTest, RefusedAddChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> add;
    std::int32_t error;
  };
  // Relationship has a fixed underlying type, so casting 5 or -1 to it is well defined and hands
  // the store a real out-of-range value. Key conflicts are tried both with and without a relative.
  // In the last case the index is A's own and just the generation is one too high, so an index
  // check alone would accept it.
  const Case cases[] = {
      {"key in use", [&] { nodes.Add(a, Relationship::Child, "B", "again"); }, automation::kErrKeyNotUnique},
      {"root key in use", [&] { nodes.Add({}, std::nullopt, "A", "A"); }, automation::kErrKeyNotUnique},
      {"Next without relative", [&] { nodes.Add({}, Relationship::Next, "X", "X"); },
       automation::kErrInvalidProcedureCall},
      {"Previous without relative", [&] { nodes.Add({}, Relationship::Previous, "X", "X"); },
       automation::kErrInvalidProcedureCall},
      {"Child without relative", [&] { nodes.Add({}, Relationship::Child, "X", "X"); },
       automation::kErrInvalidProcedureCall},
      {"relationship out of range", [&] { nodes.Add(a, static_cast<Relationship>(5), "X", "X"); },
       automation::kErrInvalidProcedureCall},
      {"negative relationship", [&] { nodes.Add(a, static_cast<Relationship>(-1), "X", "X"); },
       automation::kErrInvalidProcedureCall},
      {"relative made up", [&] { nodes.Add(NodeRef{1000, 1}, Relationship::Child, "X", "X"); },
       automation::kErrNodeNotInTree},
      {"relative with a wrong generation", [&] { nodes.Add(NodeRef{a.Index, a.Generation + 1}, {}, "X", "X"); },
       automation::kErrNodeNotInTree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf(c.add), c.error);
    EXPECT_EQ(nodes.DumpText(), kInitialDump);
    EXPECT_EQ(nodes.Count(), 5u);
    // Most cases ask for the key X with a bad place. Finding it afterwards would mean the key was
    // registered before the place was checked.
    EXPECT_FALSE(nodes.Find("X"));
    ExpectConsistentRows(nodes);
  }
}

TEST_F(NodeStoreTest, KeysAreExactAndFreedWithTheirNode) {
  // Letter case counts, and the empty key is a key.
  const NodeRef lower = nodes.Add(a, Relationship::Next, "a", "a");
  // Both nodes go right after A, so the later one comes first: the roots are now A, empty, a, B.
  // The final dump of this test depends on that order.
  const NodeRef empty = nodes.Add(a, Relationship::Next, "", "empty");
  EXPECT_EQ(nodes.Find("A"), a);
  EXPECT_EQ(nodes.Find("a"), lower);
  EXPECT_EQ(nodes.Find(""), empty);
  EXPECT_EQ(NumberOf([&] { nodes.Add({}, std::nullopt, "", "again"); }), automation::kErrKeyNotUnique);
  EXPECT_EQ(nodes.Key(a), "A");
  EXPECT_EQ(nodes.Key(a1), std::nullopt);

  // The key b differs from the present B in letter case alone, so it must count as not present and
  // leave B alone.
  EXPECT_EQ(NumberOf([&] { nodes.Remove(std::string_view("b")); }), automation::kErrElementNotFound);
  nodes.Remove(std::string_view("B"));
  EXPECT_FALSE(nodes.Find("B"));
  // A keyed node below a removed one gives its key back too.
  nodes.Add(a2, Relationship::Child, "deep", "deep");
  nodes.Remove(std::string_view("A"));
  EXPECT_FALSE(nodes.Find("deep"));
  EXPECT_FALSE(nodes.Find("A"));
  nodes.Add({}, std::nullopt, "deep", "deep");
  nodes.Add({}, std::nullopt, "B", "B");
  // The two Adds above throw unless the keys deep and B were given back, so getting here already
  // proves that much. The text shows the survivors empty and a, followed by the two new roots.
  EXPECT_EQ(nodes.DumpText(), "empty\na\ndeep\nB\n");
}

TEST_F(NodeStoreTest, StaleReferencesFailClearly) {
  // The first root goes while later roots stay: the control's stale relative.
  nodes.Remove(std::string_view("A"));
  // Taken after the removal, when B is the one node left. The refused Adds below must leave this
  // text as it is and must not claim the key C.
  const std::string before = nodes.DumpText();
  EXPECT_EQ(NumberOf([&] { nodes.Add(a, Relationship::Next, "C", "C"); }), automation::kErrNodeNotInTree);
  EXPECT_EQ(NumberOf([&] { nodes.Add(a1, Relationship::Child, std::nullopt, "x"); }), automation::kErrNodeNotInTree);
  EXPECT_EQ(nodes.DumpText(), before);
  EXPECT_FALSE(nodes.Find("C"));

  // A new node at the old index is not the old node.
  const NodeRef reused = nodes.Add({}, std::nullopt, "C", "C");
  const NodeRef removed[] = {a, a1, a2, a3};
  bool indexReused = false;
  // Removing A freed four indices, and the test doesn't fix which of them is taken first. It asks
  // just that the new node got one of the four, since otherwise the checks on old references would
  // prove nothing about reuse.
  for (NodeRef old : removed) indexReused = indexReused || old.Index == reused.Index;
  EXPECT_TRUE(indexReused);
  for (NodeRef old : removed) {
    // Contains answers false for a stale reference, while the calls below it throw 35605. Code
    // that can't be sure of its reference asks Contains first.
    EXPECT_FALSE(nodes.Contains(old));
    EXPECT_EQ(NumberOf([&] { nodes.Text(old); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.SetText(old, "x"); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.AppendText(old, "x"); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.Remove(old); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.Parent(old); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.RowOf(old); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.ChildAt(old, 0); }), automation::kErrNodeNotInTree);
    EXPECT_EQ(NumberOf([&] { nodes.DumpText(old); }), automation::kErrNodeNotInTree);
  }
  EXPECT_EQ(nodes.DumpText(), "B\nC\n");

  // After Clear the indices start over, the references from before do not.
  const NodeRef c = nodes.Find("C");
  // Clear must retire the references in use, here b and c, and also a, which was stale before. If
  // generations began again along with the indices, the first node added next would be equal to
  // the old a.
  nodes.Clear();
  const NodeRef first = nodes.Add({}, std::nullopt, "A", "A");
  const NodeRef second = nodes.Add({}, std::nullopt, std::nullopt, "x");
  for (NodeRef old : {a, b, c}) {
    EXPECT_FALSE(nodes.Contains(old));
    EXPECT_EQ(NumberOf([&] { nodes.Add(old, Relationship::Next, "D", "D"); }), automation::kErrNodeNotInTree);
  }
  EXPECT_TRUE(nodes.Contains(first));
  EXPECT_TRUE(nodes.Contains(second));
  // One number names a node as its reference does: the old index, not the old id.
  EXPECT_EQ(NodeRef::FromId(second.Id()), second);
  // The first node after Clear sits at the same index as the first node of the fixture. The ids
  // still differ because the generation fills the upper 32 bits of the number.
  EXPECT_EQ(first.Index, a.Index);
  EXPECT_NE(first.Id(), a.Id());
  EXPECT_EQ(nodes.DumpText(), "A\nx\n");
}

TEST_F(NodeStoreTest, RemovesWholeSubtrees) {
  const NodeRef deep = nodes.Add(a2, Relationship::Child, std::nullopt, "A2a");
  nodes.Add(deep, Relationship::Child, std::nullopt, "A2a1");
  nodes.Add(a2, Relationship::Child, std::nullopt, "A2b");
  EXPECT_EQ(nodes.Count(), 8u);

  // Takes A2, A2a, A2a1 and A2b, four nodes, so the count falls from 8 to 4. The check on deep
  // shows that a reference below the removed node dies with it.
  nodes.Remove(a2);
  EXPECT_EQ(nodes.DumpText(), "A\n  A1\n  A3\nB\n");
  EXPECT_EQ(nodes.Count(), 4u);
  EXPECT_FALSE(nodes.Contains(deep));
  ExpectConsistentRows(nodes);

  nodes.Remove(std::string_view("A"));
  EXPECT_EQ(nodes.DumpText(), "B\n");
  EXPECT_EQ(nodes.Count(), 1u);
  EXPECT_EQ(nodes.FirstChild(), b);

  nodes.Clear();
  EXPECT_EQ(nodes.Count(), 0u);
  EXPECT_EQ(nodes.DumpText(), "");
  EXPECT_FALSE(nodes.FirstChild());
}

// The numbers lie past what 16 bits hold: cut to 16 bits, the last row 69999 would read 4463 and
// the count of 70000 children 4464. Rows 32767 and 65536 sit at the signed and unsigned limits.
TEST(NodeStore, CountsPastSixteenBits) {
  NodeStore nodes;
  const NodeRef root = nodes.Add({}, std::nullopt, "root", "root");
  for (int i = 0; i < 70000; ++i) nodes.Add(root, Relationship::Child, std::nullopt, "n");
  EXPECT_EQ(nodes.Count(), 70001u);
  EXPECT_EQ(nodes.ChildCount(root), 70000u);
  EXPECT_EQ(nodes.RowOf(nodes.LastChild(root)), 69999u);
  EXPECT_EQ(nodes.Text(nodes.ChildAt(root, 65536)), "n");
  nodes.Remove(nodes.ChildAt(root, 32767));
  EXPECT_EQ(nodes.Count(), 70000u);
  nodes.Remove(root);
  EXPECT_EQ(nodes.Count(), 0u);
}

TEST(NodeStore, DumpsLabelsExactly) {
  struct Case {
    const char* name;
    std::string label;
    const char* line;
  };
  // A line break is the one character rewritten; a carriage return and a backslash pass through.
  // So a dump can't be turned back into labels for certain: a real line break between one and two
  // is written just like a label that already holds a backslash and an n there.
  const Case cases[] = {
      {"trailing blanks kept", "Item(1): ", "Item(1): "},
      {"line break", "one\ntwo", "one\\ntwo"},
      {"line breaks at both ends and twice", "\nx\n\n", "\\nx\\n\\n"},
      {"empty", "", ""},
      {"carriage return as it is", "a\rb", "a\rb"},
      {"a backslash as it is", "a\\nb", "a\\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeStore nodes;
    const NodeRef root = nodes.Add({}, std::nullopt, std::nullopt, c.label);
    const NodeRef child = nodes.Add(root, Relationship::Child, std::nullopt, c.label);
    // Three levels put the same label behind no blanks, two and four, so the indentation is shown
    // to come once per node and not after a line break inside the label.
    nodes.Add(child, Relationship::Child, std::nullopt, c.label);
    EXPECT_EQ(nodes.Text(root), c.label);
    const std::string line = c.line;
    EXPECT_EQ(nodes.DumpText(), line + "\n  " + line + "\n    " + line + "\n");
    EXPECT_EQ(nodes.DumpText(child), line + "\n  " + line + "\n");
  }
}

TEST_F(NodeStoreTest, DumpsFromANodeAtTheLeftMargin) {
  nodes.Add(a2, Relationship::Child, std::nullopt, "A2a");
  EXPECT_EQ(nodes.DumpText(a2), "A2\n  A2a\n");
  EXPECT_EQ(nodes.DumpText(a3), "A3\n");
  EXPECT_EQ(nodes.DumpText(b), "B\n");
  // A store that never held a node dumps as empty text, without a stray line break.
  EXPECT_EQ(NodeStore().DumpText(), "");
}

TEST_F(NodeStoreTest, EditsLabels) {
  nodes.AppendText(a1, ": 5");
  nodes.AppendText(a, " (Object: cTest1)");  // not the last label stored
  nodes.SetText(a2, "");
  nodes.AppendText(a2, "again");
  nodes.SetText(a3, "longer than it was before");
  nodes.SetText(b, "b");
  EXPECT_EQ(nodes.DumpText(), "A (Object: cTest1)\n  A1: 5\n  again\n  longer than it was before\nb\n");
  // Counts the bytes of the labels as they are now: 18 + 5 + 5 + 25 + 1 = 54. Text that an edit
  // replaced must not be included, even if its storage has not been reclaimed yet.
  EXPECT_EQ(nodes.LabelBytes(), std::string("A (Object: cTest1)A1: 5againlonger than it was beforeb").size());

  // A label of 100000 bytes grows by one and then shrinks to five, so the node's text must stay
  // right when its size changes sharply in both directions.
  const std::string large(100000, 'x');
  nodes.SetText(a1, large);
  nodes.AppendText(a1, "y");
  EXPECT_EQ(nodes.Text(a1), large + "y");
  nodes.SetText(a1, "small");
  EXPECT_EQ(nodes.Text(a1), "small");
}

TEST(NodeStore, ChurnOfLabelsKeepsEveryText) {
  // Labels rewritten and removed over and over go through compaction; every
  // label must survive it.
  NodeStore nodes;
  std::vector<NodeRef> refs;
  std::vector<std::string> texts;
  const NodeRef root = nodes.Add({}, std::nullopt, std::nullopt, "root");
  for (int i = 0; i < 2000; ++i) {
    texts.push_back(std::to_string(i));
    refs.push_back(nodes.Add(root, Relationship::Child, std::nullopt, texts.back()));
  }
  // The seed is fixed and the output of this generator is laid down by the C++ standard, so a
  // failing round fails again on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t i = rng() % refs.size();
    // Between 0 and 299 copies of one letter, which changes with the round. The empty piece is
    // wanted too, and the changing letter makes text left over from another round show up in the
    // comparison.
    const std::string piece(rng() % 300, static_cast<char>('a' + round % 26));
    if (rng() % 2) {
      nodes.SetText(refs[i], piece);
      texts[i] = piece;
    } else {
      nodes.AppendText(refs[i], piece);
      texts[i] += piece;
      // Keeps labels from growing without end and, by emptying one of more than 2000 bytes, leaves
      // a large stretch of waste behind for the store to reclaim.
      if (texts[i].size() > 2000) {
        nodes.SetText(refs[i], "");
        texts[i].clear();
      }
    }
  }
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    ASSERT_EQ(nodes.Text(refs[i]), texts[i]) << i;
    bytes += texts[i].size();
  }
  // The 4 is the label of the root, which has no entry in texts and is never edited.
  EXPECT_EQ(nodes.LabelBytes(), bytes + 4);
}

TEST(NodeStore, RemovesAndClearsChainsOfAMillion) {
  NodeStore nodes;
  const NodeRef top = nodes.Add({}, std::nullopt, "top", "top");
  NodeRef last = top;
  // Each node becomes the parent of the next, giving a chain a million levels deep. Removal that
  // recursed once per level could exhaust the stack here, so code that releases a subtree has to
  // walk it in a loop.
  for (int i = 0; i < 1000000; ++i) last = nodes.Add(last, Relationship::Child, std::nullopt, "c");
  EXPECT_EQ(nodes.Count(), 1000001u);
  // Dumps just the last two nodes. With two blanks per level, a dump of the whole chain would take
  // about a million million bytes.
  EXPECT_EQ(nodes.DumpText(nodes.Parent(last)), "c\n  c\n");
  nodes.Remove(top);
  EXPECT_EQ(nodes.Count(), 0u);

  // And the same depth left to Clear and to the destructor.
  last = nodes.Add({}, std::nullopt, std::nullopt, "top");
  for (int i = 0; i < 1000000; ++i) last = nodes.Add(last, Relationship::Child, std::nullopt, "c");
  nodes.Clear();
  EXPECT_EQ(nodes.Count(), 0u);
  last = nodes.Add({}, std::nullopt, std::nullopt, "top");
  // No check follows: the store goes out of scope with this chain in place, and the test passes if
  // the destructor gets through it.
  for (int i = 0; i < 1000000; ++i) last = nodes.Add(last, Relationship::Child, std::nullopt, "c");
}

TEST(NodeStore, DumpsDeepChains) {
  NodeStore nodes;
  NodeRef last = nodes.Add({}, std::nullopt, std::nullopt, "0");
  constexpr std::size_t kDepth = 4000;
  for (std::size_t i = 1; i < kDepth; ++i) last = nodes.Add(last, Relationship::Child, std::nullopt, "x");
  nodes.Add({}, std::nullopt, std::nullopt, "after");
  const std::string dump = nodes.DumpText();
  // The node at level i has 2 * i blanks, which adds up to 4000 * 3999 = 15996000 for the chain.
  // One character and a line break per node add 8000, and the last root's line adds 6: 16004006 in
  // all.
  EXPECT_EQ(dump.size(), kDepth * (kDepth - 1) + 2 * kDepth + 6);
  EXPECT_EQ(dump.substr(dump.size() - 6), "after\n");
  // The piece just before the final six bytes is the deepest line: 7998 blanks, x and a line
  // break, 8000 bytes. It shows that the indentation reaches its full width and that the next root
  // starts again at the margin.
  EXPECT_EQ(dump.substr(dump.size() - 6 - 2 * (kDepth - 1) - 2, 2 * (kDepth - 1) + 2),
            std::string(2 * (kDepth - 1), ' ') + "x\n");
}

// Insertions and removals anywhere, with rows asked in between in any order:
// the cached rows must never go wrong.
TEST(NodeStore, RowsStayRightUnderRandomEdits) {
  NodeStore nodes;
  std::vector<NodeRef> live;
  std::mt19937 rng(12345);
  for (int step = 0; step < 4000; ++step) {
    const auto choice = rng() % 10;
    // Seven choices in ten add a node, so the tree keeps growing although one removal may take a
    // large subtree. An empty tree always gets an addition, since there is nothing to pick a
    // victim from.
    if (choice < 7 || live.empty()) {
      const NodeRef relative = live.empty() || rng() % 8 == 0 ? NodeRef{} : live[rng() % live.size()];
      // Without a relative, Next, Previous and Child would be refused, so those additions use
      // Last. With one, all five placements are drawn.
      const auto rel = relative ? static_cast<Relationship>(rng() % 5) : Relationship::Last;
      live.push_back(nodes.Add(relative, rel, std::nullopt, std::to_string(step)));
    } else {
      const NodeRef victim = live[rng() % live.size()];
      nodes.Remove(victim);
      // Drops the victim and whatever was below it. A stale reference left in live would later be
      // picked as a relative and make Add throw.
      std::erase_if(live, [&](NodeRef r) { return !nodes.Contains(r); });
    }
    // Rows are asked for at steps 0, 97, 194 and so on. The edits in between pile up on rows
    // listed earlier, which is where an outdated list would be read if the store failed to drop
    // it.
    if (step % 97 == 0) {
      // Ask rows out of order first, the way a view jumping around does.
      for (int probe = 0; probe < 20 && !live.empty(); ++probe) {
        const NodeRef n = live[rng() % live.size()];
        const NodeRef parent = nodes.Parent(n);
        ASSERT_EQ(nodes.ChildAt(parent, nodes.RowOf(n)), n);
        // The extra 1 lets the row fall one past the last child, where none is the right answer;
        // the check below is then skipped.
        const std::uint32_t row = static_cast<std::uint32_t>(rng() % (nodes.ChildCount(parent) + 1));
        const NodeRef at = nodes.ChildAt(parent, row);
        if (at) {
          ASSERT_EQ(nodes.RowOf(at), row);
        }
      }
      ExpectConsistentRows(nodes);
    }
  }
  ASSERT_EQ(nodes.Count(), live.size());
  ExpectConsistentRows(nodes);
}

// A plain tree of vectors, to check the store's navigation against.
class ReferenceTree {
 public:
  // Makes an empty list for a parent not seen before, so a leaf needs no special case. The
  // reference to none has id 0 and holds the roots. Adding entries to a std::map does not move the
  // others, so a list held by reference stays good while further parents are asked for.
  std::vector<NodeRef>& ChildrenOf(NodeRef parent) { return m_Children[parent.Id()]; }
  NodeRef ParentOf(NodeRef node) const { return m_Parent.at(node.Id()); }
  std::uint32_t RowOf(NodeRef node) {
    auto& c = ChildrenOf(ParentOf(node));
    return static_cast<std::uint32_t>(std::find(c.begin(), c.end(), node) - c.begin());
  }
  // The row must be at most the number of children; a row equal to it appends. The caller works it
  // out beforehand, because the model knows nothing of relationships.
  void Insert(NodeRef parent, std::size_t row, NodeRef node) {
    auto& c = ChildrenOf(parent);
    c.insert(c.begin() + static_cast<std::ptrdiff_t>(row), node);
    m_Parent[node.Id()] = parent;
    m_Live.push_back(node);
  }
  void Remove(NodeRef node) {
    // The node leaves its parent's list first, while its entry in m_Parent can still say which
    // list that is. The loop then erases the entries of the whole subtree, reading each node's
    // children before dropping their list.
    auto& c = ChildrenOf(ParentOf(node));
    c.erase(std::find(c.begin(), c.end(), node));
    std::vector<NodeRef> pending{node};
    while (!pending.empty()) {
      const NodeRef n = pending.back();
      pending.pop_back();
      for (NodeRef child : ChildrenOf(n)) pending.push_back(child);
      m_Children.erase(n.Id());
      m_Parent.erase(n.Id());
    }
    // Whatever lost its parent entry above is gone. Roots stay, because they have an entry too,
    // one that names none.
    std::erase_if(m_Live, [&](NodeRef r) { return !m_Parent.contains(r.Id()); });
  }
  const std::vector<NodeRef>& Live() const { return m_Live; }

 private:
  std::map<std::uint64_t, std::vector<NodeRef>> m_Children;
  std::map<std::uint64_t, NodeRef> m_Parent;
  std::vector<NodeRef> m_Live;
};

// Random edits and the ways a view reads a tree (rows in random order,
// scrolling down and up a level, depth-first expansion), each answer checked
// against the plain model. Some runs build one long list of siblings and cut
// it in the middle, enough to make the store compact its row lists.
TEST(NodeStore, NavigationAgreesWithAPlainModel) {
  struct Case {
    const char* name;
    std::uint32_t seed;
    int steps;
    int longList;  // siblings added under one root before the edits
  };
  const Case cases[] = {
      {"small, many edits", 1, 3000, 0},          {"small, other seed", 77, 3000, 0},
      {"deep and wide", 4242, 6000, 0},           {"long list cut in the middle", 9, 400, 20000},
      {"long list, other seed", 31337, 400, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeStore nodes;
    ReferenceTree ref;
    std::mt19937 rng(c.seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Checks one row in both directions: the child found there, then that child's own row and
    // parent. A row past the end is expected to give none. A failed ASSERT leaves just this
    // lambda, so the loops around it keep running until the check at the end of the step.
    auto expectChild = [&](NodeRef parent, std::uint32_t row) {
      auto& kids = ref.ChildrenOf(parent);
      const NodeRef want = row < kids.size() ? kids[row] : NodeRef{};
      ASSERT_EQ(nodes.ChildAt(parent, row), want);
      if (want) {
        ASSERT_EQ(nodes.RowOf(want), row);
        ASSERT_EQ(nodes.Parent(want), parent);
      }
    };
    if (c.longList > 0) {
      const NodeRef top = nodes.Add({}, std::nullopt, std::nullopt, "list");
      ref.Insert({}, 0, top);
      for (int i = 0; i < c.longList; ++i)
        ref.Insert(top, static_cast<std::size_t>(i), nodes.Add(top, Relationship::Child, std::nullopt, "x"));
    }
    for (int step = 0; step < c.steps; ++step) {
      // Refers to the model's own list and follows it as nodes come and go in this step.
      const auto& live = ref.Live();
      const auto choice = rng() % 16;
      if (live.empty() || choice < 7) {
        // Insert anywhere, by every relationship.
        const NodeRef relative = live.empty() || pick(8) == 0 ? NodeRef{} : live[pick(live.size())];
        // With no relative, just First and Last, the values 0 and 1, are allowed, so the draw is
        // from two and not from five.
        const auto how = relative ? static_cast<Relationship>(pick(5)) : static_cast<Relationship>(pick(2));
        const NodeRef parent = !relative ? NodeRef{} : how == Relationship::Child ? relative : ref.ParentOf(relative);
        const std::size_t count = ref.ChildrenOf(parent).size();
        std::size_t row = count;
        // Translates the relationship into a row of the model, using the list as it stands before
        // the insertion. Next of a node at row 2 gives row 3, Previous gives row 2 and pushes that
        // node to 3.
        switch (how) {
          case Relationship::First: row = 0; break;
          case Relationship::Last: case Relationship::Child: row = count; break;
          case Relationship::Next: row = ref.RowOf(relative) + 1; break;
          case Relationship::Previous: row = ref.RowOf(relative); break;
        }
        ref.Insert(parent, row, nodes.Add(relative, how, std::nullopt, std::to_string(step)));
      } else if (choice < 10) {
        // Remove a subtree; in a long list mostly a leaf from its middle.
        const NodeRef victim = live[pick(live.size())];
        // The victim is a copy, which matters here: this call shrinks the list that live refers
        // to, and the store is asked to remove the same node afterwards.
        ref.Remove(victim);
        nodes.Remove(victim);
      } else if (choice < 12) {
        // Random jumps.
        for (int probe = 0; probe < 30 && !live.empty(); ++probe) {
          const NodeRef n = live[pick(live.size())];
          const NodeRef parent = ref.ParentOf(n);
          ASSERT_EQ(nodes.RowOf(n), ref.RowOf(n));
          // The row is drawn from up to two past the last child: with 5 children, 0 to 6. A leaf's
          // level is never asked for here, since n itself is always in the list.
          expectChild(parent, static_cast<std::uint32_t>(pick(ref.ChildrenOf(parent).size() + 2)));
        }
      } else if (choice < 14) {
        // Scroll down a level, then back up, a page past each end.
        const NodeRef parent = pick(4) == 0 || live.empty() ? NodeRef{} : live[pick(live.size())];
        const auto count = static_cast<std::uint32_t>(ref.ChildrenOf(parent).size());
        // An empty level needs its own answer, as a draw from 0 would be a remainder by zero.
        const std::uint32_t first = count == 0 ? 0 : static_cast<std::uint32_t>(pick(count));
        // Runs forward over at most 60 rows and may include the one just past the end. With 100
        // children and first at 70 it asks for rows 70 to 100, and the loop after it for 99 down
        // to 70.
        for (std::uint32_t row = first; row < std::min(count + 1, first + 60); ++row) expectChild(parent, row);
        for (std::uint32_t row = std::min(count, first + 60); row-- > first;) expectChild(parent, row);
      } else {
        // Depth-first expansion of a subtree, as a view expanding everything.
        std::vector<NodeRef> pending{live.empty() ? NodeRef{} : ref.ParentOf(live[pick(live.size())])};
        std::size_t visited = 0;
        // The limit is tested between parents, so a long list of siblings is finished once begun,
        // and the walk then stops.
        while (!pending.empty() && visited < 3000) {
          const NodeRef parent = pending.back();
          pending.pop_back();
          const auto count = static_cast<std::uint32_t>(nodes.ChildCount(parent));
          ASSERT_EQ(count, ref.ChildrenOf(parent).size());
          // Counts down, so that row 0 is pushed last and popped first: parents are expanded in
          // display order, while the rows of one level are asked for from the end.
          for (std::uint32_t row = count; row-- > 0; ++visited) {
            expectChild(parent, row);
            pending.push_back(nodes.ChildAt(parent, row));
          }
        }
      }
      // Ends the test at the first step that went wrong. Without this, a failure inside the lambda
      // would be followed by thousands of others caused by it.
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(nodes.Count(), ref.Live().size());
    ExpectConsistentRows(nodes);
  }
}

// Records what a view following the store is told, reading the store as the
// view would at each call (so a Begin sees the store as it was before).
class Recorder final : public hosting::OutlineObserver {
 public:
  explicit Recorder(NodeStore& nodes) : m_Nodes(nodes) { m_Nodes.Outline().SetObserver(this); }
  // Takes the observer back before this object goes, so that later changes to the store do not
  // call into a dead one.
  ~Recorder() { m_Nodes.Outline().SetObserver(nullptr); }

  void NodesInserting(NodeIndex parent, std::size_t first, std::size_t last) noexcept override {
    Log("insert " + Name(parent) + " " + Rows(first, last) + " of " + Count(parent));
  }
  // The number is that of all nodes in the store, including those a view can't see during a
  // deferral. It can therefore differ from the sum of the rows told.
  void NodesInserted() noexcept override { Log("inserted count " + std::to_string(m_Nodes.Count())); }
  void NodesRemoving(NodeIndex parent, std::size_t first, std::size_t last) noexcept override {
    // Looks up the label of the first row that goes, which works because the call comes while the
    // node is still in the tree. A whole subtree is told as the row of its top.
    Log("remove " + Name(m_Nodes.Outline().ChildAt(parent, first)) + " from " + Name(parent) + " " + Rows(first, last));
  }
  void NodesRemoved() noexcept override { Log("removed count " + std::to_string(m_Nodes.Count())); }
  void LabelChanged(NodeIndex node) noexcept override { Log("text " + Name(node)); }
  void Resetting() noexcept override { Log("reset count " + std::to_string(m_Nodes.Count())); }
  void ResetDone() noexcept override { Log("reset done count " + std::to_string(m_Nodes.Count())); }

  std::vector<std::string> events;

 private:
  std::string Name(NodeIndex node) const {
    // The outline names the invisible parent of the roots by kNoNode, which has no label of its
    // own, so the log calls it top.
    return node == hosting::OutlineSource::kNoNode ? "top" : std::string(m_Nodes.Outline().Label(node));
  }
  std::string Count(NodeIndex parent) const { return std::to_string(m_Nodes.Outline().ChildCount(parent)); }
  static std::string Rows(std::size_t first, std::size_t last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
  }
  void Log(std::string s) { events.push_back(std::move(s)); }
  NodeStore& m_Nodes;
};

TEST_F(NodeStoreTest, TellsTheViewOfEveryChange) {
  // Held in an optional so that the test can detach the view halfway, by destroying the recorder,
  // and go on using the store.
  std::optional<Recorder> recorder(nodes);

  const NodeRef c = nodes.Add(a, Relationship::Next, "C", "C");
  nodes.Add(a3, Relationship::Previous, std::nullopt, "X");
  nodes.Add(c, Relationship::Child, std::nullopt, "C1");
  nodes.AppendText(c, "!");
  nodes.SetText(a1, "a1");
  EXPECT_EQ(NumberOf([&] { nodes.Add({}, std::nullopt, "C", "dup"); }), automation::kErrKeyNotUnique);
  nodes.Remove(a);
  nodes.Clear();
  // Copied out, as the reset below destroys the recorder together with its list. The node added
  // after that must reach no observer.
  auto events = recorder->events;
  recorder.reset();
  nodes.Add({}, std::nullopt, std::nullopt, "unseen");

  // The numbers are rows and counts before the change, then the store's total after it. C goes to
  // row 1 while there are two roots. The refused Add leaves no entry at all. Removing A takes five
  // nodes, as X was added below it, so the total falls from 8 to 3 with a single removal told.
  EXPECT_THAT(events, ElementsAre("insert top 1 of 2", "inserted count 6",    //
                                  "insert A 2 of 3", "inserted count 7",      //
                                  "insert C 0 of 0", "inserted count 8",      //
                                  "text C!", "text a1",                       //
                                  "remove A from top 0", "removed count 3",   //
                                  "reset count 3", "reset done count 0"));
}

// The walk's way of adding: a last child labelled in two or three parts,
// told to a view as Add's is, and refused for a parent that is gone.
TEST_F(NodeStoreTest, AddsAChildFromTheLabelsParts) {
  std::optional<Recorder> recorder(nodes);
  const NodeRef item = nodes.AddChild(a2, "LongProp", ": 12");
  EXPECT_EQ(nodes.Text(item), "LongProp: 12");
  EXPECT_EQ(nodes.Parent(item), a2);
  EXPECT_EQ(nodes.Text(nodes.AddChild(a2, "", "")), "");
  // Three parts of every length the copy treats apart, a label past a
  // shared block's share among them.
  const std::string large(5000, 'x');
  for (const std::string& tail : {std::string(), std::string("ab"), std::string("Item 12"),
                                  std::string("0123456789abcdef"), std::string(40, 'y'), large}) {
    SCOPED_TRACE(tail.size());
    EXPECT_EQ(nodes.Text(nodes.AddChild(a2, "StrProp", ": ", tail)), "StrProp: " + tail);
  }
  EXPECT_EQ(nodes.Text(nodes.AddChild(a2, "", "", "")), "");
  EXPECT_EQ(recorder->events.front(), "insert A2 0 of 0");
  recorder.reset();

  // A2 goes with its parent A, so the AddChild below is given a reference that was never removed
  // by itself.
  nodes.Remove(a);
  const std::string before = nodes.DumpText();
  EXPECT_EQ(NumberOf([&] { nodes.AddChild(a2, "x"); }), automation::kErrNodeNotInTree);
  EXPECT_EQ(nodes.DumpText(), before);
}

// AddChild is Add(parent, Relationship::Child, no key, the joined label) in
// every state the store can be in: the same node (index and generation), the
// same tree, rows, label bytes and visibility, and the same news for a view.
// Add's child without a key takes AddChild's way itself, so the node is
// placed by Add after the last child where there is one: Add's general way.
TEST(NodeStore, AddChildDoesWhatAddDoes) {
  struct Case {
    const char* name;
    // Builds the same state in a store (with a view when view is set) and
    // returns the parent of the children to add.
    std::function<NodeRef(NodeStore&, std::optional<Recorder>& view)> prepare;
  };
  // Builds a keyed root with the children c0, c1 and c2, the start of most cases. It makes the
  // same calls in the same order for any store, so two stores prepared by one case hand out equal
  // references.
  const auto tree = [](NodeStore& nodes) {
    const NodeRef r = nodes.Add({}, std::nullopt, "r", "root");
    for (const char* label : {"c0", "c1", "c2"}) nodes.Add(r, Relationship::Child, std::nullopt, label);
    return r;
  };
  const Case cases[] = {
      {"a parent without children", [&](NodeStore& nodes, auto&) { return nodes.Add({}, std::nullopt, std::nullopt, "p"); }},
      {"indices freed by a removal",
       [&](NodeStore& nodes, auto&) {
         const NodeRef r = tree(nodes);
         // Leaves c2 as the one child and two free indices. The children added later should take
         // these up in the same order in both stores.
         nodes.Remove(nodes.ChildAt(r, 1));
         nodes.Remove(nodes.ChildAt(r, 0));
         return r;
       }},
      {"rows listed at the pool's end",
       [&](NodeStore& nodes, auto&) {
         const NodeRef r = tree(nodes);
         // The result is not needed: asking for a row makes the store list this parent's children,
         // and the case is about adding to a parent that already has such a list.
         nodes.ChildAt(r, 1);
         return r;
       }},
      {"rows listed before another parent's",
       [&](NodeStore& nodes, auto&) {
         const NodeRef r = tree(nodes);
         const NodeRef other = nodes.Add(r, Relationship::Next, std::nullopt, "other");
         for (int i = 0; i < 3; ++i) nodes.Add(other, Relationship::Child, std::nullopt, "o");
         nodes.ChildAt(r, 1);
         // Asked for after the rows of r, so the list of r no longer lies at the end of the shared
         // row storage and can't simply grow in place.
         nodes.ChildAt(other, 1);
         return r;
       }},
      {"a view that sees the parent",
       [&](NodeStore& nodes, auto& view) {
         const NodeRef r = tree(nodes);
         view.emplace(nodes);
         return nodes.ChildAt(r, 1);
       }},
      {"a deferred parent, no view",
       [&](NodeStore& nodes, auto&) {
         const NodeRef r = tree(nodes);
         nodes.DeferSubtree(r);
         return r;
       }},
      {"a deferred parent a view would see",
       [&](NodeStore& nodes, auto& view) {
         const NodeRef r = tree(nodes);
         view.emplace(nodes);
         nodes.DeferSubtree(r);
         return r;
       }},
      {"a parent below the deferred node",
       [&](NodeStore& nodes, auto& view) {
         const NodeRef r = tree(nodes);
         view.emplace(nodes);
         nodes.DeferSubtree(r);
         return nodes.Add(r, Relationship::Child, std::nullopt, "hidden");
       }},
      {"a view arriving during a deferral",
       [&](NodeStore& nodes, auto& view) {
         const NodeRef r = tree(nodes);
         nodes.DeferSubtree(r);
         // Goes below c0, itself below the deferred root, at a time when no view is there. The
         // view that comes next must still not see it.
         const NodeRef hidden = nodes.Add(nodes.FirstChild(r), Relationship::Child, std::nullopt, "hidden");
         view.emplace(nodes);
         return hidden;
       }},
      {"beside a deferred subtree",
       [&](NodeStore& nodes, auto& view) {
         const NodeRef r = tree(nodes);
         view.emplace(nodes);
         nodes.DeferSubtree(nodes.FirstChild(r));
         return nodes.ChildAt(r, 2);
       }},
      {"labels that fill the arena's block",
       [&](NodeStore& nodes, auto&) {
         const NodeRef r = tree(nodes);
         const std::string fill(4000, 'f');
         for (int i = 0; i < 65; ++i) nodes.Add(r, Relationship::Child, std::nullopt, fill);
         return r;
       }},
  };
  const std::string large(5000, 'x');
  // When three is false the label is passed as head and tail, so mid has to stay empty: the joined
  // text compared with the result always includes it.
  struct Label {
    std::string_view head, mid, tail;
    bool three;
  };
  const Label labels[] = {{"LongProp", "", ": 12", false}, {"StrProp", ": ", "Item 12", true}, {"", "", "", false},
                          {"Item(", "", "7): ", false},      {"s", ": ", large, true},         {"", "", "", true},
                          {"BoolProp", "", ": True", false}, {"k", ": ", "0123456789abcdef", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stores are declared before the views, so the views are destroyed first and can still
    // detach themselves.
    NodeStore byAdd;
    NodeStore byParts;
    std::optional<Recorder> addView;
    std::optional<Recorder> partsView;
    const NodeRef parent = c.prepare(byAdd, addView);
    // Equality here is what makes the rest meaningful: one reference then names the matching
    // parent in both stores.
    ASSERT_EQ(c.prepare(byParts, partsView), parent);
    std::vector<NodeRef> added;
    for (const Label& l : labels) {
      const std::string joined = std::string(l.head) + std::string(l.mid) + std::string(l.tail);
      SCOPED_TRACE(joined.substr(0, 20));
      const NodeRef last = byAdd.LastChild(parent);
      const NodeRef expected = last ? byAdd.Add(last, Relationship::Next, std::nullopt, joined)
                                    : byAdd.Add(parent, Relationship::Child, std::nullopt, joined);
      const NodeRef got = l.three ? byParts.AddChild(parent, l.head, l.mid, l.tail) : byParts.AddChild(parent, l.head, l.tail);
      ASSERT_EQ(got, expected);
      EXPECT_EQ(byParts.Text(got), joined);
      // The new node may be hidden or visible depending on the case; what counts is that both ways
      // of adding agree.
      EXPECT_EQ(byParts.Outline().Contains(got.Id()), byAdd.Outline().Contains(expected.Id()));
      added.push_back(got);
      // A child of the new node, as the walk adds an object's members.
      ASSERT_EQ(byParts.AddChild(got, "m", ": 1"), byAdd.Add(got, Relationship::Child, std::nullopt, "m: 1"));
    }
    for (NodeRef n : added) EXPECT_EQ(byParts.RowOf(n), byAdd.RowOf(n));
    EXPECT_EQ(byParts.DumpText(), byAdd.DumpText());
    EXPECT_EQ(byParts.Count(), byAdd.Count());
    EXPECT_EQ(byParts.LabelBytes(), byAdd.LabelBytes());
    // Goes beyond what a caller sees in the tree: both ways must also reserve the same amount of
    // memory, so neither may start a new block where the other still fills the old one.
    EXPECT_EQ(byParts.ReservedBytes(), byAdd.ReservedBytes());
    if (addView) {
      EXPECT_EQ(partsView->events, addView->events);
    }
    // Has to come before the copied texts are compared, since a subtree still deferred would be
    // missing from both of them. In cases without a deferral it does nothing.
    byAdd.ShowDeferred();
    byParts.ShowDeferred();
    EXPECT_EQ(byParts.Outline().CopyText(hosting::OutlineSource::kNoNode),
              byAdd.Outline().CopyText(hosting::OutlineSource::kNoNode));
    ExpectConsistentRows(byParts);
    if (addView) {
      // Compared a second time because showing the deferred subtree may have told the views of one
      // more insertion.
      EXPECT_EQ(partsView->events, addView->events);
    }
  }
}

// The store as the view reads it: node indexes are the references' ids, and
// nothing a view asks can fail.
TEST_F(NodeStoreTest, ReadsAsAnOutline) {
  const hosting::OutlineSource& outline = nodes.Outline();
  constexpr auto kTop = hosting::OutlineSource::kNoNode;
  EXPECT_EQ(outline.ChildCount(kTop), 2u);
  EXPECT_EQ(outline.ChildAt(kTop, 1), b.Id());
  EXPECT_EQ(outline.ChildAt(a.Id(), 2), a3.Id());
  EXPECT_EQ(outline.ParentOf(a2.Id()), a.Id());
  EXPECT_EQ(outline.ParentOf(a.Id()), kTop);
  EXPECT_EQ(outline.RowOf(a2.Id()), 1u);
  EXPECT_EQ(outline.Label(a3.Id()), "A3");
  EXPECT_TRUE(outline.Contains(a1.Id()));
  // Copied text: two blanks a level below the copied node.
  EXPECT_EQ(outline.CopyText(a.Id()), "A\n  A1\n  A2\n  A3\n");
  EXPECT_EQ(outline.CopyText(kTop), "A\n  A1\n  A2\n  A3\nB\n");
  EXPECT_EQ(NodeRef::FromId(a2.Id()), a2);
}

TEST_F(NodeStoreTest, ANodeThatIsGoneReadsAsAnEmptyLeafToTheView) {
  const hosting::OutlineSource& outline = nodes.Outline();
  constexpr auto kTop = hosting::OutlineSource::kNoNode;
  // The ids are taken while the nodes are in the tree, as a view would hold them, and used after
  // both are gone.
  const auto gone = a.Id();
  const auto goneChild = a2.Id();
  nodes.Remove(a);
  const NodeRef reused = nodes.Add({}, std::nullopt, std::nullopt, "new");  // may take a's index
  struct Case {
    const char* name;
    hosting::OutlineSource::NodeIndex node;
  };
  // Adding 1 shifted by 32 raises the generation by one and leaves the index alone, so it names a
  // node that is present by a generation it does not have. The index 9999 lies far beyond the few
  // handed out here.
  for (const Case& c : {Case{"removed", gone}, Case{"below a removed one", goneChild},
                        Case{"never handed out", NodeRef{9999, 1}.Id()}, Case{"wrong generation", reused.Id() + (1ull << 32)},
                        Case{"all ones", ~0ull}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(outline.Contains(c.node));
    EXPECT_EQ(outline.ChildCount(c.node), 0u);
    EXPECT_EQ(outline.ChildAt(c.node, 0), kTop);
    // The same answers would fit a root that is a leaf with an empty label. Contains is the call
    // that tells a node that is gone from such a root, and none of these reads throws.
    EXPECT_EQ(outline.ParentOf(c.node), kTop);
    EXPECT_EQ(outline.RowOf(c.node), 0u);
    EXPECT_EQ(outline.Label(c.node), "");
    EXPECT_EQ(outline.CopyText(c.node), "");
  }
  EXPECT_EQ(outline.ChildAt(kTop, 2), kTop);  // a row past the end
  EXPECT_EQ(outline.ChildAt(b.Id(), 0), kTop);
}

// A deferred subtree grows unseen: the view is told of its rows once, in one
// insertion, and nothing below the deferred node is ever told node by node.
TEST_F(NodeStoreTest, ADeferredSubtreeIsToldInOneInsertion) {
  const hosting::OutlineSource& outline = nodes.Outline();
  std::optional<Recorder> recorder(nodes);
  const NodeRef c = nodes.Add(b, Relationship::Next, "C", "C");
  {
    DeferredSubtree deferred(nodes, c);
    const NodeRef coll = nodes.Add(c, Relationship::Child, std::nullopt, "Coll");
    for (int i = 0; i < 3; ++i) nodes.Add(coll, Relationship::Child, std::nullopt, "Item");
    nodes.AppendText(coll, " (Object)");
    nodes.Add(c, Relationship::Child, std::nullopt, "Count: 3");
    // One of the three items goes while still unseen, so the view hears neither of its arrival nor
    // of its removal, and the copied text later shows two.
    nodes.Remove(nodes.ChildAt(coll, 1));
    // The view sees C as a leaf and none of what is below it.
    EXPECT_EQ(outline.ChildCount(c.Id()), 0u);
    EXPECT_FALSE(outline.Contains(coll.Id()));
    EXPECT_EQ(outline.ChildAt(c.Id(), 0), hosting::OutlineSource::kNoNode);
    // What happens beside it is told as ever.
    nodes.SetText(b, "B!");
    nodes.Add(c, Relationship::Next, std::nullopt, "D");
  }
  EXPECT_EQ(outline.ChildCount(c.Id()), 2u);
  EXPECT_EQ(outline.CopyText(c.Id()), "C\n  Coll (Object)\n    Item\n    Item\n  Count: 3\n");
  // Deferring a node with children takes them from sight first.
  nodes.DeferSubtree(a);
  EXPECT_EQ(outline.ChildCount(a.Id()), 0u);
  nodes.Add(a, Relationship::Child, std::nullopt, "A4");
  nodes.ShowDeferred();
  // The second call finds nothing deferred and must not repeat the insertion.
  nodes.ShowDeferred();  // again: nothing
  // A deferred node that goes is no longer deferred.
  nodes.DeferSubtree(b);
  nodes.Remove(b);
  nodes.ShowDeferred();
  EXPECT_THAT(recorder->events,
              ElementsAre("insert top 2 of 2", "inserted count 6",      //
                          "text B!",                                    //
                          "insert top 3 of 3", "inserted count 11",     //
                          "insert C 0-1 of 0", "inserted count 11",     //
                          "remove A1 from A 0-2", "removed count 11",   //
                          "insert A 0-3 of 0", "inserted count 12",     //
                          "remove B! from top 1", "removed count 11"));
}

// Many walks, each deferring its root: what each showed stays shown, and
// only the subtree deferred now is hidden.
TEST(NodeStore, EveryDeferredSubtreeStaysShownAfterwards) {
  NodeStore nodes;
  const hosting::OutlineSource& outline = nodes.Outline();
  Recorder view(nodes);
  std::vector<NodeRef> children;
  // The store's tag for deferred nodes has 8 bits and so 256 values. If each walk takes a new one,
  // 600 walks go through them more than twice, and a child shown long ago must not be hidden
  // because its old tag comes round again.
  for (int walk = 0; walk < 600; ++walk) {
    const NodeRef root = nodes.Add({}, std::nullopt, std::nullopt, "root");
    DeferredSubtree deferred(nodes, root);
    children.push_back(nodes.Add(root, Relationship::Child, std::nullopt, "child"));
    ASSERT_FALSE(outline.Contains(children.back().Id()));
    // The deferred node itself stays visible, as a leaf; just what is below it is hidden.
    ASSERT_TRUE(outline.Contains(root.Id()));
  }
  for (NodeRef c : children) {
    ASSERT_TRUE(outline.Contains(c.Id()));
    ASSERT_EQ(outline.ChildCount(outline.ParentOf(c.Id())), 1u);
  }
}

// A view that comes while a subtree is deferred, or goes and comes back,
// sees none of it until it shows.
TEST(NodeStore, AViewArrivingDuringADeferralSeesNoneOfIt) {
  NodeStore nodes;
  const hosting::OutlineSource& outline = nodes.Outline();
  const NodeRef root = nodes.Add({}, std::nullopt, std::nullopt, "root");
  nodes.DeferSubtree(root);
  const NodeRef unseen = nodes.Add(root, Relationship::Child, std::nullopt, "a");
  std::optional<Recorder> recorder(nodes);
  EXPECT_FALSE(outline.Contains(unseen.Id()));
  nodes.Add(unseen, Relationship::Child, std::nullopt, "a1");
  recorder.reset();
  const NodeRef later = nodes.Add(unseen, Relationship::Child, std::nullopt, "a2");
  // Begins with an empty list of events, so what the first recorder heard is not part of the
  // comparison at the end.
  recorder.emplace(nodes);
  EXPECT_FALSE(outline.Contains(later.Id()));
  nodes.Add(later, Relationship::Child, std::nullopt, "a21");
  nodes.ShowDeferred();
  // Rows are told for the deferred node's own children alone, hence the single row 0, while the
  // total of 5 counts root, a, a1, a2 and a21. The deeper nodes are found by reading the outline,
  // as the copied text then shows.
  EXPECT_THAT(recorder->events, ElementsAre("insert root 0 of 0", "inserted count 5"));
  EXPECT_EQ(outline.CopyText(root.Id()), "root\n  a\n    a1\n    a2\n      a21\n");
}

}  // namespace
}  // namespace glimmeter::tree
