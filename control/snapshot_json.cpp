/*
 * Writes subtrees as a JSON document, takes the same facts into memory, and reads such a document
 * back. VisitSnapshot serves both outputs: it hands the facts of each node to a callback, which
 * either feeds the Writer, sending text to a sink in pieces, or fills a JsonSnapshot.
 * ReadSnapshotJson checks a document and returns its nodes as a flat list in the same order, with
 * their depths. ChangeMarks adds what a SnapshotDiff found to the marks of the walk, and TreeForms
 * gives out a node's value, path and JSON.
 */
#include "control/snapshot_json.h"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "control/node_path.h"

namespace glimmeter::control {

namespace {

using Json = nlohmann::json;

// Text gathers to this many bytes, 65536, before it goes to the sink. It is a threshold and not a
// limit, since a node is finished before the size is looked at.
constexpr std::size_t kPiece = std::size_t{1} << 16;

// What one node is written as.
struct NodeFacts {
  // Name and Path are views, Path into a string that VisitSnapshot changes for the next node, so
  // enter must copy what it wants to keep.
  std::string_view Name;
  // None leaves "value" out of the document; an empty string is written as "".
  std::optional<std::string_view> Value;
  std::optional<std::string> Type;
  std::string_view Path;
  std::vector<JsonMark> Marks;
};

// VT_DISPATCH says only that the value is an object, so the type's name is given instead, if there
// is one. Any other automation type goes before the name.
std::optional<std::string> TypeText(const tree::TreeView& tree, tree::NodeRef node) {
  const tree::NodeTypes::TypeView type = tree.Types().Peek(node);
  if (type.Automation && *type.Automation != automation::VT_DISPATCH) return tree::AutomationTypeText(*type.Automation);
  if (!type.Name.empty()) return std::string(type.Name);
  return std::nullopt;
}

void AppendMarks(const tree::TreeView& tree, tree::NodeRef node, const ExtraMarks* extra,
                 std::vector<JsonMark>& out) {
  // The caller hands in the same vector for node after node.
  out.clear();
  for (const tree::WalkMark& mark : tree.Marks().Of(node)) {
    const std::string line = tree::MarkLine(mark);
    // Cut at the first ": " only, so "a: b: c" gives kind "a" and detail "b: c". A line without
    // one is all kind, with an empty detail.
    const std::size_t colon = line.find(": ");
    JsonMark m;
    m.Kind = line.substr(0, colon);
    if (colon != std::string::npos) m.Detail = line.substr(colon + 2);
    m.Reason = tree::Reason(mark);
    out.push_back(std::move(m));
  }
  if (extra) extra->AppendMarks(node, out);
}

// Visits the subtrees of tops in display order: enter(facts, depth) for each
// node, leave() after its subtree. Without recursion, as arrays nest to any
// depth.
template <class Enter, class Leave>
void VisitSnapshot(const tree::TreeView& tree, std::span<const tree::NodeRef> tops, const ExtraMarks* extra,
                   Enter&& enter, Leave&& leave) {
  const tree::NodeStore& nodes = tree.Nodes();
  NodeFacts facts;
  std::string path;          // the path of the node entered last, or of its parent
  std::string boundPath;     // a bound node's own
  std::vector<std::size_t> lengths;  // the path's length at each open ancestor
  auto visit = [&](tree::NodeRef node, std::size_t depth) {
    const std::string_view label = nodes.TextView(node);
    const NodeShape shape = ShapeOf(tree, node);
    // Taken before the step is appended, so that close can cut the path back to the parent's. Each
    // visit needs exactly one close.
    lengths.push_back(path.size());
    std::string_view nodePath;
    // A bound's path is made from its parent's in a string of its own and leaves path as it was.
    // It has to be boundPath and not a local of this branch, as facts.Path still views it while
    // enter runs.
    if (shape.Kind == NodeKind::LowerBound || shape.Kind == NodeKind::UpperBound) {
      boundPath = BoundPath(path, shape);
      nodePath = boundPath;
    } else {
      AppendStep(path, label, shape);
      nodePath = path;
    }
    // What lies between NameEnd and ValueBegin is dropped: with 7 and 9, "StrProp: AC1" gives
    // "StrProp" and "AC1".
    facts.Name = label.substr(0, shape.Parts.NameEnd);
    facts.Value.reset();
    if (shape.Parts.HasValue) facts.Value = label.substr(shape.Parts.ValueBegin);
    facts.Type = TypeText(tree, node);
    facts.Path = nodePath;
    AppendMarks(tree, node, extra, facts.Marks);
    enter(facts, depth);
  };
  auto close = [&] {
    leave();
    path.resize(lengths.back());
    lengths.pop_back();
  };
  for (const tree::NodeRef top : tops) {
    // A top that the store does not hold adds nothing, and the others are still visited. Tops are
    // not checked against each other, so a node given along with its ancestor is visited twice.
    if (!nodes.Contains(top)) continue;
    const tree::NodeRef parent = nodes.Parent(top);
    // Starting from the parent's path gives a top below a root its full path.
    path = parent ? NodePath(tree, parent) : std::string();
    lengths.clear();
    visit(top, 0);
    tree::NodeRef node = nodes.FirstChild(top);
    std::size_t depth = 1;
    while (node) {
      visit(node, depth);
      if (const tree::NodeRef child = nodes.FirstChild(node)) {
        node = child;
        ++depth;
        continue;
      }
      // Closes the node, then goes to its next sibling or climbs, closing each parent whose last
      // child is done. The climb stops on reaching top, before top's own siblings are looked at,
      // and leaves top to the close after the loop. For A with X and O, and Z below O, the closes
      // come as X, Z, O, A.
      for (;;) {
        close();
        if (const tree::NodeRef next = nodes.NextSibling(node)) {
          node = next;
          break;
        }
        node = nodes.Parent(node);
        --depth;
        if (node == top) {
          node = {};
          break;
        }
      }
    }
    close();
  }
}

// The library adds the quotes and escapes; valid UTF-8 outside ASCII stays as it is.
void AppendString(std::string& out, std::string_view text) {
  // Labels are the callee's bytes: text that is no UTF-8 is written with
  // replacement characters rather than refused.
  out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Builds the text by hand, so that a large tree need not be held as a whole document. The calls
// must be Begin, then nested pairs of Enter and Leave, then End. The sink is held by reference and
// must outlive the writer.
class Writer {
 public:
  // The extra 4096 bytes let a short node that passes the threshold fit without the buffer
  // growing.
  Writer(const hosting::OutlineSource::TextSink& sink) : m_Sink(sink) { m_Out.reserve(kPiece + 4096); }

  void Begin() {
    m_Out += "{\"format\":";
    AppendString(m_Out, kSnapshotFormat);
    m_Out += ",\"version\":" + std::to_string(kSnapshotVersion) + ",\"nodes\":[";
    m_First = true;
  }
  void Enter(const NodeFacts& facts) {
    if (!m_First) m_Out += ',';
    m_Out += "{\"name\":";
    AppendString(m_Out, facts.Name);
    if (facts.Value) {
      m_Out += ",\"value\":";
      AppendString(m_Out, *facts.Value);
    }
    if (facts.Type) {
      m_Out += ",\"type\":";
      AppendString(m_Out, *facts.Type);
    }
    m_Out += ",\"path\":";
    AppendString(m_Out, facts.Path);
    m_Out += ",\"marks\":[";
    for (std::size_t k = 0; k < facts.Marks.size(); ++k) {
      const JsonMark& m = facts.Marks[k];
      if (k) m_Out += ',';
      m_Out += "{\"kind\":";
      AppendString(m_Out, m.Kind);
      m_Out += ",\"detail\":";
      AppendString(m_Out, m.Detail);
      m_Out += ",\"reason\":";
      AppendString(m_Out, m.Reason);
      m_Out += '}';
    }
    m_Out += "],\"children\":[";
    // One flag serves all depths: Enter has just opened an empty list, and Leave has just put an
    // element into the list around it, so the next Enter there writes a comma.
    m_First = true;
    Flush(false);
  }
  void Leave() {
    m_Out += "]}";
    m_First = false;
  }
  void End() {
    m_Out += "]}\n";
    Flush(true);
  }

 private:
  void Flush(bool all) {
    // A piece can end at any depth and is no JSON by itself. Its text is cleared after the call,
    // so the sink must use or copy it at once.
    if (!all && m_Out.size() < kPiece) return;
    m_Sink(m_Out);
    m_Out.clear();
  }

  const hosting::OutlineSource::TextSink& m_Sink;
  std::string m_Out;
  bool m_First = true;
};

// Always throws; callers rely on that and use what they checked without an else.
[[noreturn]] void Refuse(const std::string& why) { throw std::invalid_argument("not a Glimmeter snapshot: " + why); }

// The result refers into the parsed document and is good only as long as that lives.
const Json& Field(const Json& node, const char* name, Json::value_t type, const char* typeName) {
  auto it = node.find(name);
  if (it == node.end()) Refuse(std::string("a node has no \"") + name + "\"");
  if (it->type() != type) Refuse(std::string("a node's \"") + name + "\" is not " + typeName);
  return *it;
}

// Only a missing field counts as none; a null is refused like any other value that is not a
// string.
std::optional<std::string> OptionalString(const Json& node, const char* name) {
  auto it = node.find(name);
  if (it == node.end()) return std::nullopt;
  if (!it->is_string()) Refuse(std::string("a node's \"") + name + "\" is not a string");
  return it->get<std::string>();
}

// Reads the node's own fields; its "children" are left to the loop in ReadSnapshotJson. Fields it
// does not know are passed over.
JsonNode ReadNode(const Json& node, std::size_t depth) {
  if (!node.is_object()) Refuse("a node is not an object");
  JsonNode n;
  n.Depth = depth;
  n.Name = Field(node, "name", Json::value_t::string, "a string").get<std::string>();
  n.Value = OptionalString(node, "value");
  n.Type = OptionalString(node, "type");
  n.Path = Field(node, "path", Json::value_t::string, "a string").get<std::string>();
  for (const Json& m : Field(node, "marks", Json::value_t::array, "an array")) {
    if (!m.is_object()) Refuse("a mark is not an object");
    JsonMark mark;
    mark.Kind = Field(m, "kind", Json::value_t::string, "a string").get<std::string>();
    mark.Detail = OptionalString(m, "detail").value_or("");
    mark.Reason = OptionalString(m, "reason").value_or("");
    n.Marks.push_back(std::move(mark));
  }
  return n;
}

}  // namespace

std::vector<tree::NodeRef> Roots(const tree::NodeStore& nodes) {
  std::vector<tree::NodeRef> roots;
  for (tree::NodeRef r = nodes.FirstChild(); r; r = nodes.NextSibling(r)) roots.push_back(r);
  return roots;
}

// Pieces go out during the visit, so if something throws midway the sink already has the start of
// a document. Without tops the document has an empty "nodes".
void WriteSnapshotJson(const tree::TreeView& tree, std::span<const tree::NodeRef> tops,
                       const hosting::OutlineSource::TextSink& sink, const ExtraMarks* extra) {
  Writer writer(sink);
  writer.Begin();
  VisitSnapshot(
      tree, tops, extra, [&](const NodeFacts& facts, std::size_t) { writer.Enter(facts); },
      [&] { writer.Leave(); });
  writer.End();
}

std::string SnapshotJson(const tree::TreeView& tree, std::span<const tree::NodeRef> tops, const ExtraMarks* extra) {
  std::string text;
  // The sink made from this lambda lives until the call returns, as long as the Writer refers to
  // it.
  WriteSnapshotJson(tree, tops, [&](std::string_view piece) { text += piece; }, extra);
  return text;
}

// The nesting is kept as Depth alone: A with X and O, and Z below O, gives 0, 1, 1, 2.
JsonSnapshot TakeJsonSnapshot(const tree::TreeView& tree, std::span<const tree::NodeRef> tops, const ExtraMarks* extra) {
  JsonSnapshot s;
  VisitSnapshot(
      tree, tops, extra,
      [&](const NodeFacts& facts, std::size_t depth) {
        JsonNode n;
        n.Depth = depth;
        n.Name = facts.Name;
        if (facts.Value) n.Value = std::string(*facts.Value);
        n.Type = facts.Type;
        n.Path = facts.Path;
        n.Marks = facts.Marks;
        s.Nodes.push_back(std::move(n));
      },
      [] {});
  return s;
}

JsonSnapshot ReadSnapshotJson(std::string_view json) {
  Json doc;
  try {
    doc = Json::parse(json.begin(), json.end());
  } catch (const Json::exception& e) {
    Refuse(e.what());
  }
  if (!doc.is_object()) Refuse("the document is not an object");
  // The format is checked before the version, so that a foreign document is refused as such and
  // not for its version number.
  auto format = doc.find("format");
  if (format == doc.end() || !format->is_string() || format->get<std::string>() != kSnapshotFormat)
    Refuse("\"format\" is not \"" + std::string(kSnapshotFormat) + "\"");
  auto version = doc.find("version");
  // A version written as 1.0 is refused too, as the parser reads it as a floating-point number.
  if (version == doc.end() || !version->is_number_integer()) Refuse("\"version\" is not a whole number");
  if (version->get<std::int64_t>() != kSnapshotVersion)
    Refuse("version " + version->dump() + " is not known (this reader knows " + std::to_string(kSnapshotVersion) + ")");
  auto list = doc.find("nodes");
  if (list == doc.end() || !list->is_array()) Refuse("\"nodes\" is not an array");

  JsonSnapshot s;
  s.Version = kSnapshotVersion;
  // Each open level: the children being read and the next one's place.
  std::vector<std::pair<const Json*, std::size_t>> open{{&*list, 0}};
  while (!open.empty()) {
    // These refer into the last element of open, which the emplace_back below may move, so next is
    // advanced before it and neither is used after it. node refers into doc and stays good.
    auto& [children, next] = open.back();
    if (next == children->size()) {
      open.pop_back();
      continue;
    }
    const Json& node = (*children)[next++];
    // With only the outer list open the size is 1, so a top has depth 0.
    s.Nodes.push_back(ReadNode(node, open.size() - 1));
    // A leaf needs "children" as well, as an empty array, which is taken off again on the next
    // turn.
    open.emplace_back(&Field(node, "children", Json::value_t::array, "an array"), 0);
  }
  return s;
}

// One node can get several marks, in this fixed order.
void ChangeMarks::AppendMarks(tree::NodeRef node, std::vector<JsonMark>& out) const {
  using Bits = SnapshotDiff::Bits;
  const std::uint8_t bits = m_Diff.ChangeOf(node);
  if (!bits) return;
  // NOTE: no times here, so that a document of the same walks is the same.
  if (bits & Bits::kChanged) {
    JsonMark m{"changed", {}, "Changed since the walk before"};
    // The value before is the last but one the history kept.
    if (const std::optional<SnapshotDiff::History> h = m_Diff.HistoryOf(node); h && h->Values.size() >= 2) {
      // For 12, 13, 15, 20 this is index 2, "15". With fewer than two values the mark keeps its
      // empty detail and general reason.
      m.Detail = h->Values[h->Values.size() - 2].Text;
      m.Reason = "Changed since the walk before, was: " + m.Detail;
    }
    out.push_back(std::move(m));
  }
  if (bits & Bits::kAdded) out.push_back({"added", {}, "Not there at the walk before"});
  if (bits & Bits::kLostChildren) {
    const std::string n = std::to_string(m_Diff.RemovedBelow(node));
    out.push_back({"lost-children", n, n + " entries below it went since the walk before"});
  }
  if (bits & Bits::kHoldsChanges) out.push_back({"holds-changes", {}, "Something below it changed since the walk before"});
}

hosting::OutlineSource::LabelParts TreeForms::PartsOf(tree::NodeRef node) const noexcept {
  try {
    // ShapeOf may throw, which would end the program if it left a noexcept function; empty parts
    // are returned instead.
    return ShapeOf(m_Tree, node).Parts;
  } catch (...) {
    return {};
  }
}

std::string TreeForms::FormOf(tree::NodeRef node, hosting::OutlineSource::Form form) const {
  switch (form) {
    case hosting::OutlineSource::Form::Value:
      // Here a node without a value and one with an empty value give the same text, unlike in the
      // JSON.
      return NodeValue(m_Tree, node).value_or(std::string());
    case hosting::OutlineSource::Form::Path:
      return NodePath(m_Tree, node);
  }
  return {};
}

void TreeForms::WriteJson(std::span<const tree::NodeRef> tops, const hosting::OutlineSource::TextSink& sink) const {
  // m_Extra may be null, which leaves just the marks of the walk.
  WriteSnapshotJson(m_Tree, tops, sink, m_Extra);
}

}  // namespace glimmeter::control
