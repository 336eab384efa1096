// Benchmarks of the class registry with N class entries:
//
//   registry/load/N    Registry::Load: the file's checks, reading and parsing
//                      (each entry checked and indexed by CLSID and ProgID);
//   registry/cached/N  Registry::LoadShared on a file that did not change, as
//                      every lookup after the first does: the checks only;
//   registry/direct/N  reading the same file and splitting it into lines and
//                      tab-separated fields, the least any reader of it does.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/automation/registry.h"

namespace glimmeter::bench {
namespace {

// A registry file of n classes, written once for each size and kept old, so
// that the parsed copy of a lookup may be kept.
const std::filesystem::path& RegistryFile(int n) {
  static std::map<int, std::filesystem::path> files;
  auto [it, fresh] = files.try_emplace(n);
  if (!fresh) return it->second;
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "glimmeter-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::perror("mkdtemp");
    return std::filesystem::path(pattern);
  }();
  it->second = dir / ("registry." + std::to_string(n));
  std::ofstream out(it->second);
  for (int i = 0; i < n; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "class\tSample.Class%d\t{%08X-2222-3333-4444-555555555555}\t/opt/lib%d.so\t-\n",
                  i, static_cast<unsigned>(i), i);
    out << line;
  }
  out.close();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
  ::utimensat(AT_FDCWD, it->second.c_str(), times, 0);
  return it->second;
}

void Load(benchmark::State& state) {
  const auto& path = RegistryFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(automation::Registry::Load(path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Cached(benchmark::State& state) {
  const auto& path = RegistryFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(automation::Registry::LoadShared(path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Direct(benchmark::State& state) {
  const auto& path = RegistryFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::vector<std::string_view>> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      auto& fields = lines.emplace_back();
      for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
        fields.push_back(line.substr(0, tab));
      fields.push_back(line);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(Load)->Name("registry/load")->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(Cached)->Name("registry/cached")->Arg(1000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Direct)->Name("registry/direct")->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimmeter::bench
