/*
 * Runs a small fake control inside the Qt container and checks what appears on the form, which
 * input comes back, and what remains after either side is destroyed. The fixture attaches the
 * control and sizes it but does not show it; a test calls Show, which makes the control open its
 * view through the container's factory. Events sent to the surface then end up as strings in the
 * control's Input list, which the tests compare. Later tests take the view, the surface, the
 * failure box and the key codes on their own, without a container.
 */
#include "platform/qt/qt_container.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "platform/automation/error.h"
#include "platform/automation/type_desc.h"
#include "platform/hosting/control_view.h"
#include "platform/hosting/font.h"
#include "platform/hosting/property_bag.h"
#include "platform/qt/appearance.h"
#include "platform/qt/failure.h"
#include "platform/qt/find_bar.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/surface_widget.h"
#include "platform/qt/testing/fake_outline.h"
#include "platform/qt/twips.h"

namespace glimmeter::qt {
namespace {

using automation::ComPtr;
using automation::Guid;
using automation::Variant;
using ::testing::ElementsAre;
using testing::FakeOutline;

constexpr Guid kIidFake = Guid::FromString("7D1E2F30-0000-4000-8000-00000000F001");
constexpr Guid kIidFakeEvents = Guid::FromString("7D1E2F30-0000-4000-8000-00000000F002");
// In twips: at 96 dpi a pixel is 15 twips, so the tree starts 8 pixels in and is 441 wide and 225
// high.
constexpr hosting::ViewBounds kTreeBounds{120, 120, 6615, 3375};

// A control with a surface, one outline and the input it received; it
// builds its view only through the container's factory.
class FakeControl final : public hosting::ControlBase, public hosting::SurfaceInput {
 public:
  static ComPtr<FakeControl> Create() { return ComPtr<FakeControl>::Adopt(new FakeControl()); }

  void PutForeColor(hosting::OleColor c) {
    SetForeColor(c);
    PropertyChanged("ForeColor");
  }
  void PutEnabled(bool e) {
    SetEnabled(e);
    PropertyChanged("Enabled");
  }
  void ResizeOutline(const hosting::ViewBounds& b) { m_View.SetOutlineBounds(b); }
  hosting::FontDesc Ambient() const { return hosting::ReadFont(AmbientFont().Get()).value(); }
  bool IsShown() const { return m_View.IsOpen(); }

  FakeOutline Outline;
  std::vector<std::string> Input;
  bool FailInput = false;
  std::function<void()> OnInput;  // after each recorded input

  void OnClick() override { Record("Click"); }
  void OnDblClick() override { Record("DblClick"); }
  void OnKeyDown(std::int16_t& k, std::int16_t& s) override { Record("KeyDown " + Num(k) + " " + Num(s)); }
  void OnKeyPress(std::int16_t& k) override { Record("KeyPress " + Num(k)); }
  void OnKeyUp(std::int16_t& k, std::int16_t& s) override { Record("KeyUp " + Num(k) + " " + Num(s)); }
  void OnMouseDown(std::int16_t& b, std::int16_t& s, float& x, float& y) override {
    Record("MouseDown " + Num(b) + " " + Num(s) + " " + Num(x) + " " + Num(y));
  }
  void OnMouseMove(std::int16_t& b, std::int16_t& s, float&, float&) override {
    Record("MouseMove " + Num(b) + " " + Num(s));
  }
  void OnMouseUp(std::int16_t& b, std::int16_t& s, float&, float&) override { Record("MouseUp " + Num(b) + " " + Num(s)); }

 private:
  static const automation::DispatchClass& Class() {
    static const automation::DispatchClass cls = [] {
      automation::TypeLibraryBuilder b("FakeControls", Guid::FromString("7D1E2F30-0000-4000-8000-00000000F000"));
      b.Interface("_Fake", kIidFake).Method("Poke", {});
      b.Interface("__Fake", kIidFakeEvents, automation::TypeKind::DispInterface).Method("Click", {}).Id(automation::DispId{1});
      b.CoClass("Fake", Guid::FromString("7D1E2F30-0000-4000-8000-00000000F003")).Implements("_Fake").Implements("__Fake", {.IsSource = true});
      auto lib = b.Build();
      automation::DispatchClass c(lib->Find("_Fake"), lib->Find("Fake"));
      c.On<FakeControl>("Poke", automation::InvokeKind::Func, [](FakeControl&, automation::CallArgs&) { return Variant(); });
      return c;
    }();
    return cls;
  }
  static automation::ModuleCount& Module() {
    static automation::ModuleCount m;
    return m;
  }
  template <class T>
  static std::string Num(T v) {
    // The cast drops the fraction, so 60.9 is recorded as 60; expected strings for coordinates
    // must be cut the same way.
    return std::to_string(static_cast<long long>(v));
  }
  // A refused input raises before it is stored and so never appears in Input. OnInput runs last,
  // so a hook that looks at Input.size() already counts the current one.
  void Record(std::string what) {
    if (FailInput) automation::Raise(automation::kErrInvalidPropertyValue, "Fake", "refused " + what);
    Input.push_back(std::move(what));
    if (OnInput) OnInput();
  }

  FakeControl() : ControlBase(Class(), kIidFakeEvents, &Module()) { SetInitialExtent(6810, 3735); }
  ~FakeControl() override = default;

  void ShowOn(hosting::ViewFactory& factory) override {
    if (m_View.Open(*this, factory, this)) m_View.AddOutline(Outline, "tvObjs", kTreeBounds, hosting::DefaultFontDesc());
  }
  void ViewClosing() override { m_View.Close(); }

  hosting::ControlView m_View;  // after Outline: goes first
};

class QtContainerTest : public ::testing::Test {
 protected:
  QtContainerTest() : form(std::make_unique<QWidget>()), host(std::make_unique<QtContainer>(form.get())) {
    form->setFont(ToQFont(hosting::DefaultFontDesc()));
    // The container read the form's font in its constructor, before this body set it, so the font
    // has to be read again.
    host->RefreshAmbientFont();
    form->resize(TwipsToSize(*form, 7140, 3390));
    control = FakeControl::Create();
    // The nodes exist before Show, so the tree has to start on a source that is already filled:
    // one root with one child.
    root = control->Outline.Add(FakeOutline::kNoNode, "bubu");
    control->Outline.Add(root, "BoolProp: True");
    host->Attach(control->AsDispatch());
    host->SetPosition(240, 240);
    host->InitNew();
    host->SetExtent(6615, 2535);
  }
  // The order is explicit: the container goes while its control still exists, and before the form.
  // One test resets the form earlier, and the reset here then does nothing.
  ~QtContainerTest() override {
    host.reset();
    control.Reset();
    form.reset();
  }

  // Searches all levels below the form by object name, since the outline is a child of the
  // surface, and gives null while no view is open.
  OutlineTree* Tree() const { return form->findChild<OutlineTree*>("tvObjs"); }

  std::unique_ptr<QWidget> form;
  std::unique_ptr<QtContainer> host;
  ComPtr<FakeControl> control;
  FakeOutline::NodeIndex root = 0;
};

// The fixture has already attached, initialised and sized the control, so this shows that none of
// those steps opens a view.
TEST_F(QtContainerTest, NothingIsShownBeforeShow) {
  EXPECT_EQ(host->Surface(), nullptr);
  EXPECT_EQ(Tree(), nullptr);
  EXPECT_FALSE(control->IsShown());
}

TEST_F(QtContainerTest, ShowPlacesTheSurfaceAndTheOutlineInTwips) {
  host->Show();
  form->show();
  SurfaceWidget* s = host->Surface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->parentWidget(), form.get());
  // The place comes from SetPosition and the size from SetExtent, both called before the surface
  // existed.
  EXPECT_EQ(s->geometry(), TwipsToRect(*form, 240, 240, 6615, 2535));
  OutlineTree* tree = Tree();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->parentWidget(), s);
  // The tree keeps its full height although it reaches past the surface: 120 + 3375 = 3495 twips
  // against a surface height of 2535.
  EXPECT_EQ(tree->geometry(), TwipsToRect(*form, 120, 120, 6615, 3375));
  EXPECT_EQ(tree->font().family(), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(tree->font().pointSizeF(), 8.25);
  EXPECT_EQ(tree->Model().rowCount(), 1);
  EXPECT_EQ(tree->Model().index(0, 0).data().toString(), "bubu");

  control->Outline.Add(FakeOutline::kNoNode, "baba");
  EXPECT_EQ(tree->Model().rowCount(), 2);
  control->ResizeOutline({120, 120, 3000, 1000});
  EXPECT_EQ(tree->geometry(), TwipsToRect(*form, 120, 120, 3000, 1000));
}

TEST_F(QtContainerTest, SurfaceFollowsTheControlsColourEnabledStateAndSize) {
  host->Show();
  SurfaceWidget* s = host->Surface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ForeColor(), QPalette().color(QPalette::ButtonText));
  const QPalette treeBefore = Tree()->palette();
  // The lowest byte is red, so 0x000000FF means (255, 0, 0).
  control->PutForeColor(0x000000FF);
  EXPECT_EQ(s->ForeColor(), QColor(255, 0, 0));
  // The colour is the surface's alone: the tree keeps its own text colours.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    EXPECT_EQ(Tree()->palette().color(QPalette::Active, role), treeBefore.color(QPalette::Active, role)) << role;
  // A system colour is the one of the palette the surface is drawn with.
  control->PutForeColor(hosting::kButtonTextColor);
  QPalette green = form->palette();
  green.setColor(QPalette::ButtonText, QColor(0, 128, 0));
  // Nothing is set on the control here; only the form's palette changes, and a system colour must
  // follow the palette the surface inherits.
  form->setPalette(green);
  EXPECT_EQ(s->ForeColor(), QColor(0, 128, 0));
  control->PutEnabled(false);
  EXPECT_FALSE(s->isEnabled());
  // Nobody disables the tree directly: Qt disables a child along with its parent.
  EXPECT_FALSE(Tree()->isEnabled());
  host->SetExtent(3000, 1500);
  EXPECT_EQ(s->size(), TwipsToSize(*form, 3000, 1500));
  // Both colour changes count, and neither the palette change nor the new extent adds an entry.
  EXPECT_THAT(host->PropertyChanges(), ElementsAre("ForeColor", "ForeColor", "Enabled"));
}

TEST_F(QtContainerTest, TellsOfPropertyChangesAndGivesTheFormsFontAsAmbient) {
  std::vector<std::string> seen;
  host->OnPropertyChanged([&](std::string_view n) { seen.emplace_back(n); });
  control->PutEnabled(true);
  EXPECT_THAT(seen, ElementsAre("Enabled"));
  EXPECT_EQ(control->Ambient(), hosting::DefaultFontDesc());

  QFont f("DejaVu Sans");
  f.setPointSizeF(12);
  f.setBold(true);
  // Setting the form's font is not enough: the ambient font is a description taken at the last
  // refresh.
  form->setFont(f);
  host->RefreshAmbientFont();
  const hosting::FontDesc d = control->Ambient();
  EXPECT_EQ(d.Name, "DejaVu Sans");
  EXPECT_DOUBLE_EQ(d.SizePoints, 12);
  EXPECT_TRUE(d.Bold());
}

TEST_F(QtContainerTest, RelaysSurfaceInputInTwipsAndReportsItsFailures) {
  host->Show();
  form->show();
  SurfaceWidget* s = host->Surface();
  // The strip left of the tree belongs to the surface itself.
  const QPoint at = TwipsToPoint(*form, 60, 1500);
  QTest::mouseClick(s, Qt::LeftButton, Qt::ShiftModifier, at);
  ASSERT_GE(control->Input.size(), 3u);
  // Worked out from the pixel point, not from 60 and 1500, because whole pixels can shift the
  // value. At 100 dpi a pixel is 14.4 twips, so 60 twips become 4 pixels, which are 57.6 twips
  // again and are recorded as 57.
  const float x = PixelsToTwips(at.x(), s->logicalDpiX());
  const float y = PixelsToTwips(at.y(), s->logicalDpiY());
  EXPECT_EQ(control->Input[0], "MouseDown 1 1 " + std::to_string(static_cast<long long>(x)) + " " +
                                   std::to_string(static_cast<long long>(y)));
  EXPECT_EQ(control->Input[1], "MouseUp 1 1");
  EXPECT_EQ(control->Input[2], "Click");
  control->Input.clear();
  // As a window system delivers a double click: press, release, double
  // click, release.
  QTest::mouseClick(s, Qt::LeftButton, {}, at);
  QTest::mouseDClick(s, Qt::LeftButton, {}, at);
  QTest::mouseRelease(s, Qt::LeftButton, {}, at);
  // The second press arrives as DblClick alone, with no MouseDown before it and no second Click
  // after it.
  EXPECT_THAT(control->Input, ::testing::ElementsAre(::testing::StartsWith("MouseDown"), "MouseUp 1 0", "Click",
                                                     "DblClick", "MouseUp 1 0"));
  control->Input.clear();
  // Moves are told with no button held too.
  QTest::mouseMove(s, at + QPoint(1, 0));
  EXPECT_THAT(control->Input, ElementsAre("MouseMove 0 0"));
  control->Input.clear();
  QTest::keyClick(s, Qt::Key_A);
  // KeyDown and KeyUp carry the key's code, 65 for A, while KeyPress carries the typed character,
  // 97 for a lower-case a.
  EXPECT_THAT(control->Input, ElementsAre("KeyDown 65 0", "KeyPress 97", "KeyUp 65 0"));
  control->Input.clear();
  // A key held down repeats its KeyDown and KeyPress; its KeyUp comes once,
  // when it is let go (Qt's repeats bring releases of their own).
  for (bool repeat : {false, true, true}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), repeat);
    QApplication::sendEvent(s, &press);
    // The first press is no repeat and gets no release here. The two repeats each bring one, which
    // must be dropped, so three presses give three KeyDown and KeyPress pairs and a single KeyUp.
    if (repeat) {
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
      QApplication::sendEvent(s, &release);
    }
  }
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QApplication::sendEvent(s, &up);
  EXPECT_THAT(control->Input, ElementsAre("KeyDown 66 0", "KeyPress 98", "KeyDown 66 0", "KeyPress 98",
                                          "KeyDown 66 0", "KeyPress 98", "KeyUp 66 0"));

  control->FailInput = true;
  QTest::mouseClick(s, Qt::LeftButton, {}, at);  // must not throw through the event loop
  QMessageBox* box = FailureMessage(s);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  // A click sends MouseDown, MouseUp and Click, and each is refused in turn; the box is left with
  // the text of the last.
  EXPECT_EQ(box->text(), "Run-time error 380\nSource: Fake\nrefused Click");
}

// Whatever the tree does with its input, none of it is the surface's: keys
// it ignores, releases, clicks on its empty part and on its scroll bars stay
// inside the tree.
TEST_F(QtContainerTest, InputOfTheTreeNeverReachesTheControl) {
  for (int i = 0; i < 40; ++i) control->Outline.Add(root, "Item" + std::to_string(i));
  host->Show();
  form->show();
  OutlineTree* tree = Tree();
  ASSERT_NE(tree, nullptr);
  tree->expandAll();
  tree->setFocus();
  for (Qt::Key key : {Qt::Key_A, Qt::Key_Escape, Qt::Key_F1, Qt::Key_Return, Qt::Key_Down, Qt::Key_Delete})
    QTest::keyClick(tree, key);
  // A scroll area receives mouse events on its viewport, so clicks go there; the frame and the
  // scroll bar are tried through their own widgets.
  QWidget* viewport = tree->viewport();
  const QPoint empty(viewport->width() - 2, viewport->height() - 2);
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseClick(viewport, b, {}, empty);
    QTest::mouseClick(viewport, b, {}, QPoint(5, 5));
  }
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(viewport, QPoint(10, 10));
  QTest::mouseMove(tree, QPoint(0, 0));  // on its frame
  // Whether the bar shows depends on style and layout, so it is tried only when it is there.
  if (QWidget* bar = tree->verticalScrollBar(); bar && bar->isVisible()) QTest::mouseMove(bar, QPoint(2, 2));
  EXPECT_THAT(control->Input, ::testing::IsEmpty());
}

// The find bar's keys are the tree's own: opening it, typing, stepping and
// closing tell the control nothing.
TEST_F(QtContainerTest, FindKeysNeverReachTheControl) {
  for (int i = 0; i < 5; ++i) control->Outline.Add(root, "Item" + std::to_string(i));
  host->Show();
  form->show();
  OutlineTree* tree = Tree();
  ASSERT_NE(tree, nullptr);
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(tree->FindBarWidget(), nullptr);
  QWidget* field = tree->FindBarWidget()->TextField();
  QTest::keyClicks(field, "item");
  // Escape comes last, so that the stepping keys are tried before the bar is closed.
  for (Qt::Key key : {Qt::Key_F3, Qt::Key_Return, Qt::Key_Down, Qt::Key_Escape}) QTest::keyClick(field, key);
  QTest::keyClick(tree, Qt::Key_F3);
  QTest::keyClick(tree, Qt::Key_F3, Qt::ShiftModifier);
  QTest::keyClick(tree, Qt::Key_Escape);
  EXPECT_THAT(control->Input, ::testing::IsEmpty());
}

// A host may close the control from inside an event handler: the surface
// goes with it, and the input it was relaying stops there.
TEST_F(QtContainerTest, AHostThatDestroysTheControlInAnEventStopsTheRelay) {
  // A full click records MouseDown, MouseUp and Click, and a following double click adds DblClick
  // as the fourth. With After at 2 the host lets go during MouseUp, and the Click must not follow.
  struct Case {
    const char* Name;
    std::size_t After;  // inputs recorded before the host lets go
    std::function<void(SurfaceWidget*, QPoint)> Send;
  } cases[] = {
      {"mouse down", 1, [](SurfaceWidget* s, QPoint at) { QTest::mousePress(s, Qt::LeftButton, {}, at); }},
      {"mouse up", 2, [](SurfaceWidget* s, QPoint at) { QTest::mouseClick(s, Qt::LeftButton, {}, at); }},
      {"click", 3, [](SurfaceWidget* s, QPoint at) { QTest::mouseClick(s, Qt::LeftButton, {}, at); }},
      {"double click", 4, [](SurfaceWidget* s, QPoint at) {
         QTest::mouseClick(s, Qt::LeftButton, {}, at);
         QTest::mouseDClick(s, Qt::LeftButton, {}, at);
       }},
      {"key down", 1, [](SurfaceWidget* s, QPoint) { QTest::keyPress(s, Qt::Key_A); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each round has its own form, declared before the container so that it is destroyed after it.
    auto f = std::make_unique<QWidget>();
    auto h = std::make_unique<QtContainer>(f.get());
    ComPtr<FakeControl> ctl = FakeControl::Create();
    h->Attach(ctl->AsDispatch());
    h->InitNew();
    h->Show();
    f->show();
    ctl->OnInput = [&] {
      // Tested for equality, so Destroy runs once, from inside the handler for exactly that input,
      // while the widget is still in the middle of relaying it.
      if (ctl->Input.size() == c.After) h->Destroy();
    };
    QPointer<SurfaceWidget> s = h->Surface();
    ASSERT_FALSE(s.isNull());
    c.Send(s.data(), TwipsToPoint(*f, 60, 1500));
    EXPECT_EQ(ctl->Input.size(), c.After);
    EXPECT_EQ(h->Surface(), nullptr);
  }
}

TEST_F(QtContainerTest, DestroyTakesTheViewsAwayAndDetachesTheSource) {
  host->Show();
  ASSERT_NE(Tree(), nullptr);
  host->Destroy();
  EXPECT_EQ(host->Surface(), nullptr);
  EXPECT_EQ(Tree(), nullptr);
  // The fixture still holds the control, and its Outline with it, so a source that kept its
  // observer would point at a deleted model.
  EXPECT_EQ(control->Outline.Observer(), nullptr);
  EXPECT_FALSE(control->IsShown());
  EXPECT_FALSE(host->HasControl());
}

TEST_F(QtContainerTest, AFormThatGoesFirstLeavesNothingDangling) {
  host->Show();
  // Deleting the form deletes the surface and the tree with it, while the control still holds its
  // view objects. These must notice that their widgets are gone.
  form.reset();
  EXPECT_EQ(control->Outline.Observer(), nullptr);
  control->PutForeColor(0x00FF00);  // the surface view has no widget any more
  // The view objects end here with null QPointers, so neither may delete its widget a second time.
  host->Destroy();
  EXPECT_FALSE(control->IsShown());
}

TEST_F(QtContainerTest, SaveAndLoadGoThroughTheControl) {
  hosting::PropertyBag bag;
  bag.WriteProperty("_extentx", Variant(std::int32_t{11668}), Variant());
  host->Load(bag);
  // The fake control writes no property of its own, so an entry that was loaded is not carried
  // over to the saved bag.
  const hosting::PropertyBag saved = host->Save();
  EXPECT_TRUE(saved.Entries().empty());
}

TEST(ControlView, BuildsNothingWithoutAFactory) {
  hosting::ControlView view;
  EXPECT_FALSE(view.IsOpen());
  view.SetOutlineBounds(kTreeBounds);  // closed: nothing happens
  view.Close();
  EXPECT_FALSE(view.IsOpen());
}

TEST(Surface, AColourTheControlWouldRefuseIsShownAsText) {
  QWidget form;
  // Declared after the form, so it is destroyed first and removes itself from its parent; the
  // other way round the form would try to delete an object on the stack.
  SurfaceWidget surface(&form, nullptr);
  surface.SetState({0x000000FF, true, 1500, 1500});
  EXPECT_EQ(surface.ForeColor(), QColor(255, 0, 0));
  surface.SetState({0x02000000, true, 1500, 1500});  // palette-relative: no palette to be relative to
  // The fallback replaces the earlier red; the last valid colour is not kept.
  EXPECT_EQ(surface.ForeColor(), surface.palette().color(QPalette::WindowText));
}

TEST(Failure, TextTellsNumberSourceAndDescription) {
  EXPECT_EQ(FailureText(automation::AutomationError(457, "Glimmeter", "This key is already associated")),
            "Run-time error 457\nSource: Glimmeter\nThis key is already associated");
  // As a signed 32-bit number 0x8004270F is -2147211505. The text gives such a negative number in
  // hexadecimal as well, while 457 above appears in decimal only.
  EXPECT_EQ(FailureText(automation::AutomationError(static_cast<std::int32_t>(0x8004270F), "cTest2:StrProp Property Get",
                                                    "An unknown error has occurred!")),
            "Run-time error -2147211505 (&H8004270F)\nSource: cTest2:StrProp Property Get\nAn unknown error has occurred!");
}

TEST(Failure, CatchAtEdgeStopsEveryKindOfException) {
  QWidget window;
  // An exception that is not an AutomationError is given number 440, with the step's name as
  // source and what() as description.
  CatchAtEdge(&window, "Step", [] { throw std::runtime_error("boom"); });
  ASSERT_NE(FailureMessage(&window), nullptr);
  EXPECT_EQ(FailureMessage(&window)->text(), "Run-time error 440\nSource: Step\nboom");
  CatchAtEdge(&window, "Step", [] { throw 42; });
  EXPECT_EQ(FailureMessage(&window)->text(), "Run-time error 440\nSource: Step\nUnknown failure");
  // The second failure reused the first box with a new text, so repeated failures do not pile up
  // boxes on the window.
  EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1);
}

TEST(SurfaceCodes, KeysShiftsAndButtons) {
  // The code is the key's, whatever symbol it types, and the number pad's
  // keys have codes of their own.
  const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
  // Qt names a key by its symbol, so the modifiers settle which key it was: Key_Asterisk with
  // Shift is the 8 key, 56, and with the keypad flag it is the pad's own key, 106. A key with no
  // known code gives 0.
  struct Case {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    std::int16_t Code;
  } cases[] = {
      {"letter", Qt::Key_A, {}, 65},          {"digit", Qt::Key_7, {}, 55},
      {"F1", Qt::Key_F1, {}, 112},            {"left", Qt::Key_Left, {}, 37},
      {"enter", Qt::Key_Return, {}, 13},      {"pad enter", Qt::Key_Enter, pad, 13},
      {"unknown", Qt::Key_unknown, {}, 0},    {"minus", Qt::Key_Minus, {}, 189},
      {"period", Qt::Key_Period, {}, 190},    {"slash", Qt::Key_Slash, {}, 191},
      {"semicolon", Qt::Key_Semicolon, {}, 186}, {"equals", Qt::Key_Equal, {}, 187},
      {"comma", Qt::Key_Comma, {}, 188},      {"shift 8", Qt::Key_Asterisk, Qt::ShiftModifier, 56},
      {"shift 1", Qt::Key_Exclam, Qt::ShiftModifier, 49}, {"shift equals", Qt::Key_Plus, Qt::ShiftModifier, 187},
      {"pad 0", Qt::Key_0, pad, 96},          {"pad 9", Qt::Key_9, pad, 105},
      {"pad times", Qt::Key_Asterisk, pad, 106}, {"pad plus", Qt::Key_Plus, pad, 107},
      {"pad minus", Qt::Key_Minus, pad, 109}, {"pad decimal", Qt::Key_Period, pad, 110},
      {"pad divide", Qt::Key_Slash, pad, 111}, {"pad home", Qt::Key_Home, pad, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(VirtualKeyOf(c.Key, c.Modifiers), c.Code);
  }
  EXPECT_EQ(ShiftMaskOf(Qt::ShiftModifier | Qt::AltModifier), hosting::kShiftMask | hosting::kAltMask);
  EXPECT_EQ(ButtonMaskOf(Qt::RightButton | Qt::MiddleButton), hosting::kRightButton | hosting::kMiddleButton);
}

}  // namespace
}  // namespace glimmeter::qt
