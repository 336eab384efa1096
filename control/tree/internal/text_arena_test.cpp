/*
 * Checks how TextArena places, moves, releases and counts label texts, mainly through its live,
 * garbage and reserved byte figures. Spans are handles: Append and Replace return the span to use
 * from then on, and the tests read a text back through that one. The figures cover the whole
 * arena, so each test builds its own and works out the expected bytes from the texts stored so
 * far. The table-driven test prepares an arena, appends once, then compares the figures and the
 * neighbouring texts with what they were.
 */
#include "control/tree/internal/text_arena.h"

#include <functional>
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
  // 17 bytes were in use, and the moved text adds 9 + 12 = 21 at the end. Of these 38, the 9 left
  // behind are garbage, so 29 stay live: 21 + 8.
  EXPECT_EQ(arena.LiveBytes(), first.Length + grown.Length);
}

// Each way an append can go: in place, or moved, the old place turned to
// garbage or given back with its block; every other text stays as it was.
TEST(TextArena, AppendsEveryWayItCan) {
  constexpr std::size_t kBlock = TextArena::kBlockSize;
  // One byte over the limit, so the text gets a block of exactly its own size. A text of exactly
  // kLargeText, as fillTo stores, still shares a block.
  const std::string large(TextArena::kLargeText + 1, 'L');
  using Spans = std::vector<TextArena::Span>;
  // Fills the current block up to room bytes short of its end.
  const auto fillTo = [](TextArena& arena, std::size_t room, Spans& kept) {
    // Live plus garbage equals the used part of the block only while the arena has a single block,
    // so fillTo must run before a second one exists.
    const std::string fill(TextArena::kLargeText, 'f');
    while (arena.LiveBytes() + arena.GarbageBytes() + fill.size() + room <= kBlock) kept.push_back(arena.Store(fill));
    // The loop stopped because another full piece would not fit, so rest is shorter than
    // kLargeText.
    const std::size_t rest = kBlock - room - (arena.LiveBytes() + arena.GarbageBytes());
    if (rest) kept.push_back(arena.Store(std::string(rest, 'r')));
  };
  struct Case {
    const char* name;
    std::function<TextArena::Span(TextArena&, Spans& kept)> prepare;  // the text appended to
    std::string more;
    bool inPlace;
    std::size_t garbage;   // after the append
    std::size_t reserved;  // after the append
  };
  const Case cases[] = {
      {"the last text", [](TextArena& a, Spans&) { return a.Store("Count"); }, ": 5", true, 0, kBlock},
      {"a text stored before another",
       [](TextArena& a, Spans& kept) {
         const TextArena::Span s = a.Store("Item(1): ");
         kept.push_back(a.Store("LongProp: 1"));
         return s;
       },
       " (Object: BenchItem)", false, 9, kBlock},
      {"an earlier text, room for just it and what comes",
       [&](TextArena& a, Spans& kept) {
         const TextArena::Span s = a.Store("abc");
         // Moving needs the whole new text at the end: "abcd" takes exactly the 4 bytes left.
         fillTo(a, 4, kept);
         return s;
       },
       "d", false, 3, kBlock},
      {"an earlier text, a byte short of room",
       [&](TextArena& a, Spans& kept) {
         const TextArena::Span s = a.Store("abc");
         // With 3 bytes left the 4 of "abcd" open a second block; the old 3 stay as garbage
         // because the fillers keep the first block alive.
         fillTo(a, 3, kept);
         return s;
       },
       "d", false, 3, 2 * kBlock},
      {"the last text, room for just what comes",
       [&](TextArena& a, Spans& kept) {
         // The 8 bytes stored next leave one free, just enough for "9".
         fillTo(a, 9, kept);
         return a.Store("12345678");
       },
       "9", true, 0, kBlock},
      {"the last text, no room left",
       [&](TextArena& a, Spans& kept) {
         fillTo(a, 8, kept);
         return a.Store("12345678");
       },
       "9", false, 8, 2 * kBlock},
      {"the only text left in a full block",
       [&](TextArena& a, Spans&) {
         // Not put in kept, since these spans are released below and kept texts are read again
         // after the append.
         Spans fillers;
         fillTo(a, 3, fillers);
         const TextArena::Span s = a.Store("abc");
         for (const TextArena::Span& f : fillers) a.Release(f);
         return s;
       },
       "d", false, 0, kBlock},
      {"the only text left in an older block",
       [&](TextArena& a, Spans& kept) {
         Spans fillers;
         fillTo(a, 3, fillers);
         const TextArena::Span s = a.Store("abc");
         for (const TextArena::Span& f : fillers) a.Release(f);
         // The first block is full, so this opens a second. Once "abc" moves there too, the first
         // holds nothing live and goes with all its garbage, leaving one block reserved.
         kept.push_back(a.Store("next block"));
         return s;
       },
       "d", false, 0, kBlock},
      {"a text with a block of its own", [&](TextArena& a, Spans&) { return a.Store(large); }, "!", false, 0,
       large.size() + 1},
      {"nothing appended", [](TextArena& a, Spans&) { return a.Store("same"); }, "", true, 0, kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextArena arena;
    Spans kept;
    const TextArena::Span before = c.prepare(arena, kept);
    // Copies, not views: a view would show any overwritten bytes on both sides of the comparison.
    std::vector<std::string> keptTexts;
    for (const TextArena::Span& s : kept) keptTexts.emplace_back(arena.View(s));
    // Built before the append, which may give back the block that the old view points into.
    const std::string text = std::string(arena.View(before)) + c.more;
    const std::size_t live = arena.LiveBytes();
    const TextArena::Span after = arena.Append(before, c.more);
    EXPECT_EQ(arena.View(after), text);
    EXPECT_EQ(after.Block == before.Block && after.Offset == before.Offset, c.inPlace);
    // A move must count the old text once, so live bytes grow by the appended length alone.
    EXPECT_EQ(arena.LiveBytes(), live + c.more.size());
    EXPECT_EQ(arena.GarbageBytes(), c.garbage);
    EXPECT_EQ(arena.ReservedBytes(), c.reserved);
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(arena.View(kept[i]), keptTexts[i]) << i;
  }
  // An empty text takes what is appended as a new one.
  TextArena arena;
  EXPECT_EQ(arena.View(arena.Append(arena.Store(""), "new")), "new");
  EXPECT_EQ(arena.LiveBytes(), 3u);
}

TEST(TextArena, ReplacesAndReleases) {
  TextArena arena;
  TextArena::Span a = arena.Store("abcdef");
  const TextArena::Span b = arena.Store("xyz");
  a = arena.Replace(a, "ab");
  EXPECT_EQ(arena.View(a), "ab");
  // The shorter text stays at its old place and only its 4 cut bytes are waste; a move would have
  // left 6.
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
  // A lower bound, because a piece does not straddle blocks and unused tails count as reserved
  // too.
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
    // Lengths run 100, 101, 102, 101, 102 and so on. A longer text cannot fit its old place, so
    // each growing step leaves over 100 bytes of garbage, while a pass adds only 3 live bytes
    // through its pin.
    moving = arena.Replace(moving, std::string(101 + moving.Length % 2, 'm'));
    arena.Store("pin");
  }
  EXPECT_GT(arena.GarbageBytes(), arena.LiveBytes());
  EXPECT_EQ(arena.View(keep), "keep");
}

}  // namespace
}  // namespace glimmeter::tree::internal
