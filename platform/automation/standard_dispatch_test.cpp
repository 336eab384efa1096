/*
 * Checks late-bound calls from both ends: raw Invoke, whose argument lists run last first, and
 * helpers such as CallByName and BoundMember, which take arguments in declaration order. The
 * fixture tests share one type library, built on first use, and call an object whose handlers
 * record or compute from what reaches them. Other tests build small libraries and bind handlers of
 * their own, or declare a class by a member table. In each case the library is built first, a
 * DispatchClass is made from its descriptions, and objects are created on that class. Several
 * tests end by reading the reference count, to show that calls give back what they took.
 */
#include "platform/automation/standard_dispatch.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/collection.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/test_support.h"

namespace glimmeter::automation {
namespace {

using testing_support::FailureOf;
using testing_support::RefsOf;

using ::testing::ElementsAre;

// These few ids serve many of the small libraries below as well. Each test looks its types up by
// name in its own library, so the reuse does not mix them.
constexpr Guid kLibId = Guid::FromString("F85B7B9C-ECD2-403B-B47D-490CB5FA2F5D");
constexpr Guid kIidThing = Guid::FromString("F85B7B9C-ECD2-403B-B47D-490CB5FA2F5E");
constexpr Guid kClsidThing = Guid::FromString("F85B7B9C-ECD2-403B-B47D-490CB5FA2F5F");
constexpr Guid kIidHidden = Guid::FromString("F85B7B9C-ECD2-403B-B47D-490CB5FA2F60");

// Read as a signed 32-bit number this is -2147211505, which is what Number() gives for it. Unlike
// 0x800A0183, which comes back as 387, it is not reduced to a short number.
constexpr HResult kUnknownError = MakeStatus(0x8004270F);

// A let that takes an index and the value, the value declared last.
MemberDesc IndexedLet(std::string name, DispId id) {
  MemberDesc m;
  m.Name = std::move(name);
  // The get and the let of one property share an id, and the kind of the call picks between them.
  // For Item both carry DISPID_VALUE.
  m.Id = id;
  m.Kind = InvokeKind::PropertyPut;
  // The index is a VARIANT and arrives as passed, while the value is declared a Long: a put of "5"
  // under "key" reaches the handler as "key" and the number 5.
  m.Params = {{.Name = "vntIndexKey", .Type = VT_VARIANT, .ByRef = true}, {.Name = "vData", .Type = VT_I4}};
  return m;
}

// A let whose index may be left out.
MemberDesc OptionallyIndexedLet(std::string name) {
  // No id is set here, so callers ask for it by name once the library is built.
  MemberDesc m;
  m.Name = std::move(name);
  m.Kind = InvokeKind::PropertyPut;
  // A required value after an optional index means that a lone argument cannot simply fill the
  // first slot: a put of just "5" has to land in vData and leave vntIndex missing.
  m.Params = {{.Name = "vntIndex", .Type = VT_VARIANT, .Optional = true}, {.Name = "vData", .Type = VT_I4}};
  return m;
}

// Id and Flags act on the member added just before them, so their place in the chain matters: the
// first Id makes Item's get the default member, the second marks NewEnum. Unbound is declared here
// but gets no handler in cThing::Class, which is how a call to it comes to answer E_NOTIMPL.
std::shared_ptr<const TypeLibrary> BuildLibrary() {
  TypeLibraryBuilder b("ThingLib", kLibId);
  std::vector<ParamDesc> twelve;
  // Gives Sum the parameters lng1 to lng12, enough to go past the arguments that a call keeps
  // inline.
  for (int i = 1; i <= 12; ++i) twelve.push_back({.Name = "lng" + std::to_string(i), .Type = VT_I4});
  b.Interface("_cThing", kIidThing)
      .Get("LongProp", VT_I4)
      .Let("LongProp", VT_I4)
      .Get("StrProp", VT_BSTR)
      .Method("Twice", {{.Name = "lngValue", .Type = VT_I4, .ByRef = true}})
      .Method("Swap", {{.Name = "vntA", .Type = VT_VARIANT, .ByRef = true}, {.Name = "vntB", .Type = VT_VARIANT, .ByRef = true}})
      .Method("Take", {{.Name = "strText", .Type = VT_BSTR}, {.Name = "vntExtra", .Type = VT_VARIANT, .Optional = true},
                       {.Name = "intCount", .Type = VT_I2, .Optional = true}})
      .Get("Item", VT_I4, {{.Name = "vntIndexKey", .Type = VT_VARIANT, .ByRef = true}})
      .Id(DISPID_VALUE)
      .Member(IndexedLet("Item", DISPID_VALUE))
      .Member(OptionallyIndexedLet("Setting"))
      .Method("Fail", {{.Name = "lngNumber", .Type = VT_I4}})
      .Method("Refuse", {{.Name = "lngNumber", .Type = VT_I4}})
      .Method("Sum", twelve, VT_I4)
      .Method("DropHolder", {})
      .Method("Unbound", {})
      .Method("Echo", {{.Name = "vntAny", .Type = VT_VARIANT, .ByRef = true}}, VT_VARIANT)
      .Get("NewEnum", VT_UNKNOWN)
      .Id(DISPID_NEWENUM)
      .Flags(FUNCFLAG_FHIDDEN);
  // The class name that type names and GetClassInfo report comes from this entry. The _Hidden
  // interface below gets no such entry, so classes built on it can show what happens without a
  // class name.
  b.CoClass("cThing", kClsidThing).Implements("_cThing");
  b.Interface("_Hidden", kIidHidden).Get("Value", VT_I4);
  return b.Build();
}

// The library is built once and shared, so each Find of one name leads to the same description.
// The type information tests rely on that when they compare addresses and owners.
const std::shared_ptr<const TypeLibrary>& Library() {
  static const auto lib = BuildLibrary();
  return lib;
}

// A class written the standard way; it records the arguments it was given.
class cThing : public DispatchObject {
 public:
  // The class is built on first use and then shared by every cThing. Handlers take the object as
  // their first argument and capture nothing, so one set serves all instances. Each On must name a
  // member that the interface declares with that same kind.
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      DispatchClass c(Library()->Find("_cThing"), Library()->Find("cThing"));
      c.On<cThing>("LongProp", InvokeKind::PropertyGet, [](cThing& s, CallArgs&) { return Variant(s.m_Long); });
      c.On<cThing>("LongProp", InvokeKind::PropertyPut, [](cThing& s, CallArgs& a) {
        // The argument has been converted to the declared Long before the handler runs, so I4()
        // can be used without a check: a put of the string "12" stores 12.
        s.m_Long = a[0].I4();
        return Variant();
      });
      c.On<cThing>("StrProp", InvokeKind::PropertyGet, [](cThing&, CallArgs&) {
        Raise(kUnknownError, "cThing:StrProp Property Get", "An unknown error has occurred!");
        // Raise throws, so this is not reached. It gives the lambda its Variant return type, which
        // the Fail handler below spells out instead.
        return Variant();
      });
      c.On<cThing>("Twice", InvokeKind::Func, [](cThing&, CallArgs& a) {
        // StoreThrough writes to whatever the argument refers to. A caller's Long of 21 becomes
        // 42, but when the argument had to be converted, the write ends in the temporary copy.
        a[0].StoreThrough(Variant(a[0].I4() * 2));
        return Variant();
      });
      c.On<cThing>("Swap", InvokeKind::Func, [](cThing&, CallArgs& a) {
        // The first value must be copied out before anything is stored: the next line overwrites
        // the storage that a[0] refers to, and without the copy both ends would hold the second
        // value.
        Variant first = a[0].Value();
        a[0].StoreThrough(a[1]);
        a[1].StoreThrough(first);
        return Variant();
      });
      c.On<cThing>("Take", InvokeKind::Func, [](cThing& s, CallArgs& a) {
        // Keeps copies of all three declared slots, so a test can look at them after the call,
        // including those that the caller left out.
        s.m_Seen.assign({a[0], a[1], a[2]});
        return Variant();
      });
      c.On<cThing>("Item", InvokeKind::PropertyGet,
                   [](cThing&, CallArgs& a) { return Variant(a[0].ToInt32() * 10); });
      c.On<cThing>("Item", InvokeKind::PropertyPut, [](cThing& s, CallArgs& a) {
        // Slots follow the declaration, index first and value second, although a raw put lists the
        // value first.
        s.m_Seen.assign({a[0], a[1]});
        return Variant();
      });
      c.On<cThing>("Setting", InvokeKind::PropertyPut, [](cThing& s, CallArgs& a) {
        s.m_Seen.assign({a[0], a[1]});
        return Variant();
      });
      c.On<cThing>("Fail", InvokeKind::Func, [](cThing&, CallArgs& a) -> Variant { Raise(a[0].I4()); });
      // Fails as Fail does, by returning the failure instead of throwing it.
      c.On<cThing>("Refuse", InvokeKind::Func, [](cThing&, CallArgs& a) {
        // Fail hands the error to the call and gives back a Variant for the handler to return.
        // With no description given, the caller gets the standard text of the number, as with a
        // bare Raise.
        return a.Fail(AutomationError(a[0].I4(), "cThing:Refuse", {}));
      });
      c.On<cThing>("Sum", InvokeKind::Func, [](cThing&, CallArgs& a) {
        std::int32_t sum = 0;
        // Count() covers the declared parameters; the values 1 to 12 give 78.
        for (std::size_t i = 0; i < a.Count(); ++i) sum += a[i].I4();
        return Variant(sum);
      });
      c.On<cThing>("DropHolder", InvokeKind::Func, [](cThing& s, CallArgs&) {
        // This may release the last reference from outside. The read of m_Long on the next line
        // then works only because the running call holds a reference of its own.
        s.m_Holder->Reset();
        return Variant(s.m_Long);  // still alive here
      });
      // Returns the argument just as it came, a reference if the caller passed one. The call has
      // to resolve it, so that the result does not point into the caller's storage.
      c.On<cThing>("Echo", InvokeKind::Func, [](cThing&, CallArgs& a) { return a[0]; });
      c.On<cThing>("NewEnum", InvokeKind::PropertyGet, [](cThing& s, CallArgs&) {
        // Builds a new collection of the numbers 1 to m_Long for each request. With m_Long at 0 it
        // is empty, and enumerating it yields no items.
        ComPtr<Collection> col = Collection::Create();
        for (std::int32_t i = 1; i <= s.m_Long; ++i) col->Add(Variant(i));
        return Variant::FromUnknown(col->NewEnum().Get());
      });
      return c;
    }();
    return cls;
  }

  // Without a module the object is counted nowhere. With one, the module stays busy until the
  // object is destroyed, so the module must outlive it.
  explicit cThing(ModuleCount* module = nullptr) : DispatchObject(Class(), module) {}

  // Holds LongProp's value, and is also the number of items NewEnum lists and the value DropHolder
  // reads after the release.
  std::int32_t m_Long = 0;
  // The arguments of the last recording call, in declaration order. It is not emptied between
  // calls, so a test that wants to show that no handler ran clears it first.
  std::vector<Variant> m_Seen;
  // Points at a ComPtr that belongs to the test, and must be set before DropHolder is called.
  ComPtr<Dispatch>* m_Holder = nullptr;
};

// An object that answers calls but gives no type information and no class.
class Hidden : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      // The null class and TypeInfo::Hidden do separate things: without a class there is no
      // ProvideClassInfo to query for, and Hidden makes GetTypeInfo answer E_NOTIMPL. Names still
      // resolve, because the dispatch class itself keeps the interface description.
      DispatchClass c(Library()->Find("_Hidden"), nullptr, DispatchClass::TypeInfo::Hidden);
      c.On<Hidden>("Value", InvokeKind::PropertyGet, [](Hidden&, CallArgs&) { return Variant(std::int32_t{7}); });
      return c;
    }();
    return cls;
  }
  Hidden() : DispatchObject(Class()) {}
};

DispId IdOf(Dispatch* obj, std::string_view name) {
  DispId id = DISPID_UNKNOWN;
  // EXPECT is used since an ASSERT cannot return from a function that gives back a value. On a
  // failed lookup the test is marked failed and goes on with the id that the lookup left.
  EXPECT_EQ(obj->GetIDsOfNames(name, &id), S_OK) << name;
  return id;
}

// One raw Invoke, arguments already last first.
struct RawCall {
  // Fields start in states a call can be seen to change, and the whole record is returned so that
  // one call can be checked from several sides.
  HResult Status = S_OK;
  Variant Result;
  ExcepInfo Info;
  // A value that no argument index takes here, so a test can tell that Invoke reported no
  // argument; 0 would be a real answer, the first entry of the list.
  std::uint32_t ArgErr = 0xFFFFFFFFu;
};
RawCall Invoke(Dispatch* obj, DispId id, InvokeFlags flags, std::vector<Variant> lastFirst,
               std::vector<DispId> named = {}) {
  // The argument list was taken by value, so a call cannot alter the caller's list, though
  // by-reference Variants in it still lead to the caller's storage. For a put, named must hold
  // DISPID_PROPERTYPUT, which marks the first entry as the value.
  RawCall call;
  DispParams params{lastFirst, named};
  call.Status = obj->Invoke(id, flags, params, &call.Result, &call.Info, &call.ArgErr);
  return call;
}

class StandardDispatchTest : public ::testing::Test {
 protected:
  // Each test gets a new object, with m_Long at 0 and nothing recorded, so no test sees what
  // another one stored.
  ComPtr<cThing> m_Thing = MakeObject<cThing>();
  // Gives a borrowed pointer through m_Thing, so it is not to be used once a test has reset
  // m_Thing.
  Dispatch* Obj() { return m_Thing->AsDispatch(); }
};

TEST_F(StandardDispatchTest, NamesResolveIgnoringCase) {
  const DispId id = IdOf(Obj(), "LongProp");
  for (const char* spelling : {"longprop", "LONGPROP", "lOnGpRoP"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(IdOf(Obj(), spelling), id);
  }
  EXPECT_EQ(IdOf(Obj(), "item"), DISPID_VALUE);
  // Starts zeroed, not as DISPID_UNKNOWN, so the check below shows that a failed lookup writes its
  // out value. "LongPro" is a real name cut short by one letter and must not match as a prefix.
  DispId missing{};
  EXPECT_EQ(Obj()->GetIDsOfNames("LongPro", &missing), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(missing, DISPID_UNKNOWN);
  EXPECT_EQ(Obj()->GetIDsOfNames("LongProp", nullptr), E_POINTER);
  // The helper turns the same failed lookup into a numbered error and throws it; FailureOf catches
  // that and returns it.
  EXPECT_EQ(FailureOf([&] { GetProperty(Obj(), "Nope"); }).Number(), kErrMemberNotFound);
}

// Small interfaces are scanned and large ones hashed; names resolve alike.
TEST(StandardDispatchClass, NamesResolveInNarrowAndWideInterfaces) {
  // Each property adds a get and a let, so these counts give 2, 16, 18, 32, 34 and 80 members.
  for (int properties : {1, 8, 9, 16, 17, 40}) {
    SCOPED_TRACE(properties);
    TypeLibraryBuilder b("Wide", kLibId);
    auto& wide = b.Interface("_Wide", kIidHidden);
    for (int i = 1; i <= properties; ++i)
      wide.Get("Prop" + std::to_string(i), VT_I4).Let("Prop" + std::to_string(i), VT_I4);
    const auto lib = b.Build();
    const TypeInfoRef desc = lib->Find("_Wide");
    // No handlers are bound, since looking up a name needs only the interface's description.
    const DispatchClass cls(desc, nullptr);
    for (int i = 1; i <= properties; ++i) {
      DispId id{};
      ASSERT_EQ(cls.IdOfName("PROP" + std::to_string(i), &id), S_OK);
      // Members stand in the order they were added, get then let, so property i has its get at 2 *
      // (i - 1): property 3 is at index 4.
      EXPECT_EQ(id, desc->Members[static_cast<std::size_t>(2 * (i - 1))].Id);
    }
    DispId id{};
    // As long as the real names Prop1 to Prop9 and different only in its last character, while
    // "Prop" below is the beginning of all of them.
    EXPECT_EQ(cls.IdOfName("Prop0", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(cls.IdOfName("Prop", &id), DISP_E_UNKNOWNNAME);
  }
}

TEST(StandardDispatchClass, NamesOfEveryLengthResolveAndNearMissesDoNot) {
  // Lengths around the widths the bytes are compared in.
  const std::vector<std::string> names = {"A",         "Abc",        "Abcd",        "Abcdefg",
                                          "Abcdefgh",  "Abcdefghi",  "Abcdefghijklmno",
                                          "Abcdefghijklmnop", "Abcdefghijklmnopq", "Abcdefghijklmnopqrstuvwx",
                                          "X1",        "Ab1d",       "Ab_def1",     "Ab_defghij2"};
  TypeLibraryBuilder b("Names", kLibId);
  auto& iface = b.Interface("_Names", kIidHidden);
  // One member for each name, so names[k] and Members[k] belong together in the checks below.
  for (const std::string& n : names) iface.Get(n, VT_I4);
  const auto lib = b.Build();
  const TypeInfoRef desc = lib->Find("_Names");
  const DispatchClass cls(desc, nullptr);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    SCOPED_TRACE(name);
    std::string upper = name;
    // Upper-cases the letters a to z only and leaves digits and '_' alone, so the spelling differs
    // from the name in nothing but case.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const std::string& spelling : {name, upper}) {
      DispId id{};
      ASSERT_EQ(cls.IdOfName(spelling, &id), S_OK) << spelling;
      EXPECT_EQ(id, desc->Members[k].Id);
    }
    // One letter off anywhere: at the start, in the middle, at the end and
    // on either side of each width the bytes are compared in.
    for (std::size_t at = 0; at < name.size(); ++at) {
      // Writing '_' over a '_' would give the name itself, which does resolve.
      if (name[at] == '_') continue;
      std::string miss = name;
      miss[at] = '_';
      DispId id{};
      EXPECT_EQ(cls.IdOfName(miss, &id), DISP_E_UNKNOWNNAME) << miss;
    }
    // Cut short by one, or one longer: the same first bytes.
    for (const std::string& other : {name.substr(0, name.size() - 1), name + "z"}) {
      // Some names are others cut short: "Abcdefghi" without its last letter is "Abcdefgh", which
      // is listed too and rightly resolves. Such cases are skipped, and so is the nothing that is
      // left of "A".
      if (std::find(names.begin(), names.end(), other) != names.end() || other.empty()) continue;
      DispId id{};
      EXPECT_EQ(cls.IdOfName(other, &id), DISP_E_UNKNOWNNAME) << other;
    }
    // A digit or '_' off by the bit that tells a letter's case is no letter
    // in another case.
    for (std::size_t at = 0; at < name.size(); ++at) {
      if (std::isalpha(static_cast<unsigned char>(name[at]))) continue;
      std::string miss = name;
      // '1' is 0x31 and becomes 0x11, '_' is 0x5F and becomes 0x7F. A comparison that ignored this
      // bit for every byte, and not just for letters, would wrongly match here.
      miss[at] = static_cast<char>(miss[at] ^ 0x20);
      DispId id{};
      EXPECT_EQ(cls.IdOfName(miss, &id), DISP_E_UNKNOWNNAME) << at;
    }
  }
}

TEST(StandardDispatchClass, MembersAreFoundByIdsCloseTogetherOrFarApart) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> absent;
  };
  std::vector<std::int32_t> wide;  // more members than a scan covers, far apart
  // Gives ids from -900,000 to 1,000,000 in steps of 100,000. The absent ids tried with them lie
  // one past the first id and one step beyond the last.
  for (std::int32_t i = 0; i < 20; ++i) wide.push_back(i * 100'000 - 900'000);
  // The absent ids lie in gaps, next to present ids, and outside the range. In the first case the
  // ids run from -4 to 3 with -3, -2 and -1 unused, so being within the range is not enough. In
  // the last, the distance between the two ids is 4,294,967,294, more than a signed 32-bit
  // difference can hold.
  const Case cases[] = {
      {"close, negative among them", {0, 1, 2, 3, -4}, {-3, -5, 4, 5, -1, 0x7FFFFFF0}},
      {"one member", {0x60020000}, {0x60020001, 0x6001FFFF, 0}},
      {"far apart", {1, 1'000'000, -5, 0x60020000}, {2, 0, 999'999, -4}},
      {"many far apart", wide, {1, -899'999, 1'100'000}},
      {"the ends of the range", {INT32_MIN, INT32_MAX - 1}, {0, INT32_MIN + 1, INT32_MAX - 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypeLibraryBuilder b("Ids", kLibId);
    auto& iface = b.Interface("_Ids", kIidHidden);
    // Id follows its Get at once, since it applies to the member last added.
    for (std::size_t k = 0; k < c.ids.size(); ++k) iface.Get(std::string("P").append(std::to_string(k)), VT_I4).Id(DispId{c.ids[k]});
    const auto lib = b.Build();
    struct Obj : DispatchObject {
      explicit Obj(const DispatchClass& k) : DispatchObject(k) {}
    };
    DispatchClass cls(lib->Find("_Ids"), nullptr);
    // Each handler returns its own id, so a lookup that landed on a neighbouring member would show
    // as a wrong number and not pass as S_OK.
    for (std::size_t k = 0; k < c.ids.size(); ++k)
      cls.On<Obj>(std::string("P").append(std::to_string(k)), InvokeKind::PropertyGet,
                  [id = c.ids[k]](Obj&, CallArgs&) { return Variant(id); });
    // Adopt takes over the reference that a new object starts with instead of adding one. The
    // object is declared after cls and so is destroyed before the class it was built on.
    ComPtr<Obj> obj = ComPtr<Obj>::Adopt(new Obj(cls));
    for (std::int32_t id : c.ids) {
      RawCall raw = Invoke(obj->AsDispatch(), DispId{id}, DISPATCH_PROPERTYGET, {});
      ASSERT_EQ(raw.Status, S_OK) << id;
      EXPECT_EQ(raw.Result.I4(), id);
    }
    // The interface has members, yet none with this id, so the answer must be
    // DISP_E_MEMBERNOTFOUND and not another member's value.
    for (std::int32_t id : c.absent)
      EXPECT_EQ(Invoke(obj->AsDispatch(), DispId{id}, DISPATCH_PROPERTYGET, {}).Status, DISP_E_MEMBERNOTFOUND) << id;
  }
}

// A read answers alike whether the result it writes is empty, holds a
// value to keep until the call is done, or is not asked for: a value (one
// that refers to the object's storage resolved), a returned or a thrown
// failure. A failed read leaves the result as it was.
TEST(StandardDispatchClass, ReadsAnswerAlikeWhateverTheResultHolds) {
  TypeLibraryBuilder b("Reads", kLibId);
  b.Interface("_Reads", kIidHidden)
      .Get("Value", VT_VARIANT)
      .Get("Ref", VT_VARIANT)
      .Get("Refused", VT_I4)
      .Get("Thrown", VT_I4)
      .Get("Std", VT_I4);
  const auto lib = b.Build();
  struct Reads : DispatchObject {
    explicit Reads(const DispatchClass& k) : DispatchObject(k) {}
    std::int32_t m_Long = 5;
  };
  DispatchClass cls(lib->Find("_Reads"), nullptr);
  cls.On<Reads>("Value", InvokeKind::PropertyGet, [](Reads& s, CallArgs&) { return Variant(s.m_Long); });
  // Returns a reference into the object itself. If that reached the caller, a later change to
  // m_Long, or the object's end, would show through a result meant to be a value.
  cls.On<Reads>("Ref", InvokeKind::PropertyGet, [](Reads& s, CallArgs&) { return Variant::ByRef(&s.m_Long); });
  cls.On<Reads>("Refused", InvokeKind::PropertyGet,
                [](Reads&, CallArgs& a) { return a.Fail(AutomationError(5, "Reads", "refused")); });
  cls.On<Reads>("Thrown", InvokeKind::PropertyGet, [](Reads&, CallArgs&) -> Variant { Raise(6, "Reads", "thrown"); });
  // An exception that is no AutomationError must not leave Invoke either. It is reported as error
  // 440 with the text of what().
  cls.On<Reads>("Std", InvokeKind::PropertyGet,
                [](Reads&, CallArgs&) -> Variant { throw std::runtime_error("std"); });
  ComPtr<Reads> obj = ComPtr<Reads>::Adopt(new Reads(cls));
  Dispatch* disp = obj->AsDispatch();

  const struct {
    const char* member;
    std::int32_t number;  // 0: the read gives 5
    const char* text;
  } cases[] = {
      {"Value", 0, ""}, {"Ref", 0, ""}, {"Refused", 5, "refused"}, {"Thrown", 6, "thrown"}, {"Std", 440, "std"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The id is looked up once, while TryGet below resolves the name itself; both ways must end
    // alike.
    const DispId id = IdOf(disp, c.member);
    for (const char* held : {"", "old"}) {
      SCOPED_TRACE(held);
      const Variant before = *held ? Variant(held) : Variant();
      Variant result = before;
      ExcepInfo info;
      DispParams none{{}, {}};
      const HResult hr = disp->Invoke(id, DISPATCH_PROPERTYGET, none, &result, &info, nullptr);
      // The same read again through BoundMember, from the same starting content. It returns the
      // failure as an optional where Invoke reports it through a status and an ExcepInfo.
      Variant tried = before;
      const std::optional<AutomationError> failed = BoundMember(disp, c.member).TryGet(tried);
      if (c.number == 0) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(result.Type(), VT_I4) << "a value, not a reference";
        EXPECT_EQ(result.I4(), 5);
        EXPECT_FALSE(failed.has_value());
        EXPECT_EQ(tried.Type(), VT_I4);
        EXPECT_EQ(tried.I4(), 5);
        continue;
      }
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
      // ExcepInfo carries the number in its status form, so the expected number is converted
      // before comparing. TryGet's error gives the number itself.
      EXPECT_EQ(info.Scode, NumberToStatus(c.number));
      EXPECT_EQ(info.Description, c.text);
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(failed->Number(), c.number);
      EXPECT_EQ(failed->Description(), c.text);
      for (const Variant* left : {&result, &tried}) {
        EXPECT_EQ(left->Type(), before.Type()) << "a failed read leaves the result as it was";
        if (*held) {
          EXPECT_EQ(left->Bstr(), held);
        }
      }
    }
    // No result asked for: the status alone.
    ExcepInfo info;
    DispParams none{{}, {}};
    // With a null result pointer the handler still runs, and a failure still fills in the
    // ExcepInfo.
    EXPECT_EQ(disp->Invoke(id, DISPATCH_PROPERTYGET, none, nullptr, &info, nullptr),
              c.number == 0 ? S_OK : DISP_E_EXCEPTION);
    EXPECT_EQ(info.Description, c.text);
  }
  EXPECT_EQ(RefsOf(disp), 1u) << "every call gave its reference back";
}

TEST(StandardDispatchClass, AOneValueParameterGetsTheValueNotTheCallersStorage) {
  TypeLibraryBuilder b("Picks", kLibId);
  b.Interface("_Picks", kIidHidden).Get("Pick", VT_VARIANT, {{.Name = "Index", .Type = VT_VARIANT}});
  const auto lib = b.Build();
  struct Picks : DispatchObject {
    explicit Picks(const DispatchClass& k) : DispatchObject(k) {}
    Variant m_Seen;
  };
  DispatchClass cls(lib->Find("_Picks"), nullptr);
  // The handler answers twice its Long and then writes over its argument.
  cls.On<Picks>("Pick", InvokeKind::PropertyGet, [](Picks& s, CallArgs& a) {
    // Kept so the test can see after the call what form the argument arrived in.
    s.m_Seen = a[0];
    if (a[0].TypeCode() != VT_I4) return a.Fail(AutomationError(13, "Picks", "not a Long"));
    // Worked out before the argument is overwritten, as the next line replaces the Long that it is
    // read from.
    Variant twice(a[0].I4() * 2);
    // Assigns to the slot itself, where StoreThrough would write to what it refers to. As the
    // parameter is not declared by reference, this must not reach index, cell or args.
    a[0] = Variant("overwritten");
    return twice;
  });
  ComPtr<Picks> obj = ComPtr<Picks>::Adopt(new Picks(cls));
  Dispatch* disp = obj->AsDispatch();

  // index and cell both hold 4, so the cases that pass a number, directly or by reference, must
  // all give 8. The string "4" is not converted, because a VARIANT parameter takes it as it is.
  std::int32_t index = 4;
  Variant cell(std::int32_t{4});
  const struct {
    const char* name;
    Variant arg;
    bool fails;
  } cases[] = {
      {"a reference to a Long", Variant::ByRef(&index), false},
      {"a Long", Variant(std::int32_t{4}), false},
      {"a reference to a variant", Variant::ByRef(&cell), false},
      {"a string", Variant("4"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* held : {"", "old"}) {
      SCOPED_TRACE(held);
      Variant result = *held ? Variant(held) : Variant();
      // A fresh list for each call, so a change made by one call could not hide in the next one's
      // check.
      Variant args[] = {c.arg};
      ExcepInfo info;
      DispParams params{args, {}};
      // Asks for method and property get together, as late-bound calls do.
      const HResult hr =
          disp->Invoke(IdOf(disp, "Pick"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &result, &info, nullptr);
      EXPECT_FALSE(obj->m_Seen.IsByRef()) << "the handler gets a value";
      EXPECT_EQ(index, 4) << "the caller's Long is not written";
      EXPECT_EQ(cell.I4(), 4);
      EXPECT_EQ(args[0].Type(), c.arg.Type()) << "nor the caller's argument";
      if (c.fails) {
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(info.Description, "not a Long");
        EXPECT_EQ(result.Type(), *held ? VT_BSTR : VT_EMPTY) << "a failed call leaves the result as it was";
      } else {
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(result.Type(), VT_I4);
        EXPECT_EQ(result.I4(), 8);
      }
    }
  }
  EXPECT_EQ(RefsOf(disp), 1u) << "every call gave its reference back";
}

TEST_F(StandardDispatchTest, AResultThatAnArgumentReachesGetsTheCallsValue) {
  // Swap stores through both references, one of them the result itself,
  // and returns nothing: the result is what the call returned, and the value
  // stored into it before is released, not lost.
  Variant result;
  // Being filled, this shows that the swap took place: it ends empty because it received what
  // result held at the start.
  Variant other("text");
  Variant args[] = {Variant::ByRef(&other), Variant::ByRef(&result)};  // last first
  DispParams params{args, {}};
  ExcepInfo info;
  // Read in declaration order the arguments are result, then other. Swap first copies the empty
  // result, stores "text" into it, and stores the empty value into other. Then the handler's own
  // empty return value replaces the "text", so both end empty.
  ASSERT_EQ(Obj()->Invoke(IdOf(Obj(), "Swap"), DISPATCH_METHOD, params, &result, &info, nullptr), S_OK);
  EXPECT_EQ(result.Type(), VT_EMPTY);
  EXPECT_EQ(other.Type(), VT_EMPTY);
  // A failed call leaves an empty result empty and usable.
  RawCall failed = Invoke(Obj(), IdOf(Obj(), "Fail"), DISPATCH_METHOD, {Variant(std::int32_t{5})});
  EXPECT_EQ(failed.Status, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.Result.Type(), VT_EMPTY);
  failed.Result = Variant("after");
  EXPECT_EQ(failed.Result.Bstr(), "after");
}

TEST_F(StandardDispatchTest, ByReferenceArgumentsFlowBack) {
  std::int32_t n = 21;
  // The reference is to a Long, as lngValue is declared, so the handler works directly on n.
  Variant args[] = {Variant::ByRef(&n)};
  CallByName(Obj(), "Twice", args);
  EXPECT_EQ(n, 42);

  // A variant holding the number, passed by reference, is the storage too.
  Variant holder(std::int32_t{5});
  Variant viaVariant[] = {Variant::ByRef(&holder)};
  CallByName(Obj(), "Twice", viaVariant);
  EXPECT_EQ(holder.I4(), 10);

  // Of another type it arrives as a converted copy: nothing flows back.
  std::int16_t small = 3;
  // A 16-bit integer is not the declared Long, so the handler doubles a converted copy to 6 and
  // small keeps its 3.
  Variant other[] = {Variant::ByRef(&small)};
  CallByName(Obj(), "Twice", other);
  EXPECT_EQ(small, 3);
  std::int32_t byValue = 4;
  Variant plain[] = {Variant(byValue)};
  CallByName(Obj(), "Twice", plain);
  EXPECT_EQ(byValue, 4);

  // A result never refers to the caller's storage, even when the handler
  // hands back the reference it was given.
  Variant echo[] = {Variant::ByRef(&n)};
  // Echo returns the reference to n, which the first call left at 42, and the caller must get a
  // plain Long.
  Variant result = CallByName(Obj(), "Echo", echo);
  EXPECT_EQ(result.Type(), VT_I4);
  EXPECT_EQ(result.I4(), 42);

  // VARIANT parameters by reference take whatever the caller's storage is.
  std::string text = "text";
  Variant number(std::int32_t{1});
  Variant swap[] = {Variant::ByRef(&text), Variant::ByRef(&number)};
  // Storage of a fixed type converts what is stored in it, so the string receives 1 as "1". A
  // Variant takes over the type as well, so number turns from a Long into a string.
  CallByName(Obj(), "Swap", swap);
  EXPECT_EQ(text, "1");
  EXPECT_EQ(number.Type(), VT_BSTR);
  EXPECT_EQ(number.Bstr(), "text");
}

TEST_F(StandardDispatchTest, MissingOptionalArgumentsArriveAsParamNotFound) {
  const DispId take = IdOf(Obj(), "Take");
  const struct {
    const char* name;
    std::vector<Variant> lastFirst;
  } cases[] = {
      {"both left out", {Variant("a")}},
      {"last left out", {Variant(std::int32_t{1}), Variant("a")}},
      {"both given as missing", {Variant::Missing(), Variant::Missing(), Variant("a")}},
      {"middle given as missing", {Variant(std::int16_t{2}), Variant::Missing(), Variant("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawCall call = Invoke(Obj(), take, DISPATCH_METHOD, c.lastFirst);
    ASSERT_EQ(call.Status, S_OK);
    // The handler sees all three declared slots however few arguments were passed, since the call
    // fills in those left out.
    ASSERT_EQ(m_Thing->m_Seen.size(), 3u);
    EXPECT_EQ(m_Thing->m_Seen[0].Bstr(), "a");
    for (std::size_t i = 1; i < 3; ++i) {
      const Variant& seen = m_Thing->m_Seen[i];
      const std::size_t from = 3 - 1 - i;
      if (from < c.lastFirst.size() && !c.lastFirst[from].IsMissing()) continue;
      EXPECT_EQ(seen.Type(), VT_ERROR) << i;
      EXPECT_EQ(seen.ErrorCode(), DISP_E_PARAMNOTFOUND) << i;
    }
  }
  // Given ones are converted to the declared type.
  ASSERT_EQ(Invoke(Obj(), take, DISPATCH_METHOD, {Variant("7"), Variant(1.5), Variant(std::int32_t{9})}).Status, S_OK);
  EXPECT_EQ(m_Thing->m_Seen[0].Type(), VT_BSTR);
  EXPECT_EQ(m_Thing->m_Seen[0].Bstr(), "9");
  EXPECT_EQ(m_Thing->m_Seen[1].Type(), VT_R8) << "a VARIANT parameter arrives as passed";
  EXPECT_EQ(m_Thing->m_Seen[2].Type(), VT_I2);
  EXPECT_EQ(m_Thing->m_Seen[2].I2(), 7);
}

// The late-bound helpers take arguments in declaration order and hand them
// on last first, whichever way they call and whatever the result holds; the
// caller's arguments are as they were afterwards.
TEST_F(StandardDispatchTest, LateBoundCallersPassArgumentsInDeclarationOrder) {
  // Wraps both ways to call in one signature. CallByName reports failure by throwing, so once it
  // returns there is no error to give; TryCall hands its error back.
  const struct {
    const char* name;
    std::function<std::optional<AutomationError>(std::span<Variant>, Variant&)> call;
  } ways[] = {
      {"CallByName", [&](std::span<Variant> args, Variant& r) -> std::optional<AutomationError> {
         r = CallByName(Obj(), "Take", args);
         return std::nullopt;
       }},
      {"TryCall", [&](std::span<Variant> args, Variant& r) { return BoundMember(Obj(), "Take").TryCall(args, r); }},
  };
  // The values already suit the parameters: the Long goes to a VARIANT and the 16-bit 7 to an
  // Integer. What the handler records can therefore be compared with what was given, with no
  // conversion in between.
  const std::vector<std::vector<Variant>> argLists = {
      {Variant("a")},
      {Variant("a"), Variant(std::int32_t{5})},
      {Variant("a"), Variant(std::int32_t{5}), Variant(std::int16_t{7})},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    for (const std::vector<Variant>& given : argLists) {
      SCOPED_TRACE(given.size());
      for (const bool held : {false, true}) {
        // Each call works on its own copy, so the check at the end can compare it with the
        // untouched original.
        std::vector<Variant> args = given;
        Variant result = held ? Variant("held") : Variant();
        m_Thing->m_Seen.clear();
        ASSERT_FALSE(way.call(args, result).has_value());
        ASSERT_EQ(m_Thing->m_Seen.size(), 3u);
        EXPECT_EQ(m_Thing->m_Seen[0].Bstr(), "a");
        for (std::size_t i = 1; i < 3; ++i) {
          // Slots past the given arguments must arrive as missing: with only "a" passed, slots 1
          // and 2 do.
          if (i < given.size()) {
            EXPECT_TRUE(Equals(m_Thing->m_Seen[i], given[i])) << i;
          } else {
            EXPECT_TRUE(m_Thing->m_Seen[i].IsMissing()) << i;
          }
        }
        EXPECT_EQ(result.Type(), VT_EMPTY) << "Take returns nothing";
        for (std::size_t i = 0; i < given.size(); ++i) EXPECT_TRUE(Equals(args[i], given[i])) << i;
      }
    }
  }
}

TEST_F(StandardDispatchTest, BadCallsFailWithTheirStatus) {
  const DispId take = IdOf(Obj(), "Take");
  const DispId longProp = IdOf(Obj(), "LongProp");
  const struct {
    const char* name;
    DispId id;
    InvokeFlags flags;
    std::vector<Variant> lastFirst;
    std::vector<DispId> named;
    HResult status;
    // Counts in the caller's list, which is last first. With "x", an empty value and "a", the "x"
    // for intCount is entry 0. The 40000 case also reports entry 0, as an Integer ends at 32767.
    std::uint32_t argErr;  // 0xFFFFFFFF: not set
  } cases[] = {
      {"too few arguments", take, DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFFu},
      {"too many arguments", take, DISPATCH_METHOD,
       {Variant(), Variant(), Variant(), Variant("a")}, {}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFFu},
      {"arguments to a property get", longProp, DISPATCH_PROPERTYGET, {Variant(std::int32_t{1})}, {},
       DISP_E_BADPARAMCOUNT, 0xFFFFFFFFu},
      {"required argument missing", take, DISPATCH_METHOD, {Variant::Missing()}, {}, DISP_E_PARAMNOTOPTIONAL, 0},
      {"argument of the wrong type", take, DISPATCH_METHOD, {Variant("x"), Variant(), Variant("a")}, {},
       DISP_E_TYPEMISMATCH, 0},
      {"argument out of range", take, DISPATCH_METHOD, {Variant(std::int32_t{40000}), Variant(), Variant("a")}, {},
       DISP_E_OVERFLOW, 0},
      {"object for a string", take, DISPATCH_METHOD, {Variant(static_cast<Dispatch*>(nullptr))}, {},
       DISP_E_TYPEMISMATCH, 0},
      {"named arguments to a method", take, DISPATCH_METHOD, {Variant("a")}, {DispId{0}}, DISP_E_NONAMEDARGS,
       0xFFFFFFFFu},
      {"no such id", DispId{12345}, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 0xFFFFFFFFu},
      {"put on a method", take, DISPATCH_PROPERTYPUT, {Variant("a")}, {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND, 0xFFFFFFFFu},
      {"property get of a method", take, DISPATCH_PROPERTYGET, {Variant("a")}, {}, DISP_E_MEMBERNOTFOUND,
       0xFFFFFFFFu},
      {"set by reference of a let-only property", longProp, DISPATCH_PROPERTYPUTREF, {Variant(std::int32_t{1})},
       {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, 0xFFFFFFFFu},
      {"member without a handler", IdOf(Obj(), "Unbound"), DISPATCH_METHOD, {}, {}, E_NOTIMPL, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so an empty record afterwards proves that the call was refused before
    // any handler ran.
    m_Thing->m_Seen.clear();
    RawCall call = Invoke(Obj(), c.id, c.flags, c.lastFirst, c.named);
    EXPECT_EQ(call.Status, c.status);
    EXPECT_EQ(call.ArgErr, c.argErr);
    EXPECT_TRUE(m_Thing->m_Seen.empty()) << "the handler did not run";
  }
  // Late bound, the statuses are the numbered errors callers know.
  Variant none[1];
  EXPECT_EQ(FailureOf([&] { CallByName(Obj(), "Take", {}); }).Number(), kErrWrongArgumentCount);
  // An array cannot have zero elements, so a span of length 0 over none makes the empty argument
  // list.
  EXPECT_EQ(FailureOf([&] { CallByName(Obj(), "Twice", std::span<Variant>(none, 0)); }).Number(),
            kErrWrongArgumentCount);
  Variant word[] = {Variant("x")};
  // A wrong type or a missing argument is refused by status in a raw call. The helpers raise those
  // same statuses as numbered errors, here for a word that cannot become a Long.
  EXPECT_EQ(FailureOf([&] { CallByName(Obj(), "Twice", word); }).Number(), kErrTypeMismatch);
  Variant missing[] = {Variant::Missing()};
  EXPECT_EQ(FailureOf([&] { CallByName(Obj(), "Twice", missing); }).Number(), kErrArgumentNotOptional);
  EXPECT_EQ(FailureOf([] { GetProperty(nullptr, "LongProp"); }).Number(), kErrObjectNotSet);
}

TEST_F(StandardDispatchTest, FailuresCrossTheBoundaryWithStatusSourceAndText) {
  RawCall call = Invoke(Obj(), IdOf(Obj(), "StrProp"), DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(call.Status, DISP_E_EXCEPTION);
  // The thrown status arrives whole in Scode, while the status of the call itself says only that
  // there is an exception to read.
  EXPECT_EQ(call.Info.Scode, kUnknownError);
  EXPECT_EQ(call.Info.Source, "cThing:StrProp Property Get");
  EXPECT_EQ(call.Info.Description, "An unknown error has occurred!");

  // The same failure through a helper: the error is rebuilt from the ExcepInfo with number, source
  // and text.
  AutomationError e = FailureOf([&] { GetProperty(Obj(), "StrProp"); });
  EXPECT_EQ(e.Number(), -2147211505);
  EXPECT_EQ(e.Status(), kUnknownError);
  EXPECT_EQ(e.Source(), "cThing:StrProp Property Get");
  EXPECT_EQ(e.Description(), "An unknown error has occurred!");

  // A bare number travels as 0x800A0000 + n and takes its standard text.
  RawCall bare = Invoke(Obj(), IdOf(Obj(), "Fail"), DISPATCH_METHOD, {Variant(std::int32_t{387})});
  EXPECT_EQ(bare.Status, DISP_E_EXCEPTION);
  // 387 is 0x183, which added to 0x800A0000 gives 0x800A0183.
  EXPECT_EQ(bare.Info.Scode, MakeStatus(0x800A0183));
  EXPECT_EQ(bare.Info.Description, "Set not permitted");
  Variant n[] = {Variant(std::int32_t{382})};
  AutomationError e382 = FailureOf([&] { CallByName(Obj(), "Fail", n); });
  EXPECT_EQ(e382.Number(), 382);
  EXPECT_EQ(e382.Description(), "Set not supported at runtime");

  // Null out-pointers are allowed.
  std::vector<Variant> args{Variant(std::int32_t{9})};
  DispParams params{args, {}};
  EXPECT_EQ(Obj()->Invoke(IdOf(Obj(), "Fail"), DISPATCH_METHOD, params, nullptr, nullptr, nullptr), DISP_E_EXCEPTION);
}

// A failure thrown by a handler and one it returns reach the caller alike,
// and a caller that asks for the failure as data gets the same error.
TEST_F(StandardDispatchTest, ReturnedAndThrownFailuresAreAlike) {
  for (const char* member : {"Fail", "Refuse"}) {
    SCOPED_TRACE(member);
    RawCall raw = Invoke(Obj(), IdOf(Obj(), member), DISPATCH_METHOD, {Variant(std::int32_t{387})});
    EXPECT_EQ(raw.Status, DISP_E_EXCEPTION);
    EXPECT_EQ(raw.Info.Scode, MakeStatus(0x800A0183));
    EXPECT_EQ(raw.Info.Description, "Set not permitted");

    Variant n[] = {Variant(std::int32_t{387})};
    const AutomationError thrown = FailureOf([&] { CallByName(Obj(), member, n); });
    // Starts at -1, which neither handler returns, so a write to the result by a failed call would
    // show.
    Variant result(std::int32_t{-1});
    const std::optional<AutomationError> returned = BoundMember(Obj(), member).TryCall(n, result);
    ASSERT_TRUE(returned.has_value());
    EXPECT_EQ(returned->Number(), thrown.Number());
    EXPECT_EQ(returned->Source(), thrown.Source());
    EXPECT_EQ(returned->Description(), thrown.Description());
    EXPECT_EQ(result.I4(), -1) << "a failed call leaves the result as it was";
  }
  // Failures before the call: an unknown name, a null object.
  Variant result;
  // Making a BoundMember for an unknown name or a null object does not fail by itself. The failure
  // comes out as data when the member is called or read.
  EXPECT_EQ(BoundMember(Obj(), "NoSuchMember").TryCall({}, result)->Number(), kErrMemberNotFound);
  EXPECT_EQ(BoundMember(nullptr, "LongProp").TryGet(result)->Number(), kErrObjectNotSet);
  m_Thing->m_Long = 12;
  ASSERT_FALSE(BoundMember(Obj(), "LongProp").TryGet(result).has_value());
  EXPECT_EQ(result.I4(), 12);
}

TEST_F(StandardDispatchTest, PropertiesAndTheDefaultMember) {
  // The name is matched without regard to case and the string is converted to the Long that the
  // let declares.
  PutProperty(Obj(), "longprop", Variant("12"));
  EXPECT_EQ(m_Thing->m_Long, 12);
  EXPECT_EQ(GetProperty(Obj(), "LongProp").I4(), 12);
  EXPECT_EQ(GetProperty(Obj(), "LongProp").Type(), VT_I4);
  PutById(Obj(), IdOf(Obj(), "LongProp"), Variant(2.5));
  EXPECT_EQ(m_Thing->m_Long, 2) << "converted, rounding half to even";

  // A late-bound call asks for method and property get at once.
  std::int32_t i = 3;
  // The index goes by reference; Item converts the 3 it refers to and returns 30.
  Variant index[] = {Variant::ByRef(&i)};
  EXPECT_EQ(CallByName(Obj(), "Item", index).I4(), 30);
  EXPECT_EQ(InvokeById(Obj(), DISPID_VALUE, DISPATCH_PROPERTYGET, index).I4(), 30);
  // A property get also answers a call that asks for a method alone. The reverse does not hold:
  // asking a method such as Take for a property get alone gives DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(InvokeById(Obj(), DISPID_VALUE, DISPATCH_METHOD, index).I4(), 30);

  // A put with an index: the value comes first in the list, last declared.
  RawCall put = Invoke(Obj(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {Variant("5"), Variant("key")},
                       {DISPID_PROPERTYPUT});
  EXPECT_EQ(put.Status, S_OK);
  ASSERT_EQ(m_Thing->m_Seen.size(), 2u);
  EXPECT_EQ(m_Thing->m_Seen[0].Bstr(), "key");
  EXPECT_EQ(m_Thing->m_Seen[1].Type(), VT_I4);
  EXPECT_EQ(m_Thing->m_Seen[1].I4(), 5);

  // The value still goes to the last declared parameter when an optional
  // index before it is left out.
  const struct {
    const char* name;
    std::vector<Variant> lastFirst;
    // Tells whether slot 0 must hold the key or arrive as missing; the value is expected in slot 1
    // either way.
    bool indexGiven;
  } puts[] = {
      {"index left out", {Variant("5")}, false},
      {"index given", {Variant("5"), Variant("key")}, true},
  };
  for (const auto& c : puts) {
    SCOPED_TRACE(c.name);
    m_Thing->m_Seen.clear();
    RawCall settingPut = Invoke(Obj(), IdOf(Obj(), "Setting"), DISPATCH_PROPERTYPUT, c.lastFirst, {DISPID_PROPERTYPUT});
    EXPECT_EQ(settingPut.Status, S_OK);
    ASSERT_EQ(m_Thing->m_Seen.size(), 2u);
    EXPECT_EQ(m_Thing->m_Seen[0].IsMissing(), !c.indexGiven);
    EXPECT_EQ(m_Thing->m_Seen[1].TypeCode(), VT_I4);
    EXPECT_EQ(m_Thing->m_Seen[1].ToString(), "5");
  }

  // Twelve arguments, more than are kept inline.
  std::vector<Variant> twelve;
  for (std::int32_t k = 1; k <= 12; ++k) twelve.emplace_back(k);
  EXPECT_EQ(CallByName(Obj(), "Sum", twelve).I4(), 78);
}

TEST_F(StandardDispatchTest, ObjectStaysAliveForItsOwnCall) {
  m_Thing->m_Long = 77;
  // holder takes a second reference, so the object outlives the reset of m_Thing below and then
  // hangs on holder alone.
  ComPtr<Dispatch> holder(Obj());
  m_Thing->m_Holder = &holder;
  Dispatch* raw = holder.Get();
  m_Thing.Reset();
  // DropHolder must release the last outside reference, or the test would prove nothing, so the
  // count is checked first.
  ASSERT_EQ(RefsOf(raw), 1u);
  // The handler empties holder and then still reads 77, because the call keeps its own reference
  // until it is done. After this the object is gone and raw must not be used, so only holder is
  // looked at.
  EXPECT_EQ(CallByName(raw, "DropHolder", {}).I4(), 77);
  EXPECT_EQ(holder, nullptr);
}

TEST(StandardDispatchObject, InterfacesAndModuleCount) {
  ModuleCount module;
  {
    ComPtr<cThing> thing = MakeObject<cThing>(&module);
    EXPECT_FALSE(module.IsIdle());
    Dispatch* obj = thing->AsDispatch();
    EXPECT_NE(QueryInterface<Dispatch>(obj), nullptr);
    void* out = nullptr;
    ASSERT_EQ(obj->QueryInterface(kIidThing, &out), S_OK) << "the class's own interface";
    // QueryInterface handed over a reference, which has to be released or the count at the end of
    // the block would be 2.
    static_cast<Dispatch*>(out)->Release();
    EXPECT_EQ(obj->QueryInterface(kIidHidden, &out), E_NOINTERFACE);
    // out still held the address from the query before, so null here shows that a refused query
    // clears it.
    EXPECT_EQ(out, nullptr);
    // COM requires one identity for an object whichever of its interfaces is asked.
    EXPECT_EQ(Identity(obj), Identity(QueryInterface<ProvideClassInfo>(obj).Get()));
    TypeInfoRef cls;
    ASSERT_EQ(QueryInterface<ProvideClassInfo>(obj)->GetClassInfo(&cls), S_OK);
    EXPECT_EQ(cls->Name, "cThing");
    EXPECT_EQ(RefsOf(obj), 1u) << "every query's reference was given back";
  }
  // The block above has ended and with it the only reference to thing, so the module's count must
  // be back to idle.
  EXPECT_TRUE(module.IsIdle());

  ComPtr<Hidden> hidden = MakeObject<Hidden>();
  TypeInfoRef info;
  EXPECT_EQ(hidden->AsDispatch()->GetTypeInfo(&info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(QueryInterface<ProvideClassInfo>(hidden->AsDispatch()), nullptr);
  EXPECT_EQ(GetProperty(hidden->AsDispatch(), "VALUE").I4(), 7) << "callable all the same";
}

// What a cell holds before GetTypeInfo or GetClassInfo makes no difference
// to what it holds after: the object's description, owned as the object's
// class owns it.
TEST(StandardDispatchObject, TypeInfoStoredWhateverTheCellHeld) {
  ComPtr<cThing> thing = MakeObject<cThing>();
  const TypeInfoRef iface = Library()->Find("_cThing");
  const TypeInfoRef cls = Library()->Find("cThing");
  // A description that does not belong to the library, with an owner of its own. It serves as the
  // unrelated content, and as the address in the two mixed pointers below.
  auto other = std::make_shared<TypeDesc>();
  // The last two are shared pointers whose address and owner do not go together: one has an
  // address and no owner, the other shares the library's owner but points elsewhere. Code that
  // skipped the store after comparing only owners would leave the wrong address in the second.
  const struct {
    const char* name;
    TypeInfoRef held;
  } cases[] = {
      {"nothing", nullptr},
      {"the description itself", iface},
      {"the class", cls},
      {"another type of the library", Library()->Find("_Hidden")},
      {"a description of another owner", other},
      {"an address without an owner", TypeInfoRef(TypeInfoRef(), other.get())},
      {"the library's count under another address", TypeInfoRef(iface, other.get())},
  };
  const struct {
    const char* name;
    std::function<HResult(TypeInfoRef*)> ask;
    // A reference to iface or cls and not a copy, so asking for its use count does not itself add
    // to that count.
    const TypeInfoRef& expected;
  } calls[] = {
      {"GetTypeInfo", [&](TypeInfoRef* out) { return thing->AsDispatch()->GetTypeInfo(out); }, iface},
      {"GetClassInfo",
       [&](TypeInfoRef* out) { return QueryInterface<ProvideClassInfo>(thing->AsDispatch())->GetClassInfo(out); },
       cls},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const long before = call.expected.use_count();
      TypeInfoRef out = c.held;
      ASSERT_EQ(call.ask(&out), S_OK);
      EXPECT_EQ(out.get(), call.expected.get());
      // Comparing the pointers would look at the address only. When neither owner comes before the
      // other, both share one owner.
      EXPECT_FALSE(out.owner_before(call.expected) || call.expected.owner_before(out)) << "owned as the class owns it";
      // Dropped before the count is read, so that a store which replaced the old content without
      // adjusting its count would show.
      out.reset();
      EXPECT_EQ(call.expected.use_count(), before) << "no count kept or lost";
    }
  }
}

// An object that tells its interface but names no class: its type name is
// the interface's without the leading '_'.
class Untold : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    // Differs from Hidden above in that TypeInfo::Hidden is not passed, so the interface's
    // description can be asked for and "_Hidden" yields "Hidden".
    static const DispatchClass cls(Library()->Find("_Hidden"), nullptr);
    return cls;
  }
  Untold() : DispatchObject(Class()) {}
};

// TypeName, and AppendTypeName and HasTypeName giving what it gives; none of
// them keeps a reference to the object asked.
TEST(LateBound, TypeNames) {
  ComPtr<cThing> thing = MakeObject<cThing>();
  ComPtr<Hidden> hidden = MakeObject<Hidden>();
  ComPtr<Untold> untold = MakeObject<Untold>();
  ComPtr<Collection> col = Collection::Create();
  // A reference to this ComPtr makes an argument that leads to the object through the caller's
  // variable.
  ComPtr<Dispatch> cell(thing->AsDispatch());
  const struct {
    const char* name;
    Variant value;
    const char* expected;
  } cases[] = {
      {"class name", Variant(thing->AsDispatch()), "cThing"},
      {"through a reference", Variant::ByRef(&cell), "cThing"},
      {"collection", Variant(col->AsDispatch()), "Collection"},
      {"interface name without its '_'", Variant(untold->AsDispatch()), "Hidden"},
      {"no type information", Variant(hidden->AsDispatch()), "Object"},
      {"null reference", Variant(static_cast<Dispatch*>(nullptr)), "Nothing"},
      {"empty", Variant(), "Empty"},
      {"null", Variant::Null(), "Null"},
      {"long", Variant(std::int32_t{1}), "Long"},
      {"integer", Variant(std::int16_t{1}), "Integer"},
      {"string", Variant("s"), "String"},
      {"boolean", Variant(true), "Boolean"},
      {"double", Variant(1.0), "Double"},
      {"currency", Variant(Currency{}), "Currency"},
      {"error", Variant::Missing(), "Error"},
      {"byte", Variant(std::uint8_t{1}), "Byte"},
      {"array of long", Variant(SafeArray::Create(VT_I4, {{0, 1}})), "Long()"},
      {"array of variant", Variant(SafeArray::Create(VT_VARIANT, {{0, 1}})), "Variant()"},
  };
  Unknown* const objects[] = {thing->AsDispatch(), untold->AsDispatch(), hidden->AsDispatch(), col->AsDispatch()};
  std::vector<std::uint32_t> refs;
  // Taken after cases was built, so references held by its Variants are already counted, and only
  // what the name functions keep could change the numbers.
  for (Unknown* obj : objects) refs.push_back(RefsOf(obj));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = TypeName(c.value);
    EXPECT_EQ(name, c.expected);
    // Starts with some text, so replacing it instead of appending would be noticed.
    std::string out = "x:";
    AppendTypeName(c.value, out);
    EXPECT_EQ(out, "x:" + name) << "appended to what was there";
    EXPECT_TRUE(HasTypeName(c.value, name));
    // Near misses made from the right name: for "Long" these include "Longs", "Lon", "LonX" and
    // "_Long". Neither a common beginning nor an equal length may be enough.
    const std::string shorter = name.substr(0, name.size() - 1);
    for (const std::string& other : {name + "s", shorter, shorter + "X", "_" + name, std::string()}) {
      SCOPED_TRACE(other);
      EXPECT_FALSE(HasTypeName(c.value, other));
    }
  }
  EXPECT_FALSE(HasTypeName(Variant(SafeArray::Create(VT_I4, {{0, 1}})), "Long")) << "the array's \"()\" counts";
  for (std::size_t k = 0; k < refs.size(); ++k) EXPECT_EQ(RefsOf(objects[k]), refs[k]) << "every reference given back";
}

// A class that answers GetClassInfo as a test tells it to: one of the
// library's classes, nothing stored, or its class after asking another
// object's type name within the call.
class Teller : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    // Interface and class come from different types, so the test can tell by the name which was
    // used: "cThing" from the class, "Hidden" from the interface.
    static const DispatchClass cls(Library()->Find("_Hidden"), Library()->Find("cThing"));
    return cls;
  }
  Teller() : DispatchObject(Class()) {}
  HResult GetClassInfo(TypeInfoRef* out) noexcept override {
    // Stores before it asks for another name, so the inner TypeName runs while the outer one's
    // cell is already filled. If the two shared that cell, the outer name would come out wrong.
    if (m_Stores) *out = Library()->Find(m_Class);
    if (m_AskWithin) m_Within = TypeName(Variant(m_AskWithin));
    // Returned whatever was stored, so a call can store a class and still report failure. The name
    // must then come from the interface.
    return m_Hr;
  }
  // Looked up in the shared library at each call, and may name an interface as well as a class.
  std::string m_Class = "cThing";
  bool m_Stores = true;
  HResult m_Hr = S_OK;
  Dispatch* m_AskWithin = nullptr;  // whose type name is asked after storing
  std::string m_Within;
};

// Each call's name is what that call's object stored, whatever objects
// before it stored and whatever is asked within the call.
TEST(LateBound, TypeNamesAreWhatEachCallStores) {
  ComPtr<cThing> thing = MakeObject<cThing>();
  ComPtr<Untold> untold = MakeObject<Untold>();
  // A name from GetClassInfo is used as it stands, so "_cThing" keeps its '_'. That sign is
  // dropped only when the name is taken from the interface.
  const struct {
    const char* name;
    std::function<void(Teller&)> set;
    const char* expected;
  } cases[] = {
      {"its class", [](Teller&) {}, "cThing"},
      {"another class each time", [](Teller& t) { t.m_Class = "_cThing"; }, "_cThing"},
      {"success storing nothing: the interface's name", [](Teller& t) { t.m_Stores = false; }, "Hidden"},
      {"failure storing a class", [](Teller& t) { t.m_Hr = E_NOTIMPL; }, "Hidden"},
      {"a type name asked within", [&](Teller& t) { t.m_AskWithin = untold->AsDispatch(); }, "cThing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<Teller> teller = MakeObject<Teller>();
    c.set(*teller);
    // Each name is asked for first, then after another object's, then after the object's own, so a
    // remembered answer from an earlier call would be caught.
    for (Dispatch* before : {static_cast<Dispatch*>(nullptr), thing->AsDispatch(), teller->AsDispatch()}) {
      SCOPED_TRACE(before ? TypeName(Variant(before)) : "first");
      if (before) TypeName(Variant(before));
      EXPECT_EQ(TypeName(Variant(teller->AsDispatch())), c.expected);
      EXPECT_TRUE(HasTypeName(Variant(teller->AsDispatch()), c.expected));
    }
    if (teller->m_AskWithin) {
      EXPECT_EQ(teller->m_Within, "Hidden");
    }
  }
}

TEST(LateBound, ForEachEnumeratesThroughNewEnum) {
  ComPtr<cThing> thing = MakeObject<cThing>();
  thing->m_Long = 4;
  std::vector<std::int32_t> seen;
  ForEach(thing->AsDispatch(), [&](const Variant& v) {
    seen.push_back(v.I4());
    return true;
  });
  EXPECT_THAT(seen, ElementsAre(1, 2, 3, 4));

  seen.clear();
  ForEach(thing->AsDispatch(), [&](const Variant& v) {
    seen.push_back(v.I4());
    // Returning false ends the enumeration: after the second item the size is 2, the comparison
    // fails, and 3 and 4 are not delivered.
    return seen.size() < 2;
  });
  EXPECT_THAT(seen, ElementsAre(1, 2)) << "stops when asked to";

  thing->m_Long = 0;
  // With no items the callback must not run; if it did, the exception would fail the test.
  ForEach(thing->AsDispatch(), [&](const Variant&) -> bool { throw std::logic_error("called"); });

  ComPtr<Hidden> hidden = MakeObject<Hidden>();
  // Hidden has no member for enumerating, which is reported as member not found, while a null
  // object is reported as object not set.
  EXPECT_EQ(FailureOf([&] { ForEach(hidden->AsDispatch(), [](const Variant&) { return true; }); }).Number(),
            kErrMemberNotFound);
  EXPECT_EQ(FailureOf([] { ForEach(nullptr, [](const Variant&) { return true; }); }).Number(), kErrObjectNotSet);
}

// A class declared by its member table: one row a member, from which both
// its interface and its dispatch are built.
class cRow : public DispatchObject {
 public:
  static std::span<const Member<cRow>> Members() {
    // Static, because the span returned only refers to the rows, and both the library and the
    // dispatch class are built from them.
    static const Member<cRow> table[] = {
        {.Name = "Level", .Id = DispId{0x40}, .Kind = InvokeKind::PropertyGet, .Result = VT_I4, .Help = "The level.",
         .Fn = [](cRow& s, CallArgs&) { return Variant(s.m_Level); }},
        {.Name = "Level", .Id = DispId{0x40}, .Kind = InvokeKind::PropertyPut,
         .Params = {{.Name = "vData", .Type = VT_I4}}, .Help = "The level.",
         .Fn = [](cRow& s, CallArgs& a) {
           s.m_Level = a[0].I4();
           return Variant();
         }},
        {.Name = "Raise", .Kind = InvokeKind::Func,
         .Params = {{.Name = "lngBy", .Type = VT_I4, .ByRef = true, .Out = true},
                    {.Name = "vntHow", .Type = VT_VARIANT, .Optional = true}},
         .Result = VT_I4, .Flags = FUNCFLAG_FHIDDEN,
         .Fn = [](cRow& s, CallArgs& a) {
           // Adds the argument to the level and writes the new level back to the caller: level 4
           // and argument 3 leave 7 in both. The result tells whether the optional second argument
           // was left out.
           s.m_Level += a[0].I4();
           a[0].StoreThrough(Variant(s.m_Level));
           return Variant(a[1].IsMissing());
         }},
    };
    return table;
  }
  static const std::shared_ptr<const TypeLibrary>& RowLibrary() {
    static const auto lib = [] {
      TypeLibraryBuilder b("Rows", kLibId);
      // From the one name this makes two types, the interface "_cRow" and the class "cRow", both
      // of which Class() looks up.
      b.Class("cRow", kIidThing, kClsidThing, Members());
      return b.Build();
    }();
    return lib;
  }
  static const DispatchClass& Class() {
    // Takes the same rows again, this time for their handlers. The interface has to have been
    // built from this very table, or the constructor stops the program.
    static const DispatchClass cls(RowLibrary()->Find("_cRow"), RowLibrary()->Find("cRow"), Members());
    return cls;
  }
  cRow() : DispatchObject(Class()) {}

  std::int32_t m_Level = 1;
};

TEST(MemberTable, DescribesAndAnswersEveryRow) {
  const TypeDesc& iface = *cRow::Class().Interface();
  ASSERT_EQ(iface.Members.size(), cRow::Members().size());
  for (std::size_t k = 0; k < iface.Members.size(); ++k) {
    const MemberDesc& m = iface.Members[k];
    // Described members stand in the order of the rows, so one index serves both.
    const Member<cRow>& row = cRow::Members()[k];
    SCOPED_TRACE(m.Name);
    EXPECT_EQ(m.Name, row.Name);
    EXPECT_EQ(m.Kind, row.Kind);
    EXPECT_EQ(m.Help, row.Help);
    EXPECT_EQ(m.Flags, row.Flags);
    EXPECT_EQ(m.Params.size(), row.Params.size());
  }
  EXPECT_EQ(iface.Members[0].Id, DispId{0x40});
  EXPECT_EQ(iface.Members[2].Id, DispId{0x60020000}) << "a row without an id gets one when the library is built";
  EXPECT_TRUE(iface.Members[2].Params[0].ByRef && iface.Members[2].Params[0].Out);
  EXPECT_TRUE(iface.Members[2].Params[1].Optional);
  EXPECT_EQ(iface.Members[2].Return.Vt, VT_I4);

  ComPtr<cRow> row = MakeObject<cRow>();
  Dispatch* obj = row->AsDispatch();
  // The spelling "level" finds the put row, which shares its name and its id 0x40 with the get
  // row.
  PutProperty(obj, "level", Variant(std::int32_t{4}));
  EXPECT_EQ(GetProperty(obj, "Level").I4(), 4);
  std::int32_t by = 3;
  Variant args[] = {Variant::ByRef(&by)};
  // One argument is passed where two are declared. It is added to the level of 4 and, being a
  // reference to a Long, receives the sum.
  EXPECT_TRUE(CallByName(obj, "Raise", args).ToBool()) << "the optional argument arrives missing";
  EXPECT_EQ(by, 7) << "by reference, written back";
  EXPECT_EQ(row->m_Level, 7);
}

TEST(MemberTableDeathTest, AnInterfaceNotBuiltFromTheTableIsRefused) {
  // _cThing lists other members than cRow's table does.
  EXPECT_DEATH(DispatchClass(Library()->Find("_cThing"), nullptr, cRow::Members()), "member table");
  // The row has no Fn. The library below can still be built from it, since a description needs no
  // handler; only the dispatch class refuses it.
  static const Member<cRow> unhandled[] = {
      {.Name = "Level", .Kind = InvokeKind::PropertyGet, .Result = VT_I4},
  };
  static const auto lib = [] {
    TypeLibraryBuilder b("Unhandled", kLibId);
    b.Interface("_Unhandled", kIidThing).Members(unhandled);
    return b.Build();
  }();
  EXPECT_DEATH(DispatchClass(lib->Find("_Unhandled"), nullptr, std::span<const Member<cRow>>(unhandled)),
               "without a handler");
}

// A class with a member table on DispatchObjectOf: its rows are called as
// their own type. Each row stands for one way a call can end.
class cLean final : public DispatchObjectOf<cLean> {
 public:
  static std::span<const Member<cLean>> Members() {
    static const Member<cLean> table[] = {
        {.Name = "Level", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
         .Fn = [](cLean& s, CallArgs&) { return Variant(s.m_Level); }},
        {.Name = "Item", .Id = DISPID_VALUE, .Kind = InvokeKind::PropertyGet,
         .Params = {{.Name = "vntIndex", .Type = VT_VARIANT}}, .Result = VT_I4,
         .Fn = [](cLean& s, CallArgs& a) {
           const std::int32_t i = a[0].I4();
           // One handler shows three endings, chosen by the index: 0 returns a failure, a negative
           // number throws one, and a positive one gives the level times the index, such as 6 * 2
           // = 12.
           if (i == 0) return a.Fail(AutomationError(kErrSubscriptOutOfRange, "Lean", "No item 0"));
           if (i < 0) throw AutomationError(kErrInvalidProcedureCall, "Lean", "Negative");
           return Variant(s.m_Level * i);
         }},
        {.Name = "Alias", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
         .Fn = [](cLean& s, CallArgs&) { return Variant::ByRef(&s.m_Level); }},
        {.Name = "Refuse", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
         .Fn = [](cLean&, CallArgs&) -> Variant { throw AutomationError(kErrSetNotPermitted, "Lean", "Refused"); }},
        {.Name = "Decline", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
         .Fn = [](cLean&, CallArgs& a) { return a.Fail(AutomationError(kErrSetNotPermitted, "Lean", "Declined")); }},
        // Its argument holds this object when the handler returns: the
        // call's end releases it.
        {.Name = "Keep", .Kind = InvokeKind::PropertyGet, .Params = {{.Name = "vntIndex", .Type = VT_VARIANT}},
         .Result = VT_I4,
         .Fn = [](cLean& s, CallArgs& a) {
           // Leaves an extra reference to the object in the argument slot. If the call did not
           // clear the slot, the object would never be freed, and the test would see a count above
           // 1.
           a[0] = Variant(s.AsDispatch());
           return Variant(s.m_Level);
         }},
        {.Name = "Drop", .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
         .Fn = [](cLean& s, CallArgs&) {
           // Releases the test's reference to this object during the call; the next line needs the
           // one that the call holds.
           s.m_Holder->Reset();
           return Variant(s.m_Level);
         }},
    };
    return table;
  }
  // The same rows under ids close together, which a call finds in the
  // dense table, not by the sparse lookup that the automatic ids take.
  static std::span<const Member<cLean>> DenseMembers() {
    static const std::vector<Member<cLean>> table = [] {
      std::vector<Member<cLean>> rows(Members().begin(), Members().end());
      // Ids become the row's position plus one: Level gets 1, Alias 3. Item keeps DISPID_VALUE,
      // which is 0, and counting from 1 leaves that free for it.
      for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].Id != DISPID_VALUE) rows[k].Id = DispId{static_cast<std::int32_t>(k + 1)};
      return rows;
    }();
    return table;
  }
  static const std::shared_ptr<const TypeLibrary>& LeanLibrary() {
    static const auto lib = [] {
      TypeLibraryBuilder b("Lean", kLibId);
      b.Class("cLean", kIidThing, kClsidThing, Members());
      // Both forms live in one library, so the second needs ids of its own to stay a separate
      // type.
      b.Class("cLeanDense", Guid::FromString("F85B7B9C-ECD2-403B-B47D-490CB5FA2F70"),
              Guid::FromString("F85B7B9C-ECD2-403B-B47D-490CB5FA2F71"), DenseMembers());
      return b.Build();
    }();
    return lib;
  }
  static const DispatchClass& Class() {
    static const DispatchClass cls(LeanLibrary()->Find("_cLean"), LeanLibrary()->Find("cLean"), Members());
    return cls;
  }
  static const DispatchClass& DenseClass() {
    static const DispatchClass cls(LeanLibrary()->Find("_cLeanDense"), LeanLibrary()->Find("cLeanDense"),
                                   DenseMembers());
    return cls;
  }
  // Uses the automatic ids unless another class is given. DispatchObjectOf accepts only a class
  // whose rows are of this type or one that has no table.
  explicit cLean(const DispatchClass& cls = Class()) : DispatchObjectOf(cls) {}

  std::int32_t m_Level = 6;
  // Belongs to the test and must be set before Drop is called.
  ComPtr<Dispatch>* m_Holder = nullptr;
};

TEST(MemberTableOf, EveryWayACallEndsIsAsOnTheGenericPath) {
  // Runs every case on both classes, whose rows and handlers are the same, so that a difference
  // can come only from how the member is found.
  for (const DispatchClass* cls : {&cLean::Class(), &cLean::DenseClass()}) {
    SCOPED_TRACE(cls->ClassInfo()->Name);
    ComPtr<cLean> lean = ComPtr<cLean>::Adopt(new cLean(*cls));
    Dispatch* obj = lean->AsDispatch();
    // Storage for the by-reference cases: Item gives 12 for two, returns a failure for zero and
    // throws one for minus.
    std::int32_t two = 2, zero = 0, minus = -1;
    struct Case {
      const char* Name;
      std::vector<Variant> Args;
      Variant Held;  // the result's content before the call
      HResult Status;
      std::int32_t Value;  // of the result, or the Scode's error number
    };
    const Case cases[] = {
        {"Level", {}, Variant(), S_OK, 6},
        {"Level", {}, Variant(std::int32_t{-9}), S_OK, 6},
        {"Item", {Variant::ByRef(&two)}, Variant(), S_OK, 12},
        {"Item", {Variant(std::int32_t{3})}, Variant(), S_OK, 18},
        {"Item", {Variant::ByRef(&zero)}, Variant(), DISP_E_EXCEPTION, kErrSubscriptOutOfRange},
        {"Item", {Variant::ByRef(&minus)}, Variant(), DISP_E_EXCEPTION, kErrInvalidProcedureCall},
        {"Item", {}, Variant(), DISP_E_BADPARAMCOUNT, 0},
        {"Keep", {Variant::ByRef(&two)}, Variant(), S_OK, 6},
        {"Keep", {Variant(std::int32_t{3})}, Variant(), S_OK, 6},
        {"Alias", {}, Variant(), S_OK, 6},
        {"Refuse", {}, Variant(), DISP_E_EXCEPTION, kErrSetNotPermitted},
        {"Decline", {}, Variant(), DISP_E_EXCEPTION, kErrSetNotPermitted},
        {"Decline", {}, Variant(std::int32_t{-9}), DISP_E_EXCEPTION, kErrSetNotPermitted},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " with " + std::to_string(c.Args.size()) + " arguments");
      RawCall raw;
      raw.Result = c.Held;
      // Copied because the case is const and the call needs a list it may write to. The copy ends
      // with the round, before the reference count is checked.
      std::vector<Variant> args = c.Args;
      DispParams params{args, {}};
      raw.Status = obj->Invoke(IdOf(obj, c.Name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &raw.Result,
                               &raw.Info, &raw.ArgErr);
      EXPECT_EQ(raw.Status, c.Status);
      if (c.Status == S_OK) {
        EXPECT_EQ(raw.Result.Type(), VT_I4) << "a value, not a reference";
        EXPECT_EQ(raw.Result.I4(), c.Value);
      } else if (c.Status == DISP_E_EXCEPTION) {
        // The expected error number is turned into its status by the same class that the handlers
        // use, so the two are compared in one form.
        EXPECT_EQ(raw.Info.Scode, AutomationError(c.Value, "", "").Status());
        EXPECT_EQ(raw.Info.Source, "Lean");
        EXPECT_EQ(raw.Result.Type(), c.Held.Type()) << "a failed call leaves the result as it was";
      }
  }
  EXPECT_EQ(RefsOf(obj), 1u) << "each call gives back the reference it held";

  // The object holds itself for its own call.
  ComPtr<Dispatch> holder(obj);
  // Once lean is reset, holder has the only reference. Drop releases it, so reading the level of 6
  // afterwards depends on the call's own reference. obj must not be used after that call.
  lean->m_Holder = &holder;
  lean.Reset();
  EXPECT_EQ(GetProperty(obj, "Drop").I4(), 6);
  EXPECT_EQ(holder, nullptr);
  }
}

TEST(MemberTableOf, InterfacesAreAnsweredAsByEveryDispatchObject) {
  ComPtr<cLean> lean = MakeObject<cLean>();
  // Has the same interface and rows but no class, so it has no class information to offer and must
  // refuse IID_IProvideClassInfo.
  DispatchClass nameless(cLean::LeanLibrary()->Find("_cLean"), nullptr, cLean::Members());
  ComPtr<cLean> untold = ComPtr<cLean>::Adopt(new cLean(nameless));
  struct Case {
    cLean* Object;
    Guid Iid;
    HResult Status;
    // An object with several bases has a different address for each. IUnknown, IDispatch and the
    // class's own interface are all answered with the Dispatch base, class information with the
    // ProvideClassInfo base.
    const void* As;  // what *out holds after the call
  };
  const Case cases[] = {
      {lean.Get(), IID_IUnknown, S_OK, static_cast<Dispatch*>(lean.Get())},
      {lean.Get(), IID_IDispatch, S_OK, static_cast<Dispatch*>(lean.Get())},
      {lean.Get(), kIidThing, S_OK, static_cast<Dispatch*>(lean.Get())},
      {lean.Get(), IID_IProvideClassInfo, S_OK, static_cast<ProvideClassInfo*>(lean.Get())},
      {lean.Get(), kIidHidden, E_NOINTERFACE, nullptr},
      {untold.Get(), IID_IProvideClassInfo, E_NOINTERFACE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Iid.ToString());
    void* out = &out;  // not null: each answer writes it
    EXPECT_EQ(c.Object->QueryInterface(c.Iid, &out), c.Status);
    EXPECT_EQ(out, c.As);
    // Released through the object and not through out, as out is an untyped address that may
    // belong to either base and cannot be cast without knowing which.
    if (out) static_cast<Unknown*>(static_cast<Dispatch*>(c.Object))->Release();
    EXPECT_EQ(RefsOf(c.Object->AsDispatch()), 1u) << "one reference for each answer";
  }
  // A null out pointer is refused with E_POINTER before anything could be written or counted.
  EXPECT_EQ(lean->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(MemberTableOf, AMovedClassAnswersAsBuilt) {
  DispatchClass built(cLean::LeanLibrary()->Find("_cLean"), nullptr, cLean::Members());
  DispatchClass moved(std::move(built));
  // Built without a table and so without handlers; whatever answers below must have come with the
  // move assignment.
  DispatchClass assigned(cLean::LeanLibrary()->Find("_cLean"), nullptr);
  assigned = std::move(moved);
  // The object is made from the final class after both moves, the first by construction and the
  // second by assignment.
  ComPtr<cLean> lean = ComPtr<cLean>::Adopt(new cLean(assigned));
  Dispatch* obj = lean->AsDispatch();
  EXPECT_EQ(GetProperty(obj, "Level").I4(), 6);
  std::int32_t two = 2;
  Variant args[] = {Variant::ByRef(&two)};
  EXPECT_EQ(CallByName(obj, "Item", args).I4(), 12);
  // Lookup of an id that does not exist must still fail cleanly after the moves, and not only the
  // known members work.
  EXPECT_EQ(Invoke(obj, DispId{0x7777}, DISPATCH_PROPERTYGET, {}).Status, DISP_E_MEMBERNOTFOUND);
}

TEST(MemberTableOf, AHandlerBoundOverARowIsTheOneCalled) {
  DispatchClass cls(cLean::LeanLibrary()->Find("_cLean"), nullptr, cLean::Members());
  // On replaces the handler of the row with the same name and kind: the level of 6 now reads as
  // 106, and Item gives -2 for 2 instead of 12.
  cls.On<cLean>("Level", InvokeKind::PropertyGet, [](cLean& s, CallArgs&) { return Variant(s.m_Level + 100); });
  cls.On<cLean>("Item", InvokeKind::PropertyGet, [](cLean&, CallArgs& a) { return Variant(-a[0].I4()); });
  ComPtr<cLean> lean = ComPtr<cLean>::Adopt(new cLean(cls));
  Dispatch* obj = lean->AsDispatch();
  EXPECT_EQ(GetProperty(obj, "Level").I4(), 106);
  std::int32_t two = 2;
  Variant args[] = {Variant::ByRef(&two)};
  EXPECT_EQ(CallByName(obj, "Item", args).I4(), -2);
  EXPECT_EQ(GetProperty(obj, "Alias").I4(), 6) << "rows not bound over stay";
}

TEST(MemberTableOfDeathTest, AClassOfAnotherTypesRowsIsRefused) {
  struct cOther final : DispatchObjectOf<cOther> {
    explicit cOther(const DispatchClass& c) : DispatchObjectOf(c) {}
  };
  // The rows' handlers expect a cLean, and DispatchObjectOf calls them with the object as its own
  // type. Running them on a cOther would treat it as something it is not, so the constructor stops
  // the program.
  EXPECT_DEATH(new cOther(cLean::Class()), "another type's member table");
  // Built without the table, this class has no handlers for a particular type and is accepted. Its
  // members can be found by name but answer E_NOTIMPL.
  DispatchClass bound(cLean::LeanLibrary()->Find("_cLean"), nullptr);
  ComPtr<cOther> other = ComPtr<cOther>::Adopt(new cOther(bound));
  Dispatch* obj = other->AsDispatch();
  EXPECT_EQ(Invoke(obj, IdOf(obj, "Level"), DISPATCH_PROPERTYGET, {}).Status, E_NOTIMPL)
      << "a class without a table is no other type's";
}

TEST(StandardDispatchClass, BindFindsTheFirstMemberOfItsKindInAWideInterface) {
  TypeLibraryBuilder b("Wide", kLibId);
  auto& iface = b.Interface("_Wide", kIidThing);
  // Names built by append: GCC 12 warns falsely about "P" + std::string.
  auto name = [](const char* prefix, int i) { return std::string(prefix).append(std::to_string(i)); };
  for (int i = 0; i < 200; ++i) iface.Get(name("P", i), VT_I4).Let(name("P", i), VT_I4);
  // Added after all the others. A handler bound to this one would leave the first P7, which a call
  // finds, without a handler.
  iface.Get("P7", VT_I4);  // a second get of one name: never called
  const auto lib = b.Build();
  struct Wide : DispatchObject {
    explicit Wide(const DispatchClass& c) : DispatchObject(c) {}
    std::int32_t m_Last = -1;
  };
  DispatchClass cls(lib->Find("_Wide"), nullptr);
  for (int i = 0; i < 200; ++i) {
    // Bound under a lower-case name, so binding has to ignore case just as calling does.
    cls.On<Wide>(name("p", i), InvokeKind::PropertyGet, [i](Wide&, CallArgs&) { return Variant(i); });
    cls.On<Wide>(name("P", i), InvokeKind::PropertyPut, [i](Wide& w, CallArgs&) {
      // Records which handler ran and ignores the value, so a put of 0 to P42 must leave 42 here.
      w.m_Last = i;
      return Variant();
    });
  }
  ComPtr<Wide> obj = ComPtr<Wide>::Adopt(new Wide(cls));
  EXPECT_EQ(GetProperty(obj->AsDispatch(), "P7").I4(), 7);
  EXPECT_EQ(GetProperty(obj->AsDispatch(), "P199").I4(), 199);
  PutProperty(obj->AsDispatch(), "P42", Variant(std::int32_t{0}));
  EXPECT_EQ(obj->m_Last, 42);
  // P7 exists, but only as a get and a let. Binding needs both name and kind to match, and a
  // mismatch ends the program just as the unknown name below does.
  EXPECT_DEATH(cls.On<Wide>("P7", InvokeKind::Func, [](Wide&, CallArgs&) { return Variant(); }),
               "does not declare");
  EXPECT_DEATH(cls.On<Wide>("Absent", InvokeKind::PropertyGet, [](Wide&, CallArgs&) { return Variant(); }),
               "does not declare");
}

}  // namespace
}  // namespace glimmeter::automation
