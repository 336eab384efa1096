#include "bridge/qt/qobject_bridge.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QMetaProperty>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "bridge/qt/internal/values.h"
#include "platform/automation/names.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::qt {

using automation::CallArgs;
using automation::ComPtr;
using automation::Dispatch;
using automation::DispatchClass;
using automation::DispatchObject;
using automation::DispId;
using automation::HResult;
using automation::InvokeKind;
using automation::Variant;

namespace {

constexpr automation::Guid kLibIdQObjects = automation::Guid::FromString("5E0B2C70-3F4A-4C8D-9A61-7B2E8D40C913");
// Fixed ids, so that they stay when dynamic properties come or go.
constexpr DispId kDispChildren{0x40000001};
constexpr DispId kDispTopLevelWindows{0x40000002};

// What one get member reads.
struct Member {
  enum class Kind { Property, Dynamic, Children, TopLevelWindows };
  Kind What;
  int Index = -1;     // of the property in the meta-object: the most derived one of its name
  QByteArray Name;    // of a dynamic property
  std::string Source;  // "Class.member", for failures
};

class QObjectWrapper;

// The type description and dispatch of one meta-object with one set of
// dynamic property names, built once and kept for the life of the process.
class MetaClass {
 public:
  MetaClass(const QMetaObject* meta, QList<QByteArray> dynamicNames);
  MetaClass(const MetaClass&) = delete;
  MetaClass& operator=(const MetaClass&) = delete;

  const QMetaObject* Meta() const { return m_Meta; }
  const QList<QByteArray>& DynamicNames() const { return m_Dynamic; }
  const DispatchClass& Class() const { return *m_Class; }
  const std::string& Name() const { return m_Name; }
  const Member& At(std::size_t k) const { return m_Members[k]; }

 private:
  const QMetaObject* m_Meta;
  QList<QByteArray> m_Dynamic;
  std::string m_Name;
  std::vector<Member> m_Members;
  std::shared_ptr<const automation::TypeLibrary> m_Library;
  std::unique_ptr<DispatchClass> m_Class;
};

const MetaClass& ClassFor(const QMetaObject* meta, const QList<QByteArray>& dynamicNames) {
  static std::unordered_map<const QMetaObject*, std::vector<std::unique_ptr<MetaClass>>> cache;
  auto& variants = cache[meta];
  for (const auto& c : variants)
    if (c->DynamicNames() == dynamicNames) return *c;
  variants.push_back(std::make_unique<MetaClass>(meta, dynamicNames));
  return *variants.back();
}

bool IsApplication(const QMetaObject* meta) { return meta->inherits(&QGuiApplication::staticMetaObject); }

// The application's top-level windows in the order they got their native
// windows, those without one after them by class and object name, so that
// the order does not depend on addresses.
QList<QObject*> TopLevelWindows() {
  QList<QObject*> out;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      for (QWindow* w : QGuiApplication::topLevelWindows()) out.append(w);
    return out;
  }
  QHash<const QWindow*, qsizetype> rank;
  const QWindowList windows = QGuiApplication::topLevelWindows();
  for (qsizetype i = 0; i < windows.size(); ++i) rank.insert(windows[i], i);
  struct Entry {
    qsizetype Rank;
    QByteArray Class;
    QString Name;
    QWidget* Widget;
  };
  std::vector<Entry> entries;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const qsizetype r = rank.value(w->windowHandle(), windows.size());
    entries.push_back({r, w->metaObject()->className(), w->objectName(), w});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.Rank, a.Class, a.Name) < std::tie(b.Rank, b.Class, b.Name);
  });
  for (const Entry& e : entries) out.append(e.Widget);
  return out;
}

// Wrappers of live objects, by object; a wrapper leaves when it goes.
std::unordered_map<const QObject*, QObjectWrapper*>& Identities() {
  static std::unordered_map<const QObject*, QObjectWrapper*> map;
  return map;
}

std::vector<QPointer<QObject>>& Excluded() {
  static std::vector<QPointer<QObject>> list;
  return list;
}

class QObjectWrapper final : public DispatchObject {
 public:
  QObjectWrapper(const MetaClass& cls, QObject* obj) : DispatchObject(cls.Class()), m_Meta(&cls), m_Object(obj), m_Key(obj) {}

  // NOTE: the class can change under one identity when dynamic properties
  // come or go; it is looked at when the type information is asked for, as
  // a walk of the object starts.
  HResult GetTypeInfo(automation::TypeInfoRef* out) noexcept override {
    if (!out) return automation::E_POINTER;
    try {
      if (QObject* obj = m_Object.data(); obj && internal::OnGuiThread()) {
        const QList<QByteArray> names = obj->dynamicPropertyNames();
        if (names != m_Meta->DynamicNames()) m_Meta = &ClassFor(m_Meta->Meta(), names);
      }
    } catch (...) {
      // The class as it was is still a true description.
    }
    *out = m_Meta->Class().Interface();
    return automation::S_OK;
  }
  HResult GetIDsOfNames(std::string_view name, DispId* out) noexcept override {
    return m_Meta->Class().IdOfName(name, out);
  }
  HResult Invoke(DispId id, automation::InvokeFlags flags, automation::DispParams& params, Variant* result,
                 automation::ExcepInfo* excep, std::uint32_t* argErr) noexcept override {
    AddRef();
    const HResult hr = m_Meta->Class().Invoke(*this, id, flags, params, result, excep, argErr);
    Release();
    return hr;
  }

  Variant Read(const MetaClass& cls, std::size_t k) const {
    const Member& m = cls.At(k);
    QObject* obj = internal::Readable(m_Object, m.Source.c_str());
    // Past its own destructor an object is only what is left of it.
    if (obj->metaObject() != cls.Meta() && m.What != Member::Kind::Dynamic)
      automation::Raise(kErrObjectDestroyed, m.Source, "The object was destroyed");
    switch (m.What) {
      case Member::Kind::Property: {
        const QMetaProperty prop = cls.Meta()->property(m.Index);
        return internal::ToAutomation(prop.read(obj), &prop, m.Source.c_str());
      }
      case Member::Kind::Dynamic:
        return internal::ToAutomation(obj->property(m.Name.constData()), nullptr, m.Source.c_str());
      case Member::Kind::Children:
        return internal::ObjectList(obj->children());
      case Member::Kind::TopLevelWindows:
        return internal::ObjectList(TopLevelWindows());
    }
    return Variant();
  }

  QObject* Object() const { return m_Object.data(); }
  bool Stands(const QObject* obj) const { return m_Object.data() == obj; }
  // Another wrapper now stands for the address.
  void Forget() { m_Key = nullptr; }

 protected:
  ~QObjectWrapper() override {
    if (!m_Key) return;
    auto& map = Identities();
    auto it = map.find(m_Key);
    if (it != map.end() && it->second == this) map.erase(it);
  }

 private:
  const MetaClass* m_Meta;
  QPointer<QObject> m_Object;
  const QObject* m_Key;
};

MetaClass::MetaClass(const QMetaObject* meta, QList<QByteArray> dynamicNames)
    : m_Meta(meta), m_Dynamic(std::move(dynamicNames)), m_Name(meta->className()) {
  automation::TypeLibraryBuilder lib(m_Name, kLibIdQObjects);
  auto& iface = lib.Interface(m_Name, kIidQObject, automation::TypeKind::DispInterface);
  std::unordered_set<std::string, automation::IgnoreCaseHash, automation::IgnoreCaseEqual> names;
  std::vector<QByteArray> enums;
  auto source = [&](std::string_view member) { return m_Name + "." + std::string(member); };

  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty prop = meta->property(i);
    if (!prop.isReadable() || !names.insert(prop.name()).second) continue;
    // A class that declares a base's property again is read through its own.
    const int index = meta->indexOfProperty(prop.name());
    iface.Get(prop.name(), internal::DeclaredType(meta->property(index), lib, enums));
    m_Members.push_back({Member::Kind::Property, index, {}, source(prop.name())});
  }
  for (const QByteArray& name : m_Dynamic) {
    if (name.isEmpty() || !names.insert(name.toStdString()).second) continue;
    iface.Get(name.toStdString(), automation::VT_VARIANT);
    m_Members.push_back({Member::Kind::Dynamic, -1, name, source(name.toStdString())});
  }
  if (names.insert("Children").second) {
    iface.Get("Children", automation::VT_DISPATCH).Id(kDispChildren);
    m_Members.push_back({Member::Kind::Children, -1, {}, source("Children")});
  }
  if (IsApplication(meta) && names.insert("TopLevelWindows").second) {
    iface.Get("TopLevelWindows", automation::VT_DISPATCH).Id(kDispTopLevelWindows);
    m_Members.push_back({Member::Kind::TopLevelWindows, -1, {}, source("TopLevelWindows")});
  }
  m_Library = lib.Build();
  m_Class = std::make_unique<DispatchClass>(m_Library->Find(m_Name), nullptr);
  const auto& members = m_Class->Interface()->Members;
  for (std::size_t k = 0; k < m_Members.size(); ++k)
    m_Class->Bind(members[k].Name, InvokeKind::PropertyGet, [this, k](DispatchObject& self, CallArgs&) {
      return static_cast<const QObjectWrapper&>(self).Read(*this, k);
    });
}

}  // namespace

ComPtr<Dispatch> Wrap(QObject* obj) {
  if (!obj) return nullptr;
  internal::Readable(QPointer<QObject>(obj), obj->metaObject()->className());
  auto& map = Identities();
  if (auto it = map.find(obj); it != map.end()) {
    if (it->second->Stands(obj)) return ComPtr<Dispatch>(it->second->AsDispatch());
    // A new object where a destroyed one lived: a wrapper of its own.
    it->second->Forget();
    map.erase(it);
  }
  const MetaClass& cls = ClassFor(obj->metaObject(), obj->dynamicPropertyNames());
  auto wrapper = automation::MakeObject<QObjectWrapper>(cls, obj);
  map.emplace(obj, wrapper.Get());
  return ComPtr<Dispatch>::Adopt(wrapper.Detach()->AsDispatch());
}

QObject* Unwrap(Dispatch* obj) noexcept {
  if (!obj) return nullptr;
  void* out = nullptr;
  if (automation::Failed(obj->QueryInterface(kIidQObject, &out)) || !out) return nullptr;
  auto* wrapper = static_cast<QObjectWrapper*>(static_cast<DispatchObject*>(static_cast<Dispatch*>(out)));
  QObject* result = wrapper->Object();
  wrapper->Release();
  return result;
}

void Exclude(QObject* obj) {
  if (!obj) return;
  auto& list = Excluded();
  std::erase_if(list, [](const QPointer<QObject>& p) { return p.isNull(); });
  list.emplace_back(obj);
}

bool IsExcluded(const QObject* obj) noexcept {
  const auto& list = Excluded();
  if (list.empty()) return false;
  for (const QObject* o = obj; o; o = o->parent())
    for (const QPointer<QObject>& p : list)
      if (p.data() == o) return true;
  return false;
}

}  // namespace glimmeter::qt
