// The model table, leaf lookup and visibility rows, and the alias model and
// sprite readers with their refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "files.h"
#include "maps/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects the bytes of a test file in memory. MakeAlias, MakeSprite and MakeXbsp append fields in
// file order and return the buffer, so nothing is aligned or padded unless a builder writes the
// padding itself.
struct Writer {
  Bytes b;
  void I32(int32_t v) {
    // Lowest byte first, whatever the byte order of the machine running the test.
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    I32(int32_t(u));
  }
  // Writes exactly four characters and no terminator, so the string must hold at least four.
  void Tag(const char* t) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(t[i]));
  }
  void Fill(size_t n, uint8_t v) { b.insert(b.end(), n, v); }
  void Name(const char* s) {
    char n[16] = {};
    // At most 15 characters are copied, so the 16-byte field keeps a zero at its end. The
    // unnamedFrame case has to bypass this function to get a name without one.
    std::memcpy(n, s, std::min<size_t>(std::strlen(s), 15));
    for (char ch : n) b.push_back(uint8_t(ch));
  }
};

// An alias model: skins (0 a single skin, n a group of n), frames (0 single, n a group).
struct AliasSpec {
  // The defaults describe a small model the reader accepts, so a test changes only the field it is
  // about.
  int version = ALIAS_VERSION;
  int skinwidth = 8, skinheight = 8;
  int numverts = 3, numtris = 1;
  std::vector<int> skins{0};
  std::vector<int> frames{0};
  float interval = 0.1f;
  // INT32_MIN stands for "not set" because -1 and other negative corners are values a test may
  // want to write.
  int badVertex = INT32_MIN;  // a triangle corner, when set
  bool unnamedFrame = false;
  bool zeroLaterIntervals = false;  // a frame group's intervals after the first
};

// Writes whatever the spec says, including counts the reader must refuse. The counts in the header
// come from the vectors' sizes, so they agree with the data that follows.
Bytes MakeAlias(const AliasSpec& s) {
  Writer w;
  w.Tag("XAPO");
  w.I32(s.version);
  for (int i = 0; i < 3; i++) w.F32(1);  // scale
  for (int i = 0; i < 3; i++) w.F32(0);  // origin
  w.F32(20);                             // radius
  for (int i = 0; i < 3; i++) w.F32(0);  // eye
  w.I32(int32_t(s.skins.size()));
  w.I32(s.skinwidth);
  w.I32(s.skinheight);
  w.I32(s.numverts);
  w.I32(s.numtris);
  w.I32(int32_t(s.frames.size()));
  w.I32(0);   // synctype
  w.I32(8);   // flags
  w.F32(11);  // size
  size_t skin = size_t(s.skinwidth) * s.skinheight;
  for (int n : s.skins) {
    // The first number tells a single skin (0) from a group; a group then repeats n as its count,
    // followed by n intervals and n pictures.
    w.I32(n);
    if (n == 0) {
      w.Fill(skin, 3);
      continue;
    }
    w.I32(n);
    for (int j = 0; j < n; j++) w.F32(0.1f);
    // Each picture of a group has its own fill value, 4, 5 and so on, while a single skin is
    // filled with 3.
    for (int j = 0; j < n; j++) w.Fill(skin, uint8_t(4 + j));
  }
  for (int i = 0; i < s.numverts; i++) {
    w.I32(0);
    w.I32(i);
    w.I32(i);
  }
  for (int i = 0; i < s.numtris; i++) {
    w.I32(1);
    // Corners wrap round the vertex count, so they stay in range for small models, and a model
    // with no vertices avoids a division by zero. A bad corner replaces only the last corner of
    // the first triangle.
    for (int k = 0; k < 3; k++) w.I32(i == 0 && k == 2 && s.badVertex != INT32_MIN ? s.badVertex : (s.numverts > 0 ? k % s.numverts : 0));
  }
  // One pose: 8 bytes of bounds, a 16-byte name and 4 bytes for each vertex. Single frames and the
  // members of a group share this layout.
  auto body = [&](const char* name) {
    w.Fill(8, 0);
    if (s.unnamedFrame)
      w.Fill(16, 'x');
    else
      w.Name(name);
    w.Fill(size_t(s.numverts) * 4, 1);
  };
  for (int n : s.frames) {
    w.I32(n);
    if (n == 0) {
      body("stand");
      continue;
    }
    w.I32(n);
    w.Fill(8, 0);
    // Interval values rise through the group, 0.1, 0.2, 0.3 by default. The first one stays as
    // given even when the later ones are zeroed.
    for (int j = 0; j < n; j++) w.F32(j > 0 && s.zeroLaterIntervals ? 0 : s.interval * float(j + 1));
    for (int j = 0; j < n; j++) body("run");
  }
  return w.b;
}

struct SpriteSpec {
  int version = SPRITE_VERSION;
  std::vector<int> frames{0};  // 0 single, n a group
  // The origin centres the picture: left is -16, right -16 + 32 = 16, top 32 and bottom 32 - 64 =
  // -32.
  int width = 32, height = 64, ox = -16, oy = 32;
  float interval = 0.1f;
};

// The frame count lies at byte 24, after the tag and five 4-byte fields. BadSpritesAreRefused
// overwrites it there, so a change to the header order must be carried over to that test.
Bytes MakeSprite(const SpriteSpec& s) {
  Writer w;
  w.Tag("XASP");
  w.I32(s.version);
  w.I32(2);   // type
  w.F32(40);  // radius
  w.I32(s.width);
  w.I32(s.height);
  w.I32(int32_t(s.frames.size()));
  w.F32(0);
  w.I32(1);  // synctype: random
  auto frame = [&] {
    // Every frame repeats its own size, so a spec with width 0 gives frames with no pixels as well
    // as a zero in the header.
    w.I32(s.ox);
    w.I32(s.oy);
    w.I32(s.width);
    w.I32(s.height);
    w.Fill(size_t(s.width) * s.height, 7);
  };
  for (int n : s.frames) {
    w.I32(n);
    if (n == 0) {
      frame();
      continue;
    }
    w.I32(n);
    for (int j = 0; j < n; j++) w.F32(s.interval);
    for (int j = 0; j < n; j++) frame();
  }
  return w.b;
}

// Every texture upload gets the next number, so slots can be told apart.
int texture_counter = 0;
std::vector<std::string> texture_names;
// Takes the place of the texture upload hook and ignores the pixels. The counter runs on across
// tests, so its numbers can be compared with each other but not with fixed values; the list of
// names starts empty for each test.
int CountingTexture(const char* name, int, int, const uint8_t*, bool, bool) {
  texture_names.push_back(name);
  return ++texture_counter;
}

// The heap, the hunk and the table of known models are shared by all tests in the program. A
// record made under one name is still there in later tests, which is why most of them use names of
// their own.
class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    MapFixture::InitMemory();
    mod_hooks.loadtexture = CountingTexture;
    texture_names.clear();
    // Must come after InitMemory, since there is no hunk to measure before that.
    mark_ = Hunk_GetLowMark();
  }
  // Empties the cache between tests. Sprites and maps are not held there, so what they took from
  // the hunk stays taken unless a test frees it.
  void TearDown() override { Cache_FlushAll(); }

  static TModel* LoadAs(const char* name, const Bytes& b, std::string* error = nullptr) {
    return MapFixture::Load(name, b, error);
  }
  // An empty string means the model loaded, so a test can look for a message or just check that
  // there is one.
  static std::string Refusal(const char* name, const Bytes& b) {
    std::string e;
    return LoadAs(name, b, &e) ? "" : e;
  }
  int mark_ = 0;
};

TEST_F(Models, NamesAreLookedUpExactly) {
  TModel* a = Mod_LookupName("progs/thing.mdl");
  EXPECT_EQ(Mod_LookupName("progs/thing.mdl"), a);
  EXPECT_NE(Mod_LookupName("progs/THING.mdl"), a);
  // A lookup only makes the record; nothing has been read for it yet.
  EXPECT_TRUE(a->needload);
}

TEST_F(Models, AFullTableGivesUpRecordsTheLevelDoesNotUse) {
  EXPECT_EXIT(Mod_LookupName(""), testing::ExitedWithCode(1), "Mod_ForName: NULL name");
  const Bytes spr = MakeSprite(SpriteSpec{});
  TModel* alias = LoadAs("progs/kept.mdl", MakeAlias(AliasSpec{}));
  ASSERT_NE(alias, nullptr);
  // One level fills every record with models it uses.
  int first = 0;
  for (;; first++) {
    // Each new record is loaded at once so that it counts as used by this level. The loop ends
    // when the table has no record left to give.
    TModel* m = Mod_TryLookupName(COM_Format("progs/one%d.spr", first));
    if (!m) break;
    ASSERT_TRUE(Mod_LoadFromMemory(m, spr.data(), int(spr.size()), nullptr));
  }
  // Only a lower bound can be checked, because tests that ran earlier may already hold some of the
  // records.
  EXPECT_GT(first, 0);
  EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
  // A further name is refused: null for a load that may fail, fatal where a
  // model must be had.
  EXPECT_EQ(Mod_ForName("progs/more.spr", false), nullptr);
  // Touching a name that finds no room has to return quietly; the program would end here
  // otherwise.
  Mod_Touch("progs/more.spr");
  EXPECT_EXIT(Mod_ForName("progs/more.spr", true), testing::ExitedWithCode(1), "mod_numknown = MAX_MOD_KNOWN");
  EXPECT_EXIT(Mod_LookupName("progs/more.spr"), testing::ExitedWithCode(1), "mod_numknown = MAX_MOD_KNOWN");
  // The next level has its sprites' records to reuse; the alias model keeps its own.
  Mod_ForgetAll();
  // The records are forgotten first because the sprites' data lies above this mark. Freed in the
  // other order, they would for a moment describe memory that is no longer theirs.
  Hunk_FreeToLowMark(mark_);
  for (int i = 0; i < MAX_MOD_KNOWN / 2; i++) {
    const char* name = COM_Format("progs/two%d.spr", i);
    TModel* m = LoadAs(name, spr);
    ASSERT_NE(m, nullptr) << name;
    // A reused record must carry its new name, not the one it had on the previous level.
    EXPECT_STREQ(m->name, name);
  }
  // The same record comes back and needs no load: alias data sits in the cache, so freeing the
  // hunk did not touch it.
  EXPECT_EQ(Mod_LookupName("progs/kept.mdl"), alias);
  EXPECT_FALSE(alias->needload);
  EXPECT_EQ(Mod_LookupName("progs/two0.spr")->type, mod_sprite);
  // The rest of this run starts from an empty level again.
  Mod_ForgetAll();
  Hunk_FreeToLowMark(mark_);
}

TEST_F(Models, AnAliasModelLoadsIntoTheCache) {
  AliasSpec s;
  s.skins = {0, 3, 2};
  // A group of three poses and then a single frame: two frames but 3 + 1 = 4 poses, so the second
  // frame starts at pose 3.
  s.frames = {3, 0};
  TModel* m = LoadAs("progs/alias.mdl", MakeAlias(s));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, mod_alias);
  EXPECT_EQ(m->numframes, 2);
  EXPECT_EQ(m->flags, 8);
  // The box is 16 units to each side although the bounds bytes in the file are all 0.
  EXPECT_EQ(m->mins[0], -16);
  EXPECT_EQ(m->maxs[2], 16);
  EXPECT_EQ(Hunk_GetLowMark(), mark_) << "the hunk goes back once the model is cached";
  auto* h = static_cast<TAliasHeader*>(Cache_Lookup(&m->cache));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->numposes, 4);
  EXPECT_EQ(h->frames[0].firstpose, 0);
  EXPECT_EQ(h->frames[0].numposes, 3);
  EXPECT_FLOAT_EQ(h->frames[0].interval, 0.1f);
  EXPECT_EQ(h->frames[1].firstpose, 3);
  EXPECT_STREQ(h->frames[1].name, "stand");
  // The file holds 11, and the reader scales it down to 1.
  EXPECT_FLOAT_EQ(h->size, 1.0f);
  // One skin in all four slots; a group of three repeats its first; of two alternates.
  EXPECT_EQ(h->gltextures[0][0], h->gltextures[0][3]);
  // Slot j holds picture j modulo the group's size: three pictures fill the slots as 0, 1, 2, 0
  // and two as 0, 1, 0, 1.
  EXPECT_EQ(h->gltextures[1][3], h->gltextures[1][0]);
  EXPECT_NE(h->gltextures[1][1], h->gltextures[1][0]);
  EXPECT_EQ(h->gltextures[2][2], h->gltextures[2][0]);
  EXPECT_EQ(h->gltextures[2][3], h->gltextures[2][1]);
  // A single skin is named by its index alone, a member of a group by skin and picture. Skin 0
  // makes one upload, so the group's first picture is the second name.
  EXPECT_EQ(texture_names[0], "progs/alias.mdl_0");
  EXPECT_EQ(texture_names[1], "progs/alias.mdl_1_0");
  // The saved skin pixels sit inside the cached block; the one-colour
  // background was flooded with the fill colour (0 without a palette).
  const uint8_t* texels = reinterpret_cast<const uint8_t*>(h) + h->texels[1];
  // This picture was written with the value 4, so a 0 here shows that the flood fill ran before
  // the pixels were saved.
  EXPECT_EQ(texels[5], 0);
}

TEST_F(Models, BadAliasModelsAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    AliasSpec spec;
    const char* message;
  };
  std::vector<Case> cases;
  // Every case starts from a spec that loads and changes one thing, so a refusal can only come
  // from that change.
  auto add = [&](const char* what, auto change, const char* message) {
    Case c{what, AliasSpec{}, message};
    change(c.spec);
    cases.push_back(c);
  };
  add("version", [](AliasSpec& s) { s.version = 7; }, "has wrong version number (7 should be 6)");
  // Limits are tried one past the last good value. The accepted side of this one, 1024 vertices,
  // is loaded after the loop.
  add("too many vertices", [](AliasSpec& s) { s.numverts = 1025; }, "has too many vertices");
  add("no vertices", [](AliasSpec& s) { s.numverts = 0; }, "has no vertices");
  add("no triangles", [](AliasSpec& s) { s.numtris = 0; }, "has no triangles");
  add("too many triangles", [](AliasSpec& s) { s.numtris = 2049; }, "has too many triangles");
  add("no frames", [](AliasSpec& s) { s.frames.clear(); }, "Invalid # of frames: 0");
  add("too many skins", [](AliasSpec& s) { s.skins.assign(33, 0); }, "Invalid # of skins: 33");
  add("no skins", [](AliasSpec& s) { s.skins.clear(); }, "Invalid # of skins: 0");
  add("tall skin", [](AliasSpec& s) { s.skinheight = 481; }, "has a skin taller than 480");
  // With three vertices the corners run from 0 to 2, so 3 is the first one out of range.
  add("triangle corner", [](AliasSpec& s) { s.badVertex = 3; }, "a triangle with vertex 3 of 3");
  add("negative triangle corner", [](AliasSpec& s) { s.badVertex = -7; }, "a triangle with vertex -7");
  add("interval of zero", [](AliasSpec& s) { s.frames = {2}; s.interval = 0; }, "an interval <= 0");
  // Neither group passes the limit alone; their sum of 300 poses does.
  add("too many poses", [](AliasSpec& s) { s.frames = {200, 100}; }, "more than 256 poses");
  add("frame name without an end", [](AliasSpec& s) { s.unnamedFrame = true; }, "has no end");
  for (const Case& c : cases) {
    int mark = Hunk_GetLowMark();
    EXPECT_NE(Refusal("progs/bad.mdl", MakeAlias(c.spec)).find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(Hunk_GetLowMark(), mark) << c.what;
  }
  AliasSpec most;
  most.numverts = 1024;
  EXPECT_NE(LoadAs("progs/most.mdl", MakeAlias(most)), nullptr);
  // Only a group's first interval is used; the others are skipped unread.
  AliasSpec later;
  // The intervals become 0.1, 0 and 0, and the model must still load with all three poses.
  later.frames = {3};
  later.zeroLaterIntervals = true;
  std::string error;
  ASSERT_NE(LoadAs("progs/later.mdl", MakeAlias(later), &error), nullptr) << error;
  auto* h = static_cast<TAliasHeader*>(Cache_Lookup(&Mod_LookupName("progs/later.mdl")->cache));
  ASSERT_NE(h, nullptr);
  EXPECT_FLOAT_EQ(h->frames[0].interval, 0.1f);
  EXPECT_EQ(h->numposes, 3);
}

TEST_F(Models, TruncatedModelsAndSpritesAreRefusedAtEveryLength) {
  AliasSpec a;
  a.skins = {0, 2};
  a.frames = {0, 2};
  SpriteSpec s;
  s.frames = {0, 2};
  for (const Bytes& full : {MakeAlias(a), MakeSprite(s)}) {
    // Starts with an empty buffer and stops short of the full length, which would load. A step of
    // 7 shares no factor with the 4-byte fields, so the cuts fall at every offset within a field.
    for (size_t len = 0; len < full.size(); len += 7) {
      Bytes b(full.begin(), full.begin() + long(len));
      EXPECT_NE(Refusal("progs/cut.mdl", b), "") << len;
    }
  }
}

TEST_F(Models, ASpriteFramesAndGroupsLoad) {
  SpriteSpec s;
  s.frames = {0, 0, 0, 3};
  TModel* m = LoadAs("progs/s.spr", MakeSprite(s));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, mod_sprite);
  EXPECT_EQ(m->synctype, ST_RAND);
  EXPECT_EQ(m->numframes, 4);
  EXPECT_EQ(m->mins[0], -16);
  // Half the height of 64, as the -16 above is half the width of 32.
  EXPECT_EQ(m->maxs[2], 32);
  // A sprite's data is read straight through the pointer, without the Cache_Lookup an alias model
  // needs.
  auto* sp = static_cast<TSprite*>(m->cache.data);
  ASSERT_NE(sp, nullptr);
  auto* f = static_cast<TSpriteFrame*>(sp->frames[0].frameptr);
  EXPECT_EQ(f->up, 32);
  EXPECT_EQ(f->down, -32);
  EXPECT_EQ(f->left, -16);
  EXPECT_EQ(f->right, 16);
  ASSERT_EQ(sp->frames[3].type, SPR_GROUP);
  auto* g = static_cast<TSpriteGroup*>(sp->frames[3].frameptr);
  EXPECT_EQ(g->numframes, 3);
  // A group member's number is the frame times 100 plus its place: frame 3, picture 2 gives 302.
  EXPECT_EQ(texture_names.back(), "progs/s.spr_302");
}

TEST_F(Models, BadSpritesAreRefused) {
  struct Case {
    const char* what;
    SpriteSpec spec;
    const char* message;
  } cases[] = {
      {"version", [] { SpriteSpec s; s.version = 2; return s; }(), "has wrong version number (2 should be 1)"},
      {"no frames", [] { SpriteSpec s; s.frames.clear(); return s; }(), "Invalid # of frames: 0"},
      {"interval of zero", [] { SpriteSpec s; s.frames = {2}; s.interval = 0; return s; }(),
       "Mod_LoadSpriteGroup: interval<=0"},
      {"negative interval", [] { SpriteSpec s; s.frames = {2}; s.interval = -1; return s; }(),
       "Mod_LoadSpriteGroup: interval<=0"},
      {"empty frame", [] { SpriteSpec s; s.width = 0; return s; }(), "is 0x64"},
  };
  // The last message shows a size, width 0 by height 64, not a hexadecimal number. Each refusal
  // must leave the hunk as it was, however far the reader got.
  for (const Case& c : cases) {
    int mark = Hunk_GetLowMark();
    EXPECT_NE(Refusal("progs/bad.spr", MakeSprite(c.spec)).find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(Hunk_GetLowMark(), mark) << c.what;
  }
  // A frame count far past what the file holds is refused before memory is taken for it.
  Bytes b = MakeSprite(SpriteSpec{});
  // Bytes 24 to 27 are the frame count, lowest byte first, so it becomes 0x7fffffff.
  b[24] = 0xff;
  b[25] = 0xff;
  b[26] = 0xff;
  b[27] = 0x7f;
  EXPECT_NE(Refusal("progs/bad.spr", b).find("Invalid # of frames"), std::string::npos);
}

TEST_F(Models, VisibilityRowsExpandWithinTheirBounds) {
  TModel m{};
  m.numleafs = 20;  // rows of 3 bytes
  // A nonzero byte stands for itself; a zero is followed by the length of a run of zeros. The
  // first row is 5 and then a run of three, of which only two fit.
  uint8_t vis[] = {0x05, 0x00, 0x03, 0xff, 0x00, 0xff, 0x07};
  m.visdata = vis;
  m.vissize = sizeof vis;
  const uint8_t* row = Mod_ExpandVis(vis, &m);
  EXPECT_EQ(row[0], 0x05);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 0);
  // A zero run longer than the row stops at its end.
  row = Mod_ExpandVis(vis + 4, &m);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 0);
  EXPECT_EQ(row[3], 0);  // nothing written past the row
  // Reading stops at the end of the lump: the last byte is all there is.
  row = Mod_ExpandVis(vis + 6, &m);
  EXPECT_EQ(row[0], 0x07);
  // The rest of the row is filled with zeros when the data runs out.
  EXPECT_EQ(row[1], 0);
  // No row: everything visible.
  row = Mod_ExpandVis(nullptr, &m);
  EXPECT_EQ(row[0], 0xff);
  EXPECT_EQ(row[2], 0xff);
}

TEST_F(Models, PointsFindTheirLeavesAndRowsSeeOnlyWhatIsConnected) {
  // Two sealed rooms side by side: neither sees into the other.
  const char* src = R"(
entity {
  "class_name" "world"
  box -16 -16 -16 528 272 0 "floor"
  box -16 -16 128 528 272 144 "ceiling"
  box -16 -16 0 0 272 128 "wall"
  box 0 -16 0 512 0 128 "wall"
  box 0 256 0 512 272 128 "wall"
  box 512 -16 0 528 272 128 "wall"
  box 240 0 0 272 256 128 "wall"
}
entity { "class_name" "player_start" "position" "100 100 24" }
entity { "class_name" "monster" "position" "400 100 24" }
)";
  MapFixture::TCompiled c = MapFixture::Compile(src);
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  TModel* m = LoadAs("maps/two.bsp", c.bytes);
  ASSERT_NE(m, nullptr);
  // The points lie on either side of the dividing wall, which spans x from 240 to 272, and the
  // third lies inside it.
  float a[3] = {100, 100, 64}, b[3] = {400, 100, 64}, solid[3] = {256, 100, 64};
  TLeaf* la = Mod_PointInLeaf(a, m);
  TLeaf* lb = Mod_PointInLeaf(b, m);
  EXPECT_EQ(la->contents, CONTENTS_EMPTY);
  EXPECT_EQ(Mod_PointInLeaf(solid, m), m->leafs);  // solid is the shared leaf 0
  int ia = int(la - m->leafs), ib = int(lb - m->leafs);
  // Both calls must return the same address for this to be a valid range. The row is copied
  // because the check further down asks for another leaf's row.
  std::vector<uint8_t> rowA(Mod_LeafVisibility(la, m), Mod_LeafVisibility(la, m) + (m->numleafs + 7) / 8);
  // Leaf 0 has no bit, so leaf n is bit n - 1: leaf 9 would be bit 0 of byte 1.
  EXPECT_TRUE(rowA[(ia - 1) / 8] & (1 << ((ia - 1) & 7))) << "a leaf sees itself";
  EXPECT_FALSE(rowA[(ib - 1) / 8] & (1 << ((ib - 1) & 7))) << "the other room is hidden";
  EXPECT_EQ(Mod_LeafVisibility(m->leafs, m)[0], 0xff);
  // A point on a node's plane goes to its back side: the same leaf as a point just behind it.
  const TPlane* p = m->nodes[0].plane;
  float on[3], behind[3];
  // Starts from the middle of the root node's box and then moves along the normal by the distance
  // d, which puts the point on the plane.
  for (int k = 0; k < 3; k++) on[k] = 0.5f * (m->nodes[0].minmaxs[k] + m->nodes[0].minmaxs[3 + k]);
  float d = Vec_Dot(on, p->normal) - p->dist;
  for (int k = 0; k < 3; k++) {
    on[k] -= d * p->normal[k];
    behind[k] = on[k] - 0.01f * p->normal[k];
  }
  // The distance must be exactly 0. A rounding error would put the point on one side, and the tie
  // would not be tested.
  ASSERT_EQ(Vec_Dot(on, p->normal) - p->dist, 0);
  EXPECT_EQ(Mod_PointInLeaf(on, m), Mod_PointInLeaf(behind, m));
}

TEST_F(Models, FilesLoadOnDemandAndMissingOnesAreReported) {
  std::string base = MapFixture::TempDir();
  mkdir((base + "/xa1").c_str(), 0755);
  mkdir((base + "/xa1/progs").c_str(), 0755);
  FS_Setup(base.c_str(), "");
  EXPECT_EQ(Mod_ForName("progs/late.mdl", false), nullptr);
  // A failed load leaves the record waiting, so the file written below is found by the next call
  // for the same name.
  EXPECT_TRUE(Mod_LookupName("progs/late.mdl")->needload);
  Bytes alias = MakeAlias(AliasSpec{});
  MapFixture::WriteText(base + "/xa1/progs/late.mdl", std::string(alias.begin(), alias.end()));
  TModel* m = Mod_ForName("progs/late.mdl", false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, mod_alias);
  // Thrown out of the cache, it is read again on use.
  Cache_FlushAll();
  // The reload goes back to the file on disk, so this must happen while the file system is still
  // set up.
  EXPECT_NE(Mod_Extradata(m), nullptr);
  EXPECT_EXIT(Mod_ForName("progs/none.mdl", true), testing::ExitedWithCode(1), "Mod_NumForName: progs/none.mdl not found");
  // A bad file through the loader is fatal with the reader's message.
  Bytes bad = MakeAlias([] { AliasSpec s; s.numverts = 2000; return s; }());
  MapFixture::WriteText(base + "/xa1/progs/bad.mdl", std::string(bad.begin(), bad.end()));
  EXPECT_EXIT(Mod_ForName("progs/bad.mdl", true), testing::ExitedWithCode(1), "model progs/bad.mdl has too many vertices");
  // After a new map is announced, sprites are read again, alias models are kept.
  Bytes spr = MakeSprite(SpriteSpec{});
  MapFixture::WriteText(base + "/xa1/progs/s.spr", std::string(spr.begin(), spr.end()));
  TModel* s = Mod_ForName("progs/s.spr", true);
  Mod_ForgetAll();
  EXPECT_TRUE(s->needload);
  EXPECT_FALSE(m->needload);
  // Later tests must not find this test's directory still in use.
  FS_Shutdown();
}

// A third-format file: a header, 17 lumps, and the four lumps the reader takes.
Bytes MakeXbsp(int version, int vertexBytes) {
  Writer w;
  w.Tag("XBSP");
  w.I32(version);
  int32_t dir[17][2] = {};
  // Lumps begin after the tag, the version and 17 pairs of offset and length: 8 + 136 = 144.
  int at = 8 + 17 * 8;
  // Only reserves space. The data below must be written in the order of these calls and with the
  // same lengths, or the offsets point at the wrong bytes. Lumps not named here stay at offset 0
  // with length 0.
  auto lump = [&](int i, int len) {
    dir[i][0] = at;
    dir[i][1] = len;
    at += len;
  };
  lump(10, vertexBytes);
  lump(13, 104 * 2);
  lump(1, 72 * 5);
  lump(8, 12);
  for (auto& d : dir) {
    w.I32(d[0]);
    w.I32(d[1]);
  }
  for (int i = 0; i < vertexBytes; i++) w.b.push_back(0);
  for (int i = 0; i < 2; i++) {
    w.Fill(28, 0);
    // The number at byte 28 of a face is its lightmap, 7 for the first and 8 for the second.
    w.I32(7 + i);
    w.Fill(104 - 32, 0);
  }
  for (int i = 0; i < 5; i++) {
    char name[72] = {};
    std::snprintf(name, sizeof name, "textures/t%d", i);
    for (char ch : name) w.b.push_back(uint8_t(ch));
  }
  w.Fill(12, 0);
  return w.b;
}

TEST_F(Models, TheThirdFormatKeepsVerticesAndFacesOnly) {
  TModel* m = LoadAs("maps/x.bsp", MakeXbsp(46, 70));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, mod_brush);
  EXPECT_FALSE(m->collidable);
  EXPECT_EQ(m->numvertexes, 1) << "70 bytes are 1.6 records of 44: the count is truncated";
  EXPECT_EQ(m->numsurfaces, 2);
  EXPECT_EQ(m->surfaces[1].lightmapnum, 8);
  EXPECT_EQ(texture_names.size(), 5u);
  EXPECT_EQ(texture_names[4], "textures/t4");
  // Version 47 is not taken as the third format, so the ordinary map reader sees the file and
  // reads the tag XBSP as its version number: 0x50534258 is 1347633752.
  EXPECT_NE(Refusal("maps/y.bsp", MakeXbsp(47, 44)).find("wrong version number (1347633752 should be 29)"),
            std::string::npos);
  EXPECT_EXIT(Mod_PointInLeaf(vec3_origin, m), testing::ExitedWithCode(1), "Mod_PointInLeaf: bad model");
}

TEST_F(Models, TheThirdFormatTruncatesRecordCounts) {
  const struct {
    int bytes, vertices;
  } cases[] = {{0, 0}, {21, 0}, {22, 0}, {43, 0}, {44, 1}, {65, 1}, {66, 1}, {88, 2}};
  // The sizes lie around whole and half records of 44 bytes. 66 bytes are exactly 1.5 records and
  // still give 1, so the count is cut, not rounded.
  for (const auto& c : cases) {
    TModel* m = LoadAs("maps/x.bsp", MakeXbsp(46, c.bytes));
    ASSERT_NE(m, nullptr) << c.bytes;
    EXPECT_EQ(m->numvertexes, c.vertices) << c.bytes;
  }
}

TEST_F(Models, TheThirdFormatCannotServeAsAMap) {
  std::string base = MapFixture::TempDir();
  mkdir((base + "/xa1").c_str(), 0755);
  mkdir((base + "/xa1/maps").c_str(), 0755);
  Bytes x = MakeXbsp(46, 44);
  MapFixture::WriteText(base + "/xa1/maps/third.bsp", std::string(x.begin(), x.end()));
  FS_Setup(base.c_str(), "");
  // Mod_LoadFromMemory accepts such bytes in the tests above; the refusal belongs to loading them
  // by name as a map.
  EXPECT_EXIT(Mod_ForName("maps/third.bsp", true), testing::ExitedWithCode(1), "cannot serve as a map");
  FS_Shutdown();
}

}  // namespace
