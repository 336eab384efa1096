#include "platform/qt/outline_tree.h"

#include <vector>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/qt/failure.h"

namespace glimmeter::qt {

namespace {

const QKeySequence kCopyAllKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);

void ToClipboard(const QString& text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
}

}  // namespace

OutlineTree::OutlineTree(hosting::OutlineSource& source, QWidget* parent)
    : QTreeView(parent), m_Model(new OutlineModel(source, this)), m_Menu(new QMenu(this)) {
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
  m_Menu->addSeparator();
  connect(AddAction(kExpandAllAction, tr("&Expand All"), {}), &QAction::triggered, this,
          [this] { OnMenuSubtree("Expand All", &OutlineTree::ExpandSubtree); });
  connect(AddAction(kCollapseAllAction, tr("C&ollapse All"), {}), &QAction::triggered, this,
          [this] { OnMenuSubtree("Collapse All", &OutlineTree::CollapseSubtree); });
  QMenu* depths = m_Menu->addMenu(tr("Expand to &Depth"));
  depths->setObjectName(QString::fromLatin1(kExpandToDepthMenu));
  for (int levels = 1; levels <= kMaxMenuDepth; ++levels) {
    QAction* a = depths->addAction(QString::number(levels));
    a->setObjectName(QString::fromLatin1(kExpandToDepthMenu) + QString::number(levels));
    connect(a, &QAction::triggered, this, [this, levels] {
      if (m_MenuOnNode && !m_MenuNode.isValid()) return;
      CatchAtEdge(this, "Expand to Depth", [&] { ExpandToDepth(m_MenuNode, levels); });
    });
  }
  m_Menu->addSeparator();
  QAction* changesOnly = AddAction(kChangesOnlyAction, tr("Show C&hanges Only"), {});
  changesOnly->setCheckable(true);
  connect(changesOnly, &QAction::toggled, this,
          [this](bool on) { CatchAtEdge(this, "Show Changes Only", [&] { ShowChangesOnly(on); }); });

  // The user's place, noted before rows go and put back as they come.
  connect(m_Model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_Place.Capture(*this, *m_Model, {}, 0, -1); });
  connect(m_Model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) { m_Place.Capture(*this, *m_Model, parent, first, last); });
  connect(m_Model, &QAbstractItemModel::rowsInserted, this, &OutlineTree::RowsCame);
  connect(m_Model, &QAbstractItemModel::modelReset, this, [this] { RowsCame({}, 0, -1); });
}

void OutlineTree::RowsCame(const QModelIndex& parent, int first, int last) {
  m_Place.Restore(*this, *m_Model, parent, first, last);
  if (m_ChangesOnly) FilterChanges(parent, first, last);
}

void OutlineTree::ShowChangesOnly(bool on) {
  m_ChangesOnly = on;
  for (const QPersistentModelIndex& row : m_HiddenRows)
    if (row.isValid()) setRowHidden(row.row(), row.parent(), false);
  m_HiddenRows.clear();
  if (on) FilterChanges({}, 0, -1);
  if (QAction* a = findChild<QAction*>(QString::fromLatin1(kChangesOnlyAction)); a && a->isChecked() != on)
    a->setChecked(on);
}

void OutlineTree::FilterChanges(const QModelIndex& parent, int first, int last) {
  std::vector<QModelIndex> pending;
  auto visit = [&](const QModelIndex& under, int from, int to) {
    for (int row = from; row <= to; ++row) {
      const QModelIndex child = m_Model->index(row, 0, under);
      const std::uint8_t change = m_Model->ChangeOf(child);
      if (change == 0) {
        setRowHidden(row, under, true);
        m_HiddenRows.emplace_back(child);
      } else if (change & hosting::OutlineSource::kHoldsChanges) {
        pending.push_back(child);
      }
    }
  };
  const int rows = m_Model->rowCount(parent);
  visit(parent, first, last < 0 || last >= rows ? rows - 1 : last);
  while (!pending.empty()) {
    const QModelIndex at = pending.back();
    pending.pop_back();
    visit(at, 0, m_Model->rowCount(at) - 1);
  }
}

void OutlineTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QTreeView::drawRow(painter, option, index);
  // A closed node with changes inside: a bar in the margin, so a change
  // deep down is found without opening everything.
  constexpr std::uint8_t kBelow = hosting::OutlineSource::kHoldsChanges | hosting::OutlineSource::kLostChildren;
  if ((m_Model->ChangeOf(index) & kBelow) && !isExpanded(index)) {
    const QRect r = option.rect;
    painter->fillRect(QRect(r.left(), r.top() + 1, 3, r.height() - 2), palette().color(QPalette::Highlight));
  }
}

void OutlineTree::mousePressEvent(QMouseEvent* event) {
  m_Place.ForgetPosition();
  QTreeView::mousePressEvent(event);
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
  m_Menu->addAction(a);
  return a;
}

void OutlineTree::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the menu is for the current node.
  const QModelIndex at = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
  m_MenuNode = at;
  m_MenuOnNode = at.isValid();
  m_Menu->exec(event->globalPos());
  m_MenuNode = QPersistentModelIndex();
  m_MenuOnNode = false;
  event->accept();
}

void OutlineTree::OnMenuSubtree(const char* what, void (OutlineTree::*act)(const QModelIndex&)) {
  if (m_MenuOnNode && !m_MenuNode.isValid()) return;
  CatchAtEdge(this, what, [&] { (this->*act)(m_MenuNode); });
}

// NOTE: while a layout is pending, QTreeView::expand and collapse only record
// the state (no layout per node); executing the pending layout then lays
// the view out once. Qt's own expandToDepth lays out again for each
// expanded row, which grows with the square of the rows.
template <class F>
void OutlineTree::InOnePass(F&& change) {
  scheduleDelayedItemsLayout();
  change();
  executeDelayedItemsLayout();
}

void OutlineTree::ExpandSubtree(const QModelIndex& top) { ExpandToDepth(top, -1); }

void OutlineTree::ExpandToDepth(const QModelIndex& top, int levels) {
  if (top.isValid() && top.model() != m_Model) return;
  const bool all = levels < 0;
  InOnePass([&] {
    // Each node with children, and its depth below top (the roots are at 0).
    std::vector<std::pair<QModelIndex, int>> pending;
    if (top.isValid()) {
      pending.emplace_back(top, 0);
    } else {
      for (int row = m_Model->rowCount(), r = 0; r < row; ++r) pending.emplace_back(m_Model->index(r, 0), 0);
    }
    while (!pending.empty()) {
      const auto [node, depth] = pending.back();
      pending.pop_back();
      const int rows = m_Model->rowCount(node);
      if (rows == 0) continue;
      if (all || depth < levels) {
        expand(node);
      } else if (isExpanded(node)) {
        // Closed below the depth, so that none opens again with its parent.
        collapse(node);
      }
      for (int r = 0; r < rows; ++r) {
        const QModelIndex child = m_Model->index(r, 0, node);
        if (m_Model->rowCount(child) > 0) pending.emplace_back(child, depth + 1);
      }
    }
  });
}

void OutlineTree::CollapseSubtree(const QModelIndex& top) {
  if (!top.isValid()) {
    collapseAll();
    return;
  }
  ExpandToDepth(top, 0);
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
  m_Place.ForgetPosition();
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
