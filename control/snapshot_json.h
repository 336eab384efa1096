// The control's tree as a JSON document, and back. Every node is written as
// what it shows and where it is, never as the objects behind it:
//
//   {"format": "glimmeter-snapshot", "version": 1, "nodes": [
//     {"name": "bubu", "type": "cTest1", "path": "bubu", "marks": [], "children": [
//       {"name": "StrProp", "value": "abc", "type": "VT_BSTR", "path": "bubu.StrProp",
//        "marks": [], "children": []}, ...]}]}
//
// "value" is absent for a node without one and "type" where the walk noted
// none; "marks" lists the walk's marks of the node (kind, detail, reason)
// and any marks kept beside the tree that an ExtraMarks gives (the changes
// a Refresh found, ChangeMarks). The writer
// streams: a tree of a million nodes is written in pieces, never held whole.
//
// Example:
//   WriteSnapshotJson(tree, Roots(tree.Nodes()), [&](std::string_view piece) { file << piece; });
//   JsonSnapshot s = ReadSnapshotJson(text);      // s == TakeJsonSnapshot(tree, Roots(tree.Nodes()))
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/snapshot_diff.h"
#include "control/tree/tree_view.h"
#include "platform/hosting/outline.h"

namespace glimmeter::control {

inline constexpr std::string_view kSnapshotFormat = "glimmeter-snapshot";
inline constexpr int kSnapshotVersion = 1;

struct JsonMark {
  std::string Kind;    // "cycle", "failed", "node-limit", ...
  std::string Detail;  // as the marked dump writes it after the kind
  std::string Reason;  // the sentence a tooltip shows
  friend bool operator==(const JsonMark&, const JsonMark&) = default;
};

// One node; a snapshot lists its nodes in display order, each with its
// depth below the first node's level (0 for the nodes written).
struct JsonNode {
  std::size_t Depth = 0;
  std::string Name;
  std::optional<std::string> Value;
  std::optional<std::string> Type;
  std::string Path;
  std::vector<JsonMark> Marks;
  friend bool operator==(const JsonNode&, const JsonNode&) = default;
};

struct JsonSnapshot {
  int Version = kSnapshotVersion;
  std::vector<JsonNode> Nodes;
  friend bool operator==(const JsonSnapshot&, const JsonSnapshot&) = default;
};

// Marks kept beside the tree besides the walk's (what changed at a
// Refresh), added to a node's "marks" after the walk's.
class ExtraMarks {
 public:
  virtual void AppendMarks(tree::NodeRef node, std::vector<JsonMark>& out) const = 0;

 protected:
  ~ExtraMarks() = default;
};

// The roots of the store, in order: the nodes of the whole snapshot.
std::vector<tree::NodeRef> Roots(const tree::NodeStore& nodes);

// The subtrees of tops (nodes of tree's store, in that order) as one
// document, to sink in pieces of about 64 KB.
void WriteSnapshotJson(const tree::TreeView& tree, std::span<const tree::NodeRef> tops,
                       const hosting::OutlineSource::TextSink& sink, const ExtraMarks* extra = nullptr);
// The same document as one string.
std::string SnapshotJson(const tree::TreeView& tree, std::span<const tree::NodeRef> tops,
                         const ExtraMarks* extra = nullptr);
// What the document of the same nodes holds.
JsonSnapshot TakeJsonSnapshot(const tree::TreeView& tree, std::span<const tree::NodeRef> tops,
                      const ExtraMarks* extra = nullptr);
// A document read back. Fails with std::invalid_argument, saying what is
// wrong, for text that is no JSON, another format, a version this reader
// does not know, or a node without its name, path, marks or children.
JsonSnapshot ReadSnapshotJson(std::string_view json);

// The change marks of a Refresh (what a SnapshotDiff marked) as JSON marks:
// "changed" (detail: the value before), "added", "lost-children" (detail:
// how many entries went) and "holds-changes", each with the tooltip's
// sentence as its reason.
class ChangeMarks final : public ExtraMarks {
 public:
  explicit ChangeMarks(const SnapshotDiff& diff) : m_Diff(diff) {}
  void AppendMarks(tree::NodeRef node, std::vector<JsonMark>& out) const override;

 private:
  const SnapshotDiff& m_Diff;
};

// The outline's forms of tree's nodes (label parts, value, path, JSON), for
// the store's SetForms.
class TreeForms final : public tree::NodeForms {
 public:
  explicit TreeForms(const tree::TreeView& tree) : m_Tree(tree) {}
  void SetExtraMarks(const ExtraMarks* extra) noexcept { m_Extra = extra; }

  hosting::OutlineSource::LabelParts PartsOf(tree::NodeRef node) const noexcept override;
  std::string FormOf(tree::NodeRef node, hosting::OutlineSource::Form form) const override;
  void WriteJson(std::span<const tree::NodeRef> tops, const hosting::OutlineSource::TextSink& sink) const override;

 private:
  const tree::TreeView& m_Tree;
  const ExtraMarks* m_Extra = nullptr;
};

}  // namespace glimmeter::control
