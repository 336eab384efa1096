// The Qt model over the control's real node store, checked by Qt's own
// model tester while the store changes the way the control changes it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTreeView>

#include "control/tree_outline.h"
#include "platform/qt/outline_model.h"

namespace glimmeter::control {
namespace {

TEST(TreeOutlineModel, FollowsTheStoreAsTheControlChangesIt) {
  tree::TreeView tv;
  TreeOutline outline(tv);
  qt::OutlineModel model(outline);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTreeView view;
  view.setModel(&model);

  tree::NodeStore& nodes = tv.Nodes();
  tree::NodeRef first = nodes.Add({}, std::nullopt, "a", "a");
  for (const char* name : {"d", "c", "b"}) {
    tree::NodeRef root = nodes.Add(first, tree::Relationship::Next, name, name);
    tree::NodeRef p = nodes.Add(root, tree::Relationship::Child, std::nullopt, "CollProp");
    for (int i = 0; i < 3; ++i) nodes.Add(p, tree::Relationship::Child, std::nullopt, "Item(" + std::to_string(i) + "): ");
    nodes.AppendText(p, " (Object: cTest2Table)");
  }
  view.expandAll();
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.index(1, 0).data().toString(), "b");
  const QModelIndex coll = model.index(0, 0, model.index(1, 0));
  EXPECT_EQ(coll.data().toString(), "CollProp (Object: cTest2Table)");
  EXPECT_EQ(model.rowCount(coll), 3);

  view.setCurrentIndex(model.index(2, 0, coll));
  nodes.Remove("c");
  nodes.Remove("a");
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 0).data().toString(), "b");
  EXPECT_EQ(view.currentIndex().data().toString(), "Item(2): ");
  nodes.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  nodes.Add({}, std::nullopt, "bubu", "bubu");
  EXPECT_EQ(model.index(0, 0).data().toString(), "bubu");
  model.Detach();
}

}  // namespace
}  // namespace glimmeter::control
