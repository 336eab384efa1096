/*
 * Drives OutlineModel through a FakeOutline and checks what a Qt view would see: rows, labels,
 * parents, text, tooltips and icons, as well as what is left after a detach. Changes are made on
 * the fake, which passes them on to the model as observer calls, and QAbstractItemModelTester
 * listens to the model's signals throughout the fixture tests. The two tests of letting go of the
 * source look at the fake's observer pointer itself.
 */
#include "platform/qt/outline_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QIcon>

#include <string>
#include <vector>

#include "platform/qt/testing/fake_outline.h"

namespace glimmeter::qt {
namespace {

using testing::FakeOutline;
constexpr auto kNoNode = hosting::OutlineSource::kNoNode;

class OutlineModelTest : public ::testing::Test {
 protected:
  // Fatal mode ends the run at the first breach of the model contract, so a test with few
  // expectations of its own still checks each insert and removal.
  OutlineModelTest() : model(tree), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {}

  QString LabelAt(const QModelIndex& i) const { return model.data(i).toString(); }

  // The order matters: the model is built on tree and the tester on model, and destruction runs
  // backwards, so the model can still unregister from a living tree.
  FakeOutline tree;
  OutlineModel model;
  QAbstractItemModelTester tester;
};

TEST_F(OutlineModelTest, PresentsTheSourceWithNodeIndexesAsIds) {
  const auto root = tree.Add(kNoNode, "bubu");
  const auto coll = tree.Add(root, "CollProp");
  tree.Add(coll, "Count: 5");
  const auto second = tree.Add(kNoNode, "baba");

  ASSERT_EQ(model.rowCount(), 2);
  const QModelIndex r = model.index(0, 0);
  EXPECT_EQ(LabelAt(r), "bubu");
  EXPECT_EQ(OutlineModel::NodeOf(r), root);
  const QModelIndex c = model.index(0, 0, r);
  EXPECT_EQ(LabelAt(c), "CollProp");
  EXPECT_EQ(model.parent(c), r);
  EXPECT_EQ(LabelAt(model.index(0, 0, c)), "Count: 5");
  // baba is the second top-level node, so its row is 1; row 2 and column 1 below lie just past the
  // ends.
  EXPECT_EQ(model.IndexOf(second), model.index(1, 0));
  EXPECT_FALSE(model.index(2, 0).isValid());
  EXPECT_FALSE(model.index(0, 1).isValid());
}

TEST_F(OutlineModelTest, FollowsInsertRemoveLabelAndReset) {
  const auto a = tree.Add(kNoNode, "a");
  const auto b = tree.Add(kNoNode, "b");
  tree.Add(b, "b1");
  tree.SetLabel(a, "a: 1");
  EXPECT_EQ(LabelAt(model.index(0, 0)), "a: 1");
  tree.Remove(a);
  ASSERT_EQ(model.rowCount(), 1);
  // With a gone, b moves from row 1 to row 0 and keeps its child b1.
  EXPECT_EQ(LabelAt(model.index(0, 0)), "b");
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);
  tree.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(OutlineModelTest, TextOfANodeAndOfTheWholeTree) {
  const auto root = tree.Add(kNoNode, "bubu");
  const auto coll = tree.Add(root, "CollProp");
  tree.Add(coll, "Count: 5");
  tree.Add(kNoNode, "baba");
  // Indentation counts from the node asked for: Count: 5 has two spaces under coll but four in the
  // text of the whole tree.
  EXPECT_EQ(model.Text(coll), "CollProp\n  Count: 5\n");
  EXPECT_EQ(model.Text(kNoNode), "bubu\n  CollProp\n    Count: 5\nbaba\n");
}

TEST_F(OutlineModelTest, DetachedModelIsEmptyAndLetsGoOfTheSource) {
  tree.Add(kNoNode, "a");
  model.Detach();
  EXPECT_EQ(tree.Observer(), nullptr);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(model.Text(kNoNode).isEmpty());
  model.Detach();  // again: nothing happens
  // The source may change freely now.
  tree.Add(kNoNode, "b");
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(OutlineModel, LetsGoOfTheSourceWhenDestroyed) {
  FakeOutline tree;
  {
    // The inner scope ends the model's life while tree is still there to be asked.
    OutlineModel model(tree);
    EXPECT_NE(tree.Observer(), nullptr);
  }
  EXPECT_EQ(tree.Observer(), nullptr);
}

TEST_F(OutlineModelTest, ShowsTheSourcesTooltipsAndAnIconPerNote) {
  using Note = hosting::OutlineSource::Note;
  const auto root = tree.Add(kNoNode, "bubu");
  const auto plain = tree.Add(root, "LongProp: 5");
  tree.SetNote(plain, Note::None, "Type: Long (VT_I4)");
  struct Case {
    const char* Name;
    Note Noted;
  };
  const Case cases[] = {{"stopped", Note::Stopped}, {"cycle", Note::Cycle}, {"failed", Note::Failed}};
  std::vector<qint64> icons;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto n = tree.Add(root, c.Name);
    tree.SetNote(n, c.Noted, std::string("why: ") + c.Name);
    const QModelIndex i = model.IndexOf(n);
    EXPECT_EQ(model.data(i, Qt::ToolTipRole).toString(), QString("why: ") + c.Name);
    const QIcon icon = model.data(i, Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    icons.push_back(icon.cacheKey());
  }
  // One icon per kind.
  EXPECT_NE(icons[0], icons[1]);
  EXPECT_NE(icons[1], icons[2]);
  EXPECT_NE(icons[0], icons[2]);
  const QModelIndex p = model.IndexOf(plain);
  EXPECT_EQ(model.data(p, Qt::ToolTipRole).toString(), "Type: Long (VT_I4)");
  EXPECT_FALSE(model.data(p, Qt::DecorationRole).isValid());
  EXPECT_FALSE(model.data(model.IndexOf(root), Qt::ToolTipRole).isValid());
}

}  // namespace
}  // namespace glimmeter::qt
