#include "control/tree/internal/text_arena.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace glimmeter::tree::internal {

namespace {

// n bytes, sizeof(W) to twice that, as two words that may overlap.
template <class W>
[[gnu::always_inline]] inline void CopyWords(char* to, const char* from, std::size_t n) noexcept {
  W first;
  W last;
  std::memcpy(&first, from, sizeof(W));
  std::memcpy(&last, from + n - sizeof(W), sizeof(W));
  std::memcpy(to, &first, sizeof(W));
  std::memcpy(to + n - sizeof(W), &last, sizeof(W));
}

// Labels are mostly a few bytes: copied in words here rather than through a
// call of memcpy for each part.
[[gnu::always_inline]] inline void CopyText(char* to, std::string_view text) noexcept {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n >= 8 && n <= 16) {
    CopyWords<std::uint64_t>(to, from, n);
  } else if (n >= 4 && n < 8) {
    CopyWords<std::uint32_t>(to, from, n);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

std::uint32_t TextArena::NewBlock(std::uint32_t size) {
  auto data = std::make_unique_for_overwrite<char[]>(size);
  std::uint32_t index;
  if (!m_FreeBlocks.empty()) {
    index = m_FreeBlocks.back();
    m_FreeBlocks.pop_back();
  } else {
    if (m_Blocks.size() >= kNoBlock) throw std::length_error("too many text blocks");
    // Room for every block on the free list, so that freeing cannot fail.
    m_FreeBlocks.reserve(m_Blocks.size() + 1);
    m_Blocks.emplace_back();
    index = static_cast<std::uint32_t>(m_Blocks.size() - 1);
  }
  Block& b = m_Blocks[index];
  b.Data = std::move(data);
  b.Size = size;
  b.Used = 0;
  b.Live = 0;
  m_Reserved += size;
  return index;
}

void TextArena::FreeBlock(std::uint32_t index) noexcept {
  Block& b = m_Blocks[index];
  m_Garbage -= b.Used - b.Live;
  m_Reserved -= b.Size;
  b = Block();
  m_FreeBlocks.push_back(index);  // reserved in NewBlock: does not allocate
}

[[gnu::always_inline]] inline char* TextArena::Claim(std::size_t length, Span& s) {
  if (length > MaxLength()) throw std::length_error("label too long");
  const auto len = static_cast<std::uint32_t>(length);
  std::uint32_t index;
  if (len > kLargeText) {
    index = NewBlock(len);
  } else {
    if (m_Current == kNoBlock || m_Blocks[m_Current].Size - m_Blocks[m_Current].Used < len) {
      // NOTE: the text being stored may lie in the old current block; it is
      // live there, so that block stays.
      const std::uint32_t fresh = NewBlock(kBlockSize);
      const std::uint32_t old = std::exchange(m_Current, fresh);
      if (old != kNoBlock && m_Blocks[old].Live == 0) FreeBlock(old);
    }
    index = m_Current;
  }
  Block& b = m_Blocks[index];
  char* at = b.Data.get() + b.Used;
  s = Span{index, b.Used, len};
  b.Used += len;
  b.Live += len;
  m_Live += len;
  return at;
}

template <class... Parts>
[[gnu::always_inline]] inline TextArena::Span TextArena::StoreParts(const Parts&... parts) {
  const std::size_t length = (parts.size() + ...);
  if (length == 0) return {};
  Span s;
  char* at = Claim(length, s);
  ((CopyText(at, parts), at += parts.size()), ...);
  return s;
}

TextArena::Span TextArena::Store(std::string_view head, std::string_view tail) { return StoreParts(head, tail); }

TextArena::Span TextArena::Store(std::string_view head, std::string_view mid, std::string_view tail) {
  return StoreParts(head, mid, tail);
}

TextArena::Span TextArena::Append(Span s, std::string_view more) {
  if (more.empty()) return s;
  if (s.Length == 0) return Store(more);
  if (s.Block == m_Current) {
    Block& b = m_Blocks[s.Block];
    if (s.Offset + s.Length == b.Used && b.Size - b.Used >= more.size()) {
      CopyText(b.Data.get() + b.Used, more);
      const auto n = static_cast<std::uint32_t>(more.size());
      b.Used += n;
      b.Live += n;
      m_Live += n;
      s.Length += n;
      return s;
    }
  }
  const Span moved = Store(View(s), more);
  Release(s);
  return moved;
}

TextArena::Span TextArena::Replace(Span s, std::string_view text) {
  if (text.size() > s.Length || s.Length == 0) {
    const Span moved = Store(text);
    Release(s);
    return moved;
  }
  if (text.empty()) {
    Release(s);
    return {};
  }
  Block& b = m_Blocks[s.Block];
  std::memmove(b.Data.get() + s.Offset, text.data(), text.size());
  const std::uint32_t freed = s.Length - static_cast<std::uint32_t>(text.size());
  if (s.Block == m_Current && s.Offset + s.Length == b.Used) {
    b.Used -= freed;
  } else {
    m_Garbage += freed;
  }
  b.Live -= freed;
  m_Live -= freed;
  s.Length -= freed;
  return s;
}

void TextArena::Release(Span s) noexcept {
  if (s.Length == 0) return;
  Block& b = m_Blocks[s.Block];
  b.Live -= s.Length;
  m_Live -= s.Length;
  if (s.Block == m_Current && s.Offset + s.Length == b.Used) {
    b.Used -= s.Length;
  } else {
    m_Garbage += s.Length;
  }
  if (b.Live != 0) return;
  if (s.Block == m_Current) {
    // Empty again: start it over rather than give it back.
    m_Garbage -= b.Used;
    b.Used = 0;
  } else {
    FreeBlock(s.Block);
  }
}

}  // namespace glimmeter::tree::internal
