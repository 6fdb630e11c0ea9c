// The one memory block: hunk (both ends), cache (the gap between them) and the
// zone (a low hunk block for small allocations freed one by one).
#include "zone.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "sys.h"

namespace {

// --- hunk state -------------------------------------------------------------------

std::uint8_t* hunk_base = nullptr;
int hunk_size = 0;
// The low end grows up from hunk_base and the high end grows down from the end of the block. Their
// sum must not exceed hunk_size; what lies between them is the cache's gap.
int hunk_lowused = 0;
int hunk_highused = 0;
// At most one temporary block exists, as the topmost block of the high end. Other operations on
// the high end release it first, back to hunk_tempmark.
bool hunk_tempactive = false;
int hunk_tempmark = 0;

// Sits directly before the bytes handed out. In the low end the sizes lead from block to block,
// which is how Hunk_Check walks them.
struct THunkHeader {
  std::int32_t sentinel;
  std::int32_t size;  // bytes, header included
  char name[HUNK_NAMESIZE];
};
static_assert(sizeof(THunkHeader) == HUNK_HEADERSIZE);

// Counts bytes held by cache entries as free, since the hunk may push those entries out.
int HunkFree() { return hunk_size - hunk_lowused - hunk_highused; }

// Header and zero-padded block size for a request: the request rounded up to
// 16 plus the header, or -1 when that does not fit in an int.
int HunkTotal(int size) {
  // A request for 20 bytes becomes 32 plus the header. The sum is done in 64 bits because rounding
  // a size near INT_MAX would overflow.
  const long long total = ((static_cast<long long>(size) + 15) & ~15LL) + HUNK_HEADERSIZE;
  return total > INT_MAX ? -1 : static_cast<int>(total);
}

void* HunkFill(std::uint8_t* at, int total, const char* name) {
  // The space may hold leftovers of cache entries, so it is cleared; callers get zeroed memory.
  std::memset(at, 0, static_cast<std::size_t>(total));
  auto* h = reinterpret_cast<THunkHeader*>(at);
  h->sentinel = HUNK_SENTINEL;
  h->size = total;
  Str_CopyN(h->name, name, HUNK_NAMESIZE);
  return at + HUNK_HEADERSIZE;
}

void HunkEndTemp() {
  if (!hunk_tempactive) return;
  // Must be cleared before the call below, because Hunk_FreeToHighMark calls HunkEndTemp itself
  // and would recurse without end.
  hunk_tempactive = false;
  Hunk_FreeToHighMark(hunk_tempmark);
}

// --- cache state ------------------------------------------------------------------

struct TCacheEntry {
  std::int32_t size;  // bytes, header included
  std::int32_t reserved;
  // The owner's handle. Moving or freeing the entry writes to user->data, so the TCacheUser must
  // stay at its address as long as the entry lives.
  TCacheUser* user;
  char name[CACHE_NAMESIZE];
  TCacheEntry* prev;  // address order
  TCacheEntry* next;
  TCacheEntry* lru_prev;  // use order, most recent after the head
  TCacheEntry* lru_next;
};
static_assert(sizeof(TCacheEntry) == CACHE_HEADERSIZE);

// Sentinel of both circular lists. It owns no cache memory, and an empty cache is one whose head
// links to itself.
TCacheEntry cache_head;

std::uint8_t* Bytes(TCacheEntry* cs) { return reinterpret_cast<std::uint8_t*>(cs); }
// user->data points just past the header, so the entry is one step back. data must not be null.
TCacheEntry* EntryOf(TCacheUser* user) { return static_cast<TCacheEntry*>(user->data) - 1; }
bool CacheEmpty() { return cache_head.next == &cache_head; }
std::uint8_t* GapStart() { return hunk_base + hunk_lowused; }
std::uint8_t* GapEnd() { return hunk_base + hunk_size - hunk_highused; }

void Cache_MakeLRU(TCacheEntry* cs) {
  if (cs->lru_next != nullptr || cs->lru_prev != nullptr) Sys_Fatal("Cache_MakeLRU: active link");
  cache_head.lru_next->lru_prev = cs;
  cs->lru_next = cache_head.lru_next;
  cs->lru_prev = &cache_head;
  cache_head.lru_next = cs;
}

void Cache_UnlinkLRU(TCacheEntry* cs) {
  if (cs->lru_next == nullptr || cs->lru_prev == nullptr) Sys_Fatal("Cache_UnlinkLRU: NULL link");
  cs->lru_next->lru_prev = cs->lru_prev;
  cs->lru_prev->lru_next = cs->lru_next;
  // Null links mark an entry as outside the use list; Cache_MakeLRU refuses one that still has
  // links.
  cs->lru_prev = cs->lru_next = nullptr;
}

// A fresh entry at `at`, linked into the address list before `before`, most
// recently used.
TCacheEntry* CachePlace(std::uint8_t* at, int size, TCacheEntry* before) {
  auto* cs = reinterpret_cast<TCacheEntry*>(at);
  // Clears whatever the memory held before, above all the use links, which Cache_MakeLRU requires
  // to be null.
  std::memset(cs, 0, sizeof *cs);
  cs->size = size;
  cs->next = before;
  cs->prev = before->prev;
  cs->prev->next = cs;
  before->prev = cs;
  Cache_MakeLRU(cs);
  return cs;
}

// Looks for room in the gap, lowest address first. With nobottom the room
// below the first entry is not used (that entry is being moved up out of it).
// Room is taken only within the gap as it is now, never where the hunk ends
// have just grown.
TCacheEntry* Cache_TryAlloc(int size, bool nobottom) {
  if (!nobottom && CacheEmpty()) {
    // With the cache empty there is nothing left to evict, so a request larger than the whole gap
    // can't be met.
    if (HunkFree() < size) Sys_Fatal("Cache_TryAlloc: %d is greater then free hunk", size);
    return CachePlace(GapStart(), size, &cache_head);
  }
  std::uint8_t* candidate = GapStart();
  for (TCacheEntry* cs = cache_head.next; cs != &cache_head; cs = cs->next) {
    if (!nobottom || cs != cache_head.next) {
      // While the high end is growing, an entry may still reach past the new end of the gap. The
      // limit keeps new entries out of that part.
      const std::uint8_t* limit = Bytes(cs) < GapEnd() ? Bytes(cs) : GapEnd();
      if (limit - candidate >= size) return CachePlace(candidate, size, cs);
    }
    std::uint8_t* after = Bytes(cs) + cs->size;
    // Only ever raised, so entries below a grown low end don't pull it back. Example: gap from
    // 1000, entries at 1100-1300 and 1600; a size of 200 doesn't fit in the first 100 bytes and is
    // placed at 1300.
    if (after > candidate) candidate = after;
  }
  if (GapEnd() - candidate >= size) return CachePlace(candidate, size, &cache_head);
  return nullptr;
}

// Moves an entry elsewhere in the gap, or throws it out when there is no room.
void Cache_Relocate(TCacheEntry* c) {
  TCacheEntry* moved = Cache_TryAlloc(c->size, true);
  if (moved == nullptr) {
    Cache_Free(c->user);
    return;
  }
  // Only the data behind the header is copied, since CachePlace has already set the new entry's
  // size and links. The old entry is still linked, so the new place can't overlap it.
  std::memcpy(moved + 1, c + 1, static_cast<std::size_t>(c->size) - sizeof *c);
  std::memcpy(moved->name, c->name, sizeof moved->name);
  TCacheUser* user = c->user;
  moved->user = user;
  // Cache_Free finds the old entry through user->data and then nulls it, so the new address may be
  // stored only afterwards; stored earlier, the new copy would be freed.
  Cache_Free(user);
  user->data = moved + 1;
}

// The low end now reaches base + newlow: move entries out of the way.
void Cache_ClearBelow(int newlow) {
  while (!CacheEmpty() && Bytes(cache_head.next) < hunk_base + newlow) Cache_Relocate(cache_head.next);
}

// The high end now reaches down to base + size - newhigh.
void Cache_ClearAbove(int newhigh) {
  TCacheEntry* tried = nullptr;
  // The list is in address order, so its last entry is the one reaching highest; once that one
  // fits, all below it fit. With hunk_size 1000 and newhigh 200, an entry at 700-900 has to go
  // because it ends past 800.
  while (!CacheEmpty() && Bytes(cache_head.prev) + cache_head.prev->size > hunk_base + hunk_size - newhigh) {
    if (cache_head.prev == tried) {
      Cache_Free(tried->user);
    } else {
      tried = cache_head.prev;
      Cache_Relocate(tried);
    }
  }
}

void CacheSetup() {
  cache_head = TCacheEntry{};
  cache_head.next = cache_head.prev = &cache_head;
  cache_head.lru_next = cache_head.lru_prev = &cache_head;
}

// --- zone state -------------------------------------------------------------------

// Links are offsets from the zone's start, so a header stays six 32-bit words.
struct TZoneBlock {
  std::int32_t size;  // bytes, header and trash marker included
  std::int32_t tag;   // 0 = free
  // Z_Free tests this to recognise a block header in front of the pointer it is given.
  std::int32_t id;    // ZONE_ID
  std::int32_t next;
  std::int32_t prev;
  std::int32_t reserved;
};
static_assert(sizeof(TZoneBlock) == ZONE_BLOCKHEADER);

struct TZoneHeader {
  std::int32_t size;       // bytes of the whole zone
  // Its tag of 1 makes it look in use, so Z_Free stops merging at both ends of the list.
  TZoneBlock blocklist;    // sentinel: size 0, tag 1, never merged
  std::int32_t rover;      // where the next search starts
};
static_assert(sizeof(TZoneHeader) == ZONE_HEADERSIZE);

constexpr std::int32_t ZONE_SENTINEL = offsetof(TZoneHeader, blocklist);

TZoneHeader* mainzone = nullptr;

std::uint8_t* ZoneBytes() { return reinterpret_cast<std::uint8_t*>(mainzone); }
TZoneBlock* Block(std::int32_t offset) { return reinterpret_cast<TZoneBlock*>(ZoneBytes() + offset); }
std::int32_t OffsetOf(const TZoneBlock* b) {
  return static_cast<std::int32_t>(reinterpret_cast<const std::uint8_t*>(b) - ZoneBytes());
}

void ZoneClear(TZoneHeader* zone, int size) {
  // Has to come first, because Block works relative to mainzone. The rest sets up one free block
  // that fills the zone and links to the sentinel both ways.
  mainzone = zone;
  zone->size = size;
  zone->blocklist = TZoneBlock{0, 1, 0, ZONE_HEADERSIZE, ZONE_HEADERSIZE, 0};
  zone->rover = ZONE_HEADERSIZE;
  *Block(ZONE_HEADERSIZE) = TZoneBlock{size - ZONE_HEADERSIZE, 0, ZONE_ID, ZONE_SENTINEL, ZONE_SENTINEL, 0};
}

void ZoneSetup() {
  int size = ZONE_DEFAULTSIZE;
  if (const int p = COM_FindArg("-zone"); p != 0) {
    if (p >= com_argcount - 1) Sys_Fatal("Memory_Init: you must specify a size in KB after -zone");
    const int kb = Str_ToInt(com_args[p + 1]);
    // The hunk header must fit beside the zone, so it is taken off before converting to KB.
    const int most = (hunk_size - HUNK_HEADERSIZE) / 1024;  // the zone is one hunk block
    if (kb < ZONE_MINKB || kb > most)
      Sys_Fatal("Memory_Init: -zone needs a size from %d to %d KB (got %d)", ZONE_MINKB, most, kb);
    size = kb * 1024;
  }
  ZoneClear(static_cast<TZoneHeader*>(Hunk_Alloc(size, "zone")), size);
}

void ZoneFatalIfOutside(std::int32_t offset, const char* message) {
  // Leaves room for a complete block header at the offset, so that header can be read without
  // leaving the zone.
  if (offset < ZONE_HEADERSIZE || offset > mainzone->size - ZONE_BLOCKHEADER) Sys_Fatal("%s", message);
}

}  // namespace

// --- memory ---------------------------------------------------------------------

void Memory_Init(void* base, int size) {
  auto* bytes = static_cast<std::uint8_t*>(base);
  // Bytes to the next multiple of 16: an address with remainder 4 skips 12. The outer % 16 turns
  // 16 into 0 for a base that is already aligned.
  const int skip = static_cast<int>((16 - reinterpret_cast<std::uintptr_t>(bytes) % 16) % 16);
  hunk_base = bytes + skip;
  hunk_size = size > skip ? (size - skip) & ~15 : 0;
  hunk_lowused = 0;
  hunk_highused = 0;
  hunk_tempactive = false;
  hunk_tempmark = 0;
  // Must run before ZoneSetup, whose Hunk_Alloc goes through the cache list in Cache_ClearBelow.
  CacheSetup();
  static bool flush_registered = false;
  if (!flush_registered) {
    Cmd_AddCommand("flush", Cache_FlushAll);
    flush_registered = true;
  }
  ZoneSetup();
}

// --- zone -----------------------------------------------------------------------

void* Z_Malloc(int size) {
  // Walks the whole zone on every allocation, so damage is caught early at a cost that grows with
  // the number of blocks.
  Z_CheckHeap();
  void* p = Z_TagMalloc(size, 1);
  if (p == nullptr) Sys_Fatal("Z_Malloc: failed on allocation of %d bytes", size);
  std::memset(p, 0, static_cast<std::size_t>(size));
  return p;
}

// Returns uncleared memory, or null when there is no zone, the size is out of range or no block is
// found. Z_Malloc makes that fatal instead.
void* Z_TagMalloc(int size, int tag) {
  if (tag == 0) Sys_Fatal("Z_TagMalloc: tried to use a 0 tag");
  if (mainzone == nullptr || size < 0 || size > mainzone->size) return nullptr;
  // Adds the header and the 4-byte trash marker, then rounds up to 8: 20 + 24 + 4 gives 48, while
  // a size of 21 gives 56.
  const int needed = (size + ZONE_BLOCKHEADER + 4 + 7) & ~7;
  TZoneBlock* base = Block(mainzone->rover);
  TZoneBlock* rover = base;
  const std::int32_t start = base->prev;
  do {
    if (OffsetOf(rover) == start) return nullptr;  // scanned the whole list
    // base is the candidate and rover runs ahead of it. A block in use moves both past it; a free
    // one leaves base in place for the size test at the end of the loop.
    if (rover->tag != 0) {
      base = rover = Block(rover->next);
    } else {
      rover = Block(rover->next);
    }
  } while (base->tag != 0 || base->size < needed);

  const int extra = base->size - needed;
  // A small remainder is not split off but stays part of the block, so a block can be larger than
  // needed.
  if (extra > ZONE_MINFRAGMENT) {
    const std::int32_t fragment = OffsetOf(base) + needed;
    *Block(fragment) = TZoneBlock{extra, 0, ZONE_ID, base->next, OffsetOf(base), 0};
    Block(base->next)->prev = fragment;
    base->next = fragment;
    base->size = needed;
  }
  base->tag = tag;
  // The next search starts behind this block instead of going over the same used blocks again.
  mainzone->rover = base->next;
  base->id = ZONE_ID;
  const std::int32_t trash = ZONE_ID;
  // The marker takes the last 4 bytes of the block, the room added for it in needed.
  std::memcpy(reinterpret_cast<std::uint8_t*>(base) + base->size - 4, &trash, 4);
  return reinterpret_cast<std::uint8_t*>(base) + ZONE_BLOCKHEADER;
}

void Z_Free(void* ptr) {
  if (ptr == nullptr) Sys_Fatal("Z_Free: NULL pointer");
  const std::ptrdiff_t at = static_cast<std::uint8_t*>(ptr) - ZONE_BLOCKHEADER - ZoneBytes();
  // Offsets of blocks are multiples of 8, because the zone header is 32 bytes and block sizes are
  // rounded to 8. A pointer that can't be a block is refused before its header is read.
  if (mainzone == nullptr || at < ZONE_HEADERSIZE || at > mainzone->size - ZONE_BLOCKHEADER || at % 8 != 0)
    Sys_Fatal("Z_Free: freed a pointer without ZONEID");
  TZoneBlock* block = Block(static_cast<std::int32_t>(at));
  if (block->id != ZONE_ID) Sys_Fatal("Z_Free: freed a pointer without ZONEID");
  if (block->tag == 0) Sys_Fatal("Z_Free: freed a freed pointer");
  block->tag = 0;

  // Merging at once keeps the rule Z_CheckHeap enforces, that no two free blocks are neighbours.
  TZoneBlock* other = Block(block->prev);
  if (other->tag == 0) {  // merge into the free block before
    other->size += block->size;
    other->next = block->next;
    Block(other->next)->prev = OffsetOf(other);
    // The header of the absorbed block is no longer in the list, so the next search must not start
    // from it.
    if (mainzone->rover == OffsetOf(block)) mainzone->rover = OffsetOf(other);
    block = other;
  }
  // block may by now be the merged one before, so three blocks can become one: freeing 48 bytes
  // between free blocks of 64 and 80 leaves one of 192.
  other = Block(block->next);
  if (other->tag == 0) {  // merge the free block after into this one
    block->size += other->size;
    block->next = other->next;
    Block(block->next)->prev = OffsetOf(block);
    if (mainzone->rover == OffsetOf(other)) mainzone->rover = OffsetOf(block);
  }
}

void Z_CheckHeap() {
  if (mainzone == nullptr) return;
  for (TZoneBlock* block = Block(mainzone->blocklist.next);; block = Block(block->next)) {
    // The last block links back to the sentinel, which doesn't lie behind it in memory, so the
    // neighbour tests don't apply.
    if (block->next == ZONE_SENTINEL) break;
    if (OffsetOf(block) + block->size != block->next)
      Sys_Fatal("Z_CheckHeap: block size does not touch the next block");
    ZoneFatalIfOutside(block->next, "Z_CheckHeap: block size does not touch the next block");
    if (Block(block->next)->prev != OffsetOf(block))
      Sys_Fatal("Z_CheckHeap: next block doesn't have proper back link");
    if (block->tag == 0 && Block(block->next)->tag == 0) Sys_Fatal("Z_CheckHeap: two consecutive free blocks");
  }
}

TZoneStats Z_Stats() {
  TZoneStats stats;
  if (mainzone == nullptr) return stats;
  for (std::int32_t at = mainzone->blocklist.next; at != ZONE_SENTINEL; at = Block(at)->next) {
    const TZoneBlock* block = Block(at);
    stats.blocks++;
    if (block->tag == 0) {
      stats.freeblocks++;
      // Sizes include the header, so a request for largestfree bytes would not fit in that block.
      stats.freebytes += block->size;
      if (block->size > stats.largestfree) stats.largestfree = block->size;
    }
  }
  return stats;
}

int Z_BlockSize(const void* ptr) {
  return reinterpret_cast<const TZoneBlock*>(static_cast<const std::uint8_t*>(ptr) - ZONE_BLOCKHEADER)->size;
}

// --- hunk -----------------------------------------------------------------------

void* Hunk_Alloc(int size, const char* name) {
  if (size < 0) Sys_Fatal("Hunk_Alloc: bad size: %d", size);
  const int total = HunkTotal(size);
  // Running out is fatal at the low end, so callers needn't test for null. Hunk_HighAllocName
  // returns null instead.
  if (total < 0 || HunkFree() < total) Sys_Fatal("Hunk_Alloc: failed on %d bytes", total < 0 ? INT_MAX : total);
  std::uint8_t* at = hunk_base + hunk_lowused;
  hunk_lowused += total;
  // hunk_lowused is raised first so that entries move to places above the new block. This can move
  // or evict cached data, so pointers from Cache_Lookup must be fetched again after a hunk
  // allocation.
  Cache_ClearBelow(hunk_lowused);
  return HunkFill(at, total, name);
}

void* Hunk_AllocUnnamed(int size) { return Hunk_Alloc(size, "unknown"); }

int Hunk_GetLowMark() { return hunk_lowused; }

void Hunk_FreeToLowMark(int mark) {
  if (mark < 0 || mark > hunk_lowused) Sys_Fatal("Hunk_FreeToLowMark: bad mark %d", mark);
  // Everything allocated at the low end since the mark was taken is gone, whoever owns it, and its
  // bytes are zeroed.
  std::memset(hunk_base + mark, 0, static_cast<std::size_t>(hunk_lowused - mark));
  hunk_lowused = mark;
}

int Hunk_GetHighMark() {
  // Without this the mark would include the temporary block, which may vanish before the mark is
  // used.
  HunkEndTemp();
  return hunk_highused;
}

void Hunk_FreeToHighMark(int mark) {
  HunkEndTemp();
  if (mark < 0 || mark > hunk_highused) Sys_Fatal("Hunk_FreeToHighMark: bad mark %d", mark);
  std::memset(hunk_base + hunk_size - hunk_highused, 0, static_cast<std::size_t>(hunk_highused - mark));
  hunk_highused = mark;
}

void* Hunk_HighAllocName(int size, const char* name) {
  if (size < 0) Sys_Fatal("Hunk_HighAllocName: bad size: %d", size);
  // The temporary block goes even when the allocation below fails.
  HunkEndTemp();
  const int total = HunkTotal(size);
  if (total < 0 || HunkFree() < total) {
    Con_Write("Hunk_HighAlloc: failed on %d bytes\n", total < 0 ? INT_MAX : total);
    return nullptr;
  }
  hunk_highused += total;
  Cache_ClearAbove(hunk_highused);
  return HunkFill(hunk_base + hunk_size - hunk_highused, total, name);
}

// The block lasts until the next call that works on the high end, including Hunk_GetHighMark. The
// result can be null.
void* Hunk_AllocTemp(int size) {
  HunkEndTemp();
  hunk_tempmark = Hunk_GetHighMark();
  const long long rounded = (static_cast<long long>(size) + 15) & ~15LL;
  void* block = Hunk_HighAllocName(rounded > INT_MAX ? INT_MAX : static_cast<int>(rounded), "temp");
  // Set even when the allocation failed. The mark then equals hunk_highused, so ending it releases
  // nothing.
  hunk_tempactive = true;
  return block;
}

void Hunk_Check() {
  for (int at = 0; at < hunk_lowused;) {
    const auto* h = reinterpret_cast<const THunkHeader*>(hunk_base + at);
    if (h->sentinel != HUNK_SENTINEL) Sys_Fatal("Hunk_Check: trahsed sentinal");
    // A size of 0 would keep the walk in place for ever, and one too large would lead it out of
    // the hunk. Only the low end is walked.
    if (h->size < HUNK_HEADERSIZE || h->size > hunk_size - at) Sys_Fatal("Hunk_Check: bad size");
    at += h->size;
  }
}

// --- cache ----------------------------------------------------------------------

void* Cache_Alloc(TCacheUser* user, int size, const char* name) {
  // The handle must start with null data; an entry has to be freed before its handle is used
  // again.
  if (user->data != nullptr) Sys_Fatal("Cache_Alloc: allready allocated");
  if (size <= 0) Sys_Fatal("Cache_Alloc: size %d", size);
  const long long total = (static_cast<long long>(size) + CACHE_HEADERSIZE + 15) & ~15LL;
  const int wanted = total > INT_MAX ? INT_MAX & ~15 : static_cast<int>(total);
  for (;;) {
    if (TCacheEntry* cs = Cache_TryAlloc(wanted, false); cs != nullptr) {
      // One less than the field, whose bytes CachePlace has zeroed, so the name keeps its
      // terminator.
      Str_CopyN(cs->name, name, CACHE_NAMESIZE - 1);
      user->data = cs + 1;
      cs->user = user;
      break;
    }
    if (cache_head.lru_prev == &cache_head) Sys_Fatal("Cache_Alloc: out of memory");
    // The tail of the use list is the entry unused for longest. Entries go one by one until a
    // large enough hole appears, so several may be lost for one request.
    Cache_Free(cache_head.lru_prev->user);
  }
  return Cache_Lookup(user);
}

// Null means the entry was evicted or never loaded, and the caller has to load it again. A hit
// moves the entry to the front, which protects it from early eviction.
void* Cache_Lookup(TCacheUser* user) {
  if (user->data == nullptr) return nullptr;
  TCacheEntry* cs = EntryOf(user);
  Cache_UnlinkLRU(cs);
  Cache_MakeLRU(cs);
  return user->data;
}

void Cache_Free(TCacheUser* user) {
  if (user->data == nullptr) Sys_Fatal("Cache_Free: not allocated");
  // Must be read before user->data is cleared below. Unlinking is all that freeing takes, since
  // free room is simply what no listed entry covers.
  TCacheEntry* cs = EntryOf(user);
  cs->prev->next = cs->next;
  cs->next->prev = cs->prev;
  cs->next = cs->prev = nullptr;
  user->data = nullptr;
  Cache_UnlinkLRU(cs);
}

// Nulls the handle of every owner, so their next Cache_Lookup returns null.
void Cache_FlushAll() {
  while (!CacheEmpty()) Cache_Free(cache_head.next->user);
}

// Reports the whole gap, including what cache entries occupy now.
void Cache_ReportFree() { Con_DevPrint("%4.1f megabyte data cache\n", HunkFree() / 1048576.0); }
