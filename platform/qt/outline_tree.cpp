#include "platform/qt/outline_tree.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include "platform/qt/failure.h"

namespace glimmeter::qt {

namespace {

const QKeySequence kCopyAllKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);

void ToClipboard(const QString& text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
}

}  // namespace

OutlineTree::OutlineTree(hosting::OutlineSource& source, QWidget* parent)
    : QTreeView(parent), m_Model(new OutlineModel(source, this)) {
  setModel(m_Model);
  setHeaderHidden(true);
  // Rows of one height let a very large tree scroll without measuring every row.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // One column as wide as its labels, so a long label scrolls sideways.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setFocusPolicy(Qt::StrongFocus);

  connect(AddAction(kCopyAction, tr("&Copy"), QKeySequence::Copy), &QAction::triggered, this,
          &OutlineTree::CopySelected);
  connect(AddAction(kCopyAllAction, tr("Copy &All"), kCopyAllKeys), &QAction::triggered, this,
          &OutlineTree::CopyAll);
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  connect(AddAction(kExpandAllAction, tr("&Expand All"), {}), &QAction::triggered, this, &QTreeView::expandAll);
  connect(AddAction(kCollapseAllAction, tr("C&ollapse All"), {}), &QAction::triggered, this,
          &QTreeView::collapseAll);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

OutlineTree::~OutlineTree() {
  // The view lets go of the model before the model goes with this object.
  setModel(nullptr);
}

QAction* OutlineTree::AddAction(const char* name, const QString& text, const QKeySequence& keys) {
  auto* a = new QAction(text, this);
  a->setObjectName(QString::fromLatin1(name));
  if (!keys.isEmpty()) {
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetShortcut);
  }
  addAction(a);
  return a;
}

QString OutlineTree::SelectedText() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return {};
  return m_Model->Text(OutlineModel::NodeOf(current));
}

QString OutlineTree::AllText() const { return m_Model->Text(hosting::OutlineSource::kNoNode); }

void OutlineTree::CopySelected() {
  CatchAtEdge(this, "Copy", [this] {
    const QString text = SelectedText();
    if (!text.isEmpty()) ToClipboard(text);
  });
}

void OutlineTree::CopyAll() {
  CatchAtEdge(this, "Copy All", [this] { ToClipboard(AllText()); });
}

void OutlineTree::keyPressEvent(QKeyEvent* event) {
  // The same keys as the actions' shortcuts, for a window the shortcut map
  // does not serve (not active).
  if (event->matches(QKeySequence::Copy)) {
    CopySelected();
    event->accept();
    return;
  }
  if (QKeySequence(event->keyCombination()) == kCopyAllKeys) {
    CopyAll();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace glimmeter::qt
