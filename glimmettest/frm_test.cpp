/*
 * Builds a window around an inspector control and turns three button clicks into late-bound calls
 * on it. The constructor creates the control from its saved state and then the buttons, and
 * failures are caught at the edge of the event loop. The handlers share one sample object, one
 * table and one generator, which outlast a click, so a second Add works on what the first left.
 * CallWithTest1 passes the object by reference and takes back what the control leaves there.
 */
#include "glimmettest/frm_test.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/qt/appearance.h"
#include "platform/qt/failure.h"
#include "platform/qt/twips.h"

namespace glimmeter::glimmettest {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;

namespace {


// What the form's saved description holds for Glimmet1: its extent in
// HIMETRIC (6615 x 2535 twips) and its font.
constexpr const char* kGlimmet1State =
    "_extentx = I4 11668\n"
    "_extenty = I4 4471\n"
    "font = Font(\"MS Sans Serif\", 8.25, weight 400, charset 0, bold False, italic False, underline False, "
    "strikethrough False)\n"
    "End\n";

// Layout in twips: left, top, width, height.
struct Place {
  float Left, Top, Width, Height;
};
constexpr float kClientWidth = 7140;
constexpr float kClientHeight = 3390;
constexpr Place kGlimmet1 = {240, 240, 6615, 2535};
constexpr Place kCommand1 = {480, 3000, 1335, 255};
constexpr Place kCommand2 = {2280, 3000, 1575, 255};
constexpr Place kCommand3 = {4320, 3000, 1575, 255};

// HIMETRIC (0.01 mm) to twips, to the nearest twip.
float HimetricToTwips(std::int32_t himetric) {
  // For the saved width, 11668 * 1440 / 2540 = 6614.93, which rounds to 6615.
  return static_cast<float>(std::nearbyint(himetric * 1440.0 / 2540.0));
}

// The extent a bag gives, or the form's layout where it gives none.
float ExtentOf(const hosting::PropertyBag& bag, const char* key, float fallback) {
  const Variant v = bag.ReadProperty(key, Variant());
  // The empty default is what tells a missing key from a stored extent, even a stored 0.
  return v.TypeCode() == automation::VT_EMPTY ? fallback : HimetricToTwips(v.ToInt32());
}

QPushButton* MakeButton(QWidget* form, const char* name, const char* caption, const Place& p) {
  auto* b = new QPushButton(QString::fromLatin1(caption), form);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(qt::TwipsToRect(*form, p.Left, p.Top, p.Width, p.Height));
  return b;
}

}  // namespace

hosting::PropertyBag Glimmet1SavedState() { return hosting::PropertyBag::FromText(kGlimmet1State); }

frmTest::frmTest(QWidget* parent) : QWidget(parent), m_Glimmet1(this) {
  setObjectName(QStringLiteral("frmTest"));
  setWindowTitle(QStringLiteral("Form1"));
  // A form's own font, which it hands its controls as the ambient font.
  setFont(qt::ToQFont(hosting::DefaultFontDesc()));
  m_Glimmet1.RefreshAmbientFont();
  resize(qt::TwipsToSize(*this, kClientWidth, kClientHeight));

  // Glimmet1 first: it is first in the tab order.
  qt::CatchAtEdge(this, "frmTest", [this] { CreateGlimmet1(); });
  // The buttons are made even when the control could not be created, since CatchAtEdge keeps that
  // failure from leaving the constructor.
  m_Command1 = MakeButton(this, "Command1", "Add", kCommand1);
  m_Command2 = MakeButton(this, "Command2", "RefreshOBJ", kCommand2);
  m_Command3 = MakeButton(this, "Command3", "Refresh", kCommand3);
  setTabOrder(m_Command1, m_Command2);
  setTabOrder(m_Command2, m_Command3);

  connect(m_Command1, &QPushButton::clicked, this, [this] { Click("Command1_Click", &frmTest::Command1_Click); });
  connect(m_Command2, &QPushButton::clicked, this, [this] { Click("Command2_Click", &frmTest::Command2_Click); });
  connect(m_Command3, &QPushButton::clicked, this, [this] { Click("Command3_Click", &frmTest::Command3_Click); });
}

frmTest::~frmTest() {
  // The control's views go while the form is still whole.
  m_Glimmet1.Close();
}

QWidget* frmTest::Glimmet1() const { return m_Glimmet1.Surface(); }

void frmTest::CreateGlimmet1() {
  hosting::PropertyBag bag = Glimmet1SavedState();
  m_Glimmet1.Create(control::kProgIdGlimmet);
  m_Glimmet1.SetPosition(kGlimmet1.Left, kGlimmet1.Top);
  m_Glimmet1.Load(bag);
  // An extent in the bag wins over kGlimmet1, whose size stands in when the key is missing.
  m_Glimmet1.SetExtent(ExtentOf(bag, "_extentx", kGlimmet1.Width), ExtentOf(bag, "_extenty", kGlimmet1.Height));
  m_Glimmet1.Show();
  if (QWidget* surface = m_Glimmet1.Surface()) surface->setObjectName(QStringLiteral("Glimmet1"));
}

void frmTest::Click(const char* name, void (frmTest::*handler)()) {
  qt::CatchAtEdge(this, name, [&] { (this->*handler)(); });
}

automation::Dispatch* frmTest::UseTest1() {
  // This also makes a fresh object after a call that left the reference null.
  if (!m_Test1) m_Test1 = ComPtr<Dispatch>(cTest1::Create()->AsDispatch());
  return m_Test1.Get();
}

cTest2Table* frmTest::UseTest2Table() {
  if (!m_Test2Table) m_Test2Table = cTest2Table::Create();
  return m_Test2Table.Get();
}

void frmTest::CallWithTest1(automation::DispId id, const char* objName) {
  // The control works on a second reference, so m_Test1 still holds its object if the call raises.
  ComPtr<Dispatch> temp(UseTest1());
  Variant args[] = {Variant::ByRef(&temp), Variant(objName)};
  automation::InvokeById(m_Glimmet1.Control(), id, automation::DISPATCH_METHOD, args);
  // The reference flows back: what the control left in it becomes m_Test1,
  // which must still be a cTest1.
  ComPtr<Dispatch> back;
  if (temp) {
    void* out = nullptr;
    const automation::Guid iid = cTest1::Class().Interface()->Id;
    // A raise here also leaves m_Test1 as it was, because it is assigned only on the last line.
    if (automation::Failed(temp->QueryInterface(iid, &out))) automation::Raise(automation::kErrTypeMismatch);
    // QueryInterface has already counted this reference, so Adopt takes it over without adding
    // another.
    back = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
  }
  m_Test1 = std::move(back);
}

void frmTest::Command1_Click() {
  // Each turn takes four draws, one for the flag and three for the string. With the six further
  // down, one Add uses 26, and their order fixes which value lands where.
  for (int i = 1; i <= 5; ++i) {
    m_Test2 = cTest2::Create();
    m_Test2->LetBoolProp(BooleanValue(m_Rnd));
    m_Test2->LetStrProp(ThreeCharString(m_Rnd));
    // The table is not emptied between clicks, so each further click adds five more items: 10
    // after the second.
    UseTest2Table()->Add(m_Test2->AsDispatch());
  }
  automation::PutProperty(UseTest1(), "CollProp", Variant(UseTest2Table()->AsDispatch()), automation::PutKind::Set);
  automation::PutProperty(UseTest1(), "BoolProp", Variant::FromBool(BooleanValue(m_Rnd)));
  automation::PutProperty(UseTest1(), "IntProp", Variant(IntegerValue(m_Rnd)));
  automation::PutProperty(UseTest1(), "LongProp", Variant(LongValue(m_Rnd)));
  automation::PutProperty(UseTest1(), "StrProp", Variant(ThreeCharString(m_Rnd)));
  CallWithTest1(control::kAdd.id, "bubu");
}

void frmTest::Command2_Click() {
  // The change is made before the call, so it stays even if the control then refuses the object.
  automation::PutProperty(UseTest1(), "StrProp", Variant("CHANGED STRING"));
  CallWithTest1(control::kRefreshOBJ.id, "bubu");
}

void frmTest::Command3_Click() {
  automation::InvokeById(m_Glimmet1.Control(), control::kRefresh.id, automation::DISPATCH_METHOD, {});
}

}  // namespace glimmeter::glimmettest
