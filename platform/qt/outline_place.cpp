/*
 * Keeps expanded nodes in a tree of names and the current and top rows as name paths, then matches
 * those names against whatever rows the model has now. Capture walks the open nodes of a row range
 * into m_Expanded, and Restore walks the same names back onto the view, leaving these notes in
 * place so that rows arriving later still find theirs. PathOf turns an index into names and
 * Deepest turns names back into an index. Capture has to run while the old rows can still be read,
 * and Restore once the view knows the new ones.
 */
#include "platform/qt/outline_place.h"

#include <algorithm>
#include <utility>

#include <QItemSelectionModel>
#include <QScrollBar>

namespace glimmeter::qt {

namespace {

// With no rows this gives -1, and loops that count up to it don't run.
int LastRow(const OutlineModel& model, const QModelIndex& parent, int last) {
  const int rows = model.rowCount(parent);
  return last < 0 || last >= rows ? rows - 1 : last;
}

}  // namespace

OutlinePlace::Path OutlinePlace::PathOf(const OutlineModel& model, QModelIndex index) {
  Path path;
  // Collected from the node upwards, then reversed: c inside b inside a comes out as a, b, c.
  for (; index.isValid(); index = index.parent()) path.emplace_back(model.NameOf(index));
  std::reverse(path.begin(), path.end());
  return path;
}

std::pair<QModelIndex, std::size_t> OutlinePlace::Deepest(const OutlineModel& model, const Path& path) {
  QModelIndex at;
  std::size_t depth = 0;
  for (const std::string& name : path) {
    QModelIndex next;
    for (int row = 0, rows = model.rowCount(at); row < rows; ++row) {
      const QModelIndex child = model.index(row, 0, at);
      // Of several siblings with one name the first is taken.
      if (model.NameOf(child) == name) {
        next = child;
        break;
      }
    }
    if (!next.isValid()) break;
    at = next;
    ++depth;
  }
  return {at, depth};
}

// Climbs until the index is a direct child of parent, as only then can its row be compared with
// the range.
bool OutlinePlace::Within(QModelIndex index, const QModelIndex& parent, int first, int last) {
  for (; index.isValid(); index = index.parent()) {
    if (index.parent() == parent) return index.row() >= first && (last < 0 || index.row() <= last);
  }
  return false;
}

OutlinePlace::Node* OutlinePlace::Find(const Path& path) {
  Node* n = &m_Expanded;
  for (const std::string& name : path) {
    auto it = n->Children.find(name);
    if (it == n->Children.end()) return nullptr;
    n = &it->second;
  }
  return n;
}

void OutlinePlace::Capture(const QTreeView& view, const OutlineModel& model, const QModelIndex& parent, int first,
                           int last) {
  last = LastRow(model, parent, last);
  Node* base = &m_Expanded;
  for (const std::string& name : PathOf(model, parent)) base = &base->Children[name];
  for (int row = first; row <= last; ++row) {
    const QModelIndex top = model.index(row, 0, parent);
    const std::string name(model.NameOf(top));
    // Old notes of the row go even when it is closed now. Siblings with one name share an entry,
    // so the last of them decides.
    base->Children.erase(name);
    if (!view.isExpanded(top)) continue;
    // Only what is open below open nodes: what is hidden stays closed.
    std::vector<std::pair<QModelIndex, Node*>> pending{{top, &base->Children[name]}};
    while (!pending.empty()) {
      auto [index, node] = pending.back();
      pending.pop_back();
      node->Expanded = true;
      for (int r = 0, rows = model.rowCount(index); r < rows; ++r) {
        const QModelIndex child = model.index(r, 0, index);
        // std::map doesn't move its elements on insertion, so the Node pointers waiting in pending
        // stay good.
        if (view.isExpanded(child)) pending.emplace_back(child, &node->Children[std::string(model.NameOf(child))]);
      }
    }
  }
  const QModelIndex current = view.currentIndex();
  // A current node outside the range leaves the earlier note alone, so one removal doesn't wipe
  // what another noted.
  if (current.isValid() && Within(current, parent, first, last)) {
    m_Current = Target{PathOf(model, current)};
    m_CurrentSelected = view.selectionModel() && view.selectionModel()->isSelected(current);
  }
  const QModelIndex shownFirst = view.indexAt(QPoint(0, 0));
  if (shownFirst.isValid() && Within(shownFirst, parent, first, last)) m_Top = Target{PathOf(model, shownFirst)};
}

void OutlinePlace::Restore(QTreeView& view, const OutlineModel& model, const QModelIndex& parent, int first,
                           int last) {
  last = LastRow(model, parent, last);
  const Path base = PathOf(model, parent);
  if (Node* under = Find(base)) {
    // A node is a leaf until its walked rows come: it opens then.
    if (parent.isValid() && under->Expanded && !view.isExpanded(parent)) view.expand(parent);
    for (int row = first; row <= last; ++row) {
      const QModelIndex top = model.index(row, 0, parent);
      auto it = under->Children.find(model.NameOf(top));
      if (it == under->Children.end()) continue;
      std::vector<std::pair<QModelIndex, const Node*>> pending{{top, &it->second}};
      while (!pending.empty()) {
        auto [index, node] = pending.back();
        pending.pop_back();
        // A node still without rows is left closed; the call that brings its rows opens it as
        // parent.
        if (node->Expanded && model.rowCount(index) > 0 && !view.isExpanded(index)) view.expand(index);
        if (node->Children.empty()) continue;
        for (int r = 0, rows = model.rowCount(index); r < rows; ++r) {
          const QModelIndex child = model.index(r, 0, index);
          auto c = node->Children.find(model.NameOf(child));
          if (c != node->Children.end()) pending.emplace_back(child, &c->second);
        }
      }
    }
  }
  if (m_Current) {
    const auto [index, reached] = Deepest(model, m_Current->Where);
    // Moves only when more names match than before. For the path a, b, c with just a present, a
    // becomes current and Reached is 1; when b and c come, Reached is 3 and the note is dropped.
    if (index.isValid() && reached > m_Current->Reached) {
      m_Current->Reached = reached;
      if (QItemSelectionModel* selection = view.selectionModel()) {
        selection->setCurrentIndex(index, m_CurrentSelected ? QItemSelectionModel::ClearAndSelect
                                                            : QItemSelectionModel::NoUpdate);
      }
      if (reached == m_Current->Where.size()) m_Current.reset();
    }
  }
  if (m_Top) {
    const auto [index, reached] = Deepest(model, m_Top->Where);
    if (index.isValid() && reached > m_Top->Reached) {
      m_Top->Reached = reached;
      view.scrollTo(index, QAbstractItemView::PositionAtTop);
      if (reached == m_Top->Where.size()) m_Top.reset();
    }
  }
}

// m_Expanded stays, so nodes still open as their rows come.
void OutlinePlace::ForgetPosition() noexcept {
  m_Current.reset();
  m_Top.reset();
}

std::size_t OutlinePlace::ExpandedCount() const noexcept {
  std::size_t count = 0;
  std::vector<const Node*> pending{&m_Expanded};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    for (const auto& [name, child] : n->Children) {
      if (child.Expanded) ++count;
      pending.push_back(&child);
    }
  }
  return count;
}

}  // namespace glimmeter::qt
