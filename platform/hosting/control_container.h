// The container's side of control hosting, shared by every container: it
// creates a control by ProgID (or takes one made elsewhere), gives it a site
// with the ambient properties UserMode and Font, records the control's
// property-change notifications, hands it a fresh start or a load from a
// property bag, asks it to save, sizes it, subscribes event sinks and
// destroys it. A container with a window (platform/qt) derives from it and
// adds the view; HeadlessContainer is the one without.
//
// Failures of the control arrive as AutomationError with the control's
// number, source and text.
//
// Example:
//   HeadlessContainer host;
//   host.Create("Glimmeter.Glimmet");
//   host.InitNew();
//   host.SetExtent(6615, 2535);
//   InvokeById(host.Control(), DispId{0x6003000C}, DISPATCH_METHOD, args);
//   PropertyBag saved = host.Save();
//   host.Destroy();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/hosting/control_base.h"
#include "platform/hosting/property_bag.h"

namespace glimmeter::hosting {

struct Extent {
  float Width = 0;   // twips
  float Height = 0;  // twips
  friend bool operator==(Extent, Extent) = default;
};

class ControlContainer {
 public:
  // UserMode true (run mode); the ambient font is a font of its own,
  // DefaultFontDesc().
  ControlContainer();
  // Destroys the control it hosts.
  virtual ~ControlContainer();
  ControlContainer(const ControlContainer&) = delete;
  ControlContainer& operator=(const ControlContainer&) = delete;

  // Creates the control by ProgID or CLSID through the class registry and
  // gives it its site; the registry's failures (429, 48, 453, ...) pass on.
  // Fails with 5 while a control is hosted.
  void Create(std::string_view progIdOrClsid);
  // Hosts a control made elsewhere: 91 for null, 430 for an object that is
  // no control, 5 while a control is hosted.
  void Attach(automation::Unknown* control);
  bool HasControl() const { return static_cast<bool>(m_Control); }

  // The persistence calls; without a control they fail with 91.
  void InitNew();
  void Load(PropertyBag& bag);
  // A new bag with what the control wrote, in its order.
  PropertyBag Save();

  // Gives the control its size (twips), which runs its Resize.
  void SetExtent(float widthTwips, float heightTwips);
  Extent GetExtent() const;

  // Subscribes sink to the control's outgoing interface eventsIid and
  // returns the container's cookie for it; the subscription ends with
  // Unadvise or Destroy. 91 without a control, 430 when the control has no
  // such interface, the point's status otherwise. Unadvise of a cookie the
  // container did not hand out fails with 5.
  std::uint32_t Advise(const automation::Guid& eventsIid, automation::Unknown* sink);
  void Unadvise(std::uint32_t cookie);

  // Ends every subscription, closes the control and lets go of it; the
  // control goes when no one else holds it. Nothing happens without one.
  void Destroy() noexcept;

  // The control's dispatch interface, null when none is hosted.
  automation::Dispatch* Control() const { return m_Dispatch.Get(); }
  OleControl* ControlObject() const { return m_Control.Get(); }

  // Ambient properties, read by the control when it needs them.
  bool UserMode() const { return m_UserMode; }
  void SetUserMode(bool userMode) { m_UserMode = userMode; }
  automation::Dispatch* AmbientFont() const { return m_AmbientFont.Get(); }
  // A null font leaves the container without an ambient font.
  void SetAmbientFont(automation::ComPtr<automation::Dispatch> font) { m_AmbientFont = std::move(font); }

  // The names of the property-change notifications since the last clear, in
  // the order they came.
  const std::vector<std::string>& PropertyChanges() const { return m_Changes; }
  void ClearPropertyChanges() { m_Changes.clear(); }

  // Asks the control to show itself through the ViewFactory this container's
  // site offers (QuerySiteInterface); a container without one shows nothing.
  // Fails with 91 without a control.
  void Show();

 protected:
  // The control asks for a new size. The default takes it at once
  // (SetExtent); a container with a window resizes the window first.
  virtual void ResizeRequested(float widthTwips, float heightTwips);
  // After a notification is recorded; a container marks its document changed.
  virtual void PropertyChangedHook(std::string_view name) { (void)name; }
  // Further interfaces of the control's site (a container that shows
  // controls answers ViewFactory here); an added reference in *out, or
  // E_NOINTERFACE.
  virtual automation::HResult QuerySiteInterface(const automation::Guid& iid, void** out) noexcept {
    (void)iid;
    *out = nullptr;
    return automation::E_NOINTERFACE;
  }

 private:
  class Site;
  friend class Site;
  automation::HResult GetAmbient(automation::DispId id, automation::Variant* out) const;
  void CheckNoControl() const;
  void CheckControl() const;

  bool m_UserMode = true;
  automation::ComPtr<automation::Dispatch> m_AmbientFont;
  std::vector<std::string> m_Changes;
  automation::ComPtr<Site> m_Site;
  automation::ComPtr<OleControl> m_Control;
  automation::ComPtr<automation::Dispatch> m_Dispatch;
  struct Subscription {
    std::uint32_t Cookie;       // the container's
    std::uint32_t PointCookie;  // the connection point's
    automation::ComPtr<ConnectionPoint> Point;
  };
  std::vector<Subscription> m_Subscriptions;
  std::uint32_t m_NextCookie = 1;
};

}  // namespace glimmeter::hosting
