#include "control/tree_outline.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/glimmet.h"
#include "platform/automation/late_bound.h"
#include "platform/hosting/control_container.h"
#include "platform/hosting/font.h"

namespace glimmeter::control {
namespace {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;
using hosting::OutlineSource;
using ::testing::ElementsAre;

std::string Num(float v) { return std::to_string(static_cast<long>(v)); }

// Views that write what they are told into a log, instead of drawing.
class LogOutline final : public hosting::OutlineView {
 public:
  explicit LogOutline(std::vector<std::string>& log) : m_Log(log) {}
  ~LogOutline() override { m_Log.push_back("outline closed"); }
  void SetBounds(const hosting::ViewBounds& b) override {
    m_Log.push_back("bounds " + Num(b.Left) + " " + Num(b.Top) + " " + Num(b.Width) + " " + Num(b.Height));
  }
  void SetFont(const hosting::FontDesc& f) override { m_Log.push_back("font " + f.Name + " " + std::to_string(f.SizePoints)); }

 private:
  std::vector<std::string>& m_Log;
};

class LogSurface final : public hosting::SurfaceView {
 public:
  explicit LogSurface(std::vector<std::string>& log) : m_Log(log) {}
  ~LogSurface() override { m_Log.push_back("surface closed"); }
  void SetState(const hosting::SurfaceState& s) override {
    m_Log.push_back("state " + std::to_string(s.ForeColor) + (s.Enabled ? " enabled " : " disabled ") + Num(s.Width) +
                    " " + Num(s.Height));
  }
  std::unique_ptr<hosting::OutlineView> CreateOutline(OutlineSource& source, std::string_view name,
                                                      const hosting::ViewBounds& b,
                                                      const hosting::FontDesc& f) override {
    Source = &source;
    m_Log.push_back("outline " + std::string(name));
    auto view = std::make_unique<LogOutline>(m_Log);
    view->SetBounds(b);
    view->SetFont(f);
    return view;
  }
  static inline OutlineSource* Source = nullptr;

 private:
  std::vector<std::string>& m_Log;
};

class LogFactory final : public hosting::ViewFactory {
 public:
  explicit LogFactory(std::vector<std::string>& log) : m_Log(log) {}
  automation::HResult QueryInterface(const automation::Guid& iid, void** out) noexcept override {
    *out = nullptr;
    if (iid != automation::IID_IUnknown && iid != ViewFactory::kIid) return automation::E_NOINTERFACE;
    *out = static_cast<ViewFactory*>(this);
    AddRef();
    return automation::S_OK;
  }
  std::uint32_t AddRef() noexcept override { return ++m_Refs; }
  std::uint32_t Release() noexcept override {
    const std::uint32_t n = --m_Refs;
    if (n == 0) delete this;
    return n;
  }
  std::unique_ptr<hosting::SurfaceView> CreateSurface(const hosting::SurfaceState& s,
                                                      hosting::SurfaceInput* input) noexcept override {
    m_Log.push_back(std::string("surface") + (input ? " with input" : ""));
    auto view = std::make_unique<LogSurface>(m_Log);
    view->SetState(s);
    return view;
  }

 private:
  ~LogFactory() = default;
  std::vector<std::string>& m_Log;
  std::uint32_t m_Refs = 1;
};

// A container that shows its control through LogFactory, or, without a
// factory, like a headless one.
class ShowingContainer final : public hosting::ControlContainer {
 public:
  ShowingContainer(std::vector<std::string>& log, bool withFactory)
      : m_Factory(withFactory ? ComPtr<LogFactory>::Adopt(new LogFactory(log)) : nullptr) {}
  ~ShowingContainer() override { Destroy(); }

 protected:
  automation::HResult QuerySiteInterface(const automation::Guid& iid, void** out) noexcept override {
    if (m_Factory) return m_Factory->QueryInterface(iid, out);
    *out = nullptr;
    return automation::E_NOINTERFACE;
  }

 private:
  ComPtr<LogFactory> m_Factory;
};

class ShownGlimmet : public ::testing::Test {
 protected:
  void Host(bool withFactory) {
    host = std::make_unique<ShowingContainer>(log, withFactory);
    control = Glimmet::Create();
    host->Attach(control->AsDispatch());
    host->InitNew();
    host->SetExtent(6615, 2535);
  }
  void TearDown() override {
    host.reset();
    control.Reset();
  }
  ComPtr<Dispatch> Font(double points) {
    hosting::FontDesc d = hosting::DefaultFontDesc();
    d.SizePoints = points;
    return ComPtr<Dispatch>(hosting::StdFont::Create(d));
  }

  std::vector<std::string> log;
  std::unique_ptr<ShowingContainer> host;
  ComPtr<Glimmet> control;
};

TEST_F(ShownGlimmet, ShowBuildsTheSurfaceAndTheTreeAtTheTreesPlace) {
  Host(true);
  EXPECT_TRUE(log.empty());
  host->Show();
  EXPECT_THAT(log, ElementsAre("surface with input", "state 2147483666 enabled 6615 2535", "outline tvObjs",
                               "bounds 120 120 6420 2175", "font MS Sans Serif 8.250000"));
}

TEST_F(ShownGlimmet, TheViewFollowsSizeColourAndFont) {
  Host(true);
  host->Show();
  log.clear();
  host->SetExtent(2000, 1000);
  EXPECT_THAT(log, ::testing::IsSupersetOf({"state 2147483666 enabled 3000 1500", "bounds 120 120 2805 1140"}));

  log.clear();
  automation::PutProperty(control->AsDispatch(), "ForeColor", Variant(std::int32_t{255}));
  EXPECT_THAT(log, ElementsAre("state 255 enabled 3000 1500"));

  log.clear();
  ComPtr<Dispatch> f12 = Font(12);
  automation::PutProperty(control->AsDispatch(), "Font", Variant(f12), automation::PutKind::Set);
  EXPECT_THAT(log, ::testing::Contains("font MS Sans Serif 12.000000"));

  // A change of the font object itself reaches the view.
  log.clear();
  automation::PutProperty(f12.Get(), "Size", Variant(14.0));
  EXPECT_THAT(log, ElementsAre("font MS Sans Serif 14.000000"));

  // The old font no longer matters once another one is set.
  ComPtr<Dispatch> f9 = Font(9);
  automation::PutProperty(control->AsDispatch(), "Font", Variant(f9), automation::PutKind::Set);
  log.clear();
  automation::PutProperty(f12.Get(), "Size", Variant(20.0));
  EXPECT_TRUE(log.empty());
}

TEST_F(ShownGlimmet, DestroyClosesTheOutlineBeforeTheSurfaceAndStopsFollowing) {
  Host(true);
  host->Show();
  const Variant v = automation::GetProperty(control->AsDispatch(), "Font");
  ComPtr<Dispatch> font(v.DispatchValue());
  ASSERT_TRUE(font);
  log.clear();
  host->Destroy();
  EXPECT_THAT(log, ElementsAre("outline closed", "surface closed"));
  log.clear();
  automation::PutProperty(font.Get(), "Size", Variant(11.0));
  EXPECT_TRUE(log.empty());
}

TEST_F(ShownGlimmet, AContainerWithoutFactoryGetsNoView) {
  Host(false);
  host->Show();
  automation::PutProperty(control->AsDispatch(), "ForeColor", Variant(std::int32_t{255}));
  host->SetExtent(7000, 4000);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace glimmeter::control
