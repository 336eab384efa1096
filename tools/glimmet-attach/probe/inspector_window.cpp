/*
 * Puts a window into a running Qt application and hosts a control in it that shows chosen objects
 * as named roots. Adding, removing and refreshing end in calls to that control by dispatch id,
 * while m_Watched keeps the name and object of the roots added. Picking works through an event
 * filter on the application: StartPick installs it, and m_Picking and m_SwallowRelease together
 * decide when it comes off, so that the picked click is taken whole, press and release.
 */
#include "tools/glimmet-attach/probe/inspector_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QWidget>

#include "bridge/qt/qobject_bridge.h"
#include "control/glimmet_contract.h"
#include "platform/automation/late_bound.h"
#include "platform/qt/failure.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/surface_widget.h"
#include "platform/qt/twips.h"

namespace glimmeter::attach {

using automation::ComPtr;
using automation::Dispatch;
using automation::Variant;

namespace {

constexpr const char* kSource = "glimmet-attach";

// The name an object goes by: its object name, else its class name.
QString NameOf(const QObject* obj) {
  return obj->objectName().isEmpty() ? QString::fromLatin1(obj->metaObject()->className()) : obj->objectName();
}

}  // namespace

InspectorWindow::InspectorWindow() : m_Form(new QWidget(this)), m_Host(m_Form) {
  setObjectName(QStringLiteral("glimmetAttachInspector"));
  setWindowTitle(QStringLiteral("Glimmeter: %1").arg(QCoreApplication::applicationName()));
  // Closing only hides the window, so the object and its control can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setCentralWidget(m_Form);
  // WatchWindows and the pick both ask IsExcluded, so the window does not watch itself.
  qt::Exclude(this);

  QToolBar* bar = addToolBar(QStringLiteral("Inspector"));
  bar->setObjectName(QStringLiteral("inspectorTools"));
  bar->setMovable(false);
  QAction* refresh = bar->addAction(QStringLiteral("Refresh"));
  refresh->setObjectName(QStringLiteral("refresh"));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  refresh->setShortcutContext(Qt::WindowShortcut);
  QAction* windows = bar->addAction(QStringLiteral("Watch Windows"));
  windows->setObjectName(QStringLiteral("watchWindows"));
  m_Pick = bar->addAction(QStringLiteral("Pick"));
  m_Pick->setObjectName(QStringLiteral("pick"));
  m_Pick->setCheckable(true);
  m_Pick->setToolTip(QStringLiteral("Watch the next widget you click (Esc cancels)"));
  QAction* remove = bar->addAction(QStringLiteral("Remove"));
  remove->setObjectName(QStringLiteral("remove"));
  remove->setToolTip(QStringLiteral("Stop watching the selected root"));

  connect(refresh, &QAction::triggered, this, [this] { qt::CatchAtEdge(this, "Refresh", [&] { Refresh(); }); });
  connect(windows, &QAction::triggered, this,
          [this] { qt::CatchAtEdge(this, "Watch Windows", [&] { WatchWindows(); }); });
  // triggered comes from the user and not from setChecked, so the calls that set the button in
  // StartPick and CancelPick do not lead back here.
  connect(m_Pick, &QAction::triggered, this, [this](bool on) { on ? StartPick() : CancelPick(); });
  connect(remove, &QAction::triggered, this, [this] { qt::CatchAtEdge(this, "Remove", [&] { RemoveSelected(); }); });

  qt::CatchAtEdge(this, kSource, [&] {
    m_Host.Create(control::kProgIdGlimmet);
    m_Host.InitNew();
    m_Host.Show();
  });
  // Installed before resize, so that the form's resizes reach SetExtent from the start.
  m_Form->installEventFilter(this);
  resize(720, 540);
}

InspectorWindow::~InspectorWindow() {
  CancelPick();
  // CancelPick leaves the filter in place while a release is still to be swallowed, so it is taken
  // off here in any case.
  qApp->removeEventFilter(this);
  // The control and its views go while the window is whole.
  m_Host.Close();
}

void InspectorWindow::Watch(QObject* obj, const QString& name) {
  if (!obj || !m_Host.Control()) return;
  std::erase_if(m_Watched, [](const auto& w) { return w.second.isNull(); });
  for (const auto& w : m_Watched)
    if (w.second == obj) return;
  // RemoveSelected finds an entry by its name alone, so names must differ: a second OK becomes "OK
  // (2)", a third "OK (3)".
  QString unique = name;
  for (int n = 2;; ++n) {
    const bool taken = std::any_of(m_Watched.begin(), m_Watched.end(), [&](const auto& w) { return w.first == unique; });
    if (!taken) break;
    unique = QStringLiteral("%1 (%2)").arg(name).arg(n);
  }
  ComPtr<Dispatch> wrapped = qt::Wrap(obj);
  // ByRef is given the address of the local wrapped, which therefore has to live until the call
  // returns.
  Variant args[] = {Variant::ByRef(&wrapped), Variant(unique.toStdString())};
  automation::InvokeById(m_Host.Control(), control::kAdd.id, automation::DISPATCH_METHOD, args);
  m_Watched.emplace_back(unique, obj);
}

void InspectorWindow::WatchWindows() {
  // Can be repeated: Watch passes over windows it already has.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || qt::IsExcluded(w)) continue;
    Watch(w, NameOf(w));
  }
}

void InspectorWindow::Refresh() {
  if (!m_Host.Control()) return;
  automation::InvokeById(m_Host.Control(), control::kRefresh.id, automation::DISPATCH_METHOD, {});
}

void InspectorWindow::RemoveSelected() {
  qt::SurfaceWidget* surface = m_Host.Surface();
  auto* tree = surface ? surface->findChild<qt::OutlineTree*>() : nullptr;
  if (!tree) return;
  // Only roots can be removed, so a selection deeper in the tree stands for the root above it.
  QModelIndex index = tree->currentIndex();
  if (!index.isValid()) return;
  while (index.parent().isValid()) index = index.parent();
  const QString name = index.data(Qt::DisplayRole).toString();
  Variant args[] = {Variant(name.toStdString())};
  automation::InvokeById(m_Host.Control(), control::kRemove.id, automation::DISPATCH_METHOD, args);
  std::erase_if(m_Watched, [&](const auto& w) { return w.first == name; });
  Refresh();
}

void InspectorWindow::StartPick() {
  if (m_Picking) return;
  m_Picking = true;
  m_Pick->setChecked(true);
  qApp->installEventFilter(this);
  // Override cursors stack, so the m_Picking guards here and in CancelPick keep one set to one
  // restore.
  QApplication::setOverrideCursor(Qt::CrossCursor);
}

void InspectorWindow::CancelPick() {
  if (!m_Picking) return;
  m_Picking = false;
  if (m_Pick) m_Pick->setChecked(false);
  // After a pick the filter stays until it has swallowed the click's release.
  if (!m_SwallowRelease) qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

std::string InspectorWindow::Dump() {
  std::string text;
  auto marked = automation::QueryInterface<control::MarkedTreeText>(m_Host.Control());
  if (!marked || automation::Failed(marked->GetMarkedDump(&text)))
    automation::Raise(automation::kErrAutomationError, kSource, "The control gave no text of its tree");
  return text;
}

bool InspectorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_Form && event->type() == QEvent::Resize && m_Host.Control()) {
    // At 96 dpi a width of 720 pixels is 7.5 inches, or 10800 twips.
    const QSize size = m_Form->size();
    const double dpi = m_Form->logicalDpiX();
    qt::CatchAtEdge(this, kSource, [&] {
      m_Host.SetExtent(qt::PixelsToTwips(size.width(), dpi), qt::PixelsToTwips(size.height(), dpi));
    });
    return false;
  }
  if (!m_Picking && !m_SwallowRelease) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      if (m_Picking && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CancelPick();
        return true;
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Qt sends a click to the QWindow first; the cast lets that pass, and the widget is taken
      // when its own event comes.
      auto* widget = qobject_cast<QWidget*>(watched);
      // The inspector's own widgets are used as ever, the tool bar included.
      if (!m_Picking || !widget || qt::IsExcluded(widget)) return false;
      // Set before CancelPick, which would otherwise remove the filter and let the application see
      // a release without its press.
      m_SwallowRelease = true;
      CancelPick();
      qt::CatchAtEdge(this, "Pick", [&] { Watch(widget, NameOf(widget)); });
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (m_SwallowRelease && qobject_cast<QWidget*>(watched)) {
        m_SwallowRelease = false;
        qApp->removeEventFilter(this);
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace glimmeter::attach
