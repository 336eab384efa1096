/*
 * Drives one hosted control through its OleControl and Dispatch interfaces and turns the failures
 * it reports into exceptions. Attach queries both interfaces, hands over a Site and stores its
 * pointers only after SetSite has succeeded. The control calls back through that Site, which
 * forwards to the container by a plain pointer until Detach clears it. Destroy takes things apart
 * in a fixed order: subscriptions, Close, the control's references, then the site.
 */
#include "platform/hosting/control_container.h"

#include <algorithm>
#include <exception>

#include "platform/automation/boundary.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/object_factory.h"
#include "platform/hosting/font.h"

namespace glimmeter::hosting {

using automation::ComPtr;
using automation::DispId;
using automation::ExcepInfo;
using automation::Guid;
using automation::HResult;
using automation::Unknown;
using automation::Variant;

using automation::AutomationError;
using automation::Raise;
using automation::S_OK;

namespace {

constexpr const char* kSource = "Container";

// info is a reference because callers fill it inside the same argument list. The order in which
// arguments are evaluated is unspecified, so a copy could be made before the control has written
// its error.
void ThrowIfFailed(HResult hr, const ExcepInfo& info) {
  if (automation::Failed(hr)) automation::ThrowFromCall(hr, info);
}

}  // namespace

// The site one hosted control gets. It outlives the container when the
// control keeps it; from then on it answers E_UNEXPECTED.
class ControlContainer::Site final : public automation::RefCounted<ControlSite> {
 public:
  // The owner is not counted, so the site does not keep the container alive; Detach must run
  // before the container goes.
  explicit Site(ControlContainer* owner) : m_Owner(owner) {}

  HResult GetAmbient(DispId id, Variant* out) noexcept override {
    if (!out) return automation::E_POINTER;
    if (!m_Owner) return automation::E_UNEXPECTED;
    return m_Owner->GetAmbient(id, out);
  }

  void OnPropertyChanged(std::string_view name) noexcept override {
    if (!m_Owner) return;
    try {
      // Recorded before the hook runs, so an override already finds the name in PropertyChanges.
      m_Owner->m_Changes.emplace_back(name);
      m_Owner->PropertyChangedHook(name);
    } catch (...) {
      // A notification has no way back; the record is best effort.
    }
  }

  HResult RequestResize(float widthTwips, float heightTwips) noexcept override {
    if (!m_Owner) return automation::E_UNEXPECTED;
    // ResizeRequested may throw while this method is noexcept, so the exception has to become a
    // status here.
    return automation::WithFailureInfo([&] { m_Owner->ResizeRequested(widthTwips, heightTwips); });
  }

  void Detach() { m_Owner = nullptr; }

 private:
  ~Site() override = default;

  // What the container adds to its site (a container that shows controls,
  // its ViewFactory).
  HResult QueryExtra(const Guid& iid, void** out) noexcept override {
    return m_Owner ? m_Owner->QuerySiteInterface(iid, out) : automation::E_NOINTERFACE;
  }

  ControlContainer* m_Owner;
};

ControlContainer::ControlContainer() : m_AmbientFont(StdFont::Create(DefaultFontDesc())) {}

// Derived parts are already gone here, so callbacks from the closing control reach this class's
// own virtual methods. A derived container that needs its overrides during the close must call
// Destroy in its own destructor.
ControlContainer::~ControlContainer() { Destroy(); }

void ControlContainer::CheckNoControl() const {
  if (m_Control) Raise(automation::kErrInvalidProcedureCall, kSource, "The container already hosts a control");
}

void ControlContainer::CheckControl() const {
  if (!m_Control) Raise(automation::kErrObjectNotSet, kSource, "Object variable not set: the container hosts no control");
}

void ControlContainer::Create(std::string_view progIdOrClsid) {
  // Checked before the object is made, so a refused call creates nothing. Attach checks again
  // because it is also called directly.
  CheckNoControl();
  ComPtr<Unknown> object = automation::CreateObject(progIdOrClsid);
  Attach(object.Get());
}

void ControlContainer::Attach(Unknown* control) {
  CheckNoControl();
  if (!control) Raise(automation::kErrObjectNotSet, kSource, "Object variable not set: no control to host");
  auto ole = automation::QueryInterface<OleControl>(control);
  auto disp = automation::QueryInterface<automation::Dispatch>(control);
  if (!ole || !disp) Raise(automation::kErrNoSuchInterface, kSource, "The object is no control: it cannot be hosted");
  auto site = ComPtr<Site>::Adopt(new Site(this));
  const HResult hr = ole->SetSite(site.Get());
  if (automation::Failed(hr)) {
    // The control may have kept the site although it failed, so the site is cut off from this
    // container. No member has been set yet, and HasControl stays false.
    site->Detach();
    throw automation::FromStatus(hr, kSource);
  }
  // Until here m_Control is null: a control can read ambient properties inside SetSite, but a
  // resize it requests there fails with 91 under the default ResizeRequested.
  m_Site = std::move(site);
  m_Control = std::move(ole);
  m_Dispatch = std::move(disp);
}

void ControlContainer::InitNew() {
  CheckControl();
  ExcepInfo info;
  ThrowIfFailed(m_Control->InitNew(&info), info);
}

void ControlContainer::Load(PropertyBag& bag) {
  CheckControl();
  ExcepInfo info;
  ThrowIfFailed(m_Control->Load(&bag, &info), info);
}

PropertyBag ControlContainer::Save() {
  CheckControl();
  PropertyBag bag;
  ExcepInfo info;
  // On failure the exception drops the partly written bag, so the caller never sees it.
  ThrowIfFailed(m_Control->Save(&bag, &info), info);
  return bag;
}

void ControlContainer::SetExtent(float widthTwips, float heightTwips) {
  CheckControl();
  ExcepInfo info;
  ThrowIfFailed(m_Control->SetExtent(widthTwips, heightTwips, &info), info);
}

Extent ControlContainer::GetExtent() const {
  CheckControl();
  Extent e;
  const HResult hr = m_Control->GetExtent(&e.Width, &e.Height);
  if (automation::Failed(hr)) throw automation::FromStatus(hr, kSource);
  return e;
}

void ControlContainer::Show() {
  CheckControl();
  ExcepInfo info;
  ThrowIfFailed(m_Control->Show(&info), info);
}

std::uint32_t ControlContainer::Advise(const Guid& eventsIid, Unknown* sink) {
  CheckControl();
  auto points = automation::QueryInterface<ConnectionPointContainer>(m_Control);
  ConnectionPoint* raw = nullptr;
  if (!points || automation::Failed(points->FindConnectionPoint(eventsIid, &raw)) || !raw)
    Raise(automation::kErrNoSuchInterface, kSource,
          "The control has no outgoing interface " + eventsIid.ToString());
  // FindConnectionPoint returned a counted reference; Adopt takes it over without adding another.
  auto point = ComPtr<ConnectionPoint>::Adopt(raw);
  std::uint32_t pointCookie = 0;
  const HResult hr = point->Advise(sink, &pointCookie);
  if (automation::Failed(hr)) throw automation::FromStatus(hr, kSource);
  // A point's cookies are unique only within that point, and two points may both answer 1. The
  // container's own number tells them apart, and it keeps counting after Destroy.
  m_Subscriptions.push_back({m_NextCookie, pointCookie, std::move(point)});
  return m_NextCookie++;
}

void ControlContainer::Unadvise(std::uint32_t cookie) {
  auto it = std::find_if(m_Subscriptions.begin(), m_Subscriptions.end(),
                         [cookie](const Subscription& s) { return s.Cookie == cookie; });
  if (it == m_Subscriptions.end())
    Raise(automation::kErrInvalidProcedureCall, kSource, "No subscription has the cookie " + std::to_string(cookie));
  // Taken out of the list before the call, since releasing a sink can run code that comes back and
  // changes the vector. The entry stays removed even when the point reports a failure.
  Subscription s = std::move(*it);
  m_Subscriptions.erase(it);
  const HResult hr = s.Point->Unadvise(s.PointCookie);
  if (automation::Failed(hr)) throw automation::FromStatus(hr, kSource);
}

void ControlContainer::Destroy() noexcept {
  // Moved to a local first, so a nested Destroy or Unadvise finds no entry to end twice.
  std::vector<Subscription> subscriptions = std::move(m_Subscriptions);
  m_Subscriptions.clear();
  for (Subscription& s : subscriptions) (void)s.Point->Unadvise(s.PointCookie);
  // A ControlBase point shares its control's reference count, so a point still held here would
  // keep the control alive past the Reset below.
  subscriptions.clear();
  // m_Control is emptied before Close runs, so calls that come back meanwhile find no hosted
  // control and cannot close it again.
  if (ComPtr<OleControl> control = std::move(m_Control)) {
    (void)control->Close();
    m_Dispatch.Reset();
    // The last reference, unless someone else holds the control.
    control.Reset();
  }
  if (m_Site) {
    // Detached only after Close, so the closing control can still reach the container. Someone
    // else may hold the control, and with it the site, for longer.
    m_Site->Detach();
    m_Site.Reset();
  }
}

void ControlContainer::ResizeRequested(float widthTwips, float heightTwips) {
  SetExtent(widthTwips, heightTwips);
}

HResult ControlContainer::GetAmbient(DispId id, Variant* out) const {
  if (id == DISPID_AMBIENT_USERMODE) {
    *out = Variant(m_UserMode);
    return S_OK;
  }
  // With a null font this falls through to the same status as an unknown id, and *out is left
  // untouched.
  if (id == DISPID_AMBIENT_FONT && m_AmbientFont) {
    *out = Variant(m_AmbientFont);
    return S_OK;
  }
  return automation::DISP_E_MEMBERNOTFOUND;
}

}  // namespace glimmeter::hosting
