// Every builtin through a test program (tests/progs/server_builtins.ks) on a
// map of two rooms that cannot see each other (tests/maps/server_vis.kmap),
// with the run errors each can raise and the fatal errors of bad sounds.
#include "server_fixture.h"

#include <cmath>
#include <cstring>

using namespace ServerFixture;

namespace {

// Runs the engine's script builtins through small named functions of a test program, then checks
// the program's globals, the server's message buffers and the console text. SetUp spawns the map
// afresh, allocates an edict to act as self and drops the console text so far, so checks see the
// test's own output. Run turns a Host_Error into a string, empty on success, and ExpectRunError
// also looks for the reason on the console. A run error ends the game, so a test that goes on to
// another case calls SetUp again first.
TTestGame& Game() {
  // Constructed on the first call and then shared, so each SetUp only restarts the server on it.
  static TTestGame game("server_builtins", {"server_vis"});
  return game;
}

class Builtins : public testing::Test {
 protected:
  // Tests also call this by hand after a run error, so it has to work repeatedly without a
  // TearDown in between.
  void SetUp() override {
    SERVER_REQUIRE_GAME(Game());
    StartServerSide(Game(), 2);
    Host_ShutdownServer(false);
    SV_SpawnMap("server_vis");
    ASSERT_TRUE(sv.active);
    self = ED_Alloc();
    G_Int(glob_self) = EDICT_TO_PROG(self);
    TakeConsole();
  }
  // Frees the slots that Client activated, so a player of one test is not still active in the
  // next.
  void TearDown() override {
    for (int i = 0; i < svs.maxclients; i++) svs.clients[i].active = false;
  }

  // Runs a function of the test program; the Host_Error it ended in, if any.
  std::string Run(const char* name) {
    TFunction* f = ED_FunctionByName(name);
    EXPECT_NE(nullptr, f) << name;
    // EXPECT_NE does not stop the function, so a name the program lacks has to leave here, before
    // the pointer subtraction below. The text returned matches no result a test expects.
    if (!f) return "no function";
    // Set on each run, because a test may have pointed self at a player since SetUp.
    G_Int(glob_self) = EDICT_TO_PROG(self);
    // The interpreter takes a function's index, which is its distance from the start of the
    // function table.
    return CatchHostError([&] { PR_ExecuteProgram(static_cast<int>(f - pr_functions)); });
  }
  // A run error: "Program error" with the error's own text on the console.
  void ExpectRunError(const char* name, const char* text) {
    SCOPED_TRACE(name);
    EXPECT_EQ("Host_Error: Program error\n", Run(name));
    const std::string console = TakeConsole();
    EXPECT_NE(std::string::npos, console.find(text)) << console;
  }

  // Returns null for a name the program does not declare. F, V, S and E dereference the result, so
  // they need a declared name.
  static TCell* Global(const char* name) {
    TDef* d = ED_GlobalByName(name);
    return d ? &pr_globals[d->cell] : nullptr;
  }
  static float F(const char* name) { return Global(name)->f; }
  // Points at the first of three neighbouring cells in the live globals, so a later Run changes
  // what an earlier pointer shows.
  static const float* V(const char* name) { return &Global(name)->f; }
  static std::string S(const char* name) { return PR_GetString(Global(name)->i); }
  static edict* E(const char* name) { return PROG_TO_EDICT(Global(name)->i); }

  // Slot n's player, in the game, with a working message buffer.
  static edict* Client(int n, float x, float y) {
    TClientSlot& slot = ServerStart::ActivateSlot(n);
    // A value to recognise: SpawnParametersOfAClient expects the program to read this 55 back.
    slot.spawn_parms[0] = 55;
    edict* e = slot.entity;
    E_Float(e, fld_health) = 100;
    const float pos[3] = {x, y, 24};
    Vec_Copy(pos, E_Vector(e, fld_position));
    E_Vector(e, fld_eye_offset)[2] = 22;
    // Linking comes after the position is set, since it works out the entity's place in the world
    // from it.
    SV_LinkEntity(e, false);
    return e;
  }

  // Copies by length and not up to a terminator, because messages contain zero bytes. The copy is
  // not touched by later writes to the buffer.
  static std::string Bytes(const TSizeBuf& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data), static_cast<size_t>(buf.size));
  }

  // The edict that Run hands to the program as self. SetUp replaces it, so a pointer kept from
  // before a SetUp is stale.
  edict* self = nullptr;
};

TEST_F(Builtins, VectorMath) {
  ASSERT_EQ("", Run("test_vectors"));
  // Compared with a fixed tolerance because EXPECT_FLOAT_EQ allows only a few rounding steps,
  // which next to zero is almost nothing.
  EXPECT_NEAR(0, V("rv")[0], 1e-6);
  EXPECT_NEAR(1, V("rv")[1], 1e-6);
  EXPECT_NEAR(1, V("rv2")[2], 1e-6);
  EXPECT_FLOAT_EQ(13, F("rf"));
  EXPECT_FLOAT_EQ(225, F("rf2"));
  EXPECT_FLOAT_EQ(0, F("rf3"));
  ASSERT_EQ("", Run("test_normalize"));
  // 0.6 squared plus 0.8 squared is 0.36 + 0.64 = 1, so the result has length 1.
  EXPECT_FLOAT_EQ(0.6f, V("rv")[1]);
  EXPECT_FLOAT_EQ(0.8f, V("rv")[2]);
  EXPECT_FLOAT_EQ(0, V("rv2")[0]);
  ASSERT_EQ("", Run("test_angles"));
  EXPECT_FLOAT_EQ(270, V("rv")[0]);
  EXPECT_FLOAT_EQ(0, V("rv")[1]);
  EXPECT_FLOAT_EQ(45, V("rv2")[0]);
  EXPECT_FLOAT_EQ(45, V("rv2")[1]);
}

TEST_F(Builtins, Numbers) {
  ASSERT_EQ("", Run("test_rounding"));
  EXPECT_FLOAT_EQ(-3, F("rf"));
  EXPECT_FLOAT_EQ(3, F("rf2"));
  EXPECT_FLOAT_EQ(-200 + 20 + 3, F("rf3"));
  ASSERT_EQ("", Run("test_random"));
  // The three checks together say 0 <= rf < rf2 <= 1, which holds for differing random values
  // without fixing a seed.
  EXPECT_GE(F("rf"), 0);
  EXPECT_LE(F("rf2"), 1);
  EXPECT_LT(F("rf"), F("rf2"));
}

// In the expected vector text each number fills five characters with one decimal, and a space
// separates them: 3.3 gets two spaces of padding, -2.0 gets one.
TEST_F(Builtins, TextConversionsShareOneBuffer) {
  ASSERT_EQ("", Run("test_text"));
  EXPECT_FLOAT_EQ(2, F("rf3"));
  // Both results point at the one temporary string: the last value wins.
  EXPECT_EQ("'  1.0  -2.0   3.3'", S("rs"));
  EXPECT_EQ(S("rs"), S("rs2"));
  EXPECT_FLOAT_EQ(1, F("rf"));
  EXPECT_FLOAT_EQ(1, F("rf2"));
}

// Nothing is run here: the program stored these results while SetUp spawned the map, the only time
// precaching is allowed.
TEST_F(Builtins, PrecachingAtSpawn) {
  EXPECT_EQ("demon/dland2.wav", S("rs"));  // the argument comes back
  EXPECT_EQ("anything.dat", S("rs2"));
  int players = 0;
  for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
    players += Str_Compare(sv.model_precache[i], "progs/player.mdl") == 0;
  // Counting instead of searching makes a second entry for the same name show up as 2.
  EXPECT_EQ(1, players);
  EXPECT_STREQ("progs/flame.mdl", sv.model_precache[3]);
  EXPECT_NE(nullptr, sv.models[3]);
  EXPECT_STREQ("misc/talk.wav", sv.sound_precache[3]);
}

TEST_F(Builtins, PrecachingErrors) {
  ExpectRunError("test_precache_late", "Precache can only be done in spawn functions");
  SetUp();
  // Put back to loading by hand, so the call gets past the "only in spawn functions" error and
  // reaches the next check.
  sv.state = SS_LOADING;
  ExpectRunError("test_precache_bad", "Bad string");
  SetUp();
  sv.state = SS_LOADING;
  // Static because the precache table keeps the pointers themselves, which must stay valid after
  // the test body returns.
  static char names[MAX_SOUNDS][16];
  // Fills each slot from 1 up, so a new name finds no free one.
  for (int i = 1; i < MAX_SOUNDS; i++) {
    Str_Format(names[i], sizeof names[i], "s%d.wav", i);
    sv.sound_precache[i] = names[i];
  }
  ExpectRunError("test_precache_sound_many", "PF_precache_sound: overflow");
}

TEST_F(Builtins, EntitiesAreMadeFoundAndFreed) {
  ASSERT_EQ("", Run("test_spawn_and_find"));
  EXPECT_EQ(E("re"), E("re2"));
  // 100 - 8 - 1 = 91 is the low x edge of the box.
  EXPECT_FLOAT_EQ(100 - 8 - 1, V("rv")[0]);  // linked: the world box, widened by 1
  EXPECT_GE(F("rf"), 4);
  ASSERT_EQ("", Run("test_find_radius"));
  EXPECT_FLOAT_EQ(50, E_Vector(E("re"), fld_position)[0]);
  // The world edict, the first in the table, is how the program is told that nothing more was
  // found.
  EXPECT_EQ(sv.edicts, E("re2"));
  ASSERT_EQ("", Run("test_delete"));
  EXPECT_EQ(sv.edicts, E("re"));
  // A string value far outside the program's text, which the search has to refuse before reading
  // it.
  Global("bad_string")->i = 0x7ffffff0;
  ExpectRunError("test_find_null", "PF_Find: bad search string");
}

TEST_F(Builtins, ModelsAndBoxes) {
  ASSERT_EQ("", Run("test_setmodel"));
  const TModel* player = sv.models[SV_ModelIndex("progs/player.mdl")];
  ASSERT_NE(nullptr, player);
  EXPECT_FLOAT_EQ(player->mins[2], V("rv")[2]);
  EXPECT_FLOAT_EQ(player->maxs[2], V("rv2")[2]);
  EXPECT_FLOAT_EQ(static_cast<float>(SV_ModelIndex("progs/player.mdl")), F("rf"));
  ExpectRunError("test_setmodel_unknown", "no precache: progs/missing.mdl");
  SetUp();
  ExpectRunError("test_setsize_backwards", "backwards mins/maxs");
  SetUp();
  // The odd spelling is the engine's own text, and the search matches it letter for letter.
  ExpectRunError("test_unimplemented", "unimplemented bulitin");
}

TEST_F(Builtins, ErrorsReportAndEndTheGame) {
  ExpectRunError("test_error", "======SERVER ERROR in test_error:\nthings went wrong");
  SetUp();
  edict* doomed = self;
  ExpectRunError("test_object_error", "======OBJECT ERROR in test_object_error:\nthis one");
  EXPECT_FALSE(sv.active);
  (void)doomed;
}

TEST_F(Builtins, ConsoleDumpsAndTracing) {
  ASSERT_EQ("", Run("test_print_edicts"));
  const std::string console = TakeConsole();
  EXPECT_NE(std::string::npos, console.find("break statement"));
  EXPECT_NE(std::string::npos, console.find("info_marker"));
  EXPECT_NE(std::string::npos, console.find("entities"));
  EXPECT_NE(std::string::npos, console.find("STORE_F"));  // traced
  // Tracing is a global switch, so it has to be off again or later runs would print their
  // instructions too.
  EXPECT_FALSE(pr_trace);
}

TEST_F(Builtins, TracesAndContents) {
  ASSERT_EQ("", Run("test_traceline"));
  // The trace stops half way, at height 0, on a plane whose normal points straight up, so it
  // struck the floor. Traces stop slightly short of a surface, hence the tolerances.
  EXPECT_NEAR(0.5, F("rf"), 0.01);
  EXPECT_NEAR(0, V("rv")[2], 0.05);
  EXPECT_FLOAT_EQ(1, V("rv2")[2]);
  EXPECT_EQ(sv.edicts, E("re"));
  EXPECT_FLOAT_EQ(1, F("rf2"));
  EXPECT_FLOAT_EQ(0, F("rf3"));
  ASSERT_EQ("", Run("test_contents"));
  EXPECT_FLOAT_EQ(CONTENTS_EMPTY, F("rf"));
  EXPECT_FLOAT_EQ(CONTENTS_SOLID, F("rf2"));
}

TEST_F(Builtins, FloorsAndSteps) {
  E_Float(self, fld_solidity) = SOLID_SLIDEBOX;
  ASSERT_EQ("", Run("test_drop_to_floor"));
  EXPECT_FLOAT_EQ(1, F("rf"));
  // The trace test finds the floor at height 0, so the entity comes to rest with its origin 24
  // above it.
  EXPECT_NEAR(24, V("rv")[2], 0.05);
  EXPECT_FLOAT_EQ(FLAG_ON_GROUND, F("rf2"));
  EXPECT_FLOAT_EQ(1, F("rf3"));
  ASSERT_EQ("", Run("test_walk_move"));
  EXPECT_FLOAT_EQ(0, F("rf"));
  EXPECT_FLOAT_EQ(1, F("rf2"));
  EXPECT_NEAR(138, V("rv")[0], 0.01);
}

// Whatever the program stores where the engine expects an edict, the engine
// reads a defined edict or raises the run error.
TEST_F(Builtins, ProgramValuesAreCheckedBeforeUse) {
  // In order: one record before the world, an offset inside a record, the first record past the
  // last edict, and the two extremes of the integer range.
  const int32_t bad[] = {-pr_edict_size, 3, sv.num_edicts * pr_edict_size, INT32_MAX, INT32_MIN};
  for (int32_t v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(PR_IsEdictValue(v));
    EXPECT_EQ(sv.edicts, PR_EdictOrWorld(v));
  }
  EXPECT_EQ(self, PR_EdictOrWorld(EDICT_TO_PROG(self)));
  EXPECT_EQ(self, PR_CheckedEdict(EDICT_TO_PROG(self)));

  // The step of a walk along a yaw, shared by the builtin and the chase.
  float step[3];
  // Yaw 90 points along y, so the 10 units land in step[1], and the height never changes.
  SV_StepVector(90, 10, step);
  EXPECT_NEAR(0, step[0], 1e-4);
  EXPECT_NEAR(10, step[1], 1e-4);
  EXPECT_EQ(0, step[2]);

  // The run error ends the game, so it comes last.
  EXPECT_EQ("Host_Error: Program error\n", CatchHostError([] { PR_CheckedEdict(3); }));
  EXPECT_NE(std::string::npos, TakeConsole().find("bad entity value 3"));
}

TEST_F(Builtins, TurningAndChasing) {
  ASSERT_EQ("", Run("test_change_yaw"));
  EXPECT_NEAR(30, F("rf"), 0.01);   // capped at the turn speed
  EXPECT_NEAR(350, F("rf2"), 0.01);  // the short way round
  edict* marker = E("marker");
  const float goal[3] = {200, 200, 24};
  Vec_Copy(goal, E_Vector(marker, fld_position));  // a goal in this room
  SV_LinkEntity(marker, false);
  E_Float(self, fld_solidity) = SOLID_SLIDEBOX;
  ASSERT_EQ("", Run("test_move_to_goal"));
  // The sum must pass 188, a gain of 60 over a start at 64, 64. Adding x and y accepts progress
  // towards the goal along either axis.
  EXPECT_GT(V("rv")[0] + V("rv")[1], 64 + 64 + 60);
}

TEST_F(Builtins, AimPicksATargetNearTheLineOfFire) {
  // A limit on the cosine of the angle. The target lies 100 ahead, 20 aside and 20 up, so its
  // distance is about 103.9 and the cosine 100 / 103.9 = 0.96, which passes 0.9.
  Cvar_Set("sv_aim", "0.9");
  const float pos[3] = {128, 128, 24};
  Vec_Copy(pos, E_Vector(self, fld_position));
  edict* target = ED_Alloc();
  E_Float(target, fld_damage_mode) = 2;
  E_Float(target, fld_solidity) = SOLID_SLIDEBOX;
  const float tpos[3] = {228, 148, 44}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
  Vec_Copy(tpos, E_Vector(target, fld_position));
  Vec_Copy(mins, E_Vector(target, fld_box_min));
  Vec_Copy(maxs, E_Vector(target, fld_box_max));
  SV_LinkEntity(target, false);
  ASSERT_EQ("", Run("test_aim"));
  // Only the height is corrected. The 20 units aside are left out, so the direction is 100 ahead
  // and 20 up over a length of about 102, roughly 0.98 and 0.20.
  const float len = std::sqrt(100.0f * 100 + 20 * 20);
  EXPECT_NEAR(100 / len, V("rv")[0], 1e-4);
  EXPECT_NEAR(0, V("rv")[1], 1e-4);
  EXPECT_NEAR(20 / len, V("rv")[2], 1e-4);
  // Console variables outlive the test, so the wider limit must not stay set.
  Cvar_Set("sv_aim", "1.0");
}

TEST_F(Builtins, CheckClientSeesOnlyAcrossVisibleLeaves) {
  edict* player = Client(0, 128, 128);
  // The first point shares the player's room and the second lies in the other one.
  const float here[3] = {64, 64, 24}, there[3] = {640, 128, 24};
  Vec_Copy(here, E_Vector(self, fld_position));
  ASSERT_EQ("", Run("test_check_client"));
  EXPECT_EQ(player, E("re"));
  EXPECT_EQ(player, E("re2"));  // the same candidate within 0.1 s
  Vec_Copy(there, E_Vector(self, fld_position));
  ASSERT_EQ("", Run("test_check_client"));
  EXPECT_EQ(sv.edicts, E("re"));
  E_Float(player, fld_health) = 0;  // the dead are not seen
  Vec_Copy(here, E_Vector(self, fld_position));
  // Steps past the 0.1 s for which a candidate is kept, so the player is judged again.
  sv.time += 1;
  ASSERT_EQ("", Run("test_check_client"));
  EXPECT_EQ(sv.edicts, E("re"));
}

TEST_F(Builtins, SoundsGoIntoTheDatagram) {
  SV_ResetDatagram();
  ASSERT_EQ("", Run("test_sound"));
  ASSERT_GT(sv.datagram.size, 0);
  EXPECT_EQ(svc_sound, sv.datagram.data[0]);
  EXPECT_EQ(SF_VOLUME | SF_ATTENUATION, sv.datagram.data[1]);
  EXPECT_EQ(128, sv.datagram.data[2]);  // round(0.5 * 255)
  SV_ResetDatagram();
  ASSERT_EQ("", Run("test_sound_unknown"));
  // An unknown sound is only reported on the console. As nothing was written, the particle message
  // below starts at byte 0.
  EXPECT_EQ(0, sv.datagram.size);
  EXPECT_NE(std::string::npos, TakeConsole().find("SV_StartSound: never/there.wav not precacheed"));
  ASSERT_EQ("", Run("test_particle"));
  EXPECT_EQ(svc_particle, sv.datagram.data[0]);
}

using BuiltinsDeathTest = Builtins;

TEST_F(BuiltinsDeathTest, BadSoundParametersAreFatal) {
  // This style starts the test binary again for each death test, so the child does its own SetUp
  // instead of inheriting a forked server.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message shows the volume after scaling to a byte: 510 is 2 * 255.
  EXPECT_EXIT(Run("test_sound_volume"), testing::ExitedWithCode(1), "SV_StartSound: volume = 510");
  EXPECT_EXIT(Run("test_sound_channel"), testing::ExitedWithCode(1), "SV_StartSound: channel = 9");
  EXPECT_EXIT(Run("test_sound_attenuation"), testing::ExitedWithCode(1), "SV_StartSound: attenuation = 5");
}

TEST_F(Builtins, RawMessagesToEveryDestination) {
  SV_ResetDatagram();
  ASSERT_EQ("", Run("test_messages"));
  const int marker = NUM_FOR_EDICT(E("marker"));
  // The length 14 is spelled out because the literal holds zero bytes and would otherwise end at
  // the first. The marker's number follows low byte first: 300 would be 44, then 1.
  const std::string expected = std::string("\xff\xff\xfe\xff\x00\x00\x01\x00\x0f\x00\xc0hi\x00", 14) +
                               static_cast<char>(marker & 255) + static_cast<char>(marker >> 8);
  EXPECT_EQ(expected, Bytes(sv.datagram));
  edict* player = Client(0, 128, 128);
  self = player;
  const int before = svs.clients[0].message.size;
  ASSERT_EQ("", Run("test_message_to_client"));
  EXPECT_EQ(before + 1, svs.clients[0].message.size);
  ASSERT_EQ("", Run("test_message_reliable"));
  // Looks only at the last byte, since the buffer may already hold earlier messages.
  EXPECT_EQ(27, sv.reliable_datagram.data[sv.reliable_datagram.size - 1]);
  const int signon = sv.signon.size;
  ASSERT_EQ("", Run("test_message_signon"));
  EXPECT_EQ(signon + 1, sv.signon.size);
  ExpectRunError("test_message_not_client", "WriteDest: not a client");
  SetUp();
  ExpectRunError("test_message_bad_destination", "WriteDest: bad destination");
}

TEST_F(Builtins, PrintsReachClientsOrTheConsole) {
  edict* player = Client(0, 128, 128);
  self = player;
  // Developer prints reach the console only while this is set, and it is cleared again right after
  // the run.
  Cvar_Set("developer", "1");
  ASSERT_EQ("", Run("test_prints"));
  Cvar_Set("developer", "0");
  const std::string bytes = Bytes(svs.clients[0].message);
  EXPECT_NE(std::string::npos, bytes.find(std::string(1, svc_print) + "all of you\n"));
  EXPECT_NE(std::string::npos, bytes.find(std::string(1, svc_print) + "just you\n"));
  EXPECT_NE(std::string::npos, bytes.find(std::string(1, svc_centerprint) + "centre\n"));
  const std::string console = TakeConsole();
  // Printing to a non-client only warns, while sending it a command, as at the end of this test,
  // is a run error.
  EXPECT_NE(std::string::npos, console.find("tried to sprint to a non-client"));
  EXPECT_NE(std::string::npos, console.find("for developers"));
  ASSERT_EQ("", Run("test_stuff"));
  EXPECT_NE(std::string::npos, Bytes(svs.clients[0].message).find(std::string(1, svc_stufftext) + "echo stuffed\n"));
  ExpectRunError("test_stuff_not_client", "Parm 0 not a client");
}

TEST_F(Builtins, LightStylesOutsideTheRangeAreIgnored) {
  Client(0, 128, 128);
  ASSERT_EQ("", Run("test_light_style"));
  EXPECT_STREQ("abc", sv.lightstyles[3]);
  // The literal is split after \x03 because a hex escape takes every hex digit that follows, and
  // a, b and c are hex digits.
  EXPECT_NE(std::string::npos, Bytes(svs.clients[0].message).find(std::string(1, svc_lightstyle) + "\x03" "abc"));
  EXPECT_NE(std::string::npos, TakeConsole().find("style 70"));
}

TEST_F(Builtins, StaticEntitiesAndSoundsGoIntoTheSignon) {
  // Spawning the map has already written to the signon, so only the bytes added after this point
  // are compared.
  const int before = sv.signon.size;
  ASSERT_EQ("", Run("test_static"));
  const std::string bytes = Bytes(sv.signon).substr(static_cast<size_t>(before));
  // The exact total also shows that the sound that was not precached left nothing behind.
  ASSERT_EQ(14u + 10u, bytes.size());
  EXPECT_EQ(svc_spawnstatic, bytes[0]);
  EXPECT_EQ(svc_spawnstaticsound, bytes[14]);
  // The sound record starts at byte 14, so its volume is at 22 and its attenuation at 23. 0.5 *
  // 255 rounds to 128 and 3 * 64 is 192; the cast keeps both from reading as negative.
  EXPECT_EQ(128, static_cast<unsigned char>(bytes[22]));  // volume 0.5
  EXPECT_EQ(192, static_cast<unsigned char>(bytes[23]));  // attenuation 3
  EXPECT_NE(std::string::npos, TakeConsole().find("no precache: never/there.wav"));
}

TEST_F(Builtins, FullSharedBuffersRaiseRunErrorsInsteadOfEndingTheProgram) {
  struct TCase {
    TSizeBuf* buffer;
    // Bytes left free in the buffer before the function runs.
    int room;
    const char* function;
  };
  const TCase cases[] = {
      {&sv.signon, 0, "test_message_signon"},
      {&sv.signon, 5, "test_static"},  // a static entity takes 14 bytes
      {&sv.datagram, 1, "test_messages"},
      {&sv.reliable_datagram, 0, "test_message_reliable"},
  };
  for (const TCase& c : cases) {
    // Has to come before the size is set, because spawning the map writes to these buffers itself.
    SetUp();
    c.buffer->size = c.buffer->capacity - c.room;
    ExpectRunError(c.function, "WriteDest: no room for");
    // A refused write must not have moved the size past the end.
    EXPECT_LE(c.buffer->size, c.buffer->capacity);
  }
}

TEST_F(Builtins, EntityValuesThatNameNoEdictAreRunErrors) {
  const int beyond = sv.num_edicts * pr_edict_size;
  // The last value lies inside the table but four bytes into a record, so a range check alone
  // would let it through.
  const int values[] = {beyond, 0x7ffffff0, -pr_edict_size, pr_edict_size + 4};
  const char* functions[] = {"test_print_edicts", "test_messages", "test_message_not_client", "test_stuff_not_client"};
  for (int value : values) {
    for (const char* function : functions) {
      SCOPED_TRACE(value);
      SetUp();
      // Set after SetUp, since spawning the map gives the marker a valid value again.
      Global("marker")->i = value;
      ExpectRunError(function, "bad entity value");
    }
  }
}

TEST_F(Builtins, DamageFromAnEntityValueThatNamesNoEdictComesFromTheWorld) {
  edict* player = Client(0, 128, 128);
  E_Float(player, fld_damage_taken) = 5;
  E_Int(player, fld_damage_source) = 0x7ffffff0;
  std::uint8_t data[MAX_DATAGRAM];
  TSizeBuf msg{};
  msg.data = data;
  msg.capacity = sizeof data;
  SV_WriteClientState(player, &msg);
  ASSERT_GE(msg.size, 8);
  EXPECT_EQ(svc_damage, data[0]);
  EXPECT_EQ(5, data[2]);
  // The OR of the bytes is zero only if each of them is zero.
  EXPECT_EQ(0, data[3] | data[4] | data[5] | data[6] | data[7]);  // the world's centre
}

TEST_F(Builtins, VariablesAndLocalCommands) {
  const int queued = Cbuf_Size();
  ASSERT_EQ("", Run("test_cvars"));
  EXPECT_FLOAT_EQ(42.5f, F("rf"));
  EXPECT_FLOAT_EQ(0, F("rf2"));
  // The command is only queued while the program runs: the buffer grows by exactly its text.
  EXPECT_EQ(queued + static_cast<int>(std::strlen("echo local\n")), Cbuf_Size());
  // Empties the queue so that the text does not run in, or get counted by, a later test.
  Cbuf_Run();
}

TEST_F(Builtins, ChangeLevelQueuesOneCommandAndRefusesInjection) {
  Cbuf_Run();
  ASSERT_EQ("", Run("test_change_level"));
  // The queue was emptied first, so this exact length means one command and nothing beside it.
  EXPECT_EQ(static_cast<int>(std::strlen("changelevel next_map\n")), Cbuf_Size());
  Cbuf_Run();  // there is no such map: the level just ends
  EXPECT_NE(std::string::npos, TakeConsole().find("Couldn't spawn server maps/next_map.bsp"));
  SetUp();
  ExpectRunError("test_change_level_injection", "ChangeLevel: bad map name");
  SetUp();
  ExpectRunError("test_change_level_quote", "ChangeLevel: bad map name");
  // A refused name must leave nothing in the queue, not even the start of a command.
  EXPECT_EQ(0, Cbuf_Size());
}

TEST_F(Builtins, SpawnParametersOfAClient) {
  self = Client(0, 128, 128);
  ASSERT_EQ("", Run("test_spawn_parms"));
  EXPECT_FLOAT_EQ(55, F("rf"));
  // Gives self a plain edict again, which belongs to no client slot.
  SetUp();
  ExpectRunError("test_spawn_parms_not_client", "Entity is not a client");
}

}  // namespace
