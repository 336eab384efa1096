// A container with a window: it hosts one control on a form, as the headless
// container does (site, ambient UserMode true and Font, property-change
// notifications, fresh start or load, save, size, destroy), and shows the
// control's surface on the form at the control's place.
//
// The container hands the control a ViewFactory through its site; the
// control asks it for its surface and its outline when Show runs, so a
// control never creates a widget of its own and never needs Qt.
//
// Example:
//   QtContainer host(form);                      // ambient font: the form's font
//   host.Create("Glimmeter.Glimmet");
//   host.SetPosition(240, 240);
//   host.Load(bag);
//   host.SetExtent(6615, 2535);
//   host.Show();                                 // host.Surface() is the widget
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QWidget>

#include "platform/automation/unknown.h"
#include "platform/hosting/control_container.h"

namespace glimmeter::qt {

class SurfaceWidget;

class QtContainer final : public hosting::ControlContainer {
 public:
  // form must outlive the container, or the container is destroyed first.
  explicit QtContainer(QWidget* form);
  ~QtContainer() override;

  // Where the control sits on the form, in twips from the form's top left.
  void SetPosition(float leftTwips, float topTwips);
  // Show (the base's) asks the control to show itself on the form; a
  // control that builds no view leaves Surface() null.
  // The widget of the control's surface while it is shown, else null.
  SurfaceWidget* Surface() const;
  // Reads the form's font again as the ambient font (after the form's font
  // changed).
  void RefreshAmbientFont();

  // Runs after each property-change notification of the control.
  void OnPropertyChanged(std::function<void(std::string_view)> fn) { m_OnChanged = std::move(fn); }

  // Destroy, then let go of the form: the surface goes first.
  void Close() noexcept;

 protected:
  automation::HResult QuerySiteInterface(const automation::Guid& iid, void** out) noexcept override;
  void PropertyChangedHook(std::string_view name) override;

 private:
  class Factory;
  friend class Factory;

  QPointer<QWidget> m_Form;
  float m_Left = 0;
  float m_Top = 0;
  automation::ComPtr<Factory> m_Factory;
  QPointer<SurfaceWidget> m_Surface;
  std::function<void(std::string_view)> m_OnChanged;
};

}  // namespace glimmeter::qt
