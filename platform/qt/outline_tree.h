// The tree view a user works with: expand and collapse with mouse and keys,
// scroll bars, type-ahead over the visible labels, and copying as text.
//
// Ctrl+C copies the current node with everything below it, Ctrl+Shift+C the
// whole tree; both are also on the context menu, with "Expand All" and
// "Collapse All". The text is one line a node, two blanks a level below the
// copied top, labels exactly.
//
// Example:
//   auto* tree = new OutlineTree(source, parentWidget);
//   tree->setObjectName("tvObjs");
//   tree->CopyAll();                 // the clipboard now holds the whole tree
#pragma once

#include <QAction>
#include <QTreeView>

#include "platform/hosting/outline.h"
#include "platform/qt/outline_model.h"

namespace glimmeter::qt {

class OutlineTree final : public QTreeView {
  Q_OBJECT

 public:
  // The names of the context menu's actions (objectName), for tests.
  static constexpr const char* kCopyAction = "copyNode";
  static constexpr const char* kCopyAllAction = "copyTree";
  static constexpr const char* kExpandAllAction = "expandAll";
  static constexpr const char* kCollapseAllAction = "collapseAll";

  OutlineTree(hosting::OutlineSource& source, QWidget* parent = nullptr);
  ~OutlineTree() override;

  OutlineModel& Model() { return *m_Model; }
  // Stops reading the source (before the source goes).
  void Detach() { m_Model->Detach(); }

  // The text Copy and CopyAll put on the clipboard.
  QString SelectedText() const;
  QString AllText() const;

 public slots:
  void CopySelected();
  void CopyAll();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QAction* AddAction(const char* name, const QString& text, const QKeySequence& keys);

  OutlineModel* m_Model;
};

}  // namespace glimmeter::qt
