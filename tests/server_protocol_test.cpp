// The shared protocol module: every layout written by the server side reads
// back identically through the client side's readers, with the exact bytes
// the protocol prescribes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol.h"
#include "sizebuf.h"

namespace {

// Where message bytes matter, a test writes into a TMessage, checks the exact bytes or the size,
// calls StartReading and then runs the matching reader. The readers take no buffer argument: they
// work on the one last given to MSG_StartReading and report through the globals msg_readpos and
// msg_readfailed, so only one message can be read at a time. The test takes the command byte
// itself with MSG_GetByte, because the PROTO_Read functions begin after it. AllRead at the end
// proves that writer and reader agree on the length as well as on the values.
struct TMessage {
  std::uint8_t bytes[MAX_MSGLEN] = {};
  TSizeBuf buf;
  TMessage() {
    // Points into this very object, so a copied TMessage would still write to the first one's
    // array.
    buf.data = bytes;
    buf.capacity = sizeof bytes;
  }
  // Widened to int so that the bytes compare with plain number lists; only the written part is
  // returned.
  std::vector<int> Bytes() const { return std::vector<int>(bytes, bytes + buf.size); }
  void StartReading() { MSG_StartReading(&buf); }
  // Both halves are needed: the position shows bytes left over, the flag shows a read that ran
  // past the end.
  bool AllRead() const { return msg_readpos == buf.size && !msg_readfailed; }
};

TEST(ProtocolNames, EveryServerCommandHasItsTraceName) {
  EXPECT_STREQ("svc_bad", PROTO_ServerCommandName(svc_bad));
  EXPECT_STREQ("OBSOLETE svc_spawnbinary", PROTO_ServerCommandName(svc_spawnbinary));
  EXPECT_STREQ("svc_cutscene", PROTO_ServerCommandName(svc_cutscene));
  // Numbers without a command give a null pointer, not a placeholder text, so a caller has to
  // check before printing.
  EXPECT_EQ(nullptr, PROTO_ServerCommandName(35));
  EXPECT_EQ(nullptr, PROTO_ServerCommandName(-1));
}

TEST(EntityUpdate, AllFlagsClearIsSignalAndNumber) {
  TEntityState base;
  // A nonzero model shows that the flags come from comparing the two states, not from fields being
  // set.
  base.modelindex = 3;
  const int bits = PROTO_EntityUpdateBits(7, base, base, false);
  EXPECT_EQ(EU_SIGNAL, bits);
  TMessage m;
  PROTO_WriteEntityUpdate(&m.buf, {bits, 7, base});
  EXPECT_EQ((std::vector<int>{128, 7}), m.Bytes());
  EXPECT_EQ(2, PROTO_EntityUpdateSize(bits));
}

// 300 does not fit in a byte. The long-entity flag lies in the second flag byte, which in turn
// needs EU_MOREBITS in the first: 129 is 128 + 1, then 64, then 300 low byte first as 44, 1.
TEST(EntityUpdate, HighEntityNumbersUseTheLongFormAndTwoFlagBytes) {
  TEntityState base;
  const int bits = PROTO_EntityUpdateBits(300, base, base, false);
  EXPECT_EQ(EU_SIGNAL | EU_LONGENTITY | EU_MOREBITS, bits);
  TMessage m;
  PROTO_WriteEntityUpdate(&m.buf, {bits, 300, base});
  EXPECT_EQ((std::vector<int>{129, 64, 300 & 255, 300 >> 8}), m.Bytes());
  EXPECT_EQ(4, PROTO_EntityUpdateSize(bits));
}

// Each axis is judged alone and in both directions: 0.05 is too little, while +0.2 and -0.2 both
// count.
TEST(EntityUpdate, OriginThresholdIsMoreThanATenth) {
  TEntityState base;
  base.origin[0] = 100;
  base.origin[1] = 100;
  base.origin[2] = 100;
  TEntityState now = base;
  now.origin[0] = 100.05f;
  now.origin[1] = 100.2f;
  now.origin[2] = 99.8f;
  const int bits = PROTO_EntityUpdateBits(1, base, now, false);
  EXPECT_FALSE(bits & EU_ORIGIN_X);
  EXPECT_TRUE(bits & EU_ORIGIN_Y);
  EXPECT_TRUE(bits & EU_ORIGIN_Z);
}

TEST(EntityUpdate, RoundTripFillsAbsentFieldsFromTheBaseline) {
  TEntityState base;
  base.modelindex = 2;
  base.frame = 1;
  base.skin = 1;
  base.origin[0] = 8;
  TEntityState now = base;
  now.modelindex = 400;
  now.frame = 9;
  now.colormap = 3;
  now.effects = 2;
  // Coordinates travel in eighths and angles in 256ths of a turn. The values here are exact in
  // those units (-64.5 is -516 eighths, 90 degrees is 64 steps), so the round trip can be compared
  // without a tolerance.
  now.origin[1] = -64.5f;
  now.angles[1] = 90;
  now.angles[0] = -45;
  const int bits = PROTO_EntityUpdateBits(42, base, now, true);
  TMessage m;
  PROTO_WriteEntityUpdate(&m.buf, {bits, 42, now});
  // The size is worked out from the flags alone, so it has to be kept in step with what the writer
  // puts out.
  EXPECT_EQ(PROTO_EntityUpdateSize(bits), m.buf.size);

  m.StartReading();
  // An update has no command byte of its own: this byte is also the low flag byte, marked by
  // EU_SIGNAL, and so it is handed on to the reader.
  const int type = MSG_GetByte();
  ASSERT_TRUE(type & EU_SIGNAL);
  TEntityUpdate got;
  PROTO_ReadEntityUpdate(type, got);
  EXPECT_TRUE(m.AllRead());
  EXPECT_EQ(42, got.entity);
  EXPECT_TRUE(got.bits & EU_NOLERP);
  const TEntityState s = PROTO_ApplyEntityUpdate(got, base);
  EXPECT_EQ(400, s.modelindex);
  EXPECT_EQ(9, s.frame);
  EXPECT_EQ(3, s.colormap);
  EXPECT_EQ(1, s.skin);  // baseline
  EXPECT_EQ(2, s.effects);
  EXPECT_FLOAT_EQ(8, s.origin[0]);
  EXPECT_FLOAT_EQ(-64.5f, s.origin[1]);
  EXPECT_FLOAT_EQ(90, s.angles[1]);
  EXPECT_FLOAT_EQ(-45, s.angles[0]);
}

// 300 is 44 + 256: a reader taking one byte would get 44 and leave a byte over, which AllRead
// would catch.
TEST(EntityUpdate, TheModelIsReadAsTheShortItWasWrittenAs) {
  TMessage m;
  TEntityState now;
  now.modelindex = 300;
  now.frame = 7;
  PROTO_WriteEntityUpdate(&m.buf, {PROTO_EntityUpdateBits(5, TEntityState{}, now, false), 5, now});
  m.StartReading();
  TEntityUpdate got;
  PROTO_ReadEntityUpdate(MSG_GetByte(), got);
  EXPECT_TRUE(m.AllRead());
  EXPECT_EQ(300, got.state.modelindex);
  EXPECT_EQ(7, got.state.frame);
}

TEST(EntityState, BaselineLayout) {
  TEntityState s;
  s.modelindex = 1;
  s.frame = 2;
  s.colormap = 3;
  s.skin = 4;
  s.origin[0] = 1.99f;
  s.angles[1] = 270;
  s.effects = 8;
  TMessage m;
  PROTO_WriteEntityState(&m.buf, s);
  // Model, frame, colormap and skin take a byte each, then every axis has a two-byte coordinate
  // followed by its angle byte: 15, 0 and 0 for x, 0, 0 and 192 for y.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 15, 0, 0, 0, 0, 192, 0, 0, 0}), m.Bytes());
  m.StartReading();
  TEntityState got;
  PROTO_ReadEntityState(got);
  EXPECT_TRUE(m.AllRead());
  // Effects are not part of this layout, so the 8 set above does not arrive.
  EXPECT_EQ(0, got.effects);
  // 1.99 * 8 is 15.92, cut to 15 and not rounded; 15 / 8 gives 1.875.
  EXPECT_FLOAT_EQ(1.875f, got.origin[0]);
  // 270 degrees is step 192, which reads back as the signed byte -64: the same direction, given as
  // -90.
  EXPECT_FLOAT_EQ(-90, got.angles[1]);
}

TEST(ClientData, ItemsAndWeaponAreAlwaysFlaggedAndDefaultsFillAbsentFields) {
  TClientData d;
  d.health = 100;
  d.items = 0x12345;
  d.weapon = 7;
  d.ammo[2] = 25;
  d.activeweapon = 1;
  TMessage m;
  PROTO_WriteClientData(&m.buf, d);
  m.StartReading();
  ASSERT_EQ(svc_clientdata, MSG_GetByte());
  TClientData got;
  // A wrong value beforehand proves that the reader itself stores the default when the flag is
  // absent.
  got.viewheight = 3;
  PROTO_ReadClientData(got);
  EXPECT_TRUE(m.AllRead());
  EXPECT_EQ(CD_ITEMS | CD_WEAPON, got.bits);
  EXPECT_EQ(DEFAULT_VIEWHEIGHT, got.viewheight);
  EXPECT_EQ(0x12345, got.items);
  EXPECT_EQ(7, got.weapon);
  EXPECT_EQ(100, got.health);
  EXPECT_EQ(25, got.ammo[2]);
  EXPECT_EQ(1, got.activeweapon);
  // flag word, long items, weapon, short health, ammo, four counts, active weapon
  EXPECT_EQ(1 + 2 + 4 + 1 + 2 + 1 + 4 + 1, m.buf.size);
}

TEST(ClientData, OptionalFieldsComeInPunchVelocityOrder) {
  TClientData d;
  // The caller chooses these optional fields through bits; the writer does not work them out from
  // the values.
  d.bits = CD_VIEWHEIGHT | CD_PUNCH_YAW | CD_VELOCITY_X | CD_VELOCITY_Z | CD_WEAPONFRAME | CD_ARMOR;
  d.viewheight = -5;
  d.punchangle[1] = -3;
  d.velocity[0] = 20;
  d.velocity[2] = -20;
  d.weaponframe = 4;
  d.armor = 200;
  // Not among the bits set above: the writer adds it to the flag word, and it takes no byte of its
  // own.
  d.onground = true;
  TMessage m;
  PROTO_WriteClientData(&m.buf, d);
  // svc, flags (2), view height, velocity x, punch yaw, velocity z
  EXPECT_EQ(251, m.bytes[3]);
  EXPECT_EQ(20, m.bytes[4]);
  // Punch and velocity alternate axis by axis, so the yaw punch (-3 as 253) stands between
  // velocity x and velocity z. With all punches first it would be at index 4.
  EXPECT_EQ(253, m.bytes[5]);
  EXPECT_EQ(236, m.bytes[6]);
  m.StartReading();
  MSG_GetByte();
  TClientData got;
  PROTO_ReadClientData(got);
  EXPECT_TRUE(m.AllRead());
  EXPECT_TRUE(got.onground);
  EXPECT_FALSE(got.inwater);
  EXPECT_EQ(-5, got.viewheight);
  EXPECT_EQ(-3, got.punchangle[1]);
  EXPECT_EQ(-20, got.velocity[2]);
  EXPECT_EQ(4, got.weaponframe);
  EXPECT_EQ(200, got.armor);
}

TEST(ClientData, MissionPackWeaponNumber) {
  // No weapon and the lowest weapon bit both give 0, so the number alone cannot tell them apart.
  EXPECT_EQ(0, PROTO_WeaponBitNumber(0));
  EXPECT_EQ(0, PROTO_WeaponBitNumber(1));
  // The lowest set bit wins: 128 is bit 7, and 256 is ignored.
  EXPECT_EQ(7, PROTO_WeaponBitNumber(128 | 256));
  // The top bit makes the int negative, which a search relying on positive values would miss.
  EXPECT_EQ(31, PROTO_WeaponBitNumber(static_cast<int>(0x80000000u)));
  EXPECT_EQ(128, PROTO_WeaponFromBitNumber(7));
}

TEST(Sound, DefaultsSendNoOptionalBytes) {
  TSoundMessage s;
  s.entity = 3;
  s.channel = 2;
  s.soundnum = 9;
  TMessage m;
  PROTO_WriteSound(&m.buf, s);
  EXPECT_EQ(0, m.bytes[1]);
  // Command and flag byte, two bytes for entity and channel together, the sound number, and three
  // two-byte coordinates: 11 in all.
  EXPECT_EQ(2 + 2 + 1 + 6, m.buf.size);
  s.volume = 128;
  s.attenuation = 0.5f;
  // Writers append, so a second sound in the first buffer would follow the 11 bytes already there.
  TMessage m2;
  PROTO_WriteSound(&m2.buf, s);
  m2.StartReading();
  ASSERT_EQ(svc_sound, MSG_GetByte());
  TSoundMessage got;
  PROTO_ReadSound(got);
  EXPECT_TRUE(m2.AllRead());
  EXPECT_EQ(128, got.volume);
  EXPECT_FLOAT_EQ(0.5f, got.attenuation);
  EXPECT_EQ(3, got.entity);
  EXPECT_EQ(2, got.channel);
  EXPECT_EQ(9, got.soundnum);
}

TEST(Particle, CountOf255MeansAThousandAndDirectionIsClamped) {
  TParticleMessage p;
  p.direction[0] = 100;   // 1600 clamps to 127
  p.direction[1] = -0.5f; // -8
  p.count = 255;
  p.color = 73;
  TMessage m;
  PROTO_WriteParticle(&m.buf, p);
  m.StartReading();
  ASSERT_EQ(svc_particle, MSG_GetByte());
  TParticleMessage got;
  PROTO_ReadParticle(got);
  EXPECT_TRUE(m.AllRead());
  EXPECT_FLOAT_EQ(127 / 16.0f, got.direction[0]);
  EXPECT_FLOAT_EQ(-0.5f, got.direction[1]);
  // The count byte 255 stands for 1024, so a count of exactly 255 cannot be sent.
  EXPECT_EQ(1024, got.count);
  EXPECT_EQ(73, got.color);
}

TEST(TempEntity, PayloadDependsOnTheType) {
  struct TCase {
    int type;
    int size;  // after svc_temp_entity
  };
  // The type byte counts in each size: a point adds 6 (7), two points and a two-byte entity add 14
  // (15), and a point with two colour bytes adds 8 (9).
  const TCase cases[] = {{TEMP_SPIKE, 7}, {TEMP_LIGHTNING2, 15}, {TEMP_EXPLOSION2, 9}, {TEMP_BEAM, 15}};
  for (const TCase& c : cases) {
    TTempEntity t;
    t.type = c.type;
    t.entity = 5;
    t.start[2] = 16;
    t.end[0] = -8;
    t.colorstart = 4;
    t.colorlength = 2;
    TMessage m;
    PROTO_WriteTempEntity(&m.buf, t);
    EXPECT_EQ(c.size + 1, m.buf.size) << c.type;
    m.StartReading();
    MSG_GetByte();
    TTempEntity got;
    ASSERT_TRUE(PROTO_ReadTempEntity(got));
    EXPECT_TRUE(m.AllRead());
    EXPECT_FLOAT_EQ(16, got.start[2]);
  }
  TMessage bad;
  // No command byte is put here, as the reader starts at the type. An unknown type has no known
  // payload length, so the reader returns false and the caller cannot find the next command.
  MSG_PutByte(&bad.buf, 14);
  bad.StartReading();
  TTempEntity got;
  EXPECT_FALSE(PROTO_ReadTempEntity(got));
}

TEST(Greeting, BannerServerInfoAndFirstSignon) {
  const char* models[] = {"", "maps/a.bsp", "*1", "progs/player.mdl", nullptr};
  const char* sounds[] = {"", "misc/h2ohit1.wav", nullptr};
  TServerGreeting g;
  g.programcrc = 1234;
  g.maxclients = 8;
  g.gametype = 1;
  g.levelname = "The Hall";
  g.models = models;
  g.modelcount = 5;
  g.sounds = sounds;
  g.soundcount = 3;
  g.cdtrack = 4;
  g.viewentity = 1;
  TMessage m;
  PROTO_WriteGreeting(&m.buf, g);
  m.StartReading();
  ASSERT_EQ(svc_print, MSG_GetByte());
  EXPECT_EQ(std::string("\x02\nVERSION 1.09 SERVER (1234 CRC)"), MSG_GetString());
  ASSERT_EQ(svc_serverinfo, MSG_GetByte());
  // The callbacks are plain function pointers and cannot capture, so the lists reach them through
  // the context pointer.
  struct TNames {
    std::vector<std::string> models, sounds;
  } names;
  TServerInfo info;
  PROTO_ReadServerInfo(
      info, [](int n, const char* s, void* c) { static_cast<TNames*>(c)->models.push_back(std::to_string(n) + s); },
      [](int n, const char* s, void* c) { static_cast<TNames*>(c)->sounds.push_back(std::to_string(n) + s); },
      &names);
  EXPECT_EQ(PROTOCOL_VERSION, info.protocol);
  EXPECT_EQ(8, info.maxclients);
  EXPECT_EQ(1, info.gametype);
  EXPECT_STREQ("The Hall", info.levelname);
  // The numbers start at 1 because slot 0 is not sent; the null entry ends the list even though
  // modelcount includes it.
  EXPECT_EQ((std::vector<std::string>{"1maps/a.bsp", "2*1", "3progs/player.mdl"}), names.models);
  EXPECT_EQ((std::vector<std::string>{"1misc/h2ohit1.wav"}), names.sounds);
  EXPECT_EQ(svc_cdtrack, MSG_GetByte());
  // The track number is sent twice, so both bytes must be taken before the next command.
  EXPECT_EQ(4, MSG_GetByte());
  EXPECT_EQ(4, MSG_GetByte());
  EXPECT_EQ(svc_setview, MSG_GetByte());
  EXPECT_EQ(1, MSG_GetShort());
  EXPECT_EQ(svc_signonnum, MSG_GetByte());
  EXPECT_EQ(1, MSG_GetByte());
  EXPECT_TRUE(m.AllRead());
}

TEST(ServerInfo, TooManyModelNamesAreReadAndDropped) {
  TMessage m;
  MSG_PutLong(&m.buf, PROTOCOL_VERSION);
  MSG_PutByte(&m.buf, 1);
  MSG_PutByte(&m.buf, 0);
  MSG_PutString(&m.buf, "");
  // Slot 0 is reserved, so one of these MAX_MODELS names has no room. It must still be consumed,
  // or the sound list would be read from the wrong place.
  for (int i = 1; i <= MAX_MODELS; i++) MSG_PutString(&m.buf, "m");
  MSG_PutByte(&m.buf, 0);
  MSG_PutString(&m.buf, "s");
  MSG_PutByte(&m.buf, 0);
  // A marker after both lists: reading it back shows that the reader stopped exactly at their end.
  MSG_PutByte(&m.buf, svc_nop);
  m.StartReading();
  TServerInfo info;
  // Null callbacks are allowed; the names are then only counted.
  PROTO_ReadServerInfo(info, nullptr, nullptr, nullptr);
  EXPECT_TRUE(info.toomanymodels);
  EXPECT_EQ(MAX_MODELS - 1, info.modelcount);
  EXPECT_EQ(1, info.soundcount);
  EXPECT_EQ(svc_nop, MSG_GetByte());
}

TEST(ServerInfo, OtherProtocolStopsAfterTheNumber) {
  TMessage m;
  MSG_PutLong(&m.buf, 14);
  // Gives a reader that goes on too far something to consume, so that the position check below
  // would notice it.
  MSG_PutByte(&m.buf, 1);
  m.StartReading();
  TServerInfo info;
  PROTO_ReadServerInfo(info, nullptr, nullptr, nullptr);
  EXPECT_EQ(14, info.protocol);
  EXPECT_EQ(4, msg_readpos);
}

TEST(UserMove, RoundTrip) {
  TUserMove mv;
  mv.time = 12.5f;
  mv.angles[0] = -10;
  mv.angles[1] = 180;
  mv.forwardmove = 400;
  mv.sidemove = -350;
  mv.upmove = 0;
  mv.buttons = BUTTON_ATTACK | BUTTON_JUMP;
  mv.impulse = 10;
  TMessage m;
  PROTO_WriteUserMove(&m.buf, mv);
  EXPECT_EQ(1 + 4 + 3 + 6 + 2, m.buf.size);
  m.StartReading();
  ASSERT_EQ(clc_usermove, MSG_GetByte());
  TUserMove got;
  PROTO_ReadUserMove(got);
  EXPECT_TRUE(m.AllRead());
  EXPECT_FLOAT_EQ(12.5f, got.time);
  // An angle step is 360 / 256, about 1.41 degrees, so -10 cannot return exactly; the tolerance is
  // just over one step.
  EXPECT_NEAR(-10, got.angles[0], 1.5);
  // 180 degrees is step 128, which as a signed byte is -128 and so reads as -180.
  EXPECT_FLOAT_EQ(-180, got.angles[1]);
  EXPECT_EQ(400, got.forwardmove);
  EXPECT_EQ(-350, got.sidemove);
  EXPECT_EQ(3, got.buttons);
  EXPECT_EQ(10, got.impulse);
}

// Only the time and one angle are present. The reader returns nothing, so msg_readfailed is the
// caller's sign that the move is incomplete, and the position must not pass the end.
TEST(UserMove, TruncatedMoveSetsTheReadFailure) {
  TMessage m;
  MSG_PutFloat(&m.buf, 1);
  MSG_PutByte(&m.buf, 0);
  m.StartReading();
  TUserMove got;
  PROTO_ReadUserMove(got);
  EXPECT_TRUE(msg_readfailed);
  EXPECT_LE(msg_readpos, m.buf.size);
}

}  // namespace
