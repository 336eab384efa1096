// Control hosting: what a container and a hosted control say to each other,
// and the base class of a control.
//
// The container creates the control by ProgID, queries `OleControl`, gives it
// a `ControlSite`, then a fresh start (`InitNew`) or a load from a property
// bag (`Load`), sizes it (`SetExtent`), calls it through its dispatch
// interface, asks it to `Save`, and finally `Close`s and releases it. The
// control keeps its whole state without a window; a container that shows
// controls offers a `ViewFactory` through its site and calls `Show`, and the
// control builds its views through that factory.
//
// Example (a control):
//   class Gauge : public ControlBase {
//    public:
//     Gauge() : ControlBase(Class(), kIidGaugeEvents, &ModuleObjects()) {}
//    protected:
//     void InitProperties() override { m_Value = 0; }
//     void Resize() override { if (Height() < 100) SetHeight(100); }
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/hosting/color.h"

namespace glimmeter::hosting {

class PropertyBag;
class EventPoint;
class ViewFactory;

inline constexpr automation::DispId DISPID_AMBIENT_FONT{-703};
inline constexpr automation::DispId DISPID_AMBIENT_USERMODE{-709};

// What a container gives the control it hosts.
class ControlSite : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("5B7A8C21-6D0E-4F4B-9E3A-1C2D3E4F5A61");

  // An ambient property of the container (DISPID_AMBIENT_*); a failed
  // status when the container has none.
  virtual automation::HResult GetAmbient(automation::DispId id, automation::Variant* out) noexcept = 0;
  // The property-change notification: the control's saved state is out of date.
  virtual void OnPropertyChanged(std::string_view name) noexcept = 0;
  // The control asks for a new size (twips); the container answers by calling
  // SetExtent, which may come before this returns.
  virtual automation::HResult RequestResize(float widthTwips, float heightTwips) noexcept = 0;

 protected:
  ~ControlSite() = default;
};

// The control as a container sees it. Failures carry exception information.
class OleControl : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("5B7A8C21-6D0E-4F4B-9E3A-1C2D3E4F5A62");

  virtual automation::HResult SetSite(ControlSite* site) noexcept = 0;
  virtual automation::HResult InitNew(automation::ExcepInfo* excep) noexcept = 0;
  virtual automation::HResult Load(PropertyBag* bag, automation::ExcepInfo* excep) noexcept = 0;
  virtual automation::HResult Save(PropertyBag* bag, automation::ExcepInfo* excep) noexcept = 0;
  // The container gives the control its size (twips); runs the control's Resize.
  virtual automation::HResult SetExtent(float widthTwips, float heightTwips, automation::ExcepInfo* excep) noexcept = 0;
  virtual automation::HResult GetExtent(float* widthTwips, float* heightTwips) noexcept = 0;
  // The container shows the control now: a control that can be seen builds
  // its views through the ViewFactory the site offers; with no factory (a
  // headless container) nothing happens.
  virtual automation::HResult Show(automation::ExcepInfo* excep) noexcept = 0;
  // Lets go of the site and the view; the container's last release follows.
  virtual automation::HResult Close() noexcept = 0;

 protected:
  ~OleControl() = default;
};

// An outgoing interface's subscription point.
class ConnectionPoint : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("B196B286-BAB4-101A-B69C-00AA00341D07");
  virtual automation::HResult GetConnectionInterface(automation::Guid* iid) noexcept = 0;
  // sink must answer QueryInterface for IDispatch; cookie identifies it.
  virtual automation::HResult Advise(automation::Unknown* sink, std::uint32_t* cookie) noexcept = 0;
  virtual automation::HResult Unadvise(std::uint32_t cookie) noexcept = 0;

 protected:
  ~ConnectionPoint() = default;
};

class ConnectionPointContainer : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("B196B284-BAB4-101A-B69C-00AA00341D07");
  virtual automation::HResult FindConnectionPoint(const automation::Guid& iid, ConnectionPoint** out) noexcept = 0;

 protected:
  ~ConnectionPointContainer() = default;
};

// Input that the control's own surface receives, in the codes hosts of such
// controls expect (see the constants below). By-reference values: a handler
// may change them, and the surface sees the change.
class SurfaceInput {
 public:
  virtual void OnClick() = 0;
  virtual void OnDblClick() = 0;
  virtual void OnKeyDown(std::int16_t& keyCode, std::int16_t& shift) = 0;
  virtual void OnKeyPress(std::int16_t& keyAscii) = 0;
  virtual void OnKeyUp(std::int16_t& keyCode, std::int16_t& shift) = 0;
  virtual void OnMouseDown(std::int16_t& button, std::int16_t& shift, float& x, float& y) = 0;
  virtual void OnMouseMove(std::int16_t& button, std::int16_t& shift, float& x, float& y) = 0;
  virtual void OnMouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) = 0;

 protected:
  ~SurfaceInput() = default;
};

inline constexpr std::int16_t kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
inline constexpr std::int16_t kShiftMask = 1, kCtrlMask = 2, kAltMask = 4;

// Observer of the surface's own appearance (colour, enabled state, size),
// which a view mirrors.
class SurfaceObserver {
 public:
  virtual void SurfaceChanged() = 0;

 protected:
  ~SurfaceObserver() = default;
};

// The base of a control: the surface's own properties, the container's
// ambient properties, property-change notification, events through
// connection points, and the persistence calls turned into overridables.
// Overridables may fail with AutomationError; the base converts it at the
// OleControl boundary.
class ControlBase : public automation::DispatchObject, public OleControl, public ConnectionPointContainer {
 public:
  // eventsIid names the outgoing (source) interface whose events RaiseEvent sends.
  ControlBase(const automation::DispatchClass& cls, automation::Guid eventsIid, automation::ModuleCount* module);

  GLIM_UNKNOWN_THROUGH(DispatchObject)

  // OleControl
  automation::HResult SetSite(ControlSite* site) noexcept override;
  automation::HResult InitNew(automation::ExcepInfo* excep) noexcept override;
  automation::HResult Load(PropertyBag* bag, automation::ExcepInfo* excep) noexcept override;
  automation::HResult Save(PropertyBag* bag, automation::ExcepInfo* excep) noexcept override;
  automation::HResult SetExtent(float widthTwips, float heightTwips, automation::ExcepInfo* excep) noexcept override;
  automation::HResult GetExtent(float* widthTwips, float* heightTwips) noexcept override;
  automation::HResult Show(automation::ExcepInfo* excep) noexcept override;
  automation::HResult Close() noexcept override;

  // ConnectionPointContainer
  automation::HResult FindConnectionPoint(const automation::Guid& iid, ConnectionPoint** out) noexcept override;

  // The surface, as a view reads it.
  OleColor SurfaceForeColor() const { return m_ForeColor; }
  bool SurfaceEnabled() const { return m_Enabled; }
  void SetSurfaceObserver(SurfaceObserver* observer) { m_Observer = observer; }

 protected:
  ~ControlBase() override;
  // OleControl and ConnectionPointContainer.
  automation::HResult QueryExtra(const automation::Guid& iid, void** out) noexcept override;

  // The surface's own properties. SetForeColor refuses a colour the surface
  // does not take (380, see IsValidOleColor). SetHeight/SetWidth ask the
  // container, which answers with SetExtent; without a container they take
  // effect at once. A size change runs Resize, except one made while Resize
  // runs: that Resize reads the new size itself, so Resize never nests.
  OleColor ForeColor() const { return m_ForeColor; }
  void SetForeColor(OleColor color);
  bool Enabled() const { return m_Enabled; }
  void SetEnabled(bool enabled);
  float Height() const { return m_Height; }
  float Width() const { return m_Width; }
  void SetHeight(float twips);
  void SetWidth(float twips);

  // The container's ambient properties; UserMode is true and the font null
  // when the container does not tell.
  bool AmbientUserMode() const;
  automation::ComPtr<automation::Dispatch> AmbientFont() const;
  // The property-change notification.
  void PropertyChanged(std::string_view name);
  // Raises an event on every subscribed sink; args in declaration order
  // (by-reference values flow back). A sink's failure is ignored, as
  // automation does for events.
  void RaiseEvent(automation::DispId id, std::span<automation::Variant> args);

  // Overridables.
  virtual void InitProperties() {}
  virtual void ReadProperties(PropertyBag& bag) { (void)bag; }
  virtual void WriteProperties(PropertyBag& bag) { (void)bag; }
  virtual void Resize() {}
  // Builds the control's views through factory (Show in a container that
  // shows controls); ViewClosing takes them down.
  virtual void ShowOn(ViewFactory& factory) { (void)factory; }
  virtual void ViewClosing() {}
  // The size a new control starts with, before any container sizes it; runs
  // no Resize.
  void SetInitialExtent(float widthTwips, float heightTwips);

  ControlSite* Site() const { return m_Site.Get(); }

 private:
  friend class EventPoint;
  void NotifySurface();
  // Takes a size and runs Resize unless one is running.
  void ApplyExtent(float widthTwips, float heightTwips);
  void RequestExtent(float widthTwips, float heightTwips);

  automation::Guid m_EventsIid;
  automation::ComPtr<ControlSite> m_Site;
  OleColor m_ForeColor = kButtonTextColor;
  bool m_Enabled = true;
  float m_Width = 0;
  float m_Height = 0;
  SurfaceObserver* m_Observer = nullptr;
  struct Sink {
    std::uint32_t Cookie;
    automation::ComPtr<automation::Dispatch> Target;
  };
  std::vector<Sink> m_Sinks;
  std::uint32_t m_NextCookie = 1;
  bool m_InResize = false;
  // NOTE: the point shares the control's reference count, so it lives as
  // long as the control and holding it keeps the control alive.
  std::unique_ptr<EventPoint> m_Point;
};

}  // namespace glimmeter::hosting
