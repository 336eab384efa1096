#include "control/tree_outline.h"

#include <exception>

#include "platform/automation/dispatch.h"

namespace glimmeter::control {

namespace {

// The standard font object behind font, or null for a font of another kind.
// Only an object whose class is the platform's own StdFont class is one.
automation::ComPtr<hosting::StdFont> AsStdFont(automation::Dispatch* font) {
  auto info = automation::QueryInterface<automation::ProvideClassInfo>(font);
  automation::TypeInfoRef cls;
  if (!info || automation::Failed(info->GetClassInfo(&cls)) || cls != hosting::StdFont::Class().ClassInfo())
    return nullptr;
  return automation::ComPtr<hosting::StdFont>(
      static_cast<hosting::StdFont*>(static_cast<automation::DispatchObject*>(font)));
}

}  // namespace

void TreeOutline::Open(hosting::ControlBase& control, hosting::ViewFactory& factory, hosting::SurfaceInput* input) {
  if (!m_View.Open(control, factory, input)) return;
  m_View.AddOutline(m_Tree.Nodes().Outline(), "tvObjs", Bounds(), CurrentFont());
  WatchFont();
}

void TreeOutline::Update() {
  if (!m_View.IsOpen()) return;
  m_View.SetOutlineBounds(Bounds());
  m_View.SetOutlineFont(CurrentFont());
  WatchFont();
}

void TreeOutline::Close() noexcept {
  UnwatchFont();
  m_View.Close();
}

hosting::ViewBounds TreeOutline::Bounds() const {
  return {m_Tree.Left(), m_Tree.Top(), m_Tree.Width(), m_Tree.Height()};
}

hosting::FontDesc TreeOutline::CurrentFont() const {
  std::optional<hosting::FontDesc> d;
  try {
    d = hosting::ReadFont(m_Tree.Font().Get());
  } catch (const std::exception&) {
    // A font that fails to tell its attributes is drawn as the default.
  }
  return d.value_or(hosting::DefaultFontDesc());
}

void TreeOutline::WatchFont() {
  automation::ComPtr<hosting::StdFont> font = AsStdFont(m_Tree.Font().Get());
  if (font == m_WatchedFont) return;
  UnwatchFont();
  if (!font) return;
  m_FontSubscription = font->Subscribe([this] { m_View.SetOutlineFont(CurrentFont()); });
  m_WatchedFont = std::move(font);
}

void TreeOutline::UnwatchFont() noexcept {
  if (m_WatchedFont) m_WatchedFont->Unsubscribe(m_FontSubscription);
  m_WatchedFont.Reset();
}

}  // namespace glimmeter::control
