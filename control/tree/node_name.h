// A node's name and value, read back from its label. The walk labels a node
// with its name (a member's name, "Item(3)", "Lower Bound", "Count", the
// collection node's "_Bag(Collection)", a root's name) and then appends the
// value it shows; the name is what identifies a node among its siblings
// from one walk to the next, the value what may change.
//
// Example:
//   NodeName("StrProp: AC1", false);                  // "StrProp"
//   NodeValue("StrProp: AC1", false);                 // "AC1"
//   NodeName("Item(2):  (Object: cTest2)", false);    // "Item(2)"
//   NodeValue("Item(2):  (Object: cTest2)", false);   // "(Object: cTest2)"
//   NodeName("bubu: x", true);                        // "bubu: x" (a root is its name)
#pragma once

#include <string_view>

namespace glimmeter::tree {

// The label up to the value the walk appended: a root's whole label; for an
// item "Item(n)"; else the label up to its first ": " or " (Object: ", or
// the whole label when it has neither. NOTE: a member whose name itself
// holds ": " is split there; both walks split it alike, so it still matches.
std::string_view NodeName(std::string_view label, bool isRoot) noexcept;
// What follows the name, without the separators the walk writes before a
// value: "AC1", "(Object: cTest2)", "(Array)", "5"; empty for none.
std::string_view NodeValue(std::string_view label, bool isRoot) noexcept;

// Both at once.
struct NamedValue {
  std::string_view Name;
  std::string_view Value;
};
NamedValue SplitNode(std::string_view label, bool isRoot) noexcept;

}  // namespace glimmeter::tree
