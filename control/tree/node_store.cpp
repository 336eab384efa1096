#include "control/tree/node_store.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/automation/error.h"

namespace glimmeter::tree {

using automation::Raise;

namespace {

constexpr const char* kSource = "Glimmeter";
constexpr unsigned kBlockShift = 12;
constexpr std::uint32_t kNodesPerBlock = 1u << kBlockShift;
constexpr std::uint64_t kMaxSlots = std::uint64_t{UINT32_MAX};  // UINT32_MAX itself is kNil

constexpr std::uint8_t kInUse = 1;
constexpr std::uint8_t kHasKey = 2;

[[noreturn]] void RaiseOutOfMemory() { Raise(automation::kErrOutOfMemory, kSource); }

}  // namespace

// NOTE: a child's Row is its position while its RowVersion equals its
// parent's RowsVersion. An append keeps every row; an insertion or removal
// that moves siblings moves the version on, and RowOf / ChildAt count rows
// again where they are asked, from the nearest row still known.
struct NodeStore::Node {
  internal::TextArena::Span Text;
  std::uint32_t Parent;
  std::uint32_t FirstChild;
  std::uint32_t LastChild;
  std::uint32_t Next;  // also the free list
  std::uint32_t Prev;
  std::uint32_t Row;
  std::uint32_t RowVersion;
  std::uint32_t ChildCount;
  std::uint32_t RowsVersion;  // of the children's rows
  std::uint32_t Generation;
  std::uint8_t Flags;
};
static_assert(sizeof(internal::TextArena::Span) == 12);

NodeStore::NodeStore() {
  static_assert(sizeof(Node) <= 56, "a node's links and label place stay small");
  m_Blocks.push_back(std::make_unique_for_overwrite<Node[]>(kNodesPerBlock));
  Clear();
}

NodeStore::~NodeStore() = default;

NodeStore::Node& NodeStore::At(std::uint32_t index) const noexcept {
  return m_Blocks[index >> kBlockShift][index & (kNodesPerBlock - 1)];
}

bool NodeStore::Contains(NodeRef node) const noexcept {
  if (!node || node.Index == kTop || node.Index >= m_Used) return false;
  const Node& n = At(node.Index);
  return (n.Flags & kInUse) != 0 && n.Generation == node.Generation;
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

// ---- slots ------------------------------------------------------------------

std::uint32_t NodeStore::AllocateNode() {
  std::uint32_t index;
  std::uint32_t generation;
  if (m_FreeHead != kNil) {
    index = m_FreeHead;
    m_FreeHead = At(index).Next;
    generation = At(index).Generation + 1;  // a slot at the last generation is never freed for reuse
  } else {
    if (m_Used >= kMaxSlots) RaiseOutOfMemory();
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
  n = Node{{}, kNil, kNil, kNil, kNil, kNil, 0, 0, 0, 0, generation, kInUse};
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
  if (m_CursorParent == index || m_Cursor == index) m_Cursor = m_CursorParent = kNil;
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
    n.Row = p.ChildCount;
    n.RowVersion = p.RowsVersion;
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
    ForgetRows(parent);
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
  if (n.Next != kNil) ForgetRows(n.Parent);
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

void NodeStore::ForgetRows(std::uint32_t parent) noexcept {
  Node& p = At(parent);
  // Every version a child may hold is older than the new one, unless the
  // count wraps: then all rows are counted afresh under it.
  if (++p.RowsVersion == 0) {
    std::uint32_t row = 0;
    for (std::uint32_t c = p.FirstChild; c != kNil; c = At(c).Next, ++row) {
      At(c).Row = row;
      At(c).RowVersion = 0;
    }
  }
}

std::uint32_t NodeStore::RowOfIndex(std::uint32_t index) const noexcept {
  Node& n = At(index);
  const std::uint32_t version = At(n.Parent).RowsVersion;
  if (n.RowVersion == version) return n.Row;
  // Back to a row still known (or the first child), then count forward.
  std::uint32_t from = index;
  while (At(from).Prev != kNil && At(At(from).Prev).RowVersion != version) from = At(from).Prev;
  std::uint32_t row = At(from).Prev == kNil ? 0 : At(At(from).Prev).Row + 1;
  for (std::uint32_t i = from;; i = At(i).Next, ++row) {
    At(i).Row = row;
    At(i).RowVersion = version;
    if (i == index) return row;
  }
}

// ---- operations ---------------------------------------------------------------

NodeRef NodeStore::Add(NodeRef relative, std::optional<Relationship> relationship,
                       std::optional<std::string_view> key, std::string_view text) {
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
  if (key && m_ByKey.find(*key) != m_ByKey.end()) Raise(automation::kErrKeyNotUnique, kSource);

  // Everything that can fail comes before the node is linked.
  const std::uint32_t index = AllocateNode();
  try {
    At(index).Text = m_Texts.Store(text);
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

  if (!m_Observers.empty()) {
    const NodeRef parentRef = RefOf(parent);
    const std::uint32_t row = before == kNil ? At(parent).ChildCount : RowOfIndex(before);
    for (TreeObserver* o : m_Observers) o->OnBeginInsert(parentRef, row);
  }
  Link(index, parent, before);
  const NodeRef added = RefOf(index);
  for (TreeObserver* o : m_Observers) o->OnEndInsert(added);
  return added;
}

void NodeStore::Remove(NodeRef node) {
  const std::uint32_t index = Resolve(node);
  if (!m_Observers.empty()) {
    const NodeRef parentRef = RefOf(At(index).Parent);
    const std::uint32_t row = RowOfIndex(index);
    for (TreeObserver* o : m_Observers) o->OnBeginRemove(node, parentRef, row);
  }
  Unlink(index);
  ReleaseSubtree(index);
  for (TreeObserver* o : m_Observers) o->OnEndRemove();
  CompactTextsIfWasteful();
}

void NodeStore::Remove(std::string_view key) {
  auto it = m_ByKey.find(key);
  if (it == m_ByKey.end()) Raise(automation::kErrElementNotFound, kSource);
  Remove(RefOf(it->second));
}

void NodeStore::Clear() noexcept {
  for (TreeObserver* o : m_Observers) o->OnBeginReset();
  m_Blocks.resize(1);
  m_Texts = internal::TextArena();
  m_ByKey.clear();
  m_KeyOf.clear();
  m_FreeHead = kNil;
  m_Count = 0;
  m_Cursor = m_CursorParent = kNil;
  // Slots start above every generation handed out so far, so that no
  // reference from before Clear matches a node made after it.
  m_NextGeneration = m_MaxGeneration == UINT32_MAX ? 1 : m_MaxGeneration + 1;
  m_MaxGeneration = m_NextGeneration;
  At(kTop) = Node{{}, kNil, kNil, kNil, kNil, kNil, 0, 0, 0, 0, 0, kInUse};
  m_Used = 1;
  for (TreeObserver* o : m_Observers) o->OnEndReset();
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

template <class F>
void NodeStore::EditText(NodeRef node, F&& edit) {
  Node& n = At(Resolve(node));
  try {
    n.Text = edit(n.Text);
  } catch (const std::exception&) {
    RaiseOutOfMemory();
  }
  for (TreeObserver* o : m_Observers) o->OnTextChanged(node);
  CompactTextsIfWasteful();
}

void NodeStore::SetText(NodeRef node, std::string_view text) {
  EditText(node, [&](internal::TextArena::Span s) { return m_Texts.Replace(s, text); });
}

void NodeStore::AppendText(NodeRef node, std::string_view more) {
  EditText(node, [&](internal::TextArena::Span s) { return m_Texts.Append(s, more); });
}

// Moves every label into a fresh arena when more is wasted than kept; it is
// skipped when there is no memory for the copy.
void NodeStore::CompactTextsIfWasteful() noexcept {
  if (!m_Texts.NeedsCompaction()) return;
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
  Node& p = At(pIndex);
  if (row >= p.ChildCount) return {};

  // Start from the nearest known place: the first child, the last, or the
  // child found last time while its row is known.
  std::uint32_t at = p.FirstChild;
  std::uint32_t atRow = 0;
  std::uint32_t distance = row;
  if (p.ChildCount - 1 - row < distance) {
    at = p.LastChild;
    atRow = p.ChildCount - 1;
    distance = atRow - row;
  }
  if (m_CursorParent == pIndex && m_Cursor != kNil && At(m_Cursor).RowVersion == p.RowsVersion) {
    const std::uint32_t cursorRow = At(m_Cursor).Row;
    if ((cursorRow > row ? cursorRow - row : row - cursorRow) < distance) {
      at = m_Cursor;
      atRow = cursorRow;
    }
  }
  for (;;) {
    At(at).Row = atRow;
    At(at).RowVersion = p.RowsVersion;
    if (atRow == row) break;
    if (atRow < row) {
      at = At(at).Next;
      ++atRow;
    } else {
      at = At(at).Prev;
      --atRow;
    }
  }
  m_CursorParent = pIndex;
  m_Cursor = at;
  return RefOf(at);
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

// ---- observers and figures ------------------------------------------------------

void NodeStore::AddObserver(TreeObserver* observer) { m_Observers.push_back(observer); }

void NodeStore::RemoveObserver(TreeObserver* observer) noexcept {
  m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

std::size_t NodeStore::ReservedBytes() const noexcept {
  return m_Blocks.size() * kNodesPerBlock * sizeof(Node) + m_Blocks.capacity() * sizeof(m_Blocks[0]) +
         m_Texts.ReservedBytes();
}

}  // namespace glimmeter::tree
