#include "control/tree/tree_view.h"

#include <cmath>

#include "platform/automation/error.h"

namespace glimmeter::tree {

namespace {

constexpr const char* kSource = "Glimmeter";

float CheckedPosition(float v) {
  if (!std::isfinite(v)) automation::Raise(automation::kErrInvalidPropertyValue, kSource);
  return v;
}

float CheckedSize(float v) {
  if (!(CheckedPosition(v) >= 0)) automation::Raise(automation::kErrInvalidPropertyValue, kSource);
  return v;
}

}  // namespace

void TreeView::SetFont(automation::ComPtr<automation::Dispatch> font) {
  if (!font) automation::Raise(automation::kErrInvalidPropertyValue, kSource);
  m_Font = std::move(font);
}

void TreeView::SetLeft(float left) { m_Left = CheckedPosition(left); }
void TreeView::SetTop(float top) { m_Top = CheckedPosition(top); }
void TreeView::SetWidth(float width) { m_Width = CheckedSize(width); }
void TreeView::SetHeight(float height) { m_Height = CheckedSize(height); }

hosting::OutlineSource::Note TreeView::NoteOf(NodeRef node) const noexcept {
  using Note = hosting::OutlineSource::Note;
  // A failure says most, a limit next, a cycle least.
  Note note = Note::None;
  for (const WalkMark& mark : m_Marks.Of(node)) {
    switch (mark.Kind) {
      case MarkKind::Failed:
        return Note::Failed;
      case MarkKind::NodeLimit:
      case MarkKind::MemoryLimit:
      case MarkKind::DepthLimit:
        note = Note::Stopped;
        break;
      case MarkKind::Cycle:
        if (note == Note::None) note = Note::Cycle;
        break;
    }
  }
  return note;
}

std::string TreeView::ToolTip(NodeRef node) const {
  std::string tip = tree::ToolTip(m_Nodes, m_Types, m_Marks, node);
  if (!m_Changes) return tip;
  const std::string changes = m_Changes->ToolTip(node);
  if (!changes.empty() && !tip.empty()) tip.push_back('\n');
  return tip + changes;
}

std::uint8_t TreeView::ChangeOf(NodeRef node) const noexcept { return m_Changes ? m_Changes->ChangeOf(node) : 0; }

}  // namespace glimmeter::tree
