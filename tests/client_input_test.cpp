// Buttons, turning and move commands: what a frame's key presses turn into,
// and the clc_usermove the server then receives.
#include <gtest/gtest.h>

#include <string>

#include "client.h"
#include "cmd.h"
#include "host.h"
#include "net.h"
#include "protocol.h"
#include "sizebuf.h"
#include "support/client_harness.h"
#include "support/fixtures.h"

namespace {

// Tests press keys as console text, let CL_MoveFromButtons turn the button states into a move and
// hand that to CL_SendMove; ServerMove then reads it at the server's end of the connection. The
// buttons, the impulse and the frame interval are globals that outlive a test, so SetUp puts them
// back to known values before the next one runs.
class Input : public testing::Test {
 protected:
  void SetUp() override {
    ClientTest::Connect(SIGNON_STAGES);
    for (TButton* b : {&in_forward, &in_back, &in_left, &in_right, &in_klook, &in_strafe, &in_speed, &in_attack,
                       &in_jump, &in_lookup, &in_lookdown, &in_moveleft, &in_moveright, &in_up, &in_down})
      *b = TButton{};
    in_impulse = 0;
    // A fixed interval makes the turn per move the same on each run: 50 moves stand for five
    // seconds.
    host_frameinterval = 0.1;
  }
  // Runs console text as key bindings would.
  void Keys(const std::string& text) { Fixtures::RunCommands(text); }
  // Building a move uses up the press bits of the movement keys it reads, so two calls in a row
  // act as two frames: a fresh +forward gives 100, then 200.
  TMoveCommand Move() {
    TMoveCommand cmd;
    CL_MoveFromButtons(&cmd);
    return cmd;
  }
  // The next move the server end received, read back.
  bool ServerMove(TUserMove* move) {
    // Reads on past other traffic until a move turns up. A result of 0 or less means that nothing
    // waits; a move cut short gives false too, through msg_readfailed.
    for (;;) {
      const int kind = NET_GetMessage(ClientTest::ServerEnd());
      if (kind <= 0) return false;
      if (kind != 2) continue;
      MSG_StartReading(&net_incoming);
      if (MSG_GetByte() != clc_usermove) continue;
      PROTO_ReadUserMove(*move);
      return !msg_readfailed;
    }
  }
};

struct TFractionCase {
  int state;
  float value;
};

TEST_F(Input, ButtonFractionFollowsTheFrameBits) {
  // Bit 1 is down, 2 pressed this frame, 4 released this frame. Down and just pressed (3) counts
  // for half the frame, let go and pressed again (7) for three quarters, a tap (6) for a quarter.
  // These fractions are exact in a float, so EXPECT_EQ can compare them.
  const TFractionCase cases[] = {{1 | 2, 0.5f}, {2, 0}, {4, 0}, {4 | 1, 0}, {1, 1.0f},
                                 {0, 0},         {1 | 2 | 4, 0.75f}, {2 | 4, 0.25f}};
  for (const TFractionCase& c : cases) {
    TButton b{{0, 0}, c.state};
    EXPECT_EQ(c.value, CL_ButtonFraction(&b)) << c.state;
    EXPECT_EQ(c.state & 1, b.state) << "only the down bit stays";
  }
}

TEST_F(Input, KeysHoldAndReleaseButtons) {
  Keys("+forward 10\n");
  EXPECT_EQ(0.5f, CL_ButtonFraction(&in_forward));
  EXPECT_EQ(1.0f, CL_ButtonFraction(&in_forward));
  Keys("+forward 11\n-forward 10\n");
  EXPECT_EQ(1.0f, CL_ButtonFraction(&in_forward)) << "the second key still holds it";
  // Key 11 still holds one slot and 12 takes the one that 10 left, so 13 is the first key refused.
  EXPECT_EQ("Three keys down for a button!\n", Fixtures::RunCommands("+forward 12\n+forward 13\n"));
  Keys("-forward\n");  // typed: lets go whatever holds it
  EXPECT_EQ(0, in_forward.down[0]);
  EXPECT_EQ(0, in_forward.down[1]);
  EXPECT_EQ(0.0f, CL_ButtonFraction(&in_forward));
  Keys("+attack 1\n-attack 1\n");
  EXPECT_EQ(0.25f, CL_ButtonFraction(&in_attack)) << "pressed and released in one frame";
}

TEST_F(Input, MovementKeysBuildTheMove) {
  Keys("+forward 1\n+moveright 2\n");
  TMoveCommand m = Move();
  // Both keys went down in this frame and count half: 200 becomes 100 and 350 becomes 175.
  EXPECT_EQ(100.0f, m.forwardmove);
  EXPECT_EQ(175.0f, m.sidemove);
  m = Move();
  EXPECT_EQ(200.0f, m.forwardmove);
  // The +speed press counts in full within its own frame: 200 doubles to 400, not to 300.
  Keys("+speed 3\n");
  m = Move();
  EXPECT_EQ(400.0f, m.forwardmove) << "speed doubles the move";
}

TEST_F(Input, KeyboardLookPitchesInsteadOfMoving) {
  Keys("+klook 1\n+forward 2\n");
  cl.viewangles[0] = 0;
  const TMoveCommand m = Move();
  EXPECT_EQ(0.0f, m.forwardmove);
  EXPECT_LT(cl.viewangles[0], 0.0f);
}

TEST_F(Input, StrafeTurnsTurningIntoSidestep) {
  Keys("+strafe 1\n+right 2\n");
  cl.viewangles[1] = 90;
  const TMoveCommand m = Move();
  EXPECT_EQ(175.0f, m.sidemove);
  EXPECT_EQ(90.0f, cl.viewangles[1]);
}

TEST_F(Input, PitchStaysWithinItsLimits) {
  Keys("+lookdown 1\n");
  for (int i = 0; i < 50; i++) Move();
  EXPECT_EQ(80.0f, cl.viewangles[0]);
  Keys("-lookdown 1\n+lookup 2\n");
  for (int i = 0; i < 50; i++) Move();
  EXPECT_EQ(-70.0f, cl.viewangles[0]);
}

TEST_F(Input, MovesAfterTheFirstTwoReachTheServerWithButtonsAndImpulse) {
  cl.mtime[0] = 12.5;
  cl.viewangles[1] = 90;
  TUserMove move;
  for (int i = 0; i < 2; i++) {
    const TMoveCommand m = Move();
    CL_SendMove(&m);
  }
  EXPECT_FALSE(ServerMove(&move)) << "the first two moves of a level are not sent";

  Keys("+attack 1\n-attack 1\nimpulse 7\n+forward 2\n");
  TMoveCommand m = Move();
  CL_SendMove(&m);
  ASSERT_TRUE(ServerMove(&move));
  EXPECT_EQ(12.5f, move.time);
  EXPECT_EQ(BUTTON_ATTACK, move.buttons) << "a tap between moves is still sent";
  EXPECT_EQ(7, move.impulse);
  EXPECT_EQ(100, move.forwardmove);
  EXPECT_NEAR(90.0f, move.angles[1], 1.5f);

  // The first send used up the tap and the impulse, while +forward is still held and now counts
  // for the whole frame: 200 instead of 100.
  m = Move();
  CL_SendMove(&m);
  ASSERT_TRUE(ServerMove(&move));
  EXPECT_EQ(0, move.buttons) << "then cleared";
  EXPECT_EQ(0, move.impulse);
  EXPECT_EQ(200, move.forwardmove);
}

// Impulses typed in one frame (a bind's "impulse 9; impulse 3") each reach
// the server, one a move and in order; the last of a flood is refused aloud.
TEST_F(Input, ImpulsesTypedInOneFrameGoOutOneAMove) {
  TUserMove move;
  for (int i = 0; i < 2; i++) {
    const TMoveCommand m = Move();
    CL_SendMove(&m);
  }
  Keys("impulse 9\nimpulse 3\nimpulse 10\n");
  for (int expected : {9, 3, 10, 0}) {
    const TMoveCommand m = Move();
    CL_SendMove(&m);
    ASSERT_TRUE(ServerMove(&move));
    EXPECT_EQ(expected, move.impulse);
  }

  std::string flood;
  for (int i = 1; i <= 10; i++) flood += "impulse " + std::to_string(i) + "\n";
  // Impulses 1 to 9 fill the queue, so the tenth is dropped and the tenth move below carries 0.
  EXPECT_EQ("impulse 10 dropped: 9 impulses already wait to be sent\n", Fixtures::RunCommands(flood));
  for (int expected = 1; expected <= 10; expected++) {
    const TMoveCommand m = Move();
    CL_SendMove(&m);
    ASSERT_TRUE(ServerMove(&move));
    EXPECT_EQ(expected == 10 ? 0 : expected, move.impulse);
  }
}

TEST_F(Input, CommandsWaitWhileTheConnectionCannotSend) {
  Fixtures::RunCommands("cmd first\n");
  CL_SendCommands();
  EXPECT_EQ(0, cls.message.size);
  Fixtures::RunCommands("cmd second\n");
  CL_SendCommands();  // the first is not yet read: the second waits
  EXPECT_GT(cls.message.size, 0);
  // Result 1 is a reliable message, where moves arrive as 2. Reading it frees the connection for
  // the second command.
  ASSERT_EQ(1, NET_GetMessage(ClientTest::ServerEnd()));
  CL_SendCommands();
  EXPECT_EQ(0, cls.message.size);
}

TEST_F(Input, ForwardedCommandThatDoesNotFitIsRefused) {
  Fixtures::RunCommands("cmd " + std::string(900, 'x') + "\n");
  const int queued = cls.message.size;
  ASSERT_GT(queued, 900);
  // The text is refused whole: half a command left in the buffer would spoil what the server reads
  // next.
  const std::string out = Fixtures::RunCommands("cmd " + std::string(200, 'y') + "\n");
  EXPECT_NE(std::string::npos, out.find("full")) << out;
  EXPECT_EQ(queued, cls.message.size) << "nothing of it was queued";
  Fixtures::RunCommands("cmd fits\n");
  EXPECT_GT(cls.message.size, queued);
}

}  // namespace
