/*
 * Runs object creation end to end: a test writes registry text to a private file, the code under
 * test resolves a name in it, loads a real test library and runs its class factory, and the object
 * or the raised error is compared. The fixture points registry lookup at a file in a temporary
 * directory before each of its tests and withdraws that afterwards. Tests of the library alone do
 * without the fixture and fetch its exported functions by symbol. Since a loaded library stays
 * loaded, its object and lock counts carry over between tests, so a test must release what it
 * takes.
 */
#include "platform/automation/object_factory.h"

#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/class_factory.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/module.h"
#include "platform/automation/test_support.h"
#include "platform/automation/testdata/temp_dir.h"
#include "platform/automation/testdata/test_things.h"

namespace glimmeter::automation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace testdata;

// Both paths must be absolute, since Parse rejects a class line with a relative library and
// OpenLibrary refuses to load one.
const std::string kThings = GLIMMETER_TEST_THINGS_LIBRARY;
const std::string kNoEntry = GLIMMETER_TEST_NO_ENTRY_LIBRARY;

// Gives one complete class line; the closing "-" field says that the class has no type library.
std::string ClassLine(std::string_view progId, const Guid& clsid, std::string_view library) {
  return "class\t" + std::string(progId) + "\t" + clsid.ToString() + "\t" + std::string(library) +
         "\t-\n";
}

// Every test reads and writes a registry of its own.
class ObjectFactoryTest : public ::testing::Test {
 protected:
  // With the override set, LookupPaths returns this file alone, so neither the environment nor the
  // home directory can affect a test.
  void SetUp() override { Registry::SetOverride(m_Registry); }
  void TearDown() override { Registry::SetOverride(std::nullopt); }

  void WriteRegistry(const std::string& text) { WriteFile(m_Registry, text); }

  AutomationError CreateError(std::string_view name) {
    return testing_support::FailureOf([&] { CreateObject(name); });
  }

  TempDir m_Dir;
  // Initialised from m_Dir, so it has to be declared after it.
  std::filesystem::path m_Registry = m_Dir / "registry";
};

TEST_F(ObjectFactoryTest, CreatesByProgIdOrClsid) {
  WriteRegistry(ClassLine(kThingProgId, kClsidThing, kThings));
  // All four spellings must reach the one registered line: a ProgID matches in any case, and a
  // CLSID may lack braces and be in lower case.
  for (const char* name : {"GlimmeterTest.Thing", "glimmetertest.THING",
                           "{13175AF2-6B58-4E91-9C35-129A88CE1F83}",
                           "13175af2-6b58-4e91-9c35-129a88ce1f83"}) {
    SCOPED_TRACE(name);
    ComPtr<Unknown> object = CreateObject(name);
    ASSERT_TRUE(object);
    // Reached through QueryInterface, as an object of another library must be.
    ComPtr<Dispatch> thing = QueryInterface<Dispatch>(object);
    ASSERT_TRUE(thing);
    EXPECT_EQ(GetProperty(thing.Get(), "Value").I4(), kThingInitialValue);
    EXPECT_EQ(TypeName(Variant(thing)), "Thing");
  }
  // Each creation makes a new object.
  ComPtr<Dispatch> a = CreateDispatchObject(kThingProgId);
  ComPtr<Dispatch> b = CreateDispatchObject(kThingProgId);
  // If both creations returned one shared object, the 7 written through a would show up in b.
  PutProperty(a.Get(), "Value", Variant(std::int32_t{7}));
  EXPECT_EQ(GetProperty(b.Get(), "Value").I4(), kThingInitialValue);
}

TEST_F(ObjectFactoryTest, BrokenRegistrationsFailClearly) {
  const std::string reg = m_Registry.string();
  const struct {
    const char* name;
    std::string registry;
    const char* create;
    std::int32_t number;
    std::vector<std::string> mentions;
  } kCases[] = {
      {"unknown ProgID", ClassLine(kThingProgId, kClsidThing, kThings), "No.Such", kErrCantCreateObject,
       {"'No.Such' is not registered", reg}},
      {"unknown CLSID", ClassLine(kThingProgId, kClsidThing, kThings), "{05101423-AB63-47BF-A57D-D347E1E1242A}",
       kErrCantCreateObject, {"is not registered"}},
      {"missing library", ClassLine("Gone.Thing", kClsidThing, "/nonexistent/libgone.so"), "Gone.Thing",
       kErrDllNotFound, {"Error in loading DLL", "'/nonexistent/libgone.so'"}},
      {"no entry point", ClassLine("Empty.Thing", kClsidThing, kNoEntry), "Empty.Thing",
       kErrDllEntryNotFound, {"DllGetClassObject", kNoEntry}},
      {"library without the class", ClassLine("Nobody.Thing", kClsidNobody, kThings), "Nobody.Thing",
       kErrCantCreateObject, {kThings, "'Nobody.Thing'", kClsidNobody.ToString()}},
      {"corrupt line", "# fine\nclass\tBroken\n", kThingProgId, kErrBadFileFormat,
       {reg + ":2:", "5 tab-separated fields"}},
      {"relative library", ClassLine(kThingProgId, kClsidThing, "libglimmeter_test_things.so"),
       kThingProgId, kErrBadFileFormat, {reg + ":1:", "is not absolute"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases rewrite one path in quick succession, so a lookup must notice new content and not
    // answer from an earlier parse.
    WriteRegistry(c.registry);
    AutomationError e = CreateError(c.create);
    EXPECT_EQ(e.Number(), c.number);
    for (const std::string& m : c.mentions) EXPECT_THAT(e.Description(), HasSubstr(m));
  }
}

TEST_F(ObjectFactoryTest, FactoryFailureArrivesWithItsNumberSourceAndText) {
  WriteRegistry(ClassLine(kFailingProgId, kClsidFailing, kThings));
  AutomationError e = CreateError(kFailingProgId);
  EXPECT_EQ(e.Number(), kFailingNumber);
  EXPECT_EQ(e.Source(), kFailingSource);
  EXPECT_EQ(e.Description(), kFailingText);
}

TEST_F(ObjectFactoryTest, EntryPointAnswersWithStatuses) {
  void* lib = OpenLibrary(kThings);
  auto get = reinterpret_cast<DllGetClassObjectFn>(FindEntryPoint(lib, kDllGetClassObjectName, kThings));
  void* out = nullptr;
  // The entry point hands out the class's factory, not an object of the class, so asking it for
  // IDispatch fails and leaves the result null.
  EXPECT_EQ(get(&kClsidThing, &IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(get(&kClsidNobody, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(get(&kClsidThing, &IID_IClassFactory, &out), S_OK);
  // The entry point returned a counted reference; Adopt takes that one over, so the factory is
  // released once.
  auto factory = ComPtr<ClassFactory>::Adopt(static_cast<ClassFactory*>(out));
  // A non-null outer object is a request for aggregation; the factory passes itself merely to have
  // one.
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
}

TEST(OpenLibrary, LoadsOnlyByAbsolutePathAndOnce) {
  for (const char* path : {"libglimmeter_test_things.so", "lib/libglimmeter_test_things.so", ""}) {
    SCOPED_TRACE(path);
    try {
      OpenLibrary(path);
      // Records the failure without leaving the loop, so the remaining paths are still tried.
      ADD_FAILURE() << "loaded";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), kErrDllNotFound);
      EXPECT_THAT(e.Description(), HasSubstr("only loaded by its absolute path"));
    }
  }
  EXPECT_EQ(OpenLibrary(kThings), OpenLibrary(kThings));
}

TEST(DllCanUnloadNow, CountsLiveObjectsAndLocks) {
  void* lib = OpenLibrary(kThings);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(FindEntryPoint(lib, kDllCanUnloadNowName, kThings));
  auto get = reinterpret_cast<DllGetClassObjectFn>(FindEntryPoint(lib, kDllGetClassObjectName, kThings));
  auto factoryOf = [&] {
    void* out = nullptr;
    EXPECT_EQ(get(&kClsidThing, &IID_IClassFactory, &out), S_OK);
    return ComPtr<ClassFactory>::Adopt(static_cast<ClassFactory*>(out));
  };
  // Holds only if earlier tests in this process left no object or lock behind.
  EXPECT_EQ(canUnload(), S_OK);

  ComPtr<ClassFactory> factory = factoryOf();
  EXPECT_EQ(canUnload(), S_FALSE);  // the factory is alive
  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &out), S_OK);
  auto thing = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(out));
  // The lock is taken through this factory and released below through another, so the count has to
  // belong to the library.
  ASSERT_EQ(factory->LockServer(true), S_OK);
  factory.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);  // an object and a lock
  thing.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);  // the lock
  // The temporary factory dies at the end of this statement, so it no longer counts in the next
  // check.
  factoryOf()->LockServer(false);
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ObjectFactoryTest, RegisterServerWritesTheLibrarysOwnPath) {
  void* lib = OpenLibrary(kThings);
  auto reg = reinterpret_cast<DllRegisterServerFn>(FindEntryPoint(lib, kDllRegisterServerName, kThings));
  auto unreg = reinterpret_cast<DllUnregisterServerFn>(FindEntryPoint(lib, kDllUnregisterServerName, kThings));
  // The foreign comment and entry must survive both registering and unregistering.
  WriteRegistry("# mine\n" + ClassLine("Other.Class", kClsidNobody, "/opt/other.so"));

  ASSERT_EQ(reg(), S_OK);
  // Load parses the file anew each time, without the process's cache of parsed copies.
  Registry r = Registry::Load(m_Registry);
  // ElementsAre checks order too: new entries go after those already there.
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Other.Class", kClsidNobody, "/opt/other.so", {}},
                                       ClassEntry{kThingProgId, kClsidThing, kThings, kLibIdThings},
                                       ClassEntry{kFailingProgId, kClsidFailing, kThings, kLibIdThings}));
  EXPECT_THAT(r.TypeLibs(), ElementsAre(TypeLibEntry{kLibIdThings, kThingsTypeLibName, kThings}));
  EXPECT_EQ(GetProperty(CreateDispatchObject(kThingProgId).Get(), "Value").I4(), kThingInitialValue);

  EXPECT_EQ(unreg(), S_OK);
  EXPECT_EQ(unreg(), S_FALSE);  // nothing left to remove
  r = Registry::Load(m_Registry);
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Other.Class", kClsidNobody, "/opt/other.so", {}}));
  EXPECT_TRUE(r.TypeLibs().empty());
  // Comments do not appear in Classes() or TypeLibs(), so the file itself is read.
  std::ifstream in(m_Registry);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "# mine");
}

TEST_F(ObjectFactoryTest, RegisterServerFailureIsAStatusWithItsText) {
  void* lib = OpenLibrary(kThings);
  auto reg = reinterpret_cast<DllRegisterServerFn>(FindEntryPoint(lib, kDllRegisterServerName, kThings));
  WriteRegistry("garbage\n");
  // Drops any failure kept from earlier calls, so the one taken below must come from reg().
  ClearFailureInfo();
  HResult hr = reg();
  ASSERT_TRUE(Failed(hr));
  std::optional<AutomationError> info = TakeFailureInfo(hr);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Number(), kErrBadFileFormat);
  EXPECT_THAT(info->Description(), HasSubstr(m_Registry.string() + ":1:"));
  EXPECT_FALSE(TakeFailureInfo(hr));  // handed over once
}

}  // namespace
}  // namespace glimmeter::automation
