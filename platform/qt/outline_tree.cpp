/*
 * Shows an OutlineModel in a QTreeView with copying, export, bulk expanding, a filter for changes
 * and an incremental search. Model signals drive much of it: rows about to go are noted in
 * m_Place, rows that come are restored and filtered by RowsCame, and TreeChanged asks for a new
 * count of matches. Searching runs in short slices on the m_Slices timer and shares m_Search,
 * m_CurrentMatch and m_RevealFirst with the find keys. Expand and collapse commands take their
 * node from m_MenuNode, which is set just while the menu is open.
 */
#include "platform/qt/outline_tree.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QMouseEvent>
#include <QPainter>

#include "platform/automation/error.h"
#include "platform/qt/failure.h"
#include "platform/qt/find_bar.h"

namespace glimmeter::qt {

namespace {

const QKeySequence kCopyAllKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
// The first slice of a search answers the keystroke; later ones leave room
// for the events between them.
constexpr std::chrono::milliseconds kFirstSlice(40);
constexpr std::chrono::milliseconds kLaterSlice(20);
// Selections up to this many rows are put in order by comparing places;
// larger ones by one pass over the tree.
constexpr std::size_t kSortedSelection = 4096;

void ToClipboard(const QString& text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
}

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Paints the rows whose labels the open search matches on a background of
// their own.
class MatchHighlight final : public QStyledItemDelegate {
 public:
  // The tree is the QObject parent and so deletes the delegate; setItemDelegate doesn't take
  // ownership.
  MatchHighlight(const OutlineSearch& search, const OutlineModel& model, OutlineTree& tree)
      : QStyledItemDelegate(&tree), m_Search(search), m_Model(model), m_Tree(tree) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const hosting::OutlineSource* source = m_Model.Source();
    // Each painted row is tested against the matcher itself, not looked up in the match list, so
    // rows the search hasn't reached yet are coloured too.
    if (!source || !m_Tree.IsFindOpen() || !m_Search.Matcher().IsActive()) return;
    const OutlineModel::NodeIndex node = OutlineModel::NodeOf(index);
    const bool whole = m_Search.Query().Within == FindQuery::Scope::Both;
    const hosting::OutlineSource::LabelParts parts = whole ? hosting::OutlineSource::LabelParts{} : source->PartsOf(node);
    if (m_Search.Matcher().Matches(source->Label(node), parts)) option->backgroundBrush = QColor(255, 226, 120);
  }

 private:
  const OutlineSearch& m_Search;
  const OutlineModel& m_Model;
  const OutlineTree& m_Tree;
};

}  // namespace

OutlineTree::OutlineTree(hosting::OutlineSource& source, QWidget* parent)
    : QTreeView(parent), m_Model(new OutlineModel(source, this)), m_Menu(new QMenu(this)), m_Search(source) {
  // The user's place, noted before rows go and put back as they come.
  // NOTE: noted before the view's own handlers (connected by setModel) move
  // the current index off rows about to go, put back after the view knows
  // the new rows.
  connect(m_Model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_Place.Capture(*this, *m_Model, {}, 0, -1); });
  connect(m_Model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& under, int first, int last) { m_Place.Capture(*this, *m_Model, under, first, last); });
  setModel(m_Model);
  connect(m_Model, &QAbstractItemModel::rowsInserted, this, &OutlineTree::RowsCame);
  // A reset is handled as if all top-level rows had just been inserted: no parent, from row 0, and
  // -1 for the end.
  connect(m_Model, &QAbstractItemModel::modelReset, this, [this] { RowsCame({}, 0, -1); });
  setItemDelegate(new MatchHighlight(m_Search, *m_Model, *this));
  setHeaderHidden(true);
  // Rows of one height let a very large tree scroll without measuring every row.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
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
  connect(AddAction(kCopyValueAction, tr("Copy &Value"), {}), &QAction::triggered, this, &OutlineTree::CopyValue);
  connect(AddAction(kCopyPathAction, tr("Copy &Path"), {}), &QAction::triggered, this, &OutlineTree::CopyPath);
  connect(AddAction(kCopyJsonAction, tr("Copy as &JSON"), {}), &QAction::triggered, this, &OutlineTree::CopyJson);
  m_Menu->addSeparator();
  connect(AddAction(kExportAction, tr("E&xport..."), {}), &QAction::triggered, this, &OutlineTree::Export);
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
      // A menu opened on a node that has since gone does nothing; without the flag it would act on
      // the whole tree, for which an invalid index stands.
      if (m_MenuOnNode && !m_MenuNode.isValid()) return;
      CatchAtEdge(this, "Expand to Depth", [&] { ExpandToDepth(m_MenuNode, levels); });
    });
  }
  m_Menu->addSeparator();
  QAction* changesOnly = AddAction(kChangesOnlyAction, tr("Show C&hanges Only"), {});
  changesOnly->setCheckable(true);
  connect(changesOnly, &QAction::toggled, this,
          [this](bool on) { CatchAtEdge(this, "Show Changes Only", [&] { ShowChangesOnly(on); }); });


  // A single shot with no delay fires once the event loop has dealt with what is waiting, so
  // painting and typing get their turn between slices.
  m_Slices.setSingleShot(true);
  m_Slices.setInterval(0);
  connect(&m_Slices, &QTimer::timeout, this, [this] { SearchSlice(kLaterSlice); });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(m_Model, signal, this, &OutlineTree::TreeChanged);
  connect(m_Model, &QAbstractItemModel::modelReset, this, &OutlineTree::TreeChanged);
  connect(m_Model, &QAbstractItemModel::dataChanged, this, &OutlineTree::TreeChanged);
}

void OutlineTree::RowsCame(const QModelIndex& parent, int first, int last) {
  m_Place.Restore(*this, *m_Model, parent, first, last);
  // Only the range that came is filtered, so a tree that grows bit by bit isn't walked again from
  // the top each time.
  if (m_ChangesOnly) FilterChanges(parent, first, last);
}

// First shows the rows hidden earlier, then hides anew when on is true. The stored indexes are
// persistent, so they follow their rows through inserts and turn invalid when a row goes or the
// model is reset; those are skipped.
void OutlineTree::ShowChangesOnly(bool on) {
  m_ChangesOnly = on;
  for (const QPersistentModelIndex& row : m_HiddenRows)
    if (row.isValid()) setRowHidden(row.row(), row.parent(), false);
  m_HiddenRows.clear();
  if (on) FilterChanges({}, 0, -1);
  // Called from code, the method also ticks the action. That emits toggled and comes back here
  // once; by then isChecked equals on and the recursion ends.
  if (QAction* a = findChild<QAction*>(QString::fromLatin1(kChangesOnlyAction)); a && a->isChecked() != on)
    a->setChecked(on);
}

// Walks down only through nodes with kHoldsChanges. A node with 0 is hidden together with its
// whole branch, so its children need no visit; a node with other bits alone stays visible, and its
// children are left as they are.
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
  // The user is picking a new place, so rows that come later must not pull the view back to the
  // old one.
  m_Place.ForgetPosition();
  QTreeView::mousePressEvent(event);
}

OutlineTree::~OutlineTree() {
  // The view lets go of the model before the model goes with this object.
  setModel(nullptr);
}

// Adding the action to the widget is what makes its shortcut work; adding it to m_Menu lists it
// there. WidgetShortcut limits the keys to a tree that has the focus, so two trees in one window
// don't compete for the same keys.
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

// exec runs its own event loop, so rows can come and go while the menu is open. m_MenuNode is
// persistent and turns invalid if its node goes, while m_MenuOnNode remembers that there was one;
// together they tell a lost node from a click on empty space. Both are set before exec and cleared
// after it, as the actions trigger inside it.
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

// Opens nodes at depths below levels and closes open ones from there down; a negative levels means
// no limit. With no valid top and levels 2, the roots (0) and their children (1) are opened and an
// open node at depth 2 is closed. An explicit stack replaces recursion, so a deep tree doesn't use
// up the call stack.
void OutlineTree::ExpandToDepth(const QModelIndex& top, int levels) {
  if (top.isValid() && top.model() != m_Model) return;
  const bool all = levels < 0;
  InOnePass([&] {
    // Each node with children, and its depth below top (the roots are at 0).
    std::vector<std::pair<QModelIndex, int>> pending;
    if (top.isValid()) {
      pending.emplace_back(top, 0);
    } else {
      // row holds the number of rows here, and r is the one that counts.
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
        // Children without rows are left out, as there is nothing to open; the rest go on the
        // stack even beyond the depth, because open ones there still have to be closed.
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
  // Depth 0 closes top and each open node under it; collapse on top alone would let the inner ones
  // reappear open later.
  ExpandToDepth(top, 0);
}

// Returns the selection in tree order, which selectedRows doesn't promise, or the current node
// when nothing is selected.
std::vector<OutlineModel::NodeIndex> OutlineTree::SelectedNodes() const {
  std::vector<OutlineModel::NodeIndex> nodes;
  const hosting::OutlineSource* source = m_Model->Source();
  if (!source) return nodes;
  if (const QItemSelectionModel* selection = selectionModel())
    for (const QModelIndex& i : selection->selectedRows()) nodes.push_back(OutlineModel::NodeOf(i));
  if (nodes.empty()) {
    if (currentIndex().isValid()) nodes.push_back(OutlineModel::NodeOf(currentIndex()));
    return nodes;
  }
  if (nodes.size() <= kSortedSelection) {
    std::sort(nodes.begin(), nodes.end(),
              [&](auto a, auto b) { return ComesBefore(*source, a, b); });
    return nodes;
  }
  const std::unordered_set<OutlineModel::NodeIndex> selected(nodes.begin(), nodes.end());
  nodes.clear();
  for (auto n = source->NextInOrder(hosting::OutlineSource::kNoNode); n != hosting::OutlineSource::kNoNode;
       n = source->NextInOrder(n))
    if (selected.contains(n)) nodes.push_back(n);
  return nodes;
}

QString OutlineTree::SelectedText() const {
  QString text;
  for (const OutlineModel::NodeIndex n : SelectedNodes()) text += m_Model->Text(n);
  return text;
}

QString OutlineTree::AllText() const { return m_Model->Text(hosting::OutlineSource::kNoNode); }

QString OutlineTree::SelectedForms(hosting::OutlineSource::Form form) const {
  const hosting::OutlineSource* source = m_Model->Source();
  if (!source) return {};
  QStringList lines;
  for (const OutlineModel::NodeIndex n : SelectedNodes()) lines << FromUtf8(source->FormOf(n, form));
  return lines.join(QLatin1Char('\n'));
}

QString OutlineTree::SelectedJson() const {
  const hosting::OutlineSource* source = m_Model->Source();
  const std::vector<OutlineModel::NodeIndex> nodes = SelectedNodes();
  // WriteJson with an empty list writes the whole tree, as ExportTo uses it, so an empty selection
  // has to stop here.
  if (!source || nodes.empty()) return {};
  // Pieces are joined as bytes and converted once, so it doesn't matter if one ends in the middle
  // of a UTF-8 character.
  std::string text;
  if (!source->WriteJson(nodes, [&](std::string_view piece) { text += piece; })) return {};
  return FromUtf8(text);
}

void OutlineTree::CopySelected() {
  CatchAtEdge(this, "Copy", [this] {
    const QString text = SelectedText();
    if (!text.isEmpty()) ToClipboard(text);
  });
}

void OutlineTree::CopyAll() {
  CatchAtEdge(this, "Copy All", [this] { ToClipboard(AllText()); });
}

void OutlineTree::CopyValue() {
  CatchAtEdge(this, "Copy Value", [this] {
    // A node without a value (an object) leaves the clipboard as it was.
    const QString text = SelectedForms(hosting::OutlineSource::Form::Value);
    if (!text.isEmpty()) ToClipboard(text);
  });
}

void OutlineTree::CopyPath() {
  CatchAtEdge(this, "Copy Path", [this] {
    const QString text = SelectedForms(hosting::OutlineSource::Form::Path);
    if (!text.isEmpty()) ToClipboard(text);
  });
}

void OutlineTree::CopyJson() {
  CatchAtEdge(this, "Copy as JSON", [this] {
    const QString text = SelectedJson();
    if (!text.isEmpty()) ToClipboard(text);
  });
}

bool OutlineTree::ExportTo(const QString& path, QString* error) {
  auto fail = [&](const QString& why) {
    // Both values go in through one arg call; with two calls, a %2 inside the path would be
    // replaced by the reason.
    if (error) *error = tr("Cannot write %1: %2").arg(path, why);
    return false;
  };
  const hosting::OutlineSource* source = m_Model->Source();
  if (!source) return fail(tr("the tree is gone"));
  // NOTE: QSaveFile writes a temporary file beside path and renames it over
  // path on commit; a failure leaves path as it was.
  QSaveFile file(path);
  // With the fallback on, QSaveFile could write straight into path where no temporary file can be
  // made, and a failed export could leave half a document there.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  bool written = true;
  try {
    written = source->WriteJson({}, [&](std::string_view piece) {
      // A short write leaves WriteJson by exception; the thrown text is never shown, as the
      // message comes from file.errorString().
      if (file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size()))
        throw std::runtime_error("write");
    });
  } catch (const std::bad_alloc&) {
    file.cancelWriting();
    return fail(tr("out of memory"));
  } catch (const std::exception&) {
    // Read before cancelWriting, so the message is the one from the failed write.
    const QString why = file.errorString();
    file.cancelWriting();
    return fail(why);
  }
  if (!written) {
    file.cancelWriting();
    return fail(tr("the tree has no JSON form"));
  }
  if (!file.commit()) return fail(file.errorString());
  return true;
}

void OutlineTree::Export() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Export"), QStringLiteral("snapshot.json"),
                                                    tr("JSON documents (*.json);;All files (*)"));
  if (path.isEmpty()) return;
  CatchAtEdge(this, "Export", [&] {
    QString error;
    if (!ExportTo(path, &error)) automation::Raise(automation::kErrPathFileAccess, "Glimmeter", error.toStdString());
  });
}

// ---- find ---------------------------------------------------------------------

bool OutlineTree::IsFindOpen() const { return m_FindBar && m_FindBar->isVisible(); }

void OutlineTree::OpenFind() {
  if (!m_FindBar) {
    m_FindBar = new FindBar(this);
    connect(m_FindBar, &FindBar::QueryChanged, this, [this] { StartSearch(true); });
    connect(m_FindBar, &FindBar::NextWanted, this, &OutlineTree::FindNext);
    connect(m_FindBar, &FindBar::PreviousWanted, this, &OutlineTree::FindPrevious);
    connect(m_FindBar, &FindBar::CloseWanted, this, &OutlineTree::CloseFind);
  }
  const bool wasOpen = m_FindBar->isVisible();
  PlaceFindBar();
  m_FindBar->show();
  m_FindBar->raise();
  m_FindBar->TextField()->setFocus(Qt::ShortcutFocusReason);
  m_FindBar->TextField()->selectAll();
  // Typing reveals the first match, while reopening the bar with an old query counts the matches
  // and leaves the current node alone.
  if (!wasOpen) StartSearch(false);
}

// The bar is hidden first: IsFindOpen then says no, so the repaint drops the match colours and a
// late slice would return at once.
void OutlineTree::CloseFind() {
  if (!m_FindBar) return;
  m_FindBar->hide();
  m_Slices.stop();
  m_Search.Stop();
  m_CurrentMatch.reset();
  viewport()->update();
  setFocus(Qt::OtherFocusReason);
}

void OutlineTree::PlaceFindBar() {
  if (!m_FindBar) return;
  const QRect area = viewport()->geometry();
  const int height = m_FindBar->sizeHint().height();
  // QRect::bottom is the last pixel inside, hence the + 1: a viewport from 0 with height 300 has
  // bottom 299, and a bar of 30 starts at 270. std::max keeps the bar's top in view when the
  // viewport is lower than the bar.
  m_FindBar->setGeometry(area.left(), std::max(area.top(), area.bottom() + 1 - height), area.width(), height);
}

void OutlineTree::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  PlaceFindBar();
}

// Each new query replaces the running search and hands over the current node as its start. The
// first slice runs right here, not on the timer, so a small tree can have its answer before
// control returns.
void OutlineTree::StartSearch(bool reveal) {
  if (!m_FindBar) return;
  m_Restart = false;
  m_CurrentMatch.reset();
  m_RevealFirst = reveal;
  m_Search.Start(m_FindBar->Query(), OutlineModel::NodeOf(currentIndex()));
  m_FindBar->SetValid(m_Search.Matcher().IsValid(), m_Search.Matcher().Error());
  SearchSlice(kFirstSlice);
  viewport()->update();
}

void OutlineTree::SearchSlice(std::chrono::milliseconds budget) {
  if (!IsFindOpen()) return;
  if (m_Restart) {
    // Counted again, the selection stays where it is.
    m_Restart = false;
    m_CurrentMatch.reset();
    m_Search.Start(m_FindBar->Query(), OutlineModel::NodeOf(currentIndex()));
  }
  const bool done = m_Search.Continue(budget);
  if (m_RevealFirst) {
    // The first match is shown as soon as it is known, without waiting for the full count;
    // clearing m_RevealFirst makes sure it happens once.
    if (const std::optional<std::size_t> first = m_Search.FirstFromStart()) {
      m_RevealFirst = false;
      Reveal(*first, 1);
    }
  }
  if (!done) m_Slices.start();
  ShowCount();
}

void OutlineTree::ShowCount() {
  if (!m_FindBar) return;
  const LabelMatcher& matcher = m_Search.Matcher();
  if (!matcher.IsValid()) {
    m_FindBar->SetCount(tr("Invalid expression"));
    return;
  }
  if (!matcher.IsActive()) {
    m_FindBar->SetCount({});
    return;
  }
  if (!m_Search.IsDone()) {
    m_FindBar->SetCount(tr("searching..."));
    return;
  }
  const std::size_t n = m_Search.Matches().size();
  const QString total = QLocale().toString(static_cast<qulonglong>(n));
  if (n == 0) {
    m_FindBar->SetCount(tr("No matches"));
  } else if (m_CurrentMatch && *m_CurrentMatch < n &&
             m_Search.Matches()[*m_CurrentMatch] == OutlineModel::NodeOf(currentIndex())) {
    // The position is given only if the current node is that very match, otherwise just the total.
    // Stored index 2 among 7 matches reads as "3 of 7 matches".
    m_FindBar->SetCount(tr("%1 of %2 matches").arg(QLocale().toString(static_cast<qulonglong>(*m_CurrentMatch + 1)), total));
  } else {
    m_FindBar->SetCount(tr("%1 matches").arg(total));
  }
}

// k is an index into Matches, and step is the direction in which to pass over matches that can't
// be shown. At most one full round is tried, so if none can be shown nothing changes.
void OutlineTree::Reveal(std::size_t k, int step) {
  const std::vector<OutlineModel::NodeIndex>& matches = m_Search.Matches();
  const hosting::OutlineSource* source = m_Model->Source();
  if (!source || matches.empty()) return;
  // A match that went since it was found, or that Show Changes Only hides,
  // is passed over.
  auto shown = [&](const QModelIndex& i) {
    // isRowHidden knows only the row itself, so each ancestor is asked as well.
    for (QModelIndex at = i; at.isValid(); at = at.parent())
      if (isRowHidden(at.row(), at.parent())) return false;
    return i.isValid();
  };
  QModelIndex index;
  for (std::size_t tries = 0; tries < matches.size() && !index.isValid(); ++tries) {
    if (source->Contains(matches[k]) && shown(m_Model->IndexOf(matches[k]))) {
      index = m_Model->IndexOf(matches[k]);
    } else {
      // Adding the size first keeps a step of -1 from going below zero: from 0 of 5 it gives 4,
      // and from 4 a step of 1 gives 0.
      k = (k + matches.size() + static_cast<std::size_t>(step)) % matches.size();
    }
  }
  if (!index.isValid()) return;
  std::vector<QModelIndex> ancestors;
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ancestors.push_back(p);
  if (std::any_of(ancestors.begin(), ancestors.end(), [this](const QModelIndex& a) { return !isExpanded(a); }))
    InOnePass([&] {
      for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) expand(*it);
    });
  m_CurrentMatch = k;
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::PositionAtCenter);
  ShowCount();
}

void OutlineTree::Step(int step) {
  if (!IsFindOpen()) {
    OpenFind();
    return;
  }
  const std::vector<OutlineModel::NodeIndex>& matches = m_Search.Matches();
  const hosting::OutlineSource* source = m_Model->Source();
  if (!source || matches.empty()) return;
  // The user has chosen a direction, so a slice still to come must not jump to the first match.
  m_RevealFirst = false;
  const std::size_t n = matches.size();
  const OutlineModel::NodeIndex current = OutlineModel::NodeOf(currentIndex());
  std::size_t k = 0;
  if (m_CurrentMatch && *m_CurrentMatch < n && matches[*m_CurrentMatch] == current) {
    k = (*m_CurrentMatch + n + static_cast<std::size_t>(step)) % n;
  } else if (current == hosting::OutlineSource::kNoNode || !source->Contains(current)) {
    k = step > 0 ? 0 : n - 1;
  } else {
    // The first match not before the current node.
    const auto at = std::partition_point(matches.begin(), matches.end(), [&](OutlineModel::NodeIndex m) {
      return source->Contains(m) && ComesBefore(*source, m, current);
    });
    // p is the place of the current node among the matches, which must be in tree order. With
    // matches at 3, 8 and 12 and the current node at 8, p is 1: forward gives 2, back gives 0.
    // From 10, p is 2, so forward gives 2 and back 1; from 15, p is 3 and forward wraps to 0.
    const auto p = static_cast<std::size_t>(at - matches.begin());
    if (step > 0) {
      k = (p < n && matches[p] == current ? p + 1 : p) % n;
    } else {
      k = (p + n - 1) % n;
    }
  }
  Reveal(k, step);
}

void OutlineTree::FindNext() { Step(1); }
void OutlineTree::FindPrevious() { Step(-1); }

void OutlineTree::TreeChanged() {
  if (!IsFindOpen() || !m_Search.Matcher().IsActive()) return;
  // Counted again once the change is done, never inside the model's signal.
  m_Restart = true;
  // Starting a running timer only restarts it, so a burst of changes leads to one new search.
  m_Slices.start();
}

void OutlineTree::ContextMenuAtCurrent() {
  QRect row = visualRect(currentIndex());
  const QPoint at = row.isValid() ? QPoint(row.left() + 4, row.center().y()) : QPoint(4, 4);
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
  contextMenuEvent(&event);
}

void OutlineTree::keyPressEvent(QKeyEvent* event) {
  // Any key counts as the user moving on, before it is known what the key does.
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
  // The keypad flag is masked out so that it doesn't make F3 or Shift+F10 look like another
  // combination.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->matches(QKeySequence::Find)) {
    OpenFind();
  } else if (event->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    Step(mods == Qt::ShiftModifier ? -1 : 1);
  } else if (event->key() == Qt::Key_Escape && IsFindOpen()) {
    CloseFind();
  } else if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    ContextMenuAtCurrent();
  } else {
    QTreeView::keyPressEvent(event);
    return;
  }
  event->accept();
}

}  // namespace glimmeter::qt
