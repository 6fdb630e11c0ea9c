// The console command `flush` that Memory_Init registers. A program of its
// own: the command record lives on the hunk, which other memory tests reuse.
#include <gtest/gtest.h>

#include <cstdint>

#include "cmd.h"
#include "common.h"
#include "zone.h"

namespace {

alignas(16) std::uint8_t heap[1 << 20];

TEST(FlushCommand, EmptiesTheCache) {
  const char* args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(heap, sizeof heap);
  ASSERT_TRUE(Cmd_IsCommand("flush"));
  TCacheUser a, b;
  Cache_Alloc(&a, 64, "first");
  Cache_Alloc(&b, 4096, "second");
  Cmd_RunLine("flush", CMD_FROM_BUFFER);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.data, nullptr);
  TCacheUser c;
  EXPECT_NE(Cache_Alloc(&c, 64, "again"), nullptr);
}

}  // namespace
