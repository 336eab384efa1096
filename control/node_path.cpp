/*
 * Turns a node of the walked tree back into an expression that names its value, and cuts the
 * value's text out of its label. ShapeOf classifies a node by its own label and type and by its
 * parent's, and records where name and value lie in the label. NodePath climbs to the root and
 * replays the steps downwards through AppendStep, while NodeValue needs the shape of the one node
 * only. Types recorded by the walk are consulted first, with the label's wording as the fallback.
 * No state is kept between calls.
 */
#include "control/node_path.h"

#include <charconv>
#include <vector>

#include "platform/automation/variant.h"

namespace glimmeter::control {

namespace {

using Parts = hosting::OutlineSource::LabelParts;

constexpr std::string_view kObjectTail = " (Object: ";

// A node with no recorded automation type compares unequal here, so it does not count as an
// object.
bool IsObject(const tree::NodeTypes::TypeView& type) { return type.Automation == automation::VT_DISPATCH; }

// The collection node below an object: the only node the walk names
// without a value ("_Bag(Collection)").
bool IsCollectionNode(const tree::TreeView& tree, tree::NodeRef node, std::string_view label) {
  const tree::NodeTypes::TypeView type = tree.Types().Peek(node);
  // A recorded type settles the question: a collection node has a type name but no automation
  // type. Only a node with neither is judged by its label.
  if (!type.Name.empty() || type.Automation) return !type.Automation && !type.Name.empty();
  // The search for ": " keeps out a member whose value happens to end this way, such as "Tag:
  // x(Collection)".
  return label.ends_with("(Collection)") && label.find(": ") == std::string_view::npos;
}

bool IsArrayNode(const tree::TreeView& tree, tree::NodeRef node, std::string_view label) {
  const tree::NodeTypes::TypeView type = tree.Types().Peek(node);
  // Tests the flag alone, as an array's type also carries the type of its elements.
  if (type.Automation) return automation::HasFlag(*type.Automation, automation::VT_ARRAY);
  return label.ends_with(": (Array)");
}

// "Item(" index then close, as items ("): ") and elements (") : ") are
// labelled; the index and the place after close, or nothing.
std::optional<std::pair<std::int64_t, std::size_t>> NumberedItem(std::string_view label, std::string_view close) {
  constexpr std::string_view kOpen = "Item(";
  if (!label.starts_with(kOpen)) return std::nullopt;
  std::int64_t index = 0;
  const char* begin = label.data() + kOpen.size();
  // Takes a minus sign, so negative array indexes work; an index too large for 64 bits is an error
  // and gives nothing.
  const auto [end, ec] = std::from_chars(begin, label.data() + label.size(), index);
  if (ec != std::errc() || end == begin) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(end - label.data());
  if (label.substr(at, close.size()) != close) return std::nullopt;
  // For "Item(12): : 7" and close "): " the digits end at 7, so the result is index 12 and place
  // 10.
  return std::pair{index, at + close.size()};
}

// A label of a name and what the walk appended: " (Object: T)" for an
// object, ": " and the value's text otherwise, nothing for a value not shown.
Parts MemberParts(std::string_view label, const tree::NodeTypes::TypeView& type) {
  if (IsObject(type)) {
    // Measured from the recorded type name, with 1 for the closing bracket. "Obj (Object: Thing)"
    // has 19 characters and a tail of 10 + 5 + 1 = 16, which leaves the name's 3.
    const std::size_t tail = kObjectTail.size() + type.Name.size() + 1;
    if (label.size() >= tail && label.ends_with(")")) return {label.size() - tail, 0, false};
  }
  // The first ": " divides name from value, so the value may contain more: "Tag: a: b" gives "Tag"
  // and "a: b".
  if (const std::size_t colon = label.find(": "); colon != std::string_view::npos) return {colon, colon + 2, true};
  if (const std::size_t object = label.rfind(kObjectTail); object != std::string_view::npos) return {object, 0, false};
  return {label.size(), 0, false};
}

// An item's or element's tail from valueAt: ": " and the value's text as
// for a member, an object's type, or nothing for a value not shown.
Parts TailParts(std::string_view label, std::size_t nameEnd, std::size_t valueAt) {
  // An item "Item(2): : 5" has valueAt 9, where ": 5" begins, so its value starts at 11.
  if (label.substr(valueAt).starts_with(": ")) return {nameEnd, valueAt + 2, true};
  return {nameEnd, 0, false};
}

}  // namespace

// The node must be in the store; NodePath and NodeValue check that first. The parent is examined
// before the node itself because the same label means different things: "Count: 3" is the count
// below a collection but an ordinary member below an object.
NodeShape ShapeOf(const tree::TreeView& tree, tree::NodeRef node) {
  const tree::NodeStore& nodes = tree.Nodes();
  const std::string_view label = nodes.TextView(node);
  const tree::NodeRef parent = nodes.Parent(node);
  NodeShape shape;
  if (!parent) {
    shape.Kind = NodeKind::Root;
    shape.Parts = {label.size(), 0, false};
    return shape;
  }
  const tree::NodeTypes::TypeView type = tree.Types().Peek(node);
  const std::string_view parentLabel = nodes.TextView(parent);
  if (IsCollectionNode(tree, parent, parentLabel)) {
    if (label.starts_with("Count: ")) {
      shape.Kind = NodeKind::Count;
      shape.Parts = {5, 7, true};
      return shape;
    }
    if (auto item = NumberedItem(label, "): ")) {
      shape.Kind = NodeKind::Item;
      shape.Index = item->first;
      // The close is three characters, of which the bracket belongs to the name: for "Item(2): "
      // the place after it is 9 and the name ends at 7.
      shape.Parts = TailParts(label, item->second - 2, item->second);
      return shape;
    }
  } else if (IsArrayNode(tree, parent, parentLabel)) {
    for (const auto& [prefix, kind] : {std::pair{std::string_view("Lower Bound: "), NodeKind::LowerBound},
                                       std::pair{std::string_view("Upper Bound: "), NodeKind::UpperBound}}) {
      if (label.starts_with(prefix)) {
        shape.Kind = kind;
        // The prefix ends in ": ", so "Lower Bound: " gives a name of 11 characters and a value at
        // 13.
        shape.Parts = {prefix.size() - 2, prefix.size(), true};
        return shape;
      }
    }
    if (auto element = NumberedItem(label, ") : ")) {
      shape.Kind = NodeKind::Element;
      shape.Index = element->first;
      shape.Parts = TailParts(label, element->second - 3, element->second);
      return shape;
    }
  }
  // Also reached by children of a collection or array whose labels matched none of the forms
  // above.
  if (IsCollectionNode(tree, node, label)) {
    shape.Kind = NodeKind::Collection;
    shape.Parts = {label.size(), 0, false};
    return shape;
  }
  shape.Kind = NodeKind::Member;
  shape.Parts = MemberParts(label, type);
  return shape;
}

// Steps must come root first: the root replaces whatever path holds, and a bound wraps all that
// has been built so far.
void AppendStep(std::string& path, std::string_view label, const NodeShape& shape) {
  switch (shape.Kind) {
    case NodeKind::Root:
      path.assign(label.substr(0, shape.Parts.NameEnd));
      return;
    case NodeKind::Member:
      path += '.';
      path += label.substr(0, shape.Parts.NameEnd);
      return;
    case NodeKind::Collection:
      return;  // the collection is its object
    case NodeKind::Count:
      path += ".Count";
      return;
    case NodeKind::Item:
      path += ".Item(";
      path += std::to_string(shape.Index);
      path += ')';
      return;
    case NodeKind::Element:
      path += '(';  // appended piece by piece: GCC 12 warns (-Wrestrict) falsely on "(" + std::string
      path += std::to_string(shape.Index);
      path += ')';
      return;
    case NodeKind::LowerBound:
    case NodeKind::UpperBound:
      // Wraps instead of appending: "A.Data" becomes "LBound(A.Data)". BoundPath builds a new
      // string, so path may be both its argument and the target.
      path = BoundPath(path, shape);
      return;
  }
}

std::string BoundPath(std::string_view arrayPath, const NodeShape& shape) {
  std::string path = shape.Kind == NodeKind::LowerBound ? "LBound(" : "UBound(";
  path += arrayPath;
  path += ')';
  return path;
}

std::string NodePath(const tree::TreeView& tree, tree::NodeRef node) {
  const tree::NodeStore& nodes = tree.Nodes();
  // An empty path means the node is not in the tree.
  if (!nodes.Contains(node)) return {};
  std::vector<tree::NodeRef> chain;
  for (tree::NodeRef n = node; n; n = nodes.Parent(n)) chain.push_back(n);
  std::string path;
  // The chain runs from node to root, hence the reverse order. Root "A", object member "Items",
  // its collection node and "Item(2): : 5" give "A.Items.Item(2)".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) AppendStep(path, nodes.TextView(*it), ShapeOf(tree, *it));
  return path;
}

std::optional<std::string> NodeValue(const tree::TreeView& tree, tree::NodeRef node) {
  if (!tree.Nodes().Contains(node)) return std::nullopt;
  const NodeShape shape = ShapeOf(tree, node);
  // A node that shows no value gives nothing, whereas "Tag: " gives an empty string.
  if (!shape.Parts.HasValue) return std::nullopt;
  return std::string(tree.Nodes().TextView(node).substr(shape.Parts.ValueBegin));
}

}  // namespace glimmeter::control
