/*
 * Drives a shown OutlineTree over a small in-memory source and checks the clipboard text, the
 * expanded state and the scroll ranges that result. Each test gets a new source and view from the
 * fixture, then acts through key events, menu actions or direct calls. Expansion is read back by
 * walking the source and asking the view about each node, so state below a closed node counts too.
 * The clipboard is shared by the whole process, so it is emptied before each test.
 */
#include "platform/qt/outline_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "platform/qt/testing/fake_outline.h"

namespace glimmeter::qt {
namespace {

using ::testing::ElementsAre;
using testing::FakeOutline;
// As a parent this means the top level: nodes added under it have no parent, and CopyText of it
// gives the whole tree.
constexpr auto kNoNode = hosting::OutlineSource::kNoNode;

class OutlineTreeTest : public ::testing::Test {
 protected:
  // Four of the nodes have children (bubu, CollProp, _cTest2Table and Item), and the expected
  // lists below are made of these alone. The source is filled before the view is built on it.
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
    // Tall enough to leave empty space below the top rows, which the context menu test clicks on.
    view->resize(300, 200);
    view->show();
    QApplication::clipboard()->clear();
  }

  QAction* Action(const char* name) const { return view->findChild<QAction*>(QString::fromLatin1(name)); }
  QModelIndex IndexOf(FakeOutline::NodeIndex n) const { return view->Model().IndexOf(n); }

  // Declared before view, so it is destroyed after it: the view holds a reference to this source.
  FakeOutline tree;
  FakeOutline::NodeIndex root = 0, coll = 0;
  std::unique_ptr<OutlineTree> view;
};

TEST_F(OutlineTreeTest, CtrlCCopiesTheCurrentNodeWithItsSubtree) {
  view->setCurrentIndex(IndexOf(coll));
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  // The copied node starts at column 0 although it lies one level down in the tree, and its
  // sibling StrProp is left out.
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
  // The first check compares with the source's own text; the second pins the start to a literal,
  // so the two cannot agree on something wrong there.
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(tree.CopyText(kNoNode)));
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("bubu\n  CollProp"));
}

TEST_F(OutlineTreeTest, CopyWithoutACurrentNodeLeavesTheClipboard) {
  // A known text tells a clipboard left alone from one overwritten with nothing.
  QApplication::clipboard()->setText("before");
  view->setCurrentIndex({});
  view->CopySelected();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(OutlineTreeTest, ContextMenuHasCopyAndExpandActions) {
  QStringList texts;
  // The submenu counts as an action of the menu, so "Expand to Depth" is in the list. The mnemonic
  // marks are dropped before comparing.
  for (QAction* a : view->ContextMenu().actions())
    if (!a->isSeparator()) texts << a->text().remove('&');
  EXPECT_EQ(texts, (QStringList{"Copy", "Copy All", "Copy Value", "Copy Path", "Copy as JSON", "Export...",
                                "Expand All", "Collapse All", "Expand to Depth", "Show Changes Only"}));
  QStringList depths;
  for (QAction* a : view->findChild<QMenu*>(OutlineTree::kExpandToDepthMenu)->actions()) depths << a->text();
  EXPECT_EQ(depths, (QStringList{"1", "2", "3", "4", "5"}));

  // Triggered without a menu open, they act on the whole tree.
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

// Which nodes of the fixture's tree are expanded, in display order.
std::vector<std::string> ExpandedLabels(const OutlineTree& view, const FakeOutline& tree) {
  std::vector<std::string> out;
  // A stack in place of recursion, started at the invisible parent of the top level, which is
  // itself never reported.
  std::vector<FakeOutline::NodeIndex> pending{kNoNode};
  while (!pending.empty()) {
    const auto n = pending.back();
    pending.pop_back();
    // The cast is needed only because Model() is not const; nothing is changed through it.
    if (n != kNoNode && view.isExpanded(const_cast<OutlineTree&>(view).Model().IndexOf(n)))
      out.emplace_back(tree.Label(n));
    // Children go on the stack last to first so that they come off in display order: with two
    // children, row 1 is pushed, then row 0, and row 0 is popped next. The test before the
    // decrement ends the loop at 0 without wrapping the unsigned counter.
    for (std::size_t r = tree.ChildCount(n); r-- > 0;) pending.push_back(tree.ChildAt(n, r));
  }
  return out;
}

TEST_F(OutlineTreeTest, ExpandsAndCollapsesAChosenSubtreeToADepth) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> expanded;
  };
  const std::string kColl = "CollProp (Object: cTest2Table)", kTable = "_cTest2Table (Collection)",
                kItem = "Item(1):  (Object: cTest2)";
  // Levels count from what is passed in. Two levels below CollProp open CollProp and _cTest2Table;
  // two levels of the whole tree open bubu and CollProp. A subtree can be expanded while bubu
  // above it stays closed, as in the first case.
  const Case cases[] = {
      {"expand a subtree", [&] { view->ExpandSubtree(IndexOf(coll)); }, {kColl, kTable, kItem}},
      {"expand everything", [&] { view->ExpandSubtree({}); }, {"bubu", kColl, kTable, kItem}},
      {"one level below a node", [&] { view->ExpandToDepth(IndexOf(coll), 1); }, {kColl}},
      {"two levels below a node", [&] { view->ExpandToDepth(IndexOf(coll), 2); }, {kColl, kTable}},
      {"two levels of the tree", [&] { view->ExpandToDepth({}, 2); }, {"bubu", kColl}},
      {"depth after all expanded closes the rest",
       [&] {
         view->ExpandSubtree({});
         view->ExpandToDepth(IndexOf(root), 2);
       },
       {"bubu", kColl}},
      {"collapse a subtree leaves the rest",
       [&] {
         view->ExpandSubtree({});
         view->CollapseSubtree(IndexOf(coll));
       },
       {"bubu"}},
      {"collapsing a closed node closes what is open below it",
       [&] {
         view->ExpandSubtree({});
         // Closes this one node only; the nodes below keep their expanded state, which
         // CollapseSubtree then has to clear. Opening the node again must show a single level.
         view->collapse(IndexOf(coll));
         view->CollapseSubtree(IndexOf(coll));
         view->expand(IndexOf(coll));
       },
       {"bubu", kColl}},
      {"collapse everything",
       [&] {
         view->ExpandSubtree({});
         view->CollapseSubtree({});
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one view, so each has to start from a fully closed tree.
    view->collapseAll();
    c.act();
    EXPECT_EQ(ExpandedLabels(*view, tree), c.expanded);
  }
}

// The menu acts on the node it opened on; the test picks an action while
// the menu is open.
TEST_F(OutlineTreeTest, TheMenuActsOnTheNodeUnderTheMouse) {
  // CollProp has a rectangle to click on only once its parent is open and the rows are laid out.
  view->expand(IndexOf(root));
  QApplication::processEvents();
  auto openMenuAndPick = [&](QPoint at, const char* action, std::function<void()> meanwhile = {}) {
    // Queued before the event is sent, because sendEvent does not return while the menu is open;
    // the timer fires in the menu's own event loop. The checks after each call rely on this.
    QTimer::singleShot(0, view.get(), [&, action, meanwhile] {
      if (meanwhile) meanwhile();
      view->findChild<QAction*>(QString::fromLatin1(action))->trigger();
      // Triggering an action from code leaves the menu open, so it must be closed here for
      // sendEvent to return.
      view->ContextMenu().close();
    });
    // Sent to the viewport, in its coordinates, the same ones visualRect and indexAt use.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
  };
  const QPoint onColl = view->visualRect(IndexOf(coll)).center();
  openMenuAndPick(onColl, OutlineTree::kExpandAllAction);
  EXPECT_THAT(ExpandedLabels(*view, tree), ElementsAre("bubu", "CollProp (Object: cTest2Table)",
                                                       "_cTest2Table (Collection)", "Item(1):  (Object: cTest2)"));
  // Starts from the fully expanded subtree, so the depth must also close _cTest2Table and Item;
  // bubu, above the node, stays open.
  openMenuAndPick(onColl, "expandToDepth1");
  EXPECT_THAT(ExpandedLabels(*view, tree), ElementsAre("bubu", "CollProp (Object: cTest2Table)"));
  openMenuAndPick(onColl, OutlineTree::kCollapseAllAction);
  EXPECT_THAT(ExpandedLabels(*view, tree), ElementsAre("bubu"));
  // On empty space: the whole tree.
  const QPoint below(5, view->viewport()->height() - 2);
  // Were a row at this point, the menu would open on a node and the checks below would mean
  // something else.
  ASSERT_FALSE(view->indexAt(below).isValid());
  openMenuAndPick(below, OutlineTree::kExpandAllAction);
  EXPECT_EQ(ExpandedLabels(*view, tree).size(), 4);
  openMenuAndPick(below, OutlineTree::kCollapseAllAction);
  EXPECT_TRUE(ExpandedLabels(*view, tree).empty());
  // A node that goes while its menu is open: nothing happens.
  view->expand(IndexOf(root));
  QApplication::processEvents();
  // The removal runs with the menu already open and before the action is triggered.
  openMenuAndPick(view->visualRect(IndexOf(coll)).center(), OutlineTree::kExpandAllAction,
                  [&] { tree.Remove(coll); });
  EXPECT_THAT(ExpandedLabels(*view, tree), ElementsAre("bubu"));
}

TEST_F(OutlineTreeTest, KeysExpandCollapseAndTypeAhead) {
  view->setFocus();
  view->setCurrentIndex(IndexOf(root));
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_TRUE(view->isExpanded(IndexOf(root)));
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_FALSE(view->isExpanded(IndexOf(root)));
  // Both top-level labels begin with b, so it takes the second letter to settle on baba.
  QTest::keyClicks(view.get(), "bab");
  EXPECT_EQ(view->currentIndex().data().toString(), "baba");
}

TEST_F(OutlineTreeTest, ScrollsWhenTheTreeIsLargerThanTheView) {
  // Added while the view is showing; 200 rows with labels of over 80 characters exceed the 150 by
  // 100 view both ways.
  for (int i = 0; i < 200; ++i) tree.Add(kNoNode, "node " + std::to_string(i) + std::string(80, 'x'));
  view->resize(150, 100);
  // Lets the pending layout run, since the scroll ranges are brought up to date by it.
  QApplication::processEvents();
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace glimmeter::qt
