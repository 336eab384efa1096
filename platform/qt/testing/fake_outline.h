// An outline source for tests: a plain tree of labels that tells its
// observer of every change, as a control's node store does. Nodes are
// numbered from 1 in the order they are added; a removed one is gone for
// good.
//
// Example:
//   FakeOutline tree;
//   auto a = tree.Add(FakeOutline::kNoNode, "bubu");
//   tree.Add(a, "Count: 5");
//   tree.Remove(a);
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hosting/outline.h"

namespace glimmeter::qt::testing {

class FakeOutline : public hosting::OutlineSource {
 public:
  virtual ~FakeOutline() = default;

  struct Node {
    NodeIndex Parent = kNoNode;
    std::vector<NodeIndex> Children;
    std::string Label;
    bool Gone = false;
    Note Noted = Note::None;
    std::string Tip;
  };

  NodeIndex Add(NodeIndex parent, std::string label) {
    const NodeIndex n = m_Nodes.size() + 1;
    auto& siblings = ChildrenOf(parent);
    if (m_Observer) m_Observer->NodesInserting(parent, siblings.size(), siblings.size());
    Node node;
    node.Parent = parent;
    node.Label = std::move(label);
    m_Nodes.push_back(std::move(node));
    ChildrenOf(parent).push_back(n);
    if (m_Observer) m_Observer->NodesInserted();
    return n;
  }
  void Remove(NodeIndex node) {
    const NodeIndex parent = At(node).Parent;
    const std::size_t row = RowOf(node);
    if (m_Observer) m_Observer->NodesRemoving(parent, row, row);
    auto& siblings = ChildrenOf(parent);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(row));
    std::vector<NodeIndex> pending{node};
    while (!pending.empty()) {
      Node& n = At(pending.back());
      pending.pop_back();
      n.Gone = true;
      pending.insert(pending.end(), n.Children.begin(), n.Children.end());
    }
    if (m_Observer) m_Observer->NodesRemoved();
  }
  void SetLabel(NodeIndex node, std::string label) {
    At(node).Label = std::move(label);
    if (m_Observer) m_Observer->LabelChanged(node);
  }
  void Clear() {
    if (m_Observer) m_Observer->Resetting();
    for (Node& n : m_Nodes) n.Gone = true;
    m_Roots.clear();
    if (m_Observer) m_Observer->ResetDone();
  }
  // What the node shows beside its label; the view is not told.
  void SetNote(NodeIndex node, Note note, std::string tip) {
    At(node).Noted = note;
    At(node).Tip = std::move(tip);
  }
  hosting::OutlineObserver* Observer() const { return m_Observer; }

  bool Contains(NodeIndex node) const noexcept override { return node > 0 && node <= m_Nodes.size() && !At(node).Gone; }
  std::size_t ChildCount(NodeIndex parent) const noexcept override {
    return parent == kNoNode || Contains(parent) ? ChildrenOf(parent).size() : 0;
  }
  NodeIndex ChildAt(NodeIndex parent, std::size_t row) const noexcept override {
    return row < ChildCount(parent) ? ChildrenOf(parent)[row] : kNoNode;
  }
  NodeIndex ParentOf(NodeIndex node) const noexcept override { return Contains(node) ? At(node).Parent : kNoNode; }
  std::size_t RowOf(NodeIndex node) const noexcept override {
    if (!Contains(node)) return 0;
    const auto& c = ChildrenOf(At(node).Parent);
    return static_cast<std::size_t>(std::find(c.begin(), c.end(), node) - c.begin());
  }
  std::string_view Label(NodeIndex node) const noexcept override {
    return Contains(node) ? std::string_view(At(node).Label) : std::string_view();
  }
  std::string CopyText(NodeIndex node) const override {
    std::string out;
    if (node == kNoNode) {
      for (NodeIndex r : m_Roots) Write(r, 0, out);
    } else if (Contains(node)) {
      Write(node, 0, out);
    }
    return out;
  }
  void SetObserver(hosting::OutlineObserver* observer) noexcept override { m_Observer = observer; }
  Note NoteOf(NodeIndex node) const noexcept override { return Contains(node) ? At(node).Noted : Note::None; }
  std::string ToolTip(NodeIndex node) const override { return Contains(node) ? At(node).Tip : std::string(); }
  // The name is the label up to ": ", the value after it.
  LabelParts PartsOf(NodeIndex node) const noexcept override {
    const std::string_view label = Label(node);
    const std::size_t colon = label.find(": ");
    if (colon == std::string_view::npos) return {label.size(), 0, false};
    return {colon, colon + 2, true};
  }
  // The value as PartsOf splits it; the path as the names from the root,
  // "." between them.
  std::string FormOf(NodeIndex node, Form form) const override {
    if (!Contains(node)) return {};
    const std::string_view label = Label(node);
    const LabelParts parts = PartsOf(node);
    if (form == Form::Value) return parts.HasValue ? std::string(label.substr(parts.ValueBegin)) : std::string();
    std::string path(label.substr(0, parts.NameEnd));
    for (NodeIndex p = ParentOf(node); p != kNoNode; p = ParentOf(p))
      path = std::string(Label(p).substr(0, PartsOf(p).NameEnd)) + "." + path;
    return path;
  }
  // A list of the tops' labels (every root's for none), as the tree's own
  // JSON would list them.
  bool WriteJson(std::span<const NodeIndex> tops, const TextSink& sink) const override {
    std::string out = "[";
    const std::vector<NodeIndex>& list = tops.empty() ? m_Roots : std::vector<NodeIndex>(tops.begin(), tops.end());
    for (NodeIndex n : list) {
      if (!Contains(n)) continue;
      if (out.size() > 1) out += ",";
      out += "\"" + At(n).Label + "\"";
    }
    sink(out + "]");
    return true;
  }

 private:
  Node& At(NodeIndex node) { return m_Nodes[node - 1]; }
  const Node& At(NodeIndex node) const { return m_Nodes[node - 1]; }
  std::vector<NodeIndex>& ChildrenOf(NodeIndex parent) { return parent == kNoNode ? m_Roots : At(parent).Children; }
  const std::vector<NodeIndex>& ChildrenOf(NodeIndex parent) const {
    return parent == kNoNode ? m_Roots : At(parent).Children;
  }
  void Write(NodeIndex node, std::size_t level, std::string& out) const {
    out += std::string(2 * level, ' ') + At(node).Label + '\n';
    for (NodeIndex c : At(node).Children) Write(c, level + 1, out);
  }

  std::vector<Node> m_Nodes;
  std::vector<NodeIndex> m_Roots;
  hosting::OutlineObserver* m_Observer = nullptr;
};

}  // namespace glimmeter::qt::testing
