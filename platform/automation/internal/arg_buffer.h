// Room for the arguments of one dispatch call. Only as many variants as the
// call has are made, each made in place from its value (no empty one made
// first and then assigned), so the common calls with none or a few build no
// spare variants and allocate nothing; a late-bound walk makes millions of them.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "platform/automation/variant.h"

// Used inside this library only, so never exported from it.
#pragma GCC visibility push(hidden)
namespace glimmeter::automation::internal {

class ArgBuffer {
 public:
  // Room for count variants, none of them made yet.
  explicit ArgBuffer(std::size_t count) {
    if (count > kInline) {
      m_Heap.reset(static_cast<Variant*>(::operator new(count * sizeof(Variant))));
      m_Data = m_Heap.get();
    } else {
      m_Data = reinterpret_cast<Variant*>(m_Inline);
    }
  }
  ~ArgBuffer() { std::destroy_n(m_Data, m_Made); }
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;

  // Makes the next variant from args; a prvalue Variant is made in place.
  template <class... A>
  Variant& Emplace(A&&... args) {
    Variant* v = new (m_Data + m_Made) Variant(std::forward<A>(args)...);
    ++m_Made;
    return *v;
  }

  // The variants made so far, all of them once each was emplaced.
  std::span<Variant> Args() noexcept { return {m_Data, m_Made}; }

 private:
  struct Free {
    void operator()(Variant* p) const noexcept { ::operator delete(p); }
  };
  static constexpr std::size_t kInline = 8;
  alignas(Variant) unsigned char m_Inline[kInline * sizeof(Variant)];
  std::unique_ptr<Variant, Free> m_Heap;
  Variant* m_Data;
  std::size_t m_Made = 0;
};

// Whether an argument refers to a variant: a callee may store through it
// into whatever it refers to, the caller's result among them.
inline bool RefersToVariant(std::span<const Variant> args) noexcept {
  for (const Variant& a : args)
    if (a.Type() == (VT_BYREF | VT_VARIANT)) return true;
  return false;
}

}  // namespace glimmeter::automation::internal
#pragma GCC visibility pop
