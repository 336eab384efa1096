// The user's place and the marks of what changed, through a Refresh of the
// real control shown in a real Qt container (offscreen): the nodes that
// were expanded are expanded again, the current and selected node stays or
// passes to its nearest ancestor, changed nodes are coloured with the old
// value in their tooltip, and "Show Changes Only" filters the view.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include <QAction>
#include <QItemSelectionModel>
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

// The steps of "run" are the assignments the cases make, by number.
constexpr const char* kObjects = R"({
  "classes": {
    "Bag": { "members": [
      { "name": "Count", "kind": "get", "type": "I4" },
      { "name": "Item", "kind": "method", "params": 1 }
    ] },
    "Leaf": { "members": [ { "name": "S", "kind": "get", "type": "BSTR" } ] },
    "Thing": { "members": [
      { "name": "StrProp", "kind": "get", "type": "BSTR" },
      { "name": "Obj", "kind": "get", "type": "Leaf" },
      { "name": "Items", "kind": "get", "type": "Bag" }
    ] }
  },
  "objects": {
    "l1": { "class": "Leaf", "values": { "S": { "BSTR": "one" } } },
    "l2": { "class": "Leaf", "values": { "S": { "BSTR": "two" } } },
    "bag": { "class": "Bag", "values": { "Count": { "I4": 2 },
      "Item": { "items": [ { "object": "l1" }, { "object": "l2" } ] } } },
    "t": { "class": "Thing", "values": { "StrProp": { "BSTR": "AC1" }, "Obj": { "object": "l1" },
      "Items": { "object": "bag" } } },
    "u": { "class": "Thing", "values": { "StrProp": { "BSTR": "still" } } }
  },
  "run": [
    ["assign", "t", "StrProp", { "BSTR": "CHANGED STRING" }],
    ["assign", "bag", "Count", { "I4": 1 }]
  ]
})";

// Every case shows a new control in a form of its own. released is declared before fixture, so the
// stream is destroyed after the fixture that was handed it. tree points to a widget that belongs
// to the form, so it must not be used once the form is gone.
class RefreshPlace : public ::testing::Test {
 protected:
  RefreshPlace() : form(std::make_unique<QWidget>()), host(std::make_unique<qt::QtContainer>(form.get())) {
    fixture = script::Fixture::Load(kObjects, released);
    control = Glimmet::Create();
    host->Attach(control->AsDispatch());
    host->InitNew();
    host->SetExtent(6615, 6000);
    host->Show();
    // The lookup goes by the Qt object name and comes last, when the control has been attached and
    // shown. It gives null if the form holds no such widget.
    tree = form->findChild<qt::OutlineTree*>("tvObjs");
  }
  ~RefreshPlace() override {
    // The host goes while the form it was built on still exists, then the test's own reference to
    // the control, then the form. The fixture goes last, since the control was given its objects
    // to watch.
    host.reset();
    control.Reset();
    form.reset();
    fixture.reset();
  }

  void Call(const char* method, const char* id, const char* name) {
    // The argument holds the address of obj, so obj has to live until the call returns.
    ComPtr<Dispatch> obj(fixture->Object(id));
    Variant args[] = {Variant::ByRef(&obj), Variant(std::string(name))};
    automation::CallByName(control->AsDispatch(), method, args);
  }
  void Refresh() { automation::CallByName(control->AsDispatch(), "Refresh", {}); }
  // Step 0 turns the StrProp of t from "AC1" into "CHANGED STRING"; step 1 lowers the Count of bag
  // from 2 to 1. at() throws for a number past the last step.
  void Assign(std::size_t step) { fixture->Assign(fixture->Steps().at(step)); }

  // The node at the names given, from the top level down.
  QModelIndex At(std::initializer_list<const char*> names) {
    qt::OutlineModel& m = tree->Model();
    // Names leave out the value, so the same names find a node before and after its value changes.
    // A QModelIndex can go stale when the model changes, so the cases look their nodes up again
    // after a Refresh.
    QModelIndex at;
    for (const char* name : names) {
      QModelIndex next;
      // The loop does not stop at a match, so of several rows with one name the last is taken.
      for (int r = 0; r < m.rowCount(at); ++r)
        if (m.NameOf(m.index(r, 0, at)) == name) next = m.index(r, 0, at);
      if (!next.isValid()) return {};
      at = next;
    }
    return at;
  }
  void Open(std::initializer_list<const char*> names) { tree->expand(At(names)); }
  void MakeCurrent(const QModelIndex& index) {
    // ClearAndSelect makes the node the current one and the only selected one, two states that the
    // cases check separately.
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }

  std::ostringstream released;
  std::unique_ptr<script::Fixture> fixture;
  std::unique_ptr<QWidget> form;
  std::unique_ptr<qt::QtContainer> host;
  ComPtr<Glimmet> control;
  qt::OutlineTree* tree = nullptr;
};

TEST_F(RefreshPlace, ExpansionAndSelectionSurviveARefresh) {
  Call("Add", "t", "bubu");
  Call("Add", "u", "other");
  Open({"bubu"});
  Open({"bubu", "Obj"});
  Open({"bubu", "Items"});
  Open({"bubu", "Items", "_Bag(Collection)"});
  Open({"bubu", "Items", "_Bag(Collection)", "Item(2)"});
  MakeCurrent(At({"bubu", "Items", "_Bag(Collection)", "Item(2)", "S"}));
  // The changed property lies outside the branch that holds the selection, so every node on the
  // way to the selected one is still there after the Refresh.
  Assign(0);
  Refresh();
  for (auto names : {std::initializer_list<const char*>{"bubu"}, {"bubu", "Obj"}, {"bubu", "Items"},
                     {"bubu", "Items", "_Bag(Collection)"}, {"bubu", "Items", "_Bag(Collection)", "Item(2)"}}) {
    // The last name tells in a failure message which level was not expanded.
    SCOPED_TRACE(*(names.end() - 1));
    ASSERT_TRUE(At(names).isValid());
    EXPECT_TRUE(tree->isExpanded(At(names)));
  }
  // Nodes that were closed have to stay closed; without this check a Refresh that expands the
  // whole tree would pass.
  EXPECT_FALSE(tree->isExpanded(At({"bubu", "Items", "_Bag(Collection)", "Item(1)"})));
  EXPECT_FALSE(tree->isExpanded(At({"other"})));
  const QModelIndex s = At({"bubu", "Items", "_Bag(Collection)", "Item(2)", "S"});
  EXPECT_EQ(tree->currentIndex(), s);
  EXPECT_TRUE(tree->selectionModel()->isSelected(s));

  // What changed is coloured, and says what it was.
  const QModelIndex str = At({"bubu", "StrProp"});
  EXPECT_TRUE(tree->Model().data(str, Qt::BackgroundRole).isValid());
  EXPECT_NE(tree->Model().data(str, Qt::ToolTipRole).toString().indexOf("was: AC1"), -1);
  EXPECT_FALSE(tree->Model().data(At({"bubu", "Obj"}), Qt::BackgroundRole).isValid());
  // The test is for equality, not for one bit: bubu did not change itself, something below it did.
  EXPECT_EQ(tree->Model().ChangeOf(At({"bubu"})), hosting::OutlineSource::kHoldsChanges);
}

TEST_F(RefreshPlace, AGoneNodesNearestAncestorTakesItsPlace) {
  Call("Add", "t", "bubu");
  Open({"bubu"});
  Open({"bubu", "Items"});
  Open({"bubu", "Items", "_Bag(Collection)"});
  Open({"bubu", "Items", "_Bag(Collection)", "Item(2)"});
  MakeCurrent(At({"bubu", "Items", "_Bag(Collection)", "Item(2)", "S"}));
  Assign(1);  // one item left
  Refresh();
  EXPECT_FALSE(At({"bubu", "Items", "_Bag(Collection)", "Item(2)"}).isValid());
  // With Count at 1 the walk gives Item(1) alone. Item(2) went together with its S, so the nearest
  // ancestor of S that is left is the collection node.
  EXPECT_EQ(tree->currentIndex(), At({"bubu", "Items", "_Bag(Collection)"}));
  // Item(2) had S below it, yet the text speaks of one entry: a removed subtree counts once.
  EXPECT_NE(tree->Model().data(At({"bubu", "Items", "_Bag(Collection)"}), Qt::ToolTipRole).toString()
                .indexOf("1 entry removed since the last refresh"), -1);
}

TEST_F(RefreshPlace, RefreshObjThenRefreshKeepsThePlaceAndCompares) {
  Call("Add", "t", "bubu");
  Open({"bubu"});
  Open({"bubu", "Obj"});
  MakeCurrent(At({"bubu", "Obj", "S"}));
  Assign(0);
  Call("RefreshOBJ", "t", "bubu");
  // RefreshOBJ has taken bubu out of the tree, and the Refresh below brings it back. Expansion,
  // selection and old values have to last through that gap. "AC1" can come from nowhere but the
  // walk before, as StrProp was already changed when RefreshOBJ was called.
  EXPECT_FALSE(At({"bubu"}).isValid());
  Refresh();
  EXPECT_TRUE(tree->isExpanded(At({"bubu"})));
  EXPECT_TRUE(tree->isExpanded(At({"bubu", "Obj"})));
  EXPECT_EQ(tree->currentIndex(), At({"bubu", "Obj", "S"}));
  EXPECT_TRUE(tree->selectionModel()->isSelected(At({"bubu", "Obj", "S"})));
  EXPECT_NE(tree->Model().data(At({"bubu", "StrProp"}), Qt::ToolTipRole).toString().indexOf("was: AC1"), -1);
}

TEST_F(RefreshPlace, TheFirstVisibleRowStaysFirst) {
  host->SetExtent(6615, 1500);  // a few rows at a time
  Call("Add", "t", "bubu");
  // An invalid index stands for the whole tree here, which then has more rows than the low control
  // can show.
  tree->ExpandSubtree({});
  const QModelIndex count = At({"bubu", "Items", "_Bag(Collection)", "Count"});
  tree->scrollTo(count, QAbstractItemView::PositionAtTop);
  // A view cannot scroll a row to the top when too few rows follow it, so the starting point is
  // made sure of before the Refresh is judged.
  ASSERT_EQ(tree->indexAt(QPoint(0, 0)), count);
  Assign(0);
  Refresh();
  EXPECT_EQ(tree->indexAt(QPoint(0, 0)), At({"bubu", "Items", "_Bag(Collection)", "Count"}));
}

TEST_F(RefreshPlace, ShowChangesOnlyFiltersTheViewUntilChosenAgain) {
  Call("Add", "t", "bubu");
  Call("Add", "u", "other");
  Assign(0);
  Refresh();
  QAction* filter = tree->findChild<QAction*>(qt::OutlineTree::kChangesOnlyAction);
  ASSERT_NE(filter, nullptr);
  // The action is a toggle: this trigger turns the filter on, and the same call further down turns
  // it off.
  filter->trigger();
  EXPECT_TRUE(tree->IsShowingChangesOnly());
  // The empty second argument is the parent index of the top level. Nothing changed in or below
  // other, so its row is hidden.
  EXPECT_TRUE(tree->isRowHidden(At({"other"}).row(), {}));
  // bubu has no change of its own but stays visible, since the changed StrProp is reached through
  // it.
  EXPECT_FALSE(tree->isRowHidden(At({"bubu"}).row(), {}));
  EXPECT_FALSE(tree->isRowHidden(At({"bubu", "StrProp"}).row(), At({"bubu"})));
  EXPECT_TRUE(tree->isRowHidden(At({"bubu", "Obj"}).row(), At({"bubu"})));
  // The store is untouched: its dump has every node.
  std::string dump;
  control->GetDump(&dump);
  EXPECT_NE(dump.find("other"), std::string::npos);
  filter->trigger();
  EXPECT_FALSE(tree->IsShowingChangesOnly());
  EXPECT_FALSE(tree->isRowHidden(At({"other"}).row(), {}));
  EXPECT_FALSE(tree->isRowHidden(At({"bubu", "Obj"}).row(), At({"bubu"})));
}

}  // namespace
}  // namespace glimmeter::control
