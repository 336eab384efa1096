#include "platform/hosting/control_base.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "platform/automation/boundary.h"
#include "platform/automation/error.h"
#include "platform/hosting/property_bag.h"
#include "platform/hosting/view_factory.h"

namespace glimmeter::hosting {

using automation::ComPtr;
using automation::DispId;
using automation::Dispatch;
using automation::ExcepInfo;
using automation::Guid;
using automation::HResult;
using automation::Unknown;
using automation::Variant;

using automation::AutomationError;
using automation::DispParams;
using automation::E_POINTER;
using automation::S_OK;

namespace {

constexpr std::string_view kSource = "Control";

// A size in twips the surface takes: finite and not negative.
void CheckTwips(float twips, std::string_view what) {
  if (!std::isfinite(twips) || twips < 0)
    automation::Raise(automation::kErrInvalidPropertyValue, std::string(kSource),
                      "Invalid property value: " + std::string(what) + " " + std::to_string(twips) +
                          " is no size in twips");
}

}  // namespace

// The connection point of the control's outgoing interface. It has no count
// of its own: it answers for the control's.
class EventPoint final : public automation::CountedBy<ConnectionPoint> {
 public:
  explicit EventPoint(ControlBase& owner) : CountedBy(*owner.AsDispatch()), m_Owner(owner) {}

  HResult GetConnectionInterface(Guid* iid) noexcept override {
    if (!iid) return E_POINTER;
    *iid = m_Owner.m_EventsIid;
    return S_OK;
  }

  HResult Advise(Unknown* sink, std::uint32_t* cookie) noexcept override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // A sink answers for the events interface itself or for plain IDispatch.
    void* out = nullptr;
    if (automation::Failed(sink->QueryInterface(m_Owner.m_EventsIid, &out)) || !out) {
      out = nullptr;
      if (automation::Failed(sink->QueryInterface(automation::IID_IDispatch, &out)) || !out)
        return automation::CONNECT_E_CANNOTCONNECT;
    }
    auto target = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
    if (m_Owner.m_NextCookie == 0) return automation::CONNECT_E_ADVISELIMIT;  // every cookie handed out
    try {
      m_Owner.m_Sinks.push_back({m_Owner.m_NextCookie, std::move(target)});
    } catch (const std::bad_alloc&) {
      return automation::E_OUTOFMEMORY;
    }
    *cookie = m_Owner.m_NextCookie++;
    return S_OK;
  }

  HResult Unadvise(std::uint32_t cookie) noexcept override {
    auto& sinks = m_Owner.m_Sinks;
    auto it = std::find_if(sinks.begin(), sinks.end(), [cookie](const auto& s) { return s.Cookie == cookie; });
    if (it == sinks.end()) return automation::CONNECT_E_NOCONNECTION;
    // The sink may be released last here and call back into the control.
    ComPtr<Dispatch> gone = std::move(it->Target);
    sinks.erase(it);
    return S_OK;
  }

 private:
  ControlBase& m_Owner;
};

ControlBase::ControlBase(const automation::DispatchClass& cls, Guid eventsIid, automation::ModuleCount* module)
    : DispatchObject(cls, module), m_EventsIid(eventsIid), m_Point(std::make_unique<EventPoint>(*this)) {}

ControlBase::~ControlBase() = default;

HResult ControlBase::QueryExtra(const Guid& iid, void** out) noexcept {
  // IUnknown and IDispatch come from the base, so the identity is the dispatch one.
  if (automation::OfferAs<OleControl, ConnectionPointContainer>(this, iid, out) == S_OK) return S_OK;
  return DispatchObject::QueryExtra(iid, out);
}

// ---- OleControl ----------------------------------------------------------------

HResult ControlBase::SetSite(ControlSite* site) noexcept {
  m_Site = ComPtr<ControlSite>(site);
  return S_OK;
}

HResult ControlBase::InitNew(ExcepInfo* excep) noexcept {
  return automation::WithExcepInfo(excep, [&] { InitProperties(); });
}

HResult ControlBase::Load(PropertyBag* bag, ExcepInfo* excep) noexcept {
  if (!bag) return E_POINTER;
  return automation::WithExcepInfo(excep, [&] { ReadProperties(*bag); });
}

HResult ControlBase::Save(PropertyBag* bag, ExcepInfo* excep) noexcept {
  if (!bag) return E_POINTER;
  return automation::WithExcepInfo(excep, [&] { WriteProperties(*bag); });
}

HResult ControlBase::SetExtent(float widthTwips, float heightTwips, ExcepInfo* excep) noexcept {
  return automation::WithExcepInfo(excep, [&] {
    CheckTwips(widthTwips, "width");
    CheckTwips(heightTwips, "height");
    ApplyExtent(widthTwips, heightTwips);
  });
}

HResult ControlBase::GetExtent(float* widthTwips, float* heightTwips) noexcept {
  if (!widthTwips || !heightTwips) return E_POINTER;
  *widthTwips = m_Width;
  *heightTwips = m_Height;
  return S_OK;
}

HResult ControlBase::Show(ExcepInfo* excep) noexcept {
  return automation::WithExcepInfo(excep, [&] {
    if (auto factory = automation::QueryInterface<ViewFactory>(m_Site.Get())) ShowOn(*factory);
  });
}

HResult ControlBase::Close() noexcept {
  // Keep this control alive while what it lets go of calls back.
  ComPtr<Dispatch> self(AsDispatch());
  try {
    ViewClosing();
  } catch (...) {
    // Closing goes on: the container is leaving whatever the view says.
  }
  m_Observer = nullptr;
  std::vector<Sink> sinks = std::move(m_Sinks);
  m_Sinks.clear();
  sinks.clear();
  m_Site.Reset();
  return S_OK;
}

HResult ControlBase::FindConnectionPoint(const Guid& iid, ConnectionPoint** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != m_EventsIid) return automation::CONNECT_E_NOCONNECTION;
  *out = m_Point.get();
  m_Point->AddRef();
  return S_OK;
}

// ---- the surface ---------------------------------------------------------------

void ControlBase::SetForeColor(OleColor color) {
  CheckOleColor(color);
  m_ForeColor = color;
  NotifySurface();
}

void ControlBase::SetEnabled(bool enabled) {
  m_Enabled = enabled;
  NotifySurface();
}

void ControlBase::SetHeight(float twips) {
  CheckTwips(twips, "height");
  RequestExtent(m_Width, twips);
}

void ControlBase::SetWidth(float twips) {
  CheckTwips(twips, "width");
  RequestExtent(twips, m_Height);
}

void ControlBase::RequestExtent(float widthTwips, float heightTwips) {
  if (!m_Site) {
    ApplyExtent(widthTwips, heightTwips);
    return;
  }
  const HResult hr = m_Site->RequestResize(widthTwips, heightTwips);
  if (automation::Failed(hr)) throw automation::FromStatus(hr, std::string(kSource));
}

void ControlBase::ApplyExtent(float widthTwips, float heightTwips) {
  const bool changed = widthTwips != m_Width || heightTwips != m_Height;
  m_Width = widthTwips;
  m_Height = heightTwips;
  if (changed) NotifySurface();
  if (m_InResize) return;
  m_InResize = true;
  try {
    Resize();
  } catch (...) {
    m_InResize = false;
    throw;
  }
  m_InResize = false;
}

void ControlBase::SetInitialExtent(float widthTwips, float heightTwips) {
  m_Width = widthTwips;
  m_Height = heightTwips;
}

void ControlBase::NotifySurface() {
  if (m_Observer) m_Observer->SurfaceChanged();
}

// ---- the container -------------------------------------------------------------

bool ControlBase::AmbientUserMode() const {
  if (!m_Site) return true;
  Variant v;
  if (automation::Failed(m_Site->GetAmbient(DISPID_AMBIENT_USERMODE, &v))) return true;
  try {
    return v.ToBool();
  } catch (const AutomationError&) {
    return true;  // a value that is no Boolean tells nothing
  }
}

ComPtr<Dispatch> ControlBase::AmbientFont() const {
  if (!m_Site) return nullptr;
  Variant v;
  if (automation::Failed(m_Site->GetAmbient(DISPID_AMBIENT_FONT, &v))) return nullptr;
  const Variant& target = v.Target();
  if (target.TypeCode() != automation::VT_DISPATCH) return nullptr;
  return ComPtr<Dispatch>(target.DispatchValue());
}

void ControlBase::PropertyChanged(std::string_view name) {
  if (m_Site) m_Site->OnPropertyChanged(name);
}

void ControlBase::RaiseEvent(DispId id, std::span<Variant> args) {
  if (m_Sinks.empty()) return;
  ComPtr<Dispatch> self(AsDispatch());
  // Sinks may subscribe and unsubscribe while they run: call those that were
  // there when the event began and are still there when their turn comes.
  std::vector<Sink> sinks = m_Sinks;
  std::vector<Variant> lastFirst(args.rbegin(), args.rend());
  for (const Sink& s : sinks) {
    const bool still = std::any_of(m_Sinks.begin(), m_Sinks.end(),
                                   [&](const Sink& t) { return t.Cookie == s.Cookie; });
    if (!still) continue;
    // Each sink gets its own list; the by-reference values inside are shared.
    std::vector<Variant> call = lastFirst;
    DispParams params{call, {}};
    ExcepInfo info;
    (void)s.Target->Invoke(id, automation::DISPATCH_METHOD, params, nullptr, &info, nullptr);
  }
}

}  // namespace glimmeter::hosting
