// Finding nodes: the matcher as a table of queries, the search over every
// node with its slices, and the find bar, copying and export of the tree
// view in a window.
#include "platform/qt/outline_find.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "platform/qt/find_bar.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/testing/fake_outline.h"

namespace glimmeter::qt {
namespace {

using testing::FakeOutline;
using Parts = hosting::OutlineSource::LabelParts;
constexpr auto kNoNode = hosting::OutlineSource::kNoNode;
using Scope = FindQuery::Scope;

// "Name: value" split as the control splits a member's label.
Parts Split(std::string_view label) {
  // Splits at the first ": ". "Item(12):  (Object: cTest2)" has it at 8, so the name is "Item(12)"
  // and the value starts at 10, with the second space still in it. Without a separator the whole
  // label is the name.
  const std::size_t colon = label.find(": ");
  return colon == std::string_view::npos ? Parts{label.size(), 0, false} : Parts{colon, colon + 2, true};
}

TEST(LabelMatcher, MatchesAsTheQuerySays) {
  struct Case {
    const char* Name;
    FindQuery Query;
    const char* Label;
    bool Matches;
  };
  // Some rows fail for a reason that is easy to miss. "Pro." as a whole word fits the letters of
  // "Prop", but no word starts between 'r' and 'P'. "Item(" stands literally in its label, so a
  // false result there shows that a broken expression is not tried as plain text.
  const Case cases[] = {
      {"letter case ignored by default", {.Text = "strprop"}, "StrProp: abc", true},
      {"inside a word", {.Text = "rPr"}, "StrProp: abc", true},
      {"letter case matched", {.Text = "strprop", .MatchCase = true}, "StrProp: abc", false},
      {"letter case matched, same case", {.Text = "StrProp", .MatchCase = true}, "StrProp: abc", true},
      {"whole word", {.Text = "abc", .WholeWord = true}, "StrProp: abc def", true},
      {"whole word, part of a word", {.Text = "ab", .WholeWord = true}, "StrProp: abc def", false},
      {"whole word after a part", {.Text = "ab", .WholeWord = true}, "StrProp: abc ab", true},
      {"regular expression", {.Text = "Item\\(\\d+\\)", .Regex = true}, "Item(12):  (Object: cTest2)", true},
      {"regular expression, no letter case", {.Text = "^strp", .Regex = true}, "StrProp: abc", true},
      {"regular expression with case", {.Text = "^strp", .MatchCase = true, .Regex = true}, "StrProp: abc", false},
      {"regular expression, whole word", {.Text = "Pro.", .WholeWord = true, .Regex = true}, "StrProp: abc", false},
      {"names only", {.Text = "abc", .Within = Scope::Names}, "StrProp: abc", false},
      {"names only, in the name", {.Text = "prop", .Within = Scope::Names}, "StrProp: abc", true},
      {"values only", {.Text = "prop", .Within = Scope::Values}, "StrProp: abc", false},
      {"values only, in the value", {.Text = "ABC", .Within = Scope::Values}, "StrProp: abc", true},
      {"values only, a node without one", {.Text = "when", .Within = Scope::Values}, "When", false},
      {"no match", {.Text = "zzz"}, "StrProp: abc", false},
      {"empty text matches nothing", {.Text = ""}, "StrProp: abc", false},
      {"beyond ASCII, letter case ignored", {.Text = "CAFÉ"}, "Name: café", true},
      {"beyond ASCII, with case", {.Text = "CAFÉ", .MatchCase = true}, "Name: café", false},
      {"invalid regular expression", {.Text = "Item(", .Regex = true}, "Item(", false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as the expectation is the same line for every case.
    SCOPED_TRACE(c.Name);
    const LabelMatcher m(c.Query);
    EXPECT_EQ(m.Matches(c.Label, Split(c.Label)), c.Matches);
  }
  // A false match alone cannot tell a refused expression from one that finds nothing, so the state
  // is checked by itself.
  const LabelMatcher invalid(FindQuery{.Text = "Item(", .Regex = true});
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_FALSE(invalid.IsActive());
  EXPECT_FALSE(invalid.Error().isEmpty());
}

// A small tree shared by the search and window tests. In display order it reads root, coll, the
// table, item1, deep1, item2, deep2, str and "baba". The expected match lists and positions below
// rest on this order, so a node added here can shift them.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    root = tree.Add(kNoNode, "bubu");
    coll = tree.Add(root, "CollProp (Object: cTest2Table)");
    // Kept local, as the tests reach the items below it and do not name the table itself.
    const auto table = tree.Add(coll, "_cTest2Table(Collection)");
    item1 = tree.Add(table, "Item(1):  (Object: cTest2)");
    deep1 = tree.Add(item1, "StrProp: Doku");
    item2 = tree.Add(table, "Item(2):  (Object: cTest2)");
    deep2 = tree.Add(item2, "StrProp: doku 2");
    // Added after the whole subtree of coll, as its second sibling, so it is the last of the three
    // "StrProp" nodes in display order.
    str = tree.Add(root, "StrProp: abc");
    tree.Add(kNoNode, "baba");
  }

  FakeOutline tree;
  FakeOutline::NodeIndex root = 0, coll = 0, item1 = 0, deep1 = 0, item2 = 0, deep2 = 0, str = 0;
};

TEST_F(SearchTest, FindsEveryMatchInDisplayOrderAndTheFirstFromTheStart) {
  OutlineSearch search(tree);
  // Starts between the first and second match: deep1 lies before item2, deep2 right after it, so
  // the expected place is 1.
  search.Start({.Text = "strprop"}, item2);
  EXPECT_TRUE(search.Continue(std::chrono::seconds(1)));
  EXPECT_EQ(search.Matches(), (std::vector<FakeOutline::NodeIndex>{deep1, deep2, str}));
  EXPECT_EQ(search.FirstFromStart(), 1u);
  // From the last match on, none follows: it wraps round to the first.
  search.Start({.Text = "doku", .Within = Scope::Values}, str);
  EXPECT_TRUE(search.Continue(std::chrono::seconds(1)));
  // The search ignores letter case, so "Doku" and "doku 2" both count, while the value of str is
  // "abc" and does not.
  EXPECT_EQ(search.Matches(), (std::vector<FakeOutline::NodeIndex>{deep1, deep2}));
  EXPECT_EQ(search.FirstFromStart(), 0u);
}

// Every label matches, so the number of matches equals the number of nodes visited and shows
// exactly how far a slice got.
TEST(SearchSlices, GoesOnWhereItStoppedAndStartsOverWhereThatNodeWent) {
  FakeOutline tree;
  std::vector<FakeOutline::NodeIndex> nodes;
  for (int i = 0; i < 5000; ++i) nodes.push_back(tree.Add(kNoNode, "Item: " + std::to_string(i)));
  OutlineSearch search(tree);
  search.Start({.Text = "item"}, nodes[3000]);
  // With no time at all the slice still runs to the first look at the clock, then reports that it
  // is unfinished.
  EXPECT_FALSE(search.Continue(std::chrono::nanoseconds(0)));
  EXPECT_FALSE(search.IsDone());
  EXPECT_EQ(search.Matches().size(), 1024u);  // a slice looks at the clock every 1,024 nodes
  // The start node is number 3000 and the walk has passed 1,024 nodes, so there is no answer yet,
  // although matches exist.
  EXPECT_FALSE(search.FirstFromStart());
  // The node it stopped at goes: it is never followed.
  tree.Remove(nodes[1023]);
  // The first of these calls finds its place gone and begins again from the top, dropping the
  // 1,024 matches it had. Keeping them would count the nodes before the removed one twice.
  while (!search.Continue(std::chrono::milliseconds(1))) {
  }
  EXPECT_EQ(search.Matches().size(), 4999u);
  // One node before the start node has gone, so the place moves from 3000 to 2999.
  EXPECT_EQ(search.FirstFromStart(), 2999u);
  EXPECT_EQ(std::count(search.Matches().begin(), search.Matches().end(), nodes[1023]), 0);
}

TEST_F(SearchTest, ComesBeforeFollowsDisplayOrder) {
  EXPECT_TRUE(ComesBefore(tree, root, coll));
  EXPECT_TRUE(ComesBefore(tree, deep1, item2));
  // The rows are {0, 1} for str and {0, 0, 0, 1, 0} for deep2. The second number decides, however
  // much deeper deep2 lies.
  EXPECT_FALSE(ComesBefore(tree, str, deep2));
  EXPECT_FALSE(ComesBefore(tree, str, str));
}

// The tree view in a window, with its find bar, menu and export.
class FindBarTest : public SearchTest {
 protected:
  // The base class fills the tree before this runs, so the view is built over finished nodes.
  FindBarTest() {
    view = std::make_unique<OutlineTree>(tree);
    view->resize(400, 300);
    view->show();
    // A widget reports keyboard focus only in the active window, and the tests check hasFocus.
    QApplication::setActiveWindow(view.get());
    view->setFocus();
    // Text left by an earlier test could otherwise pass for a copy made by this one.
    QApplication::clipboard()->clear();
  }
  QModelIndex IndexOf(FakeOutline::NodeIndex n) const { return view->Model().IndexOf(n); }
  FakeOutline::NodeIndex Current() const { return OutlineModel::NodeOf(view->currentIndex()); }
  FindBar* Bar() const { return view->FindBarWidget(); }
  // Goes through the bar, so a test has to open it before asking for the count.
  QString Count() const { return Bar()->CountText(); }

  // Declared in the derived class and so destroyed before the tree in the base, which the view
  // refers to.
  std::unique_ptr<OutlineTree> view;
};

TEST_F(FindBarTest, OpensTypesStepsAndGivesTheFocusBack) {
  view->setCurrentIndex(IndexOf(root));
  // Taken before the bar opens, to compare with the layout while it is open and after it closes.
  const QRect before = view->viewport()->geometry();
  QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(Bar(), nullptr);
  EXPECT_TRUE(Bar()->isVisible());
  EXPECT_TRUE(Bar()->TextField()->hasFocus());
  // Laid over the bottom of the tree; the tree keeps its place and size.
  EXPECT_EQ(view->viewport()->geometry(), before);
  EXPECT_EQ(Bar()->geometry().bottom(), before.bottom());

  // Found inside a collapsed subtree: its ancestors open, it is selected.
  QTest::keyClicks(Bar()->TextField(), "doku");
  EXPECT_EQ(Current(), deep1);
  EXPECT_TRUE(view->isExpanded(IndexOf(item1)));
  // Only the way to the selected match is opened; the other match stays in its collapsed subtree
  // until it is stepped to.
  EXPECT_FALSE(view->isExpanded(IndexOf(item2)));
  EXPECT_EQ(Count(), "1 of 2 matches");
  QTest::keyClick(Bar()->TextField(), Qt::Key_F3);
  EXPECT_EQ(Current(), deep2);
  EXPECT_EQ(Count(), "2 of 2 matches");
  QTest::keyClick(Bar()->TextField(), Qt::Key_Return);  // round the end
  EXPECT_EQ(Current(), deep1);
  // Steps back from the first of two matches, which goes round the start to the last.
  QTest::keyClick(Bar()->TextField(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(Current(), deep2);
  QTest::keyClick(Bar()->TextField(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Current(), deep1);

  QTest::keyClick(Bar()->TextField(), Qt::Key_Escape);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(view->hasFocus());
  EXPECT_EQ(view->viewport()->geometry(), before);
  // F3 in the tree goes on from the current node with the bar open again.
  QTest::keyClick(view.get(), Qt::Key_F3);
  EXPECT_TRUE(Bar()->isVisible());
  // There are two matches, so two steps from deep1 would end on deep1 again. Ending on deep2 shows
  // that one of the two F3 presses moved and the other just opened the bar.
  QTest::keyClick(view.get(), Qt::Key_F3);
  EXPECT_EQ(Current(), deep2);
}

TEST_F(FindBarTest, StartsFromTheCurrentNodeAndCountsWhatItFinds) {
  view->setCurrentIndex(IndexOf(item2));
  view->OpenFind();
  Bar()->TextField()->setText("strprop");
  // The search starts at item2, so deep1 before it is counted but not selected: the current match
  // is the second of three.
  EXPECT_EQ(Current(), deep2);
  EXPECT_EQ(Count(), "2 of 3 matches");
  // Moved elsewhere by hand, the next match is the one after that node.
  view->setCurrentIndex(IndexOf(coll));
  // Moving by hand leaves the count as it was; it changes with the next step.
  EXPECT_EQ(Count(), "2 of 3 matches");
  view->FindNext();
  EXPECT_EQ(Current(), deep1);
  view->setCurrentIndex(IndexOf(coll));
  view->FindPrevious();
  // No match lies before coll, so the step back ends on the last one, str.
  EXPECT_EQ(Current(), str);  // round the start
  Bar()->TextField()->setText("zzz");
  EXPECT_EQ(Count(), "No matches");
}

TEST_F(FindBarTest, AnInvalidExpressionShowsAsInvalidAndMatchesNothing) {
  view->OpenFind();
  // Switched on before the text is set, so "Item(" is read as an expression from the start. As
  // plain text it would match two nodes.
  Bar()->findChild<QToolButton*>(FindBar::kRegexName)->setChecked(true);
  Bar()->TextField()->setText("Item(");
  EXPECT_TRUE(Bar()->ShowsInvalid());
  EXPECT_EQ(Count(), "Invalid expression");
  EXPECT_TRUE(view->Search().Matches().empty());
  Bar()->TextField()->setText("Item\\(");
  EXPECT_FALSE(Bar()->ShowsInvalid());
  // The escaped bracket is a literal one, found in "Item(1)" and "Item(2)".
  EXPECT_EQ(view->Search().Matches().size(), 2u);
}

TEST_F(FindBarTest, AMatchThatShowChangesOnlyHidesIsPassedOver) {
  view->setCurrentIndex(IndexOf(root));
  // Nothing of this source changed: every row is hidden.
  view->findChild<QAction*>(QString::fromLatin1(OutlineTree::kChangesOnlyAction))->trigger();
  view->OpenFind();
  Bar()->TextField()->setText("doku");
  // The search reads the source and not the view, so hidden nodes are still counted; it is the
  // selection that passes them over.
  EXPECT_EQ(view->Search().Matches().size(), 2u);
  EXPECT_EQ(Current(), root);
  // Asking for the next match must also stay put when every match is hidden.
  view->FindNext();
  EXPECT_EQ(Current(), root);
}

TEST_F(FindBarTest, ATreeThatChangesIsCountedAgain) {
  view->OpenFind();
  Bar()->TextField()->setText("strprop");
  EXPECT_EQ(view->Search().Matches().size(), 3u);
  // Takes deep1 along with its parent, which leaves two of the three matches.
  tree.Remove(item1);
  // Lets the event loop run, so that the view can take in the change and search again before the
  // count is read.
  QTest::qWait(20);
  EXPECT_EQ(view->Search().Matches().size(), 2u);
  tree.Add(root, "StrProp: more");
  QTest::qWait(20);
  EXPECT_EQ(view->Search().Matches().size(), 3u);
}

TEST_F(FindBarTest, CopiesValuesPathsAndJsonOfTheSelectedRowsInDisplayOrder) {
  view->expandAll();
  // Selected last to first: copied first to last.
  const FakeOutline::NodeIndex baba = tree.ChildAt(kNoNode, 1);
  // Select without Clear adds to the selection, so the three calls build it up in the reverse of
  // display order.
  view->selectionModel()->select(IndexOf(baba), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(IndexOf(str), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(IndexOf(deep1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->CopyValue();
  // "baba" has no value and adds no line, not even an empty one.
  EXPECT_EQ(QApplication::clipboard()->text(), "Doku\nabc\n");
  view->CopyPath();
  // The first line is cut off before comparing, so the path of deep1 is not checked here; the
  // paths of str and "baba" are.
  EXPECT_EQ(QApplication::clipboard()->text().section('\n', 1), "bubu.StrProp\nbaba");
  view->CopyJson();
  EXPECT_EQ(QApplication::clipboard()->text(), "[\"StrProp: Doku\",\"StrProp: abc\",\"baba\"]");
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  // The plain copy gives whole labels, names included, with a line end after the last one.
  EXPECT_EQ(QApplication::clipboard()->text(), "StrProp: Doku\nStrProp: abc\nbaba\n");
}

TEST_F(FindBarTest, ShiftF10AndTheMenuKeyOpenTheMenuAtTheCurrentRow) {
  view->setCurrentIndex(IndexOf(str));
  for (const auto& [key, mods] : {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
    SCOPED_TRACE(key);
    bool shown = false;
    QPoint at;
    // Set up before the key press so that it runs while the menu is open. It notes what is showing
    // and where, then closes the menu; the checks wait until the key press has returned.
    QTimer::singleShot(0, [&] {
      shown = QApplication::activePopupWidget() == &view->ContextMenu();
      at = view->ContextMenu().pos();
      view->ContextMenu().close();
    });
    QTest::keyClick(view.get(), key, mods);
    EXPECT_TRUE(shown);
    const QRect row = view->visualRect(IndexOf(str));
    // Only the height is compared: the menu has to open level with the middle of the current row,
    // at whatever horizontal place.
    EXPECT_EQ(at.y(), view->viewport()->mapToGlobal(row.center()).y());
  }
}

// Hands over the start of a document and then throws, so the export fails after output has begun
// and not before.
class FailingOutline final : public FakeOutline {
 public:
  bool WriteJson(std::span<const NodeIndex>, const TextSink& sink) const override {
    sink("{\"nodes\": [");
    throw std::runtime_error("the walk went away");
  }
};

TEST_F(FindBarTest, ExportWritesTheWholeTreeOrLeavesTheFileAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("snapshot.json");
  QString error;
  ASSERT_TRUE(view->ExportTo(path, &error)) << error.toStdString();
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The tree's JSON in this test lists the top-level nodes, so both of them must be there.
  EXPECT_EQ(written.readAll(), "[\"bubu\",\"baba\"]");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"snapshot.json"});  // no temporary left

  // A folder that is not there: the path and the reason.
  const QString nowhere = dir.filePath("no/such/folder/snapshot.json");
  EXPECT_FALSE(view->ExportTo(nowhere, &error));
  EXPECT_TRUE(error.contains(nowhere)) << error.toStdString();
  // The message has to be clearly longer than the path alone, which shows that a reason comes with
  // it without fixing its wording.
  EXPECT_GT(error.size(), nowhere.size() + 16) << error.toStdString();

  // A write that fails half way leaves the earlier file whole.
  FailingOutline failing;
  failing.Add(kNoNode, "x");
  OutlineTree other(failing);
  // Aims at the file the first export wrote, so there is earlier content to lose.
  EXPECT_FALSE(other.ExportTo(path, &error));
  EXPECT_TRUE(error.contains(path));
  // Opened afresh, because the earlier handle has already been read to its end and may not refer
  // to what now stands at the path.
  written.close();
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "[\"bubu\",\"baba\"]");
  // The failed export must not leave a partly written file beside the good one either.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"snapshot.json"});
}

}  // namespace
}  // namespace glimmeter::qt
