// Host_Error unwinds to the frame guard: outside dedicated mode the program
// carries on with the next frame; dedicated it ends with exit code 1.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client.h"
#include "cmd.h"
#include "host.h"
#include "support/fixtures.h"
#include "sys.h"

namespace {

int boom_calls = 0;
int after_calls = 0;

void Boom_f() {
  ++boom_calls;
  Host_Error("boom %d", 7);
}
void After_f() { ++after_calls; }
void Broken_f() { throw std::runtime_error("broken frame"); }

class HostErrorGuard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    Cmd_AddCommand("test_boom", Boom_f);
    Cmd_AddCommand("test_after", After_f);
    Cmd_AddCommand("test_broken", Broken_f);
  }
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sys_dedicated = false;
  }
};

TEST_F(HostErrorGuard, WindowedGameCarriesOnAfterTheError) {
  boom_calls = after_calls = 0;
  Cbuf_AddText("test_boom\ntest_after\n");
  Host_RunFrame(0.1f);  // returns instead of ending the program
  EXPECT_EQ(1, boom_calls);
  EXPECT_EQ(0, after_calls);  // the rest of the buffer waits for the next frame
  Host_RunFrame(0.1f);
  EXPECT_EQ(1, after_calls);
  // The guard was cleared: a second error is not taken as a recursive one.
  Cbuf_AddText("test_boom\n");
  Host_RunFrame(0.1f);
  EXPECT_EQ(2, boom_calls);
}

TEST_F(HostErrorGuard, TheErrorEndsTheLoadingPlaque) {
  static int ended = 0;
  ended = 0;
  cl_hooks.endloading = [] { ++ended; };
  Cbuf_AddText("test_boom\n");
  Host_RunFrame(0.1f);
  CL_ResetHooks();
  EXPECT_EQ(1, ended);
}

TEST_F(HostErrorGuard, DedicatedErrorIsFatal) {
  EXPECT_EXIT(
      {
        sys_dedicated = true;
        Host_Error("boom %d", 7);
      },
      testing::ExitedWithCode(1), "ERROR: Host_Error: boom 7");
}

TEST_F(HostErrorGuard, OtherErrorsInAFrameAreFatal) {
  EXPECT_EXIT(
      {
        Cbuf_AddText("test_broken\n");
        Host_RunFrame(0.1f);
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "broken frame");
}

TEST_F(HostErrorGuard, EndGameIsFatalWhenDedicated) {
  EXPECT_EXIT(
      {
        sys_dedicated = true;
        Host_EndGame("level %s", "done");
      },
      testing::ExitedWithCode(1), "Host_EndGame: level done");
}

}  // namespace
