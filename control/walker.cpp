#include "control/walker.h"

#include <algorithm>
#include <charconv>

#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/safe_array.h"

namespace glimmeter::control {

using automation::AutomationError;
using automation::Dispatch;
using automation::Variant;
using automation::VarType;

namespace {

// The step traps of the walk: every automation failure, and running out of
// memory for one step, end that step only.
#define GLIM_STEP_TRAP                      \
  catch (const AutomationError&) {          \
  }                                         \
  catch (const std::exception&) {           \
  }

// The object that a read gave; a read that gave none fails its step.
Dispatch* ObjectOf(const Variant& value) {
  if (!automation::IsObject(value)) automation::Raise(automation::kErrObjectRequired);
  return value.DispatchValue();
}

}  // namespace

Walker::Walker(tree::NodeStore& nodes, std::uint32_t nodeBudget) : m_Nodes(nodes), m_NodesLeft(nodeBudget) {}

Walker::Walker(tree::NodeStore& nodes, ApplicationFactory factory, std::uint32_t nodeBudget)
    : m_Nodes(nodes), m_Factory(std::move(factory)), m_NodesLeft(nodeBudget) {}

typeinfo::Application& Walker::ApplicationFor(std::unique_ptr<typeinfo::Application>& fresh) {
  if (m_Factory) {
    fresh = m_Factory();
    return *fresh;
  }
  if (!m_Application) m_Application = typeinfo::CreateApplication();
  return *m_Application;
}

tree::NodeRef Walker::AddChild(tree::NodeRef parent, std::string_view text) {
  if (!parent) automation::Raise(automation::kErrObjectNotSet);
  if (m_NodesLeft == 0) {
    m_Exhausted = true;
    automation::Raise(automation::kErrOutOfMemory, "Glimmeter", "The walk of this object has reached its node limit");
  }
  tree::NodeRef node = m_Nodes.Add(parent, tree::Relationship::Child, std::nullopt, text);
  --m_NodesLeft;
  return node;
}

tree::NodeRef Walker::AddNumbered(tree::NodeRef parent, std::string_view text, std::int32_t n,
                                  std::string_view tail) {
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  m_Label.assign(text);
  m_Label.append(digits, r.ptr);
  m_Label.append(tail);
  return AddChild(parent, m_Label);
}

bool Walker::IsOnPath(const void* identity) const {
  return std::find(m_Path.begin(), m_Path.end(), identity) != m_Path.end();
}

void Walker::InspectObject(Dispatch* obj, tree::NodeRef node) noexcept {
  if (!obj) return;
  // An object on the current path is a cycle; past the depth bound the chain
  // may never end.
  if (m_Exhausted || m_Path.size() >= static_cast<std::size_t>(kMaxDepth) || IsOnPath(automation::Identity(obj)))
    return;
  try {
    // NOTE: asked again rather than kept, so the object sees the same
    // calls as ever.
    m_Path.push_back(automation::Identity(obj));
  } catch (...) {
    return;
  }
  try {
    automation::ComPtr<Dispatch> hold(obj);  // the object stays alive for its walk
    std::unique_ptr<typeinfo::Application> app;
    std::unique_ptr<typeinfo::InterfaceInfo> iface;
    try {
      iface = ApplicationFor(app).InterfaceInfoFromObject(obj);
    }
    GLIM_STEP_TRAP
    if (iface) {
      bool collection = true;  // a failed test leads the collection way
      try {
        // The description at hand answers the test.
        collection = IsCollection(Variant::ByRef(&hold), *iface);
      }
      GLIM_STEP_TRAP
      if (collection) {
        ListCollection(obj, *iface, node);
      } else {
        ListMembers(obj, *iface, node);
      }
    }
  } catch (...) {
    // Nothing leaves a walk.
  }
  m_Path.pop_back();
}

void Walker::ListCollection(Dispatch* obj, const typeinfo::InterfaceInfo& iface, tree::NodeRef node) {
  tree::NodeRef collectionNode;
  try {
    m_Label.assign(iface.Name());
    m_Label.append("(Collection)");
    collectionNode = AddChild(node, m_Label);
  }
  GLIM_STEP_TRAP
  try {
    Variant count = automation::CallByName(obj, "Count", {});
    m_Label.assign("Count: ");
    count.AppendString(m_Label);
    AddChild(collectionNode, m_Label);
  }
  GLIM_STEP_TRAP
  std::int32_t n = 0;  // a Count that cannot be had lists no items
  try {
    n = automation::CallByName(obj, "Count", {}).ToInt32();
  }
  GLIM_STEP_TRAP
  // NOTE: the callee gets a reference to the walk's own index, as the loop
  // counter; the node budget ends the loop whatever the callee does with it.
  std::int32_t index = 1;
  const automation::BoundMember itemMember(obj, "Item");
  // Without the collection node no item can be added, nor anything called.
  while (index <= n && !m_Exhausted && m_Nodes.Contains(collectionNode)) {
    try {
      tree::NodeRef itemNode = AddNumbered(collectionNode, "Item(", index, "): ");
      Variant arg[1] = {Variant::ByRef(&index)};
      Variant item = itemMember.Call(arg);
      if (automation::IsObject(item)) {
        item = itemMember.Call(arg);
        InspectObject(ObjectOf(item), itemNode);
      }
      item = itemMember.Call(arg);
      ShowValue(itemNode, item);
    }
    GLIM_STEP_TRAP
    if (index == INT32_MAX) break;  // the counter never wraps
    ++index;
  }
}

void Walker::ListMembers(Dispatch* obj, const typeinfo::InterfaceInfo& iface, tree::NodeRef node) {
  const std::size_t count = iface.MemberCount();
  for (std::size_t k = 0; k < count && !m_Exhausted; ++k) {
    try {
      const typeinfo::MemberInfo& member = iface.Member(k);
      bool listed = true;  // a kind or parameter count that cannot be read lists the member
      try {
        const bool isGet = member.InvokeKind() == automation::InvokeKind::PropertyGet;
        listed = member.ParameterCount() == 0 && isGet;
      }
      GLIM_STEP_TRAP
      if (!listed) continue;
      // The description, and so the name, lives as long as iface.
      const std::string_view name = member.Name();
      tree::NodeRef memberNode = AddChild(node, name);
      const automation::BoundMember property(obj, name);
      Variant value = property.Get();
      if (automation::IsObject(value)) {
        value = property.Get();
        InspectObject(ObjectOf(value), memberNode);
      } else {
        value = property.Get();
        try {
          if (auto named = member.ReturnTypeInfo()) {
            std::int32_t n = value.ToInt32();
            value = Variant(EnumName(n, *named));
          }
        }
        GLIM_STEP_TRAP
      }
      ShowValue(memberNode, value);
    }
    GLIM_STEP_TRAP
  }
}

bool Walker::IsCollection(const Variant& value, const typeinfo::InterfaceInfo& iface) {
  if (!automation::IsObject(value)) return false;
  if (automation::TypeName(value) == "Collection") return true;
  const std::size_t count = iface.MemberCount();
  for (std::size_t k = 0; k < count; ++k)
    if (automation::EqualsIgnoreCase(iface.Member(k).Name(), "item")) return true;
  return false;
}

std::string Walker::EnumName(std::int32_t value, const typeinfo::TypeInfo& type) {
  std::string result;
  const Variant wanted(value);
  const std::size_t count = type.MemberCount();
  for (std::size_t k = 0; k < count; ++k) {
    const typeinfo::MemberInfo& constant = type.Member(k);
    // The last constant holding the value wins.
    if (automation::Equals(constant.Value(), wanted)) result = std::string(constant.Name());
  }
  return result;
}

void Walker::ShowValue(tree::NodeRef node, const Variant& value) { ShowValueAt(node, value, 0); }

void Walker::ShowValueAt(tree::NodeRef node, const Variant& value, int arrayDepth) {
  const VarType vt = value.TypeCode();
  if (automation::HasFlag(vt, automation::VT_ARRAY)) {
    ExpandArray(node, value, arrayDepth);
    return;
  }
  switch (vt) {
    case automation::VT_I2:
    case automation::VT_I4:
    case automation::VT_R4:
    case automation::VT_R8:
    case automation::VT_CY:
    case automation::VT_BSTR:
    case automation::VT_BOOL:
    case automation::VT_UI1:
      m_Label.assign(": ");
      value.AppendString(m_Label);
      m_Nodes.AppendText(node, m_Label);
      break;
    case automation::VT_DISPATCH:
      m_Label.assign(" (Object: ");
      m_Label.append(automation::TypeName(value));
      m_Label.append(")");
      m_Nodes.AppendText(node, m_Label);
      break;
    default:
      break;  // dates, empty, null, errors, decimals and the rest are not shown
  }
}

void Walker::ExpandArray(tree::NodeRef node, const Variant& value, int arrayDepth) {
  m_Nodes.AppendText(node, ": (Array)");
  if (arrayDepth >= kMaxDepth) return;
  const automation::SafeArray* array = value.ArrayValue();
  // An array variable never given a size has no bounds to read.
  if (!array) automation::Raise(automation::kErrSubscriptOutOfRange);
  const std::int32_t lb = array->LBound(1);
  const std::int32_t ub = array->UBound(1);
  AddNumbered(node, "Lower Bound: ", lb);
  AddNumbered(node, "Upper Bound: ", ub);
  for (std::int64_t i = lb; i <= ub; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    tree::NodeRef item = AddNumbered(node, "Item(", index, ") : ");
    ShowValueAt(item, array->At(index), arrayDepth + 1);
  }
  // The 32-bit counter cannot step past the largest value.
  if (ub == INT32_MAX) automation::Raise(automation::kErrOverflow);
}

}  // namespace glimmeter::control
