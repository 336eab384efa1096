// The views of a control while a container shows it: the surface, which
// mirrors the control's own colour, enabled state and size, and one outline
// on it. A control keeps one ControlView and opens it when the container
// shows it (ShowOn); a headless container never does, so the control never
// needs a display.
//
// Example (in a control; the outline source is declared before the view, so
// the view goes first):
//   void ShowOn(ViewFactory& factory) override {
//     if (m_View.Open(*this, factory, this))
//       m_View.AddOutline(m_Source, "tvObjs", {120, 120, 6615, 3375}, font);
//   }
//   void ViewClosing() override { m_View.Close(); }
#pragma once

#include <memory>
#include <string_view>

#include "platform/hosting/control_base.h"
#include "platform/hosting/view_factory.h"

namespace glimmeter::hosting {

class ControlView final : private SurfaceObserver {
 public:
  ControlView() = default;
  ControlView(const ControlView&) = delete;
  ControlView& operator=(const ControlView&) = delete;
  ~ControlView() { Close(); }

  // Builds the surface through factory and follows the control's surface
  // from then on. False, with nothing built, when the factory builds
  // nothing. Opening an open view closes it first.
  bool Open(ControlBase& control, ViewFactory& factory, SurfaceInput* input) {
    Close();
    m_Surface = factory.CreateSurface(StateOf(control), input);
    if (!m_Surface) return false;
    m_Control = &control;
    control.SetSurfaceObserver(this);
    return true;
  }
  bool IsOpen() const { return static_cast<bool>(m_Surface); }

  // The outline on the open surface (replacing an earlier one); nothing
  // happens while the view is closed. source must outlive this view.
  void AddOutline(OutlineSource& source, std::string_view name, const ViewBounds& bounds, const FontDesc& font) {
    if (!m_Surface) return;
    m_Outline.reset();
    m_Outline = m_Surface->CreateOutline(source, name, bounds, font);
  }
  void SetOutlineBounds(const ViewBounds& bounds) {
    if (m_Outline) m_Outline->SetBounds(bounds);
  }
  void SetOutlineFont(const FontDesc& font) {
    if (m_Outline) m_Outline->SetFont(font);
  }

  // Takes the views off the screen, the outline first. Safe to repeat.
  void Close() noexcept {
    if (m_Control) m_Control->SetSurfaceObserver(nullptr);
    m_Control = nullptr;
    m_Outline.reset();
    m_Surface.reset();
  }

 private:
  static SurfaceState StateOf(ControlBase& control) {
    SurfaceState s;
    s.ForeColor = control.SurfaceForeColor();
    s.Enabled = control.SurfaceEnabled();
    (void)control.GetExtent(&s.Width, &s.Height);
    return s;
  }
  void SurfaceChanged() override {
    if (m_Surface && m_Control) m_Surface->SetState(StateOf(*m_Control));
  }

  ControlBase* m_Control = nullptr;
  std::unique_ptr<SurfaceView> m_Surface;
  std::unique_ptr<OutlineView> m_Outline;
};

}  // namespace glimmeter::hosting
