#include "platform/qt/outline_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "platform/qt/testing/fake_outline.h"

namespace glimmeter::qt {
namespace {

using testing::FakeOutline;
constexpr auto kNoNode = hosting::OutlineSource::kNoNode;

class OutlineTreeTest : public ::testing::Test {
 protected:
  OutlineTreeTest() {
    root = tree.Add(kNoNode, "bubu");
    coll = tree.Add(root, "CollProp (Object: cTest2Table)");
    const auto table = tree.Add(coll, "_cTest2Table (Collection)");
    tree.Add(table, "Count: 5");
    const auto item = tree.Add(table, "Item(1):  (Object: cTest2)");
    tree.Add(item, "BoolProp: True");
    tree.Add(root, "StrProp: ]x ");
    tree.Add(kNoNode, "baba");
    view = std::make_unique<OutlineTree>(tree);
    view->resize(300, 200);
    view->show();
    QApplication::clipboard()->clear();
  }

  QAction* Action(const char* name) const { return view->findChild<QAction*>(QString::fromLatin1(name)); }
  QModelIndex IndexOf(FakeOutline::NodeIndex n) const { return view->Model().IndexOf(n); }

  FakeOutline tree;
  FakeOutline::NodeIndex root = 0, coll = 0;
  std::unique_ptr<OutlineTree> view;
};

TEST_F(OutlineTreeTest, CtrlCCopiesTheCurrentNodeWithItsSubtree) {
  view->setCurrentIndex(IndexOf(coll));
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            "CollProp (Object: cTest2Table)\n"
            "  _cTest2Table (Collection)\n"
            "    Count: 5\n"
            "    Item(1):  (Object: cTest2)\n"
            "      BoolProp: True\n");
}

TEST_F(OutlineTreeTest, CtrlShiftCCopiesTheWholeTree) {
  view->setCurrentIndex(IndexOf(coll));
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(tree.CopyText(kNoNode)));
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("bubu\n  CollProp"));
}

TEST_F(OutlineTreeTest, CopyWithoutACurrentNodeLeavesTheClipboard) {
  QApplication::clipboard()->setText("before");
  view->setCurrentIndex({});
  view->CopySelected();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(OutlineTreeTest, ContextMenuHasCopyAndExpandActions) {
  EXPECT_EQ(view->contextMenuPolicy(), Qt::ActionsContextMenu);
  QStringList texts;
  for (QAction* a : view->actions())
    if (!a->isSeparator()) texts << a->text().remove('&');
  EXPECT_EQ(texts, (QStringList{"Copy", "Copy All", "Expand All", "Collapse All"}));

  Action(OutlineTree::kExpandAllAction)->trigger();
  EXPECT_TRUE(view->isExpanded(IndexOf(root)));
  EXPECT_TRUE(view->isExpanded(IndexOf(coll)));
  Action(OutlineTree::kCollapseAllAction)->trigger();
  EXPECT_FALSE(view->isExpanded(IndexOf(root)));

  view->setCurrentIndex(IndexOf(root));
  Action(OutlineTree::kCopyAction)->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("bubu\n  CollProp"));
  EXPECT_FALSE(QApplication::clipboard()->text().contains("baba"));
  Action(OutlineTree::kCopyAllAction)->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("baba\n"));
}

TEST_F(OutlineTreeTest, KeysExpandCollapseAndTypeAhead) {
  view->setFocus();
  view->setCurrentIndex(IndexOf(root));
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_TRUE(view->isExpanded(IndexOf(root)));
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_FALSE(view->isExpanded(IndexOf(root)));
  QTest::keyClicks(view.get(), "bab");
  EXPECT_EQ(view->currentIndex().data().toString(), "baba");
}

TEST_F(OutlineTreeTest, ScrollsWhenTheTreeIsLargerThanTheView) {
  for (int i = 0; i < 200; ++i) tree.Add(kNoNode, "node " + std::to_string(i) + std::string(80, 'x'));
  view->resize(150, 100);
  QApplication::processEvents();
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace glimmeter::qt
