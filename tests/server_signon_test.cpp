// The server with a scripted client over the loopback: greeting and the four
// signon stages, keepalives, move commands into the player's edict, entity
// updates against baselines and visibility, and the refusal of bad client
// messages, all inside this program.
#include "server_fixture.h"

#include <algorithm>
#include <cstring>

using namespace ServerFixture;

namespace {

TTestGame& Game() {
  static TTestGame game("server_game", {"server_physics", "server_vis", "vis_bend"});
  return game;
}

class Signon : public testing::Test {
 protected:
  void SetUp() override {
    SERVER_REQUIRE_GAME(Game());
    StartServerSide(Game(), 1);
    Cvar_Set("developer", "0");
    Host_ShutdownServer(false);
    SV_SpawnMap("server_physics");
    ASSERT_TRUE(sv.active);
    TakeConsole();
  }
  void TearDown() override {
    client.Close();
    Host_ShutdownServer(false);
  }
  TScriptedClient client;
};

TEST_F(Signon, GreetingCarriesBannerServerInfoAndStageOne) {
  ASSERT_TRUE(client.Connect());
  ServerFrame();
  ASSERT_TRUE(client.Pump());
  TSeen& s = client.seen;
  ASSERT_FALSE(s.badmessage);
  ASSERT_FALSE(s.prints.empty());
  EXPECT_EQ(std::string("\x02\nVERSION 1.09 SERVER (") + std::to_string(pr_crc) + " CRC)", s.prints[0]);
  EXPECT_EQ(PROTOCOL_VERSION, s.info.protocol);
  EXPECT_EQ(1, s.info.maxclients);
  EXPECT_STREQ("Physics Hall", s.info.levelname);
  ASSERT_GE(s.models.size(), 4u);
  EXPECT_EQ("maps/server_physics.bsp", s.models[0]);
  EXPECT_EQ("*1", s.models[1]);
  EXPECT_EQ("*2", s.models[2]);
  EXPECT_EQ("progs/player.mdl", s.models[3]);
  EXPECT_EQ((std::vector<std::string>{"misc/h2ohit1.wav", "demon/dland2.wav"}), s.sounds);
  EXPECT_EQ(1, s.viewentity);
  EXPECT_EQ((std::vector<int>{1}), s.signons);
  EXPECT_TRUE(svs.clients[0].active);
  EXPECT_FALSE(svs.clients[0].spawned);
}

TEST_F(Signon, FourStagesThenEntityUpdates) {
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("alice"));
  TSeen& s = client.seen;
  EXPECT_EQ((std::vector<int>{1, 2, 3}), s.signons);
  EXPECT_FALSE(s.badmessage);
  // Stage 2: the baselines of the world, the player slot and the platforms.
  EXPECT_EQ(4, s.baselines);
  // Stage 3: names, light styles, statistics, the view angle and the client data.
  EXPECT_EQ("alice", s.names[0]);
  EXPECT_EQ(3 * 16 + 4, s.colors[0]);
  EXPECT_EQ("m", s.lightstyles[0]);
  EXPECT_EQ("mmnmmommommnonmmonqnmmo", s.lightstyles[1]);
  EXPECT_GE(s.setangles, 1);
  EXPECT_GE(s.clientdatas, 1);
  EXPECT_EQ(100, s.clientdata.health);
  EXPECT_TRUE(svs.clients[0].spawned);
  // The program placed the player at the start.
  EXPECT_FLOAT_EQ(100, E_Vector(svs.clients[0].entity, fld_position)[0]);
  // Every frame now brings a datagram with the time, client data and updates.
  const int before = s.unreliable;
  ServerFrame();
  ASSERT_TRUE(client.Pump());
  EXPECT_EQ(before + 1, s.unreliable);
  ASSERT_FALSE(s.updates.empty());
  EXPECT_EQ(1, s.updates[0].entity);  // the client's own entity is always sent
  EXPECT_NEAR(sv.time, s.time, 0.01);
}

TEST_F(Signon, StagesOutOfOrderAreRefused) {
  ASSERT_TRUE(client.Connect());
  ServerFrame();
  client.Pump();
  client.Command("spawn ");  // before prespawn: runs, a client may do so
  client.Command("begin");
  client.Flush();
  ServerFrame();
  client.Pump();
  ASSERT_TRUE(svs.clients[0].spawned);
  TakeConsole();
  client.Command("prespawn");
  client.Command("spawn ");
  client.Flush();
  ServerFrame();
  const std::string console = TakeConsole();
  EXPECT_NE(std::string::npos, console.find("prespawn not valid -- allready spawned"));
  EXPECT_NE(std::string::npos, console.find("Spawn not valid -- allready spawned"));
}

TEST_F(Signon, SignonStepsTypedLocallyAreRefused) {
  Cmd_RunLine("prespawn", CMD_FROM_BUFFER);
  Cmd_RunLine("spawn", CMD_FROM_BUFFER);
  Cmd_RunLine("begin", CMD_FROM_BUFFER);
  const std::string console = TakeConsole();
  EXPECT_NE(std::string::npos, console.find("prespawn is not valid from the console"));
  EXPECT_NE(std::string::npos, console.find("spawn is not valid from the console"));
  EXPECT_NE(std::string::npos, console.find("begin is not valid from the console"));
}

TEST_F(Signon, KeepaliveEveryFiveSecondsWhileSigningOn) {
  ASSERT_TRUE(client.Connect());
  ServerFrame();
  client.Pump();
  const int reliable = client.seen.reliable;
  const int unreliable = client.seen.unreliable;
  for (int i = 0; i < 40; i++) {  // two seconds
    ServerFrame();
    client.Pump();
  }
  EXPECT_EQ(unreliable, client.seen.unreliable);
  for (int i = 0; i < 70; i++) {  // past five seconds
    ServerFrame();
    client.Pump();
  }
  EXPECT_EQ(unreliable + 1, client.seen.unreliable);
  EXPECT_EQ(reliable, client.seen.reliable);
  EXPECT_EQ(svc_nop, client.seen.commands.back());
}

TEST_F(Signon, PrespawnWaitsUntilTheSignonDataFits) {
  ASSERT_TRUE(client.Connect());
  ServerFrame();
  client.Pump();
  TClientSlot& slot = svs.clients[0];
  // Fill the reliable buffer so that the signon data does not fit now.
  const int filler = slot.message.capacity - sv.signon.size;
  for (int i = 0; i < filler; i++) MSG_PutByte(&slot.message, svc_nop);
  client.Command("prespawn");
  client.Flush();
  ServerFrame();
  client.Pump();
  EXPECT_EQ((std::vector<int>{1}), client.seen.signons);
  EXPECT_FALSE(slot.message.overflowed);
  // Once the queued bytes went out, the signon data follows.
  for (int i = 0; i < 3; i++) {
    ServerFrame();
    client.Pump();
  }
  EXPECT_EQ((std::vector<int>{1, 2}), client.seen.signons);
  EXPECT_EQ(4, client.seen.baselines);
}

TEST_F(Signon, MoveCommandsReachThePlayer) {
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn());
  edict* player = svs.clients[0].entity;
  TUserMove move;
  move.time = static_cast<float>(sv.time);
  move.angles[1] = 90;
  move.forwardmove = 200;
  move.sidemove = -100;
  move.buttons = BUTTON_ATTACK;
  move.impulse = 7;
  ASSERT_TRUE(client.SendMove(move));
  ServerFrame();
  EXPECT_FLOAT_EQ(90, E_Vector(player, fld_view_angles)[1]);
  EXPECT_FLOAT_EQ(200, svs.clients[0].cmd.forwardmove);
  EXPECT_FLOAT_EQ(-100, svs.clients[0].cmd.sidemove);
  EXPECT_FLOAT_EQ(1, E_Float(player, fld_button_attack));
  EXPECT_FLOAT_EQ(0, E_Float(player, fld_button_jump));
  EXPECT_FLOAT_EQ(7, E_Float(player, fld_impulse));
  EXPECT_EQ(1, svs.clients[0].num_pings);
  // An impulse of 0 keeps the last one.
  move.impulse = 0;
  move.buttons = BUTTON_JUMP;
  ASSERT_TRUE(client.SendMove(move));
  ServerFrame();
  EXPECT_FLOAT_EQ(7, E_Float(player, fld_impulse));
  EXPECT_FLOAT_EQ(1, E_Float(player, fld_button_jump));
  // Moving forward along +y gives the player velocity that way.
  for (int i = 0; i < 5; i++) {
    client.SendMove(move);
    ServerFrame();
    client.Pump();
  }
  EXPECT_GT(E_Vector(player, fld_velocity)[1], 50);
}

// Client messages that must drop the client, and the server keeps running.
TEST_F(Signon, MalformedClientMessagesDropTheClient) {
  struct TCase {
    const char* what;
    std::vector<int> bytes;
    const char* console;
  } cases[] = {
      {"unknown command byte", {9}, nullptr},
      {"truncated move", {clc_usermove, 0, 0, 128, 63, 1, 2}, nullptr},
      {"unterminated string", {clc_command, 's', 'a', 'y'}, nullptr},
      {"disconnect", {clc_disconnect}, nullptr},
      {"invalid", {clc_invalid}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptedClient one;
    ASSERT_TRUE(one.Connect());
    ASSERT_TRUE(one.SignOn());
    ASSERT_TRUE(svs.clients[0].active);
    one.SendUnreliable(c.bytes);
    ServerFrame();
    EXPECT_FALSE(svs.clients[0].active);
    one.Close();
    EXPECT_TRUE(sv.active);
  }
}

TEST_F(Signon, ClientCommandsAreMatchedWholeAndOnlyAsListedCommands) {
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("bob"));
  Cvar_Set("developer", "1");
  TakeConsole();
  edict* player = svs.clients[0].entity;
  const int flags = static_cast<int>(E_Float(player, fld_flags));
  struct TCase {
    const char* text;
    bool runs;
  } cases[] = {
      {"GOD", true},          // case does not matter
      {"godmode", false},     // the whole word counts
      {"quit", false},        // not a client command
      {"god;quit", false},    // no second command
      {"developer 0", false}, // no variables
      {"exec x.cfg", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.runs, SV_RunClientCommand(c.text));
  }
  EXPECT_NE(flags, static_cast<int>(E_Float(player, fld_flags)));  // god ran once
  const std::string console = TakeConsole();
  EXPECT_NE(std::string::npos, console.find("bob tried to quit"));
  EXPECT_NE(std::string::npos, console.find("bob tried to developer 0"));
  EXPECT_EQ(1.0f, developer.value);
  // An alias of a listed name is never run for a client.
  Cmd_RunLine("alias say quit", CMD_FROM_BUFFER);
  EXPECT_TRUE(SV_RunClientCommand("say hello"));
  EXPECT_TRUE(sv.active);
  Cvar_Set("developer", "0");
}

TEST_F(Signon, EntityUpdatesSkipInvisibleAndSendOnlyDifferences) {
  Host_ShutdownServer(false);
  SV_SpawnMap("server_vis");
  ASSERT_TRUE(sv.active);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn());
  // An entity in the other room, and one next to the player.
  edict* far = ED_Alloc();
  edict* near = ED_Alloc();
  for (edict* e : {far, near}) {
    E_Int(e, fld_model_name) = PR_SetEngineString("progs/player.mdl");
    E_Float(e, fld_model_number) = static_cast<float>(SV_ModelIndex("progs/player.mdl"));
    E_Float(e, fld_solidity) = SOLID_NONE;
  }
  const float farpos[3] = {640, 128, 24}, nearpos[3] = {64, 64, 24};
  Vec_Copy(farpos, E_Vector(far, fld_position));
  Vec_Copy(nearpos, E_Vector(near, fld_position));
  SV_LinkEntity(far, false);
  SV_LinkEntity(near, false);
  near->baseline.origin[0] = 64.05f;  // within 0.1: no origin sent
  near->baseline.origin[1] = 64;
  near->baseline.origin[2] = 24;
  near->baseline.modelindex = SV_ModelIndex("progs/player.mdl");
  ServerFrame();
  ASSERT_TRUE(client.Pump());
  const int nearnum = NUM_FOR_EDICT(near), farnum = NUM_FOR_EDICT(far);
  bool sawnear = false;
  for (const TEntityUpdate& u : client.seen.updates) {
    EXPECT_NE(farnum, u.entity);
    if (u.entity == nearnum) {
      sawnear = true;
      EXPECT_EQ(0, u.bits & (EU_ORIGIN_X | EU_ORIGIN_Y | EU_ORIGIN_Z | EU_MODEL));
    }
  }
  EXPECT_TRUE(sawnear);
}

// Two rooms joined by a bent corridor (tests/maps/vis_bend.kmap): the player
// in room A is sent what stands in room A and the corridor, never what stands
// in room B, which it cannot see.
TEST_F(Signon, EntitiesOutOfSightBeyondABendAreNotSent) {
  Host_ShutdownServer(false);
  SV_SpawnMap("vis_bend");
  ASSERT_TRUE(sv.active);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn());
  struct Placed {
    float position[3];
    bool seen;
  } placed[] = {
      {{64, 64, 24}, true},    {{200, 220, 100}, true},  {{420, 128, 24}, true},  // room A, the corridor's first leg
      {{416, 640, 24}, false}, {{270, 530, 24}, false},  {{560, 750, 100}, false},  // room B
  };
  std::vector<int> numbers;
  for (const Placed& p : placed) {
    edict* e = ED_Alloc();
    E_Int(e, fld_model_name) = PR_SetEngineString("progs/player.mdl");
    E_Float(e, fld_model_number) = static_cast<float>(SV_ModelIndex("progs/player.mdl"));
    E_Float(e, fld_solidity) = SOLID_NONE;
    Vec_Copy(p.position, E_Vector(e, fld_position));
    SV_LinkEntity(e, false);
    numbers.push_back(NUM_FOR_EDICT(e));
  }
  ServerFrame();
  ASSERT_TRUE(client.Pump());
  for (size_t i = 0; i < numbers.size(); i++) {
    bool sent = false;
    for (const TEntityUpdate& u : client.seen.updates) sent = sent || u.entity == numbers[i];
    EXPECT_EQ(placed[i].seen, sent) << "entity at " << placed[i].position[0] << " " << placed[i].position[1];
  }
}

TEST_F(Signon, ManyEntitiesStopWithPacketOverflowInsideTheDatagram) {
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn());
  // Entities whose every field differs from the baseline: the longest updates.
  for (int i = 0; i < 200; i++) {
    edict* e = ED_Alloc();
    E_Int(e, fld_model_name) = PR_SetEngineString("progs/player.mdl");
    E_Float(e, fld_model_number) = static_cast<float>(SV_ModelIndex("progs/player.mdl"));
    const float pos[3] = {200.0f + i, 300, 100};
    const float angles[3] = {10, 20, 30};
    Vec_Copy(pos, E_Vector(e, fld_position));
    Vec_Copy(angles, E_Vector(e, fld_angles));
    E_Float(e, fld_frame) = 3;
    E_Float(e, fld_skin) = 1;
    E_Float(e, fld_color_map) = 2;
    E_Float(e, fld_effects) = 8;
    SV_LinkEntity(e, false);
  }
  TakeConsole();
  Cvar_Set("developer", "1");
  ServerFrame();
  ASSERT_TRUE(client.Pump());
  const std::string console = TakeConsole();
  EXPECT_NE(std::string::npos, console.find("packet overflow for " + std::string(svs.clients[0].name))) << console;
  EXPECT_LE(client.seen.lastsize, MAX_DATAGRAM);
  EXPECT_FALSE(client.seen.badmessage);
  EXPECT_GT(client.seen.updates.size(), 20u);
  // The developer hears once a level how many were left out: with those sent,
  // every entity in view.
  const size_t told = console.find("frame datagram is full: ");
  ASSERT_NE(std::string::npos, told) << console;
  const int leftout = std::atoi(console.c_str() + told + std::strlen("frame datagram is full: "));
  EXPECT_GE(leftout + int(client.seen.updates.size()), 200) << console;
  EXPECT_EQ(sv.entities_left_out, leftout);
  ServerFrame();
  ASSERT_TRUE(client.Pump());
  const std::string next = TakeConsole();
  EXPECT_EQ(std::string::npos, next.find("packet overflow")) << "said once a level for each client";
  EXPECT_EQ(std::string::npos, next.find("frame datagram is full")) << "told once a level";
  Cvar_Set("developer", "0");
}

TEST_F(Signon, FloodOfNameColorAndPauseIsRefusedNotFatal) {
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("flood"));
  TakeConsole();
  for (int i = 0; i < 60; i++) {
    SV_RunClientCommand(i % 2 ? "name abcdefghijklmno" : "name onmlkjihgfedcba");
    SV_RunClientCommand("color 1 2");
    SV_RunClientCommand("pause");
  }
  EXPECT_LE(sv.reliable_datagram.size, sv.reliable_datagram.capacity);
  ServerFrame();
  client.Pump();
  EXPECT_TRUE(sv.active);
  bool refused = false;
  for (const std::string& p : client.seen.prints) refused |= p.find("try again") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST_F(Signon, DisconnectedClientIsRemovedAndAnnounced) {
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SignOn("carol"));
  client.Raw({clc_disconnect});
  client.Flush();
  ServerFrame();
  EXPECT_FALSE(svs.clients[0].active);
  EXPECT_STREQ("", svs.clients[0].name);
  EXPECT_EQ(0, net_activeconnections);
}

TEST_F(Signon, SpawningEndsTheCentrePrint) {
  static int cleared = 0;
  cleared = 0;
  sv_uihooks.clearcenterprint = [] { cleared++; };
  SV_SpawnMap("server_physics");
  sv_uihooks.clearcenterprint = nullptr;
  EXPECT_EQ(1, cleared);
  EXPECT_TRUE(sv.active);
}

TEST_F(Signon, BaselinesThatDoNotFitTheSignonBufferAreLeftOutAtZero) {
  // More entities with a model than the signon buffer has baselines for.
  const int first = sv.num_edicts;
  while (sv.num_edicts < MAX_EDICTS - 2) {
    edict* e = ED_Alloc();
    E_Int(e, fld_model_name) = PR_SetEngineString("progs/player.mdl");
    E_Float(e, fld_model_number) = static_cast<float>(SV_ModelIndex("progs/player.mdl"));
    E_Vector(e, fld_position)[0] = 40;
    E_Float(e, fld_frame) = 2;
  }
  SZ_Reset(&sv.signon);
  TakeConsole();
  SV_BuildBaselines();
  EXPECT_LE(sv.signon.size, sv.signon.capacity);
  EXPECT_GT(sv.signon.size, sv.signon.capacity - 16);
  EXPECT_NE(std::string::npos, TakeConsole().find("Signon buffer full:"));
  EXPECT_EQ(2, EDICT_NUM(first)->baseline.frame);
  const TEntityState& last = EDICT_NUM(sv.num_edicts - 1)->baseline;
  EXPECT_EQ(0, last.modelindex);
  EXPECT_EQ(0, last.frame);
  EXPECT_EQ(0.0f, last.origin[0]);
}

TEST_F(Signon, LoadedGameLeavesNoEntityOfTheSpawnInTheWorld) {
  // The last linked entity of the map: freed before the save, and in a
  // second file left out with every edict after it.
  int n = sv.num_edicts - 1;
  while (n > svs.maxclients && (EDICT_NUM(n)->free || !EDICT_NUM(n)->area.prev)) n--;
  ASSERT_GT(n, svs.maxclients);
  const bool dedicated = sys_dedicated;
  sys_dedicated = true;  // no local client to connect after the load
  const int count = sv.num_edicts;
  ED_Release(EDICT_NUM(n));
  Cmd_RunLine("save ghost", CMD_FROM_BUFFER);
  Cmd_RunLine("load ghost", CMD_FROM_BUFFER);
  ASSERT_TRUE(sv.active);
  EXPECT_EQ(count, sv.num_edicts);
  EXPECT_TRUE(EDICT_NUM(n)->free);
  EXPECT_EQ(nullptr, EDICT_NUM(n)->area.prev);

  // A saved game with fewer edicts than the map spawns.
  Host_ShutdownServer(false);
  SV_SpawnMap("server_physics");
  Cmd_RunLine("save whole", CMD_FROM_BUFFER);
  const std::string path = std::string(fs_gamedir) + "/whole.sav";
  const std::string text = Fixtures::ReadFile(path);
  // Cut the file at edict n's block: edicts 0 .. n - 1 are kept.
  size_t cut = text.size();
  for (int k = sv.num_edicts - 1; k >= n; k--) {
    cut = text.rfind('{', cut - 1);
    ASSERT_NE(std::string::npos, cut);
  }
  const std::string kept = text.substr(0, cut);
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs(kept.c_str(), f);
  std::fclose(f);
  Cmd_RunLine("load whole", CMD_FROM_BUFFER);
  sys_dedicated = dedicated;
  ASSERT_TRUE(sv.active);
  EXPECT_EQ(n, sv.num_edicts);
  EXPECT_TRUE(EDICT_NUM(n)->free);
  EXPECT_EQ(nullptr, EDICT_NUM(n)->area.prev);
}

}  // namespace
