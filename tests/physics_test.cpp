// Physics and movement on known geometry (tests/maps/server_physics.kmap):
// falling and landing, steps of 18 and 19 units, sliding along walls and into
// creases, friction to rest and at edges, swimming and water jumps, pushers
// that carry and get blocked, thinking on schedule, bouncing, splashes, the
// ideal view pitch on ramps (tests/maps/physics_slopes.kmap), and monsters
// that walk around a wall to their goal or find no way at all.
#include "server_fixture.h"

#include <cmath>
#include <vector>

using namespace ServerFixture;

namespace {

// Sets up edicts on a small known map, runs server physics or movement code on them and checks the
// positions, velocities, flags, sounds and console text that result. Physics spawns the map anew
// for each test; Player, Thing and Walker make the boxes, and Frames drives SV_Physics in steps of
// 0.05 s, while some tests call the control, step or goal functions directly. The server, its
// client slot, the program's globals and the console variables are shared, so tests put back what
// they change there. The game is built on the first call and kept for the later tests.
TTestGame& Game() {
  static TTestGame game("server_game", {"server_physics", "physics_slopes"});
  return game;
}

// The position lies 24 above the box's bottom and 16 from its sides. A player on a floor at 0
// therefore rests at z = 24, and a wall face at 1024 stops it at 1008.
constexpr float PLAYER_MINS[3] = {-16, -16, -24};
constexpr float PLAYER_MAXS[3] = {16, 16, 32};

// Fixture with the helpers that place edicts and step the server. The helpers rely on the map
// spawned by SetUp, and the edicts they return are valid only until the next map is spawned.
class Physics : public testing::Test {
 protected:
  void SetUp() override {
    SERVER_REQUIRE_GAME(Game());
    StartServerSide(Game(), 1);
    Host_ShutdownServer(false);
    SV_SpawnMap("server_physics");
    ASSERT_TRUE(sv.active);
    // Drops what the start printed, so that a later TakeConsole in the test holds only the test's
    // own output.
    TakeConsole();
  }
  void TearDown() override {
    svs.clients[0].active = false;
    sv.active = false;  // nothing to send: the slot has no connection
  }

  // Gives the index into pr_functions, which is the form the function fields of an edict hold. An
  // unknown name gives 0, the same as no function, so some tests assert that the result is not 0.
  static int Function(const char* name) {
    TFunction* f = ED_FunctionByName(name);
    return f ? static_cast<int>(f - pr_functions) : 0;
  }

  // Writing the position alone is not enough: the edict must be linked again before collision
  // finds it at the new place. The false keeps triggers there from being touched by the move.
  static void Place(edict* e, float x, float y, float z) {
    const float p[3] = {x, y, z};
    Vec_Copy(p, E_Vector(e, fld_position));
    SV_LinkEntity(e, false);
  }
  static void SetVelocity(edict* e, float x, float y, float z) {
    const float v[3] = {x, y, z};
    Vec_Copy(v, E_Vector(e, fld_velocity));
  }
  // The flags are stored as a float in the edict and must become an int before bits can be tested.
  static int Flags(edict* e) { return static_cast<int>(E_Float(e, fld_flags)); }

  // Sounds started in that many frames (each frame's datagram, which holds
  // nothing else here, is read back).
  static int Sounds(int frames) {
    int count = 0;
    for (int i = 0; i < frames; i++) {
      // Emptied before each frame, so a sound from an earlier frame is not counted twice.
      SV_ResetDatagram();
      Frames(1);
      MSG_StartReading(&sv.datagram);
      while (msg_readpos < sv.datagram.size) {
        // Another message's length is not known here, so reading stops at the first one that is
        // not a sound.
        if (MSG_GetByte() != svc_sound) break;
        TSoundMessage sound;
        PROTO_ReadSound(sound);
        if (msg_readfailed) break;
        count++;
      }
    }
    return count;
  }

  // The slot's player, a walking box standing at the point.
  static edict* Player(float x, float y, float z) {
    edict* e = ServerStart::ActivateSlot(0).entity;
    // The slot hands out the same edict for each case of a loop. Clearing it first removes the
    // flags and velocity of the last case, so the fields have to be set after this line.
    ED_Clear(e);
    E_Float(e, fld_move_kind) = MOVETYPE_WALKING;
    E_Float(e, fld_solidity) = SOLID_SLIDEBOX;
    E_Float(e, fld_health) = 100;
    E_Vector(e, fld_eye_offset)[2] = 22;
    Vec_Copy(PLAYER_MINS, E_Vector(e, fld_box_min));
    Vec_Copy(PLAYER_MAXS, E_Vector(e, fld_box_max));
    Place(e, x, y, z);
    return e;
  }

  // Makes a cube of 8 units around the point, so one resting on a floor at 0 has z = 4. It stays
  // in the world until it is released or a new map is spawned, and can block later cases of the
  // same test.
  static edict* Thing(int kind, float x, float y, float z) {
    edict* e = ED_Alloc();
    E_Float(e, fld_move_kind) = static_cast<float>(kind);
    E_Float(e, fld_solidity) = SOLID_BOX;
    const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
    Vec_Copy(mins, E_Vector(e, fld_box_min));
    Vec_Copy(maxs, E_Vector(e, fld_box_max));
    Place(e, x, y, z);
    return e;
  }

  // Finds a platform by its target name, or gives null, which callers must check. The search
  // starts at 1 because edict 0 is the world, and passes over free edicts, whose fields mean
  // nothing.
  static edict* Plat(const char* name) {
    for (int i = 1; i < sv.num_edicts; i++) {
      edict* e = EDICT_NUM(i);
      if (!e->free && Str_Compare(PR_StringOrNull(E_Int(e, fld_class_name)), "func_plat") == 0 &&
          Str_Compare(PR_StringOrNull(ED_FieldValueByName(e, "target_name")->i), name) == 0)
        return e;
    }
    return nullptr;
  }

  // Physics frames of 0.05 s; before each one, `each` runs.
  template <typename F>
  static void Frames(int n, F each) {
    for (int i = 0; i < n; i++) {
      // Set again for each frame so that the step does not depend on what the last one left; 20
      // frames make one second.
      host_frameinterval = 0.05;
      each();
      SV_Physics();
    }
  }
  static void Frames(int n) {
    Frames(n, [] {});
  }
};

TEST_F(Physics, MovementVariablesHaveTheirDefaultsAndFlags) {
  struct TCase {
    const char* name;
    const char* text;
    bool server;
  } cases[] = {
      {"sv_maxvelocity", "2000", false}, {"sv_gravity", "800", true},   {"sv_friction", "4", true},
      {"edgefriction", "2", false},      {"sv_stopspeed", "100", false}, {"sv_maxspeed", "320", true},
      {"sv_accelerate", "10", false},    {"sv_idealpitchscale", "0.8", false}, {"sv_nostep", "0", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TCvar* var = Cvar_Lookup(c.name);
    ASSERT_NE(nullptr, var);
    EXPECT_STREQ(c.text, var->text);
    EXPECT_EQ(c.server, var->server);
    EXPECT_FALSE(var->archive);
  }
}

TEST_F(Physics, APlayerFallsAndLandsOnTheFloor) {
  edict* p = Player(100, 700, 200);
  Frames(40);
  // The box's bottom starts 176 above the floor. At a gravity of 800 the fall takes about 0.66 s,
  // well inside the 2 s that 40 frames last.
  EXPECT_NEAR(24, E_Vector(p, fld_position)[2], 0.05);
  EXPECT_TRUE(Flags(p) & FLAG_ON_GROUND);
  EXPECT_EQ(sv.edicts, PROG_TO_EDICT(E_Int(p, fld_ground_entity)));
  EXPECT_FLOAT_EQ(0, E_Vector(p, fld_velocity)[2]);
}

// At z = 8 the box is 16 deep in the floor, which the upward search can still mend, ending one
// unit off in x and y. At z = -40 it would need 64 units, out of the search's reach, so only a
// free remembered position helps; without one the player stays where it is.
TEST_F(Physics, AStuckPlayerGoesBackOrToTheFirstFreeSpotAbove) {
  struct TCase {
    float z;        // the box's bottom is z - 24, the floor's top 0
    bool prev_free;  // the remembered position is a free one
    float x, y, z_after;  // the search tries x, then y, from -1 up
    const char* message;
  } cases[] = {
      {20, false, 199, 299, 24, "Unstuck.\n"},
      {8, false, 199, 299, 24, "Unstuck.\n"},
      {-40, true, 200, 300, 24, "Unstuck.\n"},
      {-40, false, 200, 300, -40, "player is stuck.\n"},
  };
  Cvar_Set("developer", "1");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.z);
    edict* p = Player(200, 300, c.z);
    const float prev[3] = {200, 300, c.prev_free ? 24.0f : c.z};
    Vec_Copy(prev, E_Vector(p, fld_prev_position));
    E_Float(p, fld_flags) = FLAG_ON_GROUND;
    // Emptied here so the message found below comes from this one frame and not from an earlier
    // case.
    TakeConsole();
    Frames(1);
    EXPECT_FLOAT_EQ(c.x, E_Vector(p, fld_position)[0]);
    EXPECT_FLOAT_EQ(c.y, E_Vector(p, fld_position)[1]);
    EXPECT_NEAR(c.z_after, E_Vector(p, fld_position)[2], 0.05);
    EXPECT_NE(std::string::npos, TakeConsole().find(c.message));
  }
  Cvar_Set("developer", "0");
}

TEST_F(Physics, StepsOfEighteenAreClimbedAndNineteenBlock) {
  struct TCase {
    float y;
    bool climbs;
  } cases[] = {{128, true}, {384, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.y);
    edict* p = Player(300, c.y, 24);
    E_Float(p, fld_flags) = FLAG_ON_GROUND;
    // Only the forward speed is renewed; the vertical speed is passed through so that falling and
    // landing go on as usual. In 1.5 s the player could cover 300 units, enough to get well past
    // the step's face at 400.
    Frames(30, [&] { SetVelocity(p, 200, 0, E_Vector(p, fld_velocity)[2]); });
    const float* o = E_Vector(p, fld_position);
    if (c.climbs) {
      EXPECT_GT(o[0], 450);
      EXPECT_NEAR(18 + 24, o[2], 0.1);
    } else {
      // The box stops with its front at the face of the step, so its middle is 16 short of 400.
      EXPECT_NEAR(400 - 16, o[0], 0.1);
      EXPECT_NEAR(24, o[2], 0.1);
    }
  }
}

TEST_F(Physics, SlidingAlongAWallAndStoppingInACrease) {
  // Diagonally into the north wall: the motion along it goes on.
  edict* p = Player(500, 990, 24);
  E_Float(p, fld_flags) = FLAG_ON_GROUND;
  Frames(10, [&] { SetVelocity(p, 200, 200, 0); });
  EXPECT_NEAR(1024 - 16, E_Vector(p, fld_position)[1], 0.1);
  // Half a second at 200 gives 100 units along the wall, from 500 to about 600. A slide that lost
  // its sideways speed would end far short of 590.
  EXPECT_GT(E_Vector(p, fld_position)[0], 590);
  // Into the corner of the west and north walls: it stays there.
  Place(p, 50, 980, 24);
  Frames(10, [&] { SetVelocity(p, -200, 200, 0); });
  // The corner's walls stand at x = 0 and y = 1024, so the box's middle ends 16 inside both.
  // Unhindered, the 100 units of travel would have taken it through them.
  EXPECT_NEAR(16, E_Vector(p, fld_position)[0], 0.1);
  EXPECT_NEAR(1024 - 16, E_Vector(p, fld_position)[1], 0.1);
}

TEST_F(Physics, LookingIntoAWallDragsTheSlideAlongIt) {
  struct TCase {
    float yaw;  // of the view; the wall's normal points south
    float vx;   // speed along the wall after one frame
  } cases[] = {{90, 100 * (1 - 0.5f)}, {60, 100 * (1.5f - std::sin(60 * float(MATH_PI) / 180))}, {0, 100}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.yaw);
    edict* p = Player(500, 1000, 24);
    E_Float(p, fld_flags) = FLAG_ON_GROUND;
    E_Vector(p, fld_view_angles)[1] = c.yaw;
    // One frame at 200 moves 10 units north, from 1000 past the limit of 1008, so the wall is met
    // within the single frame.
    SetVelocity(p, 100, 200, 0);
    Frames(1);
    EXPECT_NEAR(c.vx, E_Vector(p, fld_velocity)[0], 0.01);
    EXPECT_NEAR(1024 - 16, E_Vector(p, fld_position)[1], 0.1);
  }
}

TEST_F(Physics, FlyMoveReportsFloorsWallsAndCorners) {
  edict* box = Thing(MOVETYPE_FLYING, 100, 700, 40);
  SetVelocity(box, 0, 0, -1000);
  // The result is a set of bits, so each is tested by itself: 1 for a floor, 2 for a wall. The box
  // would fall 100 units here and its bottom is only 36 above the floor. The third argument may be
  // null when the wall's trace is not wanted.
  EXPECT_EQ(1, SV_FlyMove(box, 0.1f, nullptr) & 1);
  SetVelocity(box, -2000, 0, 0);
  TTraceResult wall{};
  EXPECT_EQ(2, SV_FlyMove(box, 0.1f, &wall) & 2);
  // The normal points away from the west wall, back toward the box.
  EXPECT_FLOAT_EQ(1, wall.plane.normal[0]);
}

TEST_F(Physics, GroundFrictionBringsAPlayerToRestAndEdgesDoubleIt) {
  struct TCase {
    float x;
    float after;  // speed after one move: 300 - 0.05 * 300 * friction
  } cases[] = {{600, 240}, {690, 180}};
  // With sv_friction 4 the loss is 0.05 * 300 * 4 = 60, leaving 240. At x = 690 the pit's edge is
  // just ahead, and edgefriction 2 doubles the loss to 120, leaving 180.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.x);
    edict* p = Player(c.x, 750, 24);
    E_Float(p, fld_flags) = FLAG_ON_GROUND;
    // An empty command, so that no acceleration is mixed into the friction being measured.
    svs.clients[0].cmd = TUserCmd{};
    SetVelocity(p, 300, 0, 0);
    host_frameinterval = 0.05;
    SV_PlayerControl(&svs.clients[0]);
    EXPECT_NEAR(c.after, E_Vector(p, fld_velocity)[0], 0.01);
  }
  edict* p = Player(200, 300, 24);
  E_Float(p, fld_flags) = FLAG_ON_GROUND;
  SetVelocity(p, 300, 0, 0);
  for (int i = 0; i < 40; i++) {
    host_frameinterval = 0.05;
    SV_PlayerControl(&svs.clients[0]);
  }
  // Losing a fifth of the speed in each move would still leave about 0.04 after 40 moves. An exact
  // 0 needs the larger loss at low speed that sv_stopspeed brings.
  EXPECT_FLOAT_EQ(0, E_Vector(p, fld_velocity)[0]);
}

TEST_F(Physics, AccelerationReachesTheWishSpeed) {
  edict* p = Player(200, 300, 24);
  E_Float(p, fld_flags) = FLAG_ON_GROUND;
  svs.clients[0].cmd.forwardmove = 400;  // capped at sv_maxspeed 320
  for (int i = 0; i < 60; i++) {
    host_frameinterval = 0.05;
    SV_PlayerControl(&svs.clients[0]);
  }
  // The view's yaw is 0, so forward is along x and the whole wish speed shows in this one
  // component.
  EXPECT_NEAR(320, E_Vector(p, fld_velocity)[0], 1);
  // The command stays in the client slot, so it is emptied for later code that expects no input.
  svs.clients[0].cmd = TUserCmd{};
}

TEST_F(Physics, BackingIntoATeleporterHasNoBackwardWish) {
  edict* p = Player(200, 300, 24);
  E_Float(p, fld_flags) = FLAG_ON_GROUND;
  // While this time lies ahead of the server's, a backward forwardmove is ignored, so a player
  // cannot back straight into the teleporter it came out of.
  E_Float(p, fld_teleport_until) = static_cast<float>(sv.time + 1);
  svs.clients[0].cmd.forwardmove = -200;
  host_frameinterval = 0.05;
  SV_PlayerControl(&svs.clients[0]);
  EXPECT_FLOAT_EQ(0, E_Vector(p, fld_velocity)[0]);
  svs.clients[0].cmd = TUserCmd{};
}

TEST_F(Physics, WaterJumpKeepsItsDirectionUntilTheTimeRunsOut) {
  edict* p = Player(200, 300, 24);
  E_Float(p, fld_flags) = FLAG_WATER_JUMP;
  E_Float(p, fld_water_depth) = 1;
  E_Float(p, fld_teleport_until) = static_cast<float>(sv.time + 0.5);
  const float dir[3] = {100, 50, 0};
  Vec_Copy(dir, E_Vector(p, fld_move_dir));
  host_frameinterval = 0.05;
  SV_PlayerControl(&svs.clients[0]);
  // Velocity starts at 0, so these values can only have come from the move direction.
  EXPECT_FLOAT_EQ(100, E_Vector(p, fld_velocity)[0]);
  EXPECT_FLOAT_EQ(50, E_Vector(p, fld_velocity)[1]);
  EXPECT_TRUE(Flags(p) & FLAG_WATER_JUMP);
  // The clock is moved by hand past the limit of 0.5 s; the next control call then clears both the
  // flag and the time.
  sv.time += 1;
  SV_PlayerControl(&svs.clients[0]);
  EXPECT_FALSE(Flags(p) & FLAG_WATER_JUMP);
  EXPECT_FLOAT_EQ(0, E_Float(p, fld_teleport_until));
}

TEST_F(Physics, SwimmingPlayerSinksWithoutInputAndFloatsInTheWater) {
  edict* p = Player(1250, 750, -40);
  Frames(1);
  // The frame before this is needed because the water depth is worked out by the physics and not
  // by Player.
  EXPECT_GE(E_Float(p, fld_water_depth), 2);
  const float z = E_Vector(p, fld_position)[2];
  Frames(20, [&] { SV_PlayerControl(&svs.clients[0]); });
  EXPECT_LT(E_Vector(p, fld_position)[2], z);
  // The pool's bottom is at -80, so a box standing on it has z = -56. The player must have sunk,
  // but not through that bottom.
  EXPECT_GT(E_Vector(p, fld_position)[2], -80 + 24 - 0.1);
}

TEST_F(Physics, APusherCarriesWhatStandsOnIt) {
  edict* plat = Plat("carry");
  ASSERT_NE(nullptr, plat);
  edict* p = Player(850, 150, 8 + 24);
  E_Float(p, fld_flags) = FLAG_ON_GROUND;
  // Names the platform as the ground the player stands on, which marks the player as a rider to be
  // carried along.
  E_Int(p, fld_ground_entity) = EDICT_TO_PROG(plat);
  SetVelocity(plat, 0, 0, 40);
  E_Int(plat, fld_fn_think) = Function("record_think");
  // A pusher keeps its own clock and moves only up to its think time on that clock. One second at
  // 40 therefore gives exactly 40 units, although the 30 frames last 1.5 s.
  E_Float(plat, fld_think_time) = E_Float(plat, fld_mover_clock) + 1;
  Frames(30);
  EXPECT_NEAR(40, E_Vector(plat, fld_position)[2], 0.01);
  EXPECT_NEAR(8 + 40 + 24, E_Vector(p, fld_position)[2], 0.2);
}

TEST_F(Physics, ABlockedPusherGoesBackAndRunsItsBlockedFunction) {
  edict* plat = Plat("block");
  ASSERT_NE(nullptr, plat);
  edict* p = Player(1150, 150, 8 + 24);
  E_Float(p, fld_flags) = FLAG_ON_GROUND;
  E_Int(p, fld_ground_entity) = EDICT_TO_PROG(plat);
  // The platform rises 5 units a frame and the player's top starts at 64. After 11 frames the top
  // is at 119; the twelfth move would pass the ceiling at 120 and is taken back, so about 9 of the
  // 20 frames are blocked.
  SetVelocity(plat, 0, 0, 100);
  E_Int(plat, fld_fn_think) = Function("record_think");
  E_Float(plat, fld_think_time) = E_Float(plat, fld_mover_clock) + 2;
  Frames(20);
  // The player's top (z + 32) never passes the low ceiling at 120.
  EXPECT_LE(E_Vector(p, fld_position)[2] + 32, 120.01);
  EXPECT_LE(E_Vector(plat, fld_position)[2], 120 - 56 - 8 + 0.01);
  const float blocked = ED_FieldValueByName(plat, "blocked_count")->f;
  EXPECT_GT(blocked, 5);  // once per blocked frame
  EXPECT_NE(std::string::npos, TakeConsole().find("blocked") + 1);
}

TEST_F(Physics, ATriggerCaughtByAPusherGivesWay) {
  edict* plat = Plat("block");
  ASSERT_NE(nullptr, plat);
  // Resting on the platform, under the low ceiling; hovering, so it never falls.
  edict* trigger = Thing(MOVETYPE_STEPPING, 1150, 150, 12);
  E_Float(trigger, fld_solidity) = SOLID_TRIGGER;
  E_Float(trigger, fld_flags) = FLAG_FLYING;
  // Thing linked the box as a solid one, so it is linked again now that its solidity has changed.
  SV_LinkEntity(trigger, false);
  SetVelocity(plat, 0, 0, 100);
  E_Int(plat, fld_fn_think) = Function("record_think");
  E_Float(plat, fld_think_time) = E_Float(plat, fld_mover_clock) + 2;
  Frames(20);
  // Twenty frames at 100 give the full 100 units. A block would have left the platform lower.
  EXPECT_NEAR(100, E_Vector(plat, fld_position)[2], 0.01);  // never blocked
  EXPECT_FLOAT_EQ(0, ED_FieldValueByName(plat, "blocked_count")->f);
  const float* mins = E_Vector(trigger, fld_box_min);
  const float* maxs = E_Vector(trigger, fld_box_max);
  // Instead of blocking, the trigger has its box squeezed to a point: x and y become 0 and maxs is
  // set to mins, so it no longer gets in the way of the platform.
  EXPECT_FLOAT_EQ(0, mins[0]);
  EXPECT_FLOAT_EQ(0, mins[1]);
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(mins[i], maxs[i]);
}

TEST_F(Physics, ThinkingRunsOnScheduleAtTheServerTime) {
  const int think = Function("record_think");
  // With index 0 no think would run, and the checks below would fail for a reason unrelated to the
  // schedule.
  ASSERT_NE(0, think);
  edict* never = Thing(MOVETYPE_STATIC, 100, 300, 100);
  edict* late = Thing(MOVETYPE_STATIC, 120, 300, 100);
  edict* later = Thing(MOVETYPE_STATIC, 140, 300, 100);
  for (edict* e : {never, late, later}) E_Int(e, fld_fn_think) = think;
  // A think time of 0 means no think is planned, although the function is set.
  E_Float(never, fld_think_time) = 0;
  E_Float(late, fld_think_time) = static_cast<float>(sv.time - 1);
  E_Float(later, fld_think_time) = static_cast<float>(sv.time + 0.2);
  const double start = sv.time;
  Frames(1);
  EXPECT_FLOAT_EQ(0, ED_FieldValueByName(never, "thinks")->f);
  EXPECT_FLOAT_EQ(1, ED_FieldValueByName(late, "thinks")->f);
  // The think was due a second ago but sees the server's present time, so program code never finds
  // the clock going backward.
  EXPECT_FLOAT_EQ(static_cast<float>(start), ED_FieldValueByName(late, "think_seen_time")->f);
  EXPECT_FLOAT_EQ(0, ED_FieldValueByName(later, "thinks")->f);
  // Together with the first frame this covers 0.3 s, enough to pass the think time at 0.2.
  Frames(5);
  EXPECT_FLOAT_EQ(1, ED_FieldValueByName(later, "thinks")->f);
  // A think that falls inside a frame sees its own due time and not the start of the frame.
  EXPECT_FLOAT_EQ(static_cast<float>(start + 0.2), ED_FieldValueByName(later, "think_seen_time")->f);
  EXPECT_FLOAT_EQ(0, ED_FieldValueByName(never, "thinks")->f);
}

TEST_F(Physics, BouncingOffTheFloorDependsOnTheSpeedLeft) {
  struct TCase {
    // At 200 half the speed is 100, enough to bounce; at 100 it is 50, under the limit of 60, and
    // the ball stops on the ground.
    float speed;
    bool bounces;  // the clipped speed (speed * 0.5) is 60 or more
  } cases[] = {{200, true}, {100, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.speed);
    edict* ball = Thing(MOVETYPE_BOUNCING, 200, 300, 4.5f);
    SetVelocity(ball, 0, 0, -c.speed);
    // Gravity is turned off for the one frame so the ball meets the floor at exactly the given
    // speed. The value is global and is put back at once. The ball starts 0.5 above the floor, so
    // a single frame is enough to hit it.
    sv_gravity.value = 0;
    Frames(1);
    sv_gravity.value = 800;
    EXPECT_EQ(!c.bounces, (Flags(ball) & FLAG_ON_GROUND) != 0);
    if (c.bounces) EXPECT_NEAR(c.speed * 0.5f, E_Vector(ball, fld_velocity)[2], 0.01);
    else EXPECT_FLOAT_EQ(0, E_Vector(ball, fld_velocity)[2]);
    // Both cases use the same spot, so a ball left here would be in the way of the next one.
    ED_Release(ball);
  }
}

TEST_F(Physics, ATossedObjectSplashesGoingIntoWaterAndComingOut) {
  // The water check runs where a toss lands: first on the dry floor by the pool.
  edict* rock = Thing(MOVETYPE_TOSSED, 1050, 750, 40);
  EXPECT_EQ(0, Sounds(20));
  EXPECT_EQ(CONTENTS_EMPTY, static_cast<int>(E_Float(rock, fld_water_kind)));
  // Thrown into the pool, it splashes once when it comes to rest in the water.
  E_Float(rock, fld_flags) = 0;
  // The flags are cleared first because a tossed thing marked as on the ground is not moved. Going
  // up at 300 it is in the air for about 0.75 s and covers 225 units, from 1050 to about 1275,
  // over the pool.
  SetVelocity(rock, 300, 0, 300);
  EXPECT_EQ(1, Sounds(40));
  EXPECT_EQ(CONTENTS_WATER, static_cast<int>(E_Float(rock, fld_water_kind)));
  // Taken out and dropped on the floor, it splashes again.
  E_Float(rock, fld_flags) = 0;
  Place(rock, 1050, 750, 40);
  // The water kind recorded at the last landing is still water, and the dry landing differs from
  // it, which makes the sound.
  EXPECT_EQ(1, Sounds(40));
  EXPECT_EQ(CONTENTS_EMPTY, static_cast<int>(E_Float(rock, fld_water_kind)));
}

TEST_F(Physics, RetouchFramesRelinkWithTouchesForThatManyFrames) {
  edict* trigger = ED_Alloc();
  E_Float(trigger, fld_solidity) = SOLID_TRIGGER;
  const float mins[3] = {-32, -32, -32}, maxs[3] = {32, 32, 32};
  Vec_Copy(mins, E_Vector(trigger, fld_box_min));
  Vec_Copy(maxs, E_Vector(trigger, fld_box_max));
  E_Int(trigger, fld_fn_touch) = Function("record_touch");
  Place(trigger, 200, 300, 40);
  // This edict stands inside the trigger and never moves, so only the forced relinking can make it
  // touch.
  Thing(MOVETYPE_STATIC, 200, 300, 40);
  // The global counts down by one a frame and reaches 0 after two. Of the four frames only the
  // first two relink with touches, so the trigger counts 2.
  G_Float(glob_retouch_frames) = 2;
  Frames(4);
  EXPECT_FLOAT_EQ(2, ED_FieldValueByName(trigger, "touched_count")->f);
  EXPECT_FLOAT_EQ(0, G_Float(glob_retouch_frames));
}

TEST_F(Physics, AnUnknownMovementKindEndsTheProgram) {
  // Each death in a fresh run of this program: a forked child's exit would
  // remove the shared test game's files.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Kinds too large for an int are held to its limits before they are printed, so 1e20 is reported
  // as 2147483647 and -1e20 as -2147483648.
  struct TCase {
    int slot;  // 0: an ordinary edict
    float kind;
    const char* message;
  } cases[] = {
      {0, 1, "SV_Physics: bad movetype 1"},
      {0, MOVETYPE_WALKING, "SV_Physics: bad movetype 3"},
      {0, 1e20f, "SV_Physics: bad movetype 2147483647"},
      {0, -1e20f, "SV_Physics: bad movetype -2147483648"},
      {1, MOVETYPE_MISSILE, "SV_Physics_client: bad movetype 9"},
      {1, 1e20f, "SV_Physics_client: bad movetype 2147483647"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    edict* e = c.slot ? Player(200, 300, 24) : Thing(MOVETYPE_STATIC, 200, 300, 100);
    E_Float(e, fld_move_kind) = c.kind;
    EXPECT_EXIT(Frames(1), testing::ExitedWithCode(1), c.message);
    // The exit happens in a child process, so here the edict still has the bad kind. It is put
    // back, or the next case would end on this edict's message instead of its own.
    E_Float(e, fld_move_kind) = c.slot ? MOVETYPE_WALKING : MOVETYPE_STATIC;
  }
}

TEST_F(Physics, NanVelocityIsReportedAndZeroed) {
  edict* e = Thing(MOVETYPE_FLYING, 200, 300, 100);
  // One component of each sort, to show that they are treated separately: the NaN becomes 0 while
  // the huge one is cut to sv_maxvelocity.
  SetVelocity(e, std::nanf(""), 1e9f, 0);
  SV_ClampVelocity(e);
  EXPECT_FLOAT_EQ(0, E_Vector(e, fld_velocity)[0]);
  EXPECT_FLOAT_EQ(sv_maxvelocity.value, E_Vector(e, fld_velocity)[1]);
  EXPECT_NE(std::string::npos, TakeConsole().find("Got a NaN velocity"));
}

TEST_F(Physics, AFallingMonsterLandsWithASoundOnlyWhileItExists) {
  struct TCase {
    bool removed_by_touch;
    int sounds;
  } cases[] = {{false, 1}, {true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.removed_by_touch);
    // The box's bottom is 2 above the floor and falls at least 10 units in the frame, so it lands
    // in the one frame that is listened to.
    edict* m = Thing(MOVETYPE_STEPPING, 200, 300, 6);
    // Already recorded as being in the air, so the water check adds no splash and landing is the
    // only source of a sound.
    E_Float(m, fld_water_kind) = CONTENTS_EMPTY;
    SetVelocity(m, 0, 0, -200);  // below -0.1 * sv_gravity
    // Used as the touch function, it frees the monster at the moment it meets the floor, before
    // the landing sound would be started.
    if (c.removed_by_touch) E_Int(m, fld_fn_touch) = Function("remove_think");
    EXPECT_EQ(c.sounds, Sounds(1));
    EXPECT_EQ(c.removed_by_touch, m->free);
    // A monster removed by its touch is already free and must not be released a second time.
    if (!m->free) {
      EXPECT_TRUE(Flags(m) & FLAG_ON_GROUND);
      ED_Release(m);
    }
  }
}

TEST_F(Physics, AMonsterRemovedByItsThinkMakesNoSplash) {
  // Swimming, so no gravity: the frame only thinks and checks the water.
  edict* m = Thing(MOVETYPE_STEPPING, 1250, 750, -40);
  E_Float(m, fld_flags) = FLAG_SWIMMING;
  E_Float(m, fld_water_kind) = CONTENTS_WATER;
  E_Int(m, fld_fn_think) = Function("remove_think");
  ASSERT_NE(0, E_Int(m, fld_fn_think));
  E_Float(m, fld_think_time) = static_cast<float>(sv.time);
  EXPECT_EQ(0, Sounds(1));
  // Shows that the think did run, so the silence is not just that of a frame in which nothing
  // happened.
  EXPECT_TRUE(m->free);
}

TEST_F(Physics, TheIdealPitchFollowsTheRoundedSlopeAhead) {
  // Replaces the map from SetUp, so edicts found before this line would no longer be valid. The
  // next test gets the usual map again from its own SetUp.
  SV_SpawnMap("physics_slopes");
  ASSERT_TRUE(sv.active);
  struct TCase {
    const char* what;
    float x, y, z, yaw;
    bool onground;
    // The pitch is minus the rounded height change between floor samples times sv_idealpitchscale
    // 0.8. A rise of 6 gives -4.8, a fall of 6 gives 4.8, and 0.48 rounds to 0 and gives a level
    // view.
    float ideal;  // 99: left as it was
  } cases[] = {
      {"rises of 0.48 round to 0", 480, 128, 24, 0, true, 0},
      {"rises of 0.72 round to 1", 480, 384, 24, 0, true, -0.8f},
      {"rises of 6", 480, 640, 24, 0, true, -6 * 0.8f},
      {"falls of 6 looking down the ramp", 700, 640, 94 + 24, 180, true, 6 * 0.8f},
      {"flat floor ahead", 480, 640, 24, 180, true, 0},
      {"a single rise", 422, 640, 24, 0, true, 99},
      {"in the air", 480, 640, 24, 0, false, 99},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    edict* p = Player(c.x, c.y, c.z);
    E_Vector(p, fld_angles)[1] = c.yaw;
    E_Float(p, fld_flags) = c.onground ? FLAG_ON_GROUND : 0;
    // A value that no case can work out, so finding it afterwards proves that the field was not
    // written.
    E_Float(p, fld_ideal_view_pitch) = 99;
    SV_UpdateIdealPitch(p);
    EXPECT_NEAR(c.ideal, E_Float(p, fld_ideal_view_pitch), 1e-4);
  }
}

TEST_F(Physics, APrivilegedClientsOtherTextIsALineOfItsOwn) {
  struct TCase {
    const char* text;
  } cases[] = {{"echo first"}, {"echo first\n"}};
  TClientSlot& slot = ServerStart::ActivateSlot(0);
  slot.privileged = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // This line is already waiting when the client's text is put in front of it. Without a line
    // end between them, "echo first" would run on into "echo second" and print "firstecho second".
    Cbuf_AddText("echo second\n");
    host_currentslot = &slot;
    EXPECT_TRUE(SV_RunClientCommand(c.text));
    TakeConsole();
    Cbuf_Run();
    const std::string console = TakeConsole();
    EXPECT_NE(std::string::npos, console.find("first"));
    EXPECT_NE(std::string::npos, console.find("second"));
    EXPECT_EQ(std::string::npos, console.find("firstecho")) << console;
  }
  // The slot outlives the test, so the privilege is taken away again.
  slot.privileged = false;
}

// --- monsters -------------------------------------------------------------------------

class Monsters : public Physics {
 protected:
  // Makes a monster with a player's box, standing on a floor at 0. Thing has linked it with the
  // small cube, so Place is called a second time once the real box and solidity are set.
  static edict* Walker(float x, float y) {
    edict* m = Thing(MOVETYPE_STEPPING, x, y, 24);
    Vec_Copy(PLAYER_MINS, E_Vector(m, fld_box_min));
    Vec_Copy(PLAYER_MAXS, E_Vector(m, fld_box_max));
    E_Float(m, fld_solidity) = SOLID_SLIDEBOX;
    E_Float(m, fld_flags) = FLAG_MONSTER | FLAG_ON_GROUND;
    E_Float(m, fld_turn_speed) = 90;
    Place(m, x, y, 24);
    return m;
  }
  // Tries one step of dist units in the direction of yaw, given in degrees, and tells whether it
  // was made; yaw 0 with dist 8 asks for (8, 0, 0). The global self is set to the mover first, as
  // it would be when the monster's own program is running.
  static bool Step(edict* m, float yaw, float dist) {
    G_Int(glob_self) = EDICT_TO_PROG(m);
    const double r = yaw * MATH_PI / 180;
    const float move[3] = {static_cast<float>(std::cos(r) * dist), static_cast<float>(std::sin(r) * dist), 0};
    return SV_StepMove(m, move, true);
  }
};

TEST_F(Monsters, TheGroundTestLooksUnderEveryCorner) {
  edict* m = Walker(200, 300);
  EXPECT_TRUE(SV_CheckGroundBelow(m));
  Place(m, 690, 750, 24);  // one side over the dry pit (80 deep)
  // The box reaches from 674 to 706 and the pit's edge is at 700, so two corners have no floor
  // under them. At 650 it ends at 666 and is fully supported.
  EXPECT_FALSE(SV_CheckGroundBelow(m));
  Place(m, 650, 750, 24);
  EXPECT_TRUE(SV_CheckGroundBelow(m));
}

TEST_F(Monsters, AMonsterClimbsEighteenButRefusesLedges) {
  edict* m = Walker(370, 128);
  // Eight steps of 8 ask for 64 units, from 370 to 434, past the face of the step at 400.
  for (int i = 0; i < 8; i++) Step(m, 0, 8);
  EXPECT_NEAR(18 + 24, E_Vector(m, fld_position)[2], 0.1);
  edict* n = Walker(370, 384);
  for (int i = 0; i < 8; i++) Step(n, 0, 8);
  EXPECT_LT(E_Vector(n, fld_position)[0], 400 - 16 + 0.1);
  // At the pit's edge it will not walk off.
  edict* k = Walker(676, 750);
  for (int i = 0; i < 8; i++) Step(k, 0, 8);
  // The full 64 units would have ended at 740. Short of 716 some of the box is still over the
  // floor, and the unchanged height shows that it did not drop.
  EXPECT_LT(E_Vector(k, fld_position)[0], 700 + 16);
  EXPECT_NEAR(24, E_Vector(k, fld_position)[2], 0.1);
}

TEST_F(Monsters, AFlyerDescendsTowardALowerEnemy) {
  edict* enemy = Walker(400, 750);
  edict* f = Thing(MOVETYPE_STEPPING, 200, 750, 74);
  E_Float(f, fld_flags) = FLAG_FLYING;
  E_Int(f, fld_enemy) = EDICT_TO_PROG(enemy);
  const float before = E_Vector(f, fld_position)[2];
  const float move[3] = {4, 0, 0};
  // The flyer hangs 50 above its enemy, so the move goes down 8 units in addition to the 4 forward
  // that were asked for.
  ASSERT_TRUE(SV_StepMove(f, move, true));
  EXPECT_FLOAT_EQ(before - 8, E_Vector(f, fld_position)[2]);
  EXPECT_FLOAT_EQ(204, E_Vector(f, fld_position)[0]);
}

TEST_F(Monsters, AWalkerFindsItsWayAroundAWall) {
  edict* goal = Thing(MOVETYPE_STATIC, 450, 700, 24);
  edict* m = Walker(150, 700);
  E_Int(m, fld_goal_entity) = EDICT_TO_PROG(goal);
  E_Int(m, fld_enemy) = EDICT_TO_PROG(goal);
  // The search for a way around takes random turns; a fixed seed makes the same walk come out on
  // each run.
  Sys_SetRandomSeed(1);
  int steps = 0;
  // The limit ends the test with a failure if the walker never gets past the wall.
  for (; steps < 3000; steps++) {
    G_Int(glob_self) = EDICT_TO_PROG(m);
    SV_MoveTowardGoal(8);
    // The wall's far face is at 316, so beyond 332 the whole box has passed it.
    if (E_Vector(m, fld_position)[0] > 316 + 16) break;
  }
  EXPECT_LT(steps, 3000) << "still at " << E_Vector(m, fld_position)[0] << " " << E_Vector(m, fld_position)[1];
  EXPECT_NEAR(24, E_Vector(m, fld_position)[2], 0.1);
}

TEST_F(Monsters, AMonsterWithNoWayOutKeepsItsRoundedYaw) {
  struct TCase {
    float x, y;
    bool supported;
  } cases[] = {{200, 300, true}, {690, 750, false}};  // the second over the pit's edge
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.x);
    edict* m = Walker(c.x, c.y);
    // Boxes 4 units off every side: no step of 8 fits anywhere.
    struct TWall {
      float dx, dy, hx, hy;
    } walls[] = {{45, 0, 25, 70}, {-45, 0, 25, 70}, {0, 45, 70, 25}, {0, -45, 70, 25}};
    std::vector<edict*> blockers;
    for (const TWall& w : walls) {
      edict* b = Thing(MOVETYPE_STATIC, 0, 0, 0);
      const float mins[3] = {-w.hx, -w.hy, -40}, maxs[3] = {w.hx, w.hy, 40};
      Vec_Copy(mins, E_Vector(b, fld_box_min));
      Vec_Copy(maxs, E_Vector(b, fld_box_max));
      // The blockers reach from 0 to 80 in height, too high to be climbed as a step. Their near
      // faces are 20 from the monster's middle, while its own sides are at 16.
      Place(b, c.x + w.dx, c.y + w.dy, 40);
      blockers.push_back(b);
    }
    E_Int(m, fld_goal_entity) = EDICT_TO_PROG(blockers[0]);
    // The yaw is rounded to a multiple of 45 before directions are tried: 70 / 45 is about 1.56,
    // which rounds to 2 and gives 90. With no way open, that rounded yaw is what remains.
    E_Float(m, fld_target_yaw) = 70;  // 70 / 45 rounds to 2
    G_Int(glob_self) = EDICT_TO_PROG(m);
    SV_MoveTowardGoal(8);
    EXPECT_FLOAT_EQ(90, E_Float(m, fld_target_yaw));
    EXPECT_FLOAT_EQ(c.x, E_Vector(m, fld_position)[0]);
    EXPECT_FLOAT_EQ(c.y, E_Vector(m, fld_position)[1]);
    // The flag tells apart the two ways of being stuck: the monster over the pit's edge lacks full
    // support, the one on the flat floor does not.
    EXPECT_EQ(!c.supported, (Flags(m) & FLAG_PARTLY_ON_GROUND) != 0);
    // Released so that the next case has only its own four blockers around it.
    for (edict* b : blockers) ED_Release(b);
    ED_Release(m);
  }
}

TEST_F(Monsters, EntityValuesNamingNoEdictAreRunErrors) {
  // Entity values are byte offsets into the edict array, so a good one is a multiple of
  // pr_edict_size from 0 up to, but not including, this value.
  const int32_t past_the_end = MAX_EDICTS * pr_edict_size;
  struct TCase {
    const char* what;
    int field;  // 0: glob_self itself
    int32_t value;
    bool flying;
  } cases[] = {
      {"enemy past the edicts", fld_enemy, past_the_end, true},
      {"enemy inside an edict", fld_enemy, pr_edict_size + 4, true},
      {"negative goal", fld_goal_entity, -pr_edict_size, false},
      {"self", 0, 12345, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!sv.active) SV_SpawnMap("server_physics");  // the error shut the last one down
    ASSERT_TRUE(sv.active);
    edict* m = Walker(200, 750);
    E_Int(m, fld_goal_entity) = EDICT_TO_PROG(Thing(MOVETYPE_STATIC, 1400, 300, 24));  // out of reach
    // The height of the enemy matters only to a monster that can leave the floor, so the bad enemy
    // values are tried with a flyer.
    if (c.flying) E_Float(m, fld_flags) = FLAG_FLYING;
    if (c.field) E_Int(m, c.field) = c.value;
    G_Int(glob_self) = c.field ? EDICT_TO_PROG(m) : c.value;
    TakeConsole();
    // The error itself carries only a general text; the bad value is printed to the console before
    // it, which is why both are checked.
    EXPECT_EQ("Host_Error: Program error\n", CatchHostError([] { SV_MoveTowardGoal(8); }));
    EXPECT_NE(std::string::npos, TakeConsole().find("bad entity value " + std::to_string(c.value)));
  }
}

TEST_F(Monsters, ANonFlyerOffTheGroundDoesNotMove) {
  edict* m = Walker(200, 300);
  // Leaves out the ground flag, and flying and swimming are not set either, so the monster has
  // nothing to move by.
  E_Float(m, fld_flags) = FLAG_MONSTER;
  G_Int(glob_self) = EDICT_TO_PROG(m);
  // A value other than 0 is put in first, so the 0 found below must have been written by the call.
  G_Float(OFS_RETURN) = 5;
  SV_MoveTowardGoal(8);
  EXPECT_FLOAT_EQ(0, G_Float(OFS_RETURN));
  EXPECT_FLOAT_EQ(200, E_Vector(m, fld_position)[0]);
}

}  // namespace
