// glimmet-register run as a program, on the registration test library.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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
  // Runs the tool with args in cwd (the test's directory when not given),
  // with GLIMMETER_REGISTRY set to registryEnv or removed.
  Outcome Run(std::vector<std::string> args, std::optional<std::string> registryEnv = std::nullopt,
              std::optional<std::filesystem::path> cwd = std::nullopt) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("GLIMMETER_REGISTRY=")) env.emplace_back(*e);
    if (registryEnv) env.push_back("GLIMMETER_REGISTRY=" + *registryEnv);
    args.insert(args.begin(), kTool.string());

    auto pointers = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    const auto out = m_Dir / "stdout", err = m_Dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string dir = cwd.value_or(m_Dir.Path()).string();
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    Outcome o;
    int rc = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << kTool;
    if (rc != 0) return o;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    o.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.Out = ReadFile(out);
    o.Err = ReadFile(err);
    return o;
  }

  void TearDown() override { Registry::SetOverride(std::nullopt); }

  TempDir m_Dir;
  std::filesystem::path m_Registry = m_Dir / "registry";
};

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
