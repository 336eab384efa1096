// The user's place in an outline view, kept across a Refresh: which nodes
// are expanded, the current and selected node and the first visible row,
// each held as its identity (the node names from the top level down, as
// OutlineModel::NameOf gives them), not as an index, so that it finds the
// same node in a tree built again. Captured before rows go (a reset, a
// removal), put back as rows appear: every node that was expanded and
// exists again is expanded, and the current node, the selection and the
// first visible row go to the node of the same identity, or else to its
// nearest ancestor that exists.
//
// Example (in the view):
//   connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] { place.Capture(view, model, {}, 0, -1); });
//   connect(model, &QAbstractItemModel::rowsInserted,
//           [&](const QModelIndex& p, int first, int last) { place.Restore(view, model, p, first, last); });
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QModelIndex>
#include <QTreeView>

#include "platform/qt/outline_model.h"

namespace glimmeter::qt {

class OutlinePlace final {
 public:
  // Notes the place within rows first..last under parent (last -1: to the
  // end), replacing what was noted of those rows before.
  void Capture(const QTreeView& view, const OutlineModel& model, const QModelIndex& parent, int first, int last);
  // Puts back what was noted of rows first..last under parent (last -1: to
  // the end), which have just appeared.
  void Restore(QTreeView& view, const OutlineModel& model, const QModelIndex& parent, int first, int last);
  // The user moved on: the current node and the first row are no longer put back.
  void ForgetPosition() noexcept;
  // Identities noted as expanded (for tests).
  std::size_t ExpandedCount() const noexcept;

 private:
  using Path = std::vector<std::string>;
  struct Node {
    std::map<std::string, Node, std::less<>> Children;
    bool Expanded = false;
  };
  // A node noted where the view should go, and how near it came so far.
  struct Target {
    Path Where;
    std::size_t Reached = 0;  // names of Where matched by the node it went to
  };

  static Path PathOf(const OutlineModel& model, QModelIndex index);
  // The deepest node along path that exists, and how many names it matched.
  static std::pair<QModelIndex, std::size_t> Deepest(const OutlineModel& model, const Path& path);
  static bool Within(QModelIndex index, const QModelIndex& parent, int first, int last);
  Node* Find(const Path& path);

  Node m_Expanded;
  std::optional<Target> m_Current;
  bool m_CurrentSelected = false;
  std::optional<Target> m_Top;
};

}  // namespace glimmeter::qt
