#include "bridge/qt/internal/values.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <QColor>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QMargins>
#include <QMetaEnum>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QUrl>

#include "bridge/qt/qobject_bridge.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/hosting/font.h"
#include "platform/qt/appearance.h"

namespace glimmeter::qt::internal {

using automation::CallArgs;
using automation::ComPtr;
using automation::DispatchClass;
using automation::DispatchObject;
using automation::InvokeKind;
using automation::Variant;

namespace {

constexpr automation::Guid kLibIdValues = automation::Guid::FromString("5E0B2C72-3F4A-4C8D-9A61-7B2E8D40C913");

// ---- small value objects ---------------------------------------------------------

// One geometry type: its name and its fields, integers or reals.
struct Shape {
  const char* Name;
  std::array<const char*, 4> Fields;
  std::size_t Count;
  bool Real;
};
enum ShapeId { kSize, kSizeF, kPoint, kPointF, kRect, kRectF, kMargins, kShapeCount };
constexpr Shape kShapes[kShapeCount] = {
    {"QSize", {"Width", "Height"}, 2, false},
    {"QSizeF", {"Width", "Height"}, 2, true},
    {"QPoint", {"X", "Y"}, 2, false},
    {"QPointF", {"X", "Y"}, 2, true},
    {"QRect", {"X", "Y", "Width", "Height"}, 4, false},
    {"QRectF", {"X", "Y", "Width", "Height"}, 4, true},
    {"QMargins", {"Left", "Top", "Right", "Bottom"}, 4, false},
};

const std::shared_ptr<const automation::TypeLibrary>& ValuesLibrary() {
  static const std::shared_ptr<const automation::TypeLibrary> lib = [] {
    automation::TypeLibraryBuilder b("QtValues", kLibIdValues);
    for (std::size_t s = 0; s < kShapeCount; ++s) {
      const Shape& shape = kShapes[s];
      automation::Guid iid = kLibIdValues;
      iid.Data4[7] = static_cast<std::uint8_t>(s + 1);
      auto& iface = b.Interface(shape.Name, iid, automation::TypeKind::DispInterface);
      for (std::size_t k = 0; k < shape.Count; ++k)
        iface.Get(shape.Fields[k], shape.Real ? automation::VT_R8 : automation::VT_I4);
    }
    automation::Guid listIid = kLibIdValues;
    listIid.Data4[7] = 0x40;
    b.Interface("QObjectList", listIid, automation::TypeKind::DispInterface)
        .Get("Count", automation::VT_I4)
        .Get("Item", automation::VT_VARIANT, {automation::Param("Index", automation::VT_I4)})
        .Id(automation::DISPID_VALUE);
    return b.Build();
  }();
  return lib;
}

// A geometry value by value: what it was when it was read.
class ValueObject final : public DispatchObject {
 public:
  static const DispatchClass& ClassOf(ShapeId id) {
    static const std::array<std::unique_ptr<DispatchClass>, kShapeCount> classes = [] {
      std::array<std::unique_ptr<DispatchClass>, kShapeCount> all;
      for (std::size_t s = 0; s < kShapeCount; ++s) {
        all[s] = std::make_unique<DispatchClass>(ValuesLibrary()->Find(kShapes[s].Name), nullptr);
        for (std::size_t k = 0; k < kShapes[s].Count; ++k)
          all[s]->On<ValueObject>(kShapes[s].Fields[k], InvokeKind::PropertyGet,
                                  [k](ValueObject& self, CallArgs&) { return self.m_Fields[k]; });
      }
      return all;
    }();
    return *classes[id];
  }

  template <class... T>
  static Variant Make(ShapeId id, T... fields) {
    auto obj = automation::MakeObject<ValueObject>(ClassOf(id));
    std::size_t k = 0;
    ((obj->m_Fields[k++] = Field(fields)), ...);
    return Variant(obj->AsDispatch());
  }

  explicit ValueObject(const DispatchClass& cls) : DispatchObject(cls) {}

 private:
  static Variant Field(int v) { return Variant(std::int32_t{v}); }
  static Variant Field(qreal v) { return Variant(double{v}); }

  std::array<Variant, 4> m_Fields;
};

Variant Geometry(const QSize& s) { return ValueObject::Make(kSize, s.width(), s.height()); }
Variant Geometry(const QSizeF& s) { return ValueObject::Make(kSizeF, s.width(), s.height()); }
Variant Geometry(const QPoint& p) { return ValueObject::Make(kPoint, p.x(), p.y()); }
Variant Geometry(const QPointF& p) { return ValueObject::Make(kPointF, p.x(), p.y()); }
Variant Geometry(const QRect& r) { return ValueObject::Make(kRect, r.x(), r.y(), r.width(), r.height()); }
Variant Geometry(const QRectF& r) { return ValueObject::Make(kRectF, r.x(), r.y(), r.width(), r.height()); }
Variant Geometry(const QMargins& m) { return ValueObject::Make(kMargins, m.left(), m.top(), m.right(), m.bottom()); }

// ---- lists of objects ------------------------------------------------------------

class ObjectListObject final : public DispatchObject {
 public:
  static const DispatchClass& Class() {
    static const DispatchClass cls = [] {
      DispatchClass c(ValuesLibrary()->Find("QObjectList"), nullptr);
      c.On<ObjectListObject>("Count", InvokeKind::PropertyGet, [](ObjectListObject& self, CallArgs&) {
        self.CheckThread();
        return Variant(static_cast<std::int32_t>(self.m_Items.size()));
      });
      c.On<ObjectListObject>("Item", InvokeKind::PropertyGet,
                             [](ObjectListObject& self, CallArgs& a) { return self.Item(a[0].I4()); });
      return c;
    }();
    return cls;
  }

  explicit ObjectListObject(const QList<QObject*>& objects) : DispatchObject(Class()) {
    m_Items.reserve(static_cast<std::size_t>(objects.size()));
    for (QObject* o : objects)
      if (o && !IsExcluded(o)) m_Items.emplace_back(o);
  }

 private:
  void CheckThread() const {
    if (!OnGuiThread())
      automation::Raise(kErrWrongThread, "QObjectList", "The object can be read on the GUI thread only");
  }
  Variant Item(std::int32_t index) const {
    CheckThread();
    if (index < 1 || static_cast<std::size_t>(index) > m_Items.size())
      automation::Raise(automation::kErrSubscriptOutOfRange, "QObjectList");
    QObject* obj = Readable(m_Items[static_cast<std::size_t>(index - 1)], "QObjectList");
    return Variant(Wrap(obj));
  }

  std::vector<QPointer<QObject>> m_Items;
};

// ---- scalars ---------------------------------------------------------------------

// An integer as a Long when it fits, else as a Double.
template <class T>
Variant Integer(T n) {
  if (n >= static_cast<T>(std::numeric_limits<std::int32_t>::min()) &&
      n <= static_cast<T>(std::numeric_limits<std::int32_t>::max()))
    return Variant(static_cast<std::int32_t>(n));
  return Variant(static_cast<double>(n));
}

// The number an enumeration or flags value stands for, whatever the width
// of its storage.
int EnumNumber(const QVariant& value) {
  bool ok = false;
  const int n = value.toInt(&ok);
  if (ok) return n;
  const void* data = value.constData();
  switch (value.metaType().sizeOf()) {
    case 1: {
      std::int8_t v;
      std::memcpy(&v, data, 1);
      return v;
    }
    case 2: {
      std::int16_t v;
      std::memcpy(&v, data, 2);
      return v;
    }
    case 8: {
      std::int64_t v;
      std::memcpy(&v, data, 8);
      return static_cast<int>(v);
    }
    default: {
      std::int32_t v = 0;
      std::memcpy(&v, data, 4);
      return v;
    }
  }
}

Variant Text(const QString& s) { return Variant(s.toStdString()); }

Variant ColorText(const QColor& c) {
  if (!c.isValid()) return Variant(std::string());
  QString name = c.name(QColor::HexRgb);
  if (c.alpha() != 255) name += QStringLiteral("%1").arg(c.alpha(), 2, 16, QLatin1Char('0'));
  return Text(name);
}

Variant Font(const QFont& font) {
  hosting::FontDesc desc = FromQFont(font);
  if (desc.Name.empty()) desc.Name = font.defaultFamily().toStdString();
  return Variant(hosting::StdFont::Create(std::move(desc))->AsDispatch());
}

Variant DateTimeText(const QDateTime& t) {
  return Text(t.toString(t.time().msec() ? Qt::ISODateWithMs : Qt::ISODate));
}
Variant TimeText(const QTime& t) { return Text(t.toString(t.msec() ? Qt::ISODateWithMs : Qt::ISODate)); }

Variant Array(automation::VarType elementType, qsizetype count) {
  // An array is at most as long as the 32-bit count allows.
  if (count > std::numeric_limits<std::int32_t>::max()) automation::Raise(automation::kErrOverflow);
  return Variant(automation::SafeArray::Create(elementType, {{0, static_cast<std::uint32_t>(count)}}));
}

Variant StringList(const QStringList& list) {
  Variant array = Array(automation::VT_BSTR, list.size());
  std::span<Variant> elements = array.ArrayValue()->Elements();
  for (qsizetype i = 0; i < list.size(); ++i) elements[static_cast<std::size_t>(i)] = Text(list[i]);
  return array;
}

Variant ValueOf(const QVariant& value, const QMetaProperty* prop);

Variant VariantList(const QVariantList& list) {
  Variant array = Array(automation::VT_VARIANT, list.size());
  std::span<Variant> elements = array.ArrayValue()->Elements();
  // An element without a value is Empty: the list itself was read.
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].isValid()) elements[static_cast<std::size_t>(i)] = ValueOf(list[i], nullptr);
  return array;
}

Variant ValueOf(const QVariant& value, const QMetaProperty* prop) {
  if (prop && prop->isEnumType()) {
    const QMetaEnum e = prop->enumerator();
    if (e.isValid()) {
      const int n = EnumNumber(value);
      if (e.isFlag()) return Variant(e.valueToKeys(n).toStdString());
      return Variant(std::int32_t{n});
    }
  }
  const QMetaType type = value.metaType();
  switch (type.id()) {
    case QMetaType::Bool:
      return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return Variant(std::int32_t{value.toInt()});
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
      return Integer(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return Integer(value.toULongLong());
    case QMetaType::Double:
      return Variant(value.toDouble());
    case QMetaType::Float:
      return Variant(value.toFloat());
    case QMetaType::QString:
    case QMetaType::QChar:
      return Text(value.toString());
    case QMetaType::QByteArray:
      return Variant(value.toByteArray().toStdString());
    case QMetaType::QUrl:
      return Text(value.toUrl().toString());
    case QMetaType::QDateTime:
      return DateTimeText(value.toDateTime());
    case QMetaType::QDate:
      return Text(value.toDate().toString(Qt::ISODate));
    case QMetaType::QTime:
      return TimeText(value.toTime());
    case QMetaType::QColor:
      return ColorText(value.value<QColor>());
    case QMetaType::QStringList:
      return StringList(value.toStringList());
    case QMetaType::QVariantList:
      return VariantList(value.toList());
    case QMetaType::QSize:
      return Geometry(value.toSize());
    case QMetaType::QSizeF:
      return Geometry(value.toSizeF());
    case QMetaType::QPoint:
      return Geometry(value.toPoint());
    case QMetaType::QPointF:
      return Geometry(value.toPointF());
    case QMetaType::QRect:
      return Geometry(value.toRect());
    case QMetaType::QRectF:
      return Geometry(value.toRectF());
    case QMetaType::QFont:
      return Font(value.value<QFont>());
    default:
      break;
  }
  if (type == QMetaType::fromType<QMargins>()) return Geometry(value.value<QMargins>());
  if (type.flags() & QMetaType::PointerToQObject) {
    QObject* obj = value.value<QObject*>();
    if (!obj || IsExcluded(obj)) return Variant(static_cast<automation::Dispatch*>(nullptr));
    return Variant(Wrap(obj));
  }
  if (type.flags() & QMetaType::IsEnumeration) return Variant(std::int32_t{EnumNumber(value)});
  std::string name(1, '<');
  name.append(type.name() ? type.name() : "unknown");
  name.push_back('>');
  return Variant(std::move(name));
}

}  // namespace

bool OnGuiThread() {
  if (const QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  static QThread* const first = QThread::currentThread();
  return QThread::currentThread() == first;
}

QObject* Readable(const QPointer<QObject>& obj, const char* source) {
  if (!OnGuiThread()) automation::Raise(kErrWrongThread, source, "The object can be read on the GUI thread only");
  if (!obj) automation::Raise(kErrObjectDestroyed, source, "The object was destroyed");
  return obj.data();
}

automation::TypeRef DeclaredType(const QMetaProperty& prop, automation::TypeLibraryBuilder& lib,
                                 std::vector<QByteArray>& enumsDeclared) {
  if (prop.isEnumType()) {
    const QMetaEnum e = prop.enumerator();
    if (e.isValid() && e.isFlag()) return automation::VT_BSTR;
    if (e.isValid()) {
      const QByteArray name = QByteArray(e.scope()) + "::" + e.enumName();
      if (std::find(enumsDeclared.begin(), enumsDeclared.end(), name) == enumsDeclared.end()) {
        auto& en = lib.Enum(name.toStdString());
        for (int k = 0; k < e.keyCount(); ++k) en.Constant(e.key(k), Variant(std::int32_t{e.value(k)}));
        enumsDeclared.push_back(name);
      }
      return automation::TypeRef::Named(name.toStdString());
    }
  }
  const QMetaType type = prop.metaType();
  switch (type.id()) {
    case QMetaType::Bool:
      return automation::VT_BOOL;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return automation::VT_I4;
    case QMetaType::Double:
      return automation::VT_R8;
    case QMetaType::Float:
      return automation::VT_R4;
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
    case QMetaType::QUrl:
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QColor:
      return automation::VT_BSTR;
    default:
      break;
  }
  if (type.flags() & QMetaType::PointerToQObject) return automation::VT_DISPATCH;
  return automation::VT_VARIANT;
}

Variant ToAutomation(const QVariant& value, const QMetaProperty* prop, const char* what) {
  if (!value.isValid()) automation::Raise(kErrUnreadableProperty, what, "The property gave no value");
  return ValueOf(value, prop);
}

Variant ObjectList(const QList<QObject*>& objects) {
  return Variant(automation::MakeObject<ObjectListObject>(objects)->AsDispatch());
}

}  // namespace glimmeter::qt::internal
