#include "control/tree/walk_marks.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/automation/late_bound.h"

namespace glimmeter::tree {

namespace {

// n with a comma between groups of three digits.
std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k && (digits.size() - k) % 3 == 0) text.push_back(',');
    text.push_back(digits[k]);
  }
  return text;
}

// Bytes in the largest binary unit that leaves at least 1, with one decimal
// when it has one: "1.5 GB", "64 MB", "100 bytes".
std::string Bytes(std::uint64_t n) {
  static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  std::uint64_t whole = n;
  std::uint64_t scale = 1;
  while (unit + 1 < std::size(kUnits) && whole >= 1024) {
    whole /= 1024;
    scale *= 1024;
    ++unit;
  }
  const std::uint64_t tenths = (n - whole * scale) * 10 / scale;
  std::string text = Grouped(whole);
  if (tenths) text += "." + std::to_string(tenths);
  return text + " " + kUnits[unit];
}

// What a failure's step read: "StrProp", "Count", "Item(3)", "array element 3".
std::string StepName(const WalkMark& mark) {
  switch (mark.Step) {
    case FailedStep::Member:
      return mark.Name;
    case FailedStep::Count:
      return "Count";
    case FailedStep::Item:
      return "Item(" + std::to_string(mark.Index) + ")";
    case FailedStep::ArrayBounds:
      return "array bounds";
    case FailedStep::ArrayElement:
      return "array element " + std::to_string(mark.Index);
  }
  return {};
}

// "error 5 (cTest2): gone", without the parentheses for no source.
std::string ErrorText(const WalkMark& mark) {
  std::string text = "error " + std::to_string(mark.Number);
  if (!mark.Source.empty()) text += " (" + mark.Source + ")";
  text += ": ";
  text += mark.Description;
  return text;
}

}  // namespace

WalkMark WalkMark::NodeLimit(std::uint64_t limit, std::uint64_t leftOut) {
  WalkMark m;
  m.Kind = MarkKind::NodeLimit;
  m.Limit = limit;
  m.LeftOut = leftOut;
  return m;
}

WalkMark WalkMark::MemoryLimit(std::uint64_t limit, bool wholeTree, std::uint64_t leftOut) {
  WalkMark m;
  m.Kind = MarkKind::MemoryLimit;
  m.Limit = limit;
  m.WholeTree = wholeTree;
  m.LeftOut = leftOut;
  return m;
}

WalkMark WalkMark::DepthLimit(std::uint64_t limit) {
  WalkMark m;
  m.Kind = MarkKind::DepthLimit;
  m.Limit = limit;
  return m;
}

WalkMark WalkMark::Cycle(std::string path) {
  WalkMark m;
  m.Kind = MarkKind::Cycle;
  m.Name = std::move(path);
  return m;
}

WalkMark WalkMark::Failure(FailedStep step, std::string_view name, std::int32_t index, std::int32_t number,
                           std::string_view source, std::string_view description) {
  WalkMark m;
  m.Kind = MarkKind::Failed;
  m.Step = step;
  m.Name = name;
  m.Index = index;
  m.Number = number;
  m.Source = source;
  m.Description = description;
  return m;
}

std::string Reason(const WalkMark& mark) {
  switch (mark.Kind) {
    case MarkKind::NodeLimit: {
      std::string text = "Walk stopped: node limit of " + Grouped(mark.Limit) + " reached";
      if (mark.LeftOut) text += " (" + Grouped(mark.LeftOut) + " more entries not shown)";
      return text;
    }
    case MarkKind::MemoryLimit: {
      std::string text = mark.WholeTree ? "Walk stopped: the tree has reached its memory limit of "
                                        : "Walk stopped: this object's walk has reached its memory limit of ";
      text += Bytes(mark.Limit);
      if (mark.LeftOut) text += " (" + Grouped(mark.LeftOut) + " more entries not shown)";
      return text;
    }
    case MarkKind::DepthLimit:
      return "Not walked: objects are walked " + Grouped(mark.Limit) + " levels deep";
    case MarkKind::Cycle:
      return "Same object as " + mark.Name;
    case MarkKind::Failed:
      return "Reading " + StepName(mark) + " failed: " + ErrorText(mark);
  }
  return {};
}

std::string MarkLine(const WalkMark& mark) {
  switch (mark.Kind) {
    case MarkKind::NodeLimit:
      return "node-limit: " + std::to_string(mark.Limit) + ", " + std::to_string(mark.LeftOut) + " left out";
    case MarkKind::MemoryLimit:
      return std::string("memory-limit: ") + (mark.WholeTree ? "tree " : "root ") + std::to_string(mark.Limit) +
             ", " + std::to_string(mark.LeftOut) + " left out";
    case MarkKind::DepthLimit:
      return "depth-limit: " + std::to_string(mark.Limit);
    case MarkKind::Cycle:
      return "cycle: " + mark.Name;
    case MarkKind::Failed:
      return "failed: " + StepName(mark) + ": " + ErrorText(mark);
  }
  return {};
}

void WalkMarks::Add(NodeRef node, WalkMark mark) {
  if (!m_Nodes.Contains(node)) return;
  if (m_ByIndex.size() >= m_PruneAt) {
    Prune();
    m_PruneAt = std::max<std::size_t>(64, 2 * m_ByIndex.size());
  }
  Entry& entry = m_ByIndex[node.Index];
  if (entry.Generation != node.Generation) {
    // The earlier node at this index is gone.
    entry.Marks.clear();
    entry.Generation = node.Generation;
  }
  if (std::find(entry.Marks.begin(), entry.Marks.end(), mark) != entry.Marks.end()) return;
  entry.Marks.push_back(std::move(mark));
}

std::span<const WalkMark> WalkMarks::Of(NodeRef node) const {
  auto it = m_ByIndex.find(node.Index);
  if (it == m_ByIndex.end() || it->second.Generation != node.Generation || !IsLive(it->first, it->second)) return {};
  return it->second.Marks;
}

std::size_t WalkMarks::Count() const noexcept {
  std::size_t n = 0;
  for (const auto& [index, entry] : m_ByIndex)
    if (IsLive(index, entry)) n += entry.Marks.size();
  return n;
}

void WalkMarks::Prune() noexcept {
  for (auto it = m_ByIndex.begin(); it != m_ByIndex.end();) {
    if (IsLive(it->first, it->second)) {
      ++it;
    } else {
      it = m_ByIndex.erase(it);
    }
  }
}

std::string WalkMarks::DumpText() const {
  if (m_ByIndex.empty()) return m_Nodes.DumpText();
  return m_Nodes.DumpText({}, [this](NodeRef node, std::size_t depth, std::string& out) {
    for (const WalkMark& mark : Of(node)) {
      out.append(2 * depth, ' ');
      out.append("! ");
      AppendOneLine(out, MarkLine(mark));
      out.push_back('\n');
    }
  });
}

void NodeTypes::UseBlock(std::uint32_t block) {
  if (block >= m_Blocks.size()) {
    m_Blocks.reserve(std::size_t{block} + 1);
    while (m_Blocks.size() <= block) m_Blocks.push_back(std::make_unique<TypeEntry[]>(kBlockEntries));
  }
  m_Slots = m_Blocks[block].get();
  m_SlotBlock = block;
}

const NodeTypes::TypeEntry* NodeTypes::EntryOf(NodeRef node) const noexcept {
  const std::uint32_t block = node.Index >> kBlockShift;
  if (block >= m_Blocks.size()) return nullptr;
  const TypeEntry& entry = m_Blocks[block][node.Index & (kBlockEntries - 1)];
  return entry.Generation == node.Generation ? &entry : nullptr;
}

std::uint32_t NodeTypes::NameId(std::string_view name) {
  auto it = m_NameIds.find(name);
  if (it == m_NameIds.end()) {
    m_Names.emplace_back(name);
    it = m_NameIds.emplace(m_Names.back(), static_cast<std::uint32_t>(m_Names.size() - 1)).first;
  }
  return m_LastName = it->second;
}

std::optional<NodeTypes::Type> NodeTypes::Of(NodeRef node) const {
  const TypeEntry* found = m_Nodes.Contains(node) ? EntryOf(node) : nullptr;
  if (!found) return std::nullopt;
  const TypeEntry& entry = *found;
  Type type;
  if (entry.Vt != kNoValue) type.Automation = static_cast<automation::VarType>(entry.Vt);
  if (entry.Name != kNoName) {
    type.Name = m_Names[entry.Name];
  } else if (type.Automation) {
    type.Name = automation::TypeNameOf(*type.Automation);
  }
  return type;
}

NodeTypes::TypeView NodeTypes::Peek(NodeRef node) const noexcept {
  const TypeEntry* found = EntryOf(node);
  if (!found) return {};
  const TypeEntry& entry = *found;
  TypeView type;
  if (entry.Vt != kNoValue) type.Automation = static_cast<automation::VarType>(entry.Vt);
  if (entry.Name != kNoName) type.Name = m_Names[entry.Name];
  return type;
}

std::string AutomationTypeText(automation::VarType vt) {
  std::string text;
  if (automation::HasFlag(vt, automation::VT_ARRAY)) text += "VT_ARRAY | ";
  if (automation::HasFlag(vt, automation::VT_BYREF)) text += "VT_BYREF | ";
  const std::string_view base = automation::VarTypeName(automation::BaseType(vt));
  if (base.empty()) {
    text += std::to_string(static_cast<unsigned>(automation::BaseType(vt)));
  } else {
    text += "VT_";
    text += base;
  }
  return text;
}

std::string ToolTip(const NodeStore& nodes, const NodeTypes& types, const WalkMarks& marks, NodeRef node) {
  if (!nodes.Contains(node)) return {};
  std::string text;
  if (const std::optional<NodeTypes::Type> type = types.Of(node); type && !type->Name.empty()) {
    text = "Type: " + type->Name;
    if (type->Automation) text += " (" + AutomationTypeText(*type->Automation) + ")";
  }
  for (const WalkMark& mark : marks.Of(node)) {
    if (!text.empty()) text += '\n';
    text += Reason(mark);
  }
  return text;
}

}  // namespace glimmeter::tree
