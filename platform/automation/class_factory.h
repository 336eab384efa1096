// Class factories: the object a shared library hands out for one class, from
// which callers create instances of that class.
//
// `SimpleClassFactory<T>` is the ready-made factory for a DispatchObject (or
// any single-Unknown) class: it refuses aggregation, turns every exception
// into a status (boundary.h) and counts itself and its locks in the library's
// `ModuleCount`, so that DllCanUnloadNow tells the truth.
//
// A status alone loses the text of a failure. The factory therefore leaves the
// failure behind as the thread's failure info, and the caller that saw the
// status picks it up with `TakeFailureInfo`.
//
// Example:
//   ComPtr<ClassFactory> f = MakeClassFactory<Thing>(ModuleObjects());
//   void* out = nullptr;
//   ClearFailureInfo();
//   HResult hr = f->CreateInstance(nullptr, IID_IDispatch, &out);
//   if (Failed(hr)) throw TakeFailureInfo(hr).value_or(FromStatus(hr));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/automation/boundary.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/unknown.h"

namespace glimmeter::automation {

inline constexpr Guid IID_IClassFactory = Guid::FromString("00000001-0000-0000-C000-000000000046");

class ClassFactory : public Unknown {
 public:
  static constexpr Guid kIid = IID_IClassFactory;

  // Creates one object and stores its interface iid, with a reference the
  // caller owns, in *out (null on failure). outer is the controlling object
  // of an aggregate; factories that cannot aggregate return
  // CLASS_E_NOAGGREGATION when it is not null.
  virtual HResult CreateInstance(Unknown* outer, const Guid& iid, void** out) noexcept = 0;
  // Keeps the library loaded (counted as busy) until the matching unlock.
  virtual HResult LockServer(bool lock) noexcept = 0;

 protected:
  ~ClassFactory() = default;
};

// A factory for T, which derives from Unknown through a single path (a
// DispatchObject does, through its Dispatch base). T is created with its
// default constructor, or with create when given; T counts itself in its
// library's ModuleCount (DispatchObject's module argument), the factory counts
// itself and its locks. A T without a public default constructor needs create.
template <class T>
class SimpleClassFactory final : public RefCounted<ClassFactory> {
 public:
  using Creator = std::function<ComPtr<T>()>;

  explicit SimpleClassFactory(ModuleCount& module, Creator create = {})
      : m_Module(module), m_Create(std::move(create)) {
    m_Module.Lock();
  }
  SimpleClassFactory(const SimpleClassFactory&) = delete;
  SimpleClassFactory& operator=(const SimpleClassFactory&) = delete;

  HResult CreateInstance(Unknown* outer, const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<T> object;
    HResult hr = WithFailureInfo([&] { object = Make(); });
    if (Failed(hr)) return hr;
    if (!object) return E_UNEXPECTED;
    return AsUnknown(object.Get())->QueryInterface(iid, out);
  }

  HResult LockServer(bool lock) noexcept override {
    if (lock)
      m_Module.Lock();
    else
      m_Module.Unlock();
    return S_OK;
  }

 private:
  ~SimpleClassFactory() override { m_Module.Unlock(); }

  ComPtr<T> Make() {
    if (m_Create) return m_Create();
    // A class without a public default constructor must come with a creator.
    if constexpr (requires { new T(); })
      return ComPtr<T>::Adopt(new T());
    else
      return nullptr;
  }

  static Unknown* AsUnknown(T* p) {
    if constexpr (std::is_base_of_v<Dispatch, T>)
      return static_cast<Dispatch*>(p);
    else
      return static_cast<Unknown*>(p);
  }

  ModuleCount& m_Module;
  Creator m_Create;
};

// A new SimpleClassFactory<T>, its first reference owned by the caller.
template <class T>
ComPtr<ClassFactory> MakeClassFactory(ModuleCount& module,
                                      typename SimpleClassFactory<T>::Creator create = {}) {
  return ComPtr<ClassFactory>::Adopt(new SimpleClassFactory<T>(module, std::move(create)));
}

}  // namespace glimmeter::automation
