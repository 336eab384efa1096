// What a node of the control's tree stands for, read from the shape the walk
// gives its labels and from the types it noted: a root, a member, a
// collection and its Count and items, an array's bounds and elements. From
// that come the node's name and value (the label's parts) and its path, the
// expression in the host's call syntax that reaches it from its root.
//
// Example:
//   NodePath(tree, node);    // "bubu.CollProp.Item(2).StrProp"
//   NodePath(tree, upper);   // "UBound(bubu.Arr)"
//   NodeValue(tree, node);   // "abc" for "StrProp: abc"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/tree/tree_view.h"
#include "platform/hosting/outline.h"

namespace glimmeter::control {

enum class NodeKind : std::uint8_t {
  Root,        // a watched object, under its name
  Member,      // a property of an object: "StrProp: abc", "Obj (Object: T)"
  Collection,  // the collection below its object: "_Bag(Collection)"
  Count,       // the collection's "Count: 3"
  Item,        // the collection's "Item(2): ..."
  LowerBound,  // an array's "Lower Bound: 0"
  UpperBound,  // an array's "Upper Bound: 3"
  Element,     // an array's "Item(3) : ..."
};

struct NodeShape {
  NodeKind Kind = NodeKind::Member;
  // The label's parts: the name, and the value where there is one.
  hosting::OutlineSource::LabelParts Parts;
  // Item and Element: the index the label shows.
  std::int64_t Index = 0;
};

// The shape of node, a node in tree's store.
NodeShape ShapeOf(const tree::TreeView& tree, tree::NodeRef node);

// The step node adds to its parent's path: ".StrProp", ".Item(2)", "(3)",
// ".Count", nothing for a collection node; the root's name for a root. The
// bounds wrap the array's path instead (BoundPath).
void AppendStep(std::string& path, std::string_view label, const NodeShape& shape);
// "LBound(path)" or "UBound(path)" for a bound node of the array at path.
std::string BoundPath(std::string_view arrayPath, const NodeShape& shape);

// The expression that reaches node from its root; empty for a node not in
// the store.
std::string NodePath(const tree::TreeView& tree, tree::NodeRef node);
// The value's text (the label's tail after the name and ": "); nothing for
// a node without a value and for a node not in the store.
std::optional<std::string> NodeValue(const tree::TreeView& tree, tree::NodeRef node);

}  // namespace glimmeter::control
