// The tree as a JSON document: the form's walk against a document written
// by hand, a snapshot read back, and documents the reader refuses.
#include "control/snapshot_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "control/testing/walked_control.h"

namespace glimmeter::control {
namespace {

// The test program's form after one Add, with its values fixed, and an
// object that leads back to itself.
constexpr const char* kFixture = R"({"classes": {
  "cTest2": {"members": [{"name": "BoolProp", "kind": "get", "type": "BOOL"},
                         {"name": "StrProp", "kind": "get", "type": "BSTR"}]},
  "cTest2Table": {"members": [{"name": "Count", "kind": "get", "type": "I4"},
                              {"name": "Item", "kind": "method", "params": 1}]},
  "cTest1": {"members": [{"name": "CollProp", "kind": "get", "type": "cTest2Table"},
                         {"name": "BoolProp", "kind": "get", "type": "BOOL"},
                         {"name": "LongProp", "kind": "get", "type": "I4"},
                         {"name": "IntProp", "kind": "get", "type": "I2"},
                         {"name": "StrProp", "kind": "get", "type": "BSTR"}]},
  "Node": {"members": [{"name": "Next", "kind": "get", "type": "Node"}]}},
  "objects": {
    "i1": {"class": "cTest2", "values": {"BoolProp": {"BOOL": true}, "StrProp": {"BSTR": "Doku"}}},
    "i2": {"class": "cTest2", "values": {"BoolProp": {"BOOL": true}, "StrProp": {"BSTR": "ment \"2\""}}},
    "coll": {"class": "cTest2Table", "values": {"Count": {"I4": 2},
             "Item": {"items": [{"object": "i1"}, {"object": "i2"}]}}},
    "bubu": {"class": "cTest1", "values": {"CollProp": {"object": "coll"}, "BoolProp": {"BOOL": true},
             "LongProp": {"I4": 1234567}, "IntProp": {"I2": 123}, "StrProp": {"BSTR": "abc"}}},
    "loop": {"class": "Node", "values": {"Next": {"object": "loop"}}}},
  "run": []})";

// Compared after parsing, so line breaks and the order of members carry no meaning here, while the
// order of array entries does. The collection's own node repeats the path "bubu.CollProp" of the
// property that returned it, so a path alone does not identify a node. Nodes that are objects have
// no "value". "Next" leads back to the object at "L": it gets a cycle mark naming that path and no
// children, which is where the walk stops.
constexpr const char* kExpected = R"js({"format": "glimmeter-snapshot", "version": 1, "nodes": [
  {"name": "bubu", "type": "cTest1", "path": "bubu", "marks": [], "children": [
    {"name": "CollProp", "type": "cTest2Table", "path": "bubu.CollProp", "marks": [], "children": [
      {"name": "_cTest2Table(Collection)", "type": "_cTest2Table", "path": "bubu.CollProp", "marks": [],
       "children": [
        {"name": "Count", "value": "2", "type": "VT_I4", "path": "bubu.CollProp.Count", "marks": [],
         "children": []},
        {"name": "Item(1)", "type": "cTest2", "path": "bubu.CollProp.Item(1)", "marks": [], "children": [
          {"name": "BoolProp", "value": "True", "type": "VT_BOOL", "path": "bubu.CollProp.Item(1).BoolProp",
           "marks": [], "children": []},
          {"name": "StrProp", "value": "Doku", "type": "VT_BSTR", "path": "bubu.CollProp.Item(1).StrProp",
           "marks": [], "children": []}]},
        {"name": "Item(2)", "type": "cTest2", "path": "bubu.CollProp.Item(2)", "marks": [], "children": [
          {"name": "BoolProp", "value": "True", "type": "VT_BOOL", "path": "bubu.CollProp.Item(2).BoolProp",
           "marks": [], "children": []},
          {"name": "StrProp", "value": "ment \"2\"", "type": "VT_BSTR", "path": "bubu.CollProp.Item(2).StrProp",
           "marks": [], "children": []}]}]}]},
    {"name": "BoolProp", "value": "True", "type": "VT_BOOL", "path": "bubu.BoolProp", "marks": [], "children": []},
    {"name": "LongProp", "value": "1234567", "type": "VT_I4", "path": "bubu.LongProp", "marks": [], "children": []},
    {"name": "IntProp", "value": "123", "type": "VT_I2", "path": "bubu.IntProp", "marks": [], "children": []},
    {"name": "StrProp", "value": "abc", "type": "VT_BSTR", "path": "bubu.StrProp", "marks": [], "children": []}]},
  {"name": "L", "type": "Node", "path": "L", "marks": [], "children": [
    {"name": "Next", "type": "Node", "path": "L.Next", "children": [],
     "marks": [{"kind": "cycle", "detail": "L", "reason": "Same object as L"}]}]}]})js";

// Each test gets its own control, already holding the walked tree with two roots.
class FormSnapshot : public ::testing::Test {
 protected:
  // The order of these calls is the order of the roots: the expected document lists bubu first,
  // and a test below takes FirstChild() of the store to be bubu. The object "loop" is added as
  // "L", so the paths start with the given name and not with the fixture's id.
  FormSnapshot() {
    m_Walked.Add("bubu", "bubu");
    m_Walked.Add("loop", "L");
  }
  const tree::TreeView& Tree() { return m_Walked.Tree(); }

  testing_support::WalkedControl m_Walked{kFixture};
};

// Ties three things together: the writer's content against the constant, its layout as text, and
// the document the control hands out itself.
TEST_F(FormSnapshot, TheWholeTreeIsTheDocumentWrittenByHand) {
  const std::string written = SnapshotJson(Tree(), Roots(Tree().Nodes()));
  EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(kExpected)) << written;
  // One line, as glimmet-script prints it.
  EXPECT_EQ(written.find('\n'), written.size() - 1);
  // The control's own interface gives the same.
  auto json = automation::QueryInterface<TreeJson>(m_Walked.Control().AsDispatch());
  // Has to stop the test on failure, since json is dereferenced below.
  ASSERT_TRUE(json);
  std::string viaControl;
  ASSERT_FALSE(automation::Failed(json->GetJson(&viaControl)));
  // Compared as text, unlike the check against the constant, so spacing and member order must
  // agree too.
  EXPECT_EQ(viaControl, written);
}

// The snapshot taken straight from the tree never passes through text, so a value lost or altered
// by writer or reader shows up as a difference in some field.
TEST_F(FormSnapshot, ASnapshotWrittenAndReadBackComparesEqual) {
  const auto roots = Roots(Tree().Nodes());
  const JsonSnapshot read = ReadSnapshotJson(SnapshotJson(Tree(), roots));
  EXPECT_EQ(read, TakeJsonSnapshot(Tree(), roots));
  // Nodes is the tree flattened in display order, one entry for each node in the store. Entry 0 is
  // bubu and entry 1 its first child, one level down.
  EXPECT_EQ(read.Nodes.size(), Tree().Nodes().Count());
  EXPECT_EQ(read.Nodes[1].Path, "bubu.CollProp");
  EXPECT_EQ(read.Nodes[1].Depth, 1u);
}

TEST_F(FormSnapshot, ASubtreeIsWrittenWithTheFullPathsOfItsNodes) {
  const hosting::OutlineSource& outline = Tree().Nodes().Outline();
  const tree::NodeRef bubu = Tree().Nodes().FirstChild();
  // From bubu down to CollProp, then to the collection node below it, whose last child is Item(2).
  const tree::NodeRef item2 = Tree().Nodes().LastChild(Tree().Nodes().FirstChild(Tree().Nodes().FirstChild(bubu)));
  std::string text;
  const hosting::OutlineSource::NodeIndex tops[] = {item2.Id()};
  ASSERT_TRUE(outline.WriteJson(tops, [&](std::string_view piece) { text += piece; }));
  const JsonSnapshot s = ReadSnapshotJson(text);
  // Item(2) itself, then BoolProp and StrProp.
  ASSERT_EQ(s.Nodes.size(), 3u);
  EXPECT_EQ(s.Nodes[0].Path, "bubu.CollProp.Item(2)");
  EXPECT_EQ(s.Nodes[2].Path, "bubu.CollProp.Item(2).StrProp");
  // Depth counts from the node written, not from the root: StrProp is at 1 here but at 4 in a
  // snapshot of the whole tree, while its path stays the full one.
  EXPECT_EQ(s.Nodes[2].Depth, 1u);
  // A node that is gone is left out, not replaced by the whole tree.
  text.clear();
  // The same slot with the next generation, an id that no node in the store has.
  const hosting::OutlineSource::NodeIndex gone[] = {tree::NodeRef{item2.Index, item2.Generation + 1}.Id()};
  ASSERT_TRUE(outline.WriteJson(gone, [&](std::string_view piece) { text += piece; }));
  // The reader accepts the text, so what is written for no nodes is still a complete document with
  // an empty list.
  EXPECT_TRUE(ReadSnapshotJson(text).Nodes.empty());
}

// Each text has one defect, and the message must name it, so that a refusal for some other reason
// does not pass.
TEST(SnapshotReader, RefusesWhatIsNoSnapshot) {
  struct Case {
    const char* Name;
    const char* Text;
    // A fragment that the exception's message must contain.
    const char* Says;
  };
  const Case cases[] = {
      {"no JSON", "{\"format\":", "not a Glimmeter snapshot"},
      {"another format", R"({"format": "other", "version": 1, "nodes": []})", "\"format\""},
      {"a later version", R"({"format": "glimmeter-snapshot", "version": 2, "nodes": []})", "version 2"},
      {"no nodes", R"({"format": "glimmeter-snapshot", "version": 1})", "\"nodes\""},
      {"a node without a path",
       R"({"format": "glimmeter-snapshot", "version": 1, "nodes": [{"name": "a", "marks": [], "children": []}]})",
       "\"path\""},
      {"children that are no list",
       R"({"format": "glimmeter-snapshot", "version": 1, "nodes": [
           {"name": "a", "path": "a", "marks": [], "children": 3}]})",
       "\"children\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ReadSnapshotJson(c.Text);
      // Reached when the reader accepted the text; without this line such a case would pass
      // silently.
      ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace glimmeter::control
