// The tree view a user works with: expand and collapse with mouse and keys,
// scroll bars, type-ahead over the visible labels, finding, and copying.
//
// Ctrl+C copies the selected nodes with everything below them, Ctrl+Shift+C
// the whole tree; both are also on the context menu, with Copy Value, Copy
// Path and Copy as JSON (of the selected rows, one after the other in
// display order), Export... (the whole tree to a JSON file), "Expand All",
// "Collapse All" and "Expand to Depth" (1 to 5 levels), which act on the node
// under the mouse and its subtree, or on the whole tree when the menu opens
// on empty space. Shift+F10 and the Menu key open the menu at the current
// row. The text is one line a node, two blanks a level below the copied top,
// labels exactly. Expanding or collapsing many nodes sets their state in one
// layout pass, so a million nodes expand in well under a second.
//
// Ctrl+F opens a find bar over the bottom of the tree (nothing moves); it
// searches every node of the source, collapsed ones too, while the user
// types, selects and shows the first match at or after the current node,
// and F3 / Shift+F3 (Enter / Shift+Enter in the bar) go to the next and the
// previous match, round the end. Matches in the rows shown are highlighted.
// A search that takes longer than a keystroke goes on in slices between
// events. Esc closes the bar and gives the focus back to the tree. These
// keys are the tree's own and go no further.
//
// Across a Refresh the view keeps the user's place (OutlinePlace): the
// nodes that were expanded, the current and selected node and the first
// visible row. Nodes that changed since their root's walk before are shown
// in colour (OutlineModel), a collapsed node with changes below it has a
// mark in the left margin, and "Show Changes Only" on the context menu hides
// every row with no change in or below it, until it is chosen again.
//
// Example:
//   auto* tree = new OutlineTree(source, parentWidget);
//   tree->setObjectName("tvObjs");
//   tree->CopyAll();                 // the clipboard now holds the whole tree
//   tree->ExpandSubtree({});         // everything expanded
#pragma once

#include <optional>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>

#include "platform/hosting/outline.h"
#include "platform/qt/outline_find.h"
#include "platform/qt/outline_model.h"
#include "platform/qt/outline_place.h"

namespace glimmeter::qt {

class FindBar;

class OutlineTree final : public QTreeView {
  Q_OBJECT

 public:
  // The names of the context menu's actions (objectName), for tests.
  static constexpr const char* kCopyAction = "copyNode";
  static constexpr const char* kCopyAllAction = "copyTree";
  static constexpr const char* kCopyValueAction = "copyValue";
  static constexpr const char* kCopyPathAction = "copyPath";
  static constexpr const char* kCopyJsonAction = "copyJson";
  static constexpr const char* kExportAction = "exportJson";
  static constexpr const char* kExpandAllAction = "expandAll";
  static constexpr const char* kCollapseAllAction = "collapseAll";
  // The submenu, and its actions "expandToDepth1" to "expandToDepth5".
  static constexpr const char* kExpandToDepthMenu = "expandToDepth";
  static constexpr int kMaxMenuDepth = 5;
  static constexpr const char* kChangesOnlyAction = "changesOnly";

  OutlineTree(hosting::OutlineSource& source, QWidget* parent = nullptr);
  ~OutlineTree() override;

  OutlineModel& Model() { return *m_Model; }
  // Stops reading the source (before the source goes).
  void Detach() { m_Model->Detach(); }

  // The text Copy and CopyAll put on the clipboard.
  QString SelectedText() const;
  QString AllText() const;
  // What Copy Value and Copy Path put there: the form of each selected row,
  // one a line in display order.
  QString SelectedForms(hosting::OutlineSource::Form form) const;
  // What Copy as JSON puts there: one document of the selected rows.
  QString SelectedJson() const;
  // The selected rows' nodes in display order; the current node when none
  // is selected.
  std::vector<OutlineModel::NodeIndex> SelectedNodes() const;

  // Writes the whole tree as JSON to path, through a temporary file renamed
  // over it, so an existing file is replaced whole or not at all. False,
  // with the path and the reason in error, when it cannot be written.
  bool ExportTo(const QString& path, QString* error);

  // The find bar (null until first opened).
  FindBar* FindBarWidget() const { return m_FindBar; }
  void OpenFind();
  void CloseFind();
  bool IsFindOpen() const;
  // Goes to the next / previous match of the open search, round the end.
  void FindNext();
  void FindPrevious();
  const OutlineSearch& Search() const { return m_Search; }

  // top and everything below it expanded (every node for the invalid index).
  void ExpandSubtree(const QModelIndex& top);
  // top and everything below it collapsed (every node for the invalid index).
  void CollapseSubtree(const QModelIndex& top);
  // levels levels below top shown (below the top level for the invalid
  // index): the nodes above that depth expanded, the rest of the subtree
  // collapsed. levels below 1 collapses the subtree.
  void ExpandToDepth(const QModelIndex& top, int levels);
  // Hides every row with no change in or below it (on), or shows all again.
  void ShowChangesOnly(bool on);
  bool IsShowingChangesOnly() const { return m_ChangesOnly; }
  // The context menu, built once.
  QMenu& ContextMenu() { return *m_Menu; }

 public slots:
  void CopySelected();
  void CopyAll();
  void CopyValue();
  void CopyPath();
  void CopyJson();
  // Asks for a file and exports to it.
  void Export();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QAction* AddAction(const char* name, const QString& text, const QKeySequence& keys);
  // Runs act on the subtree the open menu is for: the node it opened on, the
  // whole tree when it opened on empty space, nothing when that node went
  // while the menu was open.
  void OnMenuSubtree(const char* what, void (OutlineTree::*act)(const QModelIndex&));
  // Runs change with the view's layout held back, so that each expand or
  // collapse inside is only recorded and the view is laid out once after.
  template <class F>
  void InOnePass(F&& change);

  // The menu at the current row, as the keyboard opens it.
  void ContextMenuAtCurrent();
  // Puts the bar over the bottom of the viewport.
  void PlaceFindBar();
  // The query changed: search again from the current node.
  void StartSearch(bool reveal);
  // Searches for about budget, then shows what it found; schedules the
  // rest.
  void SearchSlice(std::chrono::milliseconds budget);
  void ShowCount();
  // Selects match k (or the next live one in direction step) and shows it,
  // expanding its ancestors.
  void Reveal(std::size_t k, int step);
  void Step(int step);
  // The tree changed under an open search: count again.
  void TreeChanged();
  // Rows first..last under parent have come: the place is put back, the
  // filter applied to them.
  void RowsCame(const QModelIndex& parent, int first, int last);
  // Hides the rows under parent with no change in or below them.
  void FilterChanges(const QModelIndex& parent, int first, int last);

  OutlineModel* m_Model;
  OutlinePlace m_Place;
  bool m_ChangesOnly = false;
  std::vector<QPersistentModelIndex> m_HiddenRows;
  QMenu* m_Menu;
  QPersistentModelIndex m_MenuNode;
  bool m_MenuOnNode = false;

  FindBar* m_FindBar = nullptr;
  OutlineSearch m_Search;
  QTimer m_Slices;          // goes on with a search between events
  bool m_RevealFirst = false;  // the first match from the start is still to be shown
  bool m_Restart = false;   // the tree changed: the next slice starts over
  std::optional<std::size_t> m_CurrentMatch;
};

}  // namespace glimmeter::qt
