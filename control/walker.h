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
// - objects are walked at most kMaxDepth levels deep;
// - one root gets at most kNodeBudget nodes below it, which also bounds
//   arrays nested in arrays (expanded to any depth, without recursion);
// - given memory limits, one root's walk and the whole tree store at most
//   so many bytes of nodes and labels (a label is stored whole, so the last
//   one may pass the limit; nothing is added after it);
// - a collection whose Count cannot be had gets no item nodes;
// - an object without type information gets nothing below its node and is
//   not called further.
// Where a bound or a failure cuts the walk, labels stay exactly as the rules
// make them; given walk marks, the walk says there where and why (the node
// limit on the last node added, the depth limit and a cycle on the node of
// the object not walked, a failed step on the node it would have filled).
//
// Example:
//   Walker walker(tvObjs.Nodes());
//   walker.RecordMarksIn(tvObjs.Marks());
//   walker.RecordTypesIn(tvObjs.Types());
//   walker.InspectObject(obj, root);   // never throws
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/tree/node_store.h"
#include "control/tree/walk_marks.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/safe_array.h"
#include "platform/typeinfo/typeinfo.h"

namespace glimmeter::control {

// How deep objects are walked.
inline constexpr int kMaxDepth = 64;
// How many nodes one root gets below it at most.
inline constexpr std::uint32_t kNodeBudget = 4u * 1024u * 1024u;

// What the walks into one tree may store, in bytes of nodes and labels.
inline constexpr std::uint64_t kTreeMemory = std::uint64_t{1536} << 20;  // the whole tree, across its roots
inline constexpr std::uint64_t kRootMemory = std::uint64_t{1024} << 20;  // one root's walk
// What a node is counted beside its label: its place in the store, its row
// and its type.
inline constexpr std::uint64_t kNodeBytes = 80;

struct MemoryLimits {
  std::uint64_t Tree = kTreeMemory;
  std::uint64_t Root = kRootMemory;
  friend bool operator==(const MemoryLimits&, const MemoryLimits&) = default;
};

// The limits in the text of GLIMMETER_TREE_MEMORY: "TREE" or "TREE,ROOT",
// each a whole number of bytes with an optional K, M or G (binary units),
// the root's at most the tree's; nothing for any other text.
std::optional<MemoryLimits> ParseMemoryLimits(std::string_view text);
// The limits the host set in the environment variable GLIMMETER_TREE_MEMORY,
// read once per process; the defaults when it is not set, and when its text
// is refused (said once on standard error).
const MemoryLimits& HostMemoryLimits();

class Walker {
 public:
  using ApplicationFactory = std::function<std::unique_ptr<typeinfo::Application>()>;

  // Walks through the real type-information service, whose application
  // object holds no state: one serves the whole walk.
  explicit Walker(tree::NodeStore& nodes, std::uint32_t nodeBudget = kNodeBudget);
  // factory creates a type-information application object for every object
  // walked; tests pass fakes, and a smaller budget.
  Walker(tree::NodeStore& nodes, ApplicationFactory factory, std::uint32_t nodeBudget = kNodeBudget);

  // From here on the walk marks in marks why subtrees end short; marks must
  // outlive the walker and belong to the walker's store.
  void RecordMarksIn(tree::WalkMarks& marks) noexcept { m_Marks = &marks; }
  // Bounds the bytes the walk stores: limits.Root for this walk, and
  // limits.Tree for the tree, which holds treeHolds bytes already. A walk
  // that finds the tree full adds nothing and calls nothing: its node gets
  // the mark.
  void LimitMemory(const MemoryLimits& limits, std::uint64_t treeHolds) noexcept;
  // From here on the walk notes in types what each node shows.
  void RecordTypesIn(tree::NodeTypes& types) noexcept { m_Types = &types; }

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
  // An array being expanded: its node, and the next element to show.
  struct ArrayEntry {
    tree::NodeRef Node;
    const automation::SafeArray* Array;
    std::int64_t Next;
    std::int32_t Upper;
  };

  void ListCollection(automation::Dispatch* obj, const typeinfo::InterfaceInfo& iface, tree::NodeRef node);
  // What the walk asks of a description, learnt once for one the service
  // shares between objects.
  struct Facts {
    std::shared_ptr<const typeinfo::InterfaceInfo> Iface;  // held, so its address names it alone
    bool HasItem = false;  // a member named Item in any letter case
    // A member the walk lists.
    struct Member {
      std::uint32_t Position = 0;  // in the description
      std::string_view Name;       // lives as long as Iface
      std::string Head;            // Name and kValueHead: a scalar's label before its value
      bool Named = true;           // it may return a named type (an enumeration)
    };
    std::vector<Member> Listed;  // in the description's order
  };
  static constexpr std::size_t kKeptFacts = 8;
  // The facts of iface, learnt now when not kept; null when it fails to answer.
  // They live until the walk in progress ends, also when given up meanwhile.
  const Facts* FactsOf(const std::shared_ptr<const typeinfo::InterfaceInfo>& iface);
  const Facts* LearnFacts(const std::shared_ptr<const typeinfo::InterfaceInfo>& iface);

  // The members of obj, as facts (not null when kKnown) or iface name them.
  template <bool kKnown>
  void ListMembersOf(automation::Dispatch* obj, const typeinfo::InterfaceInfo& iface, const Facts* facts,
                     tree::NodeRef node);
  void ShowValueAt(tree::NodeRef node, const automation::Variant& value);
  // The same for an array value.
  void ShowArray(tree::NodeRef node, const automation::Variant& value);
  // Appends a value that is no array.
  void ShowScalar(tree::NodeRef node, const automation::Variant& value);
  // The same for an object.
  void ShowObject(tree::NodeRef node, const automation::Variant& value);
  // What a value that is no array adds to its node's label, appended to
  // out; the value's type code.
  automation::VarType ScalarTail(const automation::Variant& value, std::string& out);
  // Notes the type of node, whose label ends in tail, ScalarTail's of a value of type vt.
  void NoteScalar(tree::NodeRef node, automation::VarType vt, std::string_view tail);
  // Appends ": (Array)", pushes the array on m_Arrays and adds its bound nodes.
  void OpenArray(tree::NodeRef node, const automation::Variant& value);
  // A child of parent labelled head and tail one after another.
  tree::NodeRef AddChild(tree::NodeRef parent, std::string_view head, std::string_view tail = {});
  // The same once CheckRoom(parent) has passed and nothing was added since.
  tree::NodeRef AddChildWithRoom(tree::NodeRef parent, std::string_view head, std::string_view tail);
  // True when node is still in the tree; checked is the store's removal
  // count when it was last found there (start with ~0), kept up to date.
  bool StillInTree(tree::NodeRef node, std::uint64_t& checked) const;
  // Fails as AddChild does when no child can be added below parent.
  void CheckRoom(tree::NodeRef parent);
  [[noreturn]] void NoRoom(tree::NodeRef parent);
  // Appends text to node's label, counting its bytes.
  void AppendLabel(tree::NodeRef node, std::string_view text);
  // The place on the path of the object with identity; m_Path.size() for none.
  std::size_t PlaceOnPath(const void* identity) const;

  // Gives node the mark, when the walk records marks. Never throws.
  void Mark(tree::NodeRef node, tree::WalkMark mark) noexcept;
  // The labels from the root down to node, " > " between them.
  std::string LabelPath(tree::NodeRef node) const;
  // A trapped failure of step (e, or running out of memory when null):
  // marked on node unless it is the node limit's, was marked where it
  // happened, or came after the stop.
  void StepFailed(const automation::AutomationError* e, tree::NodeRef node, tree::FailedStep step,
                  std::string_view name = {}, std::int32_t index = 0) noexcept;
  // At the end of the outermost walk: the node limit's mark, once.
  void FinishWalk() noexcept;
  // The application object to ask about one object: a fresh one from the
  // factory (kept in fresh), or the walk's own.
  typeinfo::Application& ApplicationFor(std::unique_ptr<typeinfo::Application>& fresh, bool& shares);
  typeinfo::Application& NewApplication(std::unique_ptr<typeinfo::Application>& fresh, bool& shares);

  tree::NodeStore& m_Nodes;
  ApplicationFactory m_Factory;  // empty: the real service through m_Application
  std::unique_ptr<typeinfo::Application> m_Application;
  bool m_Shares = false;  // m_Application shares descriptions between objects
  // An object being walked: its identity and the node that shows it.
  struct PathStep {
    const void* Identity;
    tree::NodeRef Node;
    const Facts* Known = nullptr;  // the facts its walk uses
  };
  std::vector<PathStep> m_Path;  // outermost first
  std::vector<ArrayEntry> m_Arrays;  // the arrays being expanded, outermost first
  std::uint32_t m_Budget;
  std::uint32_t m_NodesLeft;
  bool m_Exhausted = false;
  std::string m_Label;  // room to build a label or a label's tail in
  // What follows the label of a value that is an object: its type name
  // between these.
  static constexpr std::string_view kObjectHead = " (Object: ";
  // What stands between a member's name and its value.
  static constexpr std::string_view kValueHead = ": ";
  static constexpr char kObjectEnd = ')';
  std::string m_ObjectTail{kObjectHead};  // an object's tail, its head kept
  std::vector<std::shared_ptr<const Facts>> m_Facts;  // of the descriptions met last
  std::size_t m_NextFacts = 0;  // the one given up for the next
  const Facts* m_LastFacts = nullptr;  // of m_Facts, found or learnt last: objects come in runs of a class
  std::vector<std::shared_ptr<const Facts>> m_GivenUp;  // given up, but used by the walk in progress

  tree::WalkMarks* m_Marks = nullptr;
  tree::NodeTypes* m_Types = nullptr;
  tree::NodeRef m_LastAdded;  // the node added last, or the walk's own node
  // An item node and the store's removals when it was added.
  struct FoundNode {
    tree::NodeRef Node;
    std::uint64_t Removals = ~std::uint64_t{0};
  };
  FoundNode m_Found;
  tree::NodeRef m_StoppedAt;  // where the node limit was reached
  std::uint64_t m_LeftOut = 0;  // entries left without a node by the stop
  std::int64_t m_BytesLeft = INT64_MAX;
  std::uint64_t m_MemoryLimit = 0;  // the limit m_BytesLeft counts down to
  bool m_TreeLimit = false;  // ... is the tree's
  bool m_StoppedByMemory = false;
  // The failure in flight is the node limit's, or already marked.
  bool m_FailureMarked = false;
};

}  // namespace glimmeter::control
