// A real control that walks the objects of a script fixture, for tests of
// what it makes of a walk.
//
// Example:
//   WalkedControl c(kFixture);
//   c.Add("bubu", "bubu");
//   c.Tree().Nodes().DumpText();
#pragma once

#include <memory>
#include <sstream>

#include "control/glimmet.h"
#include "platform/automation/late_bound.h"
#include "testing/script/fixture.h"

namespace glimmeter::control::testing_support {

class WalkedControl {
 public:
  explicit WalkedControl(const char* fixture)
      : m_Fixture(script::Fixture::Load(fixture, m_Released)), m_Control(Glimmet::Create()) {}

  // Adds the fixture's object id under name, as the test program does.
  void Add(const char* id, const char* name) {
    automation::ComPtr<automation::Dispatch> obj(m_Fixture->Object(id));
    automation::Variant args[] = {automation::Variant::ByRef(&obj), automation::Variant(name)};
    automation::InvokeById(m_Control->AsDispatch(), kAdd.id, automation::DISPATCH_METHOD, args);
  }
  Glimmet& Control() { return *m_Control; }
  const tree::TreeView& Tree() { return m_Control->Tree(); }

 private:
  std::ostringstream m_Released;
  std::unique_ptr<script::Fixture> m_Fixture;
  automation::ComPtr<Glimmet> m_Control;
};

}  // namespace glimmeter::control::testing_support
