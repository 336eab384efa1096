// A tree of labelled nodes as a view reads it, and what the view is told of
// its changes. A tree store implements `OutlineSource` itself, so a view
// (the Qt item model) is one call from the data and keeps no node objects,
// only node indexes. Free of Qt and of everything else but the standard
// library, so a store below the hosting layer can implement it.
//
// Example (a view reading the top level):
//   for (std::size_t row = 0; row < source.ChildCount(OutlineSource::kNoNode); ++row) {
//     OutlineSource::NodeIndex n = source.ChildAt(OutlineSource::kNoNode, row);
//     Draw(source.Label(n), source.ChildCount(n) > 0);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace glimmeter::hosting {

// What a view is told about changes of the nodes. Every change comes as a
// pair around the change itself, so a view never sees a half-done store: at
// a Begin the nodes are as before, at its End as after. An observer does not
// throw and does not change the source.
class OutlineObserver {
 public:
  using NodeIndex = std::uint64_t;

  // Nodes first..last (rows under parent) are about to appear / have appeared.
  virtual void NodesInserting(NodeIndex parent, std::size_t first, std::size_t last) noexcept = 0;
  virtual void NodesInserted() noexcept = 0;
  // Nodes first..last under parent, with everything below them, are about to
  // go / have gone.
  virtual void NodesRemoving(NodeIndex parent, std::size_t first, std::size_t last) noexcept = 0;
  virtual void NodesRemoved() noexcept = 0;
  virtual void LabelChanged(NodeIndex node) noexcept = 0;
  // Everything changes at once (the store is cleared).
  virtual void Resetting() noexcept = 0;
  virtual void ResetDone() noexcept = 0;

 protected:
  ~OutlineObserver() = default;
};

// The nodes as a view reads them. A node is named by an index that stays the
// same while the node lives and is never given to another node afterwards;
// kNoNode stands for the invisible parent of the top-level nodes. Reads never
// fail: a node that is gone (or never was) is not contained, reads as an
// empty leaf at row 0 under kNoNode, and has no child at any row.
class OutlineSource {
 public:
  using NodeIndex = OutlineObserver::NodeIndex;
  static constexpr NodeIndex kNoNode = 0;

  virtual bool Contains(NodeIndex node) const noexcept = 0;
  virtual std::size_t ChildCount(NodeIndex parent) const noexcept = 0;
  // The child at a 0-based row; kNoNode for a row out of range.
  virtual NodeIndex ChildAt(NodeIndex parent, std::size_t row) const noexcept = 0;
  virtual NodeIndex ParentOf(NodeIndex node) const noexcept = 0;
  // The 0-based row of node under its parent.
  virtual std::size_t RowOf(NodeIndex node) const noexcept = 0;
  // The node's label, valid until the source next changes.
  virtual std::string_view Label(NodeIndex node) const noexcept = 0;
  // node and everything below it, one line a node, indented two blanks a
  // level below node, labels exactly; kNoNode gives the whole tree.
  virtual std::string CopyText(NodeIndex node) const = 0;

  // What a view shows beside a node's label: why the node's subtree is
  // shorter than the tree's rules would make it, if it is.
  enum class Note : std::uint8_t {
    None,
    Stopped,  // a limit ended it
    Cycle,    // it shows what an ancestor shows
    Failed,   // a step of filling it failed
  };
  // Note::None for a node without a note and for a node that is gone.
  virtual Note NoteOf(NodeIndex node) const noexcept {
    (void)node;
    return Note::None;
  }
  // The node's tooltip (what it shows, and why it stopped short); empty for
  // none and for a node that is gone.
  virtual std::string ToolTip(NodeIndex node) const {
    (void)node;
    return {};
  }
  // The node after node in display order over the whole tree, collapsed
  // nodes' children included: the first root after kNoNode, kNoNode after
  // the last node and for a node that is gone.
  virtual NodeIndex NextInOrder(NodeIndex node) const noexcept {
    if (node != kNoNode && !Contains(node)) return kNoNode;
    if (ChildCount(node) > 0) return ChildAt(node, 0);
    for (NodeIndex at = node; at != kNoNode; at = ParentOf(at)) {
      const NodeIndex next = ChildAt(ParentOf(at), RowOf(at) + 1);
      if (next != kNoNode) return next;
    }
    return kNoNode;
  }

  // Where a node's label splits: the name it shows is label[0, NameEnd),
  // its value label[ValueBegin, end) when HasValue.
  struct LabelParts {
    std::size_t NameEnd = 0;
    std::size_t ValueBegin = 0;
    bool HasValue = false;
  };
  // The whole label as the name, without a value, unless the source knows
  // better; nothing for a node that is gone.
  virtual LabelParts PartsOf(NodeIndex node) const noexcept { return {Label(node).size(), 0, false}; }

  // A node written for the clipboard: Value the value's text alone, Path
  // the expression that reaches the node from its root. Empty for a node
  // without one, a node that is gone, or a source that knows no such form.
  enum class Form : std::uint8_t { Value, Path };
  virtual std::string FormOf(NodeIndex node, Form form) const {
    (void)node;
    (void)form;
    return {};
  }
  // Receives a document in pieces, in order; throws to stop the writing.
  using TextSink = std::function<void(std::string_view)>;
  // Writes a JSON document of the subtrees of tops (every root when tops is
  // empty) to sink; false, with nothing written, for a source that knows no
  // JSON form. Nodes that are gone are left out.
  virtual bool WriteJson(std::span<const NodeIndex> tops, const TextSink& sink) const {
    (void)tops;
    (void)sink;
    return false;
  }

  // What changed at a node since its root's walk before, as bits.
  enum ChangeBits : std::uint8_t {
    kChanged = 1,       // its value is another than at the walk before
    kAdded = 2,         // the walk before did not have it
    kLostChildren = 4,  // entries below it went
    kHoldsChanges = 8,  // something below it changed, came or went
  };
  // 0 for a node without changes and for a node that is gone.
  virtual std::uint8_t ChangeOf(NodeIndex node) const noexcept {
    (void)node;
    return 0;
  }
  // The part of the node's label that names it among its siblings, from one
  // walk to the next (the label without the value shown); valid as Label.
  virtual std::string_view Name(NodeIndex node) const noexcept { return Label(node); }
  // One observer at a time; null detaches.
  virtual void SetObserver(OutlineObserver* observer) noexcept = 0;

 protected:
  ~OutlineSource() = default;
};

}  // namespace glimmeter::hosting
