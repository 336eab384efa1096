// glimmet-register run as a program, on the registration test library.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/automation/late_bound.h"
#include "platform/automation/object_factory.h"
#include "platform/automation/registry.h"
#include "platform/automation/testdata/temp_dir.h"
#include "platform/automation/testdata/test_things.h"

extern char** environ;

namespace glimmeter::automation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace testdata;

const std::filesystem::path kTool = GLIMMET_REGISTER_TOOL;
const std::filesystem::path kThings = GLIMMETER_TEST_THINGS_LIBRARY;
const std::filesystem::path kNoEntry = GLIMMETER_TEST_NO_ENTRY_LIBRARY;

struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
};

class GlimmetRegisterTest : public ::testing::Test {
 protected:
  struct Environment {
    std::optional<std::string> Registry = {};       // GLIMMETER_REGISTRY, removed when not given
    std::vector<std::string> Set = {};              // NAME=value, in place of the process's own
    std::optional<std::filesystem::path> Cwd = {};  // the test's directory when not given
    std::optional<uid_t> User = {};                 // run as this user (needs root)
  };

  // Runs the tool with args in env.Cwd, with GLIMMETER_REGISTRY set to
  // registryEnv or removed.
  Outcome Run(std::vector<std::string> args, std::optional<std::string> registryEnv = std::nullopt,
              std::optional<std::filesystem::path> cwd = std::nullopt) {
    return Run(std::move(args), Environment{.Registry = std::move(registryEnv), .Cwd = std::move(cwd)});
  }

  Outcome Run(std::vector<std::string> args, const Environment& how) {
    std::vector<std::string> env;
    auto replaced = [&](std::string_view entry) {
      if (entry.starts_with("GLIMMETER_REGISTRY=")) return true;
      for (const std::string& s : how.Set)
        if (entry.starts_with(s.substr(0, s.find('=') + 1))) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!replaced(*e)) env.emplace_back(*e);
    if (how.Registry) env.push_back("GLIMMETER_REGISTRY=" + *how.Registry);
    env.insert(env.end(), how.Set.begin(), how.Set.end());
    args.insert(args.begin(), kTool.string());

    auto pointers = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    const auto out = m_Dir / "stdout", err = m_Dir / "stderr";
    const std::string dir = how.Cwd.value_or(m_Dir.Path()).string();
    Outcome o;
    const pid_t pid = ::fork();
    EXPECT_GE(pid, 0) << "cannot start " << kTool;
    if (pid < 0) return o;
    if (pid == 0) {
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 || ::chdir(dir.c_str()) != 0)
        ::_exit(127);
      if (how.User && (::setgroups(0, nullptr) != 0 || ::setgid(*how.User) != 0 || ::setuid(*how.User) != 0))
        ::_exit(127);
      ::execve(kTool.c_str(), argv.data(), envp.data());
      ::_exit(errno == EACCES ? kCannotRun : 127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    o.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.Out = ReadFile(out);
    o.Err = ReadFile(err);
    return o;
  }

  // The environment of a run without GLIMMETER_REGISTRY, with a user's
  // registry and system folders of the test's own.
  Environment SystemEnvironment() const {
    return Environment{.Set = {"XDG_CONFIG_HOME=" + (m_Dir / "user").string(),
                               "XDG_CONFIG_DIRS=" + (m_Dir / "sys").string() + ":" + (m_Dir / "sys2").string(),
                               "HOME=" + m_Dir.Path().string()}};
  }

  static constexpr int kCannotRun = 126;

  void TearDown() override { Registry::SetOverride(std::nullopt); }

  TempDir m_Dir;
  std::filesystem::path m_Registry = m_Dir / "registry";
  const std::filesystem::path m_UserRegistry = m_Dir / "user/glimmeter/registry";
  const std::filesystem::path m_SystemRegistry = m_Dir / "sys/glimmeter/registry";
};

TEST_F(GlimmetRegisterTest, SystemRegistrationIsForRootOnlyAndLeavesTheUsersRegistryAlone) {
  std::filesystem::create_directories(m_UserRegistry.parent_path());
  const std::string mine = "# the user's own\n";
  WriteFile(m_UserRegistry, mine);
  Environment how = SystemEnvironment();
  how.Cwd = "/";
  // As root the refusal is shown by the user nobody.
  if (::geteuid() == 0) how.User = 65534;
  for (bool unregister : {false, true}) {
    SCOPED_TRACE(unregister ? "--unregister" : "register");
    std::vector<std::string> args = {"--system", kThings.string()};
    if (unregister) args.insert(args.begin(), "--unregister");
    Outcome o = Run(args, how);
    // 126 or 127: the program or its libraries could not be started as that user.
    if (how.User && (o.Status == kCannotRun || o.Status == kCannotRun + 1))
      GTEST_SKIP() << "the user nobody cannot run " << kTool << ": " << o.Err;
    EXPECT_EQ(o.Status, 1);
    EXPECT_THAT(o.Err, HasSubstr("--system writes " + m_SystemRegistry.string()));
    EXPECT_THAT(o.Err, HasSubstr("only root may do; nothing was changed"));
    EXPECT_EQ(o.Out, "");
  }
  EXPECT_EQ(ReadFile(m_UserRegistry), mine);
  EXPECT_FALSE(std::filesystem::exists(m_SystemRegistry.parent_path()));
}

TEST_F(GlimmetRegisterTest, SystemRegistrationWritesTheFirstSystemFolderForEveryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root registers for every user";
  const mode_t old = ::umask(077);  // root's strictest: the file is still readable by all
  Outcome o = Run({"--system", kThings.string()}, SystemEnvironment());
  ::umask(old);
  EXPECT_EQ(o.Status, 0) << o.Err;
  EXPECT_THAT(o.Out, HasSubstr("registered '" + kThings.string() + "' in " + m_SystemRegistry.string()));
  EXPECT_EQ(Registry::Load(m_SystemRegistry).FindByProgId(kThingProgId),
            (ClassEntry{kThingProgId, kClsidThing, kThings.string(), kLibIdThings}));
  struct stat st {};
  ASSERT_EQ(::stat(m_SystemRegistry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(m_SystemRegistry.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(m_UserRegistry.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "sys2"));

  o = Run({"--unregister", "--system", kThings.string()}, SystemEnvironment());
  EXPECT_EQ(o.Status, 0) << o.Err;
  EXPECT_THAT(o.Out, HasSubstr("unregistered '" + kThings.string() + "' from " + m_SystemRegistry.string()));
  EXPECT_TRUE(Registry::Load(m_SystemRegistry).Classes().empty());
  EXPECT_FALSE(std::filesystem::exists(m_UserRegistry.parent_path()));
}

TEST_F(GlimmetRegisterTest, RegisterCreateUnregisterRoundTrip) {
  std::ofstream(m_Registry) << "# by hand\nclass\tOther.Class\t" << kClsidNobody.ToString()
                            << "\t/opt/other.so\t-\n";

  Outcome reg = Run({"--registry", m_Registry.string(), kThings.string()});
  EXPECT_EQ(reg.Status, 0) << reg.Err;
  EXPECT_THAT(reg.Out, HasSubstr("registered '" + kThings.string() + "' in " + m_Registry.string()));
  EXPECT_THAT(reg.Out, HasSubstr(std::string(kThingProgId) + " " + kClsidThing.ToString()));

  Registry r = Registry::Load(m_Registry);
  EXPECT_EQ(r.FindByProgId(kThingProgId),
            (ClassEntry{kThingProgId, kClsidThing, kThings.string(), kLibIdThings}));
  EXPECT_THAT(r.TypeLibs(), ElementsAre(TypeLibEntry{kLibIdThings, kThingsTypeLibName, kThings.string()}));

  Registry::SetOverride(m_Registry);
  EXPECT_EQ(GetProperty(CreateDispatchObject(kThingProgId).Get(), "Value").I4(), kThingInitialValue);

  Outcome unreg = Run({"--unregister", "--registry=" + m_Registry.string(), kThings.string()});
  EXPECT_EQ(unreg.Status, 0) << unreg.Err;
  EXPECT_THAT(unreg.Out, HasSubstr("unregistered"));
  r = Registry::Load(m_Registry);
  EXPECT_THAT(r.Classes(), ElementsAre(ClassEntry{"Other.Class", kClsidNobody, "/opt/other.so", {}}));
  EXPECT_TRUE(r.TypeLibs().empty());
  EXPECT_THAT(ReadFile(m_Registry), ::testing::StartsWith("# by hand\n"));

  unreg = Run({"--unregister", "--registry", m_Registry.string(), kThings.string()});
  EXPECT_EQ(unreg.Status, 0) << unreg.Err;
  EXPECT_THAT(unreg.Out, HasSubstr("was not registered"));
}

TEST_F(GlimmetRegisterTest, RelativeArgumentsAreRegisteredAsAbsolutePaths) {
  // Both named relative to the directory the tool runs in (the test's).
  const std::filesystem::path library = std::filesystem::relative(kThings, m_Dir.Path());
  ASSERT_TRUE(library.is_relative());
  Outcome o = Run({"--registry", "reg/registry", library.string()});
  EXPECT_EQ(o.Status, 0) << o.Err;
  std::optional<ClassEntry> e = Registry::Load(m_Dir / "reg" / "registry").FindByClsid(kClsidThing);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Library, kThings.string());
}

TEST_F(GlimmetRegisterTest, WritesTheRegistryThatTheEnvironmentNames) {
  Outcome o = Run({kThings.string()}, m_Registry.string());
  EXPECT_EQ(o.Status, 0) << o.Err;
  EXPECT_TRUE(Registry::Load(m_Registry).FindByClsid(kClsidThing));
}

TEST_F(GlimmetRegisterTest, FailuresSayWhatIsWrong) {
  const std::string reg = m_Registry.string();
  const std::string corrupt = (m_Dir / "corrupt").string();
  std::ofstream(corrupt) << "class\tonly two\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> mentions;
  } kCases[] = {
      {"no library", {"--registry", reg}, 2, {"no library given", "usage:"}},
      {"two libraries", {"--registry", reg, kThings.string(), kThings.string()}, 2, {"one library at a time"}},
      {"unknown option", {"--force", kThings.string()}, 2, {"unknown option '--force'"}},
      {"registry without file", {kThings.string(), "--registry"}, 2, {"--registry needs a file"}},
      {"system and registry", {"--system", "--registry", reg, kThings.string()}, 2,
       {"--system and --registry name two registries"}},
      {"missing library", {"--registry", reg, "/nonexistent/libgone.so"}, 1,
       {"error 48", "'/nonexistent/libgone.so'"}},
      {"not a library", {"--registry", reg, corrupt}, 1, {"error 48", corrupt}},
      {"no entry point", {"--registry", reg, kNoEntry.string()}, 1,
       {"error 453", "DllRegisterServer", kNoEntry.string()}},
      {"no unregister entry point", {"--unregister", "--registry", reg, kNoEntry.string()}, 1,
       {"error 453", "DllUnregisterServer"}},
      {"corrupt registry", {"--registry", corrupt, kThings.string()}, 1,
       {"DllRegisterServer of '" + kThings.string() + "' failed", "error 321", corrupt + ":1:"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.Status, c.status);
    for (const std::string& m : c.mentions) EXPECT_THAT(o.Err, HasSubstr(m));
  }
  EXPECT_FALSE(std::filesystem::exists(m_Registry));  // nothing was written
}

}  // namespace
}  // namespace glimmeter::automation
