// Memory as the program sees it: the console command `flush` that Memory_Init
// registers, and the -zone switch of the real program. A test program of its
// own, because the command record lives on the hunk, which the other memory
// tests reuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "support/fixtures.h"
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

// The program with a 16 MiB heap and the given switches.
TProcessResult RunServer(const std::vector<std::string>& extra, const std::string& input) {
  Fixtures::TTempGame game;
  std::vector<std::string> args = {"-heapsize", "16384"};
  args.insert(args.end(), extra.begin(), extra.end());
  return Fixtures::RunEngine(game, args, input, 30);
}

TEST(ZoneSwitch, ProgramRunsWithTheSmallestZoneAndFlushes) {
  const TProcessResult r = RunServer({"-zone", std::to_string(ZONE_MINKB)}, "flush\necho zone, flushed");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("zone, flushed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Unknown command"), std::string::npos) << r.out;
}

TEST(ZoneSwitch, TooSmallOrMissingSizeEndsTheProgramWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-zone", std::to_string(ZONE_MINKB - 1)}, "Memory_Init: -zone needs a size from 16 to 16383 KB (got 15)"},
      {{"-zone", "-64"}, "(got -64)"},
      {{"-zone"}, "Memory_Init: you must specify a size in KB after -zone"},
  };
  for (const Case& c : cases) {
    const TProcessResult r = RunServer(c.args, "");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
