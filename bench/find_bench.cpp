// Finding and exporting in the control's tree of N nodes (N/4 objects of
// three properties in a collection, as collection/* builds it), walked by
// the real control shown in a Qt container's window:
//
//   find/outline/N       one keystroke's search: every node of the tree's
//                        outline, collapsed ones included, for plain text,
//                        letter case ignored ("item 12": about N/900 matches);
//   find-values/outline/N  the same in the values alone, which asks the
//                        control where each label's value starts;
//   find/qtreewidget/N   the anchor: a QTreeWidget with the same labels and
//                        its own findItems (contains, recursive, no case);
//   export/json/N        the whole tree written as JSON to a file, as
//                        Export... writes it (temporary file and rename);
//   export/text/N        the anchor: the tree's text dump (Copy All's text)
//                        written to a file.
//
// Export runs report the heap in use at its highest during the write and
// the process's peak resident size, in MB.
//
// Example:
//   QT_QPA_PLATFORM=offscreen build/bin/glimmeter_bench --benchmark_filter='find|export'
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench/bench_objects.h"
#include "control/glimmet_contract.h"
#include "platform/automation/late_bound.h"
#include "platform/qt/outline_find.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/qt_container.h"

namespace glimmeter::bench {
namespace {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;
constexpr auto kNoNode = hosting::OutlineSource::kNoNode;

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double PeakResidentMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KB on Linux
}

// The control shown in a window with the collection of nodes/4 items walked.
class ShownTree {
 public:
  explicit ShownTree(std::int32_t nodes) : m_Container(&m_Form) {
    m_Form.resize(800, 600);
    m_Container.Create(control::kProgIdGlimmet);
    m_Container.InitNew();
    m_Container.SetExtent(11000, 8500);
    m_Container.Show();
    m_Form.show();
    ComPtr<Dispatch> items(MakeItemCollection(nodes / 4).Get());
    Variant args[] = {Variant::ByRef(&items), Variant("A")};
    automation::InvokeById(m_Container.Control(), control::kAdd.id, automation::DISPATCH_METHOD, args);
    QApplication::processEvents();
    m_View = m_Form.findChild<qt::OutlineTree*>();
    if (!m_View) std::abort();
  }
  qt::OutlineTree& View() { return *m_View; }
  const hosting::OutlineSource& Source() { return *m_View->Model().Source(); }
  std::size_t Count() {
    std::size_t n = 0;
    for (auto node = Source().NextInOrder(kNoNode); node != kNoNode; node = Source().NextInOrder(node)) ++n;
    return n;
  }

 private:
  QWidget m_Form;  // outlives the container
  qt::QtContainer m_Container;
  qt::OutlineTree* m_View = nullptr;
};

// The shown trees, kept for every benchmark of a size. NOTE: widgets must go
// before the application object, so they are dropped when it closes down, not
// at exit.
std::map<std::int32_t, std::unique_ptr<ShownTree>>& ShownTrees() {
  static std::map<std::int32_t, std::unique_ptr<ShownTree>> trees;
  static const bool dropped = (qAddPostRoutine([] { trees.clear(); }), true);
  (void)dropped;
  return trees;
}

ShownTree& TreeOf(std::int32_t nodes) {
  auto& t = ShownTrees()[nodes];
  if (!t) t = std::make_unique<ShownTree>(nodes);
  return *t;
}

const qt::FindQuery kQuery{.Text = QStringLiteral("item 12")};
const qt::FindQuery kValuesQuery{.Text = QStringLiteral("item 12"), .Within = qt::FindQuery::Scope::Values};

void Report(benchmark::State& state, std::size_t nodes) {
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["s/node"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void Find(benchmark::State& state, const qt::FindQuery& query) {
  ShownTree& tree = TreeOf(static_cast<std::int32_t>(state.range(0)));
  qt::OutlineSearch search(tree.Source());
  for (auto _ : state) {
    search.Start(query, kNoNode);
    search.Continue(std::chrono::hours(1));
    benchmark::DoNotOptimize(search.Matches().data());
  }
  state.counters["matches"] = static_cast<double>(search.Matches().size());
  Report(state, tree.Count());
}

void FindOutline(benchmark::State& state) { Find(state, kQuery); }
void FindValuesOutline(benchmark::State& state) { Find(state, kValuesQuery); }

void FindQtWidget(benchmark::State& state) {
  ShownTree& shown = TreeOf(static_cast<std::int32_t>(state.range(0)));
  const hosting::OutlineSource& source = shown.Source();
  QTreeWidget widget;
  // The same labels, copied from the control's outline.
  std::vector<std::pair<hosting::OutlineSource::NodeIndex, QTreeWidgetItem*>> stack;
  for (std::size_t r = source.ChildCount(kNoNode); r-- > 0;) stack.emplace_back(source.ChildAt(kNoNode, r), nullptr);
  std::size_t nodes = 0;
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    stack.pop_back();
    const std::string_view label = source.Label(node);
    const QStringList text{QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()))};
    auto* item = parent ? new QTreeWidgetItem(parent, text) : new QTreeWidgetItem(&widget, text);
    ++nodes;
    for (std::size_t r = source.ChildCount(node); r-- > 0;) stack.emplace_back(source.ChildAt(node, r), item);
  }
  QList<QTreeWidgetItem*> found;
  for (auto _ : state) {
    found = widget.findItems(kQuery.Text, Qt::MatchContains | Qt::MatchRecursive);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["matches"] = static_cast<double>(found.size());
  Report(state, nodes);
}

template <class Write>
void MeasureExport(benchmark::State& state, Write write) {
  ShownTree& tree = TreeOf(static_cast<std::int32_t>(state.range(0)));
  const QString path = QDir::temp().filePath(QStringLiteral("glimmeter-export-bench.json"));
  const std::size_t before = HeapInUse();
  std::size_t highest = before;
  qint64 bytes = 0;
  for (auto _ : state) {
    if (!write(tree, path, highest)) {
      state.SkipWithError("the export failed");
      break;
    }
    state.PauseTiming();
    bytes = QFile(path).size();
    QFile::remove(path);
    state.ResumeTiming();
  }
  highest = std::max(highest, HeapInUse());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["heap_MB"] = static_cast<double>(highest) / 1e6;
  state.counters["write_heap_MB"] = static_cast<double>(highest - before) / 1e6;
  state.counters["peak_rss_MB"] = PeakResidentMb();
  Report(state, tree.Count());
}

void ExportJson(benchmark::State& state) {
  MeasureExport(state, [](ShownTree& tree, const QString& path, std::size_t& highest) {
    QString error;
    highest = std::max(highest, HeapInUse());
    const bool ok = tree.View().ExportTo(path, &error);
    highest = std::max(highest, HeapInUse());
    return ok;
  });
}

void ExportText(benchmark::State& state) {
  MeasureExport(state, [](ShownTree& tree, const QString& path, std::size_t& highest) {
    const std::string text = tree.Source().CopyText(kNoNode);
    highest = std::max(highest, HeapInUse());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  });
}

BENCHMARK(FindOutline)->Name("find/outline")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(FindValuesOutline)->Name("find-values/outline")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(FindQtWidget)->Name("find/qtreewidget")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportJson)->Name("export/json")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportText)->Name("export/text")->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimmeter::bench
