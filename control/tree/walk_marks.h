// Walk marks: why a node's subtree is shorter than the walk's rules would
// make it, kept beside the node store and never in a label. A walk stops at
// its node limit, at the depth limit, at an object already on its path, or
// where a step failed; each such place gets a mark on the node it concerns.
// A node's marks go when the node leaves the store; the store knows nothing
// of them.
//
// Example:
//   WalkMarks marks(nodes);
//   marks.Add(node, WalkMark::Cycle("bubu > Next"));
//   Reason(marks.Of(node)[0]);    // "Same object as bubu > Next"
//   marks.DumpText();             // the store's dump, "  ! cycle: bubu > Next"
//                                 // after the line of node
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

#include "control/tree/node_store.h"
#include "platform/automation/names.h"
#include "platform/automation/variant.h"

namespace glimmeter::tree {

enum class MarkKind : std::uint8_t {
  NodeLimit,   // the walk of the root stopped: it had all the nodes it may have
  MemoryLimit,  // the walk stopped: its root, or the whole tree, had all the bytes it may have
  DepthLimit,  // the object is as deep as objects are walked
  Cycle,       // the object is one an ancestor already shows
  Failed,      // a step of the walk failed
};

// The step of a Failed mark.
enum class FailedStep : std::uint8_t {
  Member,        // reading the member named Name
  Count,         // a collection's Count
  Item,          // a collection's Item(Index)
  ArrayBounds,   // the bounds of an array
  ArrayElement,  // element Index of an array
};

struct WalkMark {
  MarkKind Kind = MarkKind::Failed;
  // NodeLimit: nodes a root may have; MemoryLimit: bytes of nodes and
  // labels; DepthLimit: levels of objects.
  std::uint64_t Limit = 0;
  // NodeLimit, MemoryLimit: entries (members, items, elements) of the lists
  // the walk was in when it stopped that were left without a node.
  std::uint64_t LeftOut = 0;
  // MemoryLimit: the limit is the whole tree's, not the root's.
  bool WholeTree = false;
  // Cycle: the labels from the root down to the ancestor that shows the
  // object, " > " between them. Failed: the member's name.
  std::string Name;
  FailedStep Step = FailedStep::Member;
  std::int32_t Index = 0;  // Item, ArrayElement
  // Failed: the error as the callee raised it.
  std::int32_t Number = 0;
  std::string Source;
  std::string Description;

  static WalkMark NodeLimit(std::uint64_t limit, std::uint64_t leftOut);
  static WalkMark MemoryLimit(std::uint64_t limit, bool wholeTree, std::uint64_t leftOut);
  static WalkMark DepthLimit(std::uint64_t limit);
  static WalkMark Cycle(std::string path);
  static WalkMark Failure(FailedStep step, std::string_view name, std::int32_t index, std::int32_t number,
                          std::string_view source, std::string_view description);

  friend bool operator==(const WalkMark&, const WalkMark&) = default;
};

// The mark as a sentence for a tooltip: "Walk stopped: node limit of
// 4,194,304 reached", "Walk stopped: the tree has reached its memory limit
// of 1.5 GB", "Same object as bubu > CollProp", "Reading StrProp
// failed: error -2147211505 (cTest2:StrProp Property Get): An unknown error
// has occurred!".
std::string Reason(const WalkMark& mark);
// The mark as a dump line gives it after "! ", as "kind: detail":
//   node-limit: 4194304, 105698 left out
//   memory-limit: tree 1610612736, 3 left out   (or "root": the root's own limit)
//   depth-limit: 64
//   cycle: bubu > Next
//   failed: StrProp: error 5 (cTest2): gone
// (the step of a failure: the member's name, Count, Item(3), array bounds,
// array element 3; the source in parentheses only when there is one).
std::string MarkLine(const WalkMark& mark);

class WalkMarks final {
 public:
  // nodes must outlive the marks.
  explicit WalkMarks(const NodeStore& nodes) : m_Nodes(nodes) {}
  WalkMarks(const WalkMarks&) = delete;
  WalkMarks& operator=(const WalkMarks&) = delete;

  // Gives node the mark; ignored for a node not in the store and for a mark
  // equal to one the node has.
  void Add(NodeRef node, WalkMark mark);
  // The node's marks in the order they were given; none for a node not in
  // the store.
  std::span<const WalkMark> Of(NodeRef node) const;
  // Marks held on nodes in the store.
  std::size_t Count() const noexcept;
  // True when no node has a mark; cheap, unlike Count.
  bool IsEmpty() const noexcept { return m_ByIndex.empty(); }
  // Lets go of the marks of nodes no longer in the store. Marks of a removed
  // node are never seen again whether or not this runs (a node reference is
  // never reused); it gives their memory back, as Add does now and then.
  void Prune() noexcept;

  // The store's dump (as NodeStore::DumpText), each mark on a line of its
  // own after its node's line: the node's indentation, "! ", its MarkLine,
  // a line break in it written as the two characters "\n".
  std::string DumpText() const;

 private:
  struct Entry {
    std::uint32_t Generation = 0;
    std::vector<WalkMark> Marks;
  };
  bool IsLive(std::uint32_t index, const Entry& entry) const noexcept {
    return m_Nodes.Contains(NodeRef{index, entry.Generation});
  }

  // NOTE: the store is not observed, so that a walk adding nodes pays
  // nothing for the marks; entries of removed nodes stay until a prune.
  const NodeStore& m_Nodes;
  std::unordered_map<std::uint32_t, Entry> m_ByIndex;  // by the node's index
  std::size_t m_PruneAt = 64;  // entries that make Add prune first
};

// What the walk learned of the thing each node shows: the type name, and for
// a value its automation type. Kept per node index of the store, so a walk that
// notes a node pays an index and a store; object type names are kept once.
//
// Example:
//   NodeTypes types(nodes);
//   types.SetValue(node, automation::VT_I4);           // "Long", VT_I4
//   types.SetObject(item, "cTest2");
//   types.SetName(collectionNode, "_Bag");             // no value
class NodeTypes final {
 public:
  struct Type {
    std::string Name;  // "Long", "cTest2", "Long()"
    std::optional<automation::VarType> Automation;  // for a value
  };

  // nodes must outlive the types.
  explicit NodeTypes(const NodeStore& nodes) : m_Nodes(nodes) {}
  NodeTypes(const NodeTypes&) = delete;
  NodeTypes& operator=(const NodeTypes&) = delete;

  // node, a node of the store, shows a value of type vt, named as the type
  // vt names (an object's type: SetObject).
  void SetValue(NodeRef node, automation::VarType vt) {
    Slot(node.Index) = TypeEntry{node.Generation, kNoName, static_cast<std::uint16_t>(vt)};
  }
  // node shows an object whose type is named name.
  void SetObject(NodeRef node, std::string_view name) { Set(node, static_cast<std::uint16_t>(automation::VT_DISPATCH), name); }
  // node shows something of the type named, that is no value.
  void SetName(NodeRef node, std::string_view name) { Set(node, kNoValue, name); }
  // What is known of node's type; nothing for a node not noted or not in
  // the store.
  std::optional<Type> Of(NodeRef node) const;
  // The same without copying the name, for a node of the store: the name
  // (empty for none), valid until the types next change.
  struct TypeView {
    std::string_view Name;
    std::optional<automation::VarType> Automation;
  };
  TypeView Peek(NodeRef node) const noexcept;

 private:
  static constexpr std::uint32_t kNoName = UINT32_MAX;
  static constexpr std::uint16_t kNoValue = UINT16_MAX;
  struct TypeEntry {
    std::uint32_t Generation = 0;
    std::uint32_t Name = kNoName;  // into m_Names
    std::uint16_t Vt = kNoValue;
  };
  // Entries live in blocks that never move: a tree that grows has each
  // entry's memory touched once, not copied at every doubling.
  static constexpr std::uint32_t kBlockShift = 12;
  static constexpr std::uint32_t kBlockEntries = 1u << kBlockShift;
  // Inline while name is the last one noted, as for a collection's items.
  void Set(NodeRef node, std::uint16_t vt, std::string_view name) {
    std::uint32_t id = m_LastName;
    if (id == kNoName || !automation::SameBytes(m_Names[id], name)) id = NameId(name);
    Slot(node.Index) = TypeEntry{node.Generation, id, vt};
  }
  // The id of name, noted first if new; it becomes the last name.
  std::uint32_t NameId(std::string_view name);
  TypeEntry& Slot(std::uint32_t index) {
    const std::uint32_t block = index >> kBlockShift;
    if (block != m_SlotBlock) [[unlikely]] UseBlock(block);
    return m_Slots[index & (kBlockEntries - 1)];
  }
  // Makes block, grown to if need be, the one Slot writes to.
  void UseBlock(std::uint32_t block);
  // The entry of node, if noted; null otherwise.
  const TypeEntry* EntryOf(NodeRef node) const noexcept;

  // NOTE: as for the marks, the store is not observed; an index's entry is
  // its node's only while the generations agree.
  const NodeStore& m_Nodes;
  std::vector<std::unique_ptr<TypeEntry[]>> m_Blocks;  // by node index
  // The block Slot wrote to last: a walk notes its nodes one block after
  // another.
  std::uint32_t m_SlotBlock = UINT32_MAX;
  TypeEntry* m_Slots = nullptr;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> m_Names;
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> m_NameIds;
  std::uint32_t m_LastName = kNoName;  // the items of a collection mostly share one
};

// The automation type as a tooltip writes it: "VT_I4", "VT_ARRAY | VT_BSTR".
std::string AutomationTypeText(automation::VarType vt);

// The tooltip of node: its type ("Type: Long (VT_I4)", "Type: _Bag") and the
// reason of each of its marks, one a line; empty for a node not in the
// store.
std::string ToolTip(const NodeStore& nodes, const NodeTypes& types, const WalkMarks& marks, NodeRef node);

}  // namespace glimmeter::tree
