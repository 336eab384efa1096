// The tree's nodes: a store that owns every node of the control's tree, with
// keys, placement relative to another node, labels and navigation.
//
// Nodes live in flat arrays and are named by `NodeRef` (index and generation),
// so a reference to a removed node is recognised as such, never mistaken for
// the node that later takes its index. The store knows nothing of Qt: it is
// itself the `hosting::OutlineSource` a view reads (`Outline()`), naming a
// node by `NodeRef::Id`, and tells the view's observer of every change.
// While a subtree is deferred (`DeferredSubtree`, for a walk that builds it
// in one go) the view sees its top as a leaf and learns of all of it at once.
//
// Keys compare exactly (letter case counts), like the control's watch list.
// Failures are AutomationError and change nothing: a key in use 35602, a
// node or relative that is not in the tree 35605, a key not present 35601.
//
// Example:
//   NodeStore nodes;
//   NodeRef a = nodes.Add({}, std::nullopt, "A", "A");           // first root
//   NodeRef b = nodes.Add(a, Relationship::Next, "B", "B");        // right after A
//   NodeRef c = nodes.Add(a, Relationship::Child, std::nullopt, "Count");
//   nodes.AppendText(c, ": 5");
//   nodes.DumpText();    // "A\n  Count: 5\nB\n"
//   nodes.Remove("A");   // A and everything below it
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "control/tree/internal/text_arena.h"
#include "platform/hosting/outline.h"

namespace glimmeter::tree {

// One node of one store, or none (the default). A reference stays valid while
// its node is in the tree; after that every use of it fails with 35605.
struct NodeRef {
  std::uint32_t Index = 0;
  std::uint32_t Generation = 0;  // 0: none

  explicit operator bool() const noexcept { return Generation != 0; }
  friend bool operator==(NodeRef, NodeRef) = default;

  // The reference as one number, the node's index for a view; 0 for none.
  constexpr std::uint64_t Id() const noexcept { return std::uint64_t{Generation} << 32 | Index; }
  static constexpr NodeRef FromId(std::uint64_t id) noexcept {
    return NodeRef{static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id >> 32)};
  }
};

// Where Add places a node, relative to another node.
enum class Relationship : std::int32_t {
  First = 0,     // first among the relative's siblings
  Last = 1,      // last among the relative's siblings
  Next = 2,      // right after the relative
  Previous = 3,  // right before the relative
  Child = 4,     // last child of the relative
};

// Appends text as one line of a dump writes it: a line break as the two
// characters "\n".
void AppendOneLine(std::string& out, std::string_view text);

// What a view shows of a node beside its label, kept by whoever keeps it
// beside the store (the walk's marks and types) and read through the
// store's outline.
class NodeNotes {
 public:
  virtual hosting::OutlineSource::Note NoteOf(NodeRef node) const noexcept = 0;
  virtual std::string ToolTip(NodeRef node) const = 0;
  // OutlineSource::ChangeBits of node.
  virtual std::uint8_t ChangeOf(NodeRef node) const noexcept {
    (void)node;
    return 0;
  }

 protected:
  ~NodeNotes() = default;
};

// How a view's outline writes nodes beyond their labels (the label's parts,
// values, paths, JSON), kept by whoever knows what the labels mean and read
// through the store's outline, which hands it nodes in the tree only (for
// JSON, the nodes to write, every root for the whole tree).
class NodeForms {
 public:
  virtual hosting::OutlineSource::LabelParts PartsOf(NodeRef node) const noexcept = 0;
  virtual std::string FormOf(NodeRef node, hosting::OutlineSource::Form form) const = 0;
  virtual void WriteJson(std::span<const NodeRef> tops, const hosting::OutlineSource::TextSink& sink) const = 0;

 protected:
  ~NodeForms() = default;
};

class NodeStore final : private hosting::OutlineSource {
 public:
  NodeStore();
  ~NodeStore();
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  // Adds a node labelled text and returns it.
  // - No relative: a root, first for Relationship::First, else last; Next,
  //   Previous and Child need a relative (5).
  // - With a relative: placed as relationship says, Next when not given.
  // Fails, changing nothing, for a relationship out of range (5), a relative
  // not in the tree (35605), a key in use (35602), or no memory left (7).
  // An empty key is a key like any other.
  NodeRef Add(NodeRef relative, std::optional<Relationship> relationship, std::optional<std::string_view> key,
              std::string_view text);
  // As Add(parent, Relationship::Child, std::nullopt, ...), labelled head
  // and tail one after another: a walk's labels need no copy made first.
  NodeRef AddChild(NodeRef parent, std::string_view head, std::string_view tail = {});
  // The same labelled head, mid and tail.
  NodeRef AddChild(NodeRef parent, std::string_view head, std::string_view mid, std::string_view tail);

  // Removes the node and everything below it.
  void Remove(NodeRef node);
  // Fails with 35601 when no node has key.
  void Remove(std::string_view key);
  // Removes every node. References held elsewhere become stale.
  void Clear() noexcept;

  // Nodes in the tree, at every level.
  std::size_t Count() const noexcept { return m_Count; }
  bool Contains(NodeRef node) const noexcept;
  // Grows whenever nodes leave the tree: a node found in the tree is still
  // there while this stays the same.
  std::uint64_t Removals() const noexcept { return m_Removals; }
  // The node with key, or none.
  NodeRef Find(std::string_view key) const;
  std::optional<std::string> Key(NodeRef node) const;

  std::string Text(NodeRef node) const;
  // The label without a copy, valid until the store next changes.
  std::string_view TextView(NodeRef node) const;
  void SetText(NodeRef node, std::string_view text);
  void AppendText(NodeRef node, std::string_view more);

  // Navigation. A parent of none is the top level; a result of none means
  // there is no such node. A node argument not in the tree fails with 35605.
  NodeRef Parent(NodeRef node) const;
  NodeRef FirstChild(NodeRef parent = {}) const;
  NodeRef LastChild(NodeRef parent = {}) const;
  NodeRef NextSibling(NodeRef node) const;
  NodeRef PreviousSibling(NodeRef node) const;
  std::uint32_t ChildCount(NodeRef parent = {}) const;
  // The node's position among its siblings, and the child at row (none past
  // the last). Both take constant time, in any order of calls; the first
  // call after an insertion or removal in the middle of a list of siblings
  // lists them again, once, in time linear in their number.
  std::uint32_t RowOf(NodeRef node) const;
  NodeRef ChildAt(NodeRef parent, std::uint32_t row) const;

  // Calls visit for top and every node below it in display order, with the
  // node's level below top (top at 0) and its label; visit must not change
  // the store. A top not in the tree fails with 35605.
  using Visitor = std::function<void(NodeRef node, std::size_t depth, std::string_view label)>;
  void Visit(NodeRef top, const Visitor& visit) const;

  // Called after a node's line is written, with the node's level (0 at the
  // left margin), to write lines of its own after it.
  using DumpHook = std::function<void(NodeRef node, std::size_t depth, std::string& out)>;
  // Every node of the tree (or of from's subtree, from at the left margin)
  // in display order, one a line: two blanks per level, then the label, a
  // line break inside it written as the two characters "\n".
  std::string DumpText(NodeRef from = {}, const DumpHook& after = {}) const;

  // The store as a view reads it; its observer is told of every change, each
  // Begin before the store changes, with the rows a view knows.
  hosting::OutlineSource& Outline() noexcept { return *this; }
  const hosting::OutlineSource& Outline() const noexcept { return *this; }

  // While node's subtree is deferred, a view sees node as a leaf and is told
  // nothing of what happens below it; ShowDeferred then tells it of node's
  // rows in one insertion. Deferring another node first shows the one
  // deferred before; a deferred node that goes simply stops being deferred.
  void DeferSubtree(NodeRef node);
  void ShowDeferred() noexcept;

  // Where the outline finds its notes and tooltips; null for none. notes
  // must outlive the store or be taken back first.
  void SetNotes(const NodeNotes* notes) noexcept { m_Notes = notes; }
  // Where the outline finds its values, paths and JSON; null for none.
  // forms must outlive the store or be taken back first.
  void SetForms(const NodeForms* forms) noexcept { m_Forms = forms; }

  // What the store holds: every byte reserved for nodes and labels, and the
  // bytes of the labels themselves.
  std::size_t ReservedBytes() const noexcept;
  std::size_t LabelBytes() const noexcept { return m_Texts.LiveBytes(); }

 private:
  struct Node;
  using NodeIndex = hosting::OutlineSource::NodeIndex;
  static constexpr std::uint32_t kNil = UINT32_MAX;
  static constexpr std::uint32_t kTop = 0;  // the invisible parent of the roots

  Node& At(std::uint32_t index) const noexcept;
  // The index of node, failing with 35605 when it is not in the tree.
  std::uint32_t Resolve(NodeRef node) const;
  // As Resolve, none giving the top level.
  std::uint32_t ResolveParent(NodeRef parent) const;
  NodeRef RefOf(std::uint32_t index) const noexcept;

  bool IsInTree(NodeRef node) const noexcept;  // Contains, inline
  // The node, or null when it is not in the tree.
  Node* Live(NodeRef node) const noexcept;
  std::uint32_t AllocateNode();
  // Adds a node labelled with the parts of label one after another under
  // parent, before before (kNil: last).
  template <class... Parts>
  NodeRef Place(std::uint32_t parent, std::uint32_t before, std::optional<std::string_view> key,
                const Parts&... label);
  // The same for a last child of parent without a key: AddLast, through
  // PlaceLast while no view sees parent.
  template <class... Parts>
  NodeRef AddLast(NodeRef parent, const Parts&... label);
  template <class... Parts>
  NodeRef PlaceLast(std::uint32_t parent, Node& p, const Parts&... label);
  // AddChild's every other case, out of its way.
  NodeRef AddChildAnyWay(NodeRef parent, std::string_view head, std::string_view tail);
  // AppendText's every case but an append in place at the end of the labels.
  void AppendTextAnyWay(NodeRef node, std::string_view more);
  void ReleaseNode(std::uint32_t index) noexcept;
  void Link(std::uint32_t index, std::uint32_t parent, std::uint32_t before) noexcept;
  void Unlink(std::uint32_t index) noexcept;
  void ReleaseSubtree(std::uint32_t top) noexcept;
  void DropRows(std::uint32_t parent) noexcept;
  void AppendRow(std::uint32_t parent, std::uint32_t index) noexcept;
  bool ListRows(std::uint32_t parent) const noexcept;
  std::uint32_t ChildIndex(std::uint32_t parent, std::uint32_t row) const noexcept;
  void CompactRows() const noexcept;
  std::uint32_t RowOfIndex(std::uint32_t index) const noexcept;
  // Compacts the labels when more is wasted than kept.
  void CompactTextsIfWasteful() noexcept;
  void CompactTexts() noexcept;
  // Gives node the span that edit makes of its label, and tells observers.
  template <class F>
  void EditText(NodeRef node, F&& edit);

  template <class F>
  void VisitSubtree(std::uint32_t top, bool withTop, F&& visit) const;

  // The store index a view's node index names while the view may know the node
  // (in the tree, not below a deferred node); kNil otherwise.
  std::uint32_t Visible(NodeIndex node) const noexcept;
  // Whether a change at index (a node, or the parent of a new one) is hidden
  // from the view.
  bool IsHidden(std::uint32_t index) const noexcept;
  bool IsBelowDeferred(std::uint32_t index) const noexcept;
  // Tags everything below the deferred node as hidden.
  void HideDeferred() noexcept;

  // OutlineSource
  bool Contains(NodeIndex node) const noexcept override;
  std::size_t ChildCount(NodeIndex parent) const noexcept override;
  NodeIndex ChildAt(NodeIndex parent, std::size_t row) const noexcept override;
  NodeIndex ParentOf(NodeIndex node) const noexcept override;
  std::size_t RowOf(NodeIndex node) const noexcept override;
  std::string_view Label(NodeIndex node) const noexcept override;
  std::string CopyText(NodeIndex node) const override;
  void SetObserver(hosting::OutlineObserver* observer) noexcept override;
  Note NoteOf(NodeIndex node) const noexcept override;
  std::string ToolTip(NodeIndex node) const override;
  NodeIndex NextInOrder(NodeIndex node) const noexcept override;
  LabelParts PartsOf(NodeIndex node) const noexcept override;
  std::string FormOf(NodeIndex node, Form form) const override;
  bool WriteJson(std::span<const NodeIndex> tops, const TextSink& sink) const override;
  std::uint8_t ChangeOf(NodeIndex node) const noexcept override;
  std::string_view Name(NodeIndex node) const noexcept override;

  // NOTE: const members list rows (Node::Row, Node::Table, m_Rows) through
  // these; the lists never change what a caller can observe.
  std::vector<std::unique_ptr<Node[]>> m_Blocks;
  std::uint64_t m_Used = 0;  // indices ever handed out since the last Clear, the top included
  std::uint32_t m_FreeHead = kNil;
  std::size_t m_Count = 0;
  std::uint64_t m_Removals = 0;
  std::uint32_t m_NextGeneration = 1;  // first generation of an index never used since Clear
  std::uint32_t m_MaxGeneration = 1;
  internal::TextArena m_Texts;

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> m_ByKey;
  std::unordered_map<std::uint32_t, std::string> m_KeyOf;

  // Every listed parent's children, each list ChildCount long; entries of
  // lists dropped since the last compaction are waste.
  mutable std::vector<std::uint32_t> m_Rows;
  mutable std::size_t m_DroppedRows = 0;

  const NodeNotes* m_Notes = nullptr;
  const NodeForms* m_Forms = nullptr;
  hosting::OutlineObserver* m_Observer = nullptr;
  std::uint32_t m_Deferred = kNil;  // the node whose subtree the view does not see yet
  std::uint8_t m_DeferralTag = 0;    // of the nodes added below it
};

// Defers node's subtree while it lives (a walk filling it), then shows it.
class DeferredSubtree {
 public:
  DeferredSubtree(NodeStore& nodes, NodeRef node) : m_Nodes(nodes) { m_Nodes.DeferSubtree(node); }
  ~DeferredSubtree() { m_Nodes.ShowDeferred(); }
  DeferredSubtree(const DeferredSubtree&) = delete;
  DeferredSubtree& operator=(const DeferredSubtree&) = delete;

 private:
  NodeStore& m_Nodes;
};

}  // namespace glimmeter::tree
