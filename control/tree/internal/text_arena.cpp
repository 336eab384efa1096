/*
 * Hands out and takes back the arena's blocks, and shrinks or moves texts that are replaced. A
 * block keeps its index while it holds live text, because spans refer to it by that index; the
 * index of a freed block is used again. The garbage total is the sum of Used minus Live over the
 * blocks, so each change to one side must adjust the other.
 */
#include "control/tree/internal/text_arena.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace glimmeter::tree::internal {

std::uint32_t TextArena::NewBlock(std::uint32_t size) {
  // Allocated before any member changes, so a failure leaves the arena as it was.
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

TextArena::Span TextArena::Store(std::string_view head, std::string_view tail) { return StoreParts(head, tail); }

TextArena::Span TextArena::Store(std::string_view head, std::string_view mid, std::string_view tail) {
  return StoreParts(head, mid, tail);
}

TextArena::Span TextArena::Replace(Span s, std::string_view text) {
  if (text.size() > s.Length || s.Length == 0) {
    // Stored before the old span is released: if this throws, s still holds its text.
    const Span moved = Store(text);
    Release(s);
    return moved;
  }
  if (text.empty()) {
    Release(s);
    return {};
  }
  Block& b = m_Blocks[s.Block];
  // The new text may be a part of the old one, so the ranges can overlap.
  std::memmove(b.Data.get() + s.Offset, text.data(), text.size());
  const std::uint32_t freed = s.Length - static_cast<std::uint32_t>(text.size());
  // At the end of the current block the cut bytes become free room again: shortening 10 bytes to 4
  // lowers Used by 6. Elsewhere they count as garbage.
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

void TextArena::Release(Span s) noexcept { Drop(s); }

void TextArena::ReleaseEmptied(std::uint32_t block) noexcept {
  if (block == m_Current) {
    // Empty again: start it over rather than give it back.
    Block& b = m_Blocks[block];
    m_Garbage -= b.Used;
    b.Used = 0;
  } else {
    FreeBlock(block);
  }
}

}  // namespace glimmeter::tree::internal
