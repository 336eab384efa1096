// Refresh with the comparison of each root's walk with the one before.
//
//   refresh-unchanged/control/N  Refresh of a control watching a collection
//                                of N BenchItems whose values stay the same;
//   refresh-changed/control/N    the same, with every value of every item
//                                changed before each Refresh (untimed).
//
// Both compare with collection/control/N, the plain walk of the same tree
// into a fresh control. Each reports, besides the time, "mem/one": the heap
// the control holds after the Refresh (the tree, its marks and what is kept
// of the walk before) over the heap it held after its first walk alone.
//
// Example:
//   build/bin/glimmeter_bench --benchmark_filter='refresh|collection/control'
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_objects.h"
#include "control/glimmet_contract.h"
#include "platform/automation/late_bound.h"
#include "platform/hosting/headless_container.h"

namespace glimmeter::bench {
namespace {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;

std::size_t HeapNow() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void Invoke(Dispatch* control, automation::DispId id, std::span<Variant> args) {
  automation::InvokeById(control, id, automation::DISPATCH_METHOD, args);
}

// Every value of every item another than before.
void ChangeAll(const std::vector<BenchItem*>& items, std::int32_t round) {
  for (BenchItem* item : items) {
    item->LongProp += 1;
    item->StrProp = "round " + std::to_string(round) + " of " + std::to_string(item->LongProp);
    item->BoolProp = item->BoolProp ? automation::VARIANT_FALSE : automation::VARIANT_TRUE;
  }
}

void Refresh(benchmark::State& state, bool change) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  ComPtr<automation::Collection> items = MakeItemCollection(count);
  std::vector<BenchItem*> native;
  for (std::int32_t i = 1; i <= count; ++i) native.push_back(static_cast<BenchItem*>(items->ItemAt(i).DispatchValue()));
  try {
    const std::size_t before = HeapNow();
    hosting::HeadlessContainer host;
    host.Create(control::kProgIdGlimmet);
    host.InitNew();
    ComPtr<Dispatch> obj(items->AsDispatch());
    Variant args[] = {Variant::ByRef(&obj), Variant(std::string("bubu"))};
    Invoke(host.Control(), control::kAdd.id, args);
    const std::size_t one = HeapNow() - before;
    // Once untimed, so that every timed Refresh has a walk before it to
    // compare with and to let go of.
    if (change) ChangeAll(native, 0);
    Invoke(host.Control(), control::kRefresh.id, {});
    std::int32_t round = 1;
    for (auto _ : state) {
      if (change) {
        state.PauseTiming();
        ChangeAll(native, round++);
        state.ResumeTiming();
      }
      Invoke(host.Control(), control::kRefresh.id, {});
    }
    const std::size_t two = HeapNow() - before;
    state.counters["mem/one"] = static_cast<double>(two) / static_cast<double>(one);
    state.counters["MB one"] = static_cast<double>(one) / 1e6;
    state.counters["MB two"] = static_cast<double>(two) / 1e6;
    // The nodes of the tree: the root, the collection, Count, 4 an item.
    const double nodes = 3.0 + 4.0 * count;
    state.counters["nodes"] = nodes;
    state.counters["s/node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  } catch (const automation::AutomationError& e) {
    state.SkipWithError(("the control failed: " + e.Description()).c_str());
  }
}

void Unchanged(benchmark::State& state) { Refresh(state, false); }
void Changed(benchmark::State& state) { Refresh(state, true); }

BENCHMARK(Unchanged)->Name("refresh-unchanged/control")->Arg(1'000)->Arg(100'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Changed)->Name("refresh-changed/control")->Arg(1'000)->Arg(100'000)->Arg(250'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimmeter::bench
