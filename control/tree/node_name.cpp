#include "control/tree/node_name.h"

namespace glimmeter::tree {

namespace {

constexpr std::string_view kItem = "Item(";
constexpr std::string_view kObject = " (Object: ";

// The length of the name, and where the value starts.
struct Split {
  std::size_t Name;
  std::size_t Value;
};

Split SplitLabel(std::string_view label, bool isRoot) noexcept {
  if (isRoot) return {label.size(), label.size()};
  if (label.starts_with(kItem)) {
    // "Item(n): " of a collection item, "Item(n) : " of an array element.
    const std::size_t close = label.find(')');
    if (close != std::string_view::npos) {
      const std::string_view rest = label.substr(close + 1);
      if (rest.starts_with(": ")) return {close + 1, close + 3};
      if (rest.starts_with(" : ")) return {close + 1, close + 4};
    }
  }
  const std::size_t colon = label.find(": ");
  const std::size_t object = label.find(kObject);
  if (object != std::string_view::npos && object < colon) return {object, object + 1};
  if (colon != std::string_view::npos) return {colon, colon + 2};
  return {label.size(), label.size()};
}

}  // namespace

std::string_view NodeName(std::string_view label, bool isRoot) noexcept {
  return label.substr(0, SplitLabel(label, isRoot).Name);
}

NamedValue SplitNode(std::string_view label, bool isRoot) noexcept {
  const Split split = SplitLabel(label, isRoot);
  std::string_view value = label.substr(split.Value);
  // An item's value is written as a member's would be after its "Item(n): ".
  if (value.starts_with(": ")) value.remove_prefix(2);
  while (value.starts_with(' ')) value.remove_prefix(1);
  return {label.substr(0, split.Name), value};
}

std::string_view NodeValue(std::string_view label, bool isRoot) noexcept { return SplitNode(label, isRoot).Value; }

}  // namespace glimmeter::tree
