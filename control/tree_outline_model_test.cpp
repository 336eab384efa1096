// The Qt model over the control's real node store, shown in a real Qt
// container and checked by Qt's own model tester through walks, a Refresh
// and removals, and against the questions a confused view may ask.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QWidget>

#include "control/glimmet.h"
#include "platform/automation/late_bound.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/qt_container.h"
#include "testing/script/fixture.h"

namespace glimmeter::control {
namespace {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;

constexpr const char* kObjects = R"({
  "classes": {
    "Bag": { "members": [
      { "name": "Count", "kind": "get", "type": "I4" },
      { "name": "Item", "kind": "method", "params": 1 }
    ] },
    "Thing": { "members": [
      { "name": "N", "kind": "get", "type": "I4" },
      { "name": "Items", "kind": "get", "type": "Bag" }
    ] },
    "Leaf": { "members": [ { "name": "S", "kind": "get", "type": "BSTR" } ] }
  },
  "objects": {
    "l1": { "class": "Leaf", "values": { "S": { "BSTR": "one" } } },
    "l2": { "class": "Leaf", "values": { "S": { "BSTR": "two" } } },
    "bag": { "class": "Bag", "values": { "Count": { "I4": 2 },
      "Item": { "items": [ { "object": "l1" }, { "object": "l2" } ] } } },
    "a": { "class": "Thing", "values": { "N": { "I4": 1 }, "Items": { "object": "bag" } } },
    "b": { "class": "Thing", "values": { "N": { "I4": 2 }, "Items": { "object": null } } }
  },
  "run": []
})";

class ShownModel : public ::testing::Test {
 protected:
  ShownModel() : form(std::make_unique<QWidget>()), host(std::make_unique<qt::QtContainer>(form.get())) {
    fixture = script::Fixture::Load(kObjects, released);
    control = Glimmet::Create();
    host->Attach(control->AsDispatch());
    host->InitNew();
    host->SetExtent(6615, 2535);
    host->Show();
    tree = form->findChild<qt::OutlineTree*>("tvObjs");
    tester = std::make_unique<QAbstractItemModelTester>(&tree->Model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  ~ShownModel() override {
    tester.reset();
    host.reset();
    control.Reset();
    form.reset();
    fixture.reset();
  }

  void Call(const char* method, const char* id, const char* name) {
    ComPtr<Dispatch> obj(fixture->Object(id));
    Variant args[] = {Variant::ByRef(&obj), Variant(std::string(name))};
    automation::CallByName(control->AsDispatch(), method, args);
  }
  std::string Dump() {
    std::string dump;
    EXPECT_EQ(control->GetDump(&dump), automation::S_OK);
    return dump;
  }
  void Add(const char* id, const char* name) { Call("Add", id, name); }
  QAbstractItemModel& Model() { return tree->Model(); }
  QString Label(const QModelIndex& i) { return Model().data(i).toString(); }

  std::ostringstream released;
  std::unique_ptr<script::Fixture> fixture;
  std::unique_ptr<QWidget> form;
  std::unique_ptr<qt::QtContainer> host;
  ComPtr<Glimmet> control;
  qt::OutlineTree* tree = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ShownModel, LearnsOfEachWalkedRootOnceAndFollowsRefreshAndRemoval) {
  ASSERT_NE(tree, nullptr);
  QSignalSpy inserted(&Model(), &QAbstractItemModel::rowsInserted);
  Add("a", "A");
  Add("b", "B");
  // Per root: its own row, then all its rows at once.
  ASSERT_EQ(inserted.count(), 4);
  EXPECT_EQ(inserted[1][1].toInt(), 0);
  EXPECT_EQ(inserted[1][2].toInt(), Model().rowCount(Model().index(0, 0)) - 1);
  tree->expandAll();
  EXPECT_EQ(tree->AllText().toStdString(), Dump());

  ASSERT_EQ(Model().rowCount(), 2);
  const QModelIndex items = Model().index(1, 0, Model().index(0, 0));
  EXPECT_THAT(Label(items).toStdString(), ::testing::StartsWith("Items"));
  const QPersistentModelIndex deep = Model().index(0, 0, Model().index(1, 0, items));
  ASSERT_TRUE(deep.isValid());

  automation::CallByName(control->AsDispatch(), "Refresh", {});
  EXPECT_FALSE(deep.isValid());
  EXPECT_EQ(Model().rowCount(), 2);
  tree->expandAll();
  EXPECT_EQ(tree->AllText().toStdString(), Dump());

  // A removal of a root (RefreshOBJ takes it from the tree).
  const QModelIndex stale = Model().index(0, 0, Model().index(0, 0));
  const QModelIndex staleRoot = Model().index(0, 0);
  Call("RefreshOBJ", "b", "A");
  ASSERT_EQ(Model().rowCount(), 1);
  EXPECT_EQ(Label(Model().index(0, 0)), "B");
  EXPECT_EQ(tree->AllText().toStdString(), Dump());

  // What a view must never be hurt by: stale indexes, rows past the end.
  EXPECT_FALSE(Model().data(stale).isValid());
  EXPECT_FALSE(Model().data(staleRoot).isValid());
  EXPECT_FALSE(Model().index(0, 0, stale).isValid());
  EXPECT_EQ(Model().rowCount(stale), 0);
  EXPECT_FALSE(Model().parent(stale).isValid());
  EXPECT_FALSE(Model().index(1, 0).isValid());
  EXPECT_FALSE(Model().index(99, 0, Model().index(0, 0)).isValid());
  EXPECT_FALSE(Model().index(-1, 0).isValid());
  EXPECT_EQ(tree->Model().Text(qt::OutlineModel::NodeOf(stale)), QString());
}

constexpr const char* kMarked = R"({
  "classes": { "Cyc": { "members": [
    { "name": "N", "kind": "get", "type": "I4" },
    { "name": "Self", "kind": "get", "type": "Cyc" },
    { "name": "Broken", "kind": "get", "type": "I4" }
  ] } },
  "objects": { "c": { "class": "Cyc", "values": {
    "N": { "I4": 1 }, "Self": { "object": "c" }, "Broken": { "fail": { "number": 5, "description": "gone" } } } } },
  "run": []
})";

TEST_F(ShownModel, ShowsWhatEachNodeIsAndWhyItStoppedShort) {
  ASSERT_NE(tree, nullptr);
  fixture = script::Fixture::Load(kMarked, released);
  Add("c", "C");
  const QModelIndex root = Model().index(0, 0);
  struct Case {
    int Row;  // -1: the root
    const char* Label;
    const char* Tip;
    bool Icon;
  };
  const Case cases[] = {
      {-1, "C", "Type: Cyc (VT_DISPATCH)", false},
      {0, "N: 1", "Type: Long (VT_I4)", false},
      {1, "Self (Object: Cyc)", "Type: Cyc (VT_DISPATCH)\nSame object as C", true},
      {2, "Broken", "Reading Broken failed: error 5 (Cyc): gone", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const QModelIndex i = c.Row < 0 ? root : Model().index(c.Row, 0, root);
    EXPECT_EQ(Label(i), c.Label);
    EXPECT_EQ(Model().data(i, Qt::ToolTipRole).toString(), c.Tip);
    EXPECT_EQ(Model().data(i, Qt::DecorationRole).isValid(), c.Icon);
  }
  // The marks are beside the labels: the copied text has none of them.
  tree->expandAll();
  EXPECT_EQ(tree->AllText().toStdString(), "C\n  N: 1\n  Self (Object: Cyc)\n  Broken\n");

  // A node that is gone has no tooltip and no icon.
  const QModelIndex stale = Model().index(2, 0, root);
  Call("RefreshOBJ", "c", "C");
  EXPECT_FALSE(Model().data(stale, Qt::ToolTipRole).isValid());
  EXPECT_FALSE(Model().data(stale, Qt::DecorationRole).isValid());
}

}  // namespace
}  // namespace glimmeter::control
