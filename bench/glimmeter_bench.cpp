// Benchmarks of the object walk. Each object model is shown three ways:
//
//   control      the real Glimmet, created by ProgID through the registry,
//                hosted headless and driven through its dispatch interface
//                (Add by dispatch id), walking the model late bound;
//   shown        (collections only) the same, with the control shown in a
//                window of a Qt container: the walk and the view keeping up;
//   direct       the same tree built by plain C++ code that reads the model's
//                fields and adds each node with its final label to the same
//                NodeStore: the floor the walk is measured against;
//   qtreewidget  a QTreeWidget filled with the same labels, one
//                QTreeWidgetItem a node, as a Qt program would first write it.
//
// failing/WAY/N is a collection of N whose Item always fails: against
// collection/control/N it shows what a failed call costs beside a working one.
//
// Every run reports nodes per second, seconds per node, heap bytes per node
// beyond the label text, and the page faults of one build (fresh memory the
// build touched first); a summary with the ratios follows the table.
//
// expandall/WAY/N expands every node of an already filled, shown tree of N
// nodes built like collection/* (N/4 objects of three properties each): the
// control's outline view over its node store, against a QTreeWidget with
// the same labels and its own expandAll.
// Before any run the three trees are built once small and compared, so the
// figures always compare the same tree.
//
// Example:
//   QT_QPA_PLATFORM=offscreen build/bin/glimmeter_bench --benchmark_filter=collection
#include <malloc.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QTreeWidget>
#include <QWidget>
#include <QTreeWidgetItem>

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "bench/bench_objects.h"
#include "control/tree/node_store.h"
#include "control/glimmet_contract.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/object_factory.h"
#include "platform/hosting/headless_container.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/qt_container.h"

namespace glimmeter::bench {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;
namespace {

using automation::Collection;
namespace tree = glimmeter::tree;

constexpr const char* kRootName = "A";
// The walker's depth bound: a chain this long is walked to its end.
constexpr std::int32_t kChainLength = 64;
constexpr std::uint32_t kArrayLength = 1'000'000;

// ---- measuring -----------------------------------------------------------------

// Heap bytes in use, the allocator's own overhead included; mapped blocks
// count too, since large node arrays live there.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Page faults of this process so far that needed no disk: fresh memory
// touched for the first time.
long MinorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// What a tree holds, read from its dump: nodes, and label bytes in UTF-8.
struct TreeShape {
  std::size_t Nodes = 0;
  std::size_t LabelChars = 0;
};

TreeShape ShapeOfDump(std::string_view dump) {
  TreeShape shape;
  std::size_t start = 0;
  while (start < dump.size()) {
    std::size_t end = dump.find('\n', start);
    if (end == std::string_view::npos) end = dump.size();
    std::string_view line = dump.substr(start, end - start);
    start = end + 1;
    if (line == "--") break;
    const std::size_t indent = line.find_first_not_of(' ');
    ++shape.Nodes;
    shape.LabelChars += indent == std::string_view::npos ? 0 : line.size() - indent;
  }
  return shape;
}

void ReportShape(benchmark::State& state, const TreeShape& shape, std::size_t heapBytes, std::size_t bytesPerChar,
                 long faults = 0) {
  using benchmark::Counter;
  state.counters["faults"] = Counter(static_cast<double>(faults), Counter::kAvgIterations);
  const auto nodes = static_cast<double>(shape.Nodes);
  state.counters["nodes"] = nodes;
  state.counters["nodes/s"] = Counter(nodes, Counter::kIsIterationInvariantRate);
  state.counters["s/node"] = Counter(nodes, Counter::kIsIterationInvariantRate | Counter::kInvert);
  const double beyond = static_cast<double>(heapBytes) - static_cast<double>(shape.LabelChars * bytesPerChar);
  state.counters["bytes/node"] = beyond / nodes;
}

// ---- the models ----------------------------------------------------------------

// Builds labels the way each kind of tree holds its text.
struct Utf8Labels {
  using Text = std::string;
  static void Put(std::string& s, std::string_view piece) { s += piece; }
  static void Put(std::string& s, std::int32_t n) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    s.append(buf, r.ptr);
  }
};

struct QtLabels {
  using Text = QString;
  static void Put(QString& s, const char* literal) { s += QLatin1StringView(literal); }
  static void Put(QString& s, std::string_view piece) {
    s += QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
  }
  static void Put(QString& s, std::int32_t n) { s += QString::number(n); }
};

template <class L, class... P>
typename L::Text Label(const P&... pieces) {
  typename L::Text s;
  (L::Put(s, pieces), ...);
  return s;
}

// Adds children with their final labels: the cheapest way to the same tree.
struct StoreSink {
  using Labels = Utf8Labels;
  using Node = tree::NodeRef;
  tree::NodeStore& Store;
  Node Add(Node parent, std::string text) {
    return Store.Add(parent, tree::Relationship::Child, std::nullopt, std::move(text));
  }
};

struct QtSink {
  using Labels = QtLabels;
  using Node = QTreeWidgetItem*;
  Node Add(Node parent, QString text) { return new QTreeWidgetItem(parent, QStringList{std::move(text)}); }
};

const char* BoolText(automation::VariantBool b) { return b ? "True" : "False"; }

class CollectionModel {
 public:
  explicit CollectionModel(std::int32_t count) : m_Items(MakeItemCollection(count)) {
    for (std::int32_t i = 1; i <= count; ++i)
      m_Native.push_back(static_cast<BenchItem*>(m_Items->ItemAt(i).DispatchValue()));
  }
  Dispatch* Object() { return m_Items.Get(); }

  template <class S>
  void Build(S& sink, typename S::Node root) const {
    using L = typename S::Labels;
    auto collection = sink.Add(root, Label<L>("_Collection(Collection)"));
    sink.Add(collection, Label<L>("Count: ", static_cast<std::int32_t>(m_Native.size())));
    std::int32_t i = 0;
    for (const BenchItem* item : m_Native) {
      ++i;
      auto node = sink.Add(collection, Label<L>("Item(", i, "):  (Object: BenchItem)"));
      sink.Add(node, Label<L>("LongProp: ", item->LongProp));
      sink.Add(node, Label<L>("StrProp: ", std::string_view(item->StrProp)));
      sink.Add(node, Label<L>("BoolProp: ", BoolText(item->BoolProp)));
    }
  }

 private:
  ComPtr<Collection> m_Items;
  std::vector<const BenchItem*> m_Native;
};

// A collection whose every Item fails: the tree is its item nodes, each
// with its label's head only (the failure is a walk mark beside it).
class FailingModel {
 public:
  explicit FailingModel(std::int32_t count) : m_Object(BenchFailing::Create(count)) {}
  Dispatch* Object() { return m_Object.Get(); }

  template <class S>
  void Build(S& sink, typename S::Node root) const {
    using L = typename S::Labels;
    auto collection = sink.Add(root, Label<L>("_BenchFailing(Collection)"));
    sink.Add(collection, Label<L>("Count: ", m_Object->Count));
    for (std::int32_t i = 1; i <= m_Object->Count; ++i) sink.Add(collection, Label<L>("Item(", i, "): "));
  }

 private:
  ComPtr<BenchFailing> m_Object;
};

class ChainModel {
 public:
  explicit ChainModel(std::int32_t length) : m_First(MakeChain(length)) {}
  Dispatch* Object() { return m_First.Get(); }

  template <class S>
  void Build(S& sink, typename S::Node root) const {
    using L = typename S::Labels;
    auto node = root;
    for (const BenchLink* link = m_First.Get(); link; link = link->Next.Get()) {
      sink.Add(node, Label<L>("LongProp: ", link->LongProp));
      sink.Add(node, Label<L>("StrProp: ", std::string_view(link->StrProp)));
      node = sink.Add(node, Label<L>("Next (Object: ", link->Next ? "BenchLink" : "Nothing", ")"));
    }
  }

 private:
  ComPtr<BenchLink> m_First;
};

class ArrayModel {
 public:
  explicit ArrayModel(std::uint32_t length) : m_Array(BenchArray::Create(length)) {}
  Dispatch* Object() { return m_Array.Get(); }

  template <class S>
  void Build(S& sink, typename S::Node root) const {
    using L = typename S::Labels;
    const automation::SafeArray& values = m_Array->Values();
    auto node = sink.Add(root, Label<L>("Values: (Array)"));
    const std::int32_t lb = values.LBound(1);
    sink.Add(node, Label<L>("Lower Bound: ", lb));
    sink.Add(node, Label<L>("Upper Bound: ", values.UBound(1)));
    std::int32_t i = lb;
    for (const Variant& v : values.Elements()) sink.Add(node, Label<L>("Item(", i++, ") : : ", v.I4()));
  }

 private:
  ComPtr<BenchArray> m_Array;
};

// ---- the three ways ------------------------------------------------------------

// The control, created by ProgID and given a fresh start by a container,
// called only through its dispatch interface: headless, or (Shown) in a Qt
// container on a shown window, where Add also lets the window catch up.
class HostedControl {
 public:
  enum class Where { Headless, Shown };
  explicit HostedControl(Where where = Where::Headless) {
    if (where == Where::Shown) {
      m_Form = std::make_unique<QWidget>();
      m_Form->resize(800, 600);
      m_Container = std::make_unique<glimmeter::qt::QtContainer>(m_Form.get());
    } else {
      m_Container = std::make_unique<hosting::HeadlessContainer>();
    }
    m_Container->Create(control::kProgIdGlimmet);
    m_Container->InitNew();
    if (m_Form) {
      m_Container->SetExtent(11000, 8500);
      m_Container->Show();
      m_Form->show();
      QApplication::processEvents();
    }
  }
  ~HostedControl() { m_Container.reset(); }

  void Add(Dispatch* obj, const std::string& name) {
    ComPtr<Dispatch> temp(obj);
    Variant args[] = {Variant::ByRef(&temp), Variant(name)};
    automation::InvokeById(m_Container->Control(), control::kAdd.id, automation::DISPATCH_METHOD, args);
    if (m_Form) QApplication::processEvents();
  }

  std::string Dump() {
    auto text = automation::QueryInterface<glimmeter::control::TreeText>(m_Container->Control());
    std::string dump;
    if (!text || automation::Failed(text->GetDump(&dump))) automation::Raise(automation::kErrNoSuchInterface);
    return dump;
  }

 private:
  std::unique_ptr<QWidget> m_Form;  // outlives the container
  std::unique_ptr<hosting::ControlContainer> m_Container;
};

struct ShownControl : HostedControl {
  ShownControl() : HostedControl(Where::Shown) {}
};

struct DirectTree {
  tree::NodeStore Store;
  template <class M>
  void Build(const M& model) {
    StoreSink sink{Store};
    model.Build(sink, Store.Add({}, std::nullopt, std::string(kRootName), std::string(kRootName)));
  }
};

struct QtTree {
  QTreeWidget Widget;
  template <class M>
  void Build(const M& model) {
    QtSink sink;
    model.Build(sink, new QTreeWidgetItem(&Widget, QStringList{QString::fromLatin1(kRootName)}));
  }
  // The same text form as the control's dump.
  std::string Dump() const {
    std::string out;
    std::vector<std::pair<const QTreeWidgetItem*, int>> stack;
    for (int i = Widget.topLevelItemCount() - 1; i >= 0; --i) stack.emplace_back(Widget.topLevelItem(i), 0);
    while (!stack.empty()) {
      auto [item, depth] = stack.back();
      stack.pop_back();
      out.append(static_cast<std::size_t>(depth) * 2, ' ');
      out += item->text(0).toStdString();
      out += '\n';
      for (int i = item->childCount() - 1; i >= 0; --i) stack.emplace_back(item->child(i), depth + 1);
    }
    return out;
  }
};

// Runs build on a fresh tree each iteration; making and destroying the tree
// (and the control) stay outside the timing.
template <class Tree, class BuildFn, class DumpFn>
void Measure(benchmark::State& state, BuildFn build, DumpFn dump, std::size_t bytesPerChar) {
  std::size_t heap = 0;
  long faults = 0;  // over every build
  TreeShape shape;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Tree> tree;
    tree.emplace();
    const std::size_t before = HeapInUse();
    state.ResumeTiming();
    // Under callgrind with --collect-atstart=no only the build is counted
    // (bench/baseline.py); elsewhere this costs a few instructions.
    CALLGRIND_TOGGLE_COLLECT;
    const long faultsBefore = MinorFaults();
    build(*tree);
    faults += MinorFaults() - faultsBefore;
    CALLGRIND_TOGGLE_COLLECT;
    state.PauseTiming();
    heap = HeapInUse() - before;
    if (shape.Nodes == 0) shape = ShapeOfDump(dump(*tree));
    tree.reset();
    state.ResumeTiming();
  }
  ReportShape(state, shape, heap, bytesPerChar, faults);
}

template <class Host, class M>
void HostedWalk(benchmark::State& state, M& model) {
  try {
    Measure<Host>(
        state, [&](Host& c) { c.Add(model.Object(), kRootName); }, [](Host& c) { return c.Dump(); }, 1);
  } catch (const glimmeter::automation::AutomationError& e) {
    state.SkipWithError(("the control failed: " + e.Description()).c_str());
  }
}

template <class M>
void ControlWalk(benchmark::State& state, M& model) {
  HostedWalk<HostedControl>(state, model);
}

template <class M>
void ShownWalk(benchmark::State& state, M& model) {
  HostedWalk<ShownControl>(state, model);
}

// ---- expanding a shown tree ------------------------------------------------------

// A filled tree on a shown window: expand runs timed, collapse untimed.
template <class View>
void MeasureExpand(benchmark::State& state, View& view, std::size_t nodes, auto expand) {
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    view.collapseAll();
    QApplication::processEvents();
    state.ResumeTiming();
    expand();
    QApplication::processEvents();
  }
  ReportShape(state, TreeShape{nodes, 0}, 0, 0);
  state.counters.erase("bytes/node");
}

void ExpandOutline(benchmark::State& state, CollectionModel& model) {
  DirectTree filled;
  filled.Build(model);
  glimmeter::qt::OutlineTree view(filled.Store.Outline());
  MeasureExpand(state, view, filled.Store.Count(), [&] { view.ExpandSubtree({}); });
}

void ExpandQtWidget(benchmark::State& state, CollectionModel& model) {
  QtTree filled;
  filled.Build(model);
  std::size_t nodes = 0;
  for (QTreeWidgetItemIterator it(&filled.Widget); *it; ++it) ++nodes;
  MeasureExpand(state, filled.Widget, nodes, [&] { filled.Widget.expandAll(); });
}

template <class M>
void DirectBuild(benchmark::State& state, M& model) {
  Measure<DirectTree>(
      state, [&](DirectTree& t) { t.Build(model); }, [](DirectTree& t) { return t.Store.DumpText(); }, 1);
}

template <class M>
void QtFill(benchmark::State& state, M& model) {
  // QString holds UTF-16; the labels here are ASCII, two bytes a character.
  Measure<QtTree>(
      state, [&](QtTree& t) { t.Build(model); }, [](QtTree& t) { return t.Dump(); }, 2);
}

// ---- registration --------------------------------------------------------------

// A model is made once per size and kept for all three ways.
template <class M, class Arg>
M& ModelOf(Arg arg) {
  static std::map<Arg, std::unique_ptr<M>> models;
  auto& m = models[arg];
  if (!m) m = std::make_unique<M>(arg);
  return *m;
}

// The three trees of a small model, which must agree line for line.
template <class M>
std::string Disagreement(const char* what, M model) {
  HostedControl control;
  control.Add(model.Object(), kRootName);
  DirectTree direct;
  direct.Build(model);
  QtTree qt;
  qt.Build(model);
  const std::string expected = control.Dump();
  if (direct.Store.DumpText() != expected) return std::string(what) + ": the direct tree differs from the control's";
  if (qt.Dump() != expected)
    return std::string(what) + ": the QTreeWidget differs from the control's:\n" + qt.Dump() + "\ncontrol:\n" + expected;
  return {};
}

template <class M, class Arg>
void RegisterWays(const std::string& name, std::vector<Arg> args, std::vector<Arg> shownArgs = {}) {
  for (const auto& [way, fn] : {std::pair{"control", &ControlWalk<M>}, std::pair{"direct", &DirectBuild<M>},
                                std::pair{"qtreewidget", &QtFill<M>}, std::pair{"shown", &ShownWalk<M>}}) {
    for (Arg arg : std::string_view(way) == "shown" ? shownArgs : args) {
      auto* b = benchmark::RegisterBenchmark((name + "/" + way + "/" + std::to_string(arg)).c_str(),
                                             [fn, arg](benchmark::State& s) { fn(s, ModelOf<M>(arg)); });
      b->Unit(benchmark::kMillisecond);
    }
  }
}

// Trees of N nodes: N/4 objects, each a node and three properties.
void RegisterExpand(std::vector<std::int32_t> nodes) {
  for (const auto& [way, fn] : {std::pair{"outline", &ExpandOutline}, std::pair{"qtreewidget", &ExpandQtWidget}}) {
    for (std::int32_t n : nodes) {
      auto* b = benchmark::RegisterBenchmark(("expandall/" + std::string(way) + "/" + std::to_string(n)).c_str(),
                                             [fn, n](benchmark::State& s) { fn(s, ModelOf<CollectionModel>(n / 4)); });
      b->Unit(benchmark::kMillisecond);
    }
  }
}

void RegisterAll() {
  RegisterWays<CollectionModel, std::int32_t>("collection", {1'000, 10'000, 100'000, 250'000, 1'000'000}, {1'000, 100'000});
  RegisterWays<FailingModel, std::int32_t>("failing", {10'000, 100'000});
  RegisterExpand({10'000, 100'000, 1'000'000});
  RegisterWays<ChainModel, std::int32_t>("chain", {kChainLength});
  RegisterWays<ArrayModel, std::uint32_t>("array", {kArrayLength});
}

// ---- summary -------------------------------------------------------------------

// The console table, then for every model and size the ratios between the
// three ways and how the time per node moves with the size.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto seconds = run.counters.find("s/node");
      auto bytes = run.counters.find("bytes/node");
      auto nodes = run.counters.find("nodes");
      if (seconds == run.counters.end() || nodes == run.counters.end()) continue;
      Figures& f = m_Figures[run.benchmark_name()];
      if (f.SecondsPerNode == 0 || seconds->second.value < f.SecondsPerNode) f.SecondsPerNode = seconds->second.value;
      f.BytesPerNode = bytes == run.counters.end() ? 0 : bytes->second.value;
      f.Nodes = nodes->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\nSummary (best run of each; ns/node, heap bytes/node beyond label text)\n");
    std::fprintf(out, "%-12s %9s %9s %9s %9s %13s %13s %7s %7s %7s\n", "model", "size", "control", "direct",
                 "qtree", "ctl/direct", "qtree/ctl", "B ctl", "B dir", "B qt");
    std::map<std::string, std::pair<double, double>> flat;  // model -> first, last control s/node
    for (const auto& [name, f] : m_Figures) {
      const auto parts = Split(name);
      if (parts.size() != 3 || parts[1] != "control") continue;
      const Figures* direct = Find(parts[0] + "/direct/" + parts[2]);
      const Figures* qt = Find(parts[0] + "/qtreewidget/" + parts[2]);
      // A way that did not run shows as "-", not as a figure of 0.
      auto cell = [](const Figures* g, double value, int width, int decimals) {
        char text[32];
        if (g) {
          std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
        } else {
          std::snprintf(text, sizeof text, "%*s", width, "-");
        }
        return std::string(text);
      };
      auto ns = [](const Figures* g) { return g ? g->SecondsPerNode * 1e9 : 0.0; };
      auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
      std::fprintf(out, "%-12s %9s %s %s %s %s %s %s %s %s\n", parts[0].c_str(), parts[2].c_str(),
                   cell(&f, ns(&f), 9, 1).c_str(), cell(direct, ns(direct), 9, 1).c_str(),
                   cell(qt, ns(qt), 9, 1).c_str(), cell(direct, ratio(ns(&f), ns(direct)), 13, 2).c_str(),
                   cell(qt, ratio(ns(qt), ns(&f)), 13, 2).c_str(), cell(&f, f.BytesPerNode, 7, 0).c_str(),
                   cell(direct, direct ? direct->BytesPerNode : 0.0, 7, 0).c_str(),
                   cell(qt, qt ? qt->BytesPerNode : 0.0, 7, 0).c_str());
      auto [it, fresh] = flat.try_emplace(parts[0], f.SecondsPerNode, f.SecondsPerNode);
      if (!fresh) it->second.second = f.SecondsPerNode;
    }
    for (const auto& [model, firstLast] : flat) {
      if (firstLast.first != firstLast.second)
        std::fprintf(out, "%s: control time per node, largest size / smallest size = %.2f\n", model.c_str(),
                     firstLast.second / firstLast.first);
    }
    // The walk of a shown control against the headless one, and expanding a
    // shown tree against QTreeWidget (whole times in ms).
    auto ms = [](const Figures* g) { return g ? g->SecondsPerNode * g->Nodes * 1e3 : 0.0; };
    for (const auto& [name, f] : m_Figures) {
      const auto parts = Split(name);
      if (parts.size() != 3) continue;
      if (parts[0] == "failing" && parts[1] == "control") {
        // A failing Item against a working one, for the same Count.
        const Figures* working = Find("collection/control/" + parts[2]);
        std::fprintf(out, "failing/%s: failing %.1f ms, working %.1f ms, failing/working = %.2f\n", parts[2].c_str(),
                     ms(&f), ms(working), working && ms(working) > 0 ? ms(&f) / ms(working) : 0.0);
      } else if (parts[1] == "shown") {
        const Figures* headless = Find(parts[0] + "/control/" + parts[2]);
        std::fprintf(out, "%s/%s: shown %.1f ms, headless %.1f ms, shown/headless = %.2f\n", parts[0].c_str(),
                     parts[2].c_str(), ms(&f), ms(headless), headless ? ms(&f) / ms(headless) : 0.0);
      } else if (parts[0] == "expandall" && parts[1] == "outline") {
        const Figures* qt = Find("expandall/qtreewidget/" + parts[2]);
        std::fprintf(out, "expandall/%s: outline %.1f ms, qtreewidget %.1f ms, qtreewidget/outline = %.2f\n",
                     parts[2].c_str(), ms(&f), ms(qt), qt && ms(&f) > 0 ? ms(qt) / ms(&f) : 0.0);
      }
    }
  }

 private:
  struct Figures {
    double SecondsPerNode = 0;
    double BytesPerNode = 0;
    double Nodes = 0;
  };
  // Names sort by size as numbers: "collection/control/1000" before ".../10000".
  struct BySize {
    bool operator()(const std::string& a, const std::string& b) const {
      const auto pa = Split(a), pb = Split(b);
      if (pa.size() != 3 || pb.size() != 3) return a < b;
      if (pa[0] != pb[0] || pa[1] != pb[1]) return std::tie(pa[0], pa[1]) < std::tie(pb[0], pb[1]);
      return std::stoll(pa[2]) < std::stoll(pb[2]);
    }
  };
  static std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1)
      parts.push_back(name.substr(start, slash - start));
    parts.push_back(name.substr(start));
    return parts;
  }
  const Figures* Find(const std::string& name) const {
    auto it = m_Figures.find(name);
    return it == m_Figures.end() ? nullptr : &it->second;
  }

  std::map<std::string, Figures, BySize> m_Figures;
};

}  // namespace
}  // namespace glimmeter::bench

int main(int argc, char** argv) {
  // Freed trees stay with the process, so every build of every way reuses
  // memory it has touched before: without this, glibc's trimming and its
  // moving threshold for mapped blocks decide, by what ran before, which
  // builds pay page faults for fresh memory.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Headless, and the control of this build rather than whatever the user
  // registered, unless told otherwise.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("GLIMMETER_REGISTRY")) qputenv("GLIMMETER_REGISTRY", GLIMMETER_BUILD_REGISTRY);
  QApplication app(argc, argv);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("registry", qgetenv("GLIMMETER_REGISTRY").toStdString());
  try {
    using namespace glimmeter::bench;
    for (const std::string& problem : {Disagreement("collection", CollectionModel(5)),
                                       Disagreement("failing", FailingModel(5)),
                                       Disagreement("chain", ChainModel(kChainLength)),
                                       Disagreement("array", ArrayModel(5))}) {
      if (!problem.empty()) {
        std::fprintf(stderr, "glimmeter_bench: %s\n", problem.c_str());
        return 1;
      }
    }
  } catch (const glimmeter::automation::AutomationError& e) {
    std::fprintf(stderr, "glimmeter_bench: cannot run the control: %s\n", e.Description().c_str());
    return 1;
  }
  glimmeter::bench::RegisterAll();
  glimmeter::bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
