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
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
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
  // Stores the parts one after another, as Store does, inline at the caller
  // (a walk's every label goes through here).
  template <class... Parts>
  Span StoreParts(const Parts&... parts);
  // StoreParts' common way: the parts, not all empty, at the end of the
  // current block, which has room. False, changing nothing, otherwise.
  template <class... Parts>
  bool TryStoreParts(Span& s, const Parts&... parts) noexcept;
  // The text of s followed by more; in place when s is the last text of the
  // current block and there is room. On failure s is still valid.
  Span Append(Span s, std::string_view more);
  // Append's common ways, inline and without a call: s grown in place, or
  // moved to the end of the current block, which has room, out of a block
  // that keeps other texts. False, changing nothing, for any other case.
  bool TryAppend(Span& s, std::string_view more) noexcept;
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

  // Room for length bytes at the end of a block, counted as live text at s;
  // throws as Store does, changing nothing.
  char* Claim(std::size_t length, Span& s);
  // A block of size bytes in a freed block or a new one; throws bad_alloc.
  std::uint32_t NewBlock(std::uint32_t size);
  void FreeBlock(std::uint32_t index) noexcept;
  // Release, inline; its rare end, where block holds no live text any more.
  void Drop(Span s) noexcept;
  void ReleaseEmptied(std::uint32_t block) noexcept;

  std::vector<Block> m_Blocks;
  std::vector<std::uint32_t> m_FreeBlocks;
  std::uint32_t m_Current = kNoBlock;  // the shared block new small texts go to
  std::size_t m_Live = 0;
  std::size_t m_Garbage = 0;
  std::size_t m_Reserved = 0;
};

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

struct TwoWords {
  std::uint64_t First, Second;
};

// Labels are mostly a few bytes: copied in words here rather than through a
// call of memcpy for each part; with kUpTo32, texts of up to 32 bytes too (an
// appended value, " (Object: BenchItem)").
template <bool kUpTo32 = false>
[[gnu::always_inline]] inline void CopyText(char* to, std::string_view text) noexcept {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n >= 8 && n <= 16) {
    CopyWords<std::uint64_t>(to, from, n);
  } else if (n >= 4 && n < 8) {
    CopyWords<std::uint32_t>(to, from, n);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else if (kUpTo32 && n <= 32) {
    CopyWords<TwoWords>(to, from, n);
  } else {
    std::memcpy(to, from, n);
  }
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

[[gnu::always_inline]] inline bool TextArena::TryAppend(Span& s, std::string_view more) noexcept {
  if (s.Length == 0 || more.empty()) return false;
  const auto n = static_cast<std::uint32_t>(more.size());
  if (m_Current == kNoBlock) return false;
  Block& c = m_Blocks[m_Current];
  const std::uint32_t room = c.Size - c.Used;
  char* const end = c.Data.get() + c.Used;
  if (s.Block == m_Current && s.Offset + s.Length == c.Used) {
    // The last text grows where it is.
    if (room < more.size()) return false;
    CopyText<true>(end, more);
    c.Used += n;
    c.Live += n;
    m_Live += n;
    s.Length += n;
    return true;
  }
  // Moved to the end, the old place left as garbage in a block that keeps
  // other texts.
  Block& b = m_Blocks[s.Block];
  const std::size_t total = std::size_t{s.Length} + more.size();
  if (total > kLargeText || room < total || (s.Block != m_Current && b.Live == s.Length)) return false;
  CopyText(end, View(s));
  CopyText<true>(end + s.Length, more);
  b.Live -= s.Length;
  m_Garbage += s.Length;
  c.Live += static_cast<std::uint32_t>(total);
  m_Live += n;
  s = Span{m_Current, c.Used, static_cast<std::uint32_t>(total)};
  c.Used += static_cast<std::uint32_t>(total);
  return true;
}

inline TextArena::Span TextArena::Append(Span s, std::string_view more) {
  if (TryAppend(s, more) || more.empty()) return s;
  if (s.Length == 0) return Store(more);
  const Span moved = StoreParts(View(s), more);
  Drop(s);
  return moved;
}

[[gnu::always_inline]] inline void TextArena::Drop(Span s) noexcept {
  if (s.Length == 0) return;
  Block& b = m_Blocks[s.Block];
  b.Live -= s.Length;
  m_Live -= s.Length;
  if (s.Block == m_Current && s.Offset + s.Length == b.Used) {
    b.Used -= s.Length;
  } else {
    m_Garbage += s.Length;
  }
  if (b.Live == 0) ReleaseEmptied(s.Block);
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

template <class... Parts>
[[gnu::always_inline]] inline bool TextArena::TryStoreParts(Span& s, const Parts&... parts) noexcept {
  const std::size_t length = (parts.size() + ...);
  if (length == 0 || length > kLargeText || m_Current == kNoBlock) return false;
  Block& b = m_Blocks[m_Current];
  if (b.Size - b.Used < length) return false;
  const auto len = static_cast<std::uint32_t>(length);
  char* at = b.Data.get() + b.Used;
  s = Span{m_Current, b.Used, len};
  b.Used += len;
  b.Live += len;
  m_Live += len;
  ((CopyText(at, parts), at += parts.size()), ...);
  return true;
}

}  // namespace glimmeter::tree::internal
