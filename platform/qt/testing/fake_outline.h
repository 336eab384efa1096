// An outline source for tests: a plain tree of labels that tells its
// observer of every change, as a control's node store does.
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

#include "platform/hosting/view_factory.h"

namespace glimmeter::qt::testing {

class FakeOutline final : public hosting::OutlineSource {
 public:
  struct Node {
    NodeIndex Parent = kNoNode;
    std::vector<NodeIndex> Children;
    std::string Label;
  };

  NodeIndex Add(NodeIndex parent, std::string label) {
    const NodeIndex n = m_Nodes.size();
    auto& siblings = ChildrenOf(parent);
    if (m_Observer) m_Observer->NodesInserting(parent, siblings.size(), siblings.size());
    m_Nodes.push_back({parent, {}, std::move(label)});
    ChildrenOf(parent).push_back(n);
    if (m_Observer) m_Observer->NodesInserted();
    return n;
  }
  void Remove(NodeIndex node) {
    const NodeIndex parent = m_Nodes[node].Parent;
    const std::size_t row = RowOf(node);
    if (m_Observer) m_Observer->NodesRemoving(parent, row, row);
    auto& siblings = ChildrenOf(parent);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(row));
    if (m_Observer) m_Observer->NodesRemoved();
  }
  void SetLabel(NodeIndex node, std::string label) {
    m_Nodes[node].Label = std::move(label);
    if (m_Observer) m_Observer->LabelChanged(node);
  }
  void Clear() {
    if (m_Observer) m_Observer->Resetting();
    m_Nodes.clear();
    m_Roots.clear();
    if (m_Observer) m_Observer->ResetDone();
  }
  hosting::OutlineObserver* Observer() const { return m_Observer; }

  std::size_t ChildCount(NodeIndex parent) const override { return ChildrenOf(parent).size(); }
  NodeIndex ChildAt(NodeIndex parent, std::size_t row) const override {
    const auto& c = ChildrenOf(parent);
    return row < c.size() ? c[row] : kNoNode;
  }
  NodeIndex ParentOf(NodeIndex node) const override { return m_Nodes[node].Parent; }
  std::size_t RowOf(NodeIndex node) const override {
    const auto& c = ChildrenOf(m_Nodes[node].Parent);
    return static_cast<std::size_t>(std::find(c.begin(), c.end(), node) - c.begin());
  }
  std::string Label(NodeIndex node) const override { return m_Nodes[node].Label; }
  std::string Text(NodeIndex node) const override {
    std::string out;
    if (node == kNoNode) {
      for (NodeIndex r : m_Roots) Write(r, 0, out);
    } else {
      Write(node, 0, out);
    }
    return out;
  }
  void SetObserver(hosting::OutlineObserver* observer) override { m_Observer = observer; }

 private:
  std::vector<NodeIndex>& ChildrenOf(NodeIndex parent) {
    return parent == kNoNode ? m_Roots : m_Nodes[parent].Children;
  }
  const std::vector<NodeIndex>& ChildrenOf(NodeIndex parent) const {
    return parent == kNoNode ? m_Roots : m_Nodes[parent].Children;
  }
  void Write(NodeIndex node, std::size_t level, std::string& out) const {
    out += std::string(2 * level, ' ') + m_Nodes[node].Label + '\n';
    for (NodeIndex c : m_Nodes[node].Children) Write(c, level + 1, out);
  }

  std::vector<Node> m_Nodes;
  std::vector<NodeIndex> m_Roots;
  hosting::OutlineObserver* m_Observer = nullptr;
};

}  // namespace glimmeter::qt::testing
