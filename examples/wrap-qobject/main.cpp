// wrap-qobject: a Qt program that shows its own widgets in an inspector it
// hosts. The one call is glimmeter::qt::Wrap: any QObject becomes an object
// the control walks, its properties read through its meta-object.
//
//   wrap-qobject           the window: a button, and the inspector showing it
//   wrap-qobject --print   prints the inspector's tree and ends
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/qt/qobject_bridge.h"
#include "control/glimmet_contract.h"
#include "platform/automation/late_bound.h"
#include "platform/qt/failure.h"
#include "platform/qt/qt_container.h"

namespace automation = glimmeter::automation;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("wrap-qobject"));
  auto* ok = new QPushButton(QStringLiteral("OK"), &window);
  ok->setObjectName(QStringLiteral("okButton"));
  auto* form = new QWidget(&window);
  form->setMinimumSize(480, 320);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(ok);
  layout->addWidget(form);

  glimmeter::qt::QtContainer inspector(form);
  int status = 0;
  glimmeter::qt::CatchAtEdge(&window, "wrap-qobject", [&] {
    inspector.Create(glimmeter::control::kProgIdGlimmet);
    inspector.InitNew();
    inspector.SetExtent(7200, 4800);
    inspector.Show();

    automation::ComPtr<automation::Dispatch> button = glimmeter::qt::Wrap(ok);
    automation::Variant args[] = {automation::Variant::ByRef(&button), automation::Variant("okButton")};
    automation::InvokeById(inspector.Control(), glimmeter::control::kAdd.id, automation::DISPATCH_METHOD, args);

    if (argc > 1 && std::strcmp(argv[1], "--print") == 0) {
      std::string tree;
      auto text = automation::QueryInterface<glimmeter::control::TreeText>(inspector.Control());
      if (text && automation::Succeeded(text->GetDump(&tree))) std::fputs(tree.c_str(), stdout);
      status = -1;
    }
  });
  if (status == 0) {
    window.show();
    status = QApplication::exec();
  }
  inspector.Close();
  return status < 0 ? 0 : status;
}
