// The demo game played by a scripted client inside this program, on the
// built game data (build/game): walking from the hub's start through its
// exit into the intermission and on to the next level, a monster that finds
// and hurts the player, and a door that opens for the player and closes again.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "server_fixture.h"

using namespace ServerFixture;

namespace {

std::string DemoPak() { return TestPaths::GameDataDir() + "/xa1/pak0.pak"; }

class DemoGame : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DemoPak())) GTEST_SKIP() << "no " << DemoPak() << " (build the game data)";
    StartServerSide(TestPaths::GameDataDir(), 1);
    Cvar_Set("developer", "1");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "0");
    Cvar_Set("skill", "1");
    Host_ShutdownServer(false);
  }
  void TearDown() override {
    client.Close();
    Host_ShutdownServer(false);
  }

  void Spawn(const char* map) {
    SV_SpawnMap(map);
    ASSERT_TRUE(sv.active) << map;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.SignOn("walker"));
    const std::string console = TakeConsole();
    EXPECT_EQ(std::string::npos, console.find("ERROR")) << console;
  }

  edict* Player() { return EDICT_NUM(1); }
  float* Position(edict* e) { return E_Vector(e, fld_position); }

  // One frame of input: looking along yaw, moving forward at `forward`.
  void Move(float yaw, int forward, int buttons = 0) {
    TUserMove m;
    m.time = client.seen.time;
    m.angles[1] = yaw;
    m.forwardmove = forward;
    m.buttons = buttons;
    client.SendMove(m);
    ServerFrame(0.05);
    client.Pump();
  }

  edict* Find(const char* class_name, int after = 0) {
    for (int i = after + 1; i < sv.num_edicts; i++) {
      edict* e = EDICT_NUM(i);
      if (!e->free && std::strcmp(E_String(e, fld_class_name), class_name) == 0) return e;
    }
    return nullptr;
  }

  bool Seen(int record) const {
    const auto& c = client.seen.commands;
    return std::find(c.begin(), c.end(), record) != c.end();
  }

  TScriptedClient client;
};

TEST_F(DemoGame, WalkingFromTheStartThroughTheExitEndsTheLevel) {
  Spawn("start");
  ASSERT_TRUE(client.seen.info.levelname[0]);
  EXPECT_STREQ("The Cinder Yard", client.seen.info.levelname);
  EXPECT_FLOAT_EQ(96, Position(Player())[0]);
  // Straight east along the yard and under the arch.
  int frames = 0;
  while (!Seen(svc_intermission) && frames < 400) {
    Move(0, 320);
    frames++;
  }
  ASSERT_TRUE(Seen(svc_intermission)) << "at " << Position(Player())[0] << " " << Position(Player())[1];
  EXPECT_GT(Position(Player())[0], 300);  // the camera is well inside the yard
  // The intermission holds for two seconds, then a press goes on to the works.
  for (int i = 0; i < 50; i++) Move(0, 0);
  Move(0, 0, BUTTON_ATTACK);
  Cbuf_Run();
  EXPECT_STREQ("works1", sv.name);
  EXPECT_TRUE(sv.active);
}

TEST_F(DemoGame, AWalkerFindsThePlayerChasesAndAttacks) {
  Spawn("works1");
  edict* drudge = Find("monster_drudge");
  ASSERT_NE(nullptr, drudge);
  const float start[3] = {Position(drudge)[0], Position(drudge)[1], Position(drudge)[2]};
  EXPECT_GE(G_Float(glob_monsters_total), 5);
  // The player stands still in the first room; the nearest drudge sees it.
  int frames = 0;
  while (client.seen.damages == 0 && frames < 600) {
    Move(0, 0);
    frames++;
  }
  EXPECT_GT(client.seen.damages, 0) << "no damage within " << frames << " frames";
  EXPECT_LT(E_Float(Player(), fld_health), 100);
  EXPECT_EQ(E_Int(drudge, fld_enemy), E_Int(drudge, fld_goal_entity));  // hunting, not walking its path
  const float moved = std::hypot(Position(drudge)[0] - start[0], Position(drudge)[1] - start[1]);
  EXPECT_GT(moved, 16) << "the drudge never left its spot";
}

TEST_F(DemoGame, ADoorOpensForThePlayerAndClosesAgain) {
  Spawn("works1");
  edict* door = Find("door");
  ASSERT_NE(nullptr, door);
  E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | 64);  // no dying to the drudges here
  const float closed = Position(door)[1];
  // Walk up to the pair of doors between the first two rooms.
  int frames = 0;
  while (Position(door)[1] > closed - 40 && frames < 200) {
    Move(0, Position(Player())[0] < 440 ? 320 : 0);
    frames++;
  }
  EXPECT_LT(Position(door)[1], closed - 40) << "the door did not open";
  // Back off out of its reach; after its wait it slides shut.
  for (int i = 0; i < 40; i++) Move(180, 320);
  frames = 0;
  while (Position(door)[1] < closed && frames < 300) {
    Move(180, 0);
    frames++;
  }
  EXPECT_FLOAT_EQ(closed, Position(door)[1]) << "the door stayed open";
}

TEST_F(DemoGame, TheRivetGunHurtsAMonsterAndCountsTheKill) {
  Spawn("works1");
  edict* drudge = Find("monster_drudge");
  ASSERT_NE(nullptr, drudge);
  E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | 64);
  EXPECT_EQ(25, int(E_Float(Player(), fld_ammo_1)));
  // Keep turning to face the drudge and keep firing.
  int frames = 0;
  while (E_Float(drudge, fld_health) > 0 && frames < 400) {
    const float dx = Position(drudge)[0] - Position(Player())[0], dy = Position(drudge)[1] - Position(Player())[1];
    Move(std::atan2(dy, dx) * 180 / 3.14159265f, 0, BUTTON_ATTACK);
    frames++;
  }
  EXPECT_LE(E_Float(drudge, fld_health), 0) << "after " << frames << " frames";
  EXPECT_LT(E_Float(Player(), fld_ammo_1), 25);
  EXPECT_EQ(1, client.seen.stats[ST_MONSTERS]);  // the kill reached the client
  EXPECT_EQ(1, int(G_Float(glob_monsters_killed)));
}

}  // namespace
