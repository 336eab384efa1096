/*
 * Records each size the control asks for before the base class handles the request.
 */
#include "platform/hosting/headless_container.h"

namespace glimmeter::hosting {

void HeadlessContainer::ResizeRequested(float widthTwips, float heightTwips) {
  m_ResizeRequests.push_back({widthTwips, heightTwips});
  ControlContainer::ResizeRequested(widthTwips, heightTwips);
}

}  // namespace glimmeter::hosting
