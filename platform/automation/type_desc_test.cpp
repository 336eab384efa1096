/*
 * Checks the type library builder by declaring small libraries, building them and reading the
 * results back. Most tests share one sample library, made afresh on each call, so that no state
 * passes between them. Declarations are chained calls on a builder, Build turns them into a shared
 * library, and types are then found by name, id or index and their members by name and accessor
 * kind. Names of other types stay plain text until Build, which is where a name that matches
 * nothing raises an error.
 */
#include "platform/automation/type_desc.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/test_support.h"

namespace glimmeter::automation {
namespace {

using testing_support::FailureOf;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The ids differ in their last digit only, which is enough for a lookup by id to tell the types
// apart. Tests that build a library of their own reuse them, since each library is searched by
// itself.
constexpr Guid kLibId = Guid::FromString("3E1F7A20-6C2B-4D8E-A1F0-2B3C4D5E6F01");
constexpr Guid kThingIid = Guid::FromString("3E1F7A20-6C2B-4D8E-A1F0-2B3C4D5E6F02");
constexpr Guid kThingClsid = Guid::FromString("3E1F7A20-6C2B-4D8E-A1F0-2B3C4D5E6F03");
constexpr Guid kEventsIid = Guid::FromString("3E1F7A20-6C2B-4D8E-A1F0-2B3C4D5E6F04");

// The sample shared by most tests. Its declaration order matters: tests read types and members by
// position, so anything inserted here shifts their indexes and the automatic dispatch ids.
std::shared_ptr<const TypeLibrary> BuildThingLibrary() {
  TypeLibraryBuilder b("Sample", kLibId);
  b.Enum("Shade").Constant("Red", Variant(std::int32_t{1})).Constant("Green", Variant(std::int32_t{2}));
  // Id, Flags and Help apply to the accessor declared just before them, so their place in the
  // chain decides what they describe. "_Thing" also names itself as a property type, which works
  // because names are looked up at Build.
  b.Interface("_Thing", kThingIid)
      .Get("LongProp", VT_I4)
      .Help("A number")
      .Let("LongProp", VT_I4)
      .Get("Tone", TypeRef::Named("Shade"))
      .Get("Parent", TypeRef::Named("_thing"))  // names resolve ignoring case
      .Set("Parent", TypeRef::Named("_Thing"), "New_Parent")
      .Get("Item", VT_VARIANT, {{.Name = "vntIndexKey", .Type = VT_VARIANT, .ByRef = true}})
      .Id(DISPID_VALUE)
      .Method("Run", {{.Name = "lngTimes", .Type = VT_I4}, {.Name = "vntHow", .Type = VT_VARIANT, .Optional = true}},
              VT_BOOL)
      .Flags(FUNCFLAG_FHIDDEN)
      .Flags(FUNCFLAG_FRESTRICTED)
      .Help("Runs it")
      .Get("NewEnum", VT_UNKNOWN)
      .Id(DISPID_NEWENUM)
      .Flags(FUNCFLAG_FRESTRICTED);
  // Same name as the interface above but for one more underscore, so a lookup has to match the
  // whole name.
  b.Interface("__Thing", kEventsIid, TypeKind::DispInterface).Method("Click", {});
  b.CoClass("Thing", kThingClsid)
      .Implements("_Thing")
      .Implements("__Thing", {.IsSource = true})
      .TypeFlags(TYPEFLAG_FCANCREATE)
      .TypeHelp("A sample thing");
  return b.Build();
}

TEST(TypeLibraryBuilderTest, ClassDeclaresItsInterfaceFromATable) {
  struct Row {
    const char* name;
    // Turns a table row into a member. The row type is local to this test, so the builder knows
    // nothing of it beyond what this method hands over.
    MemberDesc Desc() const {
      MemberDesc desc;
      desc.Name = name;
      desc.Kind = InvokeKind::PropertyGet;
      desc.Return = VT_I4;
      return desc;
    }
  };
  const Row rows[] = {{"Width"}, {"Height"}};
  TypeLibraryBuilder b("Sample", kLibId);
  b.Class("Box", kThingIid, kThingClsid, rows);
  auto lib = b.Build();
  // One Class call yields two types: the interface, named with a leading underscore, and the class
  // that has it as its default.
  ASSERT_EQ(lib->TypeCount(), 2u);
  const TypeInfoRef iface = lib->Find("_Box");
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->Id, kThingIid);
  ASSERT_EQ(iface->Members.size(), 2u);
  EXPECT_EQ(iface->Members[0].Name, "Width");
  EXPECT_EQ(iface->Members[1].Name, "Height");
  const TypeInfoRef cls = lib->Find("Box");
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->Id, kThingClsid);
  const TypeInfoRef byDefault = cls->DefaultInterface();
  ASSERT_TRUE(byDefault);
  EXPECT_EQ(byDefault->Name, "_Box");
}

TEST(TypeLibraryBuilderTest, KeepsTypesInOrder) {
  auto lib = BuildThingLibrary();
  EXPECT_EQ(lib->Name(), "Sample");
  EXPECT_EQ(lib->Id(), kLibId);
  ASSERT_EQ(lib->TypeCount(), 4u);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lib->TypeCount(); ++i) names.push_back(lib->TypeAt(i)->Name);
  EXPECT_THAT(names, ElementsAre("Shade", "_Thing", "__Thing", "Thing"));
  // Valid indexes are 0 to 3, so 4 is the first past the end and gives null rather than an error.
  EXPECT_EQ(lib->TypeAt(4), nullptr);
  EXPECT_EQ(lib->Find("THING")->Kind, TypeKind::CoClass);
  EXPECT_EQ(lib->Find("nothing"), nullptr);
  EXPECT_EQ(lib->FindById(kThingIid)->Name, "_Thing");
  EXPECT_EQ(lib->FindById(Guid{}), nullptr) << "the null id names no type";

  auto shade = lib->Find("Shade");
  EXPECT_EQ(shade->Kind, TypeKind::Enum);
  ASSERT_EQ(shade->Constants.size(), 2u);
  EXPECT_EQ(shade->Constants[1].Name, "Green");
  EXPECT_EQ(shade->Constants[1].Value.I4(), 2);
}

TEST(TypeLibraryBuilderTest, EachAccessorIsAMemberOfItsOwn) {
  auto thing = BuildThingLibrary()->Find("_Thing");
  struct Row {
    std::string name;
    InvokeKind kind;
    // Lets ElementsAre compare name and kind together, so a failure shows the whole sequence.
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  for (const MemberDesc& m : thing->Members) rows.push_back({m.Name, m.Kind});
  EXPECT_THAT(rows, ElementsAre(Row{"LongProp", InvokeKind::PropertyGet},
                                Row{"LongProp", InvokeKind::PropertyPut},
                                Row{"Tone", InvokeKind::PropertyGet},
                                Row{"Parent", InvokeKind::PropertyGet},
                                Row{"Parent", InvokeKind::PropertyPutRef},
                                Row{"Item", InvokeKind::PropertyGet},
                                Row{"Run", InvokeKind::Func},
                                Row{"NewEnum", InvokeKind::PropertyGet}));
  const MemberDesc& let = thing->Members[1];
  ASSERT_EQ(let.Params.size(), 1u);
  // Let was given no parameter name, so the builder supplies this one, with the property's own
  // type.
  EXPECT_EQ(let.Params[0].Name, "vData");
  EXPECT_EQ(let.Params[0].Type.Vt, VT_I4);
  EXPECT_EQ(thing->Members[4].Params[0].Name, "New_Parent");
}

TEST(TypeLibraryBuilderTest, AssignsDispatchIds) {
  auto thing = BuildThingLibrary()->Find("_Thing");
  // The kind is part of the lookup because a getter and a setter share a name. The result is
  // dereferenced at once, so the member must exist.
  auto idOf = [&](std::string_view name, InvokeKind kind) { return thing->FindMember(name, kind)->Id; };
  const DispId longGet = idOf("LongProp", InvokeKind::PropertyGet);
  EXPECT_EQ(idOf("longprop", InvokeKind::PropertyPut), longGet) << "accessors of one property share an id";
  EXPECT_EQ(idOf("Parent", InvokeKind::PropertyGet), idOf("Parent", InvokeKind::PropertyPutRef));
  EXPECT_EQ(idOf("Item", InvokeKind::PropertyGet), DISPID_VALUE);
  EXPECT_EQ(idOf("NewEnum", InvokeKind::PropertyGet), DISPID_NEWENUM);
  std::vector<std::int32_t> automatic;
  for (const MemberDesc& m : thing->Members) {
    // The placeholder for "no id given" must not survive Build.
    EXPECT_NE(m.Id, MemberDesc::kAutoDispId) << m.Name;
    if (m.Name != "Item" && m.Name != "NewEnum") automatic.push_back(Code(m.Id));
  }
  // Numbers go to properties and methods, not accessors: both LongProp accessors get the first,
  // Tone the next, both Parent accessors the third. Item has a given id and uses up no number, so
  // Run follows with 0x60020003.
  EXPECT_THAT(automatic, ElementsAre(0x60020000, 0x60020000, 0x60020001, 0x60020002, 0x60020002, 0x60020003));
}

TEST(TypeLibraryBuilderTest, GivenIdIsSharedWhicheverAccessorCarriesIt) {
  TypeLibraryBuilder b("Ids", kLibId);
  // The id 7 is attached to the getter, after the setter was declared without one, so the setter
  // can only get it by looking ahead.
  b.Interface("_Ids", kThingIid)
      .Let("Value", VT_I4)
      .Get("Value", VT_I4)
      .Id(DispId{7})
      .Get("Other", VT_I4)
      .Get("Taken", VT_I4)
      .Id(DispId{0x60020000});
  auto ids = b.Build()->Find("_Ids");
  EXPECT_EQ(ids->FindMember("Value", InvokeKind::PropertyPut)->Id, DispId{7});
  EXPECT_EQ(ids->FindMember("Value", InvokeKind::PropertyGet)->Id, DispId{7});
  // An automatic id keeps clear of one given later in the interface.
  EXPECT_EQ(ids->FindMember("Taken", InvokeKind::PropertyGet)->Id, DispId{0x60020000});
  // Other is the first member to need an automatic id and would get 0x60020000, had Taken not
  // claimed it. Given ids must therefore be collected before numbering begins.
  EXPECT_NE(ids->FindMember("Other", InvokeKind::PropertyGet)->Id, DispId{0x60020000});
}

TEST(TypeLibraryBuilderTest, ResolvesNamedTypes) {
  auto lib = BuildThingLibrary();
  auto thing = lib->Find("_Thing");
  auto tone = thing->Resolve(thing->FindMember("Tone", InvokeKind::PropertyGet)->Return);
  ASSERT_NE(tone, nullptr);
  EXPECT_EQ(tone->Kind, TypeKind::Enum);
  EXPECT_EQ(tone->Name, "Shade");
  auto parent = thing->Resolve(thing->FindMember("Parent", InvokeKind::PropertyGet)->Return);
  ASSERT_NE(parent, nullptr);
  // Compares addresses: "_thing" must lead to the very same description, not to an equal copy.
  EXPECT_EQ(parent.get(), thing.get());
  auto setParam = thing->FindMember("Parent", InvokeKind::PropertyPutRef)->Params[0].Type;
  EXPECT_EQ(thing->Resolve(setParam).get(), thing.get());
  EXPECT_EQ(thing->Resolve(TypeRef(VT_I4)), nullptr) << "a plain type code names no type";

  auto coclass = lib->Find("Thing");
  EXPECT_EQ(coclass->DefaultInterface().get(), thing.get());
  // The class implements two interfaces, and the source flag alone decides which of them is the
  // default returned.
  EXPECT_EQ(coclass->DefaultInterface(/*source=*/true)->Name, "__Thing");
}

TEST(TypeLibraryBuilderTest, KeepsFlagsAndHelp) {
  auto lib = BuildThingLibrary();
  auto thing = lib->Find("_Thing");
  const MemberDesc* run = thing->FindMember("RUN", InvokeKind::Func);
  ASSERT_NE(run, nullptr);
  // Two separate Flags calls add up; the second does not replace the first.
  EXPECT_EQ(run->Flags, FUNCFLAG_FHIDDEN | FUNCFLAG_FRESTRICTED);
  EXPECT_EQ(run->Help, "Runs it");
  EXPECT_EQ(run->Return.Vt, VT_BOOL);
  // Of Run's two parameters, vntHow is optional, which leaves one.
  EXPECT_EQ(run->RequiredParams(), 1u);
  EXPECT_TRUE(run->Params[1].Optional);
  EXPECT_EQ(thing->FindMember("LongProp", InvokeKind::PropertyGet)->Help, "A number");
  // Help was given after the getter, and unlike an id it is not shared with the setter.
  EXPECT_EQ(thing->FindMember("LongProp", InvokeKind::PropertyPut)->Help, "");
  EXPECT_EQ(thing->FindMember("Item", InvokeKind::PropertyGet)->Params[0].ByRef, true);
  EXPECT_EQ(thing->FindMember("Run", InvokeKind::PropertyGet), nullptr);

  EXPECT_EQ(thing->Kind, TypeKind::Interface);
  // Masked, so that other flags may be set as well, but both of these must be present.
  EXPECT_EQ(thing->Flags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
  auto events = lib->Find("__Thing");
  EXPECT_EQ(events->Kind, TypeKind::DispInterface);
  EXPECT_EQ(events->Flags & TYPEFLAG_FDUAL, 0u);
  auto coclass = lib->Find("Thing");
  // Compared whole, without a mask: a class carries just the flags it was given.
  EXPECT_EQ(coclass->Flags, TYPEFLAG_FCANCREATE);
  EXPECT_EQ(coclass->Help, "A sample thing");
  EXPECT_EQ(coclass->Id, kThingClsid);
}

TEST(TypeLibraryBuilderTest, DescriptionKeepsItsLibraryAlive) {
  // The only shared pointer to the library is a temporary that ends with this statement.
  TypeInfoRef thing = BuildThingLibrary()->Find("_Thing");
  // The library itself is gone from here; the description holds it.
  ASSERT_NE(thing->Library, nullptr);
  EXPECT_EQ(thing->Library->Name(), "Sample");
  // Tone's type is another entry of the library, so this fails unless the whole library is still
  // there, not just this one description.
  EXPECT_EQ(thing->Resolve(thing->FindMember("Tone", InvokeKind::PropertyGet)->Return)->Name, "Shade");
}

TEST(TypeLibraryBuilderTest, RefusesWhatItCannotResolve) {
  {
    TypeLibraryBuilder b("Bad", kLibId);
    b.Interface("_Bad", kThingIid).Get("Child", TypeRef::Named("Missing"));
    // Only Build runs inside FailureOf; the declaration above it must be accepted without an
    // error.
    AutomationError e = FailureOf([&] { (void)b.Build(); });
    EXPECT_EQ(e.Number(), kErrInvalidProcedureCall);
    EXPECT_THAT(e.Description(), HasSubstr("Missing"));
  }
  {
    TypeLibraryBuilder b("Bad", kLibId);
    // Parameter types are looked up as return types are.
    b.Interface("_Bad", kThingIid).Method("Take", {{.Name = "objWhat", .Type = TypeRef::Named("Nowhere")}});
    EXPECT_THAT(FailureOf([&] { (void)b.Build(); }).Description(), HasSubstr("Nowhere"));
  }
  {
    TypeLibraryBuilder b("Bad", kLibId);
    b.CoClass("Bad", kThingClsid).Implements("_Absent");
    EXPECT_THAT(FailureOf([&] { (void)b.Build(); }).Description(), HasSubstr("_Absent"));
  }
  {
    TypeLibraryBuilder b("Bad", kLibId);
    b.Interface("_Twice", kThingIid);
    // The ids differ, so the clash is in the name alone, and names are equal when they differ only
    // in case. The error quotes the second spelling.
    b.Interface("_TWICE", kEventsIid);
    AutomationError e = FailureOf([&] { (void)b.Build(); });
    EXPECT_EQ(e.Number(), kErrInvalidProcedureCall);
    EXPECT_THAT(e.Description(), HasSubstr("_TWICE"));
  }
  {
    TypeLibraryBuilder b("Bad", kLibId);
    // Accessors of one property may share an id, but A and B are different properties.
    b.Interface("_Clash", kThingIid).Get("A", VT_I4).Id(DispId{1}).Get("B", VT_I4).Id(DispId{1});
    AutomationError e = FailureOf([&] { (void)b.Build(); });
    EXPECT_EQ(e.Number(), kErrInvalidProcedureCall);
    EXPECT_THAT(e.Description(), HasSubstr("B"));
  }
  {
    TypeLibraryBuilder b("Bad", kLibId);
    // With no member declared yet, Id and Help have nothing to apply to, so they fail at the call
    // itself and do not wait for Build.
    auto& t = b.Interface("_Empty", kThingIid);
    EXPECT_EQ(FailureOf([&] { t.Id(DispId{1}); }).Number(), kErrInvalidProcedureCall);
    EXPECT_EQ(FailureOf([&] { t.Help("x"); }).Number(), kErrInvalidProcedureCall);
  }
}

}  // namespace
}  // namespace glimmeter::automation
