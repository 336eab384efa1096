/*
 * Tests the real type-information service and its fakes against one sample library whose contents
 * are fixed by position. A builder makes that library once; thin dispatch objects then expose its
 * types, either through a normal class object or through a stub whose GetTypeInfo answer is chosen
 * by the test. A typical test asks an application for an object's description, flattens it into
 * comparable rows and checks the rows or the number, source and text of the error raised. The
 * later tests ask one application several times in a row, or from within its own request, to check
 * that one answer does not leak into the next. The tests share the library and the two class
 * descriptions, and create their own objects and applications.
 */
#include "platform/typeinfo/typeinfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/test_support.h"
#include "platform/automation/type_desc.h"
#include "platform/typeinfo/typeinfo_fakes.h"

namespace glimmeter::typeinfo {
namespace {

using automation::AutomationError;
using automation::ComPtr;
using automation::Dispatch;
using automation::DispatchClass;
using automation::DispatchObject;
using automation::TypeInfoRef;
using automation::TypeLibrary;
using automation::TypeRef;
using automation::Variant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr automation::Guid kLibId = automation::Guid::FromString("5B0C2E61-7D3A-4F19-9E27-1A2B3C4D5E01");
constexpr automation::Guid kThingIid = automation::Guid::FromString("5B0C2E61-7D3A-4F19-9E27-1A2B3C4D5E02");
constexpr automation::Guid kThingClsid = automation::Guid::FromString("5B0C2E61-7D3A-4F19-9E27-1A2B3C4D5E03");
constexpr automation::Guid kLonelyClsid =
    automation::Guid::FromString("5B0C2E61-7D3A-4F19-9E27-1A2B3C4D5E04");

using automation::testing_support::FailureOf;

// Hands out one library, built on the first call and kept for the rest of the run, so types found
// through separate calls come from the same library.
std::shared_ptr<const TypeLibrary> SampleLibrary() {
  static const auto lib = [] {
    automation::TypeLibraryBuilder b("Sample", kLibId);
    // Green and Lime both have the value 2, so a listing that merged constants by value would come
    // out one short.
    b.Enum("Shade")
        .Constant("Red", Variant(std::int32_t{1}))
        .Constant("Green", Variant(std::int32_t{2}))
        .Constant("Lime", Variant(std::int32_t{2}));
    // An enumeration without constants, for the case where a named return type exists but has
    // nothing to list.
    b.Enum("Nothingness");
    // Tests address these members by position: 0 is the LongProp getter, 2 the Tone getter, 4
    // Void, 5 Parent. A getter and its put take one position each, which makes 11 in all, 0 to 10.
    // Inserting a member anywhere but at the end shifts those numbers, and any addition changes
    // the expected count.
    b.Interface("_Thing", kThingIid)
        .Get("LongProp", automation::VT_I4)
        .Let("LongProp", automation::VT_I4)
        .Get("Tone", TypeRef::Named("Shade"))
        .Let("Tone", TypeRef::Named("Shade"))
        .Get("Void", TypeRef::Named("Nothingness"))
        .Get("Parent", TypeRef::Named("_Thing"))
        .Set("Parent", TypeRef::Named("_Thing"), "New_Parent")
        .Get("Item", automation::VT_VARIANT, {{.Name = "vntIndexKey", .Type = automation::VT_VARIANT, .ByRef = true}})
        .Method("Run",
                {{.Name = "lngTimes", .Type = automation::VT_I4}, {.Name = "vntHow", .Type = automation::VT_VARIANT, .Optional = true}},
                automation::VT_BOOL)
        .Flags(automation::FUNCFLAG_FHIDDEN | automation::FUNCFLAG_FRESTRICTED)
        .Get("Secret", automation::VT_BSTR)
        .Flags(automation::FUNCFLAG_FHIDDEN | automation::FUNCFLAG_FNONBROWSABLE)
        .Method("Stop", {});
    // Thing names _Thing as its interface, so a description asked through the class is expected to
    // be that of _Thing; Lonely names none and has to fail.
    b.CoClass("Thing", kThingClsid).Implements("_Thing");
    b.CoClass("Lonely", kLonelyClsid);
    return b.Build();
  }();
  return lib;
}

class Thing : public DispatchObject {
 public:
  explicit Thing(const DispatchClass& cls) : DispatchObject(cls) {}
};

// Both classes describe the same interface and coclass and differ only in whether type information
// is given out. They are statics because objects are built from a reference to them.
const DispatchClass& ThingClass(bool exposeTypeInfo) {
  static const DispatchClass described(SampleLibrary()->Find("_Thing"), SampleLibrary()->Find("Thing"));
  static const DispatchClass dark(SampleLibrary()->Find("_Thing"), SampleLibrary()->Find("Thing"),
                                   DispatchClass::TypeInfo::Hidden);
  return exposeTypeInfo ? described : dark;
}

// An object that answers GetTypeInfo with whatever it is given.
class Stub final : public Dispatch {
 public:
  // stores: whether GetTypeInfo writes its out parameter at all.
  Stub(automation::HResult hr, TypeInfoRef type, bool stores = true)
      : m_Hr(hr), m_Type(std::move(type)), m_Stores(stores) {}
  automation::HResult QueryInterface(const automation::Guid& iid, void** out) noexcept override {
    // Only the two identities a dispatch object needs are answered. The reference is added before
    // the pointer is handed out, since the caller will release it.
    if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch) {
      AddRef();
      *out = static_cast<Dispatch*>(this);
      return automation::S_OK;
    }
    *out = nullptr;
    return automation::E_NOINTERFACE;
  }
  std::uint32_t AddRef() noexcept override { return m_Refs.Increment(); }
  std::uint32_t Release() noexcept override {
    // The count is copied to a local because the object, its counter included, is gone after the
    // delete, and the result must still be returned.
    const std::uint32_t n = m_Refs.Decrement();
    if (n == 0) delete this;
    return n;
  }
  automation::HResult GetTypeInfo(TypeInfoRef* out) noexcept override {
    // Without this write the caller's variable keeps whatever it held before, even when the status
    // is S_OK. A caller that reused a filled variable would then take an earlier object's type for
    // this one's.
    if (m_Stores) *out = m_Type;
    // Runs after the store and before the return, so a nested request happens while the outer one
    // already has its answer but has not used it yet.
    if (m_Within) m_Within();
    return m_Hr;
  }
  automation::HResult GetIDsOfNames(std::string_view, automation::DispId*) noexcept override {
    return automation::DISP_E_UNKNOWNNAME;
  }
  automation::HResult Invoke(automation::DispId, automation::InvokeFlags, automation::DispParams&, Variant*,
                             automation::ExcepInfo*, std::uint32_t*) noexcept override {
    return automation::DISP_E_MEMBERNOTFOUND;
  }
  std::function<void()> m_Within;  // called within GetTypeInfo, after storing

 private:
  // Private, so that a stub can live only on the heap and end only through Release.
  ~Stub() = default;
  automation::HResult m_Hr;
  TypeInfoRef m_Type;
  bool m_Stores;
  automation::RefCount m_Refs;
};

ComPtr<Dispatch> MakeStub(automation::HResult hr, TypeInfoRef type, bool stores = true) {
  return ComPtr<Dispatch>::Adopt(new Stub(hr, std::move(type), stores));
}

ComPtr<Dispatch> MakeThing(bool exposeTypeInfo = true) {
  return automation::MakeObject<Thing>(ThingClass(exposeTypeInfo));
}

using enum automation::InvokeKind;

// A member flattened to plain owned values, so rows stay usable after the description they were
// read from is gone.
struct MemberRow {
  std::string Name;
  automation::InvokeKind Kind;
  std::int16_t Params;
  std::optional<std::string> Returns;  // the named return type
  // The matchers compare rows with this, so a row matches only if name, kind, parameter count and
  // return type name all agree.
  friend bool operator==(const MemberRow&, const MemberRow&) = default;
  // GoogleTest finds this by name and uses it to print a row in failure messages; a member with no
  // named return type shows "-" in the last place.
  friend void PrintTo(const MemberRow& r, std::ostream* os) {
    *os << r.Name << "/" << static_cast<int>(r.Kind) << "/" << r.Params << "/" << r.Returns.value_or("-");
  }
};

// Reads each member through the public calls, so an error from any one of them ends the listing.
// Only the name of a return type is taken, not its members; that keeps the walk finite for Parent,
// whose type is _Thing itself.
std::vector<MemberRow> Rows(const TypeInfo& type) {
  std::vector<MemberRow> rows;
  for (std::size_t k = 0; k < type.MemberCount(); ++k) {
    const MemberInfo& m = type.Member(k);
    std::optional<std::string> returns;
    if (auto named = m.ReturnTypeInfo()) returns = std::string(named->Name());
    rows.push_back({std::string(m.Name()), m.InvokeKind(), m.ParameterCount(), returns});
  }
  return rows;
}

TEST(InterfaceInfo, ListsEveryAccessorInDeclarationOrder) {
  ComPtr<Dispatch> thing = MakeThing();
  auto iface = CreateApplication()->InterfaceInfoFromObject(thing.Get());
  EXPECT_EQ(iface->Name(), "_Thing");
  // Hidden and restricted members are listed like the rest; a put takes its
  // named type as a parameter and returns nothing.
  EXPECT_THAT(Rows(*iface), ElementsAre(MemberRow{"LongProp", PropertyGet, 0, std::nullopt},
                                        MemberRow{"LongProp", PropertyPut, 1, std::nullopt},
                                        MemberRow{"Tone", PropertyGet, 0, "Shade"},
                                        MemberRow{"Tone", PropertyPut, 1, std::nullopt},
                                        MemberRow{"Void", PropertyGet, 0, "Nothingness"},
                                        MemberRow{"Parent", PropertyGet, 0, "_Thing"},
                                        MemberRow{"Parent", PropertyPutRef, 1, std::nullopt},
                                        MemberRow{"Item", PropertyGet, 1, std::nullopt},
                                        MemberRow{"Run", Func, 2, std::nullopt},
                                        MemberRow{"Secret", PropertyGet, 0, std::nullopt},
                                        MemberRow{"Stop", Func, 0, std::nullopt}));
}

TEST(InterfaceInfo, MemberPastTheEndFailsWithSubscriptOutOfRange) {
  ComPtr<Dispatch> thing = MakeThing();
  auto iface = CreateApplication()->InterfaceInfoFromObject(thing.Get());
  // The count itself, 11 here, is the first position out of range, the edge an off-by-one check
  // would let through.
  AutomationError e = FailureOf([&] { iface->Member(iface->MemberCount()); });
  EXPECT_EQ(e.Number(), automation::kErrSubscriptOutOfRange);
  EXPECT_EQ(e.Source(), kSource);
  EXPECT_THAT(e.Description(), HasSubstr("'_Thing' has no member at position 11"));
}

TEST(InterfaceInfo, NonConstantHasNoValue) {
  ComPtr<Dispatch> thing = MakeThing();
  auto iface = CreateApplication()->InterfaceInfoFromObject(thing.Get());
  AutomationError e = FailureOf([&] { iface->Member(0).Value(); });
  EXPECT_EQ(e.Number(), kErrNotAConstant);
  EXPECT_THAT(e.Description(), HasSubstr("'LongProp' is not a constant"));
}

TEST(InterfaceInfo, OutlivesObjectApplicationAndLibraryHolders) {
  std::unique_ptr<InterfaceInfo> iface;
  std::unique_ptr<TypeInfo> shade;
  {
    ComPtr<Dispatch> thing = MakeThing();
    auto app = CreateApplication();
    iface = app->InterfaceInfoFromObject(thing.Get());
  }
  // The application and the object are already gone here. The interface description goes next, so
  // the names below are read through the enumeration's description alone.
  shade = iface->Member(2).ReturnTypeInfo();
  iface.reset();
  // An assertion that stops the test, since reading position 2 of a shorter list would raise an
  // error instead of giving a clear mismatch.
  ASSERT_EQ(shade->MemberCount(), 3u);
  EXPECT_EQ(shade->Member(2).Name(), "Lime");
}

TEST(TypeInfo, EnumerationListsConstantsWithValues) {
  ComPtr<Dispatch> thing = MakeThing();
  auto iface = CreateApplication()->InterfaceInfoFromObject(thing.Get());
  auto shade = iface->Member(2).ReturnTypeInfo();
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(shade->Name(), "Shade");
  EXPECT_THAT(Rows(*shade), ElementsAre(MemberRow{"Red", Constant, 0, std::nullopt},
                                        MemberRow{"Green", Constant, 0, std::nullopt},
                                        MemberRow{"Lime", Constant, 0, std::nullopt}));
  std::vector<std::int32_t> values;
  for (std::size_t k = 0; k < shade->MemberCount(); ++k) values.push_back(shade->Member(k).Value().ToInt32());
  EXPECT_THAT(values, ElementsAre(1, 2, 2));

  // Void returns the empty enumeration. The answer must be a description with zero members, not
  // null, because null means that there is no named return type.
  auto none = iface->Member(4).ReturnTypeInfo();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->MemberCount(), 0u);
}

TEST(TypeInfo, InterfaceReturnTypeListsItsMembers) {
  ComPtr<Dispatch> thing = MakeThing();
  auto iface = CreateApplication()->InterfaceInfoFromObject(thing.Get());
  auto parent = iface->Member(5).ReturnTypeInfo();
  ASSERT_NE(parent, nullptr);
  // The getter at position 5 returns the interface's own type, so both listings must agree row by
  // row.
  EXPECT_EQ(Rows(*parent), Rows(*iface));
}

TEST(TypeInfo, NamedReturnTypeThatCannotBeFoundFails) {
  // A description made by hand, outside any library, cannot resolve names.
  auto loose = std::make_shared<automation::TypeDesc>();
  loose->Name = "_Loose";
  automation::MemberDesc tone;
  tone.Name = "Tone";
  tone.Kind = automation::InvokeKind::PropertyGet;
  tone.Return = TypeRef::Named("Shade");
  loose->Members.push_back(tone);
  ComPtr<Dispatch> obj = MakeStub(automation::S_OK, loose);

  auto iface = CreateApplication()->InterfaceInfoFromObject(obj.Get());
  // Listing the members works although a name cannot be resolved; the failure comes only when the
  // return type is asked for.
  ASSERT_EQ(iface->MemberCount(), 1u);
  AutomationError e = FailureOf([&] { iface->Member(0).ReturnTypeInfo(); });
  EXPECT_EQ(e.Number(), kErrTypeNotFound);
  EXPECT_EQ(e.Source(), kSource);
  EXPECT_THAT(e.Description(), HasSubstr("'Shade' that 'Tone' returns"));
}

TEST(Application, DescribesAHandMadeTypeAsItIsAtEachRequest) {
  // Descriptions of one type share their member list; one that is changed
  // between requests must not be described from the list of before.
  auto loose = std::make_shared<automation::TypeDesc>();
  loose->Name = "_Loose";
  auto member = [](const char* name) {
    automation::MemberDesc m;
    m.Name = name;
    m.Kind = automation::InvokeKind::PropertyGet;
    return m;
  };
  loose->Members.push_back(member("A"));
  ComPtr<Dispatch> obj = MakeStub(automation::S_OK, loose);
  auto names = [&] {
    std::vector<std::string> out;
    // Each call uses a new application, so whatever survives between calls is not held by the
    // application object. The rows own their strings, so looping over them after the description
    // has gone is sound.
    for (const MemberRow& r : Rows(*CreateApplication()->InterfaceInfoFromObject(obj.Get()))) out.push_back(r.Name);
    return out;
  };
  EXPECT_THAT(names(), ElementsAre("A"));
  loose->Members.push_back(member("B"));
  loose->Members.push_back(member("C"));
  EXPECT_THAT(names(), ElementsAre("A", "B", "C"));
  // The type object and its count of 3 stay the same here and only a name differs, so comparing
  // addresses or counts would not notice the change.
  loose->Members[1].Name = "Renamed";
  EXPECT_THAT(names(), ElementsAre("A", "Renamed", "C"));
  // Removing the first member moves the others down one position, so an old list would be wrong at
  // both remaining places.
  loose->Members.erase(loose->Members.begin());
  EXPECT_THAT(names(), ElementsAre("Renamed", "C"));
}

TEST(Application, SharesOneDescriptionBetweenObjectsOfOneType) {
  std::unique_ptr<Application> app = CreateApplication();
  ASSERT_TRUE(app->SharesDescriptions());
  ComPtr<Dispatch> a = MakeThing();
  ComPtr<Dispatch> b = MakeThing();
  std::shared_ptr<const InterfaceInfo> first = app->SharedInterfaceInfoFromObject(a.Get());
  // Compares the pointers, not the contents: two objects of one class must get the very same
  // description.
  EXPECT_EQ(app->SharedInterfaceInfoFromObject(b.Get()), first);
  EXPECT_EQ(Rows(*first), Rows(*app->InterfaceInfoFromObject(b.Get())));
  // The kept entry itself is the same description; a service that shares
  // none gives a description of its own the same way.
  EXPECT_EQ(app->SharedInterfaceInfoAt(b.Get()), first);
  fakes::FakeService service;
  std::unique_ptr<Application> own = service.Factory()();
  ASSERT_FALSE(own->SharesDescriptions());
  // The reference is good only until this application is asked again, so nothing below makes
  // another request of it.
  const std::shared_ptr<const InterfaceInfo>& given = own->SharedInterfaceInfoAt(a.Get());
  ASSERT_NE(given, nullptr);
  EXPECT_NE(given, first);
  EXPECT_EQ(Rows(*given), Rows(*first));
  // Reading rows asks the description and not the application, so the single request above is all
  // that is counted.
  EXPECT_EQ(service.InterfaceRequests(), 1);

  // A hand-made type whose members change is described as it is now.
  auto loose = std::make_shared<automation::TypeDesc>();
  loose->Name = "_Loose";
  const auto getter = [](std::string name) {
    automation::MemberDesc member;
    member.Name = std::move(name);
    member.Kind = automation::InvokeKind::PropertyGet;
    return member;
  };
  loose->Members.push_back(getter("A"));
  ComPtr<Dispatch> obj = MakeStub(automation::S_OK, loose);
  EXPECT_EQ(app->SharedInterfaceInfoFromObject(obj.Get())->MemberCount(), 1u);
  // Growing from 1 to 65 members normally makes the vector move its elements, so a description
  // kept from before could neither report the new count nor rely on the old addresses.
  for (int i = 0; i < 64; ++i)
    loose->Members.push_back(getter("B"));
  EXPECT_EQ(app->SharedInterfaceInfoFromObject(obj.Get())->MemberCount(), 65u);
  EXPECT_EQ(app->SharedInterfaceInfoFromObject(obj.Get())->Member(64).Name(), "B");
}

// An object that asks the same service within its own GetTypeInfo, after
// storing its answer: each request gets its own object's description.
TEST(Application, DescriptionAskedWithinAnObjectsCallIsItsOwn) {
  std::unique_ptr<Application> app = CreateApplication();
  auto loose = std::make_shared<automation::TypeDesc>();
  loose->Name = "_Loose";
  ComPtr<Dispatch> inner = MakeStub(automation::S_OK, loose);
  ComPtr<Dispatch> outer = MakeStub(automation::S_OK, SampleLibrary()->Find("_Thing"));
  std::string within;
  // The cast holds because MakeStub creates nothing but stubs. The callback asks the same
  // application for another type while the outer request is still running.
  static_cast<Stub*>(outer.Get())->m_Within = [&] {
    within = app->SharedInterfaceInfoFromObject(inner.Get())->Name();
  };
  // The second round starts with both types already seen and the inner object asked last, a
  // different starting state from the first round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(app->SharedInterfaceInfoFromObject(outer.Get())->Name(), "_Thing");
    EXPECT_EQ(within, "_Loose");
    EXPECT_EQ(app->SharedInterfaceInfoFromObject(inner.Get())->Name(), "_Loose");
  }
}

TEST(Application, ObjectsWithoutAnInterfaceDescriptionFailCleanly) {
  // A number of 0 marks a case that must succeed, with text then being the exact interface name;
  // otherwise text is a part of the error description. The eight cases run through both ways of
  // asking, 16 checks in all.
  const struct {
    const char* name;
    ComPtr<Dispatch> obj;
    std::int32_t number;  // 0: described
    const char* text;     // in the description, or the interface name
  } cases[] = {
      {"null object", nullptr, automation::kErrObjectNotSet, "Object variable"},
      {"no type information", MakeThing(false), kErrNoTypeInfo, "no type information (status 0x80004001)"},
      {"success without a description", MakeStub(automation::S_OK, nullptr), kErrNoTypeInfo,
       "no type information"},
      {"success that stores nothing", MakeStub(automation::S_OK, SampleLibrary()->Find("_Thing"), false),
       kErrNoTypeInfo, "no type information"},
      {"failure that stores nothing", MakeStub(automation::E_NOTIMPL, SampleLibrary()->Find("_Thing"), false),
       kErrNoTypeInfo, "no type information (status 0x80004001)"},
      {"an enumeration", MakeStub(automation::S_OK, SampleLibrary()->Find("Shade")), kErrNoTypeInfo,
       "'Shade', which is no interface"},
      {"a class without default interface", MakeStub(automation::S_OK, SampleLibrary()->Find("Lonely")),
       kErrNoTypeInfo, "no default interface"},
      {"a class", MakeStub(automation::S_OK, SampleLibrary()->Find("Thing")), 0, "_Thing"},
  };
  // The shared way is asked after a described object: what that object
  // answered must not stand in for what this one answers.
  ComPtr<Dispatch> described = MakeThing();
  const struct {
    const char* name;
    std::function<std::string(Dispatch*)> ask;
  } ways[] = {
      {"own", [](Dispatch* obj) { return std::string(CreateApplication()->InterfaceInfoFromObject(obj)->Name()); }},
      {"shared after another",
       [&](Dispatch* obj) {
         // A new application for each question, so that the described object is the only one it
         // was asked about before the case under test.
         auto app = CreateApplication();
         app->SharedInterfaceInfoFromObject(described.Get());
         return std::string(app->SharedInterfaceInfoFromObject(obj)->Name());
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.number == 0) {
        EXPECT_EQ(way.ask(c.obj.Get()), c.text);
        continue;
      }
      AutomationError e = FailureOf([&] { way.ask(c.obj.Get()); });
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), kSource);
      EXPECT_THAT(e.Description(), HasSubstr(c.text));
    }
  }
}

TEST(Fakes, FailChosenOperationsAndDescribeOthersAsTheRealService) {
  ComPtr<Dispatch> faked = MakeThing();
  ComPtr<Dispatch> real = MakeThing();
  fakes::FakeType type = fakes::CopyOf(faked.Get());
  // Checked before the copy is altered: an untouched copy must list exactly what the real service
  // lists for another object of the same class.
  EXPECT_EQ(Rows(fakes::FakeTypeInfo(std::make_shared<fakes::FakeType>(type))),
            Rows(*CreateApplication()->InterfaceInfoFromObject(real.Get())));
  type.Members[0].Fails.insert(fakes::Op::InvokeKind);
  fakes::FakeService service;
  // The service takes its own copy of the description, so a later change to the local one would
  // not reach it.
  service.Describe(faked.Get(), type);
  auto factory = service.Factory();

  auto iface = factory()->InterfaceInfoFromObject(faked.Get());
  EXPECT_EQ(iface->Member(0).Name(), "LongProp");
  EXPECT_EQ(FailureOf([&] { iface->Member(0).InvokeKind(); }).Number(), fakes::kFakeError);
  // This failure was not set by the test: CopyOf marks Value as failing for each member that is
  // not a constant.
  EXPECT_EQ(FailureOf([&] { iface->Member(0).Value(); }).Number(), fakes::kFakeError);
  // Position 2 is Tone, whose type Shade was copied along with it, and position 1 there is Green
  // with the value 2.
  EXPECT_EQ(iface->Member(2).ReturnTypeInfo()->Member(1).Value().ToInt32(), 2);
  // This object was never described to the service, so the real answer with its 11 members comes
  // back.
  EXPECT_EQ(factory()->InterfaceInfoFromObject(real.Get())->MemberCount(), 11u);
  EXPECT_EQ(FailureOf([&] { factory()->InterfaceInfoFromObject(nullptr); }).Number(),
            automation::kErrObjectNotSet);
  EXPECT_EQ(service.ApplicationsCreated(), 3);
  // The null request counts too, because the fake adds to its counter before it looks at the
  // object. The copy made at the start does not, as it went straight to the real service.
  EXPECT_EQ(service.InterfaceRequests(), 3);

  // The factory refers to the service and not to a copy, so the failure set here takes effect on
  // the factory made earlier.
  service.Fails = {fakes::Op::CreateApplication};
  EXPECT_EQ(FailureOf([&] { factory(); }).Number(), fakes::kFakeError);
  // The fake checks for failure before it counts, so a refused creation leaves the total at 3.
  EXPECT_EQ(service.ApplicationsCreated(), 3);
}

}  // namespace
}  // namespace glimmeter::typeinfo
