// Object models built to exhaust the tree, generated here and run through
// glimmet-script in a child process with an address-space limit: each walk,
// and the Refresh after it, must end within a minute, under 2.5 GB of
// resident memory, with the default memory limits doing the bounding. A run
// of the same model under small limits shows the mark the walk leaves.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace glimmeter::script {
namespace {

constexpr std::int64_t kSeconds = 60;
constexpr long kPeakKiB = 2560L * 1024;                    // 2.5 GB
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;          // 4 GB

struct Outcome {
  int Status = -1;  // the exit status; -1 when killed or not run
  double Seconds = 0;
  long PeakKiB = 0;
  std::string Out;
};

// Runs the runner on file with the extra environment entries (NAME=VALUE);
// kills it after kSeconds.
Outcome RunRunner(const std::string& file, const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool limitAddressSpace) {
  const std::filesystem::path out = file + ".stdout";
  std::fflush(stdout);  // the child must not print what the parent buffered
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (limitAddressSpace) {
      const rlimit limit{kAddressSpace, kAddressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(GLIMMET_SCRIPT)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);
    execv(GLIMMET_SCRIPT, argv.data());
    _exit(127);
  }
  Outcome o;
  if (pid < 0) return o;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kSeconds)) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.PeakKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) o.Status = WEXITSTATUS(status);
  std::ifstream in(out);
  std::ostringstream text;
  text << in.rdbuf();
  o.Out = text.str();
  std::filesystem::remove(out);
  return o;
}

// A collection of Count 2147483647 whose every item is a string of
// itemBytes, added under roots names, then refreshed; with dump, dumped.
std::string Model(std::size_t itemBytes, int roots, bool dump) {
  std::string json = R"({"classes": {"Bag": {"members": [
      {"name": "Count", "kind": "get", "type": "I4"}, {"name": "Item", "kind": "method", "params": 1}]}},
    "objects": {"b": {"class": "Bag", "values": {"Count": {"I4": 2147483647}, "Item": {"BSTR": ")";
  json.append(itemBytes, 'x');
  json += R"("}}}}, "run": [)";
  for (int r = 1; r <= roots; ++r) json += R"(["Add", "b", "R)" + std::to_string(r) + R"("], )";
  json += R"(["Refresh"])";
  if (dump) json += R"(, ["dump"])";
  json += "]}";
  return json;
}

class HostileModels : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("glimmet_hostile_" + std::to_string(getpid()) + "_" + name + ".json");
    std::ofstream(path, std::ios::binary) << text;
    m_Files.push_back(path);
    return path.string();
  }
  ~HostileModels() override {
    for (const auto& f : m_Files) std::filesystem::remove(f);
  }
  std::vector<std::filesystem::path> m_Files;
};

struct ModelCase {
  const char* Name;
  std::size_t ItemBytes;
  int Roots;
};
constexpr ModelCase kModels[] = {
    {"kilobyte_items", 1024, 1},
    {"hundred_megabyte_items", std::size_t{100} << 20, 1},
    {"twenty_roots_of_kilobyte_items", 1024, 20},
};

TEST_F(HostileModels, EndInTimeAndMemoryUnderTheDefaultLimits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.Name);
    const Outcome o = RunRunner(Write(m.Name, Model(m.ItemBytes, m.Roots, false)), {}, {}, true);
    EXPECT_EQ(o.Status, 0) << o.Out;
    EXPECT_LT(o.Seconds, kSeconds);
    EXPECT_LT(o.PeakKiB, kPeakKiB);
    EXPECT_EQ(o.Out.find("error"), std::string::npos) << o.Out.substr(0, 2000);
    std::printf("%s: %.1f s, peak %ld MiB\n", m.Name, o.Seconds, o.PeakKiB / 1024);
  }
}

TEST_F(HostileModels, StopWithTheMarkOfTheLimitReached) {
  // Small limits set by the host: the first root stops at its own limit,
  // the second at the tree's, and every later root gets its node and the mark.
  const std::vector<std::string> env{"GLIMMETER_TREE_MEMORY=64K,40K"};
  const Outcome o = RunRunner(Write("marked", Model(1024, 3, true)), {"--marks"}, env, false);
  ASSERT_EQ(o.Status, 0) << o.Out;
  const std::size_t r1 = o.Out.find("R1\n");
  const std::size_t r2 = o.Out.find("R2\n");
  const std::size_t r3 = o.Out.find("R3\n! memory-limit: tree 65536, 0 left out\n");
  ASSERT_NE(r1, std::string::npos);
  ASSERT_NE(r2, std::string::npos);
  ASSERT_NE(r3, std::string::npos) << o.Out.substr(0, 4000);
  // Roots after the first go right after it: R1, R3, R2.
  const std::string first = o.Out.substr(r1, r3 - r1);
  const std::string second = o.Out.substr(r2);
  EXPECT_NE(first.find("    ! memory-limit: root 40960, 2147483"), std::string::npos) << first.substr(0, 400);
  EXPECT_NE(second.find("    ! memory-limit: tree 65536, 2147483"), std::string::npos) << second.substr(0, 400);
}

}  // namespace
}  // namespace glimmeter::script
