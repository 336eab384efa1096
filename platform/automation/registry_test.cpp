#include "platform/automation/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/testdata/temp_dir.h"

namespace glimmeter::automation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testdata::ReadFile;
using testdata::TempDir;
using testdata::WriteFile;

constexpr Guid kClsidA = Guid::FromString("11111111-2222-3333-4444-555555555555");
constexpr Guid kClsidB = Guid::FromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
constexpr Guid kLibId = Guid::FromString("12345678-9ABC-DEF0-1234-56789ABCDEF0");

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_Name(name) {
    if (const char* old = std::getenv(name)) m_Old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_Old)
      ::setenv(m_Name, m_Old->c_str(), 1);
    else
      ::unsetenv(m_Name);
  }

 private:
  const char* m_Name;
  std::optional<std::string> m_Old;
};

AutomationError LoadError(const std::filesystem::path& path) {
  try {
    Registry::Load(path);
  } catch (const AutomationError& e) {
    return e;
  }
  ADD_FAILURE() << "Load succeeded";
  return AutomationError(0, {}, "none");
}

TEST(Registry, SavesAndLoadsEntriesKeepingHandComments) {
  TempDir dir;
  const auto path = dir / "registry";
  WriteFile(path,
            "# kept by hand\n"
            "\n"
            "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/a/liba.so\t-\n");
  Registry::Update(path, [](Registry& r) {
    r.Register(ClassEntry{"Sample.B", kClsidB, "/opt/b/libb.so", kLibId});
    r.Register(TypeLibEntry{kLibId, "SampleB", "/opt/b/libb.so"});
  });

  EXPECT_EQ(ReadFile(path),
            "# kept by hand\n"
            "\n"
            "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/a/liba.so\t-\n"
            "class\tSample.B\t{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\t/opt/b/libb.so\t"
            "{12345678-9ABC-DEF0-1234-56789ABCDEF0}\n"
            "typelib\t{12345678-9ABC-DEF0-1234-56789ABCDEF0}\tSampleB\t/opt/b/libb.so\n");
  Registry r = Registry::Load(path);
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Sample.A", kClsidA, "/opt/a/liba.so", Guid{}},
                                       ClassEntry{"Sample.B", kClsidB, "/opt/b/libb.so", kLibId}));
  EXPECT_THAT(r.TypeLibs(), ElementsAre(TypeLibEntry{kLibId, "SampleB", "/opt/b/libb.so"}));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // + .lock
}

TEST(Registry, FindsByProgIdIgnoringCaseAndByClsid) {
  Registry r;
  r.Register(ClassEntry{"Sample.Thing", kClsidA, "/opt/liba.so", Guid{}});
  ASSERT_TRUE(r.FindByProgId("sample.THING"));
  EXPECT_EQ(r.FindByProgId("sample.THING")->Clsid, kClsidA);
  EXPECT_EQ(r.FindByClsid(kClsidA)->ProgId, "Sample.Thing");
  EXPECT_FALSE(r.FindByProgId("Sample.Other"));
  EXPECT_FALSE(r.FindByClsid(kClsidB));
}

TEST(Registry, RegisteringAgainReplacesInPlace) {
  Registry r;
  r.Register(ClassEntry{"Sample.A", kClsidA, "/opt/old.so", Guid{}});
  r.Register(ClassEntry{"Sample.B", kClsidB, "/opt/b.so", Guid{}});
  // The same CLSID under a new ProgID, then the same ProgID (other case) with a new library.
  r.Register(ClassEntry{"Sample.Renamed", kClsidA, "/opt/new.so", Guid{}});
  r.Register(ClassEntry{"SAMPLE.b", kClsidB, "/opt/b2.so", Guid{}});
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Sample.Renamed", kClsidA, "/opt/new.so", Guid{}},
                                       ClassEntry{"SAMPLE.b", kClsidB, "/opt/b2.so", Guid{}}));

  EXPECT_TRUE(r.UnregisterClass(kClsidA));
  EXPECT_FALSE(r.UnregisterClass(kClsidA));
  EXPECT_EQ(r.Classes().size(), 1u);
}

TEST(Registry, LaterLineOfAFileWins) {
  TempDir dir;
  const auto path = dir / "registry";
  WriteFile(path,
            "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/first.so\t-\n"
            "class\tsample.a\t{11111111-2222-3333-4444-555555555555}\t/opt/second.so\t-\n");
  EXPECT_THAT(Registry::Load(path).Classes(),
              ElementsAre(ClassEntry{"sample.a", kClsidA, "/opt/second.so", Guid{}}));
}

TEST(Registry, RefusesEntriesThatCannotBeRegistered) {
  const struct {
    const char* name;
    ClassEntry entry;
    const char* problem;
  } kCases[] = {
      {"relative library", {"Sample.A", kClsidA, "lib/liba.so", {}}, "is not absolute"},
      {"bare library name", {"Sample.A", kClsidA, "liba.so", {}}, "is not absolute"},
      {"empty library", {"Sample.A", kClsidA, "", {}}, "the library path is empty"},
      {"newline in library", {"Sample.A", kClsidA, "/opt/a\nclass", {}}, "control character"},
      {"empty ProgID", {"", kClsidA, "/opt/a.so", {}}, "the ProgID is empty"},
      {"blank in ProgID", {"Sample A", kClsidA, "/opt/a.so", {}}, "contains a blank"},
      {"ProgID is a CLSID", {"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", kClsidA, "/opt/a.so", {}},
       "looks like a CLSID"},
      {"comment ProgID", {"#Sample", kClsidA, "/opt/a.so", {}}, "starts with '#'"},
      {"null CLSID", {"Sample.A", Guid{}, "/opt/a.so", {}}, "the CLSID is null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Registry r;
    const std::string before = r.ToText();
    try {
      r.Register(c.entry);
      ADD_FAILURE() << "registered";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), kErrInvalidProcedureCall);
      EXPECT_THAT(e.Description(), HasSubstr(c.problem));
    }
    EXPECT_EQ(r.ToText(), before);
  }
  Registry r;
  EXPECT_THROW(r.Register(TypeLibEntry{kLibId, "Lib", "./lib.so"}), AutomationError);
  EXPECT_THROW(r.Register(TypeLibEntry{kLibId, "", "/lib.so"}), AutomationError);
}

TEST(Registry, CorruptLineNamesFileAndLine) {
  const struct {
    const char* name;
    const char* line;
    const char* problem;
  } kCases[] = {
      {"unknown kind", "klass\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/a.so\t-",
       "unknown entry 'klass'"},
      {"blanks for tabs", "class Sample.A {11111111-2222-3333-4444-555555555555} /a.so -",
       "unknown entry"},
      {"field missing", "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/a.so",
       "a class line has 5 tab-separated fields, this one has 4"},
      {"field too many", "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/a.so\t-\t-",
       "this one has 6"},
      {"bad CLSID", "class\tSample.A\t{11111111-2222-3333-4444-55555555555}\t/a.so\t-",
       "'{11111111-2222-3333-4444-55555555555}' is not a CLSID"},
      {"bad LIBID", "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/a.so\tnone",
       "'none' is not a LIBID"},
      {"relative library", "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\tliba.so\t-",
       "the library path 'liba.so' is not absolute"},
      {"control character", "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/a\x1b.so\t-",
       "'/a\\x1B.so' contains a control character"},
      {"empty ProgID", "class\t\t{11111111-2222-3333-4444-555555555555}\t/a.so\t-",
       "the ProgID is empty"},
      {"typelib short", "typelib\t{12345678-9ABC-DEF0-1234-56789ABCDEF0}\tLib",
       "a typelib line has 4 tab-separated fields, this one has 3"},
      {"typelib relative", "typelib\t{12345678-9ABC-DEF0-1234-56789ABCDEF0}\tLib\tx/lib.so",
       "is not absolute"},
  };
  TempDir dir;
  const auto path = dir / "registry";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, std::string("# a good start\nclass\tSample.B\t{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"
                                "\t/b.so\t-\n") +
                        c.line + "\n");
    AutomationError e = LoadError(path);
    EXPECT_EQ(e.Number(), kErrBadFileFormat);
    EXPECT_THAT(e.Description(), StartsWith(path.string() + ":3: "));
    EXPECT_THAT(e.Description(), HasSubstr(c.problem));
  }
}

TEST(Registry, MissingFileIsEmptyUnusableFileFails) {
  TempDir dir;
  EXPECT_TRUE(Registry::Load(dir / "none").Classes().empty());

  // A directory where the file should be.
  std::filesystem::create_directory(dir / "registry.d");
  AutomationError e = LoadError(dir / "registry.d");
  EXPECT_EQ(e.Number(), kErrPathFileAccess);
  EXPECT_THAT(e.Description(), HasSubstr((dir / "registry.d").string()));

  // A file that anyone may write could make every program load anyone's code.
  const auto open = dir / "open";
  WriteFile(open, "");
  ::chmod(open.c_str(), 0666);
  e = LoadError(open);
  EXPECT_EQ(e.Number(), kErrPathFileAccess);
  EXPECT_THAT(e.Description(), HasSubstr("may be written by every user"));
}

TEST(Registry, AnotherUsersFileIsRefused) {
  // Only root can give a file away; as anyone else there is nothing to show.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  TempDir dir;
  const auto path = dir / "registry";
  WriteFile(path, "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/a/liba.so\t-\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  AutomationError e = LoadError(path);
  EXPECT_EQ(e.Number(), kErrPathFileAccess);
  EXPECT_THAT(e.Description(), HasSubstr("belongs to user 65534"));
}

TEST(Registry, SaveKeepsPermissionsAndNeverCreatesAWorldWritableFile) {
  TempDir dir;
  const auto path = dir / "sub" / "registry";
  const mode_t old = ::umask(0);
  Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.A", kClsidA, "/a.so", {}}); });
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  ::chmod(path.c_str(), 0600);
  Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.B", kClsidB, "/b.so", {}}); });
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Registry, UpdatesRunningSideBySideLoseNothing) {
  TempDir dir;
  const auto path = dir / "registry";
  constexpr int kWriters = 8;
  pid_t children[kWriters];
  for (int i = 0; i < kWriters; ++i) {
    children[i] = ::fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      int status = 0;
      try {
        // One class registered again each round, and a new one each round.
        Guid clsid = kClsidA;
        clsid.Data1 = static_cast<std::uint32_t>(i);
        for (int round = 0; round < 5; ++round)
          Registry::Update(path, [&](Registry& r) {
            r.Register(ClassEntry{"S.C" + std::to_string(i), clsid, "/c.so", {}});
            Guid fresh = clsid;
            fresh.Data2 = static_cast<std::uint16_t>(round);
            r.Register(ClassEntry{"S.R" + std::to_string(i) + "." + std::to_string(round), fresh,
                                  "/r.so", {}});
          });
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Registry::Load(path).Classes().size(), kWriters * (1u + 5u));
}

TEST(Registry, WhereTheRegistryIs) {
  TempDir dir;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto tree = (std::filesystem::path(exe).parent_path().parent_path() / "glimmeter.reg");

  {
    ScopedEnv env("GLIMMETER_REGISTRY", (dir / "env.reg").c_str());
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / "env.reg"));
    EXPECT_EQ(Registry::WritePath(), dir / "env.reg");

    Registry::SetOverride(dir / "given.reg");
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / "given.reg"));
    EXPECT_EQ(Registry::WritePath(), dir / "given.reg");
    Registry::SetOverride(std::nullopt);
  }
  {
    ScopedEnv env("GLIMMETER_REGISTRY", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / "config/glimmeter/registry", tree));
    EXPECT_EQ(Registry::WritePath(), dir / "config/glimmeter/registry");
  }
  {
    // A relative XDG_CONFIG_HOME does not count.
    ScopedEnv env("GLIMMETER_REGISTRY", "");
    ScopedEnv config("XDG_CONFIG_HOME", "config");
    ScopedEnv home("HOME", dir.Path().c_str());
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / ".config/glimmeter/registry", tree));
    EXPECT_EQ(Registry::WritePath(), dir / ".config/glimmeter/registry");
  }
}

}  // namespace
}  // namespace glimmeter::automation
