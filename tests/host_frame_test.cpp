// Frame timing and the client-count rule.
#include <gtest/gtest.h>

#include <vector>

#include "client.h"
#include "common.h"
#include "cvar.h"
#include "host.h"
#include "support/fixtures.h"

namespace {

// Feeds chosen time steps to Host_TakeTime and Host_RunFrame and checks when a frame runs and how
// long it counts, then checks variable defaults and the client counts drawn from the command line.
// The Host_TakeTime cases each make their own THostTiming, so their clocks start at zero and stay
// apart. The HostFrame cases share the program's global clock and frame counter, so they compare
// with values read just before.
TEST(HostTakeTime, ShortCallsGatherUntilOneSeventySecondOfASecond) {
  THostTiming timing;
  EXPECT_FALSE(Host_TakeTime(timing, 0.005, 0, false));
  EXPECT_FALSE(Host_TakeTime(timing, 0.005, 0, false));
  // Two steps make 0.010, short of 1/72 = 0.0139; the third makes 0.015, and the frame takes all
  // of it.
  EXPECT_TRUE(Host_TakeTime(timing, 0.005, 0, false));
  EXPECT_NEAR(0.015, timing.frameinterval, 1e-12);
  // The next frame gathers from this one.
  EXPECT_FALSE(Host_TakeTime(timing, 0.01, 0, false));
}

TEST(HostTakeTime, LongStepIsClampedToATenth) {
  THostTiming timing;
  EXPECT_TRUE(Host_TakeTime(timing, 0.5, 0, false));
  EXPECT_DOUBLE_EQ(0.1, timing.frameinterval);
  // Only the frame's length is capped; the clock keeps the whole half second.
  EXPECT_DOUBLE_EQ(0.5, timing.realtime);
}

TEST(HostTakeTime, TinyStepsAfterAPauseWaitForTheFrameInterval) {
  THostTiming timing;
  ASSERT_TRUE(Host_TakeTime(timing, 10.0, 0, false));
  // Gathering restarts after the ten second step: 27 steps of 0.0005 make 0.0135, still short, and
  // one more makes 0.014.
  int calls = 0;
  while (!Host_TakeTime(timing, 0.0005, 0, false)) ++calls;
  EXPECT_EQ(27, calls);  // the 28th call reaches 1/72 s
  EXPECT_GE(timing.frameinterval, 1.0 / 72.0 - 1e-9);
  EXPECT_GE(timing.frameinterval, 0.001);
}

TEST(HostTakeTime, FramerateOverridesRealTime) {
  THostTiming timing;
  // Each step is longer than 1/72 s, so every call runs a frame. The 0.5 step would otherwise give
  // the capped 0.1.
  for (double t : {0.02, 0.5, 0.014}) {
    ASSERT_TRUE(Host_TakeTime(timing, t, 0.05, false));
    EXPECT_DOUBLE_EQ(0.05, timing.frameinterval);
  }
}

TEST(HostTakeTime, TimedDemoRunsEveryCallWithAtLeastAMillisecond) {
  THostTiming timing;
  // Far below 1/72 s, yet the call runs a frame, with its length raised to 0.001.
  EXPECT_TRUE(Host_TakeTime(timing, 0.0001, 0, true));
  EXPECT_DOUBLE_EQ(0.001, timing.frameinterval);
  EXPECT_TRUE(Host_TakeTime(timing, 0.004, 0, true));
  EXPECT_NEAR(0.004, timing.frameinterval, 1e-12);
}

// The frame itself: the real time it is handed and the timed demo's pace.
class HostFrame : public testing::Test {
 protected:
  static void SetUpTestSuite() { Fixtures::StartCore(); }
  // Half a second is well past 1/72 s, so a frame runs whatever time an earlier test left
  // gathered.
  void SetUp() override { Host_RunFrame(0.5f); }  // starts every test just after a frame
  // Left set, the flag would make the short calls of another case run frames.
  void TearDown() override { cls.timedemo = false; }
};

TEST_F(HostFrame, RealTimeGathersOnCallsThatRunNoFrame) {
  const int frames = host_framesrun;
  const double before = host_realtime;
  Host_RunFrame(0.005f);
  Host_RunFrame(0.005f);
  EXPECT_EQ(frames, host_framesrun);
  EXPECT_NEAR(before + 0.01, host_realtime, 1e-6);
  Host_RunFrame(0.005f);
  EXPECT_EQ(frames + 1, host_framesrun);
  EXPECT_NEAR(0.015, host_frameinterval, 1e-6);
}

TEST_F(HostFrame, TimedDemoRunsAFrameOnEveryCall) {
  cls.timedemo = true;
  const int frames = host_framesrun;
  for (int i = 0; i < 3; ++i) Host_RunFrame(0.002f);
  EXPECT_EQ(frames + 3, host_framesrun);
  EXPECT_NEAR(0.002, host_frameinterval, 1e-6);
}

TEST(HostVariables, DefaultsAndFlags) {
  struct Row {
    // Refers to the live variable, so a value changed and left by an earlier test would show here.
    const TCvar& var;
    const char* name;
    const char* text;
    bool server;
  };
  const Row table[] = {
      {host_framerate, "host_framerate", "0", false}, {host_speeds, "host_speeds", "0", false},
      {sys_ticrate, "sys_ticrate", "0.05", false},    {serverprofile, "serverprofile", "0", false},
      {fraglimit, "fraglimit", "0", true},            {timelimit, "timelimit", "0", true},
      {teamplay, "teamplay", "0", true},              {samelevel, "samelevel", "0", false},
      {noexit, "noexit", "0", true},                  {skill, "skill", "1", false},
      {developer, "developer", "0", false},           {deathmatch, "deathmatch", "0", false},
      {coop, "coop", "0", false},                     {pausable, "pausable", "1", false},
      {temp1, "temp1", "0", false},
  };
  for (const Row& row : table) {
    EXPECT_STREQ(row.name, row.var.name);
    EXPECT_STREQ(row.text, row.var.text) << row.name;
    EXPECT_EQ(row.server, row.var.server) << row.name;
    EXPECT_FALSE(row.var.archive) << row.name;
  }
}

// One command line with the counts expected from it. In the cases limit is maxclients or 4,
// whichever is larger.
struct ClientCountCase {
  std::vector<const char*> args;  // after entry 0
  int maxclients;
  int limit;
  bool dedicated;
  bool conflict;
};

TEST(HostClientCount, FollowsTheSwitches) {
  // A count that is missing, 0 or above 32 gives 32, and so does a following word such as +map.
  // With both switches the 2 is passed over for 32 and conflict is set.
  const ClientCountCase cases[] = {
      {{}, 1, 4, false, false},
      {{"-dedicated"}, 32, 32, true, false},
      {{"-dedicated", "8"}, 8, 8, true, false},
      {{"-dedicated", "+map", "start"}, 32, 32, true, false},
      {{"-listen", "0"}, 32, 32, false, false},
      {{"-listen", "2"}, 2, 4, false, false},
      {{"-listen"}, 32, 32, false, false},
      {{"-dedicated", "40"}, 32, 32, true, false},
      {{"-dedicated", "2", "-listen"}, 32, 32, true, true},
  };
  for (const ClientCountCase& c : cases) {
    std::vector<const char*> list = {" "};
    list.insert(list.end(), c.args.begin(), c.args.end());
    COM_SetArguments(static_cast<int>(list.size()), list.data());
    const THostClientCount count = Host_ClientCount();
    const std::string where = list.size() > 1 ? std::string(list[1]) + " ... (" + std::to_string(list.size()) + ")" : "none";
    EXPECT_EQ(c.maxclients, count.maxclients) << where;
    EXPECT_EQ(c.limit, count.maxclientslimit) << where;
    EXPECT_EQ(c.dedicated, count.dedicated) << where;
    EXPECT_EQ(c.conflict, count.conflict) << where;
  }
}

}  // namespace
