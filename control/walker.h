// The object walk and the rendering of values into the control's tree.
//
// `InspectObject` fills the subtree below one node with what can be learned
// about one live object at that moment, through its type information and
// late-bound calls; `ShowValue` appends a value to a node's label and expands
// arrays into bound and element nodes. Every walk traps its own failures: a
// failed step is abandoned, what it did stays, and the walk goes on.
//
// Bounds that make every walk end, whatever the object graph does:
// - an object already on the current path is shown but not walked again;
// - objects are walked, and arrays nested, at most kMaxDepth levels deep;
// - one root gets at most kNodeBudget nodes below it;
// - a collection whose Count cannot be had gets no item nodes;
// - an object without type information gets nothing below its node and is
//   not called further.
// Where a bound cuts the walk, labels stay exactly as the rules make them.
//
// Example:
//   Walker walker(tvObjs.Nodes());
//   walker.InspectObject(obj, root);   // never throws
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/tree/node_store.h"
#include "platform/automation/dispatch.h"
#include "platform/typeinfo/typeinfo.h"

namespace glimmeter::control {

// How deep objects are walked and arrays expanded.
inline constexpr int kMaxDepth = 64;
// How many nodes one root gets below it at most.
inline constexpr std::uint32_t kNodeBudget = 4u * 1024u * 1024u;

class Walker {
 public:
  using ApplicationFactory = std::function<std::unique_ptr<typeinfo::Application>()>;

  // Walks through the real type-information service, whose application
  // object holds no state: one serves the whole walk.
  explicit Walker(tree::NodeStore& nodes, std::uint32_t nodeBudget = kNodeBudget);
  // factory creates a type-information application object for every object
  // walked; tests pass fakes, and a smaller budget.
  Walker(tree::NodeStore& nodes, ApplicationFactory factory, std::uint32_t nodeBudget = kNodeBudget);

  // Walks obj below node. No failure leaves it.
  void InspectObject(automation::Dispatch* obj, tree::NodeRef node) noexcept;

  // True when value is an object whose type name is "Collection" or whose
  // interface, described by iface, has a member named Item in any letter
  // case. Fails when a member's name cannot be read.
  bool IsCollection(const automation::Variant& value, const typeinfo::InterfaceInfo& iface);
  // The name of the last member of type whose Value equals value; empty
  // when none does.
  std::string EnumName(std::int32_t value, const typeinfo::TypeInfo& type);
  // Appends value to node's label, expanding arrays below it. Traps nothing.
  void ShowValue(tree::NodeRef node, const automation::Variant& value);

 private:
  void ListCollection(automation::Dispatch* obj, const typeinfo::InterfaceInfo& iface, tree::NodeRef node);
  void ListMembers(automation::Dispatch* obj, const typeinfo::InterfaceInfo& iface, tree::NodeRef node);
  void ShowValueAt(tree::NodeRef node, const automation::Variant& value, int arrayDepth);
  void ExpandArray(tree::NodeRef node, const automation::Variant& value, int arrayDepth);
  tree::NodeRef AddChild(tree::NodeRef parent, std::string_view text);
  // text followed by the decimal form of n.
  tree::NodeRef AddNumbered(tree::NodeRef parent, std::string_view text, std::int32_t n, std::string_view tail = {});
  bool IsOnPath(const void* identity) const;
  // The application object to ask about one object: a fresh one from the
  // factory (kept in fresh), or the walk's own.
  typeinfo::Application& ApplicationFor(std::unique_ptr<typeinfo::Application>& fresh);

  tree::NodeStore& m_Nodes;
  ApplicationFactory m_Factory;  // empty: the real service through m_Application
  std::unique_ptr<typeinfo::Application> m_Application;
  std::vector<const void*> m_Path;  // identities of the objects being walked
  std::uint32_t m_NodesLeft;
  bool m_Exhausted = false;
  std::string m_Label;  // room to build a label or a label's tail in
};

}  // namespace glimmeter::control
