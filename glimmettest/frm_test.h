// frmTest, the test program's only window: the inspector control Glimmet1,
// created from its class registration and loaded from the state the form
// keeps for it, and three buttons that drive it with the sample objects:
// "Add" fills them with drawn values and hands cTest1 over as "bubu",
// "RefreshOBJ" changes it and swaps it in, "Refresh" rebuilds the tree.
//
// The form calls the control late-bound by dispatch id alone. A failure that
// leaves a click handler is shown in a message that does not block, and the
// program goes on with everything done before the failure kept.
//
// Example:
//   frmTest form;            // one form a program: it owns the generator
//   form.show();
//   form.Command1()->click();
#pragma once

#include <QPushButton>
#include <QWidget>

#include "control/glimmet_contract.h"
#include "platform/automation/dispatch.h"
#include "platform/hosting/property_bag.h"
#include "platform/qt/qt_container.h"
#include "platform/qt/surface_widget.h"
#include "glimmettest/generator.h"
#include "glimmettest/sample_classes.h"

namespace glimmeter::glimmettest {

// The state the form keeps for Glimmet1, in the bag's text form.
hosting::PropertyBag Glimmet1SavedState();

class frmTest final : public QWidget {
  Q_OBJECT

 public:
  explicit frmTest(QWidget* parent = nullptr);
  ~frmTest() override;

  QPushButton* Command1() const { return m_Command1; }
  QPushButton* Command2() const { return m_Command2; }
  QPushButton* Command3() const { return m_Command3; }
  // The control's surface, null when the control could not be created.
  QWidget* Glimmet1() const;
  // The control's dispatch interface, null when it could not be created.
  automation::Dispatch* Glimmet1Control() const { return m_Glimmet1.Control(); }

  // The fields, for tests; null until first used.
  automation::Dispatch* Test1() const { return m_Test1.Get(); }
  cTest2Table* Test2Table() const { return m_Test2Table.Get(); }
  cTest2* Test2() const { return m_Test2.Get(); }

 private:
  void CreateGlimmet1();
  // The click handlers; their failures go to their caller.
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  // Runs a handler at the edge of Qt's event loop.
  void Click(const char* name, void (frmTest::*handler)());

  // Created on first use, as the fields' declarations say.
  automation::Dispatch* UseTest1();
  cTest2Table* UseTest2Table();
  // Calls Add or RefreshOBJ with m_Test1 by reference and the name, and
  // stores what the control leaves in the reference back into m_Test1.
  void CallWithTest1(automation::DispId id, const char* objName);

  qt::QtContainer m_Glimmet1;
  QPushButton* m_Command1;
  QPushButton* m_Command2;
  QPushButton* m_Command3;

  Generator m_Rnd;
  automation::ComPtr<automation::Dispatch> m_Test1;  // through its _cTest1 interface
  automation::ComPtr<cTest2Table> m_Test2Table;
  automation::ComPtr<cTest2> m_Test2;
};

}  // namespace glimmeter::glimmettest
