// The demo game on the server: every map spawns and runs, a scripted client
// walking into a door opens it, monsters go after a player in front of them,
// levels change under a connected client, and a saved game of the dedicated
// program loads back and saves again identically.
#include "server_fixture.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace ServerFixture;

namespace {

constexpr const char* kDemoMaps[] = {"start", "arena", "prism", "works1", "works2"};

std::string DemoPack() { return TestPaths::GameDataDir() + "/xa1/pak0.pak"; }

// A base directory holding a copy of the demo game's pack (so that nothing
// is written into the build).
struct TDemoGame {
  Fixtures::TTempGame temp;
  bool ok = false;
  TDemoGame() {
    const std::string pack = Fixtures::ReadFile(DemoPack());
    if (pack.empty()) return;
    temp.Write("pak0.pak", pack);
    ok = true;
  }
};

TDemoGame& Demo() {
  static TDemoGame demo;
  return demo;
}

#define REQUIRE_DEMO() \
  if (!Demo().ok) GTEST_SKIP() << "no " << DemoPack() << " (build the demo game)"

std::vector<edict*> Edicts(const char* classname) {
  std::vector<edict*> found;
  for (int i = 1; i < sv.num_edicts; i++) {
    edict* e = EDICT_NUM(i);
    if (!e->free && Str_Compare(PR_StringOrNull(E_Int(e, fld_class_name)), classname) == 0) found.push_back(e);
  }
  return found;
}

class DemoGame : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DEMO();
    StartServerSide(Demo().temp.base, 1);
    Host_ShutdownServer(false);
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "0");
  }
  void TearDown() override {
    client.Close();
    Host_ShutdownServer(false);
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      ServerFrame();
      client.Pump();
    }
  }
  TScriptedClient client;
};

TEST_F(DemoGame, EveryMapSpawnsAndRuns) {
  for (const char* map : kDemoMaps) {
    SCOPED_TRACE(map);
    const std::string error = CatchHostError([&] {
      SV_SpawnMap(map);
      ASSERT_TRUE(sv.active);
      Frames(100);
    });
    EXPECT_EQ("", error);
    EXPECT_TRUE(sv.active);
    EXPECT_GT(sv.num_edicts, svs.maxclients + 5);
  }
}

TEST_F(DemoGame, WalkingIntoADoorOpensIt) {
  SV_SpawnMap("works1");
  ASSERT_TRUE(sv.active);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("walker"));
  std::vector<edict*> doors = Edicts("door");
  ASSERT_FALSE(doors.empty());
  std::vector<float> before;
  for (edict* d : doors) before.push_back(E_Vector(d, fld_position)[1]);
  edict* player = svs.clients[0].entity;
  TUserMove move;
  move.forwardmove = 320;  // along yaw 0, toward the doors at x 512
  for (int i = 0; i < 80; i++) {
    move.time = static_cast<float>(sv.time);
    client.SendMove(move);
    ServerFrame();
    client.Pump();
  }
  EXPECT_GT(E_Vector(player, fld_position)[0], 300);
  bool opened = false;
  for (size_t i = 0; i < doors.size(); i++) opened |= E_Vector(doors[i], fld_position)[1] != before[i];
  EXPECT_TRUE(opened);
}

TEST_F(DemoGame, MonstersGoAfterAPlayerInFrontOfThem) {
  SV_SpawnMap("works2");
  ASSERT_TRUE(sv.active);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("bait"));
  Frames(10);
  std::vector<edict*> monsters;
  for (int i = 1; i < sv.num_edicts; i++) {
    edict* e = EDICT_NUM(i);
    if (!e->free && (static_cast<int>(E_Float(e, fld_flags)) & FLAG_MONSTER)) monsters.push_back(e);
  }
  ASSERT_FALSE(monsters.empty());
  // The player stands 120 units in front of the first monster that walks.
  edict* m = nullptr;
  for (edict* e : monsters)
    if (E_Float(e, fld_move_kind) == MOVETYPE_STEPPING && !(static_cast<int>(E_Float(e, fld_flags)) & (FLAG_FLYING | FLAG_SWIMMING))) m = e;
  ASSERT_NE(nullptr, m);
  edict* player = svs.clients[0].entity;
  const float yaw = E_Vector(m, fld_angles)[1] * static_cast<float>(MATH_PI) / 180;
  float spot[3];
  Vec_Copy(E_Vector(m, fld_position), spot);
  spot[0] += std::cos(yaw) * 120;
  spot[1] += std::sin(yaw) * 120;
  Vec_Copy(spot, E_Vector(player, fld_position));
  SV_LinkEntity(player, false);
  float start[3];
  Vec_Copy(E_Vector(m, fld_position), start);
  const float health = E_Float(player, fld_health);
  Frames(100);
  float moved[3];
  Vec_Subtract(E_Vector(m, fld_position), start, moved);
  // It walked up to the player and attacked.
  float now[3];
  Vec_Subtract(E_Vector(m, fld_position), spot, now);
  float then[3];
  Vec_Subtract(start, spot, then);
  EXPECT_GT(Vec_Length(moved), 16);
  EXPECT_LT(Vec_Length(now), Vec_Length(then));
  EXPECT_LT(E_Float(player, fld_health), health);
}

TEST_F(DemoGame, LevelsChangeUnderAConnectedClient) {
  SV_SpawnMap("works1");
  ASSERT_TRUE(sv.active);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("traveller"));
  Cmd_RunLine("changelevel works2", CMD_FROM_BUFFER);
  ASSERT_TRUE(sv.active);
  EXPECT_STREQ("works2", sv.name);
  client.Pump();
  bool reconnect = false;
  for (const std::string& s : client.seen.stufftexts) reconnect |= s == "reconnect\n";
  EXPECT_TRUE(reconnect);
  ASSERT_TRUE(client.SignOn("traveller"));
  EXPECT_TRUE(svs.clients[0].spawned);
  EXPECT_GT(E_Float(svs.clients[0].entity, fld_health), 0);
}

TEST(DemoGameDedicated, SavedGameLoadsBackIdentically) {
  REQUIRE_DEMO();
  TDedicated server;
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-basedir", Demo().temp.base, "-noudp", "-noipx", "-dedicated", "1", "+host_framerate", "0.05",
            "+map", "works1"};
  o.closeInput = false;
  ASSERT_TRUE(server.proc.Start(o));
  ASSERT_TRUE(server.proc.WaitForOutput("Kovra Initialized", 20));
  const std::string game = Demo().temp.game;
  // Between steps the server runs frames, which set the frame length the
  // program saves with its globals: each save then sees the same one.
  for (const char* step : {"save d1", "load d1", "save d2", "load d2", "save d3"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.Type(step).find("rror") == std::string::npos) << step;
  }
  const std::string second = Fixtures::ReadFile(game + "/d2.sav");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(std::string::npos, second.find("\nworks1\n"));
  EXPECT_EQ(second, Fixtures::ReadFile(game + "/d3.sav"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

}  // namespace
