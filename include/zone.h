// Memory: all of it comes from the one block handed to Memory_Init. The block
// is a hunk growing from the bottom (level and long-lived data, released by
// returning to a mark) and from the top (temporary data); the gap between the
// two ends holds the cache of named, movable, discardable entries; a small
// zone carved from the low hunk serves allocations freed one by one.
#pragma once

#include <cstdint>

// --- zone ---------------------------------------------------------------------

constexpr int ZONE_DEFAULTSIZE = 0xC000;   // 48 KiB
constexpr int ZONE_MINKB = 16;             // smallest -zone accepted
constexpr std::int32_t ZONE_ID = 0x1D4A11; // marks valid blocks and their last word
constexpr int ZONE_HEADERSIZE = 32;        // zone header before the first block
constexpr int ZONE_BLOCKHEADER = 24;       // block header before its memory
constexpr int ZONE_MINFRAGMENT = 64;       // a free remainder is split off above this

// Zero-filled, tag 1; checks the zone first. Failure is fatal.
void* Z_Malloc(int size);
// Null when it does not fit. Tag 0 is fatal.
void* Z_TagMalloc(int size, int tag);
void Z_Free(void* ptr);
// Walks the block list; any broken invariant is fatal.
void Z_CheckHeap();

// Zone figures for tests and diagnostics.
struct TZoneStats {
  int blocks = 0;      // real blocks, used and free
  int freeblocks = 0;
  int freebytes = 0;   // sizes of free blocks, headers included
  int largestfree = 0;
};
TZoneStats Z_Stats();
// Size of the block holding ptr (header and trash marker included).
int Z_BlockSize(const void* ptr);

// --- hunk -----------------------------------------------------------------------

constexpr std::int32_t HUNK_SENTINEL = 0x1DF001ED;
constexpr int HUNK_HEADERSIZE = 16;
constexpr int HUNK_NAMESIZE = 8;

// Takes the block (base should be 16-byte aligned), sets up the cache and the
// zone (-zone kilobytes, default 48).
void Memory_Init(void* base, int size);

// Zero-filled memory from the low end; failure is fatal.
void* Hunk_Alloc(int size, const char* name);
void* Hunk_AllocUnnamed(int size);  // named "unknown"
int Hunk_GetLowMark();
void Hunk_FreeToLowMark(int mark);
// Ends any temporary allocation first.
int Hunk_GetHighMark();
void Hunk_FreeToHighMark(int mark);
// Zero-filled memory from the high end, or null (with a message).
void* Hunk_HighAllocName(int size, const char* name);
// High memory valid until the next temporary or high allocation or high-mark
// request; null when it does not fit.
void* Hunk_AllocTemp(int size);
// Walks the low blocks; a broken one is fatal.
void Hunk_Check();

// --- cache ----------------------------------------------------------------------

constexpr int CACHE_NAMESIZE = 16;
constexpr int CACHE_HEADERSIZE = 64;  // entry header before the data

// The caller's record: data is null when nothing is cached. The cache clears
// it when the entry is thrown out and moves it when the entry moves, so data
// kept in an entry must hold offsets, never pointers into itself.
struct TCacheUser {
  void* data = nullptr;
};

// New entry of size bytes, the most recently used; throws out least recently
// used entries until it fits. Fatal when already allocated or out of memory.
void* Cache_Alloc(TCacheUser* user, int size, const char* name);
// The data or null; marks the entry most recently used.
void* Cache_Lookup(TCacheUser* user);
void Cache_Free(TCacheUser* user);
// Frees every entry (the console command `flush`).
void Cache_FlushAll();
// Developer message with the size of the free gap.
void Cache_ReportFree();
