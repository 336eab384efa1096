// The probe glimmet-attach preloads into a Qt 6 program. As it loads it
// takes its settings out of the environment (and itself out of LD_PRELOAD)
// and asks to be called when the program's application object is made;
// once the program's event loop runs it opens the inspector window. It
// touches nothing of the program but what the inspector reads, the window
// it adds, and, while picking, an event filter of its own; all of it goes
// before the application object does.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>
#include <QWidget>

#include "bridge/qt/qobject_bridge.h"
#include "platform/automation/error.h"
#include "platform/qt/failure.h"
#include "tools/glimmet-attach/probe/inspector_window.h"
#include "tools/glimmet-attach/probe/probe_settings.h"

namespace glimmeter::attach {
namespace {

struct Settings {
  bool Active = false;
  std::string Dump;  // empty: no dump
  double After = 1;
  bool Quit = false;
};

Settings& Given() {
  static Settings settings;
  return settings;
}

QPointer<InspectorWindow>& Inspector() {
  static QPointer<InspectorWindow> window;
  return window;
}

std::string TakeEnv(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  ::unsetenv(name);
  return text;
}

// LD_PRELOAD without this library, so that what the program starts runs
// without it.
void RemoveSelfFromPreload() {
  Dl_info info{};
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !::dladdr(reinterpret_cast<void*>(&RemoveSelfFromPreload), &info) || !info.dli_fname) return;
  const std::string_view self = info.dli_fname;
  std::string kept;
  std::string_view rest = preload;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(": ");
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty() || entry == self) continue;
    if (!kept.empty()) kept += ':';
    kept += entry;
  }
  if (kept.empty()) {
    ::unsetenv("LD_PRELOAD");
  } else {
    ::setenv("LD_PRELOAD", kept.c_str(), 1);
  }
}

// The inspector goes, with its control and the references it holds.
void Close() { delete Inspector().data(); }

void DumpAndClose() {
  InspectorWindow* window = Inspector().data();
  if (!window) return;
  int status = 0;
  try {
    window->Refresh();
    window->WatchWindows();
    const std::string text = window->Dump();
    std::ofstream out(Given().Dump, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::fprintf(stderr, "glimmet-attach: cannot write the dump to %s\n", Given().Dump.c_str());
      status = 1;
    }
  } catch (const automation::AutomationError& e) {
    std::fprintf(stderr, "glimmet-attach: the dump failed: error %d: %s\n", e.Number(), e.Description().c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmet-attach: the dump failed: %s\n", e.what());
    status = 1;
  }
  // Not deleted here: the dump runs in a slot of the window's own timer.
  // Close deletes it at the latest, as the application object goes.
  window->hide();
  window->deleteLater();
  if (Given().Quit) QCoreApplication::exit(status);
}

// Polls for the program's first visible window, then waits the time asked
// for and dumps.
void DumpAfterFirstWindow() {
  auto* poll = new QTimer(Inspector());
  poll->setInterval(50);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || qt::IsExcluded(w)) continue;
      poll->stop();
      QTimer::singleShot(static_cast<int>(Given().After * 1000), Inspector(), &DumpAndClose);
      return;
    }
  });
  poll->start();
}

void Open() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr,
                 "glimmet-attach: the program runs no QApplication, and the inspector window needs one; "
                 "the program runs without the inspector.\n");
    return;
  }
  auto* window = new InspectorWindow();
  Inspector() = window;
  window->show();
  qt::CatchAtEdge(window, "glimmet-attach", [&] { window->Watch(QCoreApplication::instance(), QStringLiteral("qApp")); });
  if (!Given().Dump.empty()) DumpAfterFirstWindow();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &Close);
}

// Runs while the program's application object is being made.
void Start() {
  // Qt keeps binary compatibility forward only: a library built with a
  // newer Qt than the program runs cannot be trusted in it.
  const QVersionNumber running = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
  const QVersionNumber built(QT_VERSION_MAJOR, QT_VERSION_MINOR);
  if (running.majorVersion() != QT_VERSION_MAJOR || running < built) {
    std::fprintf(stderr,
                 "glimmet-attach: the program runs Qt %s, and the inspector was built with Qt %s; "
                 "the program runs without the inspector.\n",
                 qVersion(), QT_VERSION_STR);
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), &Open, Qt::QueuedConnection);
  qAddPostRoutine(&Close);
}

[[gnu::constructor]] void Load() {
  Settings& s = Given();
  s.Active = TakeEnv(kEnvActive) == "1";
  s.Dump = TakeEnv(kEnvDump);
  const std::string after = TakeEnv(kEnvAfter);
  if (!after.empty()) s.After = std::strtod(after.c_str(), nullptr);
  if (!(s.After >= 0 && s.After <= 86400)) s.After = 1;
  s.Quit = TakeEnv(kEnvQuit) == "1";
  RemoveSelfFromPreload();
  if (s.Active) qAddPreRoutine(&Start);
}

}  // namespace
}  // namespace glimmeter::attach
