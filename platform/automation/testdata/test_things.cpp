// libglimmeter_test_things.so: one automation class, Thing, with a Value
// property, a class whose creation fails, and the four entry points. It links nothing but the automation
// runtime, as a control library would.
#include <cstdint>

#include "platform/automation/error.h"
#include "platform/automation/module.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/testdata/test_things.h"

namespace glimmeter::automation::testdata {

namespace {

constinit ModuleCount g_Objects;
const char kAnchor = 0;

const std::shared_ptr<const TypeLibrary>& ThingsLibrary() {
  static const std::shared_ptr<const TypeLibrary> lib = [] {
    TypeLibraryBuilder b(kThingsTypeLibName, kLibIdThings);
    b.Interface("_Thing", kIidThing).Get("Value", VT_I4).Let("Value", VT_I4);
    b.CoClass("Thing", kClsidThing).Implements("_Thing");
    return b.Build();
  }();
  return lib;
}

class Thing final : public DispatchObject {
 public:
  Thing() : DispatchObject(Class(), &g_Objects) {}

 private:
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      DispatchClass c(ThingsLibrary()->Find("_Thing"), ThingsLibrary()->Find("Thing"));
      c.On<Thing>("Value", InvokeKind::PropertyGet, [](Thing& self, CallArgs&) { return Variant(self.m_Value); });
      c.On<Thing>("Value", InvokeKind::PropertyPut, [](Thing& self, CallArgs& a) {
        self.m_Value = a[0].I4();
        return Variant();
      });
      return c;
    }();
    return cls;
  }

  std::int32_t m_Value = kThingInitialValue;
};

// The failure travels out of the factory as a status and its failure info.
ComPtr<ClassFactory> FailingFactory(ModuleCount& objects) {
  return MakeClassFactory<Thing>(objects, []() -> ComPtr<Thing> {
    Raise(kFailingNumber, kFailingSource, kFailingText);
  });
}

constexpr ModuleClass kClasses[] = {{kThingProgId, kClsidThing, &FactoryOf<Thing>},
                                    {kFailingProgId, kClsidFailing, &FailingFactory}};
constinit const Module kModule(g_Objects, kClasses, &ThingsLibrary, &kAnchor);

}  // namespace

}  // namespace glimmeter::automation::testdata

AUTOMATION_MODULE_ENTRY_POINTS(glimmeter::automation::testdata::kModule)
