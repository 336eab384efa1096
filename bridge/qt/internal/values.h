// Qt values as automation values, as the bridge gives them to its callers:
// the conversion of one QVariant, and the small objects that carry geometry
// and lists of objects.
//
// Example:
//   Variant v = ToAutomation(prop.read(obj), prop);   // "AlignLeft|AlignVCenter", a QRect object, ...
#pragma once

#include <vector>

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "platform/automation/type_desc.h"
#include "platform/automation/variant.h"

// Used inside this library only, so never exported from it.
#pragma GCC visibility push(hidden)
namespace glimmeter::qt::internal {

// True on the thread that may read objects: the application's, or before
// there is an application the first one that asked.
bool OnGuiThread();

// Raises kErrObjectDestroyed or kErrWrongThread when obj cannot be read now;
// returns it otherwise. source names the caller in the failure.
QObject* Readable(const QPointer<QObject>& obj, const char* source);

// The declared type of a property's get member: a named enumeration (added
// to lib on first use, under its scoped name), or a plain type code.
automation::TypeRef DeclaredType(const QMetaProperty& prop, automation::TypeLibraryBuilder& lib,
                                 std::vector<QByteArray>& enumsDeclared);

// value as the bridge gives it; prop, when given, tells enumerations and
// flags. An invalid QVariant fails with kErrUnreadableProperty naming what.
automation::Variant ToAutomation(const QVariant& value, const QMetaProperty* prop, const char* what);

// A collection (Count, Item) over the objects as they are now, each wrapped
// when it is asked for; excluded objects left out.
automation::Variant ObjectList(const QList<QObject*>& objects);

}  // namespace glimmeter::qt::internal
#pragma GCC visibility pop
