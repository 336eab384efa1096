// Reference-counted interfaces and the smart pointer that holds them.
//
// Every object that crosses a dispatch boundary derives from `Unknown`: an
// intrusive count and `QueryInterface` by interface identifier. `ComPtr<T>`
// holds one reference and releases it in its destructor. A function that hands
// a new reference to its caller returns a `ComPtr` made with `Adopt`.
//
// Example:
//   ComPtr<Dispatch> obj = ComPtr<Dispatch>::Adopt(new cTest1());  // count 1
//   ComPtr<EnumVariant> e = QueryInterface<EnumVariant>(unk);      // null if not supported
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/automation/check.h"
#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"

namespace glimmeter::automation {

inline constexpr Guid IID_IUnknown = Guid::FromString("00000000-0000-0000-C000-000000000046");

class Unknown {
 public:
  static constexpr Guid kIid = IID_IUnknown;

  // On success stores an added reference in *out; otherwise stores null and
  // returns E_NOINTERFACE.
  virtual HResult QueryInterface(const Guid& iid, void** out) noexcept = 0;
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;

 protected:
  Unknown() = default;
  Unknown(const Unknown&) = default;
  Unknown& operator=(const Unknown&) = default;
  ~Unknown() = default;
};

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Shares a reference: adds one of its own.
  explicit ComPtr(T* p) noexcept : m_Ptr(p) {
    if (m_Ptr) m_Ptr->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_Ptr) {}
  ComPtr(ComPtr&& other) noexcept : m_Ptr(std::exchange(other.m_Ptr, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  ComPtr(ComPtr<U> other) noexcept : m_Ptr(other.Detach()) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_Ptr, other.m_Ptr);
    return *this;
  }

  // Takes over a reference that the caller already owns (a new object, an
  // out parameter of QueryInterface).
  [[nodiscard]] static ComPtr Adopt(T* p) noexcept {
    ComPtr c;
    c.m_Ptr = p;
    return c;
  }

  void Reset() noexcept {
    if (T* p = std::exchange(m_Ptr, nullptr)) p->Release();
  }
  // Gives up the reference without releasing it.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(m_Ptr, nullptr); }

  T* Get() const noexcept { return m_Ptr; }
  T* operator->() const noexcept { return m_Ptr; }
  T& operator*() const noexcept { return *m_Ptr; }
  explicit operator bool() const noexcept { return m_Ptr != nullptr; }

  // NOTE: the storage cell of the raw pointer, for a by-reference automation value
  // that refers to this holder; whoever writes through it releases the old
  // pointer and adds a reference to the new one.
  T** Cell() noexcept { return &m_Ptr; }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.m_Ptr == b.m_Ptr; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.m_Ptr == nullptr; }

 private:
  T* m_Ptr = nullptr;
};

// QueryInterface through the interface's own identifier `I::kIid`.
template <class I, class U>
ComPtr<I> QueryInterface(U* p) noexcept {
  if (!p) return nullptr;
  void* out = nullptr;
  if (Failed(p->QueryInterface(I::kIid, &out))) return nullptr;
  return ComPtr<I>::Adopt(static_cast<I*>(out));
}
template <class I, class U>
ComPtr<I> QueryInterface(const ComPtr<U>& p) noexcept {
  return QueryInterface<I>(p.Get());
}

// The identity of an object: its IUnknown pointer, the same whichever
// interface it was reached by.
// Inline: a walk asks it twice of every object.
inline const void* Identity(Unknown* p) noexcept {
  if (!p) return nullptr;
  void* out = nullptr;
  if (Failed(p->QueryInterface(IID_IUnknown, &out)) || !out) return p;
  static_cast<Unknown*>(out)->Release();
  return out;
}

// The intrusive count for an implementation class. `Release` deletes the
// object when the count reaches zero, through its virtual destructor. A
// release past zero is a programming error.
class RefCount {
 public:
  std::uint32_t Increment() noexcept { return ++m_Count; }
  std::uint32_t Decrement() noexcept {
    GLIM_CHECK(m_Count > 0 && "a reference released that was never added");
    return --m_Count;
  }
  std::uint32_t Value() const noexcept { return m_Count; }

 private:
  std::uint32_t m_Count = 1;  // a new object starts owned by its creator
};

// The count and QueryInterface of an implementation class that offers the
// interfaces I... (the first of them is its identity, its IUnknown); it
// deletes itself on its last Release. Interfaces that are offered only
// sometimes, or by identifiers of their own, are answered by QueryExtra.
//
// Example:
//   class Walker final : public RefCounted<EnumVariant> { ... Next, Skip, Reset, Clone ... };
//   ComPtr<EnumVariant> e = ComPtr<EnumVariant>::Adopt(new Walker());
template <class First, class... Rest>
class RefCounted : public First, public Rest... {
 public:
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == First::kIid) {
      *out = static_cast<First*>(this);
    } else {
      (void)((iid == Rest::kIid && (*out = static_cast<Rest*>(this), true)) || ...);
    }
    if (!*out) return QueryExtra(iid, out);
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() noexcept override { return m_Refs.Increment(); }
  std::uint32_t Release() noexcept override {
    const std::uint32_t n = m_Refs.Decrement();
    // The count is not kept across the delete: a constant after it.
    if (n == 0) [[unlikely]] {
      delete this;
      return 0;
    }
    return n;
  }

 protected:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  // Interfaces beyond I...: store an added reference in *out (null on entry)
  // and return S_OK, or return E_NOINTERFACE. An override ends with its
  // base's, so that every class of a hierarchy adds its own.
  virtual HResult QueryExtra(const Guid& iid, void** out) noexcept {
    (void)iid;
    (void)out;
    return E_NOINTERFACE;
  }

 private:
  RefCount m_Refs;
};

// For a QueryExtra: when iid is the id of one of the interfaces I... of
// self, stores self as that interface in *out (null on entry) with an added
// reference and returns S_OK; else returns E_NOINTERFACE.
//
// Example:
//   if (OfferAs<TreeText, MarkedTreeText>(this, iid, out) == S_OK) return S_OK;
//   return ControlBase::QueryExtra(iid, out);
template <class... I, class Self>
HResult OfferAs(Self* self, const Guid& iid, void** out) noexcept {
  (void)((iid == I::kIid && (*out = static_cast<I*>(self), true)) || ...);
  if (!*out) return E_NOINTERFACE;
  self->AddRef();
  return S_OK;
}

// The Unknown of a class that adds interfaces (each an Unknown of its own) to
// a base with a count: every one of them answers through the base, so the
// object keeps one count and one identity. Added interfaces are offered in
// QueryExtra. C++ asks for the three overrides in every class that brings in
// another Unknown; this writes them.
#define GLIM_UNKNOWN_THROUGH(Base)                                                                        \
  ::glimmeter::automation::HResult QueryInterface(const ::glimmeter::automation::Guid& iid, void** out) noexcept \
      override {                                                                                          \
    return Base::QueryInterface(iid, out);                                                                \
  }                                                                                                       \
  std::uint32_t AddRef() noexcept override { return Base::AddRef(); }                                     \
  std::uint32_t Release() noexcept override { return Base::Release(); }

// An interface of an object that lives exactly as long as another one, its
// owner (a connection point of a control), and so counts with the owner's
// count. It has an identity of its own: QueryInterface answers for I and
// IUnknown only.
template <class I>
class CountedBy : public I {
 public:
  explicit CountedBy(Unknown& owner) noexcept : m_Owner(owner) {}

  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != I::kIid) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() noexcept override { return m_Owner.AddRef(); }
  std::uint32_t Release() noexcept override { return m_Owner.Release(); }

 protected:
  ~CountedBy() = default;

 private:
  Unknown& m_Owner;
};

// Counter of live objects and locks of one shared library, for DllCanUnloadNow.
class ModuleCount {
 public:
  void Lock() noexcept { m_Count.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() noexcept { m_Count.fetch_sub(1, std::memory_order_relaxed); }
  bool IsIdle() const noexcept { return m_Count.load(std::memory_order_relaxed) == 0; }

 private:
  std::atomic<long> m_Count{0};
};

}  // namespace glimmeter::automation
