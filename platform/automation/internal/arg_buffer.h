// Room for the arguments of one dispatch call. Only as many variants as the
// call has are made, so the common calls with none or a few build no spare
// variants and allocate nothing; a late-bound walk makes millions of them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "platform/automation/variant.h"

// Used inside this library only, so never exported from it.
#pragma GCC visibility push(hidden)
namespace glimmeter::automation::internal {

class ArgBuffer {
 public:
  // count empty variants.
  explicit ArgBuffer(std::size_t count) : m_Count(count) {
    if (count > kInline) {
      m_Heap = std::make_unique<Variant[]>(count);
      m_Data = m_Heap.get();
    } else {
      m_Data = reinterpret_cast<Variant*>(m_Inline);
      std::uninitialized_default_construct_n(m_Data, count);
    }
  }
  ~ArgBuffer() {
    if (!m_Heap) std::destroy_n(m_Data, m_Count);
  }
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;

  std::span<Variant> Args() noexcept { return {m_Data, m_Count}; }

 private:
  static constexpr std::size_t kInline = 8;
  alignas(Variant) unsigned char m_Inline[kInline * sizeof(Variant)];
  std::unique_ptr<Variant[]> m_Heap;
  Variant* m_Data;
  std::size_t m_Count;
};

}  // namespace glimmeter::automation::internal
#pragma GCC visibility pop
