// glimmet_script_bench: reading a generated script model of N objects (a
// chain of objects of one class, three values each), each way in a child
// process of its own so that its peak resident memory is its own:
//   script_model/fixture/N         the fixture's loader (what glimmet-script does before it runs)
//   script_model/nlohmann_tree/N   nlohmann's full document tree of the same text, the old way's first step
//   script_model/glimmet-script/N  the program itself on the model written to a file
//   script_class/fixture/N         one class of N members (the loader's checks per member)
//   script_class/nlohmann_tree/N   nlohmann's tree of that text
// The counter peak_MB is the child's peak resident memory, the model's text
// included; the time is the child's, the fork's own cost left out.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "testing/script/fixture.h"

namespace glimmeter::bench {
namespace {

std::string Model(std::size_t n) {
  std::string text =
      R"({"classes": {"Node": {"members": [{"name": "Name", "kind": "get", "type": "BSTR"},
  {"name": "Value", "kind": "get", "type": "I4"}, {"name": "Next", "kind": "get", "type": "Node"}]}},
 "objects": {
)";
  text.reserve(n * 140);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    text += "  \"o" + id + "\": {\"class\": \"Node\", \"values\": {\"Name\": {\"BSTR\": \"node " + id +
            "\"}, \"Value\": {\"I4\": " + id + "}, \"Next\": {\"object\": ";
    text += i + 1 < n ? "\"o" + std::to_string(i + 1) + "\"" : std::string("null");
    text += i + 1 < n ? "}}},\n" : "}}}\n";
  }
  text += " },\n \"run\": [[\"Add\", \"o0\", \"A\"], [\"dump\"]]\n}\n";
  return text;
}

// One class of n members (get, I4), one object of it.
std::string WideClass(std::size_t n) {
  std::string text = R"({"classes": {"Wide": {"members": [)";
  for (std::size_t i = 0; i < n; ++i)
    text += std::string(i ? ", " : "") + R"({"name": "M)" + std::to_string(i) + R"(", "kind": "get", "type": "I4"})";
  text += R"(]}}, "objects": {"w": {"class": "Wide", "values": {"M0": {"I4": 5}}}}, "run": []})";
  return text;
}

const std::string& ModelOf(std::size_t n) {
  static std::size_t made = 0;
  static std::string text;
  if (made != n) {
    text = Model(n);
    made = n;
  }
  return text;
}

// Runs work in a child; the child's time for it (seconds) and its peak
// resident memory (bytes); work returns false on failure.
bool InChild(const std::function<bool()>& work, double* seconds, double* peak) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(pipe_fds[0]);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool written = write(pipe_fds[1], &took, sizeof took) == static_cast<ssize_t>(sizeof took);
    _exit(ok && written ? 0 : 1);
  }
  close(pipe_fds[1]);
  double took = 0;
  const bool read_ok = read(pipe_fds[0], &took, sizeof took) == static_cast<ssize_t>(sizeof took);
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_ok)
    return false;
  *seconds = took;
  *peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  return true;
}

void Measure(benchmark::State& state, const std::function<bool()>& work) {
  double peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!InChild(work, &seconds, &peak)) {
      state.SkipWithError("the child failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MB"] = peak / 1e6;
}

void BM_Fixture(benchmark::State& state) {
  const std::string& text = ModelOf(static_cast<std::size_t>(state.range(0)));
  Measure(state, [&] {
    std::ostringstream out;
    auto fixture = script::Fixture::Load(text, out);
    return fixture->Steps().size() == 2;
  });
}

void BM_NlohmannTree(benchmark::State& state) {
  const std::string& text = ModelOf(static_cast<std::size_t>(state.range(0)));
  Measure(state, [&] {
    const nlohmann::json doc = nlohmann::json::parse(text);
    return doc.contains("objects");
  });
}

void BM_WideClassFixture(benchmark::State& state) {
  const std::string text = WideClass(static_cast<std::size_t>(state.range(0)));
  Measure(state, [&] {
    std::ostringstream out;
    return script::Fixture::Load(text, out)->Object("w") != nullptr;
  });
}

void BM_WideClassNlohmannTree(benchmark::State& state) {
  const std::string text = WideClass(static_cast<std::size_t>(state.range(0)));
  Measure(state, [&] { return nlohmann::json::parse(text).contains("classes"); });
}

void BM_Program(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("glimmet_script_bench." + std::to_string(getpid()) + ".json");
  {
    std::ofstream out(file, std::ios::binary);
    out << ModelOf(n);
  }
  // The parent keeps nothing big, so that the child's peak is the program's.
  ModelOf(0);
  const std::string path = file.string();
  Measure(state, [&] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("GLIMMETER_REGISTRY")) setenv("GLIMMETER_REGISTRY", GLIMMETER_BUILD_REGISTRY, 1);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(127);
      execl(GLIMMET_SCRIPT_PROGRAM, "glimmet-script", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  });
  std::filesystem::remove(file);
}

// The class first: a child's peak includes what the parent holds, and the
// million-object model stays in the parent once made.
BENCHMARK(BM_WideClassFixture)->Name("script_class/fixture")->Arg(100000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_WideClassNlohmannTree)->Name("script_class/nlohmann_tree")->Arg(100000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Fixture)->Name("script_model/fixture")->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_NlohmannTree)->Name("script_model/nlohmann_tree")->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Program)->Name("script_model/glimmet-script")->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace glimmeter::bench

BENCHMARK_MAIN();
