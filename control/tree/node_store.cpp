#include "control/tree/node_store.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "control/tree/node_name.h"
#include "platform/automation/error.h"

namespace glimmeter::tree {

using automation::Raise;

namespace {

constexpr const char* kSource = "Glimmeter";
constexpr unsigned kBlockShift = 12;
constexpr std::uint32_t kNodesPerBlock = 1u << kBlockShift;
constexpr std::uint64_t kMaxIndices = std::uint64_t{UINT32_MAX};  // UINT32_MAX itself is kNil

constexpr std::uint8_t kInUse = 1;
constexpr std::uint8_t kHasKey = 2;

[[noreturn]] void RaiseOutOfMemory() { Raise(automation::kErrOutOfMemory, kSource); }

}  // namespace

// NOTE: a parent's rows live in one shared pool: Table is where its
// children's indexes start, in order, ChildCount of them, or kNil when they
// were not listed since the last insertion or removal in the middle. A
// child's Row is its position while the pool holds it there, which one read
// of the pool proves, so nothing else needs to be forgotten on a change.
// Appending to the list at the end of the pool keeps it; any other change
// drops it, and the next look-up lists the children again.
struct NodeStore::Node {
  internal::TextArena::Span Text;
  std::uint32_t Parent;
  std::uint32_t FirstChild;
  std::uint32_t LastChild;
  std::uint32_t Next;  // also the free list
  std::uint32_t Prev;
  std::uint32_t Row;
  std::uint32_t ChildCount;
  std::uint32_t Table;  // of the children's rows, in m_Rows
  std::uint32_t Generation;
  std::uint8_t Flags;
  // The deferral that added the node unseen; it is hidden while that one
  // lasts. In the padding, so free.
  std::uint8_t Deferral;
};
static_assert(sizeof(internal::TextArena::Span) == 12);

NodeStore::NodeStore() {
  static_assert(sizeof(Node) <= 52, "a node's links and label place stay small");
  m_Blocks.push_back(std::make_unique_for_overwrite<Node[]>(kNodesPerBlock));
  Clear();
}

NodeStore::~NodeStore() = default;

NodeStore::Node& NodeStore::At(std::uint32_t index) const noexcept {
  return m_Blocks[index >> kBlockShift][index & (kNodesPerBlock - 1)];
}

[[gnu::always_inline]] inline bool NodeStore::IsInTree(NodeRef node) const noexcept {
  if (!node || node.Index == kTop || node.Index >= m_Used) return false;
  const Node& n = At(node.Index);
  return (n.Flags & kInUse) != 0 && n.Generation == node.Generation;
}

bool NodeStore::Contains(NodeRef node) const noexcept { return IsInTree(node); }

[[gnu::always_inline]] inline NodeStore::Node* NodeStore::Live(NodeRef node) const noexcept {
  return IsInTree(node) ? &At(node.Index) : nullptr;
}

std::uint32_t NodeStore::Resolve(NodeRef node) const {
  if (!Contains(node)) Raise(automation::kErrNodeNotInTree, kSource);
  return node.Index;
}

std::uint32_t NodeStore::ResolveParent(NodeRef parent) const { return parent ? Resolve(parent) : kTop; }

NodeRef NodeStore::RefOf(std::uint32_t index) const noexcept {
  if (index == kNil || index == kTop) return {};
  return NodeRef{index, At(index).Generation};
}

// ---- indices ----------------------------------------------------------------

std::uint32_t NodeStore::AllocateNode() {
  std::uint32_t index;
  std::uint32_t generation;
  if (m_FreeHead != kNil) {
    index = m_FreeHead;
    m_FreeHead = At(index).Next;
    generation = At(index).Generation + 1;  // an index at the last generation is never freed for reuse
  } else {
    if (m_Used >= kMaxIndices) RaiseOutOfMemory();
    if (m_Used == std::uint64_t{m_Blocks.size()} * kNodesPerBlock) {
      try {
        m_Blocks.push_back(std::make_unique_for_overwrite<Node[]>(kNodesPerBlock));
      } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
      }
    }
    index = static_cast<std::uint32_t>(m_Used++);
    generation = m_NextGeneration;
  }
  m_MaxGeneration = std::max(m_MaxGeneration, generation);
  Node& n = At(index);
  n = Node{{}, kNil, kNil, kNil, kNil, kNil, 0, 0, kNil, generation, kInUse, 0};
  return index;
}

void NodeStore::ReleaseNode(std::uint32_t index) noexcept {
  Node& n = At(index);
  m_Texts.Release(n.Text);
  n.Text = {};
  if (n.Flags & kHasKey) {
    auto it = m_KeyOf.find(index);
    m_ByKey.erase(it->second);
    m_KeyOf.erase(it);
  }
  n.Flags = 0;
  DropRows(index);
  if (n.Generation != UINT32_MAX) {
    n.Next = m_FreeHead;
    m_FreeHead = index;
  }
}

// ---- shape ------------------------------------------------------------------

void NodeStore::Link(std::uint32_t index, std::uint32_t parent, std::uint32_t before) noexcept {
  Node& n = At(index);
  Node& p = At(parent);
  n.Parent = parent;
  if (before == kNil) {
    n.Prev = p.LastChild;
    n.Next = kNil;
    if (p.LastChild != kNil) {
      At(p.LastChild).Next = index;
    } else {
      p.FirstChild = index;
    }
    p.LastChild = index;
    AppendRow(parent, index);
  } else {
    Node& b = At(before);
    n.Next = before;
    n.Prev = b.Prev;
    if (b.Prev != kNil) {
      At(b.Prev).Next = index;
    } else {
      p.FirstChild = index;
    }
    b.Prev = index;
    DropRows(parent);
  }
  ++p.ChildCount;
  ++m_Count;
}

void NodeStore::Unlink(std::uint32_t index) noexcept {
  Node& n = At(index);
  Node& p = At(n.Parent);
  if (n.Prev != kNil) {
    At(n.Prev).Next = n.Next;
  } else {
    p.FirstChild = n.Next;
  }
  if (n.Next != kNil) {
    At(n.Next).Prev = n.Prev;
  } else {
    p.LastChild = n.Prev;
  }
  if (n.Next != kNil) {
    DropRows(n.Parent);
  } else if (p.Table != kNil) {
    // The last row goes; the others keep theirs.
    if (p.Table + p.ChildCount == m_Rows.size()) {
      m_Rows.pop_back();
    } else {
      ++m_DroppedRows;
    }
  }
  --p.ChildCount;
  n.Parent = n.Next = n.Prev = kNil;
}

// Releases top, already unlinked, and everything below it, without recursion:
// always the first leaf of what is left.
void NodeStore::ReleaseSubtree(std::uint32_t top) noexcept {
  std::uint32_t cur = top;
  for (;;) {
    while (At(cur).FirstChild != kNil) cur = At(cur).FirstChild;
    --m_Count;
    if (cur == top) {
      ReleaseNode(cur);
      return;
    }
    const std::uint32_t parent = At(cur).Parent;
    At(parent).FirstChild = At(cur).Next;
    ReleaseNode(cur);
    cur = parent;
  }
}

// Before parent's list of children changes other than at its end.
void NodeStore::DropRows(std::uint32_t parent) noexcept {
  Node& p = At(parent);
  if (p.Table == kNil) return;
  if (p.Table + p.ChildCount == m_Rows.size()) {
    m_Rows.resize(p.Table);
  } else {
    m_DroppedRows += p.ChildCount;
  }
  p.Table = kNil;
}

// Called after index became parent's last child, ChildCount not yet counted.
void NodeStore::AppendRow(std::uint32_t parent, std::uint32_t index) noexcept {
  Node& p = At(parent);
  if (p.Table == kNil) return;
  if (p.Table + p.ChildCount == m_Rows.size()) {
    try {
      m_Rows.push_back(index);
      At(index).Row = p.ChildCount;
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  DropRows(parent);
}

// Lists parent's children in the pool, giving each its row. False when there
// is no memory for the list; rows are then counted along the links.
bool NodeStore::ListRows(std::uint32_t parent) const noexcept {
  Node& p = At(parent);
  if (p.Table != kNil) return true;
  if (m_DroppedRows > 4096 && m_DroppedRows >= m_Rows.size() / 2) CompactRows();
  const std::size_t at = m_Rows.size();
  if (at + p.ChildCount >= kNil) return false;
  try {
    for (std::uint32_t c = p.FirstChild; c != kNil; c = At(c).Next) m_Rows.push_back(c);
  } catch (const std::bad_alloc&) {
    m_Rows.resize(at);
    return false;
  }
  for (std::uint32_t row = 0; row < p.ChildCount; ++row) At(m_Rows[at + row]).Row = row;
  p.Table = static_cast<std::uint32_t>(at);
  return true;
}

// Moves the lists still in use to the front of the pool, in their order.
// A list starts where its first entry's parent says its table starts.
void NodeStore::CompactRows() const noexcept {
  std::size_t to = 0;
  for (std::size_t from = 0; from < m_Rows.size();) {
    const std::uint32_t parent = At(m_Rows[from]).Parent;
    if (parent != kNil && parent < m_Used && (At(parent).Flags & kInUse) && At(parent).Table == from) {
      Node& p = At(parent);
      if (to != from) std::copy_n(m_Rows.begin() + static_cast<std::ptrdiff_t>(from), p.ChildCount,
                                  m_Rows.begin() + static_cast<std::ptrdiff_t>(to));
      p.Table = static_cast<std::uint32_t>(to);
      to += p.ChildCount;
      from += p.ChildCount;
    } else {
      ++from;
    }
  }
  m_Rows.resize(to);
  m_DroppedRows = 0;
}

std::uint32_t NodeStore::RowOfIndex(std::uint32_t index) const noexcept {
  const Node& n = At(index);
  const Node& p = At(n.Parent);
  if (n.Prev == kNil) return 0;
  if (n.Next == kNil) return p.ChildCount - 1;
  if (p.Table != kNil && n.Row < p.ChildCount && m_Rows[p.Table + n.Row] == index) return n.Row;
  if (ListRows(n.Parent)) return n.Row;
  std::uint32_t row = 0;
  for (std::uint32_t c = n.Prev; c != kNil; c = At(c).Prev) ++row;
  return row;
}

// ---- operations ---------------------------------------------------------------

// Inlined into every caller: Add is the host's every insertion.
template <class... Parts>
[[gnu::always_inline]] inline NodeRef NodeStore::Place(std::uint32_t parent, std::uint32_t before,
                                                       std::optional<std::string_view> key, const Parts&... label) {
  if (key && m_ByKey.find(*key) != m_ByKey.end()) Raise(automation::kErrKeyNotUnique, kSource);

  // Everything that can fail comes before the node is linked.
  const std::uint32_t index = AllocateNode();
  try {
    At(index).Text = m_Texts.Store(label...);
    if (key) {
      auto [it, inserted] = m_ByKey.emplace(std::string(*key), index);
      try {
        m_KeyOf.emplace(index, it->first);
      } catch (...) {
        m_ByKey.erase(it);
        throw;
      }
      At(index).Flags |= kHasKey;
    }
  } catch (const std::exception&) {
    ReleaseNode(index);
    RaiseOutOfMemory();
  }

  // Without a view nothing needs hiding: one that comes during a deferral
  // hides the subtree then (SetObserver).
  hosting::OutlineObserver* observer = m_Observer;
  if (observer && IsHidden(parent)) {
    At(index).Deferral = m_DeferralTag;
    observer = nullptr;
  }
  if (observer) {
    const std::uint32_t row = before == kNil ? At(parent).ChildCount : RowOfIndex(before);
    observer->NodesInserting(RefOf(parent).Id(), row, row);
  }
  Link(index, parent, before);
  if (observer) observer->NodesInserted();
  return RefOf(index);
}

// A last child without a key while no view sees it (a walk's every node, a
// host's every child): what Place does, with the whole of its work inline.
// parent is in the tree.
template <class... Parts>
[[gnu::always_inline]] inline NodeRef NodeStore::PlaceLast(std::uint32_t parent, Node& p, const Parts&... label) {
  // A fresh index in the last block (AllocateNode's common way) cannot
  // fail: the label goes first and the node is written whole after it. Any
  // other index is taken first, as Place takes it.
  std::uint32_t index = kNil;
  if (m_FreeHead != kNil || m_Used >= std::uint64_t{m_Blocks.size()} * kNodesPerBlock) [[unlikely]]
    index = AllocateNode();
  internal::TextArena::Span text;
  try {
    text = m_Texts.StoreParts(label...);
  } catch (const std::exception&) {
    // As in Place, the index taken goes back.
    ReleaseNode(index != kNil ? index : AllocateNode());
    RaiseOutOfMemory();
  }
  const std::uint32_t last = p.LastChild;
  const std::uint8_t deferral = m_Observer ? m_DeferralTag : 0;  // a view's, then hidden
  std::uint32_t generation;
  if (index == kNil) [[likely]] {
    // Never above m_MaxGeneration.
    index = static_cast<std::uint32_t>(m_Used++);
    generation = m_NextGeneration;
  } else {
    generation = At(index).Generation;
  }
  Node* const n = &At(index);
  // NOTE: every place is found before the first store, which may alias them.
  std::uint32_t& toNew = last != kNil ? At(last).Next : p.FirstChild;
  *n = Node{text, parent, kNil, kNil, kNil, last, 0, 0, kNil, generation, kInUse, deferral};
  toNew = index;
  p.LastChild = index;
  if (p.Table != kNil) AppendRow(parent, index);
  ++p.ChildCount;
  ++m_Count;
  return NodeRef{index, generation};
}

template <class... Parts>
[[gnu::always_inline]] inline NodeRef NodeStore::AddLast(NodeRef parent, const Parts&... label) {
  Node* const p = Live(parent);
  if (!p) [[unlikely]] Resolve(parent);  // raises 35605
  // A view that sees the parent is told of the node.
  if (m_Observer && !IsHidden(parent.Index)) [[unlikely]]
    return Place(parent.Index, kNil, std::nullopt, label...);
  return PlaceLast(parent.Index, *p, label...);
}

NodeRef NodeStore::Add(NodeRef relative, std::optional<Relationship> relationship,
                       std::optional<std::string_view> key, std::string_view text) {
  // A child without a key, a host's common add, goes the way of the walk's
  // own nodes.
  if (relationship == Relationship::Child && relative && !key) return AddChild(relative, text, {});
  if (relationship &&
      (static_cast<std::int32_t>(*relationship) < 0 || static_cast<std::int32_t>(*relationship) > 4)) {
    Raise(automation::kErrInvalidProcedureCall, kSource);
  }
  const Relationship how = relationship.value_or(relative ? Relationship::Next : Relationship::Last);
  std::uint32_t rel = kNil;
  std::uint32_t parent = kTop;
  if (relative) {
    rel = Resolve(relative);
    parent = At(rel).Parent;
  } else if (how != Relationship::First && how != Relationship::Last) {
    Raise(automation::kErrInvalidProcedureCall, kSource, "This relationship needs a relative node");
  }
  std::uint32_t before = kNil;  // the new node goes before this one, or last
  switch (how) {
    case Relationship::First:
      before = At(parent).FirstChild;
      break;
    case Relationship::Last:
      break;
    case Relationship::Next:
      before = At(rel).Next;
      break;
    case Relationship::Previous:
      before = rel;
      break;
    case Relationship::Child:
      parent = rel;
      break;
  }
  return Place(parent, before, key, text);
}

NodeRef NodeStore::AddChild(NodeRef parent, std::string_view head, std::string_view tail) {
  // A walk's every node: what PlaceLast does for a fresh index, a label
  // that fits the current block and a parent without rows listed, with no
  // call on the way, so that no register needs saving. Any other case goes
  // the whole way.
  Node* const p = Live(parent);
  internal::TextArena::Span text;
  if (p && !(m_Observer && !IsHidden(parent.Index)) && m_FreeHead == kNil && p->Table == kNil &&
      m_Used < std::uint64_t{m_Blocks.size()} * kNodesPerBlock && m_Texts.TryStoreParts(text, head, tail)) [[likely]] {
    const std::uint32_t last = p->LastChild;
    const std::uint8_t deferral = m_Observer ? m_DeferralTag : 0;  // a view's, then hidden
    const auto index = static_cast<std::uint32_t>(m_Used++);
    const std::uint32_t generation = m_NextGeneration;
    Node* const n = &At(index);
    // NOTE: every place is found before the first store, which may alias them.
    std::uint32_t& toNew = last != kNil ? At(last).Next : p->FirstChild;
    *n = Node{text, parent.Index, kNil, kNil, kNil, last, 0, 0, kNil, generation, kInUse, deferral};
    toNew = index;
    p->LastChild = index;
    ++p->ChildCount;
    ++m_Count;
    return NodeRef{index, generation};
  }
  return AddChildAnyWay(parent, head, tail);
}

[[gnu::noinline]] NodeRef NodeStore::AddChildAnyWay(NodeRef parent, std::string_view head, std::string_view tail) {
  return AddLast(parent, head, tail);
}

NodeRef NodeStore::AddChild(NodeRef parent, std::string_view head, std::string_view mid, std::string_view tail) {
  return AddLast(parent, head, mid, tail);
}

void NodeStore::Remove(NodeRef node) {
  const std::uint32_t index = Resolve(node);
  hosting::OutlineObserver* observer = IsBelowDeferred(index) ? nullptr : m_Observer;
  if (observer) {
    const std::uint32_t row = RowOfIndex(index);
    observer->NodesRemoving(RefOf(At(index).Parent).Id(), row, row);
  }
  Unlink(index);
  ReleaseSubtree(index);
  ++m_Removals;
  if (m_Deferred != kNil && !(At(m_Deferred).Flags & kInUse)) m_Deferred = kNil;
  if (observer) observer->NodesRemoved();
  CompactTextsIfWasteful();
}

void NodeStore::Remove(std::string_view key) {
  auto it = m_ByKey.find(key);
  if (it == m_ByKey.end()) Raise(automation::kErrElementNotFound, kSource);
  Remove(RefOf(it->second));
}

void NodeStore::Clear() noexcept {
  if (m_Observer) m_Observer->Resetting();
  m_Deferred = kNil;
  m_Blocks.resize(1);
  m_Texts = internal::TextArena();
  m_ByKey.clear();
  m_KeyOf.clear();
  m_FreeHead = kNil;
  m_Count = 0;
  ++m_Removals;
  m_Rows = {};
  m_DroppedRows = 0;
  // Indices start above every generation handed out so far, so that no
  // reference from before Clear matches a node made after it.
  m_NextGeneration = m_MaxGeneration == UINT32_MAX ? 1 : m_MaxGeneration + 1;
  m_MaxGeneration = m_NextGeneration;
  At(kTop) = Node{{}, kNil, kNil, kNil, kNil, kNil, 0, 0, kNil, 0, kInUse, 0};
  m_Used = 1;
  if (m_Observer) m_Observer->ResetDone();
}

NodeRef NodeStore::Find(std::string_view key) const {
  auto it = m_ByKey.find(key);
  return it == m_ByKey.end() ? NodeRef{} : RefOf(it->second);
}

std::optional<std::string> NodeStore::Key(NodeRef node) const {
  const std::uint32_t index = Resolve(node);
  if (!(At(index).Flags & kHasKey)) return std::nullopt;
  return m_KeyOf.at(index);
}

// ---- labels -------------------------------------------------------------------

std::string NodeStore::Text(NodeRef node) const { return std::string(m_Texts.View(At(Resolve(node)).Text)); }
std::string_view NodeStore::TextView(NodeRef node) const { return m_Texts.View(At(Resolve(node)).Text); }

inline void NodeStore::CompactTextsIfWasteful() noexcept {
  if (m_Texts.NeedsCompaction()) CompactTexts();
}

template <class F>
[[gnu::noinline]] void NodeStore::EditText(NodeRef node, F&& edit) {
  Node& n = At(Resolve(node));
  try {
    n.Text = edit(n.Text);
  } catch (const std::exception&) {
    RaiseOutOfMemory();
  }
  if (m_Observer && !IsBelowDeferred(node.Index)) m_Observer->LabelChanged(node.Id());
  CompactTextsIfWasteful();
}

void NodeStore::SetText(NodeRef node, std::string_view text) {
  EditText(node, [&](internal::TextArena::Span s) { return m_Texts.Replace(s, text); });
}

void NodeStore::AppendText(NodeRef node, std::string_view more) {
  // A walk's appends, mostly: no view to tell, the label at hand.
  Node* const n = Live(node);
  if (n && !(m_Observer && !IsBelowDeferred(node.Index)) && m_Texts.TryAppend(n->Text, more)) [[likely]] {
    CompactTextsIfWasteful();
    return;
  }
  AppendTextAnyWay(node, more);
}

// Out of AppendText's way: its common case saves fewer registers.
[[gnu::noinline]] void NodeStore::AppendTextAnyWay(NodeRef node, std::string_view more) {
  EditText(node, [&](internal::TextArena::Span s) { return m_Texts.Append(s, more); });
}

// Moves every label into a fresh arena; it is skipped when there is no
// memory for the copy.
void NodeStore::CompactTexts() noexcept {
  try {
    internal::TextArena fresh;
    std::vector<internal::TextArena::Span> spans(static_cast<std::size_t>(m_Used));
    for (std::uint32_t i = 1; i < m_Used; ++i) {
      if (At(i).Flags & kInUse) spans[i] = fresh.Store(m_Texts.View(At(i).Text));
    }
    for (std::uint32_t i = 1; i < m_Used; ++i) {
      if (At(i).Flags & kInUse) At(i).Text = spans[i];
    }
    m_Texts = std::move(fresh);
  } catch (const std::exception&) {
  }
}

// ---- navigation ---------------------------------------------------------------

NodeRef NodeStore::Parent(NodeRef node) const { return RefOf(At(Resolve(node)).Parent); }
NodeRef NodeStore::FirstChild(NodeRef parent) const { return RefOf(At(ResolveParent(parent)).FirstChild); }
NodeRef NodeStore::LastChild(NodeRef parent) const { return RefOf(At(ResolveParent(parent)).LastChild); }
NodeRef NodeStore::NextSibling(NodeRef node) const { return RefOf(At(Resolve(node)).Next); }
NodeRef NodeStore::PreviousSibling(NodeRef node) const { return RefOf(At(Resolve(node)).Prev); }
std::uint32_t NodeStore::ChildCount(NodeRef parent) const { return At(ResolveParent(parent)).ChildCount; }
std::uint32_t NodeStore::RowOf(NodeRef node) const { return RowOfIndex(Resolve(node)); }

NodeRef NodeStore::ChildAt(NodeRef parent, std::uint32_t row) const {
  const std::uint32_t pIndex = ResolveParent(parent);
  return row < At(pIndex).ChildCount ? RefOf(ChildIndex(pIndex, row)) : NodeRef{};
}

std::uint32_t NodeStore::ChildIndex(std::uint32_t parent, std::uint32_t row) const noexcept {
  const Node& p = At(parent);
  if (row == 0) return p.FirstChild;
  if (row == p.ChildCount - 1) return p.LastChild;
  if (ListRows(parent)) return m_Rows[p.Table + row];
  std::uint32_t at = p.FirstChild;
  for (std::uint32_t i = 0; i < row; ++i) at = At(at).Next;
  return at;
}

// ---- text form ----------------------------------------------------------------

template <class F>
void NodeStore::VisitSubtree(std::uint32_t top, bool withTop, F&& visit) const {
  std::size_t depth = 0;
  if (withTop) {
    visit(top, depth);
    ++depth;
  }
  std::uint32_t cur = At(top).FirstChild;
  while (cur != kNil) {
    visit(cur, depth);
    if (At(cur).FirstChild != kNil) {
      cur = At(cur).FirstChild;
      ++depth;
      continue;
    }
    while (At(cur).Next == kNil) {
      cur = At(cur).Parent;
      if (cur == top) return;
      --depth;
    }
    cur = At(cur).Next;
  }
}

void AppendOneLine(std::string& out, std::string_view text) {
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    out.append(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    out.append("\\n");
    start = lf + 1;
  }
}

void NodeStore::Visit(NodeRef top, const Visitor& visit) const {
  VisitSubtree(Resolve(top), true, [&](std::uint32_t index, std::size_t depth) {
    visit(RefOf(index), depth, m_Texts.View(At(index).Text));
  });
}

std::string NodeStore::DumpText(NodeRef from, const DumpHook& after) const {
  const std::uint32_t top = ResolveParent(from);
  std::string out;
  if (top == kTop) out.reserve(m_Texts.LiveBytes() + 8 * m_Count);
  VisitSubtree(top, top != kTop, [&](std::uint32_t index, std::size_t depth) {
    out.append(2 * depth, ' ');
    AppendOneLine(out, m_Texts.View(At(index).Text));
    out.push_back('\n');
    if (after) after(RefOf(index), depth, out);
  });
  return out;
}

// ---- the view's side -------------------------------------------------------------

bool NodeStore::IsBelowDeferred(std::uint32_t index) const noexcept {
  return m_Deferred != kNil && At(index).Deferral == m_DeferralTag;
}

bool NodeStore::IsHidden(std::uint32_t index) const noexcept { return index == m_Deferred || IsBelowDeferred(index); }

void NodeStore::HideDeferred() noexcept {
  VisitSubtree(m_Deferred, false, [&](std::uint32_t i, std::size_t) { At(i).Deferral = m_DeferralTag; });
}

void NodeStore::SetObserver(hosting::OutlineObserver* observer) noexcept {
  if (observer && !m_Observer && m_Deferred != kNil) HideDeferred();
  m_Observer = observer;
}

void NodeStore::DeferSubtree(NodeRef node) {
  const std::uint32_t index = Resolve(node);
  ShowDeferred();
  // Children the view knows already leave its sight until the subtree shows.
  const std::uint32_t count = At(index).ChildCount;
  if (m_Observer && count > 0) m_Observer->NodesRemoving(node.Id(), 0, count - 1);
  // A fresh tag hides what this deferral adds; nodes keep their tag after
  // it, so showing them costs nothing. Once every tag is used, all clear.
  if (++m_DeferralTag == 0) {
    for (std::uint32_t i = 0; i < m_Used; ++i) At(i).Deferral = 0;
    m_DeferralTag = 1;
  }
  m_Deferred = index;
  HideDeferred();
  if (m_Observer && count > 0) m_Observer->NodesRemoved();
}

void NodeStore::ShowDeferred() noexcept {
  if (m_Deferred == kNil) return;
  const std::uint32_t index = m_Deferred;
  const std::uint32_t count = At(index).ChildCount;
  if (m_Observer && count > 0) m_Observer->NodesInserting(RefOf(index).Id(), 0, count - 1);
  m_Deferred = kNil;
  if (m_Observer && count > 0) m_Observer->NodesInserted();
}

std::uint32_t NodeStore::Visible(NodeIndex node) const noexcept {
  const NodeRef ref = NodeRef::FromId(node);
  if (!Contains(ref) || IsBelowDeferred(ref.Index)) return kNil;
  return ref.Index;
}

bool NodeStore::Contains(NodeIndex node) const noexcept { return Visible(node) != kNil; }

std::size_t NodeStore::ChildCount(NodeIndex parent) const noexcept {
  const std::uint32_t p = parent == kNoNode ? kTop : Visible(parent);
  return p == kNil || p == m_Deferred ? 0 : At(p).ChildCount;
}

NodeStore::NodeIndex NodeStore::ChildAt(NodeIndex parent, std::size_t row) const noexcept {
  if (row >= ChildCount(parent)) return kNoNode;
  const std::uint32_t p = parent == kNoNode ? kTop : parent & UINT32_MAX;
  return RefOf(ChildIndex(p, static_cast<std::uint32_t>(row))).Id();
}

NodeStore::NodeIndex NodeStore::ParentOf(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  return n == kNil ? kNoNode : RefOf(At(n).Parent).Id();
}

std::size_t NodeStore::RowOf(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  return n == kNil ? 0 : RowOfIndex(n);
}

std::string_view NodeStore::Label(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  return n == kNil ? std::string_view() : m_Texts.View(At(n).Text);
}

std::string NodeStore::CopyText(NodeIndex node) const {
  if (node == kNoNode) return DumpText();
  const std::uint32_t n = Visible(node);
  return n == kNil ? std::string() : DumpText(RefOf(n));
}

hosting::OutlineSource::Note NodeStore::NoteOf(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  return n == kNil || !m_Notes ? Note::None : m_Notes->NoteOf(RefOf(n));
}

std::string NodeStore::ToolTip(NodeIndex node) const {
  const std::uint32_t n = Visible(node);
  return n == kNil || !m_Notes ? std::string() : m_Notes->ToolTip(RefOf(n));
}

NodeStore::NodeIndex NodeStore::NextInOrder(NodeIndex node) const noexcept {
  std::uint32_t at = kTop;
  if (node != kNoNode) {
    at = Visible(node);
    if (at == kNil) return kNoNode;
  }
  // The deferred node shows as a leaf.
  if (at != m_Deferred && At(at).FirstChild != kNil) return RefOf(At(at).FirstChild).Id();
  for (; at != kTop; at = At(at).Parent)
    if (At(at).Next != kNil) return RefOf(At(at).Next).Id();
  return kNoNode;
}

hosting::OutlineSource::LabelParts NodeStore::PartsOf(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  if (n == kNil) return {};
  if (!m_Forms) return {m_Texts.View(At(n).Text).size(), 0, false};
  return m_Forms->PartsOf(RefOf(n));
}

std::string NodeStore::FormOf(NodeIndex node, Form form) const {
  const std::uint32_t n = Visible(node);
  return n == kNil || !m_Forms ? std::string() : m_Forms->FormOf(RefOf(n), form);
}

bool NodeStore::WriteJson(std::span<const NodeIndex> tops, const TextSink& sink) const {
  if (!m_Forms) return false;
  std::vector<NodeRef> refs;
  if (tops.empty()) {
    for (std::uint32_t r = At(kTop).FirstChild; r != kNil; r = At(r).Next) refs.push_back(RefOf(r));
  } else {
    refs.reserve(tops.size());
    for (NodeIndex top : tops)
      if (const std::uint32_t n = Visible(top); n != kNil) refs.push_back(RefOf(n));
  }
  m_Forms->WriteJson(refs, sink);
  return true;
}

std::uint8_t NodeStore::ChangeOf(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  return n == kNil || !m_Notes ? 0 : m_Notes->ChangeOf(RefOf(n));
}

std::string_view NodeStore::Name(NodeIndex node) const noexcept {
  const std::uint32_t n = Visible(node);
  if (n == kNil) return {};
  return NodeName(m_Texts.View(At(n).Text), At(n).Parent == kTop);
}

// ---- figures ----------------------------------------------------------------------

std::size_t NodeStore::ReservedBytes() const noexcept {
  return m_Blocks.size() * kNodesPerBlock * sizeof(Node) + m_Blocks.capacity() * sizeof(m_Blocks[0]) +
         m_Rows.capacity() * sizeof(m_Rows[0]) + m_Texts.ReservedBytes();
}

}  // namespace glimmeter::tree
