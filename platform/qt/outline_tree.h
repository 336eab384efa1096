// The tree view a user works with: expand and collapse with mouse and keys,
// scroll bars, type-ahead over the visible labels, and copying as text.
//
// Ctrl+C copies the current node with everything below it, Ctrl+Shift+C the
// whole tree; both are also on the context menu, with "Expand All",
// "Collapse All" and "Expand to Depth" (1 to 5 levels), which act on the node
// under the mouse and its subtree, or on the whole tree when the menu opens
// on empty space. The text is one line a node, two blanks a level below the
// copied top, labels exactly. Expanding or collapsing many nodes sets their
// state in one layout pass, so a million nodes expand in well under a second.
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

#include <vector>

#include <QAction>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QTreeView>

#include "platform/hosting/outline.h"
#include "platform/qt/outline_model.h"
#include "platform/qt/outline_place.h"

namespace glimmeter::qt {

class OutlineTree final : public QTreeView {
  Q_OBJECT

 public:
  // The names of the context menu's actions (objectName), for tests.
  static constexpr const char* kCopyAction = "copyNode";
  static constexpr const char* kCopyAllAction = "copyTree";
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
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
};

}  // namespace glimmeter::qt
