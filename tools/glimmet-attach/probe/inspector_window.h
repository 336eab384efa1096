// The inspector window the probe opens inside an inspected program: a
// Glimmet, created by its ProgID through the registry and hosted in the Qt
// container, below a tool bar:
//   Refresh (F5)    walks every watched object again;
//   Watch Windows   watches every visible top-level window of the program,
//                   under its object name or class name, made unique;
//   Pick            the next click on a widget of the program watches that
//                   widget (the click goes no further); Esc cancels;
//   Remove          stops watching the selected root.
// The window, its children and its event filter are excluded from what the
// bridge shows, so the inspector never inspects itself.
//
// Example:
//   auto* w = new InspectorWindow();
//   w->show();
//   w->Watch(qApp, "qApp");
//   std::string text = w->Dump();
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QMainWindow>
#include <QPointer>

#include "platform/qt/qt_container.h"

namespace glimmeter::attach {

class InspectorWindow final : public QMainWindow {
 public:
  InspectorWindow();
  ~InspectorWindow() override;

  // Watches obj under name, made unique ("name (2)") when another object
  // has it already; an object already watched is left as it is.
  void Watch(QObject* obj, const QString& name);
  void WatchWindows();
  void Refresh();
  void RemoveSelected();
  void StartPick();
  void CancelPick();
  bool IsPicking() const { return m_Picking; }
  // The whole tree as text, one node a line, with the walk's marks (why a
  // step failed or a walk stopped short) below the nodes they belong to.
  std::string Dump();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_Form;
  qt::QtContainer m_Host;
  QAction* m_Pick = nullptr;
  bool m_Picking = false;
  bool m_SwallowRelease = false;
  std::vector<std::pair<QString, QPointer<QObject>>> m_Watched;
};

}  // namespace glimmeter::attach
