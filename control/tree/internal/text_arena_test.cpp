#include "control/tree/internal/text_arena.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace glimmeter::tree::internal {
namespace {

TEST(TextArena, AppendsInPlaceOnlyAtTheEnd) {
  TextArena arena;
  TextArena::Span first = arena.Store("Item(1): ");
  const TextArena::Span second = arena.Store("Count");
  const TextArena::Span grown = arena.Append(second, ": 5");
  EXPECT_EQ(grown.Offset, second.Offset);  // the last text grows where it is
  EXPECT_EQ(arena.GarbageBytes(), 0u);

  first = arena.Append(first, " (Object: x)");  // not last: moved, old place is garbage
  EXPECT_EQ(arena.View(first), "Item(1):  (Object: x)");
  EXPECT_EQ(arena.View(grown), "Count: 5");
  EXPECT_EQ(arena.GarbageBytes(), 9u);
  EXPECT_EQ(arena.LiveBytes(), first.Length + grown.Length);
}

TEST(TextArena, ReplacesAndReleases) {
  TextArena arena;
  TextArena::Span a = arena.Store("abcdef");
  const TextArena::Span b = arena.Store("xyz");
  a = arena.Replace(a, "ab");
  EXPECT_EQ(arena.View(a), "ab");
  EXPECT_EQ(arena.GarbageBytes(), 4u);
  a = arena.Replace(a, "");
  EXPECT_EQ(a.Length, 0u);
  EXPECT_EQ(arena.View(a), "");
  EXPECT_EQ(arena.View(b), "xyz");
  arena.Release(b);
  // The shared block is empty again and starts over.
  EXPECT_EQ(arena.LiveBytes(), 0u);
  EXPECT_EQ(arena.GarbageBytes(), 0u);
  const TextArena::Span c = arena.Store("new");
  EXPECT_EQ(c.Offset, 0u);
}

TEST(TextArena, GivesBackBlocksThatHoldNothing) {
  TextArena arena;
  const std::string large(TextArena::kLargeText + 1, 'L');
  const TextArena::Span big = arena.Store(large);
  EXPECT_EQ(arena.ReservedBytes(), large.size());
  EXPECT_EQ(arena.View(big), large);
  arena.Release(big);
  EXPECT_EQ(arena.ReservedBytes(), 0u);

  // Small texts over several blocks: the full ones go once emptied.
  std::vector<TextArena::Span> spans;
  const std::string piece(1000, 'p');
  for (int i = 0; i < 1000; ++i) spans.push_back(arena.Store(piece));
  EXPECT_GE(arena.ReservedBytes(), 1000u * 1000u);
  for (const TextArena::Span& s : spans) arena.Release(s);
  EXPECT_EQ(arena.LiveBytes(), 0u);
  EXPECT_EQ(arena.GarbageBytes(), 0u);
  EXPECT_EQ(arena.ReservedBytes(), TextArena::kBlockSize);  // the current block stays
  // A block given back serves again.
  const TextArena::Span again = arena.Store(large);
  EXPECT_EQ(arena.View(again), large);
}

TEST(TextArena, AsksForCompactionWhenMostlyWaste) {
  TextArena arena;
  const TextArena::Span keep = arena.Store("keep");
  TextArena::Span moving = arena.Store(std::string(100, 'm'));
  arena.Store("pin");  // so that moving is never the last text
  while (!arena.NeedsCompaction()) {
    moving = arena.Replace(moving, std::string(101 + moving.Length % 2, 'm'));
    arena.Store("pin");
  }
  EXPECT_GT(arena.GarbageBytes(), arena.LiveBytes());
  EXPECT_EQ(arena.View(keep), "keep");
}

}  // namespace
}  // namespace glimmeter::tree::internal
