// A container without a window: the script runner, the benchmarks and the
// tests host a control in it. The control keeps its whole state without a
// view, so nothing here needs a display.
//
// A size the control asks for is given at once, and recorded.
//
// Example:
//   HeadlessContainer host;
//   host.SetUserMode(false);                 // design mode
//   host.Create("Glimmeter.Glimmet");
//   PropertyBag bag = PropertyBag::FromText(savedText);
//   host.Load(bag);
//   host.PropertyChanges();                  // {"ForeColor", ...} as they come
#pragma once

#include <vector>

#include "platform/hosting/control_container.h"

namespace glimmeter::hosting {

class HeadlessContainer final : public ControlContainer {
 public:
  HeadlessContainer() = default;

  // The sizes the control asked for, in order; each was given to it.
  const std::vector<Extent>& ResizeRequests() const { return m_ResizeRequests; }

 private:
  void ResizeRequested(float widthTwips, float heightTwips) override;

  std::vector<Extent> m_ResizeRequests;
};

}  // namespace glimmeter::hosting
