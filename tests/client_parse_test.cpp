// The client's reading of server messages: what each record does to the
// client state, the trace, and the refusal of every index, count and record
// a server could get wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "cvar.h"
#include "net.h"
#include "protocol.h"
#include "support/client_harness.h"
#include "support/fixtures.h"

using ClientTest::Parse;
using ClientTest::TMessage;

namespace {

// Tests build server messages byte by byte in a TMessage and pass them to Parse, which returns an
// empty string or the text of the Host_Error that ended the game. What a message changed is then
// read from the globals cl, cls and cl_entities. SetUp connects at signon 0; tests that need
// models, players or entities call EnterLevel first, since a serverinfo sets the ranges that later
// records are checked against.
class Parsing : public testing::Test {
 protected:
  void SetUp() override { ClientTest::Connect(0); }
  // A level with two players and a few models, ready for updates.
  void EnterLevel() {
    // Model numbers start at 1, so the map is 1, the player 2 and the rocket 3. The final 2 is the
    // number of players: slots 0 and 1 exist. A failed ASSERT returns from EnterLevel alone, and
    // the calling test goes on.
    ASSERT_EQ("", Parse(ClientTest::ServerInfo({"maps/test.bsp", "progs/player.mdl", "progs/rocket.mdl"},
                                               {"weapons/r_exp3.wav"}, 2)));
    // One stage short of the end, so that the first entity update can complete the signon by
    // raising it to 4.
    cls.signon = 3;
  }
};

TEST_F(Parsing, ServerInfoSetsUpTheLevel) {
  std::string printed;
  ASSERT_EQ("", ClientTest::ParseCapturing(ClientTest::ServerInfo({"maps/test.bsp", "progs/player.mdl"}, {"a.wav"}, 8),
                                           &printed));
  EXPECT_EQ(8, cl.maxclients);
  EXPECT_NE(nullptr, cl.scores);
  EXPECT_STREQ("Test Level", cl.levelname);
  EXPECT_STREQ("progs/player.mdl", cl_modelnames[2]);
  EXPECT_EQ(ClientTest::StandInModel("maps/test.bsp"), cl.worldmodel);
  // Entity 0 is the world itself and takes the first model in the list.
  EXPECT_EQ(cl.worldmodel, cl_entities[0].model);
  EXPECT_NE(std::string::npos, printed.find("\x02Test Level\n")) << printed;
  EXPECT_NE(std::string::npos, printed.find("\x1d\x1e\x1e")) << printed;
}

TEST_F(Parsing, UnacceptableServerInfoIsReportedAndTheRestIgnored) {
  struct TCase {
    TMessage message;
    const char* printed;
  };
  TMessage version;
  // The message stops after the version number, so the client must give up there: reading on for
  // the player count would run off the end.
  version.Byte(svc_serverinfo).Long(14);
  // Names are numbered from 1, so a list of MAX_MODELS names would need the index MAX_MODELS, one
  // past the end of a table of that size. The sound list is built in the same way.
  std::vector<std::string> many(MAX_MODELS, "m.mdl");
  std::vector<std::string> sounds(MAX_SOUNDS, "s.wav");
  TCase cases[] = {
      {version, "Server returned version 14, not 15"},
      {ClientTest::ServerInfo({"maps/a.bsp"}, {}, 0), "Bad maxclients (0) from server"},
      {ClientTest::ServerInfo({"maps/a.bsp"}, {}, 33), "Bad maxclients (33) from server"},
      {ClientTest::ServerInfo(many, {}, 1), "Server sent too many model precaches"},
      {ClientTest::ServerInfo({"maps/a.bsp"}, sounds, 1), "Server sent too many sound precaches"},
      {ClientTest::ServerInfo({"maps/a.bsp", "progs/missing.mdl"}, {}, 1), "Model progs/missing.mdl not found"},
      {ClientTest::ServerInfo({"maps/a.bsp", "../../etc/passwd"}, {}, 1), "Model ../../etc/passwd not found"},
      {ClientTest::ServerInfo({"maps/a.bsp", "/abs.mdl"}, {}, 1), "Model /abs.mdl not found"},
      {ClientTest::ServerInfo({"maps/a.bsp", "c:x.mdl"}, {}, 1), "Model c:x.mdl not found"},
  };
  for (TCase& c : cases) {
    // An earlier case may have left part of a level behind, and the worldmodel check below needs a
    // client that starts without one.
    ClientTest::Connect(0);
    c.message.Byte(svc_nop);
    std::string printed;
    // A refused serverinfo is no Host_Error: Parse still returns an empty string and the reason
    // goes to the console, so both are checked.
    EXPECT_EQ("", ClientTest::ParseCapturing(c.message, &printed)) << c.printed;
    EXPECT_NE(std::string::npos, printed.find(c.printed)) << printed;
    EXPECT_EQ(nullptr, cl.worldmodel) << c.printed;
  }
}

TEST_F(Parsing, UnsafeSoundNamesAreNotLoaded) {
  std::vector<std::string> loaded;
  // The lambda has to be free of captures to serve as a plain function hook, so it reaches the
  // local list through this static pointer.
  static std::vector<std::string>* record = nullptr;
  record = &loaded;
  cl_hooks.precachesound = [](const char* name) -> sfx_t* {
    record->push_back(name);
    return nullptr;
  };
  std::string printed;
  ClientTest::ParseCapturing(ClientTest::ServerInfo({"maps/a.bsp"}, {"ok.wav", "../up.wav", "x:y.wav"}, 1), &printed);
  // The hook is global and its pointer leads to a local of this test. Left in place, it would
  // write to a dead vector at the next serverinfo.
  cl_hooks.precachesound = [](const char*) -> sfx_t* { return nullptr; };
  EXPECT_EQ(std::vector<std::string>{"ok.wav"}, loaded);
  // A refused sound name costs that sound alone. A refused model name, as in the test above, stops
  // the whole level.
  EXPECT_NE(nullptr, cl.worldmodel);
}

TEST_F(Parsing, TruncatedServerInfoEndsTheGame) {
  TMessage m = ClientTest::ServerInfo({"maps/a.bsp"}, {}, 1);
  // Shortening the size leaves the serverinfo without its last three bytes. Reading past the end
  // marks the message as failed, and that ends the game.
  m.buf.size -= 3;
  EXPECT_EQ("Host_Error: CL_ParseServerMessage: Bad server message\n", Parse(m));
}

TEST_F(Parsing, TraceNamesEveryRecord) {
  EnterLevel();
  TMessage m;
  m.Byte(svc_time).Float(1.0f);
  TClientData d;
  // The writer puts the svc_clientdata type byte in by itself, which is why no Byte call comes
  // before it.
  PROTO_WriteClientData(&m.buf, d);
  // EU_SIGNAL marks the byte as an entity update instead of a record type. With no other bit set,
  // the entity number is all that follows.
  m.Byte(EU_SIGNAL).Byte(1);
  m.Byte(EU_SIGNAL).Byte(2);
  Fixtures::RunCommands("cl_shownet 2\n");
  const std::string printed = Fixtures::CaptureConsole([&] { Parse(m); });
  // The variable keeps its value between tests, so it has to be put back or later captures would
  // contain the trace.
  Fixtures::RunCommands("cl_shownet 0\n");
  // The numbers are byte offsets. A type byte and a float take 0 to 4, the client data 5 to 20,
  // and the two updates two bytes each, so the message ends at 25.
  EXPECT_EQ("------------------\n  0:svc_time\n  5:svc_clientdata\n 21:fast update\n 23:fast update\n 25:END OF MESSAGE\n",
            printed);
}

TEST_F(Parsing, EntityUpdatesExtendTheTableAndTakeAbsentFieldsFromTheBaseline) {
  EnterLevel();
  TMessage baseline;
  baseline.Byte(svc_spawnbaseline).Short(5);
  TEntityState b;
  b.modelindex = 3;
  b.frame = 2;
  b.origin[0] = 100;
  PROTO_WriteEntityState(&baseline.buf, b);
  ASSERT_EQ("", Parse(baseline));
  // Entity 5 is the first one named, yet the table grows to cover 0 to 5. The entities skipped on
  // the way also need a colormap, or they would be left half set up.
  EXPECT_EQ(6, cl.num_entities);
  for (int i = 1; i < 6; i++) EXPECT_EQ(ClientTest::TestColormap(), cl_entities[i].colormap) << i;

  TMessage update;
  update.Byte(svc_time).Float(2.0f);
  TEntityUpdate u;
  u.entity = 5;
  TEntityState now = b;
  now.origin[1] = 50;
  // The bits come from comparing the new state with the baseline. Since origin[1] is the one
  // difference, the model, the frame and x = 100 checked below have to come from the baseline.
  u.bits = PROTO_EntityUpdateBits(5, b, now, false);
  u.state = now;
  PROTO_WriteEntityUpdate(&update.buf, u);
  ASSERT_EQ("", Parse(update));
  const TClientEntity& e = cl_entities[5];
  EXPECT_EQ(ClientTest::StandInModel("progs/rocket.mdl"), e.model);
  EXPECT_EQ(2, e.frame);
  EXPECT_EQ(100.0f, e.msg_origins[0][0]);
  EXPECT_EQ(50.0f, e.msg_origins[0][1]);
  EXPECT_EQ(4, cls.signon) << "the first update completes the signon";

  TMessage bare;
  bare.Byte(EU_SIGNAL).Byte(5);  // every field back to the baseline
  ASSERT_EQ("", Parse(bare));
  // The 50 of the last update is gone. Absent fields fall back to the baseline and not to the
  // previous message.
  EXPECT_EQ(0.0f, e.msg_origins[0][1]);
}

TEST_F(Parsing, AnEntityThatMissedAMessageJumps) {
  EnterLevel();
  auto at = [](float time, float x, int entity) {
    TMessage m;
    m.Byte(svc_time).Float(time);
    m.Byte(EU_SIGNAL | EU_ORIGIN_X).Byte(entity).Coord(x);
    return m;
  };
  ASSERT_EQ("", Parse(at(1.0f, 10, 4)));
  ASSERT_EQ("", Parse(at(1.1f, 20, 4)));
  EXPECT_FALSE(cl_entities[4].forcelink) << "it was in the previous message";
  EXPECT_EQ(10.0f, cl_entities[4].msg_origins[1][0]);
  // A message with a time and no entities. Entity 4 was last seen at 1.1 while the previous
  // message is now 1.2, so its old position no longer counts as a starting point.
  TMessage gap;
  gap.Byte(svc_time).Float(1.2f);
  ASSERT_EQ("", Parse(gap));
  ASSERT_EQ("", Parse(at(1.3f, 40, 4)));
  EXPECT_TRUE(cl_entities[4].forcelink);
  // Both stored positions and the drawn one become 40, so nothing slides over from the old 20.
  EXPECT_EQ(40.0f, cl_entities[4].msg_origins[1][0]);
  EXPECT_EQ(40.0f, cl_entities[4].origin[0]);
}

TEST_F(Parsing, PlayerColoursRecolourTheTranslation) {
  EnterLevel();
  auto colours = [](int slot, int value) {
    TMessage m;
    m.Byte(svc_updatecolors).Byte(slot).Byte(value);
    return m;
  };
  ASSERT_EQ("", Parse(colours(0, 0x8c)));
  const uint8_t* t = cl.scores[0].translations;
  const uint8_t* map = ClientTest::TestColormap();
  // The value 0x8c holds two colours: 8 for the shirt and 12 for the trousers, starting at 0x80
  // and 0xc0 in the colormap. A table row has 256 entries, with the shirt at 16 to 31 and the
  // trousers at 96 to 111. From 8 upwards a colour runs backwards: shirt entry 16 takes 0x8f and
  // entry 31 takes 0x80.
  for (int row : {0, 63}) {
    for (int j = 0; j < 16; j++) {
      EXPECT_EQ(map[row * 256 + 0x80 + 15 - j], t[row * 256 + 16 + j]);  // shirt reversed
      EXPECT_EQ(map[row * 256 + 0xc0 + 15 - j], t[row * 256 + 96 + j]);  // trousers reversed
    }
    // An entry outside the two ranges keeps its own colour.
    EXPECT_EQ(map[row * 256 + 5], t[row * 256 + 5]);
  }
  // Colours 1 and 2 are copied forwards: entry 16 takes 0x10 and entry 96 takes 0x20.
  ASSERT_EQ("", Parse(colours(1, 0x12)));
  t = cl.scores[1].translations;
  for (int j = 0; j < 16; j++) {
    EXPECT_EQ(map[0x10 + j], t[16 + j]);
    EXPECT_EQ(map[0x20 + j], t[96 + j]);
  }
}

TEST_F(Parsing, StatsAndCounters) {
  EnterLevel();
  TMessage m;
  m.Byte(svc_updatestat).Byte(31).Long(77);
  // These records carry no data after the type byte; each one adds 1 to its counter. The two kills
  // in a row give 2.
  m.Byte(svc_killedmonster).Byte(svc_killedmonster).Byte(svc_foundsecret);
  ASSERT_EQ("", Parse(m));
  EXPECT_EQ(77, cl.stats[31]);
  EXPECT_EQ(2, cl.stats[ST_MONSTERS]);
  EXPECT_EQ(1, cl.stats[ST_SECRETS]);
}

TEST_F(Parsing, TextIsCutToItsField) {
  EnterLevel();
  const std::string longname(100, 'n');
  const std::string longstyle(100, 'a');
  TMessage m;
  m.Byte(svc_updatename).Byte(1).Str(longname.c_str());
  m.Byte(svc_lightstyle).Byte(63).Str(longstyle.c_str());
  m.Byte(svc_stufftext).Str("echo stuffed\n");
  // Cutting the stored text must not cut the reading: the rest of each long string is still
  // consumed, or the records after it would start in the wrong place.
  ASSERT_EQ("", Parse(m));
  EXPECT_EQ(std::string(CL_NAMESIZE - 1, 'n'), cl.scores[1].name);
  EXPECT_EQ(MAX_STYLESTRING - 1, cl_lightstyle[63].length);
  // Stuffed text is queued while parsing and runs with the next pass of the command buffer, which
  // the empty command line starts here.
  EXPECT_EQ("stuffed \n", Fixtures::RunCommands(""));
}

TEST_F(Parsing, SignonStagesMustRise) {
  TMessage one;
  one.Byte(svc_signonnum).Byte(1);
  ASSERT_EQ("", Parse(one));
  EXPECT_EQ(1, cls.signon);
  // A stage has to be higher than the current one, so a repeated 1 is an error just as a step back
  // would be.
  EXPECT_EQ("Host_Error: Received signon 1 when at 1\n", Parse(one));
}

// The error is compared in full with what Parse returns; what names the case when a check fails.
struct TBadCase {
  const char* what;
  TMessage message;
  const char* error;
};

TEST_F(Parsing, EveryIndexFromTheServerIsChecked) {
  const char* bad = "Host_Error: CL_ParseServerMessage: Bad server message\n";
  auto msg = [] { return TMessage(); };
  // Several cases sit right on a limit: stat 32, light style 64, and slot 2 with two players. The
  // "cut" cases end in the middle of a record and get the general error. In an entity update the
  // upper flags travel in a second byte, hence the shifts by 8. A sound packs its entity number
  // above three channel bits: 600 * 8 is entity 600 on channel 0, and -8 is entity -1.
  TBadCase cases[] = {
      {"stat 32", msg().Byte(svc_updatestat).Byte(32).Long(1), "Host_Error: svc_updatestat: 32 is invalid\n"},
      {"stat cut", msg().Byte(svc_updatestat), bad},
      {"light style 64", msg().Byte(svc_lightstyle).Byte(64).Str("m"), "Host_Error: svc_lightstyle > MAX_LIGHTSTYLES\n"},
      {"name slot 2", msg().Byte(svc_updatename).Byte(2).Str("x"),
       "Host_Error: CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD\n"},
      {"frags slot 200", msg().Byte(svc_updatefrags).Byte(200).Short(1),
       "Host_Error: CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD\n"},
      {"colours slot 2", msg().Byte(svc_updatecolors).Byte(2).Byte(1),
       "Host_Error: CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD\n"},
      {"colours cut", msg().Byte(svc_updatecolors), bad},
      {"view 600", msg().Byte(svc_setview).Short(600), "Host_Error: CL_ParseServerMessage: svc_setview 600 is invalid\n"},
      {"view -1", msg().Byte(svc_setview).Short(-1), "Host_Error: CL_ParseServerMessage: svc_setview -1 is invalid\n"},
      {"baseline 600", msg().Byte(svc_spawnbaseline).Short(600), "Host_Error: CL_EntityNum: 600 is an invalid number\n"},
      {"baseline -5", msg().Byte(svc_spawnbaseline).Short(-5), "Host_Error: CL_EntityNum: -5 is an invalid number\n"},
      {"update 600", msg().Byte(EU_SIGNAL | EU_MOREBITS).Byte(EU_LONGENTITY >> 8).Short(600),
       "Host_Error: CL_EntityNum: 600 is an invalid number\n"},
      {"update cut", msg().Byte(EU_SIGNAL | EU_MOREBITS), bad},
      {"model 512", msg().Byte(EU_SIGNAL | EU_MOREBITS).Byte(EU_MODEL >> 8).Byte(1).Short(512),
       "Host_Error: CL_ParseModel: bad modnum\n"},
      {"model -1", msg().Byte(EU_SIGNAL | EU_MOREBITS).Byte(EU_MODEL >> 8).Byte(1).Short(-1),
       "Host_Error: CL_ParseModel: bad modnum\n"},
      {"colour map 3", msg().Byte(EU_SIGNAL | EU_MOREBITS).Byte(EU_COLORMAP >> 8).Byte(1).Byte(3),
       "Host_Error: i >= cl.maxclients\n"},
      {"sound entity 600", msg().Byte(svc_sound).Byte(0).Short(600 * 8).Byte(1).Coord(0).Coord(0).Coord(0),
       "Host_Error: CL_ParseStartSoundPacket: ent = 600\n"},
      {"sound entity -1", msg().Byte(svc_sound).Byte(0).Short(-8).Byte(1).Coord(0).Coord(0).Coord(0),
       "Host_Error: CL_ParseStartSoundPacket: ent = -1\n"},
      {"sound cut", msg().Byte(svc_sound).Byte(0).Short(8), bad},
      {"temp entity 14", msg().Byte(svc_temp_entity).Byte(14), "Host_Error: CL_ParseTEnt: bad type\n"},
      {"signon 5", msg().Byte(svc_signonnum).Byte(5), "Host_Error: Received signon 5 when at 3\n"},
      {"version 14", msg().Byte(svc_version).Long(14),
       "Host_Error: CL_ParseServerMessage: Server is protocol 14 instead of 15\n\n"},
      {"type 0", msg().Byte(svc_bad), "Host_Error: CL_ParseServerMessage: Illegible server message\n\n"},
      {"type 21", msg().Byte(21), "Host_Error: CL_ParseServerMessage: Illegible server message\n\n"},
      {"type 35", msg().Byte(35), "Host_Error: CL_ParseServerMessage: Illegible server message\n\n"},
      {"type 127", msg().Byte(127), "Host_Error: CL_ParseServerMessage: Illegible server message\n\n"},
      {"time cut", msg().Byte(svc_time).Byte(1), bad},
      {"clientdata cut", msg().Byte(svc_clientdata).Short(CD_ITEMS | CD_WEAPON), bad},
  };
  for (TBadCase& c : cases) {
    // A Host_Error ends the game, so each case needs a new connection and a new level. Otherwise a
    // slot or model could be refused merely because no level was loaded.
    ClientTest::Connect(0);
    EnterLevel();
    EXPECT_EQ(c.error, Parse(c.message)) << c.what;
  }
}

TEST_F(Parsing, TooManyStaticEntitiesEndTheGame) {
  EnterLevel();
  TMessage m;
  TEntityState s;
  s.modelindex = 2;
  for (int i = 0; i < MAX_STATIC_ENTITIES; i++) {
    m.Byte(svc_spawnstatic);
    PROTO_WriteEntityState(&m.buf, s);
  }
  // The full number fits; the single record sent afterwards is the first to be refused.
  ASSERT_EQ("", Parse(m));
  EXPECT_EQ(MAX_STATIC_ENTITIES, cl.num_statics);
  EXPECT_EQ(ClientTest::StandInModel("progs/player.mdl"), cl_static_entities[127].model);
  TMessage one;
  one.Byte(svc_spawnstatic);
  PROTO_WriteEntityState(&one.buf, s);
  EXPECT_EQ("Host_Error: Too many static entities\n", Parse(one));
}

TEST_F(Parsing, ClientDataAppliesDefaultsAndPickupTimes) {
  EnterLevel();
  // Has to be set before parsing, since the pickup times of new items are taken from it.
  cl.time = 3.5;
  TClientData d;
  d.bits = CD_VELOCITY_X;
  d.velocity[0] = 2;
  d.items = 0x11;
  d.health = 90;
  d.weapon = 3;
  d.onground = true;
  TMessage m;
  PROTO_WriteClientData(&m.buf, d);
  ASSERT_EQ("", Parse(m));
  // The bits set above do not include a view height, so the client falls back to its default of
  // 22.
  EXPECT_EQ(22.0f, cl.viewheight);
  // The wire holds velocity in units of 16: 2 becomes 32.
  EXPECT_EQ(32.0f, cl.mvelocity[0][0]);
  EXPECT_EQ(0x11, cl.items);
  // Items 0x11 are bits 0 and 4, so those two get the current time and item 1 stays at 0.
  EXPECT_EQ(3.5f, cl.item_gettime[0]);
  EXPECT_EQ(3.5f, cl.item_gettime[4]);
  EXPECT_EQ(0.0f, cl.item_gettime[1]);
  EXPECT_EQ(90, cl.stats[ST_HEALTH]);
  EXPECT_EQ(3, cl.stats[ST_WEAPON]);
  EXPECT_TRUE(cl.onground);
}

TEST_F(Parsing, KeepalivesWhileLoadingRefuseReliableMessages) {
  TMessage reliable;
  reliable.Byte(svc_print).Str("too early");
  // Queued before the serverinfo is parsed. While it loads models the client reads its connection
  // to keep it alive, and there it meets this message.
  NET_SendMessage(ClientTest::ServerEnd(), &reliable.buf);
  EXPECT_EQ("Host_Error: CL_KeepaliveMessage: received a message\n",
            Parse(ClientTest::ServerInfo({"maps/a.bsp", "progs/player.mdl"}, {}, 1)));
}

}  // namespace
