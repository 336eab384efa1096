// Label storage for the node store: texts packed into large blocks, so a node
// pays twelve bytes for its label's place and nothing per allocation.
//
// A text lives at a `Span` (block, offset, length). Blocks never move, so a
// view stays valid until its span is released or replaced. A text of more
// than kLargeText bytes gets a block of its own, freed with it; a block that
// no longer holds a live text is freed too. Replaced and released bytes of
// shared blocks are garbage until the owner compacts (`NeedsCompaction`).
//
// Example:
//   TextArena arena;
//   TextArena::Span s = arena.Store("Count");
//   s = arena.Append(s, ": 5");          // in place while s is the last text
//   std::string_view v = arena.View(s);  // "Count: 5"
//   arena.Release(s);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace glimmeter::tree::internal {

class TextArena {
 public:
  static constexpr std::uint32_t kBlockSize = 256 * 1024;
  static constexpr std::uint32_t kLargeText = 4 * 1024;

  struct Span {
    std::uint32_t Block = 0;
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;  // 0: the empty text, which holds no storage
  };

  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;

  // The longest text a span can hold.
  static constexpr std::size_t MaxLength() { return UINT32_MAX; }

  // Stores head followed by tail. Throws std::bad_alloc or std::length_error
  // (longer than MaxLength) and then leaves the arena as it was.
  Span Store(std::string_view head, std::string_view tail = {});
  // Stores head, mid and tail one after another.
  Span Store(std::string_view head, std::string_view mid, std::string_view tail);
  // The text of s followed by more; in place when s is the last text of the
  // current block and there is room. On failure s is still valid.
  Span Append(Span s, std::string_view more);
  // Replaces the text of s; in place when it is no longer. On failure s is
  // still valid.
  Span Replace(Span s, std::string_view text);
  void Release(Span s) noexcept;

  std::string_view View(Span s) const noexcept {
    return s.Length == 0 ? std::string_view() : std::string_view(m_Blocks[s.Block].Data.get() + s.Offset, s.Length);
  }

  // Bytes of live texts, bytes released inside blocks still in use, and
  // bytes of every block held.
  std::size_t LiveBytes() const noexcept { return m_Live; }
  std::size_t GarbageBytes() const noexcept { return m_Garbage; }
  std::size_t ReservedBytes() const noexcept { return m_Reserved; }
  // True when more is wasted than kept, and enough to be worth a copy.
  bool NeedsCompaction() const noexcept { return m_Garbage > m_Live && m_Garbage >= kBlockSize; }

 private:
  struct Block {
    std::unique_ptr<char[]> Data;
    std::uint32_t Size = 0;
    std::uint32_t Used = 0;
    std::uint32_t Live = 0;
  };
  static constexpr std::uint32_t kNoBlock = UINT32_MAX;

  // Stores the parts one after another.
  template <class... Parts>
  Span StoreParts(const Parts&... parts);
  // Room for length bytes at the end of a block, counted as live text at s;
  // throws as Store does, changing nothing.
  char* Claim(std::size_t length, Span& s);
  // A block of size bytes in a freed block or a new one; throws bad_alloc.
  std::uint32_t NewBlock(std::uint32_t size);
  void FreeBlock(std::uint32_t index) noexcept;

  std::vector<Block> m_Blocks;
  std::vector<std::uint32_t> m_FreeBlocks;
  std::uint32_t m_Current = kNoBlock;  // the shared block new small texts go to
  std::size_t m_Live = 0;
  std::size_t m_Garbage = 0;
  std::size_t m_Reserved = 0;
};

}  // namespace glimmeter::tree::internal
