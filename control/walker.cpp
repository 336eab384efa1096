#include "control/walker.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <new>
#include <utility>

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
// memory for one step, end that step only. GLIM_STEP_TRAP marks the failure
// on the node and as the step its arguments name; GLIM_QUIET_TRAP is for the
// steps that read descriptions, whose failures the rules answer in full.
#define GLIM_STEP_TRAP(...)                 \
  catch (const AutomationError& e) {        \
    StepFailed(&e, __VA_ARGS__);            \
  }                                         \
  catch (const std::bad_alloc&) {           \
    StepFailed(nullptr, __VA_ARGS__);       \
  }                                         \
  catch (const std::exception&) {           \
    m_FailureMarked = false;                \
  }
#define GLIM_QUIET_TRAP                     \
  catch (const AutomationError&) {          \
  }                                         \
  catch (const std::exception&) {           \
  }

// Room for a label longer than this is given back once the label is stored.
constexpr std::size_t kLargeLabel = 1 << 20;

bool IsArray(const Variant& value) { return automation::HasFlag(value.TypeCode(), automation::VT_ARRAY); }

// True when the walk lists member: a property get without parameters, or one
// whose kind or parameter count cannot be read.
[[gnu::always_inline]] inline bool IsListed(const typeinfo::MemberInfo& member) {
  try {
    const bool isGet = member.InvokeKind() == automation::InvokeKind::PropertyGet;
    return member.ParameterCount() == 0 && isGet;
  }
  GLIM_QUIET_TRAP
  return true;
}

// True when dropping value releases no object: a scalar or a string of
// its own.
bool HoldsNoObject(const Variant& value) {
  using automation::VarType;
  constexpr auto bit = [](VarType vt) { return std::uint32_t{1} << static_cast<unsigned>(vt); };
  constexpr std::uint32_t kNoObject = bit(VarType::Empty) | bit(VarType::Null) | bit(VarType::I2) | bit(VarType::I4) |
                                      bit(VarType::R4) | bit(VarType::R8) | bit(VarType::Cy) | bit(VarType::Date) |
                                      bit(VarType::Bstr) | bit(VarType::Error) | bit(VarType::Bool) |
                                      bit(VarType::Decimal) | bit(VarType::I1) | bit(VarType::UI1);
  const auto vt = static_cast<unsigned>(value.Type());
  return vt < 32 && ((kNoObject >> vt) & 1) != 0;
}

// The decimal form of a number followed by a fixed tail, for numbers that
// mostly grow by one from one label to the next (items, elements): the
// next one is the last one's digits carried by one, not all written anew.
template <std::size_t N>
class NumberedTail {
 public:
  explicit NumberedTail(const char (&tail)[N]) noexcept : m_Tail(tail) {}

  // Valid until the next call.
  std::string_view Of(std::int32_t n) noexcept {
    const bool next = m_Length != 0 && m_Last >= 0 && m_Last < INT32_MAX && n == m_Last + 1;
    if (!next || !CarryOne()) Write(n);
    m_Last = n;
    return {m_Text, m_Length + kTail};
  }

 private:
  static constexpr std::size_t kTail = N - 1;
  static constexpr std::size_t kDigits = 11;  // a sign and ten digits

  // False when every digit was a nine: the number gets one digit more.
  bool CarryOne() noexcept {
    for (std::size_t i = m_Length; i-- > 0;) {
      if (m_Text[i] != '9') {
        ++m_Text[i];
        return true;
      }
      m_Text[i] = '0';
    }
    return false;
  }

  void Write(std::int32_t n) noexcept {
    const auto r = std::to_chars(m_Text, m_Text + kDigits, n);
    m_Length = static_cast<std::size_t>(r.ptr - m_Text);
    std::memcpy(r.ptr, m_Tail, kTail);
  }

  const char* m_Tail;
  char m_Text[kDigits + kTail];
  std::size_t m_Length = 0;  // of the digits; none written yet
  std::int32_t m_Last = 0;
};

[[noreturn, gnu::noinline]] void RaiseObjectRequired() { automation::Raise(automation::kErrObjectRequired); }

// The object that a read gave; a read that gave none fails its step.
[[gnu::always_inline]] inline Dispatch* ObjectOf(const Variant& value) {
  if (!automation::IsObject(value)) [[unlikely]]
    RaiseObjectRequired();
  return value.DispatchValue();
}

}  // namespace

std::optional<MemoryLimits> ParseMemoryLimits(std::string_view text) {
  auto bytes = [](std::string_view t) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end == t.data()) return std::nullopt;
    std::string_view unit(end, static_cast<std::size_t>(t.data() + t.size() - end));
    int shift = 0;
    if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "M" || unit == "m") shift = 20;
    else if (unit == "G" || unit == "g") shift = 30;
    else if (!unit.empty()) return std::nullopt;
    if (n == 0 || n > (UINT64_MAX >> shift)) return std::nullopt;
    return n << shift;
  };
  const std::size_t comma = text.find(',');
  const std::optional<std::uint64_t> tree = bytes(text.substr(0, comma));
  if (!tree) return std::nullopt;
  MemoryLimits limits{*tree, std::min(*tree, kRootMemory)};
  if (comma != std::string_view::npos) {
    const std::optional<std::uint64_t> root = bytes(text.substr(comma + 1));
    if (!root || *root > *tree) return std::nullopt;
    limits.Root = *root;
  }
  return limits;
}

const MemoryLimits& HostMemoryLimits() {
  static const MemoryLimits limits = [] {
    const char* text = std::getenv("GLIMMETER_TREE_MEMORY");
    if (!text) return MemoryLimits{};
    if (std::optional<MemoryLimits> set = ParseMemoryLimits(text)) return *set;
    std::fprintf(stderr, "Glimmeter: GLIMMETER_TREE_MEMORY=\"%s\" is not TREE[,ROOT] in bytes (K, M, G); "
                         "the default limits hold\n", text);
    return MemoryLimits{};
  }();
  return limits;
}

Walker::Walker(tree::NodeStore& nodes, std::uint32_t nodeBudget)
    : m_Nodes(nodes), m_Budget(nodeBudget), m_NodesLeft(nodeBudget) {}

Walker::Walker(tree::NodeStore& nodes, ApplicationFactory factory, std::uint32_t nodeBudget)
    : m_Nodes(nodes), m_Factory(std::move(factory)), m_Budget(nodeBudget), m_NodesLeft(nodeBudget) {}

// Asked for each object: the walk's own service, made once, is found inline,
// and whether it shares descriptions is asked once.
[[gnu::always_inline]] inline typeinfo::Application& Walker::ApplicationFor(
    std::unique_ptr<typeinfo::Application>& fresh, bool& shares) {
  if (m_Application && !m_Factory) [[likely]] {
    shares = m_Shares;
    return *m_Application;
  }
  return NewApplication(fresh, shares);
}

typeinfo::Application& Walker::NewApplication(std::unique_ptr<typeinfo::Application>& fresh, bool& shares) {
  if (m_Factory) {
    fresh = m_Factory();
    shares = fresh->SharesDescriptions();
    return *fresh;
  }
  m_Application = typeinfo::CreateApplication();
  m_Shares = shares = m_Application->SharesDescriptions();
  return *m_Application;
}

namespace {

// What a label shows of a value that is no array.
enum class Shown { Value, Object, Nothing };
[[gnu::always_inline]] inline Shown ShownOf(VarType vt) {
  switch (vt) {
    case automation::VT_I2:
    case automation::VT_I4:
    case automation::VT_R4:
    case automation::VT_R8:
    case automation::VT_CY:
    case automation::VT_BSTR:
    case automation::VT_BOOL:
    case automation::VT_UI1: return Shown::Value;
    case automation::VT_DISPATCH: return Shown::Object;
    default: return Shown::Nothing;  // dates, empty, null, errors, decimals and the rest
  }
}

}  // namespace

[[gnu::always_inline]] inline VarType Walker::ScalarTail(const Variant& value, std::string& out) {
  const VarType vt = value.TypeCode();
  switch (ShownOf(vt)) {
    case Shown::Value:
      out.append(kValueHead);
      value.AppendString(out);
      break;
    case Shown::Object:
      out.append(kObjectHead);
      automation::AppendTypeName(value, out);
      out.push_back(kObjectEnd);
      break;
    case Shown::Nothing: break;
  }
  return vt;
}

[[gnu::always_inline]] inline void Walker::NoteScalar(tree::NodeRef node, VarType vt, std::string_view tail) {
  if (!m_Types) return;
  if (vt == automation::VT_DISPATCH) {
    // The name between the head and the end.
    m_Types->SetObject(node, tail.substr(kObjectHead.size(), tail.size() - kObjectHead.size() - 1));
  } else {
    m_Types->SetValue(node, vt);
  }
}

// An item's object, the common case: m_ObjectTail keeps the head, so only
// the name is appended.
[[gnu::always_inline]] inline void Walker::ShowObject(tree::NodeRef node, const Variant& value) {
  m_ObjectTail.resize(kObjectHead.size());
  automation::AppendTypeName(value, m_ObjectTail);
  m_ObjectTail.push_back(kObjectEnd);
  AppendLabel(node, m_ObjectTail);
  NoteScalar(node, automation::VT_DISPATCH, m_ObjectTail);
  if (m_ObjectTail.capacity() > kLargeLabel) m_ObjectTail = std::string(kObjectHead);
}

void Walker::ShowScalar(tree::NodeRef node, const Variant& value) {
  if (value.TypeCode() == automation::VT_DISPATCH) {
    ShowObject(node, value);
    return;
  }
  m_Label.clear();
  const VarType vt = ScalarTail(value, m_Label);
  if (!m_Label.empty()) AppendLabel(node, m_Label);
  NoteScalar(node, vt, m_Label);
  // A huge value's room is not kept for the rest of the walk.
  if (m_Label.capacity() > kLargeLabel) std::string().swap(m_Label);
}

// A callee may have removed nodes since node was last found, at checked
// removals of the store; only then is the store asked again.
[[gnu::always_inline]] inline bool Walker::StillInTree(tree::NodeRef node, std::uint64_t& checked) const {
  if (m_Nodes.Removals() == checked) return true;
  if (!m_Nodes.Contains(node)) return false;
  checked = m_Nodes.Removals();
  return true;
}

// Inlined where nodes are added; the failures go out of line.
[[gnu::always_inline]] inline void Walker::CheckRoom(tree::NodeRef parent) {
  if (!parent || m_NodesLeft == 0 || m_BytesLeft <= 0) [[unlikely]]
    NoRoom(parent);
}

void Walker::NoRoom(tree::NodeRef parent) {
  if (!parent) automation::Raise(automation::kErrObjectNotSet);
  if (!m_Exhausted) {
    m_StoppedAt = m_LastAdded;
    m_StoppedByMemory = m_NodesLeft != 0;
  }
  m_Exhausted = true;
  m_FailureMarked = true;  // the stop is marked once, where it happened
  automation::Raise(automation::kErrOutOfMemory, "Glimmeter",
                    m_StoppedByMemory ? "The walk of this object has reached its memory limit"
                                      : "The walk of this object has reached its node limit");
}

[[gnu::always_inline]] inline tree::NodeRef Walker::AddChild(tree::NodeRef parent, std::string_view head,
                                                             std::string_view tail) {
  CheckRoom(parent);
  return AddChildWithRoom(parent, head, tail);
}

[[gnu::always_inline]] inline tree::NodeRef Walker::AddChildWithRoom(tree::NodeRef parent, std::string_view head,
                                                                     std::string_view tail) {
  tree::NodeRef node = m_Nodes.AddChild(parent, head, tail);
  --m_NodesLeft;
  m_BytesLeft -= static_cast<std::int64_t>(kNodeBytes + head.size() + tail.size());
  m_LastAdded = node;
  return node;
}

void Walker::AppendLabel(tree::NodeRef node, std::string_view text) {
  m_Nodes.AppendText(node, text);
  m_BytesLeft -= static_cast<std::int64_t>(text.size());
}

void Walker::LimitMemory(const MemoryLimits& limits, std::uint64_t treeHolds) noexcept {
  const std::uint64_t treeLeft = treeHolds >= limits.Tree ? 0 : limits.Tree - treeHolds;
  m_TreeLimit = treeLeft < limits.Root;
  m_MemoryLimit = m_TreeLimit ? limits.Tree : limits.Root;
  const std::uint64_t left = std::min(treeLeft, limits.Root);
  m_BytesLeft = left > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(left);
}

[[gnu::always_inline]] inline std::size_t Walker::PlaceOnPath(const void* identity) const {
  // A plain scan: the path is mostly a step or two, too short for an
  // unrolled search to pay for its set-up.
  const std::size_t size = m_Path.size();
  std::size_t at = 0;
  while (at < size && m_Path[at].Identity != identity) ++at;
  return at;
}

void Walker::Mark(tree::NodeRef node, tree::WalkMark mark) noexcept {
  if (!m_Marks) return;
  try {
    m_Marks->Add(node, std::move(mark));
  } catch (...) {
    // No room for the mark: the walk goes on without it.
  }
}

std::string Walker::LabelPath(tree::NodeRef node) const {
  // The labels as they stand while the walk is below node: values are
  // appended once a node's walk is done, so an ancestor shows its name, and
  // an item its "Item(n): ", given here without the ": ".
  std::vector<std::string> labels;
  for (tree::NodeRef n = node; n; n = m_Nodes.Parent(n)) labels.push_back(m_Nodes.Text(n));
  std::string path;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    std::string_view label = *it;
    if (it != labels.rbegin()) {
      path += " > ";
      if (label.ends_with(": ")) label.remove_suffix(2);
    }
    path += label;
  }
  return path;
}

void Walker::StepFailed(const AutomationError* e, tree::NodeRef node, tree::FailedStep step, std::string_view name,
                        std::int32_t index) noexcept {
  const bool marked = std::exchange(m_FailureMarked, false);
  // After the stop, what fails is what the stop left undone.
  if (marked || m_Exhausted || !m_Marks) return;
  if (e) {
    Mark(node, tree::WalkMark::Failure(step, name, index, e->Number(), e->Source(), e->Description()));
  } else {
    Mark(node, tree::WalkMark::Failure(step, name, index, automation::kErrOutOfMemory, {},
                                       automation::StandardText(automation::kErrOutOfMemory)));
  }
}

void Walker::FinishWalk() noexcept {
  if (!m_StoppedAt) return;
  Mark(m_StoppedAt, m_StoppedByMemory ? tree::WalkMark::MemoryLimit(m_MemoryLimit, m_TreeLimit, m_LeftOut)
                                      : tree::WalkMark::NodeLimit(m_Budget, m_LeftOut));
  m_StoppedAt = {};
}

void Walker::InspectObject(Dispatch* obj, tree::NodeRef node) noexcept {
  if (!obj) return;
  if (m_Path.empty() && !m_LastAdded) m_LastAdded = node;
  if (m_Exhausted) return;
  if (m_Path.empty() && m_BytesLeft <= 0) {
    // A tree already full: the object is not asked anything.
    m_Exhausted = m_StoppedByMemory = true;
    m_StoppedAt = node;
    FinishWalk();
    return;
  }
  // Past the depth bound the chain may never end.
  if (m_Path.size() >= static_cast<std::size_t>(kMaxDepth)) {
    Mark(node, tree::WalkMark::DepthLimit(kMaxDepth));
    return;
  }
  // An object on the current path is a cycle.
  if (const std::size_t at = PlaceOnPath(automation::Identity(obj)); at < m_Path.size()) {
    if (m_Marks) {
      try {
        Mark(node, tree::WalkMark::Cycle(LabelPath(m_Path[at].Node)));
      } catch (...) {
      }
    }
    return;
  }
  try {
    // NOTE: asked again rather than kept, so the object sees the same
    // calls as ever.
    m_Path.push_back({automation::Identity(obj), node});
  } catch (...) {
    return;
  }
  try {
    automation::ComPtr<Dispatch> hold(obj);  // the object stays alive for its walk
    std::unique_ptr<typeinfo::Application> app;
    const typeinfo::InterfaceInfo* iface = nullptr;
    std::shared_ptr<const typeinfo::InterfaceInfo> own;  // the count held without facts, which hold one
    const Facts* facts = nullptr;
    try {
      bool shares = false;
      typeinfo::Application& service = ApplicationFor(app, shares);
      const std::shared_ptr<const typeinfo::InterfaceInfo>& given = service.SharedInterfaceInfoAt(obj);
      if (shares) m_Path.back().Known = facts = FactsOf(given);
      if (facts) {
        iface = facts->Iface.get();
      } else {
        own = given;
        iface = own.get();
      }
    }
    GLIM_QUIET_TRAP
    if (iface && m_Types && m_Path.size() == 1) {
      // The root's object, named as its interface's description names it.
      std::string_view name = iface->Name();
      if (name.size() > 1 && name.front() == '_') name.remove_prefix(1);
      m_Types->SetObject(node, name);
    }
    if (iface) {
      bool collection = true;  // a failed test leads the collection way
      try {
        // The description at hand answers the test.
        const automation::RefArgument<automation::VT_DISPATCH> ref(&hold);
        const Variant& held = ref.Value;
        collection = facts ? automation::IsObject(held) &&
                                 (automation::HasTypeName(held, "Collection") || facts->HasItem)
                           : IsCollection(held, *iface);
      }
      GLIM_QUIET_TRAP
      if (collection) {
        ListCollection(obj, *iface, node);
      } else {
        if (facts) {
          ListMembersOf<true>(obj, *iface, facts, node);
        } else {
          ListMembersOf<false>(obj, *iface, nullptr, node);
        }
      }
    }
  } catch (...) {
    // Nothing leaves a walk.
  }
  m_Path.pop_back();
  if (m_Path.empty()) {
    m_GivenUp.clear();
    FinishWalk();
  }
}

void Walker::ListCollection(Dispatch* obj, const typeinfo::InterfaceInfo& iface, tree::NodeRef node) {
  tree::NodeRef collectionNode;
  try {
    collectionNode = AddChild(node, iface.Name(), "(Collection)");
    if (m_Types) m_Types->SetName(collectionNode, iface.Name());
  }
  GLIM_QUIET_TRAP
  m_FailureMarked = false;
  // Failed calls come back as errors, not thrown: a collection whose every
  // Item fails costs little more than one whose items work.
  try {
    Variant count;
    const automation::BoundMember countMember(obj, "Count");
    if (auto failed = countMember.TryCall({}, count)) {
      StepFailed(&*failed, collectionNode, tree::FailedStep::Count);
    } else {
      m_Label.clear();
      count.AppendString(m_Label);
      const tree::NodeRef countNode = AddChild(collectionNode, "Count: ", m_Label);
      if (m_Types) m_Types->SetValue(countNode, count.TypeCode());
    }
  }
  GLIM_STEP_TRAP(collectionNode, tree::FailedStep::Count)
  std::int32_t n = 0;  // a Count that cannot be had lists no items
  try {
    Variant count;
    const automation::BoundMember countMember(obj, "Count");
    if (auto failed = countMember.TryCall({}, count)) {
      StepFailed(&*failed, collectionNode, tree::FailedStep::Count);
    } else {
      n = count.ToInt32();
    }
  }
  GLIM_STEP_TRAP(collectionNode, tree::FailedStep::Count)
  // NOTE: the callee gets a reference to the walk's own index, as the loop
  // counter; the node budget ends the loop whatever the callee does with it.
  std::int32_t index = 1;
  std::int32_t lastShown = 0;  // the index of the last item given a node
  const automation::BoundMember itemMember(obj, "Item");
  // Without the collection node no item can be added, nor anything called.
  std::uint64_t checked = ~std::uint64_t{0};  // the store's removals when collectionNode was last found
  NumberedTail number("): ");
  while (index <= n && !m_Exhausted && StillInTree(collectionNode, checked)) {
    tree::NodeRef itemNode;
    const std::int32_t labelled = index;  // the callee may change index
    try {
      itemNode = AddChild(collectionNode, "Item(", number.Of(index));
      lastShown = labelled;
      Variant item;
      std::optional<AutomationError> failed = itemMember.TryCallByRef<automation::VT_I4>(&index, item);
      if (!failed && automation::IsObject(item)) {
        failed = itemMember.TryCallByRef<automation::VT_I4>(&index, item);
        if (!failed) {
          // Added at the removals collectionNode was found at: the item's
          // walk need not ask the store again while they stay.
          m_Found = {itemNode, checked};
          InspectObject(ObjectOf(item), itemNode);
        }
      }
      if (!failed) failed = itemMember.TryCallByRef<automation::VT_I4>(&index, item);
      if (failed) {
        StepFailed(&*failed, itemNode, tree::FailedStep::Item, {}, labelled);
      } else if (item.TypeCode() == automation::VT_DISPATCH) {
        // Without a call: most collections hold objects.
        ShowObject(itemNode, item);
      } else {
        ShowValueAt(itemNode, item);
      }
    }
    GLIM_STEP_TRAP(itemNode, tree::FailedStep::Item, {}, labelled)
    if (index == INT32_MAX) break;  // the counter never wraps
    ++index;
  }
  if (m_Exhausted && n > lastShown) m_LeftOut += static_cast<std::uint64_t>(std::int64_t{n} - lastShown);
}

// Found inline for each object; learnt out of line.
[[gnu::always_inline]] inline const Walker::Facts* Walker::FactsOf(
    const std::shared_ptr<const typeinfo::InterfaceInfo>& iface) {
  if (m_LastFacts && m_LastFacts->Iface == iface) [[likely]]
    return m_LastFacts;
  for (const auto& f : m_Facts) {
    if (f->Iface == iface) return m_LastFacts = f.get();
  }
  return LearnFacts(iface);
}

const Walker::Facts* Walker::LearnFacts(const std::shared_ptr<const typeinfo::InterfaceInfo>& iface) {
  // Learnt as the walk would ask; a description that fails to answer is
  // asked again by each object's walk.
  auto learnt = std::make_shared<Facts>();
  try {
    learnt->Iface = iface;
    const std::size_t count = iface->MemberCount();
    for (std::size_t k = 0; k < count; ++k) {
      const typeinfo::MemberInfo& member = iface->Member(k);
      Facts::Member known{.Position = static_cast<std::uint32_t>(k), .Name = member.Name(), .Head = {}};
      if (automation::EqualsIgnoreCase(known.Name, "item")) learnt->HasItem = true;
      if (!IsListed(member)) continue;
      known.Head.reserve(known.Name.size() + kValueHead.size());
      known.Head.append(known.Name).append(kValueHead);
      try {
        // A description that fails to name its type fails each object's walk.
        known.Named = member.ReturnTypeInfo() != nullptr;
      }
      GLIM_QUIET_TRAP
      learnt->Listed.push_back(known);
    }
    if (m_Facts.size() < kKeptFacts) {
      m_Facts.push_back(learnt);
    } else {
      // The facts given up live on while an object on the path uses them;
      // the path is short, and so is the list of those.
      auto inUse = [this](const Facts* f) {
        return std::any_of(m_Path.begin(), m_Path.end(), [f](const PathStep& step) { return step.Known == f; });
      };
      std::erase_if(m_GivenUp, [&](const auto& f) { return !inUse(f.get()); });
      std::shared_ptr<const Facts>& kept = m_Facts[m_NextFacts];
      if (inUse(kept.get())) m_GivenUp.push_back(kept);
      kept = learnt;
      m_NextFacts = (m_NextFacts + 1) % kKeptFacts;
    }
  } catch (...) {
    return nullptr;
  }
  return m_LastFacts = learnt.get();
}

// kKnown: facts is not null. Made twice, so that the loop never tests it.
template <bool kKnown>
void Walker::ListMembersOf(Dispatch* obj, const typeinfo::InterfaceInfo& iface, const Facts* facts,
                           tree::NodeRef node) {
  // A shared description only needs its count for what a stop leaves out.
  std::size_t count = kKnown ? 0 : iface.MemberCount();
  std::size_t unshown = 0;  // members from here on have no node
  // The store's removals when node was last found.
  std::uint64_t checked = m_Found.Node == node ? m_Found.Removals : ~std::uint64_t{0};
  // The facts name the members listed; without them each is asked.
  const std::size_t steps = kKnown ? facts->Listed.size() : count;
  // The facts answer what the description would, without asking it; the
  // one at hand steps along with the loop.
  const Facts::Member* known = kKnown ? facts->Listed.data() : nullptr;
  for (std::size_t step = 0; step < steps && !m_Exhausted; ++step, known += kKnown ? 1 : 0) {
    const std::size_t k = kKnown ? known->Position : step;
    tree::NodeRef memberNode;
    std::string_view name;
    try {
      const typeinfo::MemberInfo* member = kKnown ? nullptr : &iface.Member(k);
      if (!kKnown && !IsListed(*member)) continue;
      // The description, and so the name, lives as long as iface.
      name = kKnown ? known->Name : member->Name();
      // The node is added once its label is known, but a member that could
      // get none is not read: the object sees the calls it always saw.
      CheckRoom(node);
      if (!StillInTree(node, checked)) automation::Raise(automation::kErrNodeNotInTree, "Glimmeter");
      unshown = k + 1;
      try {
        const automation::BoundMember property(obj, name);
        Variant value;
        // A failed read marks the member's node and ends its step.
        auto read = [&] {
          std::optional<AutomationError> failed = property.TryGet(value);
          if (failed) {
            memberNode = AddChild(node, name);
            StepFailed(&*failed, memberNode, tree::FailedStep::Member, name);
          }
          return !failed;
        };
        if (!read()) continue;
        if (automation::IsObject(value)) {
          memberNode = AddChild(node, name);
          if (!read()) continue;
          InspectObject(ObjectOf(value), memberNode);
        } else {
          // A value that holds no object goes unseen by any callee: dropped
          // now, so that the second read writes in place.
          if (HoldsNoObject(value)) value.Clear();
          if (!read()) continue;
          try {
            const bool named = !kKnown || known->Named;
            if (auto type = named ? (member ? *member : iface.Member(k)).ReturnTypeInfo() : nullptr) {
              std::int32_t n = value.ToInt32();
              value = Variant(EnumName(n, *type));
            }
          }
          GLIM_QUIET_TRAP
          // Strings, whole numbers and Booleans are stored from their text
          // as it is or as written on the stack: no label built first.
          char room[Variant::kShortTextRoom];
          if (ShownOf(value.Type()) == Shown::Value) {
            if (const std::optional<std::string_view> text = value.ShortText(room)) {
              std::string_view head;
              if (kKnown) {
                head = known->Head;
              } else {
                head = m_Label.assign(name).append(kValueHead);
              }
              // NOTE: the room was checked before the reads, and only this
              // walk spends it.
              memberNode = AddChildWithRoom(node, head, *text);
              if (m_Types) m_Types->SetValue(memberNode, value.Type());  // a value, never an object
              continue;
            }
          }
          if (!IsArray(value)) {
            // The whole label at once.
            m_Label.clear();
            const VarType vt = ScalarTail(value, m_Label);
            memberNode = AddChild(node, name, m_Label);
            NoteScalar(memberNode, vt, m_Label);
            if (m_Label.capacity() > kLargeLabel) std::string().swap(m_Label);
            continue;
          }
        }
        if (!memberNode) memberNode = AddChild(node, name);
        ShowValueAt(memberNode, value);
      } catch (...) {
        // A failure before the node was added: the node, as it stood then,
        // takes the mark.
        if (!memberNode) {
          try {
            memberNode = AddChild(node, name);
          } catch (...) {
          }
        }
        throw;
      }
    }
    GLIM_STEP_TRAP(memberNode, tree::FailedStep::Member, name)
  }
  if (!m_Exhausted) return;
  if (kKnown) count = iface.MemberCount();
  for (std::size_t k = unshown; k < count; ++k) {
    try {
      if (IsListed(iface.Member(k))) ++m_LeftOut;
    }
    GLIM_QUIET_TRAP
  }
}

bool Walker::IsCollection(const Variant& value, const typeinfo::InterfaceInfo& iface) {
  if (!automation::IsObject(value)) return false;
  if (automation::HasTypeName(value, "Collection")) return true;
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

void Walker::ShowValue(tree::NodeRef node, const Variant& value) {
  if (m_Path.empty() && !m_LastAdded) m_LastAdded = node;
  try {
    ShowValueAt(node, value);
  } catch (...) {
    if (m_Path.empty()) FinishWalk();
    throw;
  }
  if (m_Path.empty()) FinishWalk();
}

void Walker::OpenArray(tree::NodeRef node, const Variant& value) {
  AppendLabel(node, ": (Array)");
  const automation::SafeArray* array = nullptr;
  std::int32_t lb = 0;
  std::int32_t ub = 0;
  try {
    array = value.ArrayValue();
    // An array variable never given a size has no bounds to read.
    if (!array) automation::Raise(automation::kErrSubscriptOutOfRange);
    lb = array->LBound(1);
    ub = array->UBound(1);
  } catch (const AutomationError& e) {
    StepFailed(&e, node, tree::FailedStep::ArrayBounds);
    m_FailureMarked = true;
    throw;
  }
  if (m_Types) m_Types->SetValue(node, value.TypeCode());
  // On the stack before its bounds get nodes, so that a stop there counts
  // its elements as left out.
  m_Arrays.push_back({node, array, lb, ub});
  NumberedTail bound("");
  const tree::NodeRef lower = AddChild(node, "Lower Bound: ", bound.Of(lb));
  const tree::NodeRef upper = AddChild(node, "Upper Bound: ", bound.Of(ub));
  if (m_Types) {
    m_Types->SetValue(lower, automation::VT_I4);
    m_Types->SetValue(upper, automation::VT_I4);
  }
}

// Most values are no arrays: only those pay for a call.
[[gnu::always_inline]] inline void Walker::ShowValueAt(tree::NodeRef node, const Variant& value) {
  if (IsArray(value)) {
    ShowArray(node, value);
  } else {
    ShowScalar(node, value);
  }
}

void Walker::ShowArray(tree::NodeRef node, const Variant& value) {
  // Arrays in arrays are expanded depth first from a stack of their own,
  // so any depth the node budget allows is shown without recursion.
  const std::size_t base = m_Arrays.size();
  NumberedTail number(") : ");
  try {
    OpenArray(node, value);
    while (m_Arrays.size() > base) {
      ArrayEntry& top = m_Arrays.back();
      if (top.Next > top.Upper) {
        // The 32-bit counter cannot step past the largest value.
        if (top.Upper == INT32_MAX) automation::Raise(automation::kErrOverflow);
        m_Arrays.pop_back();
        continue;
      }
      const auto index = static_cast<std::int32_t>(top.Next);
      const automation::SafeArray* array = top.Array;
      tree::NodeRef item = AddChild(top.Node, "Item(", number.Of(index));
      ++top.Next;
      const Variant* element = nullptr;
      try {
        element = &array->At(index);
      } catch (const AutomationError& e) {
        StepFailed(&e, item, tree::FailedStep::ArrayElement, {}, index);
        m_FailureMarked = true;
        throw;
      }
      if (IsArray(*element)) {
        OpenArray(item, *element);
      } else {
        ShowScalar(item, *element);
      }
    }
  } catch (...) {
    if (m_Exhausted) {
      for (std::size_t k = base; k < m_Arrays.size(); ++k)
        if (m_Arrays[k].Next <= m_Arrays[k].Upper)
          m_LeftOut += static_cast<std::uint64_t>(m_Arrays[k].Upper - m_Arrays[k].Next + 1);
    }
    m_Arrays.erase(m_Arrays.begin() + static_cast<std::ptrdiff_t>(base), m_Arrays.end());
    throw;
  }
}

}  // namespace glimmeter::control
