// What changed between two walks of a root: the subtree a root showed is
// kept, as names and values, before its nodes go (Refresh clears the tree,
// RefreshOBJ removes the root); after the root's next walk the new subtree
// is matched with it by identity, the chain of names from the root down
// (tree/node_name.h), and every node is marked changed (same identity,
// another value), added (an identity the walk before did not have) or as
// having lost children (identities that went, counted on the parent that
// stayed); every ancestor of such a node holds changes. Each node also
// keeps, across walks, how often its value changed and its last values.
//
// Kept beside the tree: no label changes, and nothing here calls an object.
// Marks stay until the root's next walk. Remove forgets a root entirely, so
// a root of the same name added later starts afresh.
//
// Example (in the control):
//   diff.Keep("bubu", root);         // before the root's nodes go
//   ... walk "bubu" again into newRoot ...
//   diff.Compare("bubu", newRoot);   // marks, history
//   diff.TakeChangesText();          // "~ bubu > StrProp: AC1 -> X\n--\n"
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "control/tree/node_store.h"
#include "control/tree/walk_marks.h"

namespace glimmeter::control {

// Values a node's history keeps at most.
inline constexpr std::size_t kHistoryValues = 8;
// Bytes of a value kept to show it again ("was: ..."); a longer value is
// kept as its start and "...", and compared whole through its hash, so that
// what is kept stays small beside the tree whatever the labels hold.
inline constexpr std::size_t kKeptValue = 80;

// The value as kept: whole up to kKeptValue bytes, else its start (cut
// between characters) and "...".
std::string_view KeptValue(std::string_view value, std::string& room);

// One root's subtree as it was: every node's name and value, in display
// order (a node's subtree is the entries up to its End).
class Snapshot {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Entry {
    std::uint64_t Hash;      // of the whole value
    std::uint32_t Text;      // the name, then the value as kept, in m_Text
    std::uint32_t NameSize;
    std::uint32_t ValueSize;
    std::uint32_t End;       // one past the last entry of the subtree
    std::uint32_t History;   // the node's history among its root's, or kNone
  };

  bool Empty() const noexcept { return m_Entries.empty(); }
  std::size_t Size() const noexcept { return m_Entries.size(); }
  const Entry& At(std::uint32_t i) const noexcept { return m_Entries[i]; }
  std::string_view Name(std::uint32_t i) const noexcept {
    return std::string_view(m_Text).substr(m_Entries[i].Text, m_Entries[i].NameSize);
  }
  // The value as kept (KeptValue).
  std::string_view Value(std::uint32_t i) const noexcept {
    return std::string_view(m_Text).substr(m_Entries[i].Text + m_Entries[i].NameSize, m_Entries[i].ValueSize);
  }
  std::size_t Bytes() const noexcept { return m_Entries.capacity() * sizeof(Entry) + m_Text.capacity(); }

 private:
  friend class SnapshotDiff;
  std::vector<Entry> m_Entries;
  std::string m_Text;
};

// The value a node shows for comparing: its label's value, and after it the
// failures of its own steps ("failed: StrProp: error 5 (Thing): gone").
std::string ComparedValue(const tree::NodeStore& nodes, const tree::WalkMarks& marks, tree::NodeRef node);

class SnapshotDiff final : public tree::NodeNotes {
 public:
  using Bits = hosting::OutlineSource::ChangeBits;
  // One value of a node's history, and the time of the walk that read it.
  struct Value {
    std::string Text;
    std::time_t When;
  };
  struct History {
    std::uint32_t Changes = 0;
    std::vector<Value> Values;  // oldest first, at most kHistoryValues
  };

  // nodes and marks must outlive the diff.
  SnapshotDiff(const tree::NodeStore& nodes, const tree::WalkMarks& marks) : m_Nodes(nodes), m_Marks(marks) {}
  SnapshotDiff(const SnapshotDiff&) = delete;
  SnapshotDiff& operator=(const SnapshotDiff&) = delete;

  // Keeps what root, the root named name, shows, for the next walk of that
  // name to be compared with; a name never walked keeps nothing.
  void Keep(std::string_view name, tree::NodeRef root);
  // Drops every history of the root named name (its next walk still compares).
  void ForgetHistory(std::string_view name);
  // Drops all that is known of the root named name.
  void Forget(std::string_view name);
  // After a walk of the root named name into root, at the time now: marks
  // what changed since the subtree kept for it, if any.
  void Compare(std::string_view name, tree::NodeRef root, std::time_t now);

  // The changes of every root compared since the last call, in the order of
  // the roots in the tree, one line an identity, then "--":
  //   ~ bubu > StrProp: AC1 -> CHANGED STRING
  //   + bubu > CollProp > _cTest2Table(Collection) > Item(6)
  //   - bubu > CollProp > _cTest2Table(Collection) > Item(7)
  std::string TakeChangesText();

  // What changed at node since its root's walk before (ChangeBits); 0 for
  // a node not marked or not in the store.
  std::uint8_t ChangeOf(tree::NodeRef node) const noexcept override;
  // "was: AC1", "changed 3 times: 12 -> 13 -> 15 -> 20" and the times,
  // "3 entries removed since the last refresh"; empty for none.
  std::string ToolTip(tree::NodeRef node) const override;
  hosting::OutlineSource::Note NoteOf(tree::NodeRef) const noexcept override { return hosting::OutlineSource::Note::None; }
  // The node's history; none for a node whose value never changed.
  std::optional<History> HistoryOf(tree::NodeRef node) const;
  // Entries that went from below node since the walk before.
  std::size_t RemovedBelow(tree::NodeRef node) const;

  // Bytes held for marks, snapshots and histories.
  std::size_t Bytes() const noexcept;

 private:
  struct Mark {
    std::uint32_t Generation = 0;
    std::uint32_t Old = Snapshot::kNone;  // the entry of the walk before
    std::uint32_t History = Snapshot::kNone;
    std::uint8_t Bits = 0;
  };
  // A history as kept: its values' text in the root's HistoryText, the
  // last kHistoryValues of them in a ring, so that no value is an
  // allocation of its own.
  struct Stored {
    struct Ref {
      std::uint32_t At;
      std::uint32_t Size;
      std::time_t When;
    };
    std::uint32_t Changes = 0;
    std::uint8_t Count = 0;  // values held
    std::uint8_t First = 0;  // the oldest one's place in Values
    Ref Values[kHistoryValues];
  };
  struct RootState {
    Snapshot Kept;  // compared with at the next walk
    Snapshot Was;   // the walk before the last, which the marks refer to
    std::vector<bool> Matched;  // by entry of Was
    std::vector<Stored> Histories;  // by number, kept in place across walks
    std::vector<std::uint32_t> FreeHistories;  // numbers of nodes gone, for reuse
    std::string HistoryText;
    std::size_t HistoryLive = 0;  // bytes of HistoryText that values use
    std::time_t LastWalk = 0;
    bool Unreported = false;
  };

  // root's subtree, about expected nodes.
  Snapshot Take(tree::NodeRef root, std::size_t expected) const;
  const Mark* MarkOf(tree::NodeRef node) const noexcept;
  // Adds a value to h, the oldest going when it has all it keeps.
  static void Record(RootState& state, Stored& h, std::string_view text, std::time_t when);
  // Gives back the room of values gone, when it is most of the text.
  static void CompactHistories(RootState& state);
  Mark& MarkAt(tree::NodeRef node);
  // The state of the root node belongs to; null for none.
  const RootState* StateOf(tree::NodeRef node) const;
  // Appends the lines of a node and what is below it to out.
  void AppendChanges(const RootState& state, tree::NodeRef root, std::string& out) const;

  const tree::NodeStore& m_Nodes;
  const tree::WalkMarks& m_Marks;
  std::vector<Mark> m_ByIndex;
  std::unordered_map<std::string, RootState> m_Roots;
};

}  // namespace glimmeter::control
