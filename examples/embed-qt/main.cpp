// Embedding the inspector in a Qt program of one's own: the control is made
// by its ProgID through the registry, shown on a window, and handed an object
// of a class declared here with the type-description builder.
//
//   embed-qt            the window, until it is closed
//   embed-qt --print    the tree the window shows, one row a line, and exit
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTreeView>
#include <QWidget>

#include "control/glimmet_contract.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/type_desc.h"
#include "platform/automation/variant.h"
#include "platform/qt/qt_container.h"
#include "platform/qt/surface_widget.h"

namespace {

using glimmeter::automation::CallArgs;
using glimmeter::automation::ComPtr;
using glimmeter::automation::Dispatch;
using glimmeter::automation::DispatchClass;
using glimmeter::automation::DispatchObject;
using glimmeter::automation::Guid;
using glimmeter::automation::InvokeKind;
using glimmeter::automation::TypeLibrary;
using glimmeter::automation::TypeLibraryBuilder;
using glimmeter::automation::Variant;

// A class of this program, as the inspector sees it: a type library with
// the interface _Thermostat and the class Thermostat.
const std::shared_ptr<const TypeLibrary>& ThermostatLibrary() {
  static const std::shared_ptr<const TypeLibrary> library = [] {
    TypeLibraryBuilder b("EmbedQt", Guid::FromString("7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C41"));
    b.Interface("_Thermostat", Guid::FromString("7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C42"))
        .Get("Room", glimmeter::automation::VT_BSTR)
        .Get("Setpoint", glimmeter::automation::VT_I4)
        .Let("Setpoint", glimmeter::automation::VT_I4)
        .Get("Heating", glimmeter::automation::VT_BOOL);
    b.CoClass("Thermostat", Guid::FromString("7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C43")).Implements("_Thermostat");
    return b.Build();
  }();
  return library;
}

class Thermostat final : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      DispatchClass c(ThermostatLibrary()->Find("_Thermostat"), ThermostatLibrary()->Find("Thermostat"));
      c.On<Thermostat>("Room", InvokeKind::PropertyGet, [](Thermostat& t, CallArgs&) { return Variant(t.m_Room); });
      c.On<Thermostat>("Setpoint", InvokeKind::PropertyGet,
                       [](Thermostat& t, CallArgs&) { return Variant(t.m_Setpoint); });
      c.On<Thermostat>("Setpoint", InvokeKind::PropertyPut, [](Thermostat& t, CallArgs& a) {
        t.m_Setpoint = a[0].I4();
        return Variant();
      });
      c.On<Thermostat>("Heating", InvokeKind::PropertyGet,
                       [](Thermostat& t, CallArgs&) { return Variant::FromBool(t.m_Setpoint > 19); });
      return c;
    }();
    return cls;
  }
  explicit Thermostat(std::string room) : DispatchObject(Class()), m_Room(std::move(room)) {}

 private:
  std::string m_Room;
  std::int32_t m_Setpoint = 21;
};

// Every row of the view, expanded, indented two blanks a level.
void PrintRows(QTreeView& view, const QModelIndex& parent, int depth) {
  QAbstractItemModel* model = view.model();
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    view.expand(index);
    std::printf("%*s%s\n", 2 * depth, "", index.data().toString().toStdString().c_str());
    PrintRows(view, index, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Glimmeter embedded"));
  window.resize(420, 300);

  try {
    glimmeter::qt::QtContainer host(&window);
    host.Create(glimmeter::control::kProgIdGlimmet);
    host.InitNew();
    host.SetPosition(120, 120);
    host.SetExtent(6000, 4200);
    host.Show();

    // The control's Add(Obj, Name) takes the object by reference.
    ComPtr<Thermostat> hall = ComPtr<Thermostat>::Adopt(new Thermostat("Hall"));
    ComPtr<Dispatch> thermostat(hall->AsDispatch());
    Variant args[] = {Variant::ByRef(&thermostat), Variant("hall")};
    glimmeter::automation::InvokeById(host.Control(), glimmeter::control::kAdd.id,
                                      glimmeter::automation::DISPATCH_METHOD, args);

    QTreeView* view = host.Surface() ? host.Surface()->findChild<QTreeView*>() : nullptr;
    if (!view) {
      std::fprintf(stderr, "embed-qt: the control shows no tree\n");
      return 1;
    }
    if (print) {
      PrintRows(*view, {}, 0);
      host.Close();
      return 0;
    }
    window.show();
    const int status = app.exec();
    host.Close();
    return status;
  } catch (const glimmeter::automation::AutomationError& e) {
    std::fprintf(stderr, "embed-qt: error %d: %s\n", static_cast<int>(e.Number()), e.Description().c_str());
    return 1;
  }
}
