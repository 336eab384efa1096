/*
 * Checks what a QObject looks like to automation clients once Wrap has given it a Dispatch
 * interface. Some tests render it through a real control: Inspector adds the wrapped object to the
 * control's watch list under the name "obj", reads the tree back as text, and Block cuts one
 * member out of that text. Others call the wrapper directly and look at values, errors or
 * identity. Sample supplies fixed property values for both kinds. Because Sample carries Q_OBJECT
 * in a .cpp file, the moc output has to be included at the end, or its meta-object code would not
 * be built.
 */
#include "bridge/qt/qobject_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include "control/glimmet_contract.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"
#include "platform/hosting/headless_container.h"

// One property of each kind the bridge maps.
class Sample : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool flag READ Flag CONSTANT)
  Q_PROPERTY(int number READ Number CONSTANT)
  Q_PROPERTY(qint64 wideSmall READ WideSmall CONSTANT)
  Q_PROPERTY(qint64 wideLarge READ WideLarge CONSTANT)
  Q_PROPERTY(uint unsignedLarge READ UnsignedLarge CONSTANT)
  Q_PROPERTY(double real READ Real CONSTANT)
  Q_PROPERTY(QString text READ Text CONSTANT)
  Q_PROPERTY(QByteArray bytes READ Bytes CONSTANT)
  Q_PROPERTY(QUrl url READ Url CONSTANT)
  Q_PROPERTY(QDateTime moment READ Moment CONSTANT)
  Q_PROPERTY(QDate day READ Day CONSTANT)
  Q_PROPERTY(QTime clock READ Clock CONSTANT)
  Q_PROPERTY(QColor color READ Color CONSTANT)
  Q_PROPERTY(QColor translucent READ Translucent CONSTANT)
  Q_PROPERTY(QStringList names READ Names CONSTANT)
  Q_PROPERTY(QVariantList values READ Values CONSTANT)
  Q_PROPERTY(QSize size READ Size CONSTANT)
  Q_PROPERTY(QPointF point READ Point CONSTANT)
  Q_PROPERTY(QRect rect READ Rect CONSTANT)
  Q_PROPERTY(QMargins margins READ Margins CONSTANT)
  Q_PROPERTY(QFont font READ Font CONSTANT)
  Q_PROPERTY(QObject* peer READ Peer CONSTANT)
  Q_PROPERTY(QObject* parentObject READ parent CONSTANT)
  Q_PROPERTY(QLocale locale READ Locale CONSTANT)
  Q_PROPERTY(Shade shade READ GetShade WRITE SetShade)
  Q_PROPERTY(Options options READ GetOptions WRITE SetOptions)
  Q_PROPERTY(QVariant broken READ Broken CONSTANT)

 public:
  // The constants are separate bits, yet this is a plain enumeration: Shade(3) is not read as Red
  // and Green together but as a value with no name.
  enum Shade { Red = 1, Green = 2, Blue = 4 };
  Q_ENUM(Shade)
  enum Option { Bold = 1, Italic = 2, Underline = 4 };
  // Makes Options a QFlags<Option>. It has to come before Q_FLAG, which registers that type so the
  // bridge can find the key names.
  Q_DECLARE_FLAGS(Options, Option)
  Q_FLAG(Options)

  explicit Sample(QObject* parent = nullptr) : QObject(parent) {}

  bool Flag() const { return true; }
  int Number() const { return -42; }
  qint64 WideSmall() const { return 7; }
  // Beyond 32 bits, while wideSmall has the same C++ type and would fit. The pair covers both
  // sizes of a qint64.
  qint64 WideLarge() const { return 5'000'000'000; }
  // Above the largest signed 32-bit value, 2147483647. Squeezed into an int32 it would come out as
  // -294967296.
  uint UnsignedLarge() const { return 4'000'000'000u; }
  double Real() const { return 2.5; }
  QString Text() const { return QStringLiteral("h\u00e9llo"); }
  QByteArray Bytes() const { return "raw"; }
  QUrl Url() const { return QUrl(QStringLiteral("file:///tmp/a b")); }
  // Fixed to UTC, so the expected text ends in Z and does not depend on the time zone of the
  // machine.
  QDateTime Moment() const { return QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC); }
  QDate Day() const { return QDate(2024, 2, 29); }
  QTime Clock() const { return QTime(13, 45, 30, 250); }
  QColor Color() const { return QColor(0x10, 0x20, 0x30); }
  // The fourth argument is the alpha. The opaque colour above shows as #102030, this one as
  // #10203080, with the alpha last.
  QColor Translucent() const { return QColor(0x10, 0x20, 0x30, 0x80); }
  QStringList Names() const { return {QStringLiteral("a"), QStringLiteral("b")}; }
  QVariantList Values() const { return {1, QStringLiteral("two"), 3.5}; }
  QSize Size() const { return {3, 4}; }
  QPointF Point() const { return {1.5, -2}; }
  QRect Rect() const { return {1, 2, 30, 40}; }
  QMargins Margins() const { return {1, 2, 3, 4}; }
  QFont Font() const { return QFont(QStringLiteral("DejaVu Sans"), 12); }
  QObject* Peer() const { return m_Peer; }
  QLocale Locale() const { return QLocale::c(); }
  Shade GetShade() const { return m_Shade; }
  void SetShade(Shade s) { m_Shade = s; }
  Options GetOptions() const { return m_Options; }
  void SetOptions(Options o) { m_Options = o; }
  // A default-constructed QVariant is invalid: the property exists in the meta-object, but reading
  // it yields no value.
  QVariant Broken() const { return {}; }

  // Not owned. A test that sets it must keep the peer alive for as long as the property may be
  // read.
  QObject* m_Peer = nullptr;
  Shade m_Shade = Green;
  // 1 | 4 = 5, which the bridge shows as "Bold|Underline".
  Options m_Options = Options(Bold | Underline);
};

namespace glimmeter::qt {
namespace {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;
using automation::testing_support::FailureOf;

// A real control, hosted headless, that shows one wrapped object at a time.
class Inspector {
 public:
  // Create comes before InitNew, which starts the control with fresh properties instead of loading
  // saved ones. Each Inspector has a control of its own, so its dump holds just what was added
  // through it.
  Inspector() {
    m_Host.Create(control::kProgIdGlimmet);
    m_Host.InitNew();
  }
  ~Inspector() { m_Host.Destroy(); }

  // The control's tree after adding obj as "obj".
  std::string Show(QObject* obj) {
    // Each call adds under the same name "obj", so an Inspector is meant to take a single object;
    // tests that need another dump make a new one.
    Add(obj);
    return Dump();
  }
  // The same with the walk marks, which say why a step failed.
  std::string ShowMarked(QObject* obj) {
    Add(obj);
    return MarkedDump();
  }
  void Add(QObject* obj) {
    ComPtr<Dispatch> wrapped = Wrap(obj);
    // The control declares both parameters of Add as by-reference, object first and name second.
    // The first argument points at the local wrapped, which therefore has to outlive the call
    // below.
    Variant args[] = {Variant::ByRef(&wrapped), Variant("obj")};
    automation::InvokeById(m_Host.Control(), control::kAdd.id, automation::DISPATCH_METHOD, args);
  }
  void Refresh() { automation::InvokeById(m_Host.Control(), control::kRefresh.id, automation::DISPATCH_METHOD, {}); }
  std::string Dump() {
    auto text = automation::QueryInterface<control::TreeText>(m_Host.Control());
    std::string dump;
    // ADD_FAILURE records the problem without leaving the function, so the caller gets an empty
    // string and its own checks run on that.
    if (!text || automation::Failed(text->GetDump(&dump))) ADD_FAILURE() << "no dump";
    return dump;
  }
  std::string MarkedDump() {
    // The marked text comes from an interface of its own on the same control; the plain dump has
    // no "! failed" lines.
    auto text = automation::QueryInterface<control::MarkedTreeText>(m_Host.Control());
    std::string dump;
    if (!text || automation::Failed(text->GetMarkedDump(&dump))) ADD_FAILURE() << "no marked dump";
    return dump;
  }

 private:
  hosting::HeadlessContainer m_Host;
};

// The lines of the member that starts with "  " + name, with everything
// below it; empty when there is none.
std::string Block(const std::string& dump, const std::string& name) {
  std::string out;
  std::size_t at = 0;
  // The newline and two spaces pin the match to direct members of the root. The root's own line
  // opens the dump with no newline before it, and deeper lines have more spaces before the name.
  const std::string head = "\n  " + name;
  for (;;) {
    at = dump.find(head, at);
    if (at == std::string::npos) return out;
    // A name counts only when it ends here: ':' comes before a value, ' ' before "(Object: ...)",
    // and a newline after a bare name. Searching for "option" would meet "options", see 's' and
    // move on. The end of the text is treated like a newline.
    const char next = at + head.size() < dump.size() ? dump[at + head.size()] : '\n';
    if (next == ':' || next == ' ' || next == '\n') break;
    at += head.size();
  }
  // Steps over the newline that head matched, so the block starts at the member's indentation.
  std::size_t line = at + 1;
  do {
    const std::size_t end = dump.find('\n', line);
    // Takes the whole line with its newline. If the last line had none, end would be npos, the
    // substring would run to the end of the text, and line would wrap to 0, where the root's
    // unindented label stops the loop.
    out += dump.substr(line, end - line + 1);
    line = end + 1;
  } while (line < dump.size() && dump.compare(line, 4, "    ") == 0);
  // Four spaces mean a line below the member; the next member has just two, so "size" gives its
  // own line plus Width and Height.
  return out;
}

TEST(QtBridge, PropertyTypesRenderAsTheirLabels) {
  Sample obj;
  obj.setObjectName(QStringLiteral("sample"));
  Sample peer;
  peer.setObjectName(QStringLiteral("peer"));
  obj.m_Peer = &peer;
  // The temporary Inspector is destroyed at the end of this statement. The dump is a copy, so
  // nothing below needs the control.
  const std::string dump = Inspector().Show(&obj);

  const struct {
    const char* Property;
    const char* Expected;
  } kCases[] = {
      {"objectName", "  objectName: sample\n"},
      {"flag", "  flag: True\n"},
      {"number", "  number: -42\n"},
      {"wideSmall", "  wideSmall: 7\n"},
      {"wideLarge", "  wideLarge: 5000000000\n"},
      {"unsignedLarge", "  unsignedLarge: 4000000000\n"},
      {"real", "  real: 2.5\n"},
      {"text", "  text: h\u00e9llo\n"},
      {"bytes", "  bytes: raw\n"},
      {"url", "  url: file:///tmp/a b\n"},
      {"moment", "  moment: 2024-02-29T13:45:30Z\n"},
      {"day", "  day: 2024-02-29\n"},
      {"clock", "  clock: 13:45:30.250\n"},
      {"color", "  color: #102030\n"},
      {"translucent", "  translucent: #10203080\n"},
      {"names",
       "  names: (Array)\n    Lower Bound: 0\n    Upper Bound: 1\n    Item(0) : : a\n    Item(1) : : b\n"},
      {"values",
       "  values: (Array)\n    Lower Bound: 0\n    Upper Bound: 2\n    Item(0) : : 1\n    Item(1) : : two\n"
       "    Item(2) : : 3.5\n"},
      {"size", "  size (Object: QSize)\n    Width: 3\n    Height: 4\n"},
      {"point", "  point (Object: QPointF)\n    X: 1.5\n    Y: -2\n"},
      {"rect", "  rect (Object: QRect)\n    X: 1\n    Y: 2\n    Width: 30\n    Height: 40\n"},
      {"margins", "  margins (Object: QMargins)\n    Left: 1\n    Top: 2\n    Right: 3\n    Bottom: 4\n"},
      {"peer", "  peer (Object: Sample)\n    objectName: peer\n"},
      {"locale", "  locale: <QLocale>\n"},
      {"shade", "  shade: Green\n"},
      {"options", "  options: Bold|Underline\n"},
  };
  // Compares only as many characters as expected, because some blocks go on: peer is a full
  // Sample, and the table gives just its first two lines. Since each expected text ends in a
  // newline, a longer value cannot pass as a match.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Property);
    EXPECT_EQ(Block(dump, c.Property).substr(0, std::string(c.Expected).size()), c.Expected);
  }
  // The font is the platform's font object.
  const std::string font = Block(dump, "font");
  // Only the start is checked, so the font object may list more members after Size.
  EXPECT_THAT(font, testing::StartsWith("  font (Object: StdFont)\n    Name: DejaVu Sans\n    Size: 12\n"));
}

TEST(QtBridge, MembersComeBaseClassFirstThenDynamicPropertiesThenChildren) {
  Sample obj;
  // No Q_PROPERTY declares "extra", so Qt stores it as a dynamic property of this one object.
  obj.setProperty("extra", 5);
  const std::string dump = Inspector().Show(&obj);
  const std::size_t objectName = dump.find("\n  objectName");
  const std::size_t flag = dump.find("\n  flag");
  const std::size_t broken = dump.find("\n  broken");
  const std::size_t extra = dump.find("\n  extra: 5\n");
  const std::size_t children = dump.find("\n  Children (Object: QObjectList)\n");
  // Asserting just this position covers the others too. A missing member gives npos, the largest
  // size_t, and so fails the comparison in which it has to be the smaller one.
  ASSERT_NE(children, std::string::npos) << dump;
  EXPECT_LT(objectName, flag);
  EXPECT_LT(flag, broken);
  EXPECT_LT(broken, extra);
  EXPECT_LT(extra, children);
}

TEST(QtBridge, EnumerationsAreShownByNameAndFlagsAsTheirKeys) {
  Sample obj;
  const struct {
    const char* Name;
    Sample::Shade Shade;
    Sample::Options Options;
    const char* ShadeLine;
    const char* OptionsLine;
  } kCases[] = {
      {"single", Sample::Red, Sample::Bold, "  shade: Red\n", "  options: Bold\n"},
      {"combined", Sample::Blue, Sample::Options(Sample::Bold | Sample::Italic | Sample::Underline),
       "  shade: Blue\n", "  options: Bold|Italic|Underline\n"},
      // A value no constant holds, and no flag at all.
      {"none", Sample::Shade(3), Sample::Options(), "  shade: \n", "  options: \n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    // The same object is used in each round, so the wrapper has to read the current values and not
    // ones remembered from an earlier round.
    obj.SetShade(c.Shade);
    obj.SetOptions(c.Options);
    // A new control per round keeps a single root in the dump, since Block returns the first match
    // it finds.
    const std::string dump = Inspector().Show(&obj);
    EXPECT_EQ(Block(dump, "shade"), c.ShadeLine);
    EXPECT_EQ(Block(dump, "options"), c.OptionsLine);
  }
}

TEST(QtBridge, AnInvalidValueIsAFailedStepWithItsReason) {
  Sample obj;
  const std::string dump = Inspector().Show(&obj);
  // The node stays with the member's name only; the walk goes on.
  EXPECT_EQ(Block(dump, "broken"), "  broken\n");
  EXPECT_NE(dump.find("\n  Children"), std::string::npos);
  // The walk's marks keep the reason.
  EXPECT_THAT(Inspector().ShowMarked(&obj),
              testing::HasSubstr("\n  broken\n  ! failed: broken: error 380 (Sample.broken): The property gave no value\n"));

  // The same failure without the control: a direct read raises the number, source and description
  // that the walk turned into its mark.
  ComPtr<Dispatch> wrapped = Wrap(&obj);
  const automation::AutomationError e = FailureOf([&] { automation::GetProperty(wrapped.Get(), "broken"); });
  EXPECT_EQ(e.Number(), kErrUnreadableProperty);
  EXPECT_EQ(e.Source(), "Sample.broken");
  EXPECT_EQ(e.Description(), "The property gave no value");
}

TEST(QtBridge, ADestroyedObjectFailsEveryCall) {
  auto obj = std::make_unique<Sample>();
  ComPtr<Dispatch> wrapped = Wrap(obj.get());
  // Shows that the wrapper works while the object lives, so the failures below come from the
  // destruction.
  EXPECT_EQ(automation::GetProperty(wrapped.Get(), "number").ToInt32(), -42);
  obj.reset();

  // One declared by Sample, one inherited from QObject, and one the bridge adds itself: all three
  // have to notice that the object is gone.
  for (const char* member : {"number", "objectName", "Children"}) {
    SCOPED_TRACE(member);
    const automation::AutomationError e = FailureOf([&] { automation::GetProperty(wrapped.Get(), member); });
    EXPECT_EQ(e.Number(), kErrObjectDestroyed);
    EXPECT_EQ(e.Description(), "The object was destroyed");
  }
  EXPECT_EQ(Unwrap(wrapped.Get()), nullptr);
}

TEST(QtBridge, AWatchedObjectThatIsDestroyedIsAFailedStepOnRefresh) {
  auto obj = std::make_unique<Sample>();
  Inspector inspector;
  // The control's watch list keeps the wrapper after Add returns. Refresh then walks that same
  // wrapper again, now with nothing behind it.
  inspector.Add(obj.get());
  obj.reset();
  inspector.Refresh();
  // The members are still described; each read fails with the reason.
  EXPECT_THAT(inspector.MarkedDump(),
              testing::StartsWith("obj\n  objectName\n  ! failed: objectName: error 91 (Sample.objectName): "
                                  "The object was destroyed\n  flag\n"));
}

TEST(QtBridge, ADestroyedChildIsAFailedStepOfItsCollection) {
  QObject parent;
  auto* child = new Sample(&parent);
  ComPtr<Dispatch> wrapped = Wrap(&parent);
  // The collection is fetched while the child exists, so it already has an entry for it.
  Variant children = automation::GetProperty(wrapped.Get(), "Children");
  // Deleting a child takes it out of its parent's list, so the parent's destructor will not delete
  // it a second time.
  delete child;
  Variant one(std::int32_t{1});
  Variant args[] = {one};
  // Positions start at 1. The collection answers with the destroyed-object error for this entry,
  // not with one about a bad index.
  const automation::AutomationError e =
      FailureOf([&] { automation::CallByName(children.DispatchValue(), "Item", args); });
  EXPECT_EQ(e.Number(), kErrObjectDestroyed);
}

TEST(QtBridge, TwoWrapsOfOneObjectAreOneIdentity) {
  Sample obj;
  ComPtr<Dispatch> a = Wrap(&obj);
  ComPtr<Dispatch> b = Wrap(&obj);
  // COM compares objects by their identity, not by whichever interface pointer is at hand. The
  // wrapper a is held to the end of the test, so later wraps are compared with a live one.
  EXPECT_EQ(automation::Identity(a.Get()), automation::Identity(b.Get()));
  EXPECT_EQ(Unwrap(a.Get()), &obj);

  Sample other;
  EXPECT_NE(automation::Identity(Wrap(&other).Get()), automation::Identity(a.Get()));
  // Read through a property, the object is the same wrapper again.
  Sample holder;
  holder.m_Peer = &obj;
  Variant peer = automation::GetProperty(Wrap(&holder).Get(), "peer");
  EXPECT_EQ(automation::Identity(peer.DispatchValue()), automation::Identity(a.Get()));
  // A dynamic property that comes later changes the description, not the identity.
  obj.setProperty("later", QStringLiteral("x"));
  ComPtr<Dispatch> c = Wrap(&obj);
  EXPECT_EQ(automation::Identity(c.Get()), automation::Identity(a.Get()));
  EXPECT_EQ(automation::TypeName(Variant(c)), "Sample");
  EXPECT_NE(Inspector().Show(&obj).find("\n  later: x\n"), std::string::npos);
}

TEST(QtBridge, ACycleThroughTheParentPropertyEnds) {
  Sample parent;
  parent.setObjectName(QStringLiteral("parent"));
  // Owned by parent, which deletes it when the test ends. The temporary Inspector below is gone by
  // then.
  auto* child = new Sample(&parent);
  child->setObjectName(QStringLiteral("child"));
  const std::string dump = Inspector().Show(child);
  // child -> parentObject (parent) -> Children -> Item(1): the child again,
  // shown but not walked (the walker writes "Item(1): " and then the object).
  const std::string up = Block(dump, "parentObject");
  EXPECT_THAT(up, testing::StartsWith("  parentObject (Object: Sample)\n    objectName: parent\n"));
  // The indentation gives the path: Children at 4 spaces, the collection line at 6, Item(1) at 8.
  // Members of the child would stand at 10, which the next check rules out.
  EXPECT_THAT(up, testing::HasSubstr("\n        Item(1):  (Object: Sample)\n"));
  EXPECT_EQ(up.find("\n          objectName: child"), std::string::npos);
}

TEST(QtBridge, ChildrenComeInChildOrderWithoutExcludedOnes) {
  QObject parent;
  // Not in alphabetical order, so a sorted list would fail. With "hidden" left out, b moves up
  // from position 4 to 3.
  for (const char* name : {"c", "a", "hidden", "b"}) {
    auto* child = new QObject(&parent);
    child->setObjectName(QString::fromLatin1(name));
  }
  // Has to run before the walk, and affects the count and the numbering as well as the entry
  // itself.
  Exclude(parent.findChild<QObject*>(QStringLiteral("hidden")));
  const std::string dump = Inspector().Show(&parent);
  EXPECT_EQ(Block(dump, "Children"),
            "  Children (Object: QObjectList)\n"
            "    QObjectList(Collection)\n"
            "      Count: 3\n"
            "      Item(1):  (Object: QObject)\n"
            "        objectName: c\n"
            "        Children (Object: QObjectList)\n"
            "          QObjectList(Collection)\n"
            "            Count: 0\n"
            "      Item(2):  (Object: QObject)\n"
            "        objectName: a\n"
            "        Children (Object: QObjectList)\n"
            "          QObjectList(Collection)\n"
            "            Count: 0\n"
            "      Item(3):  (Object: QObject)\n"
            "        objectName: b\n"
            "        Children (Object: QObjectList)\n"
            "          QObjectList(Collection)\n"
            "            Count: 0\n");
}

TEST(QtBridge, TheApplicationListsItsTopLevelWindows) {
  // Never shown: a widget without a parent counts as a top-level window even while hidden.
  QWidget first;
  first.setObjectName(QStringLiteral("first"));
  QWidget second;
  second.setObjectName(QStringLiteral("second"));
  QWidget mine;
  Exclude(&mine);
  ComPtr<Dispatch> app = Wrap(QCoreApplication::instance());
  Variant windows = automation::GetProperty(app.Get(), "TopLevelWindows");
  std::vector<std::string> names;
  // Binds "Item" once and reuses it for each index in the loop.
  automation::BoundMember item(windows.DispatchValue(), "Item");
  const std::int32_t n = automation::GetProperty(windows.DispatchValue(), "Count").ToInt32();
  for (std::int32_t i = 1; i <= n; ++i) {
    Variant args[] = {Variant(i)};
    names.push_back(automation::GetProperty(item.Call(args).DispatchValue(), "objectName").ToString());
  }
  // An exact list, so any other top-level widget alive at this point would break the test. It also
  // shows that the excluded one is absent.
  EXPECT_THAT(names, testing::ElementsAre("first", "second"));
}

TEST(QtBridge, AnotherThreadIsRefused) {
  Sample obj;
  ComPtr<Dispatch> wrapped = Wrap(&obj);
  std::int32_t number = 0;
  // The wrapper was made on the test's thread and is called from another. join waits for that
  // call, so the captured locals stay valid and number can be read afterwards without a lock.
  std::thread([&] {
    number = FailureOf([&] { automation::GetProperty(wrapped.Get(), "number"); }).Number();
  }).join();
  EXPECT_EQ(number, kErrWrongThread);
}

}  // namespace
}  // namespace glimmeter::qt

#include "qobject_bridge_test.moc"
