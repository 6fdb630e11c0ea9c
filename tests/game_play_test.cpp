// The demo game played by a scripted client inside this program, on the
// built game data (build/game): walking from the hub's start through its
// exit into the intermission and on to the next level, the chain of levels
// through their exits to the finale and back to the hub, a monster that finds
// and hurts the player, a door that opens for the player and closes again,
// the weapons with their ammunition, pickups, skill levels filtering the
// map's entities, and the deathmatch rules a single player can meet.
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "game_fixture.h"
#include "server_fixture.h"

using namespace ServerFixture;
using DemoFixture::DemoPak;

namespace {

// Item and flag bits of the demo program, as the status bar reads them.
constexpr int W_RIVET = 1, W_TWINRIVET = 2, W_NEEDLER = 4, IT_RIVETS = 256, IT_ARMOR2 = 16384, IT_KEY_COPPER = 131072,
              IT_AEGIS = 1048576, IT_SHROUD = 2097152;
constexpr int FLAG_GODMODE = 64, FLAG_UNTARGETABLE = 128;

class DemoGame : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DemoPak())) GTEST_SKIP() << "no " << DemoPak() << " (build the game data)";
    StartServerSide(TestPaths::GameDataDir(), 1);
    Cvar_Set("developer", "1");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "0");
    Cvar_Set("skill", "1");
    Cvar_Set("fraglimit", "0");
    Cvar_Set("timelimit", "0");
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
    ExpectCleanConsole(map);
  }
  void ExpectCleanConsole(const char* map) {
    const std::string console = TakeConsole();
    EXPECT_EQ(std::string::npos, console.find("ERROR")) << map << "\n" << console;
    EXPECT_EQ(std::string::npos, console.find("Host_Error")) << map << "\n" << console;
  }

  edict* Player() { return EDICT_NUM(1); }
  static float* Position(edict* e) { return E_Vector(e, fld_position); }
  static float Health(edict* e) { return E_Float(e, fld_health); }
  static int Items(edict* e) { return int(E_Float(e, fld_items)); }

  // One frame of input: looking along yaw (and pitch), moving forward at `forward`.
  void Move(float yaw, int forward, int buttons = 0, int impulse = 0, float pitch = 0) {
    TUserMove m;
    m.time = client.seen.time;
    m.angles[0] = pitch;
    m.angles[1] = yaw;
    m.forwardmove = forward;
    m.buttons = buttons;
    m.impulse = impulse;
    client.SendMove(m);
    ServerFrame(0.05);
    client.Pump();
  }
  // No dying to the monsters while the test looks at something else.
  void God() { E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | FLAG_GODMODE); }
  void Wait(int frames) {
    for (int i = 0; i < frames; i++) Move(0, 0);
  }
  // Sends console commands as the player types them, and lets the server read them.
  void Type(const std::string& line) {
    client.Command(line);
    client.Flush();
    Wait(2);
  }

  edict* Find(const char* class_name, int after = 0) {
    for (int i = after + 1; i < sv.num_edicts; i++) {
      edict* e = EDICT_NUM(i);
      if (!e->free && std::strcmp(E_String(e, fld_class_name), class_name) == 0) return e;
    }
    return nullptr;
  }
  int Count(const char* class_name) {
    int n = 0;
    for (edict* e = Find(class_name); e; e = Find(class_name, NUM_FOR_EDICT(e))) n++;
    return n;
  }
  // The text of one of the program's string fields.
  static std::string FieldText(edict* e, const char* name) {
    const TCell* cell = ED_FieldValueByName(e, name);
    return cell ? PR_GetString(cell->i) : "";
  }
  edict* ExitTo(const char* map) {
    for (edict* e = Find("trigger_exit"); e; e = Find("trigger_exit", NUM_FOR_EDICT(e)))
      if (FieldText(e, "map") == map) return e;
    return nullptr;
  }
  // Moves an entity and links it where it now stands.
  static void Place(edict* e, float x, float y, float z) {
    float* p = Position(e);
    p[0] = x;
    p[1] = y;
    p[2] = z;
    SV_LinkEntity(e, false);
  }
  // Puts the player on the floor in the middle of a trigger's volume, and
  // lets it touch.
  void StandIn(edict* trigger) {
    const float* lo = E_Vector(trigger, fld_abs_box_min);
    const float* hi = E_Vector(trigger, fld_abs_box_max);
    Place(Player(), (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2] + 26);
    Wait(2);
  }
  // Holds the fire button until the level changes (the intermission lets
  // go only after its few seconds), then signs on to the new level.
  // A level started anew (maybe the same map) has its clock set back.
  bool GoOn() {
    const std::string from = sv.name;
    const double then = sv.time;
    auto changed = [&] { return from != sv.name || sv.time < then; };
    for (int i = 0; i < 300 && !changed(); i++) {
      Move(0, 0, BUTTON_ATTACK);
      Cbuf_Run();
    }
    return changed() && client.SignOn("walker");
  }
  // The yaw that faces from one entity to another.
  static float YawTo(edict* from, edict* to) {
    const float dx = Position(to)[0] - Position(from)[0], dy = Position(to)[1] - Position(from)[1];
    return std::atan2(dy, dx) * 180 / 3.14159265f;
  }

  // Starts the running level again (as a player's death does in single player).
  void Restart() {
    Cbuf_AddText("restart\n");
    Cbuf_Run();
    ASSERT_TRUE(client.SignOn("walker"));
    ExpectCleanConsole(sv.name);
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
  // The way to the works is long (the level walk test takes it): from the
  // foot of the works stair, straight east into the exit.
  Place(Player(), 3060, 512, -168);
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

// The flyer and the swimmer hunt too: the pump room's gnat zaps a player on
// the floor beside the pumps, and the eel comes down to bite a player standing
// on the bottom of the basin (without rising out of the water).
TEST_F(DemoGame, TheFlyerAndTheSwimmerHuntToo) {
  struct THunter {
    const char* class_name;
    float at[3];  // where the player waits
  } hunters[] = {{"monster_gnat", {900, 190, 24}}, {"monster_eel", {896, 420, -104}}};
  for (const THunter& h : hunters) {
    SCOPED_TRACE(h.class_name);
    client.Close();
    Host_ShutdownServer(false);
    Spawn("works1");
    Wait(10);
    edict* hunter = Find(h.class_name);
    ASSERT_NE(nullptr, hunter);
    Place(Player(), h.at[0], h.at[1], h.at[2]);
    bool dry = false;  // the eel left the water
    for (int frames = 0; frames < 200 && Health(Player()) == 100; frames++) {
      Move(0, 0);
      const float* p = Position(hunter);
      if (std::strcmp(h.class_name, "monster_eel") == 0 && SV_PointContentsAt(p) != CONTENTS_WATER) dry = true;
    }
    EXPECT_LT(Health(Player()), 100) << "unharmed";
    EXPECT_EQ(EDICT_TO_PROG(Player()), E_Int(hunter, fld_enemy));
    EXPECT_FALSE(dry);
  }
}

TEST_F(DemoGame, ADoorOpensForThePlayerAndClosesAgain) {
  Spawn("works1");
  edict* door = Find("door");
  ASSERT_NE(nullptr, door);
  God();  // no dying to the drudges here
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
  God();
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

// The view gun recoils through its four firing frames at a tenth of a second
// each, as long at twenty server frames a second as at ten.
TEST_F(DemoGame, TheGunsFiringFramesKeepTheirPace) {
  Spawn("start");
  God();
  Move(0, 0, BUTTON_ATTACK);
  ASSERT_EQ(24, int(E_Float(Player(), fld_ammo_1))) << "the rivet gun fired";
  std::vector<int> shown{int(E_Float(Player(), fld_weapon_frame))};
  for (int i = 0; i < 10; i++) {
    Move(0, 0);
    shown.push_back(int(E_Float(Player(), fld_weapon_frame)));
  }
  // Each frame in turn for two server frames (the last until the gun is
  // ready again), then the gun at rest.
  int held[5] = {};
  for (size_t i = 0; i < shown.size(); i++) {
    ASSERT_TRUE(shown[i] >= 0 && shown[i] <= 4) << i;
    if (i > 0 && shown[i] != 0) {
      EXPECT_GE(shown[i], shown[i - 1]) << "frame " << i;
    }
    held[shown[i]]++;
  }
  for (int f = 1; f <= 3; f++) EXPECT_EQ(2, held[f]) << "frame " << f;
  EXPECT_GE(held[4], 2);
  EXPECT_EQ(0, shown.back());
}

// Each level's exit names the next map: the works end in the intermission,
// the furnace in the finale, and the finale goes back to the hub with a fresh
// start; the balcony's exit leads to the prism hall and back. Weapons and the
// cinder seal go along from level to level until the finale.
TEST_F(DemoGame, TheExitsChainTheLevelsToTheFinaleAndBackToTheHub) {
  struct TStep {
    const char* map;
    const char* exit_to;
    int ending;  // the record that ends the level
  } steps[] = {
      {"start", "works1", svc_intermission},
      {"works1", "works2", svc_intermission},
      {"works2", "start", svc_finale},
      {"start", "prism", svc_intermission},
      {"prism", "start", svc_intermission},
  };
  Spawn("start");
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.map);
    ASSERT_STREQ(step.map, sv.name);
    God();
    if (std::strcmp(step.map, "works1") == 0) {
      Type("give 3");  // the twin rivet gun, to be carried on
      StandIn(Find("item_seal"));
      EXPECT_EQ(1, int(G_Float(glob_level_flags)));
    }
    edict* exit = ExitTo(step.exit_to);
    ASSERT_NE(nullptr, exit) << "no exit to " << step.exit_to;
    client.seen.commands.clear();
    StandIn(exit);
    EXPECT_TRUE(Seen(step.ending));
    EXPECT_FALSE(Seen(step.ending == svc_finale ? svc_intermission : svc_finale));
    ASSERT_TRUE(GoOn());
    EXPECT_STREQ(step.exit_to, sv.name);
    ExpectCleanConsole(sv.name);
    if (std::strcmp(sv.name, "works2") == 0) {
      EXPECT_TRUE(Items(Player()) & W_TWINRIVET);
      EXPECT_EQ(1, int(G_Float(glob_level_flags)));
    }
    if (step.ending == svc_finale) {
      // back at the hub: a new game
      EXPECT_EQ(W_RIVET | IT_RIVETS, Items(Player()));
      EXPECT_EQ(0, int(G_Float(glob_level_flags)));
      EXPECT_EQ(100, Health(Player()));
    }
  }
}

// Beyond the rivet gun: each weapon, given and taken in hand by its impulse,
// fires (kicking the view), spends its ammunition (as the client's status
// shows it) and hurts a drudge standing in the first room. The ram's blast
// reaches a second drudge beside the one it hits; the lobber's charge
// bounces off the floor first.
TEST_F(DemoGame, EachWeaponFiresSpendsItsAmmunitionAndHurts) {
  struct TWeapon {
    const char* name;
    const char* give;  // the give command's weapon digit and ammunition letter
    const char* ammo;
    int impulse;
    int bit;
    int slot;       // its ammunition among the client's four counts
    float range;    // how far ahead the drudge stands
  } weapons[] = {
      {"needler", "4", "n", 3, 4, 1, 256},  {"storm needler", "5", "n", 4, 8, 1, 256},
      {"lobber", "6", "r", 5, 16, 2, 376},  {"ram launcher", "7", "r", 6, 32, 2, 256},
      {"arc caster", "8", "c", 7, 64, 3, 256},
  };
  Spawn("works1");
  for (const TWeapon& w : weapons) {
    SCOPED_TRACE(w.name);
    Restart();
    God();
    E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | FLAG_UNTARGETABLE);
    Wait(10);  // the monsters take their places
    // Two drudges that stand (no path to walk) are brought into the first room.
    edict* target = Find("monster_drudge", NUM_FOR_EDICT(Find("monster_drudge")));
    ASSERT_NE(nullptr, target);
    edict* beside = Find("monster_drudge", NUM_FOR_EDICT(target));
    ASSERT_NE(nullptr, beside);
    const float x = Position(Player())[0] + w.range, y = Position(Player())[1];
    Place(target, x, y, 24);
    Place(beside, x, y + 48, 24);
    Type(std::string("give ") + w.give);
    Type(std::string("give ") + w.ammo + " 50");
    Move(0, 0, 0, w.impulse);
    Wait(1);
    EXPECT_EQ(w.bit, client.seen.clientdata.activeweapon);
    EXPECT_EQ(50, client.seen.clientdata.currentammo);

    auto hurt = [](edict* e) { return e->free || Health(e) < 80; };
    bool target_hurt = false, beside_hurt = false, bounced = false, kicked = false;
    float fall = 0;  // the charge's last downward speed
    for (int frame = 0; frame < 80 && !target_hurt; frame++) {
      Move(0, 0, BUTTON_ATTACK);
      target_hurt = hurt(target);
      beside_hurt = beside_hurt || hurt(beside);
      kicked = kicked || client.seen.clientdata.punchangle[0] < 0;
      if (edict* charge = Find("charge")) {
        const float vz = E_Vector(charge, fld_velocity)[2];
        if (fall < 0 && vz > 0) bounced = true;
        fall = vz;
      }
    }
    Wait(2);
    EXPECT_TRUE(target_hurt);
    EXPECT_TRUE(kicked) << "no view kick";
    const float left = E_Float(Player(), w.slot == 1 ? fld_ammo_2 : w.slot == 2 ? fld_ammo_3 : fld_ammo_4);
    EXPECT_LT(left, 50);
    EXPECT_EQ(int(left), client.seen.clientdata.ammo[w.slot]);
    if (w.bit == 32) {
      EXPECT_TRUE(beside_hurt || hurt(beside)) << "the blast spared the drudge beside";
    }
    if (w.bit == 16) {
      EXPECT_TRUE(bounced) << "the charge never bounced";
    }
  }
}

// Walking onto a pickup gives what it holds, tells the player, shows in the
// client's status and takes the item away (for good outside deathmatch).
TEST_F(DemoGame, PickupsGiveHealthArmourAmmunitionWeaponsAndKeys) {
  struct TPickup {
    const char* class_name;
    const char* message;
    std::function<bool(edict*, const TClientData&)> got;
  } pickups[] = {
      {"item_health", "You got a med kit",
       [](edict* p, const TClientData& d) { return Health(p) == 75 && d.health == 75; }},
      {"item_armor_medium", "You got the riveted coat",
       [](edict* p, const TClientData& d) {
         return E_Float(p, fld_armor_amount) == 150 && d.armor == 150 && (d.items & IT_ARMOR2);
       }},
      {"item_rivets", "You got a box of rivets",
       [](edict* p, const TClientData& d) { return E_Float(p, fld_ammo_1) == 45 && d.ammo[0] == 45; }},
      {"weapon_needler", "You got the needler",
       [](edict* p, const TClientData& d) {
         return E_Float(p, fld_ammo_2) == 30 && d.activeweapon == W_NEEDLER && (d.items & W_NEEDLER);
       }},
      {"item_key_copper", "You got the copper key",
       [](edict* p, const TClientData& d) { return (Items(p) & IT_KEY_COPPER) && (d.items & IT_KEY_COPPER); }},
  };
  Spawn("works1");
  God();
  Type("give h 50");
  Wait(10);  // the items settle on the floor
  for (const TPickup& pickup : pickups) {
    SCOPED_TRACE(pickup.class_name);
    edict* item = Find(pickup.class_name);
    ASSERT_NE(nullptr, item);
    StandIn(item);
    Wait(6);
    EXPECT_TRUE(client.HasPrint(pickup.message));
    EXPECT_TRUE(pickup.got(Player(), client.seen.clientdata));
    EXPECT_TRUE(item->free) << "the item is still there";
  }
  // The coat lies in the hidden closet: its secret was found on the way.
  EXPECT_EQ(1, client.seen.stats[ST_SECRETS]);
}

// In deathmatch a taken item comes back after its time (a med kit after 20
// seconds) and can be taken again.
TEST_F(DemoGame, DeathmatchItemsComeBack) {
  Cvar_Set("deathmatch", "1");
  Spawn("arena");
  // The player arrived at one of the deathmatch spots.
  bool at_spot = false;
  for (edict* s = Find("player_deathmatch"); s; s = Find("player_deathmatch", NUM_FOR_EDICT(s)))
    at_spot = at_spot || (Position(s)[0] == Position(Player())[0] && Position(s)[1] == Position(Player())[1]);
  EXPECT_TRUE(at_spot);
  Wait(10);
  edict* kit = Find("item_health");
  ASSERT_NE(nullptr, kit);
  ASSERT_EQ(0, int(E_Float(kit, fld_spawn_flags)));  // a med kit, not the overcharge
  const float away[3] = {Position(Player())[0], Position(Player())[1], Position(Player())[2]};
  E_Float(Player(), fld_health) = 50;
  StandIn(kit);
  EXPECT_EQ(75, Health(Player()));
  Place(Player(), away[0], away[1], away[2]);
  auto present = [&] { return !kit->free && E_Float(kit, fld_solidity) == 1 && E_String(kit, fld_model_name)[0]; };
  EXPECT_FALSE(present());
  for (int i = 0; i < 380; i++) Wait(1);  // 19 seconds
  EXPECT_FALSE(present()) << "back too early";
  Wait(40);
  EXPECT_TRUE(present()) << "never came back";
  StandIn(kit);
  EXPECT_EQ(100, Health(Player()));
}

// No deathmatch spot of the arena looks at another: the line between the
// eyes of any two runs into the world, so nobody arrives in someone's sights.
TEST_F(DemoGame, TheArenasSpotsAreOutOfEachOthersSight) {
  Cvar_Set("deathmatch", "1");
  Spawn("arena");
  std::vector<std::array<float, 3>> eyes;
  for (edict* s = Find("player_deathmatch"); s; s = Find("player_deathmatch", NUM_FOR_EDICT(s)))
    eyes.push_back({Position(s)[0], Position(s)[1], Position(s)[2] + 22});
  ASSERT_EQ(8u, eyes.size());
  const float point[3] = {0, 0, 0};
  for (size_t a = 0; a < eyes.size(); a++)
    for (size_t b = a + 1; b < eyes.size(); b++) {
      const TTraceResult t = SV_MoveTrace(eyes[a].data(), point, point, eyes[b].data(), TRACE_NOMONSTERS, nullptr);
      EXPECT_LT(t.fraction, 1) << "the spots at " << eyes[a][0] << " " << eyes[a][1] << " and " << eyes[b][0] << " "
                               << eyes[b][1] << " see each other";
    }
}

// A deathmatch with a time limit ends in the intermission once the time is
// up, and goes on with the same map.
TEST_F(DemoGame, TheTimeLimitEndsTheMatch) {
  Cvar_Set("deathmatch", "1");
  Cvar_Set("timelimit", "0.05");  // three seconds
  Spawn("arena");
  while (sv.time < 2.8) Wait(1);
  EXPECT_FALSE(Seen(svc_intermission)) << "over at " << sv.time;
  while (sv.time < 3.2) Wait(1);
  EXPECT_TRUE(Seen(svc_intermission));
  EXPECT_TRUE(client.HasPrint("The match is over."));
  ASSERT_TRUE(GoOn());
  EXPECT_STREQ("arena", sv.name);
  EXPECT_LT(sv.time, 2);
}

// The skill chosen before a level decides which of its entities spawn: more
// monsters from journeyman up, two gnats more for masters, extra med kits for
// apprentices; the cinderborn (skill 3) meet everything the map holds.
TEST_F(DemoGame, TheSkillFiltersTheLevelsEntities) {
  struct TSkill {
    const char* skill;
    int monsters;
    int medkits;
  } skills[] = {{"0", 26, 6}, {"1", 34, 4}, {"2", 36, 4}, {"3", 36, 6}};
  for (const TSkill& s : skills) {
    SCOPED_TRACE(std::string("skill ") + s.skill);
    Cvar_Set("skill", s.skill);
    client.Close();
    Host_ShutdownServer(false);
    Spawn("works1");
    EXPECT_EQ(s.monsters, int(G_Float(glob_monsters_total)));
    EXPECT_EQ(s.monsters, client.seen.stats[ST_TOTALMONSTERS]);
    EXPECT_EQ(s.medkits, Count("item_health"));
  }
}

// The aegis turns away all harm: standing in the arena's lava with it costs
// neither health nor armour, where without it both burn away.
TEST_F(DemoGame, TheAegisTurnsAwayAllHarm) {
  for (const bool aegis : {true, false}) {
    SCOPED_TRACE(aegis ? "with the aegis" : "without");
    Cvar_Set("deathmatch", "1");
    client.Close();
    Host_ShutdownServer(false);
    Spawn("arena");
    Wait(10);
    StandIn(Find("item_armor_light"));
    if (aegis) {
      StandIn(Find("item_aegis"));
      EXPECT_TRUE(client.seen.clientdata.items & IT_AEGIS);
    }
    ASSERT_EQ(100, E_Float(Player(), fld_armor_amount));
    Place(Player(), 592, 592, -130);  // in the slag of the pit's south-west corner
    Wait(20);
    EXPECT_EQ(aegis, Health(Player()) == 100) << Health(Player());
    EXPECT_EQ(aegis, E_Float(Player(), fld_armor_amount) == 100);
  }
}

// In single player a death starts the level again once the player presses
// fire, with what the player brought into it.
TEST_F(DemoGame, ASinglePlayersDeathStartsTheLevelAgain) {
  Spawn("works1");
  Type("give 4");
  ASSERT_TRUE(Items(Player()) & W_NEEDLER);
  Type("kill");
  EXPECT_TRUE(client.HasPrint("walker was undone by their own hand"));
  EXPECT_LE(Health(Player()), 0);
  Wait(20);  // the fall
  const double before = sv.time;
  for (int i = 0; i < 10 && sv.time >= before; i++) {
    Move(0, 0, BUTTON_ATTACK);
    Cbuf_Run();
  }
  ASSERT_LT(sv.time, before) << "the level did not start again";
  ASSERT_TRUE(client.SignOn("walker"));
  EXPECT_STREQ("works1", sv.name);
  EXPECT_EQ(100, Health(Player()));
  EXPECT_FALSE(Items(Player()) & W_NEEDLER);
}

// In coop a dead player comes back at a coop spot of the same level with
// what it brought into the level (not what it found there), and a weapon
// stays where it lies for the others.
TEST_F(DemoGame, CoopPlayersComeBackWithWhatTheyBroughtIn) {
  Cvar_Set("coop", "1");
  Spawn("start");
  Type("give 3");  // the twin rivet gun goes along to the works
  StandIn(ExitTo("works1"));
  ASSERT_TRUE(GoOn());
  ASSERT_STREQ("works1", sv.name);
  ASSERT_TRUE(Items(Player()) & W_TWINRIVET);
  Wait(10);
  edict* needler = Find("weapon_needler");
  ASSERT_NE(nullptr, needler);
  StandIn(needler);
  EXPECT_TRUE(Items(Player()) & W_NEEDLER);
  Wait(10);
  EXPECT_FALSE(needler->free);
  EXPECT_EQ(1, int(E_Float(needler, fld_solidity)));
  // Dead by its own hand; a press brings it back.
  const double before = sv.time;
  Type("kill");
  EXPECT_LE(Health(Player()), 0);
  Wait(20);
  for (int i = 0; i < 10 && Health(Player()) <= 0; i++) Move(0, 0, BUTTON_ATTACK);
  ASSERT_EQ(100, Health(Player()));
  EXPECT_STREQ("works1", sv.name);
  EXPECT_GT(sv.time, before);  // the same level, not started again
  EXPECT_TRUE(Items(Player()) & W_TWINRIVET);
  EXPECT_FALSE(Items(Player()) & W_NEEDLER);
  bool at_spot = false;
  for (edict* s = Find("player_coop"); s; s = Find("player_coop", NUM_FOR_EDICT(s)))
    at_spot = at_spot || (Position(s)[0] == Position(Player())[0] && Position(s)[1] == Position(Player())[1]);
  EXPECT_TRUE(at_spot);
}

// Every map spawns a player and runs a few seconds without a complaint in
// single player, coop and deathmatch alike (each has spots for all three).
TEST_F(DemoGame, EveryMapSpawnsCleanlyUnderEveryRule) {
  struct TRule {
    const char* name;
    const char* coop;
    const char* deathmatch;
    const char* spot;
  } rules[] = {{"single player", "0", "0", "player_start"},
               {"coop", "1", "0", "player_coop"},
               {"deathmatch", "0", "1", "player_deathmatch"}};
  for (const char* map : {"start", "works1", "works2", "prism", "arena"}) {
    for (const TRule& rule : rules) {
      SCOPED_TRACE(std::string(map) + ", " + rule.name);
      Cvar_Set("coop", rule.coop);
      Cvar_Set("deathmatch", rule.deathmatch);
      client.Close();
      Host_ShutdownServer(false);
      Spawn(map);
      EXPECT_NE(nullptr, Find(rule.spot));
      Wait(60);
      EXPECT_GT(Health(Player()), 0);
      const std::string console = TakeConsole();
      for (const char* complaint : DemoFixture::kComplaints)
        EXPECT_EQ(std::string::npos, console.find(complaint)) << complaint << "\n" << console;
    }
  }
}

// What the works do to a careless player: slime burns, the air under water
// runs out after twelve seconds, and a hard landing hurts.
TEST_F(DemoGame, SlimeDrowningAndHardLandingsHurt) {
  struct THazard {
    const char* name;
    const char* map;
    float at[3];
    float fall;        // downward speed to start with
    float safe_for;    // seconds without harm (0: it hurts at once)
    float hurt_by;     // seconds by which it hurt
  } hazards[] = {
      {"slime", "works1", {700, 1160, -40}, 0, 0, 1.5f},
      {"drowning", "works1", {800, 400, -104}, 0, 11, 14},
      {"a hard landing", "works2", {800, 1250, 200}, 700, 0, 1},
  };
  for (const THazard& h : hazards) {
    SCOPED_TRACE(h.name);
    client.Close();
    Host_ShutdownServer(false);
    Spawn(h.map);
    E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | FLAG_UNTARGETABLE);
    Place(Player(), h.at[0], h.at[1], h.at[2]);
    E_Vector(Player(), fld_velocity)[2] = -h.fall;
    if (h.safe_for) {
      while (sv.time < 1.5 + h.safe_for) Wait(1);
      EXPECT_EQ(100, Health(Player())) << "at " << sv.time;
    }
    while (sv.time < 1.5 + h.hurt_by) Wait(1);
    EXPECT_LT(Health(Player()), 100);
    EXPECT_EQ(Health(Player()), client.seen.clientdata.health);
  }
}

// The works' machinery: two buttons (showing their pressed textures) count
// down to a relay that opens a gate and lights its lamp a second later; a
// shot opens the secret door; the lift carries the player to the key's
// ledge; the teleporter sends the player back down to the yard; the push
// pad throws it up to the iron key's loft; the ferry waits for a rider,
// then rides its path.
TEST_F(DemoGame, TheMachineryOfTheWorks) {
  struct TMachine {
    const char* name;
    const char* map;
    std::function<void()> work;
    std::function<bool()> worked;
    float seconds;  // how long it may take
  };
  edict* machine = nullptr;
  float start[3] = {0, 0, 0};
  auto walk_into = [&](float x, float y, float z, float yaw) {
    Place(Player(), x, y, z);
    for (int i = 0; i < 10; i++) Move(yaw, 200);
  };
  TMachine machines[] = {
      {"buttons, counter, relay, gate and lamp", "works1",
       [&] {
         for (edict* d = Find("door"); d; d = Find("door", NUM_FOR_EDICT(d)))
           if (FieldText(d, "target_name") == "gateC") machine = d;
         ASSERT_NE(nullptr, machine);
         EXPECT_EQ("a", client.seen.lightstyles[32]);  // the lamp starts dark
         edict* first = Find("button");
         walk_into(2304, 1490, 24, 90);
         EXPECT_EQ(1, int(E_Float(first, fld_frame)));
         EXPECT_NE(client.seen.centerprints.end(), std::find(client.seen.centerprints.begin(),
                                                             client.seen.centerprints.end(), "Only 1 more to go..."));
         walk_into(2520, 936, 120, 0);
         EXPECT_EQ("Sequence completed!", client.seen.centerprints.back());
       },
       [&] {
         return Position(machine)[2] > 100 && client.seen.lightstyles[32] == "m" &&
                client.seen.centerprints.back() == "The gate grinds open.";
       },
       4},
      {"the secret door", "works1",
       [&] {
         machine = Find("door_secret");
         Place(Player(), 256, 672, 24);
         for (int i = 0; i < 5; i++) Move(90, 0, BUTTON_ATTACK);
       },
       [&] { return Position(machine)[2] > 80; }, 6},
      {"the lift", "works1",
       [&] {
         machine = Find("lift");
         Place(Player(), 128, 1344, -54);
       },
       [&] { return Position(Player())[2] > 140; }, 3},
      {"the teleporter", "works2", [&] { StandIn(Find("trigger_teleport")); },
       [&] {
         // at the destination, and sent on a little the way it faces
         const float* dest = Position(Find("teleport_dest"));
         return std::hypot(Position(Player())[0] - dest[0], Position(Player())[1] - dest[1]) < 160;
       },
       1},
      {"the push pad", "works2",
       [&] {
         machine = Find("trigger_push");
         StandIn(machine);
       },
       [&] { return Position(Player())[2] > E_Vector(machine, fld_abs_box_max)[2] + 24; }, 2},
      {"the ferry, started by stepping onto it", "works2",
       [&] {
         machine = Find("train");
         std::memcpy(start, Position(machine), sizeof start);
         Wait(30);
         EXPECT_EQ(start[0], Position(machine)[0]);  // it waits for a rider
         // onto the ferry, in the middle of the trigger above it
         const float* lo = E_Vector(Find("trigger_once"), fld_abs_box_min);
         const float* hi = E_Vector(Find("trigger_once"), fld_abs_box_max);
         Place(Player(), (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, Position(machine)[2] + E_Vector(machine, fld_box_max)[2] + 26);
         Wait(2);
       },
       [&] { return Position(machine)[0] > start[0] + 100; }, 6},
  };
  for (const TMachine& m : machines) {
    SCOPED_TRACE(m.name);
    client.Close();
    Host_ShutdownServer(false);
    Spawn(m.map);
    God();
    E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | FLAG_UNTARGETABLE);
    Wait(10);
    m.work();
    const double until = sv.time + m.seconds;
    while (!m.worked() && sv.time < until) Wait(1);
    EXPECT_TRUE(m.worked()) << "player at " << Position(Player())[0] << " " << Position(Player())[1] << " "
                            << Position(Player())[2];
  }
}

// The diving shroud keeps slime off and gives air under water.
TEST_F(DemoGame, TheDivingShroudShrugsOffSlimeAndWater) {
  Spawn("works1");
  E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | FLAG_UNTARGETABLE);
  Wait(10);
  StandIn(Find("item_shroud"));
  EXPECT_TRUE(client.seen.clientdata.items & IT_SHROUD);
  Place(Player(), 700, 1160, -40);  // the slime
  Wait(60);
  EXPECT_EQ(100, Health(Player()));
  Place(Player(), 800, 400, -104);  // under water, past the twelve seconds of air
  Wait(300);
  EXPECT_EQ(100, Health(Player()));
}

}  // namespace
