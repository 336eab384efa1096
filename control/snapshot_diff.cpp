/*
 * Finds out what differs between two walks of a root and answers for a node what changed, was
 * added or was lost. Keep flattens a root into a Snapshot while its nodes still exist. After the
 * next walk, Compare matches the new nodes to the entries by name and order and writes marks. The
 * queries and the text report read those marks, along with the old values and histories in the
 * root's state. A mark is bound to a node's index and generation, while a history lives on under a
 * number that snapshots and marks pass along.
 */
#include "control/snapshot_diff.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "control/tree/node_name.h"

namespace glimmeter::control {

namespace {

constexpr std::uint8_t kChanged = hosting::OutlineSource::kChanged;
constexpr std::uint8_t kAdded = hosting::OutlineSource::kAdded;
constexpr std::uint8_t kLostChildren = hosting::OutlineSource::kLostChildren;
constexpr std::uint8_t kHoldsChanges = hosting::OutlineSource::kHoldsChanges;

std::string_view LabelOf(const tree::NodeStore& nodes, tree::NodeRef node) { return nodes.Outline().Label(node.Id()); }

// Adds local time in the form 2026-12-22 10:30:00, whose 19 characters fit the buffer; a time that
// cannot be converted adds nothing.
void AppendTime(std::string& out, std::time_t when) {
  std::tm local{};
  char text[32];
  if (localtime_r(&when, &local) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) > 0) out += text;
}

// Covers the whole value, while the kept text may be cut, so a change behind the cut is still
// noticed. std::hash need not give the same result in another run of the program, so these numbers
// are for comparing within one run.
std::uint64_t HashOf(std::string_view value) noexcept {
  return std::hash<std::string_view>{}(value) ^ (std::uint64_t{value.size()} << 48);
}

}  // namespace

// The result is a view of value, or of room when the value was cut. Both have to stay unchanged
// for as long as it is used.
std::string_view KeptValue(std::string_view value, std::string& room) {
  if (value.size() <= kKeptValue) return value;
  // Bytes of the form 10xxxxxx continue a UTF-8 character. If the cut would fall on the second
  // byte of a two-byte character, it moves back by one and the character is dropped whole. The
  // dots come on top, so a result can be three bytes longer than kKeptValue.
  std::size_t cut = kKeptValue;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  room.assign(value.substr(0, cut));
  room += "...";
  return room;
}

// Failure marks count as part of the value, so a member that starts or stops failing compares as
// changed. Marks of other kinds are left out.
std::string ComparedValue(const tree::NodeStore& nodes, const tree::WalkMarks& marks, tree::NodeRef node) {
  const bool isRoot = !nodes.Parent(node);
  std::string value(tree::NodeValue(LabelOf(nodes, node), isRoot));
  for (const tree::WalkMark& mark : marks.Of(node)) {
    if (mark.Kind != tree::MarkKind::Failed) continue;
    if (!value.empty()) value += ' ';
    value += tree::MarkLine(mark);
  }
  return value;
}

// Entries lie in visiting order, a parent before its subtree, and End is the index just past that
// subtree. A root with the children A and C, and B below A, gives root 0, A 1, B 2, C 3 with the
// ends 4, 3, 3, 4. So the first child of e is e + 1, if that lies before the End of e, and its
// next sibling starts at its End.
Snapshot SnapshotDiff::Take(tree::NodeRef root, std::size_t expected) const {
  Snapshot snap;
  snap.m_Entries.reserve(expected + expected / 8 + 16);
  // Entries whose subtree is still open, innermost last: one a level.
  std::vector<std::uint32_t> open;
  std::string value;
  std::string kept;
  m_Nodes.Visit(root, [&](tree::NodeRef node, std::size_t depth, std::string_view label) {
    while (open.size() > depth) {
      snap.m_Entries[open.back()].End = static_cast<std::uint32_t>(snap.m_Entries.size());
      open.pop_back();
    }
    auto [name, shown] = tree::SplitNode(label, depth == 0);
    // While the walk left no marks, the label's own text is used and no string is built for the
    // node.
    if (!m_Marks.IsEmpty() && !m_Marks.Of(node).empty()) {
      value = ComparedValue(m_Nodes, m_Marks, node);
      shown = value;
    }
    const Mark* mark = MarkOf(node);
    const std::string_view keep = KeptValue(shown, kept);
    // End stays 0 until the subtree closes. The history number is stored too, as the node's mark
    // is of no use once the node is gone.
    snap.m_Entries.push_back({HashOf(shown), static_cast<std::uint32_t>(snap.m_Text.size()),
                              static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(keep.size()), 0,
                              mark ? mark->History : Snapshot::kNone});
    snap.m_Text.append(name);
    snap.m_Text.append(keep);
    open.push_back(static_cast<std::uint32_t>(snap.m_Entries.size() - 1));
  });
  // What is still open is the last node and its ancestors, whose subtrees reach to the end of the
  // list.
  for (std::uint32_t e : open) snap.m_Entries[e].End = static_cast<std::uint32_t>(snap.m_Entries.size());
  // Room much larger than the tree is given back.
  if (snap.m_Entries.capacity() > snap.m_Entries.size() + snap.m_Entries.size() / 4 + 64) snap.m_Entries.shrink_to_fit();
  if (snap.m_Text.capacity() > snap.m_Text.size() + snap.m_Text.size() / 4 + 64) snap.m_Text.shrink_to_fit();
  return snap;
}

// Has to run while the root's nodes are still in the store, since it reads them. A name that
// Compare has not seen yet is ignored.
void SnapshotDiff::Keep(std::string_view name, tree::NodeRef root) {
  auto it = m_Roots.find(std::string(name));
  if (it == m_Roots.end() || !m_Nodes.Contains(root)) return;
  // The marks go with the nodes, and what they referred to with them.
  // The walk before is the likely size of this one.
  const std::size_t expected = std::max(it->second.Was.Size(), it->second.Kept.Size());
  // Cleared after its size was read above. Until the next Compare there are no old values to show
  // for this root.
  it->second.Was = Snapshot();
  it->second.Matched = {};
  it->second.Kept = Take(root, expected);
}

void SnapshotDiff::ForgetHistory(std::string_view name) {
  auto it = m_Roots.find(std::string(name));
  if (it == m_Roots.end()) return;
  it->second.Histories.clear();
  it->second.FreeHistories.clear();
  it->second.HistoryText.clear();
  it->second.HistoryLive = 0;
  // Entries hold history numbers. Left in place, they would later lead to slots that belong to
  // other nodes' histories.
  for (Snapshot* s : {&it->second.Kept, &it->second.Was})
    for (Snapshot::Entry& e : s->m_Entries) e.History = Snapshot::kNone;
}

// The next Compare under this name is a first one again and marks nothing.
void SnapshotDiff::Forget(std::string_view name) {
  auto it = m_Roots.find(std::string(name));
  if (it != m_Roots.end()) m_Roots.erase(it);
}

const SnapshotDiff::Mark* SnapshotDiff::MarkOf(tree::NodeRef node) const noexcept {
  if (node.Index >= m_ByIndex.size()) return nullptr;
  // The store can give an index to a new node under another generation, so a mismatch means that
  // the mark belongs to an earlier node.
  const Mark& m = m_ByIndex[node.Index];
  return m.Generation == node.Generation && m_Nodes.Contains(node) ? &m : nullptr;
}

// Grows by half at least, so index 100 in an array of 100 makes it 150 long. A mark from another
// generation starts afresh; one of the same generation keeps its bits. Growth moves the marks,
// which ends earlier references. Compare may hold one across holds(), because that touches
// ancestors whose marks exist already.
SnapshotDiff::Mark& SnapshotDiff::MarkAt(tree::NodeRef node) {
  if (node.Index >= m_ByIndex.size()) m_ByIndex.resize(std::max<std::size_t>(node.Index + 1, m_ByIndex.size() * 3 / 2));
  Mark& m = m_ByIndex[node.Index];
  if (m.Generation != node.Generation) m = Mark{node.Generation};
  return m;
}

void SnapshotDiff::Compare(std::string_view name, tree::NodeRef root, std::time_t now) {
  auto [it, first] = m_Roots.try_emplace(std::string(name));
  RootState& state = it->second;
  const std::time_t before = state.LastWalk;
  // Set before the early return, so that a first walk, with nothing to compare, still supplies the
  // time of the old value in a later history.
  state.LastWalk = now;
  if (first || state.Kept.Empty() || !m_Nodes.Contains(root)) return;
  // Kept is left empty, so another Compare without a Keep in between returns early.
  state.Was = std::move(state.Kept);
  state.Kept = Snapshot();
  const Snapshot& was = state.Was;
  state.Matched.assign(was.Size(), false);
  state.Unreported = true;

  // The nodes from the root down to the one visited, each with the entry of
  // the walk before it matched (kNone: added).
  struct Level {
    tree::NodeRef Node;
    std::uint32_t Old;
    std::uint32_t Next;     // the old child expected next
    std::uint32_t Matched;  // old children matched
    bool Holds;             // marked as holding changes
  };
  std::vector<Level> path;
  // Per level, the old children by name, made when the expected one does
  // not match (the k-th of a name matches the k-th).
  std::vector<std::unordered_map<std::string_view, std::vector<std::uint32_t>>> byName;
  // Marks the given number of levels, counted from the root. It can stop at a level already
  // marked, because everything above that was marked with it.
  auto holds = [&](std::size_t levels) {
    for (std::size_t k = levels; k-- > 0;) {
      if (path[k].Holds) break;
      path[k].Holds = true;
      MarkAt(path[k].Node).Bits |= kHoldsChanges;
    }
  };
  // Runs when a node's last child has been seen. Fewer matches than old children means that some
  // are gone. The ancestors get kHoldsChanges, the node itself kLostChildren.
  auto close = [&]() {
    const Level& level = path.back();
    if (level.Old != Snapshot::kNone) {
      std::uint32_t children = 0;
      for (std::uint32_t c = level.Old + 1; c < was.At(level.Old).End; c = was.At(c).End) ++children;
      if (children != level.Matched) {
        MarkAt(level.Node).Bits |= kLostChildren;
        holds(path.size() - 1);
      }
    }
    // The next node at this depth has other children, so the names gathered for this one must not
    // remain.
    if (byName.size() >= path.size()) byName[path.size() - 1].clear();
    path.pop_back();
  };
  std::string value;
  std::string kept;
  m_Nodes.Visit(root, [&](tree::NodeRef n, std::size_t depth, std::string_view label) {
    while (path.size() > depth) close();
    auto [nodeName, shown] = tree::SplitNode(label, depth == 0);
    std::uint32_t o = depth == 0 ? 0 : Snapshot::kNone;
    if (depth > 0 && path.back().Old != Snapshot::kNone) {
      Level& parent = path.back();
      const std::uint32_t end = was.At(parent.Old).End;
      // An unchanged order is matched here without a map. With old children A, B, C and new ones
      // A, C, B, A matches at once, C is found through the map while B stays the expected one, and
      // B then matches here. The check of Matched keeps an entry that the map gave away from being
      // used twice.
      if (parent.Next < end && !state.Matched[parent.Next] && was.Name(parent.Next) == nodeName) {
        o = parent.Next;
        parent.Next = was.At(o).End;
      } else {
        if (byName.size() < path.size()) byName.resize(path.size());
        auto& names = byName[path.size() - 1];
        if (names.empty()) {
          // The list takes in children that are matched already; they are dropped when they come
          // up at the back. The keys are views into the text of was, which stays in place during
          // the comparison.
          for (std::uint32_t c = parent.Old + 1; c < end; c = was.At(c).End) names[was.Name(c)].push_back(c);
          for (auto& [key, list] : names) std::reverse(list.begin(), list.end());  // taken from the back
        }
        if (auto found = names.find(nodeName); found != names.end()) {
          while (!found->second.empty() && state.Matched[found->second.back()]) found->second.pop_back();
          if (!found->second.empty()) {
            o = found->second.back();
            found->second.pop_back();
          }
        }
      }
      if (o != Snapshot::kNone) ++parent.Matched;
    }
    Mark& mark = MarkAt(n);
    // Below an added node there are no old entries to look in, so its whole subtree is marked as
    // added.
    if (o == Snapshot::kNone) {
      mark.Bits |= kAdded;
      holds(path.size());
      path.push_back({n, Snapshot::kNone, 0, 0, false});
      return;
    }
    state.Matched[o] = true;
    mark.Old = o;
    const Snapshot::Entry& entry = was.At(o);
    if (entry.History != Snapshot::kNone && entry.History < state.Histories.size()) mark.History = entry.History;
    if (!m_Marks.IsEmpty() && !m_Marks.Of(n).empty()) {
      value = ComparedValue(m_Nodes, m_Marks, n);
      shown = value;
    }
    if (HashOf(shown) != entry.Hash) {
      // The first change opens a history with the old value and the time of the walk before, then
      // adds the new one: "AC1" to "abc" gives two values and one change. Each later change adds
      // one value.
      if (mark.History == Snapshot::kNone) {
        if (state.FreeHistories.empty()) {
          mark.History = static_cast<std::uint32_t>(state.Histories.size());
          state.Histories.emplace_back();
        } else {
          mark.History = state.FreeHistories.back();
          state.FreeHistories.pop_back();
        }
        Record(state, state.Histories[mark.History], was.Value(o), before);
      }
      // Taken after the vector may have grown, since growth would leave an earlier reference
      // dangling.
      Stored& h = state.Histories[mark.History];
      ++h.Changes;
      Record(state, h, KeptValue(shown, kept), now);
      mark.Bits |= kChanged;
      holds(path.size());
    }
    path.push_back({n, o, o + 1, 0, false});
  });
  while (!path.empty()) close();
  // The histories of nodes that went go with them.
  for (std::uint32_t e = 0; e < was.Size(); ++e) {
    const std::uint32_t n = was.At(e).History;
    if (state.Matched[e] || n == Snapshot::kNone || n >= state.Histories.size()) continue;
    Stored& h = state.Histories[n];
    // First moves on only when the ring is full, so the values lie in the first Count slots, and
    // their order does not matter for the sum.
    for (std::uint8_t k = 0; k < h.Count; ++k) state.HistoryLive -= h.Values[k].Size;
    h = Stored();
    state.FreeHistories.push_back(n);
  }
  CompactHistories(state);
}

// Stores the text at the end of HistoryText and its place in a ring. In a ring of three, a fourth
// value replaces slot 0 and First becomes 1, so the order from oldest to newest is 1, 2, 0. The
// replaced text stays in HistoryText but no longer counts in HistoryLive.
void SnapshotDiff::Record(RootState& state, Stored& h, std::string_view text, std::time_t when) {
  // NOTE: offsets are 32 bits; past that a value is kept without its text.
  if (state.HistoryText.size() + text.size() > UINT32_MAX) text = {};
  const Stored::Ref ref{static_cast<std::uint32_t>(state.HistoryText.size()), static_cast<std::uint32_t>(text.size()),
                        when};
  state.HistoryText.append(text);
  state.HistoryLive += text.size();
  if (h.Count == kHistoryValues) {
    state.HistoryLive -= h.Values[h.First].Size;
    h.Values[h.First] = ref;
    h.First = static_cast<std::uint8_t>((h.First + 1) % kHistoryValues);
  } else {
    h.Values[(h.First + h.Count) % kHistoryValues] = ref;
    ++h.Count;
  }
}

void SnapshotDiff::CompactHistories(RootState& state) {
  // Copying waits until the text exceeds twice the live part plus 65536 bytes: with 100000 live
  // bytes, until it passes 265536. That keeps small histories from being copied again and again.
  if (state.HistoryText.size() <= 2 * state.HistoryLive + 65536) return;
  std::string text;
  text.reserve(state.HistoryLive);
  for (Stored& h : state.Histories) {
    for (std::uint8_t k = 0; k < h.Count; ++k) {
      Stored::Ref& ref = h.Values[k];
      const std::size_t at = text.size();
      text.append(state.HistoryText, ref.At, ref.Size);
      ref.At = static_cast<std::uint32_t>(at);
    }
  }
  state.HistoryText = std::move(text);
}

// A mark does not say which root it belongs to, so this climbs to the top and looks the root's key
// up. The key has to equal the name given to Compare.
const SnapshotDiff::RootState* SnapshotDiff::StateOf(tree::NodeRef node) const {
  tree::NodeRef root = node;
  for (tree::NodeRef up = m_Nodes.Parent(node); up; up = m_Nodes.Parent(up)) root = up;
  const std::optional<std::string> key = m_Nodes.Key(root);
  if (!key) return nullptr;
  auto it = m_Roots.find(*key);
  return it == m_Roots.end() ? nullptr : &it->second;
}

std::uint8_t SnapshotDiff::ChangeOf(tree::NodeRef node) const noexcept {
  const Mark* m = MarkOf(node);
  return m ? m->Bits : 0;
}

std::optional<SnapshotDiff::History> SnapshotDiff::HistoryOf(tree::NodeRef node) const {
  const Mark* m = MarkOf(node);
  if (!m || m->History == Snapshot::kNone) return std::nullopt;
  const RootState* state = StateOf(node);
  if (!state || m->History >= state->Histories.size()) return std::nullopt;
  const Stored& h = state->Histories[m->History];
  History out{h.Changes, {}};
  for (std::uint8_t k = 0; k < h.Count; ++k) {
    // Starting at First gives the oldest value first. The text is copied, so the result does not
    // depend on a later compaction.
    const Stored::Ref& ref = h.Values[(h.First + k) % kHistoryValues];
    out.Values.push_back({state->HistoryText.substr(ref.At, ref.Size), ref.When});
  }
  return out;
}

// Counts direct children without a match. A lost child with a subtree of its own counts as one.
std::size_t SnapshotDiff::RemovedBelow(tree::NodeRef node) const {
  const Mark* m = MarkOf(node);
  if (!m || !(m->Bits & kLostChildren) || m->Old == Snapshot::kNone) return 0;
  const RootState* state = StateOf(node);
  if (!state || m->Old >= state->Was.Size()) return 0;
  std::size_t removed = 0;
  for (std::uint32_t c = m->Old + 1; c < state->Was.At(m->Old).End; c = state->Was.At(c).End)
    if (!state->Matched[c]) ++removed;
  return removed;
}

std::string SnapshotDiff::ToolTip(tree::NodeRef node) const {
  const Mark* m = MarkOf(node);
  // A node that merely holds changes further down gets no text.
  if (!m || !(m->Bits & (kChanged | kAdded | kLostChildren))) return {};
  std::string tip;
  auto line = [&tip](std::string_view text) {
    if (!tip.empty()) tip.push_back('\n');
    tip += text;
  };
  if (m->Bits & kAdded) line("New since the last refresh");
  if (m->Bits & kChanged) {
    const RootState* state = StateOf(node);
    if (state && m->Old < state->Was.Size()) line("was: " + std::string(state->Was.Value(m->Old)));
  }
  if (const std::optional<History> h = HistoryOf(node)) {
    std::string text = "changed " + std::to_string(h->Changes) + (h->Changes == 1 ? " time: " : " times: ");
    for (std::size_t k = 0; k < h->Values.size(); ++k) {
      if (k > 0) text += " -> ";
      text += h->Values[k].Text;
    }
    line(text);
    for (const Value& v : h->Values) {
      // A time of 0 stands for an unknown one; the value still appears in the line above.
      if (v.When == 0) continue;
      std::string at = "  ";
      AppendTime(at, v.When);
      at += ": ";
      at += v.Text;
      line(at);
    }
  }
  if (const std::size_t removed = RemovedBelow(node)) {
    line(std::to_string(removed) + (removed == 1 ? " entry" : " entries") + " removed since the last refresh");
  }
  return tip;
}

// Walks the marked nodes with a stack and one shared path, which is cut back to the parent's
// length for each node. A change reads "~ bubu > StrProp: AC1 -> abc".
void SnapshotDiff::AppendChanges(const RootState& state, tree::NodeRef root, std::string& out) const {
  const Snapshot& was = state.Was;
  struct Visit {
    tree::NodeRef Node;
    std::size_t PathSize;  // the path's length above the node
  };
  std::string path;
  std::vector<Visit> pending{{root, 0}};
  while (!pending.empty()) {
    const Visit v = pending.back();
    pending.pop_back();
    path.resize(v.PathSize);
    if (v.PathSize > 0) path += " > ";
    tree::AppendOneLine(path, tree::NodeName(LabelOf(m_Nodes, v.Node), v.Node == root));
    const Mark* m = MarkOf(v.Node);
    // A change sets kHoldsChanges on all ancestors, so a node without bits has nothing to report
    // below it and its subtree is skipped.
    if (!m || m->Bits == 0) continue;
    if (m->Bits & kAdded) {
      out += "+ " + path + '\n';
    } else if (m->Bits & kChanged) {
      out += "~ " + path + ": ";
      tree::AppendOneLine(out, was.Value(m->Old));
      out += " -> ";
      std::string kept;
      tree::AppendOneLine(out, KeptValue(ComparedValue(m_Nodes, m_Marks, v.Node), kept));
      out += '\n';
    }
    if ((m->Bits & kLostChildren) && m->Old < was.Size()) {
      // Every identity that went, its subtree's too, in the order it had.
      std::vector<std::uint32_t> tops;
      for (std::uint32_t c = m->Old + 1; c < was.At(m->Old).End; c = was.At(c).End)
        if (!state.Matched[c]) tops.push_back(c);
      for (std::uint32_t top : tops) {
        // Entries of a subtree are consecutive; their depth follows from the ends.
        std::vector<std::pair<std::uint32_t, std::string>> open;
        // open holds the ancestors of e within the lost subtree, each with its finished line, so a
        // child's line is its parent's plus a name.
        for (std::uint32_t e = top; e < was.At(top).End; ++e) {
          while (!open.empty() && e >= was.At(open.back().first).End) open.pop_back();
          std::string line = open.empty() ? path : open.back().second;
          line += " > ";
          tree::AppendOneLine(line, was.Name(e));
          out += "- " + line + '\n';
          open.emplace_back(e, std::move(line));
        }
      }
    }
    // Children in display order: pushed last first.
    const std::size_t at = pending.size();
    for (tree::NodeRef c = m_Nodes.FirstChild(v.Node); c; c = m_Nodes.NextSibling(c)) pending.push_back({c, path.size()});
    // The stack gives back the last one pushed, so the children are turned round to come out first
    // to last.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
  }
}

std::string SnapshotDiff::TakeChangesText() {
  std::string out;
  for (tree::NodeRef root = m_Nodes.FirstChild(); root; root = m_Nodes.NextSibling(root)) {
    const std::optional<std::string> key = m_Nodes.Key(root);
    if (!key) continue;
    auto it = m_Roots.find(*key);
    if (it == m_Roots.end() || !it->second.Unreported) continue;
    AppendChanges(it->second, root, out);
  }
  // Cleared for all roots, also those without a node in the store, so a second call with no
  // Compare in between returns just the closing "--" line.
  for (auto& [name, state] : m_Roots) state.Unreported = false;
  out += "--\n";
  return out;
}

std::size_t SnapshotDiff::Bytes() const noexcept {
  // Capacities are summed rather than sizes, since reserved room takes memory too; Matched is
  // counted at one bit an entry.
  std::size_t bytes = m_ByIndex.capacity() * sizeof(Mark);
  for (const auto& [name, state] : m_Roots) {
    bytes += name.capacity() + state.Kept.Bytes() + state.Was.Bytes() + state.Matched.capacity() / 8;
    bytes += state.Histories.capacity() * sizeof(Stored) + state.HistoryText.capacity();
  }
  return bytes;
}

}  // namespace glimmeter::control
