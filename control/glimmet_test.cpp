// The control as hosts see it: its identity in the type library, its calls
// through the dispatch interface and their failures, and its destruction.
// Root order and the walk itself are script cases of glimmet-script.
#include "control/glimmet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "control/objudt.h"
#include "control/type_library.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/test_support.h"
#include "testing/script/fixture.h"

namespace glimmeter::control {
namespace {

using automation::AutomationError;
using automation::ComPtr;
using automation::Dispatch;
using automation::DispId;
using automation::InvokeKind;
using automation::TypeInfoRef;

// ---- identity ------------------------------------------------------------------

struct MemberRow {
  const char* Name;
  InvokeKind Kind;
  // Signed, so that the negative id of Font can be written as -512; the id from the library is
  // cast to the same type before the two are compared.
  std::int32_t Id;
  std::vector<std::string> Params;
  std::uint32_t Flags;
};

// The comparison goes by position, so a member that moves in the library fails here even if its id
// stays the same. A property has one entry for each way it is called, and these share an id: Count
// is read and written under 0x68030000.
TEST(GlimmetIdentity, DispatchInterfaceListsEveryMemberInOrder) {
  const TypeInfoRef iface = GlimmeterLibrary()->Find("_Glimmet");
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->Id, kIidGlimmet);
  const std::uint32_t nb = automation::FUNCFLAG_FNONBROWSABLE;
  const MemberRow rows[] = {
      {"ForeColor", InvokeKind::PropertyGet, 0x68030002, {}, 0},
      {"ForeColor", InvokeKind::PropertyPut, 0x68030002, {"New_ForeColor"}, 0},
      {"Enabled", InvokeKind::PropertyGet, 0x68030001, {}, 0},
      {"Enabled", InvokeKind::PropertyPut, 0x68030001, {"New_Enabled"}, 0},
      {"Add", InvokeKind::Func, 0x6003000C, {"Obj", "objName"}, 0},
      {"Remove", InvokeKind::Func, 0x6003000D, {"objName"}, 0},
      {"Count", InvokeKind::PropertyGet, 0x68030000, {}, nb},
      {"Count", InvokeKind::PropertyPut, 0x68030000, {"New_Count"}, nb},
      {"Refresh", InvokeKind::Func, 0x60030015, {}, 0},
      {"RefreshOBJ", InvokeKind::Func, 0x60030016, {"Obj", "objName"}, 0},
      {"Font", InvokeKind::PropertyGet, -512, {}, 0},
      {"Font", InvokeKind::PropertyPutRef, -512, {"New_Font"}, 0},
  };
  // Fatal, because the loop indexes the interface's members up to the length of rows and would
  // read past the end of a shorter list.
  ASSERT_EQ(iface->Members.size(), std::size(rows));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    const auto& m = iface->Members[k];
    // Names the row in a failure message; the get and put entries of a property print the same
    // name, so the kind tells them apart.
    SCOPED_TRACE(rows[k].Name);
    EXPECT_EQ(m.Name, rows[k].Name);
    EXPECT_EQ(m.Kind, rows[k].Kind);
    EXPECT_EQ(static_cast<std::int32_t>(m.Id), rows[k].Id);
    EXPECT_EQ(m.Flags, rows[k].Flags);
    std::vector<std::string> params;
    for (const auto& p : m.Params) params.push_back(p.Name);
    EXPECT_EQ(params, rows[k].Params);
  }
  // The parameters of Add and RefreshOBJ are in-out by reference.
  for (const auto& p : iface->Members[4].Params) EXPECT_TRUE(p.ByRef && p.Out);
}

TEST(GlimmetIdentity, EventInterfaceIsTheHiddenDefaultSource) {
  const TypeInfoRef coclass = GlimmeterLibrary()->Find("Glimmet");
  ASSERT_TRUE(coclass);
  EXPECT_EQ(coclass->Id, kClsidGlimmet);
  EXPECT_EQ(GlimmeterLibrary()->Id(), kLibId);
  EXPECT_EQ(coclass->DefaultInterface()->Name, "_Glimmet");
  // The argument selects the interface for events; without it the same call gives the one that
  // hosts call.
  const TypeInfoRef events = coclass->DefaultInterface(true);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->Name, "__Glimmet");
  EXPECT_EQ(events->Kind, automation::TypeKind::DispInterface);
  EXPECT_TRUE(events->Flags & automation::TYPEFLAG_FHIDDEN);
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Click", {}},
      {"DblClick", {}},
      {"KeyDown", {"KeyCode", "Shift"}},
      {"KeyPress", {"KeyAscii"}},
      {"KeyUp", {"KeyCode", "Shift"}},
      {"MouseDown", {"Button", "Shift", "X", "Y"}},
      {"MouseMove", {"Button", "Shift", "X", "Y"}},
      {"MouseUp", {"Button", "Shift", "X", "Y"}},
  };
  ASSERT_EQ(events->Members.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto& m = events->Members[k];
    EXPECT_EQ(m.Name, expected[k].first);
    // Event ids run from 1 in list order: Click is 1 and MouseUp, the eighth, is 8.
    EXPECT_EQ(static_cast<std::int32_t>(m.Id), static_cast<std::int32_t>(k + 1));
    EXPECT_FALSE(m.Help.empty());
    std::vector<std::string> params;
    for (const auto& p : m.Params) {
      params.push_back(p.Name);
      EXPECT_TRUE(p.ByRef);
    }
    EXPECT_EQ(params, expected[k].second);
  }
}

TEST(GlimmetIdentity, RecordClassStoresItsTwoProperties) {
  const TypeInfoRef iface = GlimmeterLibrary()->Find("_cObjudt");
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->Id, kIidObjudt);
  EXPECT_EQ(GlimmeterLibrary()->Find("cObjudt")->Id, kClsidObjudt);
  ComPtr<cObjudt> rec = cObjudt::Create();
  automation::PutProperty(rec->AsDispatch(), "ID", automation::Variant("bubu"));
  // An object is stored with Set, unlike the plain value put into ID. The record serves as its own
  // object, so the test needs no second one.
  automation::PutProperty(rec->AsDispatch(), "Obj", automation::Variant(rec->AsDispatch()), automation::PutKind::Set);
  EXPECT_EQ(automation::GetProperty(rec->AsDispatch(), "ID").Bstr(), "bubu");
  EXPECT_EQ(automation::GetProperty(rec->AsDispatch(), "Obj").DispatchValue(), rec->AsDispatch());
  // Without this the record's reference to itself would keep its count above zero, and it would
  // outlive the test.
  rec->SetObj(nullptr);  // the record held itself
}

// ---- calls through the dispatch interface --------------------------------------

constexpr const char* kFixture = R"({"classes": {"Thing": {"members": [
    {"name": "Tag", "kind": "get", "type": "BSTR"}]}},
  "objects": {"a": {"class": "Thing", "values": {"Tag": {"BSTR": "a"}}},
              "b": {"class": "Thing", "values": {"Tag": {"BSTR": "b"}}},
              "c": {"class": "Thing", "values": {"Tag": {"BSTR": "c"}}}},
  "run": []})";

// Gives each test a new control and three objects, a, b and c, whose Tag reads as their own id. A
// dump therefore shows which object a root was walked from, whatever name it was listed under.
class GlimmetCalls : public ::testing::Test {
 protected:
  GlimmetCalls() : m_Fixture(script::Fixture::Load(kFixture, m_Released)), m_Control(Glimmet::Create()) {}

  Dispatch* Control() { return m_Control->AsDispatch(); }

  // Calls a method that takes (Obj, objName) the way the test program does.
  void CallWithObject(DispId id, const char* objectId, const char* name) {
    // Obj is an in-out parameter, so the argument refers to a variable that has to live until the
    // call returns. A null objectId leaves that variable null.
    ComPtr<Dispatch> temp(objectId ? m_Fixture->Object(objectId) : nullptr);
    automation::Variant args[] = {automation::Variant::ByRef(&temp), automation::Variant(name)};
    automation::InvokeById(Control(), id, automation::DISPATCH_METHOD, args);
  }
  void Add(const char* objectId, const char* name) { CallWithObject(kAdd.id, objectId, name); }
  void RefreshObj(const char* objectId, const char* name) { CallWithObject(kRefreshOBJ.id, objectId, name); }
  void Remove(const char* name) {
    automation::Variant args[] = {automation::Variant(name)};
    automation::InvokeById(Control(), kRemove.id, automation::DISPATCH_METHOD, args);
  }
  void Refresh() { automation::InvokeById(Control(), kRefresh.id, automation::DISPATCH_METHOD, {}); }
  // Reads the tree directly, not through the dispatch interface. A root stands at the margin and
  // its members two spaces in.
  std::string Dump() { return m_Control->Tree().Nodes().DumpText(); }

  // Declared first and so destroyed last: the fixture is built with this stream, and objects
  // report their release to it. The control, declared last, goes first and lets go of its objects
  // while fixture and stream still exist.
  std::ostringstream m_Released;
  std::unique_ptr<script::Fixture> m_Fixture;
  ComPtr<Glimmet> m_Control;
};

TEST_F(GlimmetCalls, FailuresReachTheHostWithNumberSourceAndText) {
  Add("a", "A");
  try {
    Add("b", "A");
    FAIL() << "a name already listed was added";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), automation::kErrDuplicateKey);
    EXPECT_FALSE(e.Source().empty());
    EXPECT_EQ(e.Description(), automation::StandardText(automation::kErrDuplicateKey));
  }
  // The refused call leaves the tree as it was, with A still showing object a.
  EXPECT_EQ(Dump(), "A\n  Tag: a\n");
  // Z was never listed. That is a different failure from the one RefreshObj gives for a listed
  // name whose root has gone.
  EXPECT_EQ(automation::testing_support::NumberOf([&] { Remove("Z"); }), automation::kErrInvalidProcedureCall);
  EXPECT_EQ(automation::testing_support::NumberOf([&] { RefreshObj("b", "Z"); }), automation::kErrInvalidProcedureCall);
  // Refresh builds the roots again from the list, so an unchanged dump shows that the failed calls
  // left nothing behind in the list either.
  Refresh();
  EXPECT_EQ(Dump(), "A\n  Tag: a\n");
}

// List and tree can disagree between calls. Remove takes the name off the list but leaves its root
// on show, so the next Add of A passes the list's check and fails on the tree's key. Its record
// stays listed all the same, and Refresh then shows object b under A.
TEST_F(GlimmetCalls, AddOfANameWhoseRootIsStillShownKeepsTheRecord) {
  Add("a", "A");
  Remove("A");
  EXPECT_EQ(automation::testing_support::NumberOf([&] { Add("b", "A"); }), automation::kErrKeyNotUnique);
  EXPECT_EQ(Dump(), "A\n  Tag: a\n");
  Refresh();
  EXPECT_EQ(Dump(), "A\n  Tag: b\n");
}

// The first RefreshObj takes away the root of B, so the second finds none and fails with
// kErrElementNotFound. That failure also drops B from the list, which is why Refresh brings back
// only A.
TEST_F(GlimmetCalls, SecondRefreshObjUnlistsTheName) {
  Add("a", "A");
  Add("b", "B");
  RefreshObj("c", "B");
  EXPECT_EQ(automation::testing_support::NumberOf([&] { RefreshObj("c", "B"); }), automation::kErrElementNotFound);
  Refresh();
  EXPECT_EQ(Dump(), "A\n  Tag: a\n");
}

TEST_F(GlimmetCalls, AddAfterTheFirstRootWasRemovedFailsCleanlyUntilRefresh) {
  Add("a", "A");
  Add("b", "B");
  RefreshObj("c", "A");  // the first root goes, other roots stay
  EXPECT_EQ(Dump(), "B\n  Tag: b\n");
  // The new root is placed relative to the first one, which is gone, so the call fails although B
  // is still shown. The record for C is listed before that, as the dump after Refresh proves.
  EXPECT_EQ(automation::testing_support::NumberOf([&] { Add("a", "C"); }), automation::kErrNodeNotInTree);
  EXPECT_EQ(Dump(), "B\n  Tag: b\n");
  // The list is B, A, C: B on top, the others newest first.
  Refresh();
  // A comes back with Tag c, the object that RefreshObj put in place of a.
  EXPECT_EQ(Dump(), "B\n  Tag: b\nC\n  Tag: a\nA\n  Tag: c\n");
}

// The names are added as C, A, B so that list order differs from both alphabetical order and its
// reverse; a release in sorted order would fail the test.
TEST_F(GlimmetCalls, DestructionReleasesTheWatchedObjectsInListOrder) {
  Add("c", "C");
  Add("a", "A");
  Add("b", "B");
  // Once the fixture drops its references, the control holds the last ones. The empty stream
  // checked next proves that it does keep the objects alive.
  for (const char* id : {"a", "b", "c"}) m_Fixture->Drop(id);
  EXPECT_EQ(m_Released.str(), "");
  m_Control.Reset();
  EXPECT_EQ(m_Released.str(), "released c\nreleased a\nreleased b\n");
}

TEST_F(GlimmetCalls, NullObjectGetsABareRoot) {
  // Null is accepted, not refused: the root shows its name alone, with nothing walked below it.
  Add(nullptr, "n");
  EXPECT_EQ(Dump(), "n\n");
}

}  // namespace
}  // namespace glimmeter::control
