/*
 * Hosts a small test control, Gauge, in a HeadlessContainer and checks the traffic between the
 * two. Ambient properties, loads and sizes go from the container to the control, while property
 * changes, size requests and events come back. Gauge logs its lifecycle calls in m_Log, and
 * GaugeSink passes each event to a lambda, so a test can compare the exact order of calls.
 * Lifetime is observed through bool flags that the destructors of Gauge and GaugeSink set. The
 * fixture attaches a control but neither initialises nor loads it; tests that need that state call
 * InitNew or Load themselves.
 */
#include "platform/hosting/headless_container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/automation/collection.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"
#include "platform/automation/type_desc.h"
#include "platform/hosting/font.h"

namespace glimmeter::hosting {

using automation::ComPtr;
using automation::DispId;
using automation::Dispatch;
using automation::Guid;
using automation::HResult;
using automation::Unknown;
using automation::Variant;
namespace {

using automation::AutomationError;
using automation::CallArgs;
using automation::InvokeKind;
using automation::testing_support::FailureOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr Guid kIidGauge = Guid::FromString("9D2C47A0-1111-4E55-8A0B-00000000A001");
constexpr Guid kIidGaugeEvents = Guid::FromString("9D2C47A0-1111-4E55-8A0B-00000000A002");
constexpr DispId kEventMoved{1};

// Built on first use and then shared, so the control and the sink describe themselves from the
// same library. A function-local static also avoids depending on the order in which globals are
// initialised.
const std::shared_ptr<const automation::TypeLibrary>& GaugeLibrary() {
  static const auto lib = [] {
    automation::TypeLibraryBuilder b("GaugeLib", Guid::FromString("9D2C47A0-1111-4E55-8A0B-00000000A000"));
    b.Interface("_Gauge", kIidGauge).Get("Value", automation::VT_I4).Let("Value", automation::VT_I4, "New_Value");
    // Both parameters are by reference, which is what lets a sink change the values that the
    // raiser passed in.
    b.Interface("__Gauge", kIidGaugeEvents, automation::TypeKind::DispInterface)
        .Method("Moved", {{.Name = "Button", .Type = automation::VT_I2, .ByRef = true},
                          {.Name = "X", .Type = automation::VT_R4, .ByRef = true}})
        .Id(kEventMoved);
    // IsSource marks __Gauge as the interface the class calls out on; _Gauge is the one it
    // answers.
    b.CoClass("Gauge", Guid::FromString("9D2C47A0-1111-4E55-8A0B-00000000A003"))
        .Implements("_Gauge")
        .Implements("__Gauge", {.IsSource = true});
    return b.Build();
  }();
  return lib;
}

// A tiny control: one property, a font it persists, a least height of 100
// that its Resize keeps, and one event.
class Gauge final : public ControlBase {
 public:
  // Binds handlers to the members that the type library describes. The names given to On match
  // those declared for _Gauge in GaugeLibrary.
  static const automation::DispatchClass& Members() {
    static const automation::DispatchClass cls = [] {
      automation::DispatchClass c(GaugeLibrary()->Find("_Gauge"), GaugeLibrary()->Find("Gauge"));
      c.On<Gauge>("Value", InvokeKind::PropertyGet, [](Gauge& self, CallArgs&) { return Variant(self.m_Value); });
      c.On<Gauge>("Value", InvokeKind::PropertyPut, [](Gauge& self, CallArgs& a) {
        self.m_Value = a[0].I4();
        // Only a put through dispatch reports the change. Tests that write m_Value directly leave
        // the container's list of changes alone.
        self.PropertyChanged("Value");
        return Variant();
      });
      return c;
    }();
    return cls;
  }

  // The starting size of 400 by 200 runs no Resize, so m_Log is still empty when a test begins
  // sizing the control.
  explicit Gauge(bool* destroyed = nullptr) : ControlBase(Members(), kIidGaugeEvents, nullptr), m_Destroyed(destroyed) {
    SetInitialExtent(400, 200);
  }

  // What a test asks of the base.
  using ControlBase::AmbientFont;
  using ControlBase::AmbientUserMode;
  using ControlBase::ForeColor;
  using ControlBase::Height;
  using ControlBase::PropertyChanged;
  using ControlBase::SetForeColor;
  using ControlBase::SetHeight;
  using ControlBase::Width;
  // The variants refer to the caller's own variables, so whatever a sink stores is in button and x
  // when RaiseEvent returns.
  void Moved(std::int16_t& button, float& x) {
    Variant args[] = {Variant::ByRef(&button), Variant::ByRef(&x)};
    RaiseEvent(kEventMoved, args);
  }

  // Starts at -1, a value that neither InitProperties nor a load without the key produces; both of
  // these give 0.
  std::int32_t m_Value = -1;
  ComPtr<Dispatch> m_Font;
  std::vector<std::string> m_Log;

 private:
  // The destructor is private because the reference count ends the object's life. The flag lets a
  // test see the moment when the last reference goes.
  ~Gauge() override {
    if (m_Destroyed) *m_Destroyed = true;
  }
  void InitProperties() override {
    m_Log.push_back("InitNew");
    m_Value = 0;
    m_Font = AmbientFont();
  }
  void ReadProperties(PropertyBag& bag) override {
    m_Log.push_back("Load");
    // Value is read before Font, so a failure on Font leaves the new Value in place. A missing key
    // yields the default passed here.
    m_Value = bag.ReadProperty("Value", Variant(std::int32_t{0})).ToInt32();
    m_Font = ComPtr<Dispatch>(bag.ReadProperty("Font", Variant(AmbientFont())).DispatchValue());
  }
  void WriteProperties(PropertyBag& bag) override {
    bag.WriteProperty("Value", Variant(m_Value), Variant(std::int32_t{0}));
    // The default must be the same ambient object that ReadProperties falls back to; otherwise an
    // untouched font would be written out as the control's own.
    bag.WriteProperty("Font", Variant(m_Font), Variant(AmbientFont()));
  }
  // Logs the size before and after its own correction. At 300 by 50 it writes "Resize 300x50",
  // asks for height 100 and then writes "Resized to 100", which holds only if the request is
  // granted before SetHeight returns.
  void Resize() override {
    m_Log.push_back("Resize " + std::to_string(static_cast<int>(Width())) + "x" +
                    std::to_string(static_cast<int>(Height())));
    if (Height() < 100) SetHeight(100);
    m_Log.push_back("Resized to " + std::to_string(static_cast<int>(Height())));
  }
  void ViewClosing() override { m_Log.push_back("Close"); }

  bool* m_Destroyed;
};

// An event sink for __Gauge that hands each call to a function.
class GaugeSink final : public automation::DispatchObject {
 public:
  using Handler = std::function<void(CallArgs&)>;
  static const automation::DispatchClass& Members() {
    static const automation::DispatchClass cls = [] {
      automation::DispatchClass c(GaugeLibrary()->Find("__Gauge"), nullptr);
      // Passes the raw arguments on, so that a handler can store through the by-reference ones as
      // well as read them.
      c.On<GaugeSink>("Moved", InvokeKind::Func, [](GaugeSink& self, CallArgs& a) {
        self.m_OnMoved(a);
        return Variant();
      });
      return c;
    }();
    return cls;
  }
  GaugeSink(Handler onMoved, bool* destroyed) : DispatchObject(Members()), m_OnMoved(std::move(onMoved)), m_Destroyed(destroyed) {}

 private:
  ~GaugeSink() override {
    if (m_Destroyed) *m_Destroyed = true;
  }
  Handler m_OnMoved;
  bool* m_Destroyed;
};

ComPtr<GaugeSink> MakeSink(GaugeSink::Handler onMoved, bool* destroyed = nullptr) {
  return automation::MakeObject<GaugeSink>(std::move(onMoved), destroyed);
}

// An object that is nothing but an Unknown, living on the stack.
class NotASink final : public Unknown {
 public:
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    *out = nullptr;
    // Refusing everything but IUnknown means that a query for a dispatch interface fails, which is
    // the case the Advise test needs.
    if (iid != automation::IID_IUnknown) return automation::E_NOINTERFACE;
    *out = this;
    return automation::S_OK;
  }
  // The counts are constant because the object lives on the stack: no Release may delete it, and
  // references do not prolong its life.
  std::uint32_t AddRef() noexcept override { return 1; }
  std::uint32_t Release() noexcept override { return 1; }
};

class HeadlessContainerTest : public ::testing::Test {
 protected:
  // After this both the fixture and the container hold the control. A test about ownership has to
  // reset m_Gauge before the container is the sole holder.
  void SetUp() override {
    m_Gauge = automation::MakeObject<Gauge>(&m_Destroyed);
    m_Host.Attach(m_Gauge->AsDispatch());
  }

  // Declared before the control and the container so that it is destroyed after them; the
  // control's destructor writes to it.
  bool m_Destroyed = false;
  ComPtr<Gauge> m_Gauge;
  HeadlessContainer m_Host;
};

TEST_F(HeadlessContainerTest, GivesTheControlItsAmbientPropertiesAndRecordsChanges) {
  EXPECT_TRUE(m_Gauge->AmbientUserMode());
  m_Host.SetUserMode(false);
  EXPECT_FALSE(m_Gauge->AmbientUserMode());
  // The very ambient font object, which a save compares with.
  EXPECT_EQ(m_Gauge->AmbientFont().Get(), m_Host.AmbientFont());
  EXPECT_EQ(ReadFont(m_Host.AmbientFont()), DefaultFontDesc());
  // A null ambient font is allowed and reaches the control as null, not as a default font.
  m_Host.SetAmbientFont(nullptr);
  EXPECT_EQ(m_Gauge->AmbientFont(), nullptr);

  m_Host.InitNew();
  automation::PutProperty(m_Host.Control(), "Value", Variant(std::int32_t{7}));
  // "Other" is no member of Gauge, yet it is recorded: the container keeps the names as reported.
  // InitNew set Value too, but without reporting it, so the list holds just these two.
  m_Gauge->PropertyChanged("Other");
  EXPECT_THAT(m_Host.PropertyChanges(), ElementsAre("Value", "Other"));
  EXPECT_EQ(automation::GetProperty(m_Host.Control(), "Value").I4(), 7);
  m_Host.ClearPropertyChanges();
  EXPECT_TRUE(m_Host.PropertyChanges().empty());
}

TEST_F(HeadlessContainerTest, SavesAndLoadsThroughABag) {
  m_Host.InitNew();
  m_Gauge->m_Value = 5;
  PropertyBag saved = m_Host.Save();
  // The ambient font itself is the default and is left out.
  ASSERT_EQ(saved.Entries().size(), 1u);
  EXPECT_EQ(saved.ToText(), "Value = I4 5\nEnd\n");

  HeadlessContainer other;
  bool destroyed = false;
  auto second = automation::MakeObject<Gauge>(&destroyed);
  other.Attach(second->AsDispatch());
  // The key is spelled "font" here while the control asks for "Font", so the lookup has to ignore
  // case. The later save uses the control's spelling.
  PropertyBag text = PropertyBag::FromText(
      "Value = I4 9\nfont = Font(\"Arial\", 12, weight 700, charset 0, bold True, italic False, underline False, "
      "strikethrough False)\nEnd\n");
  other.Load(text);
  EXPECT_EQ(second->m_Value, 9);
  EXPECT_EQ(ReadFont(second->m_Font.Get())->Name, "Arial");
  // A loaded font is the control's own from now on, and saved again.
  EXPECT_THAT(other.Save().ToText(), HasSubstr("Font = Font(\"Arial\", 12"));

  // Without a font in the bag the control takes the ambient one.
  PropertyBag empty;
  other.Load(empty);
  // Compares pointers, not descriptions: the control must hold the ambient object itself for the
  // next save to leave it out.
  EXPECT_EQ(second->m_Font.Get(), other.AmbientFont());
}

TEST_F(HeadlessContainerTest, ALoadFailureArrivesWithTheControlsNumberAndText) {
  // The bag itself is well formed. The failure comes from ToInt32 inside ReadProperties, because
  // "many" is no number, and it has to pass through Load unchanged.
  PropertyBag bag = PropertyBag::FromText("Value = BSTR \"many\"\nEnd\n");
  AutomationError e = FailureOf([&] { m_Host.Load(bag); });
  EXPECT_EQ(e.Number(), automation::kErrTypeMismatch);

  // Parsing the cut-off text does not fail. The damage surfaces when the control reads Font, by
  // which time Value has been read as 3.
  PropertyBag damaged = PropertyBag::FromText("Value = I4 3\nFont = Font(\"Arial\"");
  e = FailureOf([&] { m_Host.Load(damaged); });
  EXPECT_EQ(e.Number(), automation::kErrBadFileFormat);
  EXPECT_EQ(e.Source(), "PropertyBag");
  EXPECT_THAT(e.Description(), HasSubstr("'Font' cannot be read"));
  EXPECT_EQ(m_Gauge->m_Value, 3);  // the key before the damage is applied
}

TEST_F(HeadlessContainerTest, SizingRunsResizeOnceAndAsksTheContainer) {
  m_Host.SetExtent(300, 50);
  // The size the control asks for during its Resize is given at once and
  // read by that same Resize: no nested run.
  EXPECT_THAT(m_Gauge->m_Log, ElementsAre("Resize 300x50", "Resized to 100"));
  // Only the control's own request is listed; the 300 by 50 set by the host is not a request.
  EXPECT_THAT(m_Host.ResizeRequests(), ElementsAre(Extent{300, 100}));
  EXPECT_EQ(m_Host.GetExtent(), (Extent{300, 100}));

  // A size the control sets outside Resize runs Resize.
  m_Gauge->m_Log.clear();
  // 150 is above the least height, so Resize runs once and asks for nothing more.
  m_Gauge->SetHeight(150);
  EXPECT_THAT(m_Gauge->m_Log, ElementsAre("Resize 300x150", "Resized to 150"));

  // The three values need different checks: NaN, for one, compares false with everything, so a
  // test for "below 0" alone would let it through. Each is tried from the host's side and from the
  // control's.
  for (float bad : {-1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FailureOf([&] { m_Host.SetExtent(bad, 100); }).Number(), automation::kErrInvalidPropertyValue);
    EXPECT_EQ(FailureOf([&] { m_Gauge->SetHeight(bad); }).Number(), automation::kErrInvalidPropertyValue);
  }
  // Still the size from before the loop, so no refused value was stored, not even in part.
  EXPECT_EQ(m_Host.GetExtent(), (Extent{300, 150}));
}

TEST(ControlBase, WithoutAContainerASizeTakesEffectAtOnce) {
  auto gauge = automation::MakeObject<Gauge>();
  EXPECT_TRUE(gauge->AmbientUserMode());
  EXPECT_EQ(gauge->AmbientFont(), nullptr);
  gauge->PropertyChanged("Value");  // nobody to tell; nothing breaks
  // The width stays at the initial 400. Resize still runs and raises the height from 20 to 100
  // with no container to grant it.
  gauge->SetHeight(20);
  EXPECT_THAT(gauge->m_Log, ElementsAre("Resize 400x20", "Resized to 100"));
  EXPECT_EQ(gauge->Height(), 100);
}

TEST_F(HeadlessContainerTest, EventsReachEverySinkWithValuesFlowingBack) {
  std::vector<std::string> calls;
  bool firstGone = false;
  auto first = MakeSink(
      [&](CallArgs& a) {
        calls.push_back("first " + std::to_string(a[0].I2()) + " " + std::to_string(a[1].R4()));
        // Writes 0 into button and adds 1 to x, so the next sinks read 0 and 121 where this one
        // read 1 and 120.
        a[0].StoreThrough(Variant(std::int16_t{0}));
        a[1].StoreThrough(Variant(a[1].R4() + 1.0f));
      },
      &firstGone);
  auto failing = MakeSink([&](CallArgs&) {
    calls.push_back("failing");
    // Raises an error in the middle of the round; the sink after it must still be called, and
    // Moved must return normally.
    automation::Raise(5);
  });
  auto last = MakeSink([&](CallArgs& a) {
    calls.push_back("last " + std::to_string(a[0].I2()) + " " + std::to_string(a[1].R4()));
  });
  const std::uint32_t c1 = m_Host.Advise(kIidGaugeEvents, first->AsDispatch());
  m_Host.Advise(kIidGaugeEvents, failing->AsDispatch());
  m_Host.Advise(kIidGaugeEvents, last->AsDispatch());

  std::int16_t button = kLeftButton;
  float x = 120;
  m_Gauge->Moved(button, x);
  // Each sink sees what the one before it left; a failing sink stops no one.
  EXPECT_THAT(calls, ElementsAre("first 1 120.000000", "failing", "last 0 121.000000"));
  EXPECT_EQ(button, 0);
  EXPECT_EQ(x, 121);

  calls.clear();
  m_Host.Unadvise(c1);
  // button and x keep what the first sink left, so the last sink reports 0 and 121 again although
  // nobody changes them this time.
  m_Gauge->Moved(button, x);
  EXPECT_THAT(calls, ElementsAre("failing", "last 0 121.000000"));
  // A cookie is good for one Unadvise; using it again is an error, not a silent no-op.
  EXPECT_EQ(FailureOf([&] { m_Host.Unadvise(c1); }).Number(), automation::kErrInvalidProcedureCall);

  // Destroy ends the other subscriptions: the sinks are let go of.
  first.Reset();
  EXPECT_TRUE(firstGone);
  bool lastGone = false;
  // Assigning drops the test's reference to the earlier sink, which stays subscribed. The new sink
  // has a flag so that its release can be seen.
  last = MakeSink([](CallArgs&) {}, &lastGone);
  m_Host.Advise(kIidGaugeEvents, last->AsDispatch());
  last.Reset();
  // The subscription is now the only owner and keeps the sink alive until Destroy.
  EXPECT_FALSE(lastGone);
  m_Host.Destroy();
  EXPECT_TRUE(lastGone);
}

// The first sink removes itself and its successor from within its handler. The successor must not
// be called in that round, and the second event must find nobody.
TEST_F(HeadlessContainerTest, ASinkMayLeaveAndOthersMayBeDroppedWhileAnEventRuns) {
  std::vector<std::string> calls;
  std::uint32_t self = 0, next = 0;
  auto leaving = MakeSink([&](CallArgs&) {
    calls.push_back("leaving");
    m_Host.Unadvise(self);
    m_Host.Unadvise(next);
  });
  auto dropped = MakeSink([&](CallArgs&) { calls.push_back("dropped"); });
  self = m_Host.Advise(kIidGaugeEvents, leaving->AsDispatch());
  next = m_Host.Advise(kIidGaugeEvents, dropped->AsDispatch());
  // With the test's references gone, the subscriptions are the last owners. Unadvise(self)
  // therefore gives up the leaving sink's subscription while its handler is still running, and the
  // sink has to survive until the handler returns.
  leaving.Reset();
  dropped.Reset();
  std::int16_t button = 0;
  float x = 0;
  m_Gauge->Moved(button, x);
  m_Gauge->Moved(button, x);
  EXPECT_THAT(calls, ElementsAre("leaving"));
}

TEST_F(HeadlessContainerTest, DestroyClosesAndReleasesTheControl) {
  m_Host.InitNew();
  // Leaves the container as the only owner, so the flag shows exactly when it lets go.
  m_Gauge.Reset();
  EXPECT_FALSE(m_Destroyed);
  m_Host.Destroy();
  EXPECT_TRUE(m_Destroyed);
  EXPECT_FALSE(m_Host.HasControl());
  EXPECT_EQ(m_Host.Control(), nullptr);
  m_Host.Destroy();  // twice is harmless
  EXPECT_EQ(FailureOf([&] { m_Host.InitNew(); }).Number(), automation::kErrObjectNotSet);
}

TEST_F(HeadlessContainerTest, AControlThatOutlivesItsContainerIsOnItsOwn) {
  m_Host.SetUserMode(false);
  {
    HeadlessContainer brief;
    bool destroyed = false;
    auto gauge = automation::MakeObject<Gauge>(&destroyed);
    brief.Attach(gauge->AsDispatch());
    // The test still holds the control, so Destroy only detaches it. The control is told that its
    // view closes and lives on.
    brief.Destroy();
    EXPECT_THAT(gauge->m_Log, ElementsAre("Close"));
    EXPECT_TRUE(gauge->AmbientUserMode());  // no container tells otherwise now
    // The change is reported after the link was cut, so it must not reach the former container's
    // list.
    gauge->PropertyChanged("Value");
    EXPECT_TRUE(brief.PropertyChanges().empty());
  }
}

TEST(HeadlessContainer, RefusesWhatItCannotHost) {
  HeadlessContainer host;
  EXPECT_EQ(FailureOf([&] { host.InitNew(); }).Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(FailureOf([&] { host.Save(); }).Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(FailureOf([&] { host.SetExtent(1, 1); }).Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(FailureOf([&] { host.Attach(nullptr); }).Number(), automation::kErrObjectNotSet);
  auto notAControl = automation::Collection::Create();
  EXPECT_EQ(FailureOf([&] { host.Attach(notAControl->AsDispatch()); }).Number(), automation::kErrNoSuchInterface);
  // A refused Attach leaves the container empty, so a proper control can still be attached below.
  EXPECT_FALSE(host.HasControl());

  AutomationError e = FailureOf([&] { host.Create("Glimmeter.NoSuchControl"); });
  EXPECT_EQ(e.Number(), automation::kErrCantCreateObject);
  EXPECT_THAT(e.Description(), HasSubstr("Glimmeter.NoSuchControl"));

  auto gauge = automation::MakeObject<Gauge>();
  host.Attach(gauge->AsDispatch());
  // A container holds one control at a time; even attaching the same one again is refused.
  EXPECT_EQ(FailureOf([&] { host.Attach(gauge->AsDispatch()); }).Number(), automation::kErrInvalidProcedureCall);
  // kIidGauge is the interface the control answers, not one it raises events on, so there is no
  // connection point for it.
  EXPECT_EQ(FailureOf([&] { host.Advise(kIidGauge, gauge->AsDispatch()); }).Number(),
            automation::kErrNoSuchInterface);
  // A sink that answers for no dispatch interface cannot subscribe.
  NotASink notASink;
  EXPECT_EQ(FailureOf([&] { host.Advise(kIidGaugeEvents, &notASink); }).Status(),
            automation::CONNECT_E_CANNOTCONNECT);
}

TEST(ControlBase, AnswersForItsInterfacesWithOneIdentity) {
  auto gauge = automation::MakeObject<Gauge>();
  auto ole = automation::QueryInterface<OleControl>(gauge->AsDispatch());
  auto points = automation::QueryInterface<ConnectionPointContainer>(gauge->AsDispatch());
  ASSERT_TRUE(ole && points);
  // COM identity: whichever interface one starts from, asking for IUnknown must give the same
  // pointer. Comparing the interface pointers themselves would prove nothing.
  EXPECT_EQ(automation::Identity(ole.Get()), automation::Identity(gauge->AsDispatch()));
  EXPECT_EQ(automation::Identity(points.Get()), automation::Identity(gauge->AsDispatch()));
  EXPECT_TRUE(automation::QueryInterface<Dispatch>(ole.Get()));

  ConnectionPoint* raw = nullptr;
  EXPECT_EQ(points->FindConnectionPoint(kIidGauge, &raw), automation::CONNECT_E_NOCONNECTION);
  // A failed lookup must also leave the out pointer null.
  EXPECT_EQ(raw, nullptr);
  ASSERT_EQ(points->FindConnectionPoint(kIidGaugeEvents, &raw), automation::S_OK);
  auto point = ComPtr<ConnectionPoint>::Adopt(raw);
  Guid iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), automation::S_OK);
  EXPECT_EQ(iid, kIidGaugeEvents);
  std::uint32_t cookie = 7;
  EXPECT_EQ(point->Advise(ole.Get(), &cookie), automation::S_OK);  // the control is a dispatch object too
  EXPECT_NE(cookie, 0u);
  // The control was subscribed to its own event and so may hold a reference to itself; ending the
  // subscription breaks that cycle and lets the control be destroyed.
  EXPECT_EQ(point->Unadvise(cookie), automation::S_OK);
  EXPECT_EQ(point->Unadvise(cookie), automation::CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Advise(nullptr, &cookie), automation::E_POINTER);
}

TEST(ControlBase, HoldingTheConnectionPointKeepsTheControl) {
  bool destroyed = false;
  auto gauge = automation::MakeObject<Gauge>(&destroyed);
  auto points = automation::QueryInterface<ConnectionPointContainer>(gauge->AsDispatch());
  ConnectionPoint* raw = nullptr;
  ASSERT_EQ(points->FindConnectionPoint(kIidGaugeEvents, &raw), automation::S_OK);
  auto point = ComPtr<ConnectionPoint>::Adopt(raw);
  // From here on the connection point is the only thing held. It must keep its control alive,
  // since its calls work on the control's state.
  points.Reset();
  gauge.Reset();
  EXPECT_FALSE(destroyed);
  point.Reset();
  EXPECT_TRUE(destroyed);
}

class CountingObserver final : public SurfaceObserver {
 public:
  // Counts the notices, so a test can tell one change from two, and a refused change from an
  // accepted one.
  void SurfaceChanged() override { ++m_Calls; }
  int m_Calls = 0;
};

TEST(ControlBase, TheSurfaceRefusesColoursItDoesNotTake) {
  auto gauge = automation::MakeObject<Gauge>();
  CountingObserver observer;
  gauge->SetSurfaceObserver(&observer);
  EXPECT_EQ(gauge->ForeColor(), kButtonTextColor);
  // The high bit makes an OLE colour an index into the system colours, here index 31, which the
  // surface refuses. The old colour stays and the observer hears nothing.
  EXPECT_EQ(FailureOf([&] { gauge->SetForeColor(0x8000001F); }).Number(), automation::kErrInvalidPropertyValue);
  EXPECT_EQ(gauge->ForeColor(), kButtonTextColor);
  EXPECT_EQ(observer.m_Calls, 0);
  gauge->SetForeColor(0x000000FF);
  EXPECT_EQ(gauge->SurfaceForeColor(), 0x000000FFu);
  EXPECT_EQ(observer.m_Calls, 1);
  // A new size is a surface change as well. 300 is above the least height, so Resize makes no
  // second change and the count rises by just one.
  gauge->SetHeight(300);
  EXPECT_EQ(observer.m_Calls, 2);
}

}  // namespace
}  // namespace glimmeter::hosting
