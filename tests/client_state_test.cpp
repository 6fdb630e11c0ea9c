// The client's state between messages: interpolation of entities between the
// two newest server snapshots, their lights, the demo loop, and demos
// recorded and played back under the file-name rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client.h"
#include "cmd.h"
#include "files.h"
#include "host.h"
#include "net.h"
#include "protocol.h"
#include "server.h"
#include "support/client_harness.h"
#include "support/fixtures.h"

using ClientTest::Parse;
using ClientTest::TMessage;

namespace {

// SetUp loads a level for one player and declares the signon finished. Tests then feed server
// snapshots, set cl.time by hand to a moment between or at them, and call the functions that a
// frame would run. Since cl.time and the message times decide the result together, the time is set
// after the last snapshot.
class State : public testing::Test {
 protected:
  void SetUp() override {
    ClientTest::Connect(0);
    ASSERT_EQ("", Parse(ClientTest::ServerInfo({"maps/test.bsp", "progs/player.mdl"}, {}, 1)));
    cls.signon = SIGNON_STAGES;
  }
  // A message at server time t placing entity n at (x, 0, 0) with yaw, and effects.
  void Snapshot(float t, int n, float x, float yaw = 0, int effects = 0) {
    TMessage m;
    m.Byte(svc_time).Float(t);
    TEntityUpdate u;
    u.entity = n;
    u.state.modelindex = 2;
    u.state.origin[0] = x;
    u.state.angles[1] = yaw;
    u.state.effects = effects;
    // No baseline was sent, so the state is compared with an empty one. A field equal to its
    // default, such as x = 0, is left out and comes back the same.
    u.bits = PROTO_EntityUpdateBits(n, TEntityState{}, u.state, false);
    PROTO_WriteEntityUpdate(&m.buf, u);
    ASSERT_EQ("", Parse(m));
  }
};

TEST_F(State, MessagesFarApartAreInterpolatedOverATenthOfASecond) {
  Snapshot(1.0f, 3, 0);
  Snapshot(1.5f, 3, 10);
  cl.time = 1.45;
  // Has to run before mtime is checked, because the call itself moves mtime[1]. The gap of 0.5 is
  // cut to 0.1, from 1.4 to 1.5, and 1.45 lies halfway.
  const float frac = CL_InterpolationFraction();
  EXPECT_NEAR(1.4, cl.mtime[1], 1e-6) << "the previous message time moves up";
  EXPECT_NEAR(0.5f, frac, 1e-4);
}

TEST_F(State, EntitiesMoveBetweenTheirTwoNewestPositions) {
  Snapshot(1.0f, 3, 0, 350);
  Snapshot(1.05f, 3, 40, 10);
  // Halfway through the 0.05 seconds, so x is 20. Yaw goes the short way from 350 to 10, which is
  // 20 degrees through 0, and may come out near 0 or near 360.
  cl.time = 1.025;
  CL_PlaceEntities();
  EXPECT_NEAR(20.0f, cl_entities[3].origin[0], 0.2f);
  const float yaw = cl_entities[3].angles[1];
  EXPECT_TRUE(std::fabs(yaw) < 1.5f || std::fabs(yaw - 360) < 1.5f) << "through 0, not 180: " << yaw;
  EXPECT_EQ(1, cl_numvisedicts);
}

TEST_F(State, ALongMoveIsATeleport) {
  Snapshot(1.0f, 3, 0);
  Snapshot(1.05f, 3, 150);
  // A fifth of the way would be x = 30. The step of 150 is too long to be a walk, so the entity is
  // put at its new place at once.
  cl.time = 1.01;
  CL_PlaceEntities();
  EXPECT_EQ(150.0f, cl_entities[3].origin[0]);
}

TEST_F(State, AnEntityMissingFromTheLastMessageIsNotDrawn) {
  Snapshot(1.0f, 3, 0);
  Snapshot(1.05f, 4, 0);  // 3 is absent
  cl.time = 1.05;
  CL_PlaceEntities();
  EXPECT_EQ(nullptr, cl_entities[3].model);
  EXPECT_EQ(1, cl_numvisedicts);
  EXPECT_EQ(&cl_entities[4], cl_visedicts[0]);
}

TEST_F(State, ALocalServerIsNeverInterpolated) {
  Snapshot(1.0f, 3, 0);
  Snapshot(1.05f, 3, 40);
  // By its time alone the entity would be at x = 0, the older position. With a local server the
  // clock is set to the newest message instead.
  cl.time = 1.0;
  sv.active = true;
  CL_PlaceEntities();
  // Put back before the checks, since sv is global and later tests expect no server here.
  sv.active = false;
  EXPECT_EQ(1.05f, static_cast<float>(cl.time));
  EXPECT_EQ(40.0f, cl_entities[3].origin[0]);
}

TEST_F(State, MuzzleFlashLightsForATenthOfASecond) {
  Snapshot(1.0f, 3, 0, 0, FX_MUZZLEFLASH);
  cl.time = 1.0;
  CL_PlaceEntities();
  const TDynamicLight* light = nullptr;
  // A light is found by its key, which for an entity's flash is the entity number.
  for (const TDynamicLight& d : cl_dlights)
    if (d.key == 3) light = &d;
  ASSERT_NE(nullptr, light);
  EXPECT_NEAR(1.1f, light->die, 1e-5);
  EXPECT_GE(light->radius, 200.0f);
  EXPECT_EQ(16.0f, light->origin[2]);
  // The flash sits 18 units ahead of the entity and 16 above it. With yaw 0, ahead is along x.
  EXPECT_NEAR(18.0f, light->origin[0], 1e-4);
}

TEST_F(State, DynamicLightsAreReusedByKeyAndFade) {
  cl.time = 5;
  TDynamicLight* a = CL_NewDynamicLight(7);
  a->radius = 100;
  a->die = 6;
  a->decay = 50;
  EXPECT_EQ(a, CL_NewDynamicLight(7));
  a->radius = 100;
  a->die = 6;
  a->decay = 50;
  TDynamicLight* b = CL_NewDynamicLight(0);
  EXPECT_NE(a, b);
  cl.oldtime = 5;
  cl.time = 5.5;
  CL_FadeDynamicLights();
  // Half a second at a decay of 50 per second takes 25 from 100.
  EXPECT_EQ(75.0f, a->radius);
  cl.oldtime = 5.5;
  // Each of the two fades covers 0.49 seconds and takes 24.5, while the light is still short of
  // its end at 6.
  cl.time = 5.99;
  CL_FadeDynamicLights();
  CL_FadeDynamicLights();
  EXPECT_GE(a->radius, 0.0f);
}

TEST_F(State, DemoLoopStopsWithoutEntries) {
  // With the first slot empty there is nothing to wrap round to, so the loop switches itself off
  // with -1.
  for (auto& name : cls.demos) name[0] = 0;
  cls.demonum = 0;
  const std::string out = Fixtures::CaptureConsole([] { CL_AdvanceDemoLoop(); });
  EXPECT_EQ("No demos listed with startdemos\n", out);
  EXPECT_EQ(-1, cls.demonum);
  Str_Copy(cls.demos[0], "one");
  cls.demonum = MAX_DEMOS;  // past the last entry: back to the first
  CL_AdvanceDemoLoop();
  // The advance took entry 0 and moved on, so 1 is the entry to play next.
  EXPECT_EQ(1, cls.demonum);
  Fixtures::RunCommands("");  // the queued "playdemo one", which finds no file
  EXPECT_EQ(-1, cls.demonum) << "a demo that cannot be opened stops the loop";
}

// These tests use real files in a temporary directory, which is made once and added to the search
// path for the whole suite. Recording is refused while connected, so each test starts out
// disconnected.
class Demos : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClientTest::StartClient();
    dir = new std::string(Fixtures::MakeTempDir("kovra-demos"));
    FS_AddGameDir(dir->c_str());
  }
  void SetUp() override {
    CL_DropConnection();
    cls.state = CS_DISCONNECTED;
  }
  static std::string* dir;
};
std::string* Demos::dir = nullptr;

TEST_F(Demos, RecordedNamesGetTheDemoExtensionAndNoOther) {
  const std::string out = Fixtures::RunCommands("record config.cfg\n");
  EXPECT_FALSE(cls.demorecording) << out;
  EXPECT_NE(std::string::npos, out.find("Refused file name \"config.cfg\": it must end in \".dem\"")) << out;
  // The refused name must not be written as it stands, nor with a second extension added, so both
  // files are looked for.
  EXPECT_FALSE(Fixtures::FileExists(*dir + "/config.cfg")) << "a stuffed record must not overwrite the configuration";
  EXPECT_FALSE(Fixtures::FileExists(*dir + "/config.cfg.dem"));
  Fixtures::RunCommands("record plain\nstop\n");
  EXPECT_TRUE(Fixtures::FileExists(*dir + "/plain.dem"));
}

TEST_F(Demos, RecordRefusesUnsafeNames) {
  EXPECT_EQ("Relative pathnames are not allowed.\n", Fixtures::RunCommands("record ../escape\n"));
  // The quotes keep c:thing in one piece; without them the tokenizer would split it at the colon.
  Fixtures::RunCommands("record /absolute\nrecord \"c:thing\"\n");
  EXPECT_FALSE(cls.demorecording);
  EXPECT_EQ("record <demoname> [<map> [cd track]]\n", Fixtures::RunCommands("record\n"));
  EXPECT_EQ("Not recording a demo.\n", Fixtures::RunCommands("stop\n"));
}

TEST_F(Demos, RecordingWhileConnectedIsRefused) {
  ClientTest::Connect(SIGNON_STAGES);
  const std::string out = Fixtures::RunCommands("record late\n");
  EXPECT_NE(std::string::npos, out.find("Can not record - already connected")) << out;
  EXPECT_FALSE(cls.demorecording);
}

TEST_F(Demos, ARecordedDemoPlaysBackAndDisconnectStopsIt) {
  Fixtures::RunCommands("record run -1 3\n");  // a map argument that runs nothing here, and track 3
  ASSERT_TRUE(cls.demorecording);
  // A one-byte message is made by hand in the receive buffer, which is what CL_StoreDemoMessage
  // writes to the file.
  net_incoming.size = 0;
  MSG_PutByte(&net_incoming, svc_nop);
  CL_StoreDemoMessage();
  Fixtures::RunCommands("stop\n");
  const std::string file = Fixtures::ReadFile(*dir + "/run.dem");
  // The track number is the first line of the demo, and playback reads it back into forcetrack.
  EXPECT_EQ("3\n", file.substr(0, 2));

  Fixtures::RunCommands("playdemo run\n");
  ASSERT_TRUE(cls.demoplayback);
  // Playback counts as a connection, so CL_GetMessage then takes its messages from the file.
  EXPECT_EQ(CS_CONNECTED, cls.state);
  EXPECT_EQ(3, cls.forcetrack);
  EXPECT_EQ(1, CL_GetMessage());
  EXPECT_EQ(1, net_incoming.size);
  Fixtures::RunCommands("disconnect\n");
  EXPECT_FALSE(cls.demoplayback);
  EXPECT_EQ(CS_DISCONNECTED, cls.state);
}

TEST_F(Demos, ATruncatedDemoEndsQuietly) {
  // The count of 4 keeps the zero bytes, at which a plain C string would end.
  Fixtures::WriteFile(*dir + "/cut.dem", std::string("-1\n") + std::string("\x05\x00\x00\x00", 4) + "xx");
  Fixtures::RunCommands("playdemo cut\n");
  ASSERT_TRUE(cls.demoplayback);
  EXPECT_EQ(-1, cls.forcetrack);
  // The file ends inside a message. That is no Host_Error: the call returns 0, closes the playback
  // and disconnects.
  EXPECT_EQ(0, CL_GetMessage());
  EXPECT_FALSE(cls.demoplayback);
  EXPECT_EQ(CS_DISCONNECTED, cls.state);
}

}  // namespace
