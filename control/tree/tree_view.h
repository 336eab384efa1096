// The tree the control draws into: its nodes, its font and its place on the
// control's surface, in twips. Held without any window; a Qt view shows it
// when a container does.
//
// Example:
//   TreeView tv;
//   tv.SetFont(hosting::StdFont::Create(hosting::DefaultFontDesc()));
//   tv.SetHeight(3375);
//   tv.Nodes().Add({}, std::nullopt, "bubu", "bubu");
#pragma once

#include "control/tree/node_store.h"
#include "control/tree/walk_marks.h"
#include "platform/automation/dispatch.h"

namespace glimmeter::tree {

// The tree's first place and size.
inline constexpr float kDefaultLeft = 120;
inline constexpr float kDefaultTop = 120;
inline constexpr float kDefaultWidth = 6615;
inline constexpr float kDefaultHeight = 3375;

class TreeView final : private NodeNotes {
 public:
  TreeView() { m_Nodes.SetNotes(this); }
  TreeView(const TreeView&) = delete;
  TreeView& operator=(const TreeView&) = delete;

  NodeStore& Nodes() { return m_Nodes; }
  const NodeStore& Nodes() const { return m_Nodes; }
  // Why walks drawn into the nodes stopped where they did.
  WalkMarks& Marks() { return m_Marks; }
  const WalkMarks& Marks() const { return m_Marks; }
  // What the nodes show, as the walks learned it.
  NodeTypes& Types() { return m_Types; }
  const NodeTypes& Types() const { return m_Types; }

  // What changed since the walks before, kept beside the tree by whoever
  // compares them; its tooltips follow the walk's. null for none; changes
  // must outlive the tree or be taken back first.
  void SetChanges(const NodeNotes* changes) noexcept { m_Changes = changes; }

  // The tree's own font object, not a copy: whoever changes that object
  // changes the tree's font. Null until one is set.
  const automation::ComPtr<automation::Dispatch>& Font() const { return m_Font; }
  // Takes font by reference; a null font fails with 380 and keeps the old.
  void SetFont(automation::ComPtr<automation::Dispatch> font);

  float Left() const { return m_Left; }
  float Top() const { return m_Top; }
  float Width() const { return m_Width; }
  float Height() const { return m_Height; }
  // A position that is not finite, or a size that is not finite or below 0,
  // fails with 380 and changes nothing.
  void SetLeft(float left);
  void SetTop(float top);
  void SetWidth(float width);
  void SetHeight(float height);

 private:
  // NodeNotes: the walk's marks and types, for the outline.
  hosting::OutlineSource::Note NoteOf(NodeRef node) const noexcept override;
  std::string ToolTip(NodeRef node) const override;
  std::uint8_t ChangeOf(NodeRef node) const noexcept override;

  NodeStore m_Nodes;
  WalkMarks m_Marks{m_Nodes};  // after m_Nodes: goes first
  NodeTypes m_Types{m_Nodes};
  const NodeNotes* m_Changes = nullptr;
  automation::ComPtr<automation::Dispatch> m_Font;
  float m_Left = kDefaultLeft;
  float m_Top = kDefaultTop;
  float m_Width = kDefaultWidth;
  float m_Height = kDefaultHeight;
};

}  // namespace glimmeter::tree
