// How a control that keeps all its state without a window comes to be seen.
//
// A container that can show controls answers QueryInterface on its
// ControlSite for `ViewFactory`; a headless container does not, and the
// control then builds no view at all. When the container shows the control
// (OleControl::Show), the control asks the factory for its surface and for
// an outline on that surface, and from then on pushes every change of its
// own state to them. The outline reads nodes through `OutlineSource`
// (outline.h), which the control's node store implements itself.
//
// Example (what ControlView in control_view.h does for a control):
//   m_Surface = factory.CreateSurface({ForeColor(), Enabled(), Width(), Height()}, this);
//   m_Outline = m_Surface->CreateOutline(m_Source, "tvObjs", {120, 120, 6615, 3375}, font);
//   ...
//   m_Outline->SetBounds({120, 120, w, h});              // after a Resize
//   m_Outline.reset(); m_Surface.reset();                // when the view closes
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/unknown.h"
#include "platform/hosting/color.h"
#include "platform/hosting/font.h"
#include "platform/hosting/outline.h"

namespace glimmeter::hosting {

class SurfaceInput;

// The control surface's own appearance. Lengths are twips.
struct SurfaceState {
  OleColor ForeColor = kButtonTextColor;
  bool Enabled = true;
  float Width = 0;
  float Height = 0;
};

// Place and size of a child on the surface, in twips.
struct ViewBounds {
  float Left = 0;
  float Top = 0;
  float Width = 0;
  float Height = 0;
  friend bool operator==(const ViewBounds&, const ViewBounds&) = default;
};

// An outline shown on a surface. Dropping it takes it off the screen and
// detaches it from its source.
class OutlineView {
 public:
  virtual ~OutlineView() = default;
  virtual void SetBounds(const ViewBounds& bounds) = 0;
  // Where a font is not installed, the nearest one draws the text.
  virtual void SetFont(const FontDesc& font) = 0;
};

// A control's surface, shown in its container. Dropping it removes it and
// every outline still on it.
class SurfaceView {
 public:
  virtual ~SurfaceView() = default;
  virtual void SetState(const SurfaceState& state) = 0;
  // An outline named name (as the control calls its child) presenting
  // source, which must outlive the outline view (drop the view first).
  virtual std::unique_ptr<OutlineView> CreateOutline(OutlineSource& source, std::string_view name,
                                                     const ViewBounds& bounds, const FontDesc& font) = 0;
};

// What a container that shows controls offers through its site.
class ViewFactory : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("5B7A8C21-6D0E-4F4B-9E3A-1C2D3E4F5A70");

  // The control's surface, placed where the container keeps the control.
  // input (may be null) receives the surface's mouse and keyboard events and
  // must outlive the view. Null when the container cannot show it now.
  virtual std::unique_ptr<SurfaceView> CreateSurface(const SurfaceState& state, SurfaceInput* input) noexcept = 0;

 protected:
  ~ViewFactory() = default;
};

}  // namespace glimmeter::hosting
