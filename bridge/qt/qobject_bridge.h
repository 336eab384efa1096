// Any QObject as an automation object: its meta-object becomes a type
// description, so an inspector walks a live Qt program's objects the way it
// walks objects written for it.
//
// A wrapped object answers one property get per Q_PROPERTY of its class and
// its bases (base class first, in meta-object order), then one per dynamic
// property, then `Children` (a collection of its child objects in child
// order) and, for the application object, `TopLevelWindows`. Every read goes
// to the object at the moment of the call. Values are given as the rendering
// shows them: enumerations by constant, flags as "A|B", dates as ISO 8601,
// colours as "#rrggbb", sizes, points, rectangles and margins as small
// objects with their fields, fonts as the platform's font object, object
// pointers as wrapped objects, any other type as "<TypeName>".
//
// The wrapper holds its object weakly: once the object is destroyed every
// call fails with "The object was destroyed". It answers on the GUI thread
// only. While an object is alive, every Wrap of it gives the same wrapper,
// so a walk recognises a cycle through a parent or pointer property.
//
// Example:
//   QPushButton* ok = ...;
//   ComPtr<Dispatch> obj = glimmeter::qt::Wrap(ok);   // late bound from here on
//   Variant args[] = {Variant::ByRef(&obj), Variant("ok")};
//   InvokeById(control, kDispAdd, DISPATCH_METHOD, args);   // a Glimmet shows it
#pragma once

#include <cstdint>

#include <QObject>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/unknown.h"

namespace glimmeter::qt {

// The failures a wrapper raises.
// The object behind the wrapper is gone.
inline constexpr std::int32_t kErrObjectDestroyed = automation::kErrObjectNotSet;  // 91
// Called on another thread than the GUI thread.
inline constexpr std::int32_t kErrWrongThread = automation::kErrInvalidProcedureCall;  // 5
// A property whose read gave no value (an invalid QVariant).
inline constexpr std::int32_t kErrUnreadableProperty = automation::kErrInvalidPropertyValue;  // 380

// The interface identifier every wrapper answers besides IDispatch.
inline constexpr automation::Guid kIidQObject = automation::Guid::FromString("5E0B2C71-3F4A-4C8D-9A61-7B2E8D40C913");

// The wrapper of obj, a new reference; null for null. The same wrapper for
// the same object while the object lives. Fails with kErrWrongThread off the
// GUI thread.
automation::ComPtr<automation::Dispatch> Wrap(QObject* obj);

// The object a wrapper stands for; null for any other object and once the
// object is destroyed.
QObject* Unwrap(automation::Dispatch* obj) noexcept;

// Leaves obj and everything below it out of what wrappers show: it appears
// in no Children or TopLevelWindows collection, and a property that points to
// it reads as Nothing. Lasts as long as obj. An inspector excludes its own
// window this way.
void Exclude(QObject* obj);
// True for an excluded object or one below it.
bool IsExcluded(const QObject* obj) noexcept;

}  // namespace glimmeter::qt
