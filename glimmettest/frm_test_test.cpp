// The program's form driven through its real buttons, hosting the real
// control found through the build tree's registry.
#include "glimmettest/frm_test.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTest>

#include "platform/automation/late_bound.h"
#include "platform/hosting/font.h"
#include "platform/qt/failure.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/twips.h"

namespace glimmeter::glimmettest {
namespace {

using automation::GetProperty;
using qt::OutlineTree;

// The values the first "Add" of a run draws, in step order.
struct AddValues {
  std::string Items[5];
  std::string Str;
  std::int16_t Int = 0;
  std::int32_t Long = 0;
};

// Repeats the draws of Command1_Click on a separate generator. Both generators start from the same
// state and are never seeded, so the results match as long as the order here follows the
// handler's; a draw added or moved there must be added or moved here.
AddValues DrawAdd(Generator& g) {
  AddValues v;
  for (std::string& s : v.Items) {
    // The flag is always true, but its draw has to be used up, or the later values would shift by
    // one.
    EXPECT_EQ(BooleanValue(g), automation::VARIANT_TRUE);
    s = ThreeCharString(g);
  }
  EXPECT_EQ(BooleanValue(g), automation::VARIANT_TRUE);
  v.Int = IntegerValue(g);
  v.Long = LongValue(g);
  v.Str = ThreeCharString(g);
  return v;
}

// The tree after one root for m_Test1 with count items in its table.
std::string TreeText(const AddValues& v, int count, const std::string& str) {
  std::string t = "bubu\n  CollProp (Object: cTest2Table)\n    _cTest2Table(Collection)\n";
  t += "      Count: " + std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i) {
    t += "      Item(" + std::to_string(i) + "):  (Object: cTest2)\n";
    t += "        BoolProp: True\n";
    // Past five items the strings start over, so item 6 repeats item 1; a caller with other values
    // replaces them afterwards.
    t += "        StrProp: " + v.Items[(i - 1) % 5] + "\n";
  }
  t += "  BoolProp: True\n";
  // The tree lists LongProp before IntProp, although the integer is drawn first.
  t += "  LongProp: " + std::to_string(v.Long) + "\n";
  t += "  IntProp: " + std::to_string(v.Int) + "\n";
  t += "  StrProp: " + str + "\n";
  return t;
}

// The widget that Tab moves the focus to from w.
QWidget* NextTabStop(QWidget* w) {
  // The focus chain is a ring, so coming back to w means that no other widget takes Tab, and the
  // result is null.
  for (QWidget* next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain())
    if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(w->window()) && next->isEnabled()) return next;
  return nullptr;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<frmTest>();
    form->show();
    // A fatal failure here keeps the test body from running, so the tests can use Tree() without a
    // null check.
    ASSERT_NE(form->Glimmet1Control(), nullptr) << "Glimmeter.Glimmet is not registered in $GLIMMETER_REGISTRY";
    ASSERT_NE(Tree(), nullptr);
    // This leaves rnd 26 draws in, just where the form's generator stands after one Add.
    expected = DrawAdd(rnd);
  }
  void TearDown() override { form.reset(); }

  OutlineTree* Tree() const { return form->findChild<OutlineTree*>(QStringLiteral("tvObjs")); }
  std::string Shown() const { return Tree()->AllText().toStdString(); }
  // The text of the failure message, empty when none is up.
  QString Failure() const {
    QMessageBox* box = qt::FailureMessage(form.get());
    return box && box->isVisible() ? box->text() : QString();
  }
  // The handler has run by the time this returns, so a test can check the result on the next line.
  void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

  std::unique_ptr<frmTest> form;
  Generator rnd;
  AddValues expected;
};

TEST_F(FormTest, LayoutInTwips) {
  EXPECT_EQ(form->windowTitle(), "Form1");
  EXPECT_EQ(form->size(), qt::TwipsToSize(*form, 7140, 3390));
  EXPECT_EQ(form->Glimmet1()->geometry(), qt::TwipsToRect(*form, 240, 240, 6615, 2535));
  const struct {
    QPushButton* button;
    const char* caption;
    QRect place;
  } buttons[] = {
      {form->Command1(), "Add", qt::TwipsToRect(*form, 480, 3000, 1335, 255)},
      {form->Command2(), "RefreshOBJ", qt::TwipsToRect(*form, 2280, 3000, 1575, 255)},
      {form->Command3(), "Refresh", qt::TwipsToRect(*form, 4320, 3000, 1575, 255)},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.caption);
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->geometry(), b.place);
  }
  // The position is relative to the tree's parent widget, not to the form.
  EXPECT_EQ(Tree()->pos(), qt::TwipsToPoint(*form, 120, 120));
  EXPECT_EQ(Tree()->font().family(), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(Tree()->font().pointSizeF(), 8.25);
  // Tab order: the control (its tree), then the three buttons.
  EXPECT_EQ(NextTabStop(form.get()), Tree());
  EXPECT_EQ(NextTabStop(Tree()), form->Command1());
  EXPECT_EQ(NextTabStop(form->Command1()), form->Command2());
  EXPECT_EQ(NextTabStop(form->Command2()), form->Command3());
}

TEST_F(FormTest, FirstAddShowsTheDrawnValues) {
  Click(form->Command1());
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(Shown(), TreeText(expected, 5, expected.Str));
  EXPECT_EQ(form->Test2Table()->Count(), 5);
  EXPECT_EQ(GetProperty(form->Test1(), "IntProp").ToInt32(), expected.Int);
  // Worked out by hand from the generator's rules (first draw 0xB49EC3 / 2^24
  // = 0.7055475), so the expected tree does not rest on the code under test.
  const AddValues byHand = {{"AC1", "P O", "K\"9", "Q7[", "#Z6"}, "D=2", 2301, 213};
  // For instance, draw 22 gives the integer, 0.7671 * 3000 = 2301.3, and draw 23 gives the long,
  // 0.0535 * 4000 = 214, less 1.
  EXPECT_EQ(Shown(), TreeText(byHand, 5, byHand.Str));
}

TEST_F(FormTest, SecondAddFailsOnTheNameButKeepsWhatItDid) {
  Click(form->Command1());
  // rnd goes on from the first Add's draws, so these are the values of the second click.
  const AddValues second = DrawAdd(rnd);
  Click(form->Command1());
  EXPECT_TRUE(Failure().startsWith("Run-time error 457\n")) << Failure().toStdString();
  // The items and the properties were stored before the control refused the name already in use.
  EXPECT_EQ(form->Test2Table()->Count(), 10);
  EXPECT_EQ(GetProperty(form->Test1(), "StrProp").Bstr(), second.Str);
  // The tree is the snapshot of the first Add.
  EXPECT_EQ(Shown(), TreeText(expected, 5, expected.Str));
  // The control still watches the same object, now with the new values.
  Click(form->Command3());
  AddValues both = second;
  // Items 1 to 5 keep the first click's strings, while the object's own properties come from the
  // second.
  for (int i = 0; i < 5; ++i) both.Items[i] = expected.Items[i];
  std::string text = TreeText(both, 10, second.Str);
  for (int i = 6; i <= 10; ++i) {
    const std::string from = "StrProp: " + expected.Items[i - 6] + "\n";
    // The search starts at the item's own line, so an equal string in an earlier item is not
    // touched.
    const std::size_t at = text.find("Item(" + std::to_string(i) + ")");
    text.replace(text.find(from, at), from.size(), "StrProp: " + second.Items[i - 6] + "\n");
  }
  EXPECT_EQ(Shown(), text);
}

TEST_F(FormTest, RefreshObjThenRefreshShowsTheChangedString) {
  Click(form->Command1());
  Click(form->Command2());
  EXPECT_EQ(Failure(), "");
  // RefreshOBJ empties the tree, and the changed object shows only after Refresh.
  EXPECT_EQ(Shown(), "");
  Click(form->Command3());
  EXPECT_EQ(Shown(), TreeText(expected, 5, "CHANGED STRING"));
}

TEST_F(FormTest, RefreshObjTwiceWithoutRefreshFailsTheSecondTime) {
  Click(form->Command1());
  Click(form->Command2());
  EXPECT_EQ(Failure(), "");
  Click(form->Command2());
  EXPECT_TRUE(Failure().startsWith("Run-time error 35601\n")) << Failure().toStdString();
  // The program goes on; the control no longer watches the name.
  Click(form->Command3());
  EXPECT_EQ(Shown(), "");
}

TEST_F(FormTest, RefreshObjBeforeAnyAddFailsAfterChangingTheObject) {
  Click(form->Command2());
  EXPECT_TRUE(Failure().startsWith("Run-time error 5\n")) << Failure().toStdString();
  // Command2_Click creates and changes the object before it calls the control, so both steps
  // outlive the failure. The table comes only from Add.
  ASSERT_NE(form->Test1(), nullptr);
  EXPECT_EQ(GetProperty(form->Test1(), "StrProp").Bstr(), "CHANGED STRING");
  EXPECT_EQ(form->Test2Table(), nullptr);
}

TEST_F(FormTest, RefreshBeforeAnyAddLeavesTheTreeEmpty) {
  Click(form->Command3());
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(Shown(), "");
}

TEST_F(FormTest, CopiesTheTreeAndExpandsItFromTheContextMenu) {
  Click(form->Command1());
  OutlineTree* tree = Tree();
  tree->setFocus();
  const QModelIndex root = tree->model()->index(0, 0);
  const QModelIndex coll = tree->model()->index(0, 0, root);
  tree->setCurrentIndex(coll);
  QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
  const std::string all = TreeText(expected, 5, expected.Str);
  std::string sub;
  // The subtree runs from the CollProp line to the root's own BoolProp line. An item's BoolProp is
  // followed by StrProp, so the two-line pattern finds only the root's.
  for (std::size_t at = all.find("  CollProp"); at < all.find("  BoolProp: True\n  LongProp");) {
    const std::size_t end = all.find('\n', at) + 1;
    // Two leading spaces are dropped per line, because the copied node becomes the top level.
    sub += all.substr(at + 2, end - at - 2);
    at = end;
  }
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), sub);
  QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), all);

  tree->findChild<QAction*>(OutlineTree::kExpandAllAction)->trigger();
  EXPECT_TRUE(tree->isExpanded(coll));
  tree->findChild<QAction*>(OutlineTree::kCollapseAllAction)->trigger();
  EXPECT_FALSE(tree->isExpanded(root));
}

TEST(FormWithoutControl, ShowsTheFailureAndKeepsRunning) {
  // A registry that knows no control.
  const QByteArray saved = qgetenv("GLIMMETER_REGISTRY");
  const std::string empty = ::testing::TempDir() + "empty.reg";
  std::FILE* f = std::fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The constructor looks the control up, so the variable has to change before the form is made,
  // and it goes back right after so that later tests find the control.
  qputenv("GLIMMETER_REGISTRY", QByteArray::fromStdString(empty));
  frmTest form;
  qputenv("GLIMMETER_REGISTRY", saved);
  form.show();
  EXPECT_EQ(form.Glimmet1(), nullptr);
  QMessageBox* box = qt::FailureMessage(&form);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().startsWith("Run-time error 429\n")) << box->text().toStdString();
  QTest::mouseClick(form.Command1(), Qt::LeftButton);
  // The message box is reused: the same pointer now shows the newer failure.
  EXPECT_TRUE(box->text().startsWith("Run-time error 91\n")) << box->text().toStdString();
  // What Add did before the call stays done.
  ASSERT_NE(form.Test2Table(), nullptr);
  EXPECT_EQ(form.Test2Table()->Count(), 5);
}

TEST(Glimmet1State, HoldsTheExtentAndTheFont) {
  const hosting::PropertyBag bag = Glimmet1SavedState();
  ASSERT_FALSE(bag.IsCorrupt());
  // These are the raw HIMETRIC values; the form turns them into 6615 and 2535 twips.
  EXPECT_EQ(bag.ReadProperty("_extentx", automation::Variant()).ToInt32(), 11668);
  EXPECT_EQ(bag.ReadProperty("_extenty", automation::Variant()).ToInt32(), 4471);
  // The state spells this key "font", so the lookup has to ignore case.
  const auto font = hosting::ReadFont(bag.ReadProperty("Font", automation::Variant()).DispatchValue());
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(*font, hosting::DefaultFontDesc());
}

}  // namespace
}  // namespace glimmeter::glimmettest
