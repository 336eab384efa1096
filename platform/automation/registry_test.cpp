/*
 * Drives the registry through its public calls and checks the results in memory, in the file's
 * exact bytes and in the error's number and text. Most tests work in a scratch folder of their
 * own: they plant a file, run a change through Registry::Update, then read the file back raw or
 * with Registry::Load. Tests of the search order redirect the environment with ScopedEnv, and
 * those of locking and cleanup fork real processes, because locks and process ids mean little
 * within one process. A plain list kept beside a Registry serves as the model for the indexed
 * lookups. Cases that need files of another user run only as root.
 */
#include "platform/automation/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/object_factory.h"
#include "platform/automation/test_support.h"
#include "platform/automation/testdata/temp_dir.h"

namespace glimmeter::automation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace testdata;  // scratch folders and files

// Being constexpr, these are parsed while compiling. Tests that need many distinct ids copy
// kClsidA or kLibId and overwrite Data1 or Data2, so ids made that way share their remaining
// digits.
constexpr Guid kClsidA = Guid::FromString("11111111-2222-3333-4444-555555555555");
constexpr Guid kClsidB = Guid::FromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
constexpr Guid kLibId = Guid::FromString("12345678-9ABC-DEF0-1234-56789ABCDEF0");

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the callers pass
  // string literals. The value may be a temporary, since setenv copies it.
  ScopedEnv(const char* name, const char* value) : m_Name(name) {
    // The old value is copied before the change, because the pointer from getenv may no longer
    // hold it after setenv.
    if (const char* old = std::getenv(name)) m_Old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Objects in one scope are destroyed in reverse order, so even two of them on the same variable
  // would end with the first old value restored.
  ~ScopedEnv() {
    if (m_Old)
      ::setenv(m_Name, m_Old->c_str(), 1);
    else
      ::unsetenv(m_Name);
  }

 private:
  const char* m_Name;
  // Empty means the variable was unset, which differs from set to an empty string: the destructor
  // then unsets it again.
  std::optional<std::string> m_Old;
};

// Turns the failure of a Load into a value, so that a test can check its number and several parts
// of its text without a try block for each.
AutomationError LoadError(const std::filesystem::path& path) {
  return testing_support::FailureOf([&] { Registry::Load(path); });
}

// The user that owns the files and links this user must refuse ("nobody").
constexpr uid_t kOtherUser = 65534;

// Writes text to path and gives the file to kOtherUser; needs root.
void WriteOthersFile(const std::filesystem::path& path, const std::string& text) {
  // The file is written before it is given away. The ASSERT below leaves only this helper when it
  // fails, not the test that called it.
  WriteFile(path, text);
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
}

TEST(Registry, SavesAndLoadsEntriesKeepingHandComments) {
  TempDir dir;
  const auto path = dir / "registry";
  // The planted file lacks the opening comment that a new registry gets; the comparison below
  // shows that an update does not add one to a file that already exists.
  WriteFile(path,
            "# kept by hand\n"
            "\n"
            "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/a/liba.so\t-\n");
  Registry::Update(path, [](Registry& r) {
    r.Register(ClassEntry{"Sample.B", kClsidB, "/opt/b/libb.so", kLibId});
    r.Register(TypeLibEntry{kLibId, "SampleB", "/opt/b/libb.so"});
  });

  // Compares whole bytes: the old lines stay where they were, new entries follow in the order they
  // were registered, GUIDs are in braces and a null LIBID is written as "-".
  EXPECT_EQ(ReadFile(path),
            "# kept by hand\n"
            "\n"
            "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/a/liba.so\t-\n"
            "class\tSample.B\t{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\t/opt/b/libb.so\t"
            "{12345678-9ABC-DEF0-1234-56789ABCDEF0}\n"
            "typelib\t{12345678-9ABC-DEF0-1234-56789ABCDEF0}\tSampleB\t/opt/b/libb.so\n");
  Registry r = Registry::Load(path);
  // The "-" in the file comes back as a null Guid, so a saved entry equals the one that was
  // registered.
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Sample.A", kClsidA, "/opt/a/liba.so", Guid{}},
                                       ClassEntry{"Sample.B", kClsidB, "/opt/b/libb.so", kLibId}));
  EXPECT_THAT(r.TypeLibs(), ElementsAre(TypeLibEntry{kLibId, "SampleB", "/opt/b/libb.so"}));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // + .lock
}

TEST(Registry, FindsByProgIdIgnoringCaseAndByClsid) {
  Registry r;
  r.Register(ClassEntry{"Sample.Thing", kClsidA, "/opt/liba.so", Guid{}});
  // An ASSERT, because the next line dereferences the optional.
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
  // Both replacements keep their places: Sample.Renamed stands first, where Sample.A was, although
  // it was registered after Sample.B. The ProgID keeps the letter case of the latest registration,
  // here SAMPLE.b.
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Sample.Renamed", kClsidA, "/opt/new.so", Guid{}},
                                       ClassEntry{"SAMPLE.b", kClsidB, "/opt/b2.so", Guid{}}));

  EXPECT_TRUE(r.UnregisterClass(kClsidA));
  // The second removal finds nothing, which shows that the id left the index together with its
  // entry; the other class is untouched.
  EXPECT_FALSE(r.UnregisterClass(kClsidA));
  EXPECT_EQ(r.Classes().size(), 1u);
}

TEST(Registry, LaterLineOfAFileWins) {
  TempDir dir;
  const auto path = dir / "registry";
  WriteFile(path,
            "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/first.so\t-\n"
            "class\tsample.a\t{11111111-2222-3333-4444-555555555555}\t/opt/second.so\t-\n");
  // The two lines share their CLSID and, ignoring case, their ProgID. One entry is left, with the
  // spelling and the library of the second line.
  EXPECT_THAT(Registry::Load(path).Classes(),
              ElementsAre(ClassEntry{"sample.a", kClsidA, "/opt/second.so", Guid{}}));
}

// Each case breaks one rule and leaves the other fields valid, so the message can only come from
// that rule. A newline in a path matters because entries are one a line: the rest of the path
// would be read as a line of its own.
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
    // The text of a new registry is not empty, since it starts with a comment, so the test
    // compares against this copy and not against "".
    const std::string before = r.ToText();
    try {
      r.Register(c.entry);
      ADD_FAILURE() << "registered";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), kErrInvalidProcedureCall);
      EXPECT_THAT(e.Description(), HasSubstr(c.problem));
    }
    // A refused entry must leave no trace, neither a half-added line nor a removed one, so the
    // check has to come before any change.
    EXPECT_EQ(r.ToText(), before);
  }
  Registry r;
  // Type libraries go through the same kind of checks: "./lib.so" is relative and the second entry
  // has no name.
  EXPECT_THROW(r.Register(TypeLibEntry{kLibId, "Lib", "./lib.so"}), AutomationError);
  EXPECT_THROW(r.Register(TypeLibEntry{kLibId, "", "/lib.so"}), AutomationError);
}

// With blanks in place of tabs the whole line is a single field, so it is reported as an unknown
// kind and not as a wrong number of fields. The bad CLSID is one digit short in its last group, 11
// in place of 12.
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
    // The comment and the valid entry in front put the bad line third. The expected ":3:"
    // therefore shows that comment lines are counted and that one bad line fails the whole file,
    // even after good entries.
    WriteFile(path, std::string("# a good start\nclass\tSample.B\t{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"
                                "\t/b.so\t-\n") +
                        c.line + "\n");
    AutomationError e = LoadError(path);
    EXPECT_EQ(e.Number(), kErrBadFileFormat);
    EXPECT_THAT(e.Description(), ::testing::StartsWith(path.string() + ":3: "));
    // A control character in the path must show up escaped in the message: byte 1B is expected as
    // the four characters \x1B, so that an error printed to a terminal cannot carry the raw byte.
    EXPECT_THAT(e.Description(), HasSubstr(c.problem));
  }
}

TEST(Registry, MissingFileIsEmptyUnusableFileFails) {
  TempDir dir;
  // A missing file must not be an error, because a lookup goes through several places where
  // usually not every file exists.
  EXPECT_TRUE(Registry::Load(dir / "none").Classes().empty());

  // A directory where the file should be.
  std::filesystem::create_directory(dir / "registry.d");
  // A directory exists but cannot be read as a registry, so it must not pass for a missing file
  // and count as empty.
  AutomationError e = LoadError(dir / "registry.d");
  EXPECT_EQ(e.Number(), kErrPathFileAccess);
  EXPECT_THAT(e.Description(), HasSubstr((dir / "registry.d").string()));

  // A file that anyone may write could make every program load anyone's code.
  const auto open = dir / "open";
  // The file is empty, so nothing in its text can cause the failure; only the mode can. chmod sets
  // the exact mode, whatever the umask took away at creation.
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
  // The text is a valid entry, so only the owner can be the reason for the refusal.
  WriteOthersFile(path, "class\tSample.A\t{11111111-2222-3333-4444-555555555555}\t/opt/a/liba.so\t-\n");
  AutomationError e = LoadError(path);
  EXPECT_EQ(e.Number(), kErrPathFileAccess);
  EXPECT_THAT(e.Description(), HasSubstr("belongs to user 65534"));
}

TEST(Registry, SaveKeepsPermissionsAndNeverCreatesAWorldWritableFile) {
  TempDir dir;
  const auto path = dir / "sub" / "registry";
  // With a umask of 0 a file gets exactly the mode its creator asks for, so asking for 0666 would
  // show below as a world-writable file. The mask belongs to the whole process and is put back
  // right after the update.
  const mode_t old = ::umask(0);
  // The folder "sub" does not exist yet; the update has to create it before it can place its lock
  // file and temporary file there.
  Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.A", kClsidA, "/a.so", {}}); });
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 07777 drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  ::chmod(path.c_str(), 0600);
  Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.B", kClsidB, "/b.so", {}}); });
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A save puts a new file in place of the old one by renaming, so the mode 0600 survives only
  // because it is carried over. Otherwise a registry its user made private would become readable
  // again with the next registration.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Starts count processes, the i-th running work(i) and exiting with 0, or 1
// when work throws; their ids in order.
std::vector<pid_t> StartProcesses(int count, const std::function<void(int)>& work) {
  // When fork fails the list is shorter than count, so callers compare its size before they use
  // its indexes.
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    // The child leaves through _exit. Returning or calling exit would let it go on in the test
    // runner's copied state: destructors of the test's locals, exit handlers and buffered output
    // would run a second time.
    if (child == 0) {
      int status = 0;
      try {
        work(i);
      } catch (...) {
        // An exception must not leave the child's branch, or the child would unwind into the
        // copied test. It becomes exit code 1, which EndedWell reports as false in the parent.
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  return children;
}

// Waits for child to end; whether it exited with 0.
bool EndedWell(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot wait for process " << child;
    return false;
  }
  // A child killed by a signal did not exit, so WIFEXITED is false and the result is false as
  // well. Each child can be waited for once only.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Registry, UpdatesRunningSideBySideLoseNothing) {
  TempDir dir;
  const auto path = dir / "registry";
  constexpr int kWriters = 8;
  const std::vector<pid_t> children = StartProcesses(kWriters, [&](int i) {
    // One class registered again each round, and a new one each round.
    Guid clsid = kClsidA;
    // Data1 sets the processes apart and Data2 the rounds. The class that is registered again
    // keeps Data2 of kClsidA, 0x2222, which the round numbers 0 to 4 never reach.
    clsid.Data1 = static_cast<std::uint32_t>(i);
    for (int round = 0; round < 5; ++round)
      Registry::Update(path, [&](Registry& r) {
        r.Register(ClassEntry{"S.C" + std::to_string(i), clsid, "/c.so", {}});
        Guid fresh = clsid;
        fresh.Data2 = static_cast<std::uint16_t>(round);
        r.Register(ClassEntry{"S.R" + std::to_string(i) + "." + std::to_string(round), fresh, "/r.so", {}});
      });
  });
  ASSERT_EQ(children.size(), std::size_t{kWriters});
  for (pid_t child : children) EXPECT_TRUE(EndedWell(child));
  // Each of the 8 writers leaves 1 class registered over and over and 5 registered once, 48 in
  // all. A writer that saved over another's change would make the count smaller.
  EXPECT_EQ(Registry::Load(path).Classes().size(), kWriters * (1u + 5u));
}

// Twenty processes at once, each registering a class of its own and then,
// round by round, replacing a second class with the next one in one update;
// some are killed on the way. Whatever was killed where, the file reads, the
// classes of the processes that ran to the end are all there, no process has
// two of its round classes, and the next save leaves no temporary file.
TEST(Registry, ConcurrentRegistrationsSomeKilledLoseNothing) {
  TempDir dir;
  const auto path = dir / "registry";
  constexpr int kProcesses = 20;
  constexpr int kRounds = 12;
  auto clsidOf = [](int process, int round) {
    Guid g = kClsidA;
    // Rounds 0 to 11 give Data2 from 1 to 12, and round -1 gives 0, so the process's own class
    // never collides with a round class.
    g.Data1 = static_cast<std::uint32_t>(process);
    g.Data2 = static_cast<std::uint16_t>(round + 1);  // 0: the process's own class
    return g;
  };
  auto roundName = [](int process, int round) {
    return "S.R" + std::to_string(process) + "." + std::to_string(round);
  };
  const std::vector<pid_t> children = StartProcesses(kProcesses, [&](int i) {
    Registry::Update(path, [&](Registry& r) {
      r.Register(ClassEntry{"S.P" + std::to_string(i), clsidOf(i, -1), "/p.so", {}});
    });
    for (int round = 0; round < kRounds; ++round)
      Registry::Update(path, [&](Registry& r) {
        // Removal and registration share one update, so another process or a kill sees either the
        // old round class or the new one. Two updates would leave a gap with neither.
        if (round > 0) r.UnregisterClass(clsidOf(i, round - 1));
        r.Register(ClassEntry{roundName(i, round), clsidOf(i, round), "/r.so", {}});
      });
  });
  ASSERT_EQ(children.size(), std::size_t{kProcesses});
  // Every fourth process is killed after a few milliseconds, most of them
  // while others hold the lock, some in the middle of a save.
  std::mt19937 rng(14);
  // Processes 0, 4, 8, 12 and 16 are killed. None has been waited for yet, so their ids cannot
  // have been given to other processes. The seed fixes the delays, but where each kill lands still
  // depends on the scheduler.
  for (int i = 0; i < kProcesses; i += 4) {
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 15000)(rng));
    ::kill(children[i], SIGKILL);
  }
  for (int i = 0; i < kProcesses; ++i) {
    const bool well = EndedWell(children[i]);
    // The result of a killed process is not checked, since it may have finished before the signal
    // came. It is still waited for, so that no writer runs while the file is examined.
    if (i % 4 != 0) {
      EXPECT_TRUE(well) << "process " << i;
    }
  }

  const Registry r = Registry::Load(path);
  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE("process " + std::to_string(i));
    int rounds = 0;
    for (int round = 0; round < kRounds; ++round) rounds += r.FindByClsid(clsidOf(i, round)).has_value();
    // A process that was killed early may have no round class at all, hence at most one and not
    // exactly one.
    EXPECT_LE(rounds, 1);
    if (i % 4 != 0) {
      EXPECT_TRUE(r.FindByProgId("S.P" + std::to_string(i)));
      // A process that ran to its end must have left its class of round 11, whose Data2 is 12.
      EXPECT_EQ(r.FindByClsid(clsidOf(i, kRounds - 1)), (ClassEntry{roundName(i, kRounds - 1), clsidOf(i, kRounds - 1), "/r.so", {}}));
    }
  }
  // One more save after all writers have ended gives the cleanup its chance: temporary files of
  // the killed processes may lie here until now.
  Registry::Update(path, [](Registry& reg) { reg.Register(ClassEntry{"S.Last", kClsidB, "/last.so", {}}); });
  for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(f.path().filename().string().find(".tmp."), std::string::npos) << f.path();
  // Exactly one class more than before shows that the last update kept everything that the killed
  // and the finished processes had saved.
  EXPECT_EQ(Registry::Load(path).Classes().size(), r.Classes().size() + 1);
}

TEST(Registry, WhereTheRegistryIs) {
  TempDir dir;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // Two steps up from the program file is the parent of its folder: /b/bin/test gives
  // /b/glimmeter.reg. Paths compare part by part, so a result that still held ".." would not be
  // equal.
  const auto tree = (std::filesystem::path(exe).parent_path().parent_path() / "glimmeter.reg");
  const std::filesystem::path etc = "/etc/xdg/glimmeter/registry";

  {
    ScopedEnv env("GLIMMETER_REGISTRY", (dir / "env.reg").c_str());
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / "env.reg"));
    EXPECT_EQ(Registry::WritePath(), dir / "env.reg");

    // The override is set while GLIMMETER_REGISTRY is still in force, which shows that it comes
    // first.
    Registry::SetOverride(dir / "given.reg");
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / "given.reg"));
    EXPECT_EQ(Registry::WritePath(), dir / "given.reg");
    // The override holds for the whole process; left in place, it would redirect lookups in the
    // tests that run after this one.
    Registry::SetOverride(std::nullopt);
  }
  {
    ScopedEnv env("GLIMMETER_REGISTRY", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv system("XDG_CONFIG_DIRS", nullptr);
    // The user's file, the system file and the build tree's file are all listed without any of
    // them having to exist.
    EXPECT_THAT(Registry::LookupPaths(), ElementsAre(dir / "config/glimmeter/registry", etc, tree));
    EXPECT_EQ(Registry::WritePath(), dir / "config/glimmeter/registry");
    EXPECT_EQ(Registry::SystemWritePath(), etc);
  }
  {
    // A relative XDG_CONFIG_HOME does not count, nor do relative or repeated
    // system folders.
    ScopedEnv env("GLIMMETER_REGISTRY", "");
    ScopedEnv config("XDG_CONFIG_HOME", "config");
    ScopedEnv home("HOME", dir.Path().c_str());
    // The list reads a:relative::b:a with a and b absolute. The relative folder, the empty one and
    // the second a drop out, which leaves a and b in that order.
    const std::string dirs = (dir / "a").string() + ":relative::" + (dir / "b").string() + ":" +
                             (dir / "a").string();
    ScopedEnv system("XDG_CONFIG_DIRS", dirs.c_str());
    EXPECT_THAT(Registry::LookupPaths(),
                ElementsAre(dir / ".config/glimmeter/registry", dir / "a/glimmeter/registry",
                            dir / "b/glimmeter/registry", tree));
    EXPECT_EQ(Registry::WritePath(), dir / ".config/glimmeter/registry");
    EXPECT_EQ(Registry::SystemWritePath(), dir / "a/glimmeter/registry");
  }
  {
    // Only relative system folders: the default.
    ScopedEnv env("GLIMMETER_REGISTRY", nullptr);
    // "etc:" holds a relative folder and an empty one, so nothing usable is left and the result is
    // the same as for an unset variable.
    ScopedEnv system("XDG_CONFIG_DIRS", "etc:");
    EXPECT_THAT(Registry::SystemPaths(), ElementsAre(etc));
  }
}

// Builds a whole class line with its line end. The CLSID is passed without braces, which are added
// here, and the class names no type library.
std::string ClassLine(std::string_view progId, std::string_view clsid, std::string_view library) {
  return "class\t" + std::string(progId) + "\t{" + std::string(clsid) + "}\t" + std::string(library) + "\t-\n";
}

TEST(Registry, LookupReadsTheUsersFileThenTheSystemFilesInOrder) {
  TempDir dir;
  ScopedEnv env("GLIMMETER_REGISTRY", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "user").c_str());
  const std::string dirs = (dir / "sys1").string() + ":" + (dir / "sys2").string();
  ScopedEnv system("XDG_CONFIG_DIRS", dirs.c_str());
  for (const char* d : {"user/glimmeter", "sys1/glimmeter", "sys2/glimmeter"})
    std::filesystem::create_directories(dir / d);
  const std::string a = "11111111-2222-3333-4444-555555555555", b = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                    c = "CCCCCCCC-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
  // S.A stands in the user's and the first system file, S.B in both system files and S.C in the
  // last alone. The library path names the file an answer came from.
  WriteFile(dir / "user/glimmeter/registry", ClassLine("S.A", a, "/user/a.so"));
  WriteFile(dir / "sys1/glimmeter/registry", ClassLine("S.A", a, "/sys1/a.so") + ClassLine("S.B", b, "/sys1/b.so"));
  WriteFile(dir / "sys2/glimmeter/registry", ClassLine("S.B", b, "/sys2/b.so") + ClassLine("S.C", c, "/sys2/c.so"));

  const struct {
    const char* name;
    const char* library;
  } kCases[] = {{"S.A", "/user/a.so"}, {"s.b", "/sys1/b.so"}, {"S.C", "/sys2/c.so"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    std::optional<ClassEntry> e = FindClass(k.name);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Library, k.library);
  }
  // The same lookup also takes a CLSID, here without braces, and follows the same order of files.
  EXPECT_EQ(FindClass(b)->Library, "/sys1/b.so");
  EXPECT_FALSE(FindClass("S.None"));

  // A system file that every user may write is refused like the user's.
  ::chmod((dir / "sys2/glimmeter/registry").c_str(), 0666);
  try {
    // S.C is only in the last file, so the lookup must reach the one that is refused. It has to
    // fail there with an error and not answer that the class is unknown.
    FindClass("S.C");
    ADD_FAILURE() << "found";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), kErrPathFileAccess);
    EXPECT_THAT(e.Description(), HasSubstr("may be written by every user"));
    EXPECT_THAT(e.Description(), HasSubstr((dir / "sys2/glimmeter/registry").string()));
  }
}

TEST(Registry, WritesThroughASymbolicLinkToTheFileItNames) {
  TempDir dir;
  std::filesystem::create_directories(dir / "real");
  const struct {
    const char* name;
    std::filesystem::path link;
    std::filesystem::path to;  // as written in the link
    std::filesystem::path target;
  } kCases[] = {
      {"relative link", dir / "relative", "real/one", dir / "real/one"},
      {"absolute link", dir / "absolute", dir / "real/two", dir / "real/two"},
      {"link to a link", dir / "chain", "relative", dir / "real/one"},
      {"dangling link into a new folder", dir / "dangling", "new/three", dir / "new/three"},
  };
  // The order of the cases matters: "chain" leads to the link "relative" that the first case made.
  // Relative links count from the folder of the link, not from the current directory.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_symlink(c.to, c.link);
    Registry::Update(c.link, [&](Registry& r) {
      // The CLSID is the same in every case, so "chain" replaces the entry that the first case put
      // into real/one. The ProgID only has to be valid.
      r.Register(ClassEntry{std::string("S.") + std::to_string(c.link.string().size()), kClsidA, "/a.so", {}});
    });
    // The rename at the end of a save must hit the target. Done on the link's own path, it would
    // replace the link with a plain file and leave the target as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(c.link));
    EXPECT_EQ(std::filesystem::read_symlink(c.link), c.to);
    EXPECT_TRUE(Registry::Load(c.target).FindByClsid(kClsidA));
    // The lock stands beside the target, so that writers coming through different links, or
    // directly, meet at the same lock.
    EXPECT_TRUE(std::filesystem::exists(c.target.string() + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(c.link.string() + ".lock"));
  }
  // A link that leads round in a circle.
  std::filesystem::create_symlink("loop2", dir / "loop1");
  std::filesystem::create_symlink("loop1", dir / "loop2");
  // loop1 and loop2 name each other, so following them must end in an error and not go on for
  // good.
  EXPECT_THROW(Registry::Update(dir / "loop1", [](Registry&) {}), AutomationError);
}

TEST(Registry, RefusesToWriteThroughLinksThatAreNotTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links and files of another user";
  TempDir dir;
  const auto victim = dir / "victim";
  WriteOthersFile(victim, "# another user's file\n");
  const auto mine = dir / "mine";
  WriteFile(mine, "# mine\n");
  std::filesystem::create_symlink(victim, dir / "to-theirs");
  std::filesystem::create_symlink(mine, dir / "their-link");
  // lchown changes the link itself; chown would follow it and give away the file "mine".
  ASSERT_EQ(::lchown((dir / "their-link").c_str(), kOtherUser, kOtherUser), 0);
  const struct {
    const char* name;
    std::filesystem::path link;
    const char* problem;
  } kCases[] = {
      {"link to another user's file", dir / "to-theirs", "which belongs to user 65534, not to this user"},
      {"another user's link", dir / "their-link", "leads through the link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      Registry::Update(c.link, [](Registry& r) { r.Register(ClassEntry{"S.A", kClsidA, "/a.so", {}}); });
      ADD_FAILURE() << "written";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), kErrPathFileAccess);
      EXPECT_THAT(e.Description(), HasSubstr(c.problem));
      // The message must name the path the caller gave, not only the file it leads to, which the
      // caller may never have heard of.
      EXPECT_THAT(e.Description(), HasSubstr(c.link.string()));
    }
  }
  // Both files still hold their first text, so the refusal came before anything was written.
  EXPECT_EQ(ReadFile(victim), "# another user's file\n");
  EXPECT_EQ(ReadFile(mine), "# mine\n");
}

TEST(Registry, RefusesALockFileThatIsNoPlainFileOfTheUsers) {
  TempDir dir;
  const auto path = dir / "registry";
  const auto lock = dir / "registry.lock";
  const struct {
    const char* name;
    // Puts the unsuitable thing at the lock's path. It runs inside the loop, after the cleanup,
    // because every case uses the same path.
    std::function<void()> plant;
    const char* problem;
    bool needsRoot;
  } kCases[] = {
      {"dangling link", [&] { std::filesystem::create_symlink(dir / "planted", lock); }, "is a symbolic link", false},
      {"link to a file", [&] { WriteFile(dir / "planted", "x"); std::filesystem::create_symlink(dir / "planted", lock); },
       "is a symbolic link", false},
      {"folder", [&] { std::filesystem::create_directory(lock); }, "cannot create lock file", false},
      {"pipe", [&] { ::mkfifo(lock.c_str(), 0600); }, "is not a plain file", false},
      {"another user's file", [&] { WriteOthersFile(lock, ""); },
       "belongs to user 65534", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only this case is passed over without root; a GTEST_SKIP here would end the test and drop
    // the others.
    if (c.needsRoot && ::geteuid() != 0) continue;
    // remove_all removes a symbolic link and not what it names, so "planted" has to be removed
    // separately.
    std::filesystem::remove_all(lock);
    std::filesystem::remove_all(dir / "planted");
    c.plant();
    try {
      Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.A", kClsidA, "/a.so", {}}); });
      ADD_FAILURE() << "locked";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.Number(), kErrPathFileAccess);
      EXPECT_THAT(e.Description(), HasSubstr(c.problem));
      EXPECT_THAT(e.Description(), HasSubstr(lock.string()));
    }
    // Without the lock nothing may be written, so the registry must not even be created.
    EXPECT_FALSE(std::filesystem::exists(path));
    // "planted" exists only where the case itself made it. After the dangling link it must still
    // be missing: opening the lock must not create a file through a link.
    EXPECT_EQ(std::filesystem::exists(dir / "planted"), std::string_view(c.name) == "link to a file");
  }
}

// The id of a process that has ended.
pid_t EndedProcess() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child has been waited for, so its id no longer names a process. Without the wait it would
  // stay as a zombie, whose id still counts as in use.
  return child;
}

TEST(Registry, SaveRemovesTemporaryFilesOfWritersThatEnded) {
  TempDir dir;
  const auto path = dir / "registry";
  const std::string ended = std::to_string(EndedProcess());
  // The parent process is running and is not the writer of the save below, so a file bearing its
  // id belongs to another live writer.
  const std::string alive = std::to_string(::getppid());
  const struct {
    std::string name;
    bool stays;
  } kFiles[] = {
      {"registry.tmp." + ended + ".0", false},
      {"registry.tmp." + ended + ".17", false},
      {"registry.tmp." + alive + ".3", true},    // its writer may still rename it
      {"registry.tmp." + ended, true},           // not a name this registry writes
      {"registry.tmp." + ended + ".1x", true},
      {"other.tmp." + ended + ".0", true},       // another registry's
  };
  for (const auto& f : kFiles) WriteFile(dir / f.name, "half a registry");
  Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.A", kClsidA, "/a.so", {}}); });
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    // A file goes only when its name is this registry's, ends in a process id and a number, and
    // that process is gone. A missing number or a trailing letter, as in ".1x", is enough to keep
    // it.
    EXPECT_EQ(std::filesystem::exists(dir / f.name), f.stays);
  }
  EXPECT_TRUE(Registry::Load(path).FindByClsid(kClsidA));
}

TEST(Registry, KeepsAByteOrderMarkAndEveryByteOfComments) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string entry = ClassLine("S.A", "11111111-2222-3333-4444-555555555555", "/a.so");
  // The saved text may differ in two ways: entry lines lose their carriage return, and a last
  // comment without a line end gets one, since the next entry would otherwise join it. The zero
  // byte is added as a string of its own because a literal converted from a pointer would end
  // there; the break also keeps the "e" of "end" out of the escape \xFF.
  const struct {
    const char* name;
    std::string text;
    std::string saved;  // after a save that adds S.B
  } kCases[] = {
      {"byte order mark", bom + entry, bom + entry},
      {"byte order mark before a comment", bom + "# c\n" + entry, bom + "# c\n" + entry},
      {"only a byte order mark", bom, bom},
      {"two carriage returns", "# two\r\r\n" + entry, "# two\r\r\n" + entry},
      {"carriage return line ends", "# crlf\r\n\r\n" + entry.substr(0, entry.size() - 1) + "\r\n",
       "# crlf\r\n\r\n" + entry},
      {"blanks and control bytes", " \t \n#\x01\x7F\xFF" + std::string(1, '\0') + "end\n" + entry,
       " \t \n#\x01\x7F\xFF" + std::string(1, '\0') + "end\n" + entry},
      {"no line end at the end", entry + "# last", entry + "# last\n"},
  };
  TempDir dir;
  const auto path = dir / "registry";
  const std::string added = ClassLine("S.B", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "/b.so");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    // Saved three times: what is kept once is kept for good.
    for (int round = 0; round < 3; ++round) {
      Registry::Update(path, [&](Registry& r) {
        // From the second round on S.B is already in the file. Taken out and registered again, it
        // must end up after the kept lines once more, with no empty line left where it was.
        r.UnregisterClass(kClsidB);
        r.Register(ClassEntry{"S.B", kClsidB, "/b.so", {}});
      });
      EXPECT_EQ(ReadFile(path), c.saved + added) << "round " << round;
    }
    // The text that is only a byte order mark has no class of its own, so S.B alone is found; the
    // other texts add S.A.
    EXPECT_EQ(Registry::Load(path).Classes().size(), c.text.find("class") == std::string::npos ? 1u : 2u);
  }
}

// The registry's entries against the same rules kept the plain way, on
// random registrations over few names, so entries collide in every way.
TEST(Registry, IndexedRegistrationMatchesAPlainList) {
  // The seed is fixed, so a step number in a failure message can be reached again by running the
  // test.
  std::mt19937 rng(20261224);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Registry r;
  std::vector<ClassEntry> plain;
  std::vector<TypeLibEntry> plainLibs;
  for (int step = 0; step < 5000; ++step) {
    Guid clsid = kClsidA;
    // Only 40 CLSIDs and 40 ProgIDs, these in two spellings, are in play over 5000 steps. One
    // registration thus often meets an entry with its CLSID and another with its ProgID.
    clsid.Data1 = static_cast<std::uint32_t>(pick(40));
    const std::string progId = (pick(2) ? "S." : "s.") + std::to_string(pick(40));
    switch (pick(4)) {
      case 0:
      case 1: {
        ClassEntry e{progId, clsid, "/lib" + std::to_string(step) + ".so", {}};
        r.Register(e);
        auto same = [&](const ClassEntry& o) { return o.Clsid == clsid || EqualsIgnoreCase(o.ProgId, progId); };
        auto first = std::find_if(plain.begin(), plain.end(), same);
        if (first == plain.end()) {
          plain.push_back(e);
        } else {
          *first = e;
          // The first match takes the new entry in its place and every later match goes. The
          // search starts after the first, which now matches as well and would be removed with the
          // rest.
          plain.erase(std::remove_if(first + 1, plain.end(), same), plain.end());
        }
        break;
      }
      case 2:
        // Both sides do their removal inside the comparison, so the registry and the model stay in
        // step and also agree on whether there was anything to remove.
        EXPECT_EQ(r.UnregisterClass(clsid), std::erase_if(plain, [&](const ClassEntry& o) { return o.Clsid == clsid; }) > 0);
        break;
      default: {
        Guid libId = kLibId;
        libId.Data1 = static_cast<std::uint32_t>(pick(10));
        if (pick(3)) {
          TypeLibEntry t{libId, "L" + std::to_string(step), "/l.so"};
          r.Register(t);
          auto it = std::find_if(plainLibs.begin(), plainLibs.end(), [&](const TypeLibEntry& o) { return o.LibId == libId; });
          if (it == plainLibs.end())
            plainLibs.push_back(t);
          else
            *it = t;
        } else {
          EXPECT_EQ(r.UnregisterTypeLib(libId),
                    std::erase_if(plainLibs, [&](const TypeLibEntry& o) { return o.LibId == libId; }) > 0);
        }
      }
    }
    // The whole state is compared after every step, so a failure names the step that caused it. An
    // ASSERT stops there, since each later step would fail as well.
    ASSERT_EQ(r.Classes(), plain) << "step " << step;
    ASSERT_EQ(r.TypeLibs(), plainLibs) << "step " << step;
    for (const ClassEntry& e : plain) {
      ASSERT_EQ(r.FindByClsid(e.Clsid), e);
      // Looking up every live entry by both keys shows that the indexes still point at the right
      // lines after removals and compaction. The folded ProgID makes the lookup use another
      // spelling than the stored one wherever the name has a capital.
      ASSERT_EQ(r.FindByProgId(FoldCase(e.ProgId)), e);
    }
  }
  // What it writes reads back the same.
  EXPECT_EQ(Registry::Parse(r.ToText(), "text").ToText(), r.ToText());
}

TEST(Registry, LookupsKeepTheParsedFileUntilItChanges) {
  TempDir dir;
  const auto path = dir / "registry";
  // File times an hour back, so that a change within one clock tick cannot hide.
  auto age = [&](int seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The two times are the last access and the last modification, in that order. Whole seconds
    // avoid differences from how finely a file system stores times.
    const timespec times[2] = {{now.tv_sec - 3600 + seconds, 0}, {now.tv_sec - 3600 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  WriteFile(path, ClassLine("S.A", "11111111-2222-3333-4444-555555555555", "/one.so"));
  age(0);
  std::shared_ptr<const Registry> first = Registry::LoadShared(path);
  // Equal pointers mean that the same parsed object was handed out, which equal contents would not
  // show.
  EXPECT_EQ(Registry::LoadShared(path), first);  // not read again
  EXPECT_EQ(first->FindByClsid(kClsidA)->Library, "/one.so");

  // The same size in place, a second later: read again.
  WriteFile(path, ClassLine("S.A", "11111111-2222-3333-4444-555555555555", "/two.so"));
  // /one.so and /two.so are equally long and the file is rewritten in place, so only the
  // modification time tells the two versions apart.
  age(1);
  std::shared_ptr<const Registry> second = Registry::LoadShared(path);
  // The variable first still holds the old registry, so a new one cannot happen to get the same
  // address.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->FindByClsid(kClsidA)->Library, "/two.so");

  // A file modified just now is read every time.
  Registry::Update(path, [](Registry& r) { r.Register(ClassEntry{"S.A", kClsidA, "/three.so", {}}); });
  EXPECT_EQ(Registry::LoadShared(path)->FindByClsid(kClsidA)->Library, "/three.so");
  // Both results live until the comparison is done, so different pointers do mean two separate
  // readings.
  EXPECT_NE(Registry::LoadShared(path), Registry::LoadShared(path));

  // The checks are made every time, whatever is kept.
  age(2);
  EXPECT_EQ(Registry::LoadShared(path), Registry::LoadShared(path));
  ::chmod(path.c_str(), 0666);
  // chmod leaves the modification time and the contents alone, so a check that only asked whether
  // the kept copy is current would miss it.
  EXPECT_THROW(Registry::LoadShared(path), AutomationError);
  ::chmod(path.c_str(), 0644);
  std::filesystem::remove(path);
  // A removed file must give an empty registry and not the copy parsed while it still existed.
  EXPECT_TRUE(Registry::LoadShared(path)->Classes().empty());
}

TEST(Registry, LoadsLargeFilesWithDuplicates) {
  // Every ProgID twice (the later line wins), every tenth CLSID twice.
  std::string text;
  constexpr int kEntries = 30000;
  for (int i = 0; i < kEntries; ++i) {
    // Line 10k+9 takes the CLSID of line 10k+7 and the ProgID of line 10k+8.
    const unsigned n = static_cast<unsigned>(i % 10 == 9 ? i - 2 : i);
    char clsid[40];
    std::snprintf(clsid, sizeof clsid, "%08X-2222-3333-4444-555555555555", n);
    text += ClassLine("S." + std::to_string(i / 2), clsid, "/lib" + std::to_string(i) + ".so");
  }
  Registry r = Registry::Parse(text, "many");
  std::vector<ClassEntry> classes = r.Classes();
  ASSERT_FALSE(classes.empty());
  // Each ProgID and each CLSID once, the last line of each kept.
  std::set<std::string> progIds;
  std::set<Guid> clsids;
  for (const ClassEntry& e : classes) {
    // Folded, because two ProgIDs that differ only in letter case would count as the same one.
    EXPECT_TRUE(progIds.insert(FoldCase(e.ProgId)).second) << e.ProgId;
    EXPECT_TRUE(clsids.insert(e.Clsid).second) << e.Clsid.ToString();
  }
  EXPECT_EQ(r.FindByProgId("S.14999")->Library, "/lib29999.so");
  // With the duplicates gone, writing and reading again must give the same classes in the same
  // order.
  EXPECT_EQ(Registry::Parse(r.ToText(), "again").Classes(), classes);
}

}  // namespace
}  // namespace glimmeter::automation
