// Memory: hunk sizes and marks, zone allocation, splitting and merging, cache
// placement, moving and throwing out, and the fatal checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"
#include "cvar.h"
#include "host.h"
#include "support/fixtures.h"
#include "zone.h"

namespace {

// Several expected numbers in the tests depend on this value: a request for all of it fails as
// 1048576 + 16 = 1048592 bytes, and the half-megabyte report test fills exactly half.
constexpr int HEAP_SIZE = 1 << 20;

// One block for the whole program: commands registered into it by
// Memory_Init must stay readable after the next test re-initialises it.
alignas(16) std::uint8_t heap[HEAP_SIZE];

// Restarts memory on the shared heap, so blocks and marks from an earlier call no longer count.
// Slot 0 holds a placeholder for the program name and the switches follow it. The list is static
// so the pointers in it outlive this call. It takes at most 15 arguments, and nothing checks that
// limit.
void StartMemory(std::initializer_list<const char*> args = {}) {
  static const char* list[16];
  int n = 0;
  list[n++] = " ";
  for (const char* a : args) list[n++] = a;
  COM_SetArguments(n, list);
  Memory_Init(heap, HEAP_SIZE);
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { StartMemory(); }
};

// Hunk free gap in bytes.
int Gap() { return HEAP_SIZE - Hunk_GetLowMark() - Hunk_GetHighMark(); }

std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

// Writes a counting pattern that wraps at 256, so shifted or partly copied data shows up as well
// as overwritten data. Check it with Holds, using the same size and seed.
void Fill(void* p, int size, std::uint8_t seed) {
  for (int i = 0; i < size; i++) Bytes(p)[i] = static_cast<std::uint8_t>(seed + i);
}

bool Holds(const void* p, int size, std::uint8_t seed) {
  for (int i = 0; i < size; i++) {
    // The cast wraps the expected value just as Fill did. Without it seed + i would stay an int,
    // and the comparison would fail from 256 on.
    if (static_cast<const std::uint8_t*>(p)[i] != static_cast<std::uint8_t>(seed + i)) return false;
  }
  return true;
}

// --- hunk ---------------------------------------------------------------------------

TEST_F(MemoryTest, HunkBlockSizesRoundToSixteenPlusHeader) {
  // The used size is the request rounded up to 16, plus a 16-byte header: 17 becomes 32 + 16 = 48,
  // and 100 becomes 112 + 16 = 128. A request of 0 still costs a header.
  struct Case {
    int request, used;
  } cases[] = {{0, 16}, {1, 32}, {15, 32}, {16, 32}, {17, 48}, {100, 128}};
  for (const Case& c : cases) {
    const int before = Hunk_GetLowMark();
    Hunk_Alloc(c.request, "test");
    EXPECT_EQ(Hunk_GetLowMark() - before, c.used) << c.request;
  }
  Hunk_Check();
}

TEST_F(MemoryTest, HunkBlockHeaderHoldsSentinelSizeAndName) {
  // The header is the 16 bytes before the returned pointer: sentinel at 0, total size at 4, name
  // at 8. The size counts the header too, so 20 bytes give 32 + 16 = 48.
  auto* p = Bytes(Hunk_Alloc(20, "longername"));
  std::int32_t sentinel, size;
  std::memcpy(&sentinel, p - 16, 4);
  std::memcpy(&size, p - 12, 4);
  EXPECT_EQ(sentinel, HUNK_SENTINEL);
  EXPECT_EQ(size, 48);
  EXPECT_EQ(std::memcmp(p - 8, "longerna", 8), 0);  // eight characters, no terminator
  auto* q = Bytes(Hunk_AllocUnnamed(4));
  EXPECT_STREQ(reinterpret_cast<const char*>(q - 8), "unknown");
}

TEST_F(MemoryTest, HunkMemoryIsZeroedAndFreedToMarks) {
  const int mark = Hunk_GetLowMark();
  auto* p = Bytes(Hunk_Alloc(64, "a"));
  for (int i = 0; i < 64; i++) EXPECT_EQ(p[i], 0);
  // Dirtying the block first shows that the allocation itself clears memory. Otherwise the second
  // check could pass on bytes left zero since startup.
  std::memset(p, 0xAB, 64);
  Hunk_FreeToLowMark(mark);
  EXPECT_EQ(Hunk_GetLowMark(), mark);
  auto* again = Bytes(Hunk_Alloc(64, "b"));
  EXPECT_EQ(again, p);
  for (int i = 0; i < 64; i++) EXPECT_EQ(again[i], 0);
}

TEST_F(MemoryTest, HighHunkGrowsDownAndFreesToMarks) {
  EXPECT_EQ(Hunk_GetHighMark(), 0);
  auto* a = Bytes(Hunk_HighAllocName(10, "high"));
  EXPECT_EQ(Hunk_GetHighMark(), 32);
  // 10 bytes take 16 + 16 = 32, so the block starts 32 below the top and its data begins 16 bytes
  // later, after the header.
  EXPECT_EQ(a, heap + HEAP_SIZE - 32 + 16);
  auto* b = Bytes(Hunk_HighAllocName(100, "high2"));
  EXPECT_EQ(Hunk_GetHighMark(), 32 + 128);
  EXPECT_LT(b, a);
  Hunk_FreeToHighMark(32);
  EXPECT_EQ(Hunk_GetHighMark(), 32);
}

TEST_F(MemoryTest, HighAllocationThatDoesNotFitGivesNull) {
  const int gap = Gap();
  // Asking for the whole gap must fail because the header needs 16 bytes more. The failure is a
  // console message and a null result, not an exit, and asking for 16 less then fills the gap
  // exactly.
  const std::string out = Fixtures::CaptureConsole([&] { EXPECT_EQ(Hunk_HighAllocName(gap, "huge"), nullptr); });
  EXPECT_EQ(out, "Hunk_HighAlloc: failed on " + std::to_string(gap + 16) + " bytes\n");
  EXPECT_NE(Hunk_HighAllocName(Gap() - 16, "fits"), nullptr);
  EXPECT_EQ(Gap(), 0);
}

TEST_F(MemoryTest, TemporaryAllocationIsReleasedByTheNextHighRequest) {
  const int base = Hunk_GetHighMark();
  ASSERT_NE(Hunk_AllocTemp(100), nullptr);
  EXPECT_EQ(Hunk_GetHighMark(), base);  // the mark request ends it
  // Both temporary blocks end at the same top. 100 bytes take 112 + 16 = 128 and 200 take 208 + 16
  // = 224, so the second starts 224 - 128 = 96 bytes lower. Reading the high mark in between would
  // release the first one.
  void* first = Hunk_AllocTemp(100);
  void* second = Hunk_AllocTemp(200);  // replaces the first
  EXPECT_EQ(static_cast<std::uint8_t*>(first) - static_cast<std::uint8_t*>(second), 96);
  void* high = Hunk_HighAllocName(16, "kept");  // ends the temporary one
  ASSERT_NE(high, nullptr);
  // The kept block takes 32 bytes, so its data starts 16 below the top. The first temporary
  // block's data started 128 - 16 = 112 below it, and 112 - 16 = 96.
  EXPECT_EQ(high, static_cast<std::uint8_t*>(first) + 96);  // at the very top again
  EXPECT_EQ(Hunk_GetHighMark(), base + 32);
}

TEST_F(MemoryTest, TemporaryAllocationsDoNotAccumulate) {
  const int base = Hunk_GetHighMark();
  void* first = Hunk_AllocTemp(4096);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, heap + HEAP_SIZE - base - 4096);  // 4096 plus the header from the top
  // Getting the same address each time shows that the previous temporary block is released before
  // the new one is placed.
  for (int i = 0; i < 100; i++) ASSERT_EQ(Hunk_AllocTemp(4096), first);
  EXPECT_EQ(Hunk_GetHighMark(), base);
}

using MemoryDeathTest = MemoryTest;

// EXPECT_EXIT runs its statement in a child process, so the fatal calls leave this process's heap
// as it was and the checks do not affect each other.
TEST_F(MemoryDeathTest, HunkMisuseIsFatal) {
  EXPECT_EXIT(Hunk_Alloc(-1, "x"), testing::ExitedWithCode(1), "Hunk_Alloc: bad size: -1");
  EXPECT_EXIT(Hunk_Alloc(HEAP_SIZE, "x"), testing::ExitedWithCode(1), "Hunk_Alloc: failed on 1048592 bytes");
  EXPECT_EXIT(Hunk_FreeToLowMark(Hunk_GetLowMark() + 16), testing::ExitedWithCode(1), "Hunk_FreeToLowMark: bad mark");
  EXPECT_EXIT(Hunk_FreeToHighMark(16), testing::ExitedWithCode(1), "Hunk_FreeToHighMark: bad mark 16");
  EXPECT_EXIT(Hunk_HighAllocName(-5, "x"), testing::ExitedWithCode(1), "Hunk_HighAllocName: bad size: -5");
}

TEST_F(MemoryDeathTest, HunkCheckFindsATrashedSentinel) {
  auto* p = Bytes(Hunk_Alloc(32, "victim"));
  Hunk_Check();
  // Flips one bit of the sentinel's first byte. The same operation below restores it, so the size
  // checks that follow cannot fail on the sentinel instead.
  p[-16] ^= 1;
  EXPECT_EXIT(Hunk_Check(), testing::ExitedWithCode(1), "Hunk_Check: trahsed sentinal");
  p[-16] ^= 1;
  for (const std::int32_t size : {8, HEAP_SIZE}) {  // below a header, or past the hunk's end
    std::memcpy(p - 12, &size, 4);
    EXPECT_EXIT(Hunk_Check(), testing::ExitedWithCode(1), "Hunk_Check: bad size") << size;
  }
}

// --- zone ---------------------------------------------------------------------------

TEST_F(MemoryTest, FreshZoneIsOneFreeBlock) {
  const TZoneStats stats = Z_Stats();
  EXPECT_EQ(stats.blocks, 1);
  EXPECT_EQ(stats.freeblocks, 1);
  EXPECT_EQ(stats.largestfree, ZONE_DEFAULTSIZE - 32);
}

TEST_F(MemoryTest, ZoneBlocksCarryHeaderAndTrashMarker) {
  // A zone block has a 24-byte header before the data and a 4-byte marker at its very end, and the
  // total rounds up to 8. So 1 byte gives 29, rounded to 32; 4 gives exactly 32; 5 gives 33,
  // rounded to 40; 100 gives exactly 128.
  auto* p = Bytes(Z_Malloc(1));
  EXPECT_EQ(Z_BlockSize(p), 32);
  std::int32_t id, trash;
  std::memcpy(&id, p - 16, 4);
  // Counted from the block's start at p - 24, the marker fills the last 4 of its 32 bytes.
  std::memcpy(&trash, p - 24 + 32 - 4, 4);
  EXPECT_EQ(id, ZONE_ID);
  EXPECT_EQ(trash, ZONE_ID);
  EXPECT_EQ(Z_BlockSize(Z_Malloc(4)), 32);
  EXPECT_EQ(Z_BlockSize(Z_Malloc(5)), 40);
  EXPECT_EQ(Z_BlockSize(Z_Malloc(100)), 128);
}

TEST_F(MemoryTest, ZoneMemoryIsZeroFilled) {
  auto* p = Bytes(Z_Malloc(200));
  std::memset(p, 0xFF, 200);
  Z_Free(p);
  auto* q = Bytes(Z_Malloc(200));
  for (int i = 0; i < 200; i++) ASSERT_EQ(q[i], 0);
}

// Leaves a lone free block of `size` bytes at the start of the zone with the
// rover on it, so the next allocation must come from it.
void* IsolateFreeBlock(int size) {
  // Subtracting the 28 bytes of overhead makes the block exactly `size` bytes, provided size is a
  // multiple of 8. The small block after it stays allocated, so freeing the first one later cannot
  // merge it with anything behind it.
  void* a = Z_TagMalloc(size - 28, 1);
  Z_TagMalloc(8, 1);
  const int rest = Z_Stats().largestfree;
  EXPECT_NE(Z_TagMalloc(rest - 28, 1), nullptr);  // takes the rest exactly
  EXPECT_EQ(Z_Stats().freeblocks, 0);
  Z_Free(a);
  return a;
}

// Z_Malloc(1) needs 32 bytes: a free remainder of exactly 64 stays with the
// block, a larger one is split off as a free block of its own.
TEST_F(MemoryTest, OnlyRemaindersAboveSixtyFourAreSplitOff) {
  struct Case {
    // With 96 bytes free, 96 - 32 = 64 are left over and the block keeps all 96. With 104, the
    // remaining 72 become a free block and only 32 are used.
    int freeblock, used, freeblocks, freebytes;
  } cases[] = {{96, 96, 0, 0}, {104, 32, 1, 72}};
  for (const Case& c : cases) {
    // IsolateFreeBlock fills the whole zone, so each case needs a fresh one.
    StartMemory();
    void* a = IsolateFreeBlock(c.freeblock);
    void* p = Z_Malloc(1);
    EXPECT_EQ(p, a) << c.freeblock;
    EXPECT_EQ(Z_BlockSize(p), c.used) << c.freeblock;
    EXPECT_EQ(Z_Stats().freeblocks, c.freeblocks) << c.freeblock;
    EXPECT_EQ(Z_Stats().freebytes, c.freebytes) << c.freeblock;
  }
}

TEST_F(MemoryTest, FreeingFirstThirdSecondLeavesOneFreeBlock) {
  void* a = Z_Malloc(40);
  void* b = Z_Malloc(40);
  void* c = Z_Malloc(40);
  Z_Free(a);
  Z_Free(c);
  // Two, not three: c borders the free rest of the zone and merges with it, while a is cut off by
  // b. Freeing b then joins both sides into one block.
  EXPECT_EQ(Z_Stats().freeblocks, 2);
  Z_Free(b);
  const TZoneStats stats = Z_Stats();
  EXPECT_EQ(stats.blocks, 1);
  EXPECT_EQ(stats.freeblocks, 1);
  EXPECT_EQ(stats.largestfree, ZONE_DEFAULTSIZE - 32);
  Z_CheckHeap();
}

TEST_F(MemoryTest, ZoneReusesFreedSpaceAfterTheRoverWrapsAround) {
  // Many alloc/free rounds of mixed sizes never exhaust the zone.
  void* held[64] = {};
  for (int round = 0; round < 2000; round++) {
    // 7 and 64 share no factor, so 64 rounds in a row visit each slot once and every slot is
    // filled by the end. The final loop relies on that, since Z_Free exits on null.
    const int slot = round * 7 % 64;
    if (held[slot] != nullptr) Z_Free(held[slot]);
    // Requests run from 16 to 315 bytes, so a block takes at most 344 and all 64 together at most
    // 22016. That fits the default zone of 49152, and Z_Malloc would exit if freed space were not
    // reused.
    held[slot] = Z_Malloc(16 + round * 13 % 300);
  }
  Z_CheckHeap();
  for (void* p : held) Z_Free(p);
  EXPECT_EQ(Z_Stats().freeblocks, 1);
}

TEST_F(MemoryTest, TagMallocGivesNullWhenNothingFits) {
  EXPECT_EQ(Z_TagMalloc(ZONE_DEFAULTSIZE, 1), nullptr);
  EXPECT_EQ(Z_TagMalloc(-1, 1), nullptr);
  // The zone keeps 32 bytes for itself and a block needs 28 of overhead, so this is the largest
  // request that fits. It leaves nothing for even one more byte.
  EXPECT_NE(Z_TagMalloc(ZONE_DEFAULTSIZE - 32 - 28, 1), nullptr);
  EXPECT_EQ(Z_TagMalloc(1, 1), nullptr);
}

TEST(ZoneSize, ZoneSwitchSetsKilobytes) {
  StartMemory({"-zone", "64"});
  EXPECT_EQ(Z_Stats().largestfree, 64 * 1024 - 32);
  // The size may also be given in hexadecimal: 0x20 is 32 KB.
  StartMemory({"-zone", "0x20"});
  EXPECT_EQ(Z_Stats().largestfree, 32 * 1024 - 32);
}

using ZoneSizeDeathTest = MemoryTest;

TEST_F(ZoneSizeDeathTest, BadZoneSwitchIsFatal) {
  EXPECT_EXIT(StartMemory({"-zone"}), testing::ExitedWithCode(1),
              "Memory_Init: you must specify a size in KB after -zone");
  // The message is matched as a regular expression, so the literal parentheses have to be escaped.
  EXPECT_EXIT(StartMemory({"-zone", "0"}), testing::ExitedWithCode(1), "-zone needs a size from 16 to 1023 KB \\(got 0\\)");
  EXPECT_EXIT(StartMemory({"-zone", "-5"}), testing::ExitedWithCode(1), "got -5");
  EXPECT_EXIT(StartMemory({"-zone", "4000000"}), testing::ExitedWithCode(1), "got 4000000");
  EXPECT_EXIT(StartMemory({"-zone", "1024"}), testing::ExitedWithCode(1), "got 1024");  // no room for its header
  // This call runs in the test process itself, not in a child, so its zone can be inspected
  // afterwards.
  StartMemory({"-zone", "1023"});  // the largest fits
  EXPECT_EQ(Z_Stats().largestfree, 1023 * 1024 - 32);
}

TEST_F(MemoryDeathTest, ZoneMisuseIsFatal) {
  EXPECT_EXIT(Z_Free(nullptr), testing::ExitedWithCode(1), "Z_Free: NULL pointer");
  static char outside[64];
  // The offset keeps the header that Z_Free looks at, 24 bytes before the pointer, inside the
  // array.
  EXPECT_EXIT(Z_Free(outside + 32), testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
  auto* p = Bytes(Z_Malloc(16));
  EXPECT_EXIT(Z_Free(p + 8), testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
  // This free happens in the test process, so the next check is a real second free. The distinct
  // message shows that a freed block is told apart from a pointer that was never a block.
  Z_Free(p);
  EXPECT_EXIT(Z_Free(p), testing::ExitedWithCode(1), "Z_Free: freed a freed pointer");
  EXPECT_EXIT(Z_TagMalloc(8, 0), testing::ExitedWithCode(1), "Z_TagMalloc: tried to use a 0 tag");
  EXPECT_EXIT(Z_Malloc(ZONE_DEFAULTSIZE), testing::ExitedWithCode(1), "Z_Malloc: failed on allocation of 49152 bytes");
}

TEST_F(MemoryDeathTest, CheckHeapFindsBrokenLinks) {
  auto* p = Bytes(Z_Malloc(16));
  Z_Malloc(16);
  std::int32_t size;
  std::memcpy(&size, p - 24, 4);
  // The block is 48 bytes (16 + 28, rounded up to 8). Claiming 56 makes it end 8 bytes past the
  // start of the next block.
  const std::int32_t wrong = size + 8;
  std::memcpy(p - 24, &wrong, 4);
  EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: block size does not touch the next block");
  std::memcpy(p - 24, &size, 4);
  const std::int32_t badback = 0;
  // The size must be right again here, because it locates the next block; the link lies 16 bytes
  // into that block's header.
  std::memcpy(p - 24 + size + 16, &badback, 4);  // the next block's previous link
  EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: next block doesn't have proper back link");
}

TEST_F(MemoryDeathTest, CheckHeapFindsTwoFreeBlocksInARow) {
  Z_Malloc(16);
  auto* last = Bytes(Z_Malloc(16));  // followed by the free rest of the zone
  Z_CheckHeap();
  const std::int32_t freetag = 0;
  // The tag lies 4 bytes into the header and 0 marks a block as free. Writing it directly skips
  // the merging that Z_Free would do, which leaves two free neighbours.
  std::memcpy(last - 24 + 4, &freetag, 4);
  EXPECT_EXIT(Z_CheckHeap(), testing::ExitedWithCode(1), "Z_CheckHeap: two consecutive free blocks");
}

// --- cache --------------------------------------------------------------------------

TEST_F(MemoryTest, CacheEntryTakesHeaderAndRoundsToSixteen) {
  // The cache writes to the user's data pointer later, when an entry moves or is thrown out. A
  // local user therefore has to outlive its entry, which is why these tests flush before they
  // return.
  TCacheUser user;
  void* data = Cache_Alloc(&user, 1, "one");
  EXPECT_EQ(user.data, data);
  EXPECT_EQ(Bytes(data), heap + Hunk_GetLowMark() + CACHE_HEADERSIZE);
  EXPECT_EQ(Cache_Lookup(&user), data);
  TCacheUser second;
  void* next = Cache_Alloc(&second, 100, "two");
  EXPECT_EQ(Bytes(next) - Bytes(data), 16 + CACHE_HEADERSIZE);  // 1 + header rounds to 80
  Cache_Free(&user);
  EXPECT_EQ(user.data, nullptr);
  EXPECT_EQ(Cache_Lookup(&user), nullptr);
  Cache_FlushAll();
}

TEST_F(MemoryTest, GrowingLowEndMovesFirstEntryHigherWhenThereIsRoom) {
  TCacheUser user;
  auto* old = Bytes(Cache_Alloc(&user, 1000, "moved"));
  Fill(old, 1000, 7);
  auto* block = Bytes(Hunk_Alloc(500, "grow"));
  ASSERT_NE(user.data, nullptr);
  // 500 bytes round up to 512, so block + 512 is the hunk's new low end and the entry has to lie
  // above it.
  EXPECT_GE(Bytes(user.data), block + 512);
  EXPECT_TRUE(Holds(user.data, 1000, 7));
  Cache_FlushAll();
}

TEST_F(MemoryTest, GrowingLowEndThrowsEntryOutWhenThereIsNoRoom) {
  TCacheUser user;
  // The entry leaves only 64 bytes of the gap free. The 32-byte hunk block would still leave
  // enough room in total, but not without overlapping the entry's old place, so it is thrown out
  // instead of moved.
  Cache_Alloc(&user, Gap() - CACHE_HEADERSIZE - 64, "big");
  Hunk_Alloc(16, "grow");
  EXPECT_EQ(user.data, nullptr);
}

TEST_F(MemoryTest, GrowingLowEndPastAWholeEntryNeverPlacesItUnderTheHunk) {
  TCacheUser a, b, c;
  Cache_Alloc(&a, 1024 - CACHE_HEADERSIZE, "a");
  Cache_Alloc(&b, 2048 - CACHE_HEADERSIZE, "b");
  Cache_Alloc(&c, 1024 - CACHE_HEADERSIZE, "c");
  Fill(a.data, 1024 - CACHE_HEADERSIZE, 3);
  Fill(c.data, 1024 - CACHE_HEADERSIZE, 5);
  Cache_Free(&b);
  // The hunk block takes 1504 + 16 = 1520 bytes, covering all 1024 of a and 496 of the hole left
  // by b. The new place must be looked for above that, not from the start of the hole.
  auto* block = Bytes(Hunk_Alloc(1500, "covers a"));
  std::memset(block, 0xEE, 1500);
  ASSERT_NE(a.data, nullptr);
  EXPECT_GE(Bytes(a.data) - CACHE_HEADERSIZE, block + 1504);
  EXPECT_TRUE(Holds(a.data, 1024 - CACHE_HEADERSIZE, 3));
  EXPECT_TRUE(Holds(c.data, 1024 - CACHE_HEADERSIZE, 5));
  Cache_FlushAll();
}

TEST_F(MemoryTest, GrowingHighEndMovesLastEntryLower) {
  TCacheUser low, high;
  Cache_Alloc(&low, 1000, "low");
  const int quarter = Gap() / 4;
  // Put an entry at the top of the gap by filling and freeing a spacer.
  TCacheUser spacer;
  // With a gap of G, this puts the high entry at about G - 2 * quarter, ending about 176 bytes
  // above G - quarter. The top block reaches down to about G - quarter - 528, so it overlaps the
  // entry and forces it into the space freed by the spacer.
  Cache_Alloc(&spacer, Gap() - 1024 - 2 * quarter, "spacer");
  Cache_Alloc(&high, quarter, "high");
  Fill(high.data, quarter, 9);
  Cache_Free(&spacer);
  auto* top = Bytes(Hunk_HighAllocName(quarter + 512, "top"));
  ASSERT_NE(top, nullptr);
  ASSERT_NE(high.data, nullptr);
  EXPECT_LT(Bytes(high.data) + quarter, top);
  EXPECT_TRUE(Holds(high.data, quarter, 9));
  EXPECT_NE(low.data, nullptr);
  Cache_FlushAll();
}

TEST_F(MemoryTest, FullCacheThrowsOutLeastRecentlyUsedFirst) {
  // Rounding down to 16 keeps the cache from rounding the entries up again. Four of them then
  // leave less than 64 bytes, so a fifth cannot fit without throwing one out.
  const int entry = (Gap() / 4) & ~15;
  const int request = entry - CACHE_HEADERSIZE;
  TCacheUser users[4];
  for (int i = 0; i < 4; i++) ASSERT_NE(Cache_Alloc(&users[i], request, "quarter"), nullptr);
  Cache_Lookup(&users[0]);  // now the most recently used
  TCacheUser fresh;
  ASSERT_NE(Cache_Alloc(&fresh, request, "fresh"), nullptr);
  EXPECT_NE(users[0].data, nullptr);
  EXPECT_EQ(users[1].data, nullptr);  // the oldest untouched entry
  EXPECT_NE(users[2].data, nullptr);
  EXPECT_NE(users[3].data, nullptr);

  // A double-size entry needs two neighbouring slots: entries go one at a
  // time, least recently used first, until it fits.
  Cache_FlushAll();
  // The flush has cleared every user's pointer, which matters because Cache_Alloc exits for a user
  // that already holds an entry.
  for (int i = 0; i < 4; i++) Cache_Alloc(&users[i], request, "quarter");
  // The order from oldest is now 1, 2, 3, 0. Throwing out 1 frees a single slot; throwing out 2
  // frees its neighbour, and the double entry fits before 3 is reached.
  Cache_Lookup(&users[0]);
  TCacheUser twice;
  ASSERT_NE(Cache_Alloc(&twice, 2 * entry - CACHE_HEADERSIZE, "double"), nullptr);
  EXPECT_NE(users[0].data, nullptr);
  EXPECT_EQ(users[1].data, nullptr);
  EXPECT_EQ(users[2].data, nullptr);
  EXPECT_NE(users[3].data, nullptr);
  Cache_FlushAll();
  for (const TCacheUser& u : users) EXPECT_EQ(u.data, nullptr);
  EXPECT_EQ(twice.data, nullptr);
}

TEST_F(MemoryTest, ReportFreeTellsTheGapInMegabytesToDevelopers) {
  const float saved = developer.value;
  developer.value = 0;
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cache_ReportFree(); }), "");
  developer.value = 1;
  // The block's own 16-byte header is subtracted so that the low mark lands on HEAP_SIZE / 2. The
  // high end is still empty, so the other half is the gap.
  Hunk_Alloc(HEAP_SIZE / 2 - Hunk_GetLowMark() - 16, "half");  // the gap is now exactly half a megabyte
  const std::string out = Fixtures::CaptureConsole([] { Cache_ReportFree(); });
  // The variable is global, so it is restored before the last check for the sake of later tests.
  developer.value = saved;
  EXPECT_EQ(out, " 0.5 megabyte data cache\n");
}

TEST_F(MemoryDeathTest, CacheMisuseIsFatal) {
  TCacheUser user;
  EXPECT_EXIT(Cache_Free(&user), testing::ExitedWithCode(1), "Cache_Free: not allocated");
  EXPECT_EXIT(Cache_Alloc(&user, 0, "x"), testing::ExitedWithCode(1), "Cache_Alloc: size 0");
  Cache_Alloc(&user, 16, "x");
  EXPECT_EXIT(Cache_Alloc(&user, 16, "x"), testing::ExitedWithCode(1), "Cache_Alloc: allready allocated");
  TCacheUser huge;
  Cache_FlushAll();
  // The cache is empty at this point, so throwing entries out cannot make room and the size check
  // has to stop the request.
  EXPECT_EXIT(Cache_Alloc(&huge, HEAP_SIZE, "x"), testing::ExitedWithCode(1), "Cache_TryAlloc: [0-9]+ is greater then free hunk");
}

}  // namespace
