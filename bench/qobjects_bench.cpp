// Benchmarks of the walk of a live widget tree through the Qt bridge:
//
//   qobjects/control/N  the real Glimmet, created by ProgID and hosted
//                       headless, walks the wrapped root of a tree of N
//                       widgets (every property, Children, value objects);
//   qobjects/direct/N   a plain C++ loop over the same widgets and the same
//                       meta-properties: each value read with
//                       QMetaProperty::read and written as "name: text" into
//                       a node of the same node store.
//
// Both report the node count of the control's tree, so the summary's ratio
// of seconds per node is the ratio of the times, and the heap a walk leaves
// (the tree) per such node.
#include <malloc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPushButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bridge/qt/qobject_bridge.h"
#include "control/glimmet_contract.h"
#include "control/tree/node_store.h"
#include "platform/automation/late_bound.h"
#include "platform/hosting/headless_container.h"

namespace glimmeter::bench {
namespace {

namespace tree = glimmeter::tree;

// A form of n widgets: groups of a frame with nine controls below one root.
std::unique_ptr<QWidget> WidgetTree(int n) {
  auto root = std::make_unique<QWidget>();
  root->setObjectName(QStringLiteral("root"));
  for (int g = 0; g < n / 10; ++g) {
    auto* frame = new QFrame(root.get());
    for (int k = 0; k < 9; ++k) {
      switch (k % 4) {
        case 0: new QPushButton(QStringLiteral("Button %1").arg(k), frame); break;
        case 1: new QLabel(QStringLiteral("Label %1").arg(k), frame); break;
        case 2: new QCheckBox(QStringLiteral("Check %1").arg(k), frame); break;
        default: new QLineEdit(QStringLiteral("Text %1").arg(k), frame); break;
      }
    }
  }
  return root;
}

// The control's tree of one walk of root, as text.
std::string ControlDump(QObject* root) {
  hosting::HeadlessContainer host;
  host.Create(control::kProgIdGlimmet);
  host.InitNew();
  automation::ComPtr<automation::Dispatch> obj = qt::Wrap(root);
  automation::Variant args[] = {automation::Variant::ByRef(&obj), automation::Variant("root")};
  automation::InvokeById(host.Control(), control::kAdd.id, automation::DISPATCH_METHOD, args);
  std::string dump;
  if (auto text = automation::QueryInterface<control::TreeText>(host.Control())) text->GetDump(&dump);
  host.Destroy();
  return dump;
}

// Nodes of the control's tree of a form of n widgets, counted once.
double ControlNodes(int n) {
  static std::map<int, double> counted;
  auto [it, fresh] = counted.try_emplace(n, 0.0);
  if (fresh) {
    const std::unique_ptr<QWidget> form = WidgetTree(n);
    const std::string dump = ControlDump(form.get());
    it->second = static_cast<double>(std::count(dump.begin(), dump.end(), '\n'));
  }
  return it->second;
}

// Heap bytes in use, mapped blocks included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void Report(benchmark::State& state, int n, std::size_t heapBytes) {
  using benchmark::Counter;
  const double nodes = ControlNodes(n);
  state.counters["bytes/node"] = static_cast<double>(heapBytes) / nodes;
  state.counters["nodes"] = nodes;
  state.counters["nodes/s"] = Counter(nodes, Counter::kIsIterationInvariantRate);
  state.counters["s/node"] = Counter(nodes, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void ControlWalk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::unique_ptr<QWidget> form = WidgetTree(n);
  std::size_t heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<hosting::HeadlessContainer>();
    host->Create(control::kProgIdGlimmet);
    host->InitNew();
    automation::ComPtr<automation::Dispatch> obj = qt::Wrap(form.get());
    automation::Variant args[] = {automation::Variant::ByRef(&obj), automation::Variant("root")};
    const std::size_t before = HeapInUse();
    state.ResumeTiming();
    automation::InvokeById(host->Control(), control::kAdd.id, automation::DISPATCH_METHOD, args);
    state.PauseTiming();
    heap = HeapInUse() - before;
    host.reset();
    state.ResumeTiming();
  }
  Report(state, n, heap);
}

// Every readable property of obj as a node "name: text" below node, then
// its children, depth first.
void DirectWalk(tree::NodeStore& store, tree::NodeRef node, QObject* obj, std::string& label) {
  const QMetaObject* meta = obj->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty prop = meta->property(i);
    if (!prop.isReadable()) continue;
    const QVariant value = prop.read(obj);
    label.assign(prop.name());
    label += ": ";
    if (prop.isEnumType()) {
      const QMetaEnum e = prop.enumerator();
      if (e.isFlag()) {
        label += e.valueToKeys(value.toInt()).toStdString();
      } else if (const char* key = e.valueToKey(value.toInt())) {
        label += key;
      }
    } else {
      label += value.toString().toStdString();
    }
    store.Add(node, tree::Relationship::Child, std::nullopt, label);
  }
  tree::NodeRef children = store.Add(node, tree::Relationship::Child, std::nullopt, "Children");
  for (QObject* child : obj->children())
    DirectWalk(store, store.Add(children, tree::Relationship::Child, std::nullopt, "Item"), child, label);
}

void DirectRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::unique_ptr<QWidget> form = WidgetTree(n);
  std::string label;
  std::size_t heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<tree::NodeStore>();
    const std::size_t before = HeapInUse();
    state.ResumeTiming();
    DirectWalk(*store, store->Add({}, std::nullopt, std::string("root"), std::string("root")), form.get(), label);
    state.PauseTiming();
    heap = HeapInUse() - before;
    store.reset();
    state.ResumeTiming();
  }
  Report(state, n, heap);
}

BENCHMARK(ControlWalk)->Name("qobjects/control")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectRead)->Name("qobjects/direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimmeter::bench
