// Paths and label parts of the nodes of a real walk: members, collection
// items, array elements and bounds, collections nested in collections.
#include "control/node_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/testing/walked_control.h"

namespace glimmeter::control {
namespace {

// The values are picked for the hard cases of a label. The StrProp of i2, "two: 2", holds the
// separator ": " itself. When has no declared type and shows no value. Arr starts at 1 and has two
// elements, so its upper bound is 1 + 2 - 1 = 2, and its second element is an array from 0 to 0.
// The one item of tables is the collection coll. The cases below repeat these texts as labels, so
// a change here has to be made there too.
constexpr const char* kFixture = R"({"classes": {
  "cTest2": {"members": [{"name": "BoolProp", "kind": "get", "type": "BOOL"},
                         {"name": "StrProp", "kind": "get", "type": "BSTR"}]},
  "cTest2Table": {"members": [{"name": "Count", "kind": "get", "type": "I4"},
                              {"name": "Item", "kind": "method", "params": 1}]},
  "cTest1": {"members": [{"name": "CollProp", "kind": "get", "type": "cTest2Table"},
                         {"name": "LongProp", "kind": "get", "type": "I4"},
                         {"name": "StrProp", "kind": "get", "type": "BSTR"},
                         {"name": "When", "kind": "get"},
                         {"name": "Arr", "kind": "get"},
                         {"name": "Tables", "kind": "get", "type": "cTest2Table"}]}},
  "objects": {
    "i1": {"class": "cTest2", "values": {"BoolProp": {"BOOL": true}, "StrProp": {"BSTR": "one"}}},
    "i2": {"class": "cTest2", "values": {"BoolProp": {"BOOL": false}, "StrProp": {"BSTR": "two: 2"}}},
    "coll": {"class": "cTest2Table", "values": {"Count": {"I4": 2},
             "Item": {"items": [{"object": "i1"}, {"object": "i2"}]}}},
    "tables": {"class": "cTest2Table", "values": {"Count": {"I4": 1}, "Item": {"items": [{"object": "coll"}]}}},
    "bubu": {"class": "cTest1", "values": {"CollProp": {"object": "coll"}, "LongProp": {"I4": 123456},
             "StrProp": {"BSTR": "abc"}, "When": {"DATE": "2026-12-22T10:30:00"},
             "Arr": {"array": {"type": "VARIANT", "lbound": 1, "items": [{"I4": 5},
                     {"array": {"type": "BSTR", "lbound": 0, "items": [{"BSTR": "x"}]}}]}},
             "Tables": {"object": "tables"}}}},
  "run": []})";

// Each test gets a walk of its own, with bubu as the one root, and does no more than read the
// tree.
class WalkedNodes : public ::testing::Test {
 protected:
  WalkedNodes() { m_Walked.Add("bubu", "bubu"); }

  const tree::TreeView& Tree() { return m_Walked.Tree(); }
  // The node reached by the labels from the root down; none when a label
  // is not found.
  tree::NodeRef At(const std::vector<std::string>& labels) {
    const tree::NodeStore& nodes = Tree().Nodes();
    // The empty reference stands for the level above the roots: its first child is the first root,
    // so the first label is sought among the roots.
    tree::NodeRef parent;
    for (const std::string& label : labels) {
      // The whole label has to match, with its value, and the first of several equal siblings is
      // taken.
      tree::NodeRef n = nodes.FirstChild(parent);
      while (n && nodes.Text(n) != label) n = nodes.NextSibling(n);
      // Going on with an empty node would start again at the roots and could find a wrong node, so
      // the first miss ends the search.
      if (!n) return {};
      parent = n;
    }
    return parent;
  }

  testing_support::WalkedControl m_Walked{kFixture};
};

TEST_F(WalkedNodes, PathsAndValuesFollowTheShapeOfEachNode) {
  // At compares character by character, so the two blanks in "Item(1):  (Object: cTest2)" count.
  // One bag label serves for coll and for tables, since both objects are of the class cTest2Table.
  const std::string coll = "CollProp (Object: cTest2Table)";
  const std::string bag = "_cTest2Table(Collection)";
  const std::string tables = "Tables (Object: cTest2Table)";
  const std::string item1 = "Item(1):  (Object: cTest2)";
  const std::string item2 = "Item(2):  (Object: cTest2)";
  struct Case {
    const char* Name;
    std::vector<std::string> Labels;
    NodeKind Kind;
    const char* Path;
    // nullopt is the answer for a label that has no value part, such as an object's, and differs
    // from an empty text.
    std::optional<std::string> Value;
  };
  // The last row shows how a path is put together: bubu, .Tables, nothing for the collection node,
  // .Item(1), nothing again, .Item(1), .StrProp. An array's element adds just its index, so an
  // element of an inner array ends in (2)(0). A bound adds nothing at the end but encloses the
  // path of its array, as in UBound(bubu.Arr(2)).
  const Case cases[] = {
      {"root", {"bubu"}, NodeKind::Root, "bubu", std::nullopt},
      {"object member", {"bubu", coll}, NodeKind::Member, "bubu.CollProp", std::nullopt},
      {"collection node: its object's path", {"bubu", coll, bag}, NodeKind::Collection, "bubu.CollProp", std::nullopt},
      {"count", {"bubu", coll, bag, "Count: 2"}, NodeKind::Count, "bubu.CollProp.Count", "2"},
      {"item", {"bubu", coll, bag, item2}, NodeKind::Item, "bubu.CollProp.Item(2)", std::nullopt},
      {"member of an item", {"bubu", coll, bag, item2, "StrProp: two: 2"}, NodeKind::Member,
       "bubu.CollProp.Item(2).StrProp", "two: 2"},
      {"value member", {"bubu", "LongProp: 123456"}, NodeKind::Member, "bubu.LongProp", "123456"},
      {"member without a shown value", {"bubu", "When"}, NodeKind::Member, "bubu.When", std::nullopt},
      {"array", {"bubu", "Arr: (Array)"}, NodeKind::Member, "bubu.Arr", "(Array)"},
      {"lower bound", {"bubu", "Arr: (Array)", "Lower Bound: 1"}, NodeKind::LowerBound, "LBound(bubu.Arr)", "1"},
      {"upper bound", {"bubu", "Arr: (Array)", "Upper Bound: 2"}, NodeKind::UpperBound, "UBound(bubu.Arr)", "2"},
      {"element", {"bubu", "Arr: (Array)", "Item(1) : : 5"}, NodeKind::Element, "bubu.Arr(1)", "5"},
      {"array in an array", {"bubu", "Arr: (Array)", "Item(2) : : (Array)"}, NodeKind::Element, "bubu.Arr(2)",
       "(Array)"},
      {"bound of an inner array", {"bubu", "Arr: (Array)", "Item(2) : : (Array)", "Upper Bound: 0"},
       NodeKind::UpperBound, "UBound(bubu.Arr(2))", "0"},
      {"element of an inner array", {"bubu", "Arr: (Array)", "Item(2) : : (Array)", "Item(0) : : x"},
       NodeKind::Element, "bubu.Arr(2)(0)", "x"},
      {"collection item that is a collection", {"bubu", tables, bag, "Item(1):  (Object: cTest2Table)"},
       NodeKind::Item, "bubu.Tables.Item(1)", std::nullopt},
      {"nested collections",
       {"bubu", tables, bag, "Item(1):  (Object: cTest2Table)", bag, item1, "StrProp: one"},
       NodeKind::Member, "bubu.Tables.Item(1).Item(1).StrProp", "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const tree::NodeRef node = At(c.Labels);
    // The checks below need a node, so a label that is not found ends the test, and the rows after
    // it do not run.
    ASSERT_TRUE(node) << "no such node";
    EXPECT_EQ(ShapeOf(Tree(), node).Kind, c.Kind);
    EXPECT_EQ(NodePath(Tree(), node), c.Path);
    EXPECT_EQ(NodeValue(Tree(), node), c.Value);
  }
}

TEST_F(WalkedNodes, LabelPartsSplitTheNameFromTheValue) {
  struct Case {
    const char* Name;
    std::vector<std::string> Labels;
    std::string NamePart;
  };
  const Case cases[] = {
      {"value", {"bubu", "StrProp: abc"}, "StrProp"},
      {"object", {"bubu", "CollProp (Object: cTest2Table)"}, "CollProp"},
      {"item", {"bubu", "CollProp (Object: cTest2Table)", "_cTest2Table(Collection)", "Count: 2"}, "Count"},
      {"element", {"bubu", "Arr: (Array)", "Item(1) : : 5"}, "Item(1)"},
      {"bound", {"bubu", "Arr: (Array)", "Lower Bound: 1"}, "Lower Bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const tree::NodeRef node = At(c.Labels);
    ASSERT_TRUE(node);
    // NameEnd and ValueBegin are offsets into this text. In "StrProp: abc" the name ends at 7 and
    // the value begins at 9; in "Item(1) : : 5" the name ends at 7 too, but the value begins at
    // 12.
    const std::string label = Tree().Nodes().Text(node);
    const auto parts = ShapeOf(Tree(), node).Parts;
    EXPECT_EQ(label.substr(0, parts.NameEnd), c.NamePart);
    // The object row has no value, so there is no ValueBegin to check and no optional to
    // dereference.
    if (parts.HasValue) {
      EXPECT_EQ(label.substr(parts.ValueBegin), *NodeValue(Tree(), node));
    }
  }
}

TEST_F(WalkedNodes, TheOutlineGivesTheFormsOfItsNodes) {
  const hosting::OutlineSource& outline = Tree().Nodes().Outline();
  const tree::NodeRef str = At({"bubu", "CollProp (Object: cTest2Table)", "_cTest2Table(Collection)",
                                "Item(2):  (Object: cTest2)", "StrProp: two: 2"});
  ASSERT_TRUE(str);
  EXPECT_EQ(outline.FormOf(str.Id(), hosting::OutlineSource::Form::Path), "bubu.CollProp.Item(2).StrProp");
  EXPECT_EQ(outline.FormOf(str.Id(), hosting::OutlineSource::Form::Value), "two: 2");
  // 7 is the length of "StrProp": the first colon ends the name, although the value has another
  // one.
  EXPECT_EQ(outline.PartsOf(str.Id()).NameEnd, 7u);
  // A node that is gone has no forms.
  EXPECT_EQ(outline.FormOf(tree::NodeRef{str.Index, str.Generation + 1}.Id(), hosting::OutlineSource::Form::Path), "");
}

TEST_F(WalkedNodes, NextInOrderVisitsEveryNodeAsTheDumpListsThem) {
  const hosting::OutlineSource& outline = Tree().Nodes().Outline();
  std::string listed;
  // kNoNode both starts and ends the walk: asked for what follows it, the outline gives the first
  // node, and after the last node it gives kNoNode again.
  for (auto n = outline.NextInOrder(hosting::OutlineSource::kNoNode); n != hosting::OutlineSource::kNoNode;
       n = outline.NextInOrder(n)) {
    // The depth is the number of ancestors, 0 for a root. The StrProp of Item(2) below CollProp
    // has four (bubu, CollProp, the collection node, the item), so its line starts with eight
    // blanks.
    std::size_t depth = 0;
    for (auto p = outline.ParentOf(n); p != hosting::OutlineSource::kNoNode; p = outline.ParentOf(p)) ++depth;
    listed += std::string(2 * depth, ' ') + std::string(outline.Label(n)) + "\n";
  }
  // One comparison covers the order, the depth and the label of every node, and that none is left
  // out or listed twice.
  EXPECT_EQ(listed, Tree().Nodes().DumpText());
}

}  // namespace
}  // namespace glimmeter::control
