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

}  // namespace glimmeter::tree
