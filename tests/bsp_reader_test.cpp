// The map reader refuses every kind of bad file with a message: each case
// takes a map compiled by kovmap and breaks one thing in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "maps/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shares one compiled map among the tests: good is filled once for the suite, and a test that
// patches bytes does so on a copy. The helpers address fields by lump and record, so a test can
// change one field and hand the result to Refusal or MapFixture::Load.
class BspReader : public ::testing::Test {
 protected:
  static Bytes good;

  static void SetUpTestSuite() {
    MapFixture::TCompiled c = MapFixture::Compile(MapFixture::ReadText(MapFixture::SourcePath("rooms.kmap")), {},
                                                  "rooms");
    ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
    good = c.bytes;
  }

  // The header is a four-byte version and then eight bytes for each lump, offset before length:
  // lump 2 has its offset at byte 20 and its length at byte 24.
  static int32_t Ofs(const Bytes& b, int lump) { return LE_GetI32(&b[4 + 8 * lump]); }
  static int32_t Len(const Bytes& b, int lump) { return LE_GetI32(&b[8 + 8 * lump]); }
  // Writes little-endian whatever the host. Going through uint32_t turns a negative value into its
  // two's complement bytes, so -24 becomes e8 ff ff ff.
  static void PutI32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  }
  static void PutI16(Bytes& b, size_t at, int16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(uint16_t(v) >> 8);
  }
  static void PutF32(Bytes& b, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutI32(b, at, int32_t(u));
  }
  // Byte offset of record i of a lump.
  static size_t Rec(const Bytes& b, int lump, int i) { return size_t(Ofs(b, lump)) + size_t(i) * bsp_lump_record_size[lump]; }
  // Follows the header in b, as Rec does, so after a lump is moved or resized it describes the new
  // one.
  static int Count(const Bytes& b, int lump) { return Len(b, lump) / bsp_lump_record_size[lump]; }
  // The texture lump opens with a count, then one offset for each texture, measured from the
  // lump's start; entry 0 sits at +4. A texture record holds its name in bytes 0 to 15, the width
  // at 16, the height at 20 and four mip offsets from 24, which are the fields the tests patch.
  static size_t FirstTexture(const Bytes& b) {
    size_t lump = size_t(Ofs(b, LUMP_TEXTURES));
    return lump + size_t(LE_GetI32(&b[lump + 4]));
  }

  // Loads and returns the refusal, or "" when the file loads.
  static std::string Refusal(const Bytes& b) {
    // The model name is fixed because the expected messages quote it and the table test looks the
    // same model up after a refusal.
    std::string error;
    return MapFixture::Load("maps/broken.bsp", b, &error) ? "" : error;
  }
};

Bytes BspReader::good;

TEST_F(BspReader, TheCompiledMapLoads) {
  std::string error;
  TModel* m = MapFixture::Load("maps/rooms.bsp", good, &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->type, mod_brush);
  EXPECT_TRUE(m->collidable);
  EXPECT_EQ(m->numsubmodels, 2);
  EXPECT_GT(m->numsurfaces, 0);
  EXPECT_NE(m->lightdata, nullptr);
  EXPECT_NE(m->visdata, nullptr);
  ASSERT_NE(m->entities, nullptr);
  // The entity text must still refer to submodel 1, the second of the two models counted above.
  EXPECT_NE(std::strstr(m->entities, "\"model_name\" \"*1\""), nullptr);
  EXPECT_EQ(gl_lightmap_format, LIGHTMAP_LUMINANCE);
  EXPECT_EQ(gl_texture_dir[0], 0);
  // Sky and liquid faces are flagged by their textures' names.
  int sky = 0, turb = 0;
  for (int i = 0; i < m->numsurfaces; i++) {
    if (m->surfaces[i].flags & SURF_SKY) sky++;
    if (m->surfaces[i].flags & SURF_TURB) {
      turb++;
      // Liquid faces get a fixed span instead of one measured from their vertices: 16384 texels
      // starting at -8192, so it is centred on 0.
      EXPECT_EQ(m->surfaces[i].extents[0], 16384);
      EXPECT_EQ(m->surfaces[i].texmins[1], -8192);
    }
  }
  EXPECT_GT(sky, 0);
  EXPECT_GT(turb, 0);
}

// One row of the table: mutate damages a fresh copy of the good map, and message need only appear
// somewhere in the refusal. The name labels a failure.
struct BreakCase {
  const char* name;
  std::function<void(Bytes&)> mutate;
  const char* message;  // part of the refusal
};

TEST_F(BspReader, EveryBadFileIsRefusedWithItsMessage) {
  using B = BspReader;
  // Several rows lean on how the file encodes references. A node child of zero or more is a node
  // and a negative one is leaf -1 - child, so -32000 names leaf 31999. A negative surface edge -n
  // walks edge n backwards, so minus the edge count names the edge just past the last. INT_MIN has
  // no positive counterpart in 32 bits and gets a row of its own. A plane lump one byte short is
  // no longer a whole number of records.
  const BreakCase cases[] = {
      {"short header", [](Bytes& b) { b.resize(100); }, "too short for a map"},
      {"lump past the end", [](Bytes& b) { PutI32(b, 4 + 8 * LUMP_FACES, int32_t(b.size())); }, "lies outside the file"},
      {"negative lump length", [](Bytes& b) { PutI32(b, 8 + 8 * LUMP_NODES, -24); }, "lies outside the file"},
      {"lump length past the end", [](Bytes& b) { PutI32(b, 8 + 8 * LUMP_MODELS, 1 << 30); }, "lies outside the file"},
      {"funny lump size", [](Bytes& b) { PutI32(b, 8 + 8 * LUMP_PLANES, B::Len(b, LUMP_PLANES) - 1); },
       "MOD_LoadBmodel: funny lump size in maps/broken.bsp"},
      {"edge vertex", [](Bytes& b) { b[B::Rec(b, LUMP_EDGES, 1)] = 0xff; b[B::Rec(b, LUMP_EDGES, 1) + 1] = 0xff; },
       "names vertex 65535"},
      {"most negative surface edge", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_SURFEDGES, 0), INT_MIN); },
       "surface edge 0"},
      {"surface edge past the edges", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_SURFEDGES, 0), -B::Count(b, LUMP_EDGES)); },
       "surface edge 0"},
      {"texture not 16 aligned", [](Bytes& b) { PutI32(b, B::FirstTexture(b) + 16, 24); }, "is not 16 aligned"},
      {"texture of zero size", [](Bytes& b) { PutI32(b, B::FirstTexture(b) + 20, 0); }, "has a bad size"},
      {"texture name without an end", [](Bytes& b) { std::memset(&b[B::FirstTexture(b)], 'a', 16); },
       "a name without an end"},
      {"texture outside its lump", [](Bytes& b) { PutI32(b, size_t(B::Ofs(b, LUMP_TEXTURES)) + 4, 1 << 28); },
       "lies outside the texture lump"},
      {"texture count past the lump", [](Bytes& b) { PutI32(b, size_t(B::Ofs(b, LUMP_TEXTURES)), 1 << 28); },
       "claims 268435456 textures"},
      {"texture pixels past the lump", [](Bytes& b) { PutI32(b, B::FirstTexture(b) + 16, 1024); }, "pass the end"},
      {"mip offset past the pixels", [](Bytes& b) { PutI32(b, B::FirstTexture(b) + 36, 1 << 20); }, "bad mip offset"},
      {"texinfo texture", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_TEXINFO, 0) + 32, 99); },
       "miptex >= loadmodel.numtextures"},
      {"negative texinfo texture", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_TEXINFO, 0) + 32, -1); },
       "miptex >= loadmodel.numtextures"},
      {"plane not a number", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_PLANES, 0) + 12, 0x7fc00000); },
       "plane 0 of maps/broken.bsp is not a number"},
      {"face plane", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_FACES, 0), -5); }, "face 0 of maps/broken.bsp names plane -5"},
      {"face texinfo", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_FACES, 0) + 10, 30000); },
       "names texture projection 30000"},
      {"face edges past the list", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_FACES, 0) + 4, B::Count(b, LUMP_SURFEDGES)); },
       "face 0 of maps/broken.bsp has edges"},
      {"face of two edges", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_FACES, 0) + 8, 2); }, "has edges"},
      {"face light past the light data", [](Bytes& b) {
         // Faces without light hold a negative offset here, so the loop looks for the first one
         // that has samples.
         for (int i = 0; i < B::Count(b, LUMP_FACES); i++)
           if (LE_GetI32(&b[B::Rec(b, LUMP_FACES, i) + 16]) >= 0) {
             // Starts the face's light at the final byte of the lump, which leaves room for a
             // single sample.
             PutI32(b, B::Rec(b, LUMP_FACES, i) + 16, B::Len(b, LUMP_LIGHTING) - 1);
             break;
           }
       },
       "pass the end of the light data"},
      {"surface extents", [](Bytes& b) {
         // Only projections with flags 0 are changed, because the special flag lifts the size
         // limit. The first three floats become 40, so a face 64 units long along one axis spans
         // 2560 texels against a limit of 512.
         for (int i = 0; i < B::Count(b, LUMP_TEXINFO); i++)
           if (LE_GetI32(&b[B::Rec(b, LUMP_TEXINFO, i) + 36]) == 0)
             for (int k = 0; k < 3; k++) PutF32(b, B::Rec(b, LUMP_TEXINFO, i) + 4 * k, 40);
       },
       "Bad surface extents"},
      {"mark surface", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_MARKSURFACES, 0), int16_t(B::Count(b, LUMP_FACES))); },
       "Mod_ParseMarksurfaces: bad surface number"},
      {"leaf contents", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_LEAFS, 1), 3); }, "has contents 3"},
      {"leaf mark surfaces", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_LEAFS, 1) + 22, 30000); },
       "leaf 1 of maps/broken.bsp has mark surfaces"},
      {"leaf visibility row", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_LEAFS, 1) + 4, B::Len(b, LUMP_VISIBILITY)); },
       "visibility row outside the lump"},
      {"node plane", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_NODES, 0), 1 << 20); }, "node 0 of maps/broken.bsp names plane"},
      {"node child node", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_NODES, 0) + 4, 32000); }, "names node 32000"},
      {"node child leaf", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_NODES, 0) + 4, -32000); }, "names leaf 31999"},
      {"node faces", [](Bytes& b) {
         // Together the two fields ask for one face starting just past the last, the smallest
         // range that leaves the list.
         PutI16(b, B::Rec(b, LUMP_NODES, 0) + 20, int16_t(B::Count(b, LUMP_FACES)));
         PutI16(b, B::Rec(b, LUMP_NODES, 0) + 22, 1);
       },
       "node 0 of maps/broken.bsp has faces"},
      {"node cycle", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_NODES, 1) + 4, 0); }, "reaches node 0 twice"},
      {"shared branch", [](Bytes& b) {
         // Points both children of the root at the same branch. Nothing loops, yet the branch now
         // has two parents, which a tree cannot have.
         int16_t c = LE_GetI16(&b[B::Rec(b, LUMP_NODES, 0) + 4]);
         PutI16(b, B::Rec(b, LUMP_NODES, 0) + 6, c);
       },
       "twice"},
      {"clip node plane", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_CLIPNODES, 0), -1); },
       "clip node 0 of maps/broken.bsp names plane -1"},
      {"clip node child", [](Bytes& b) { PutI16(b, B::Rec(b, LUMP_CLIPNODES, 0) + 4, 32000); }, "clip node 32000"},
      {"clip node cycle", [](Bytes& b) {
         // The field at +40 is the model's head node for hull 1. Making that node its own child is
         // the shortest possible cycle.
         int head = LE_GetI32(&b[B::Rec(b, LUMP_MODELS, 0) + 40]);
         PutI16(b, B::Rec(b, LUMP_CLIPNODES, head) + 4, int16_t(head));
       },
       "twice or from outside it"},
      {"model head node", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_MODELS, 1) + 36, B::Count(b, LUMP_NODES)); },
       "model 1 of maps/broken.bsp has head node"},
      {"model clip head", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_MODELS, 0) + 44, -1); }, "head clip node -1"},
      {"model faces", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_MODELS, 0) + 60, 1 << 20); }, "model 0 of maps/broken.bsp has faces"},
      {"model visible leaves", [](Bytes& b) { PutI32(b, B::Rec(b, LUMP_MODELS, 0) + 52, 1 << 20); }, "visible leaves of"},
      {"no models", [](Bytes& b) { PutI32(b, 8 + 8 * LUMP_MODELS, 0); }, "has no models"},
      {"wrong version", [](Bytes& b) { PutI32(b, 0, 31); },
       "Mod_LoadBrushModel: maps/broken.bsp has wrong version number (31 should be 29)"},
  };
  for (const BreakCase& c : cases) {
    // A fresh copy for each row keeps the damage of one from reaching the next.
    Bytes b = good;
    c.mutate(b);
    // Taken before the load, because a refusal part way through has to give back whatever hunk
    // memory the reader had claimed.
    int mark = Hunk_GetLowMark();
    std::string refusal = Refusal(b);
    EXPECT_NE(refusal.find(c.message), std::string::npos) << c.name << ": " << refusal;
    EXPECT_EQ(Hunk_GetLowMark(), mark) << c.name << ": the hunk is left as it was";
    // The model's record can still be found by name after a refusal, and must still ask to be
    // loaded rather than pass for a finished map.
    TModel* m = Mod_LookupName("maps/broken.bsp");
    EXPECT_TRUE(m->needload) << c.name;
  }
}

TEST_F(BspReader, MoreThan8192VisibleLeavesAreRefused) {
  Bytes b = good;
  // A new leaf lump at the end of the file: the old leaves and enough copies of leaf 1.
  int count = 8194;
  size_t at = b.size();
  // The start of leaf 2 is the end of leaf 1, so this takes exactly one record.
  Bytes leaf1(b.begin() + long(Rec(b, LUMP_LEAFS, 1)), b.begin() + long(Rec(b, LUMP_LEAFS, 2)));
  b.insert(b.end(), b.begin() + long(Rec(b, LUMP_LEAFS, 0)), b.begin() + long(Rec(b, LUMP_LEAFS, Count(b, LUMP_LEAFS))));
  int old = Count(good, LUMP_LEAFS);
  // Pads the lump to 8194 records. Leaf 0 is not counted among the visible ones, so this is just
  // enough for 8193 visible leaves and the refusal below comes from the limit, not from a lack of
  // leaves.
  for (int i = old; i < count; i++) b.insert(b.end(), leaf1.begin(), leaf1.end());
  // The header is redirected last: until then Rec and Count find the old leaves through it.
  PutI32(b, 4 + 8 * LUMP_LEAFS, int32_t(at));
  PutI32(b, 8 + 8 * LUMP_LEAFS, int32_t(count * BSP_LEAF_SIZE));
  PutI32(b, Rec(b, LUMP_MODELS, 0) + 52, 8193);
  EXPECT_NE(Refusal(b).find("8193 visible leaves; at most 8192"), std::string::npos) << Refusal(b);
  // The limit itself is allowed. Only the count at +52 differs from the map refused above.
  PutI32(b, Rec(b, LUMP_MODELS, 0) + 52, 8192);
  EXPECT_EQ(Refusal(b), "");
}

TEST_F(BspReader, MarkSurfaceRangesPast32767AreReadUnsigned) {
  Bytes b = good;
  // A new mark list at the end of the file: the old one, then 40,000 entries
  // naming face 0, and leaf 1 pointed at entries past 32,767.
  const int old = Count(good, LUMP_MARKSURFACES), count = old + 40000;
  size_t at = b.size();
  b.insert(b.end(), b.begin() + long(Rec(b, LUMP_MARKSURFACES, 0)),
           b.begin() + long(Rec(b, LUMP_MARKSURFACES, old)));
  // Each new entry is two zero bytes, which is the number of face 0.
  b.resize(b.size() + 2 * 40000, 0);
  PutI32(b, 4 + 8 * LUMP_MARKSURFACES, int32_t(at));
  PutI32(b, 8 + 8 * LUMP_MARKSURFACES, int32_t(count * BSP_MARKSURFACE_SIZE));
  // 32770 is 0x8002. Read as a signed 16-bit number it would be -32766, so this start tells the
  // two readings apart.
  const uint16_t first = 32770;
  // Leaf bytes 20 and 21 hold the first mark surface, 22 and 23 the count: here 8 entries, 32770
  // to 32777.
  b[Rec(b, LUMP_LEAFS, 1) + 20] = uint8_t(first);
  b[Rec(b, LUMP_LEAFS, 1) + 21] = uint8_t(first >> 8);
  b[Rec(b, LUMP_LEAFS, 1) + 22] = 8;
  b[Rec(b, LUMP_LEAFS, 1) + 23] = 0;
  std::string error;
  TModel* m = MapFixture::Load("maps/broken.bsp", b, &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->leafs[1].nummarksurfaces, 8);
  EXPECT_EQ(m->leafs[1].firstmarksurface, m->marksurfaces + first);
  // The last of the eight is entry 32777. It names face 0 because it lies in the appended part,
  // which needs the old list to be shorter than that.
  EXPECT_EQ(m->leafs[1].firstmarksurface[7], &m->surfaces[0]);
  // Past the end of the list is still refused.
  b[Rec(b, LUMP_LEAFS, 1) + 20] = 0xff;
  // The start is now 65535 with the count still 8, so the message must show a range ending at
  // 65542, a sum that does not fit in 16 bits.
  b[Rec(b, LUMP_LEAFS, 1) + 21] = 0xff;
  EXPECT_NE(Refusal(b).find("leaf 1 of maps/broken.bsp has mark surfaces 65535 to 65542 of"), std::string::npos)
      << Refusal(b);
}

TEST_F(BspReader, TruncatedFilesAreRefusedAtEveryLength) {
  // Tries every 37th length, beginning with an empty file. 37 leaves a remainder of 1 when divided
  // by 4, so successive cuts fall at each position within a four-byte field.
  for (size_t len = 0; len < good.size(); len += 37) {
    Bytes b(good.begin(), good.begin() + long(len));
    EXPECT_NE(Refusal(b), "") << "length " << len;
  }
}

TEST_F(BspReader, FlippedHeaderBytesLoadOrAreRefused) {
  for (int i = 0; i < BSP_HEADER_SIZE; i++) {
    // The masks flip the lowest bit, the highest bit and the whole byte, giving small errors, sign
    // changes and large jumps in the version, offsets and lengths.
    for (uint8_t mask : {0x01, 0x80, 0xff}) {
      Bytes b = good;
      b[i] ^= mask;
      int mark = Hunk_GetLowMark();
      std::string r = Refusal(b);
      // Either outcome is accepted, as some flips may leave a loadable map. Only a refusal has to
      // put the hunk mark back, since a loaded map may keep its memory.
      if (!r.empty()) {
        EXPECT_EQ(Hunk_GetLowMark(), mark);
      }
    }
  }
}

TEST_F(BspReader, EmptyLightVisibilityAndEntityLumpsLeaveNullData) {
  Bytes b = good;
  // Only the lengths are zeroed; faces and leaves keep their old offsets into these lumps. The
  // null checks below show that such offsets must not be followed when the lump is empty.
  for (int lump : {LUMP_LIGHTING, LUMP_VISIBILITY, LUMP_ENTITIES}) PutI32(b, 8 + 8 * lump, 0);
  std::string error;
  TModel* m = MapFixture::Load("maps/bare.bsp", b, &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->lightdata, nullptr);
  EXPECT_EQ(m->visdata, nullptr);
  EXPECT_EQ(m->entities, nullptr);
  for (int i = 0; i < m->numsurfaces; i++) EXPECT_EQ(m->surfaces[i].samples, nullptr);
  for (int i = 0; i < m->totalleafs; i++) EXPECT_EQ(m->leafs[i].compressedvis, nullptr);
}

}  // namespace

namespace {

// A drawing tree that is a chain of nodes, each with leaf 0 on one side.
Bytes WithNodeChain(const Bytes& good, int depth) {
  Bytes b = good;
  auto put32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  };
  size_t at = b.size();
  // Node i leads to node i + 1 and the last one to leaf 0, so a depth of 3 gives nodes 0, 1, 2 and
  // then leaf 0. The rest of each record stays zero, meaning plane 0 and no faces.
  for (int i = 0; i < depth; i++) {
    uint8_t rec[BSP_NODE_SIZE] = {};
    // The last node stores -1, which is leaf 0 by the rule -1 - child.
    int16_t next = int16_t(i + 1 < depth ? i + 1 : -1);
    rec[4] = uint8_t(next);
    rec[5] = uint8_t(uint16_t(next) >> 8);
    rec[6] = 0xff;  // child 1: leaf 0
    rec[7] = 0xff;
    b.insert(b.end(), rec, rec + BSP_NODE_SIZE);
  }
  put32(4 + 8 * LUMP_NODES, int32_t(at));
  put32(8 + 8 * LUMP_NODES, depth * BSP_NODE_SIZE);
  // The second model's head node belonged to the replaced node lump, so the model lump is cut to
  // its first record.
  put32(8 + 8 * LUMP_MODELS, BSP_MODEL_SIZE);  // the world alone
  size_t world = size_t(LE_GetI32(&b[4 + 8 * LUMP_MODELS]));
  // The world's head node, at +36 in its record, becomes node 0, where the chain starts.
  put32(world + 36, 0);
  return b;
}

TEST_F(BspReader, TreesDeeperThan2048NodesAreRefused) {
  // Tests both sides of the limit: 2048 nodes in a row load, and one more is refused.
  EXPECT_EQ(Refusal(WithNodeChain(good, 2048)), "");
  EXPECT_NE(Refusal(WithNodeChain(good, 2049)).find("is deeper than 2048 nodes"), std::string::npos);
}

}  // namespace

namespace {

// Renames textures of the compiled map in place (16-byte zero-padded names),
// in the order the plain ones (not sky, not liquid) appear in the lump.
Bytes WithTextureNames(const Bytes& good, std::initializer_list<const char*> names) {
  Bytes b = good;
  size_t lump = size_t(LE_GetI32(&b[4 + 8 * LUMP_TEXTURES]));
  int count = LE_GetI32(&b[lump]);
  auto it = names.begin();
  for (int i = 0; i < count && it != names.end(); i++) {
    int32_t ofs = LE_GetI32(&b[lump + 4 + 4 * size_t(i)]);
    // A negative offset marks a texture with no record in the lump, so there is no name to
    // replace.
    if (ofs < 0) continue;
    char* name = reinterpret_cast<char*>(&b[lump + size_t(ofs)]);
    // Sky and liquid textures keep their names because the reader flags faces by them; renaming
    // one would change how its faces are loaded.
    if (std::strncmp(name, "sky", 3) == 0 || name[0] == '*') continue;
    // Clearing all 16 bytes first leaves no tail of a longer old name, and gives a new name of up
    // to 15 characters its terminator.
    std::memset(name, 0, 16);
    std::memcpy(name, *it, std::strlen(*it));
    ++it;
  }
  // Without this check a map with too few plain textures would leave some names unused, and the
  // caller would be testing something else.
  EXPECT_EQ(it, names.end()) << "the map has too few plain textures";
  return b;
}

// Entries of the texture array may be null, so they are skipped. Returns null when no texture has
// the name, which callers must check.
TTexture* TextureNamed(TModel* m, const char* name) {
  for (int i = 0; i < m->numtextures; i++)
    if (m->textures[i] && std::strcmp(m->textures[i]->name, name) == 0) return m->textures[i];
  return nullptr;
}

TEST_F(BspReader, AnimatedTexturesLinkTheirRegularAndAlternateCycles) {
  std::string error;
  // The alternate frame is placed between the two regular ones, so the links have to follow the
  // character after the plus sign and not the order in the lump.
  TModel* m = MapFixture::Load("maps/anim.bsp", WithTextureNames(good, {"+0lava", "+alava", "+1lava"}), &error);
  ASSERT_NE(m, nullptr) << error;
  TTexture* f0 = TextureNamed(m, "+0lava");
  TTexture* f1 = TextureNamed(m, "+1lava");
  TTexture* a0 = TextureNamed(m, "+alava");
  ASSERT_TRUE(f0 && f1 && a0);
  // Each frame lasts two units, so two frames make a total of 4: frame 0 covers 0 up to 2 and
  // frame 1 covers 2 up to 4, then back to frame 0.
  EXPECT_EQ(f0->animtotal, 4);
  EXPECT_EQ(f0->animmin, 0);
  EXPECT_EQ(f0->animmax, 2);
  EXPECT_EQ(f1->animmin, 2);
  EXPECT_EQ(f1->animmax, 4);
  EXPECT_EQ(f0->animnext, f1);
  EXPECT_EQ(f1->animnext, f0);
  // Both regular frames lead to the first frame of the other cycle, and that one leads back to
  // regular frame 0.
  EXPECT_EQ(f0->alternate, a0);
  EXPECT_EQ(f1->alternate, a0);
  // A cycle of one frame still has a total of 2 and is its own next frame.
  EXPECT_EQ(a0->animtotal, 2);
  EXPECT_EQ(a0->animnext, a0);
  EXPECT_EQ(a0->alternate, f0);

  // The highest digit fixes the cycle's length, so with frames 0 and 2 present the gap at 1 is an
  // error. In the next two cases K lies past the last allowed letter, J, and # is neither a digit
  // nor a letter.
  EXPECT_EQ(Refusal(WithTextureNames(good, {"+0lava", "+2lava"})), "Missing frame 1 of +0lava");
  EXPECT_EQ(Refusal(WithTextureNames(good, {"+Klava"})), "Bad animating texture +Klava");
  EXPECT_EQ(Refusal(WithTextureNames(good, {"+0lava", "+#lava"})), "Bad animating texture +#lava");
}

TEST_F(BspReader, SubmodelsShareTheWorldsArraysWithTheirOwnBoundsAndHeads) {
  std::string error;
  TModel* world = MapFixture::Load("maps/subs.bsp", good, &error);
  ASSERT_NE(world, nullptr) << error;
  ASSERT_EQ(world->numsubmodels, 2);
  // The submodel has no file of its own: loading the world registers it under this name, already
  // marked as loaded.
  TModel* door = Mod_LookupName("*1");
  EXPECT_STREQ(door->name, "*1");
  EXPECT_FALSE(door->needload);
  EXPECT_EQ(door->type, mod_brush);
  // Equal pointers, not equal contents: the arrays exist once and both models refer to them.
  EXPECT_EQ(door->planes, world->planes);
  EXPECT_EQ(door->nodes, world->nodes);
  EXPECT_EQ(door->lightdata, world->lightdata);
  EXPECT_EQ(door->textures, world->textures);
  EXPECT_EQ(world->numframes, 2);
  for (int i = 0; i < 2; i++) {
    TModel* m = i == 0 ? world : door;
    size_t rec = Rec(good, LUMP_MODELS, i);
    for (int k = 0; k < 3; k++) {
      // The loaded box is one unit larger on each side than the one in the file, so a stored range
      // of 0 to 64 becomes -1 to 65.
      EXPECT_FLOAT_EQ(m->mins[k], LE_GetF32(&good[rec + 4 * size_t(k)]) - 1) << i;
      EXPECT_FLOAT_EQ(m->maxs[k], LE_GetF32(&good[rec + 12 + 4 * size_t(k)]) + 1) << i;
    }
    // The record holds one head for each hull, at +36, +40 and +44. The first is a drawing node,
    // the other two are clip nodes.
    EXPECT_EQ(m->hulls[0].firstclipnode, LE_GetI32(&good[rec + 36])) << i;
    EXPECT_EQ(m->hulls[1].firstclipnode, LE_GetI32(&good[rec + 40])) << i;
    EXPECT_EQ(m->hulls[2].firstclipnode, LE_GetI32(&good[rec + 44])) << i;
    // The upper bound is the end of the shared clip node array, not the end of this model's own
    // part.
    EXPECT_EQ(m->hulls[2].lastclipnode, m->numclipnodes - 1) << i;
    EXPECT_EQ(m->numleafs, LE_GetI32(&good[rec + 52])) << i;
    EXPECT_EQ(m->firstmodelsurface, LE_GetI32(&good[rec + 56])) << i;
    EXPECT_EQ(m->nummodelsurfaces, LE_GetI32(&good[rec + 60])) << i;
    float corner[3];
    // The radius reaches the farthest corner from the origin: on an axis running from -10 to 4 it
    // takes 10.
    for (int k = 0; k < 3; k++) corner[k] = std::max(std::fabs(m->mins[k]), std::fabs(m->maxs[k]));
    EXPECT_FLOAT_EQ(m->radius, Vec_Length(corner)) << i;
  }
}

// Version 30 keeps no pixels: only textures stored outside the map (all four
// mip offsets 0) are looked up, in the "cs" directory; light is three bytes a sample.
std::vector<std::string> external_names;
// Copied while the hook runs, because gl_texture_dir is empty again once the load is over.
std::string external_dir;
// Stands in for the external texture hook and records what is asked for. It returns 77, a number
// the test can recognise, only when no pixels are passed; -1 would show up as a wrong gltexture.
int CountingExternal(const char* name, int, int, const uint8_t* pixels, bool, bool, const uint8_t*) {
  external_names.push_back(name);
  external_dir = gl_texture_dir;
  return pixels ? -1 : 77;
}
int NoUpload(const char*, int, int, const uint8_t*, bool, bool) {
  ADD_FAILURE() << "version 30 uploads no map pixels";
  return 5;
}

TEST_F(BspReader, Version30LooksUpOnlyTexturesKeptOutsideTheMap) {
  Bytes b = WithTextureNames(good, {"outside"});
  PutI32(b, 0, BSP_VERSION_30);
  // Removes the light from every face. At three bytes a sample, offsets and sizes meant for one
  // byte a sample could run past the lump and have the map refused for another reason.
  for (int i = 0; i < Count(b, LUMP_FACES); i++) PutI32(b, Rec(b, LUMP_FACES, i) + 16, -1);
  size_t lump = size_t(Ofs(b, LUMP_TEXTURES));
  int count = LE_GetI32(&b[lump]);
  for (int i = 0; i < count; i++) {
    size_t tex = lump + size_t(LE_GetI32(&b[lump + 4 + 4 * size_t(i)]));
    if (std::strcmp(reinterpret_cast<const char*>(&b[tex]), "outside") == 0)
      for (int k = 0; k < 4; k++) PutI32(b, tex + 24 + 4 * size_t(k), 0);
  }
  // The hooks are global, so they are put back straight after the load, before an assertion can
  // leave the test early.
  TModelHooks saved = mod_hooks;
  mod_hooks.loadexternaltexture = CountingExternal;
  mod_hooks.loadtexture = NoUpload;
  // These globals outlive a single run of the test, so names from an earlier run have to go.
  external_names.clear();
  std::string error;
  TModel* m = MapFixture::Load("maps/v30.bsp", b, &error);
  mod_hooks = saved;
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(gl_lightmap_format, LIGHTMAP_RGB);
  EXPECT_EQ(gl_texture_dir[0], 0);
  ASSERT_EQ(external_names, std::vector<std::string>{"outside"});
  EXPECT_EQ(external_dir, "cs");
  for (int i = 0; i < m->numtextures; i++) {
    if (!m->textures[i]) continue;
    bool outside = std::strcmp(m->textures[i]->name, "outside") == 0;
    EXPECT_EQ(m->textures[i]->gltexture, outside ? 77 : 0) << m->textures[i]->name;
    // Offsets count from the in-memory record, whose pixels follow it.
    uint32_t shift = uint32_t(sizeof(TTexture) - BSP_MIPTEX_SIZE);
    // In the file the first mip offset is the record size for a texture with pixels and 0 for the
    // one without. Both are moved by the same shift, as the record in memory is larger.
    EXPECT_EQ(m->textures[i]->offsets[0], outside ? shift : shift + BSP_MIPTEX_SIZE) << m->textures[i]->name;
  }
  // The same bytes as version 29 must bring back the one-byte light format, so nothing of the
  // previous load's setting may linger.
  PutI32(b, 0, BSP_VERSION_29);
  ASSERT_NE(MapFixture::Load("maps/v29.bsp", b, &error), nullptr) << error;
  EXPECT_EQ(gl_lightmap_format, LIGHTMAP_LUMINANCE);
}

}  // namespace

namespace {

// Gives face `face` a texture projection of its own: s = x * scale + offset, t = 0.
Bytes WithOwnProjection(const Bytes& good, int face, float scale, float offset, int32_t flags) {
  Bytes b = good;
  auto at = [&](int lump) { return size_t(LE_GetI32(&b[4 + 8 * size_t(lump)])); };
  auto len = [&](int lump) { return LE_GetI32(&b[8 + 8 * size_t(lump)]); };
  size_t faceRec = at(LUMP_FACES) + size_t(face) * BSP_FACE_SIZE;
  int oldInfo = LE_GetI16(&b[faceRec + 10]);
  // The whole old lump is copied and the new projection added after it, so the other faces keep
  // their indices.
  Bytes lump(b.begin() + long(at(LUMP_TEXINFO)), b.begin() + long(at(LUMP_TEXINFO) + size_t(len(LUMP_TEXINFO))));
  TBspWriter w;
  w.Raw(lump.data(), lump.size());
  // Eight floats make up the projection: x, y and z factors and an offset for s, then the same for
  // t, here all zero.
  w.F32(scale);
  for (int i = 0; i < 2; i++) w.F32(0);
  w.F32(offset);
  for (int i = 0; i < 4; i++) w.F32(0);
  // Keeps the texture of the face's old projection, so only the coordinates and flags change.
  w.I32(LE_GetI32(&lump[size_t(oldInfo) * BSP_TEXINFO_SIZE + 32]));
  w.I32(flags);
  // The offset must be taken before the insert, while the size of b is still the place where the
  // new lump will start.
  int32_t newOfs = int32_t(b.size()), count = int32_t(w.bytes.size() / BSP_TEXINFO_SIZE);
  b.insert(b.end(), w.bytes.begin(), w.bytes.end());
  auto put32 = [&](size_t p, int32_t v) {
    for (int i = 0; i < 4; i++) b[p + i] = uint8_t(uint32_t(v) >> (8 * i));
  };
  put32(4 + 8 * LUMP_TEXINFO, newOfs);
  put32(8 + 8 * LUMP_TEXINFO, count * BSP_TEXINFO_SIZE);
  // The new projection is the last record, hence count - 1, stored as 16 bits at +10 of the face.
  b[faceRec + 10] = uint8_t(count - 1);
  b[faceRec + 11] = uint8_t((count - 1) >> 8);
  put32(faceRec + 16, -1);  // no light samples to size
  return b;
}

// The x range of a face's vertices in the file.
void FaceRangeX(const Bytes& b, int face, float* lo, float* hi) {
  auto rec = [&](int lump, int i) {
    return size_t(LE_GetI32(&b[4 + 8 * size_t(lump)])) + size_t(i) * size_t(bsp_lump_record_size[lump]);
  };
  size_t f = rec(LUMP_FACES, face);
  int first = LE_GetI32(&b[f + 4]), n = LE_GetI16(&b[f + 8]);
  *lo = 1e9f;
  *hi = -1e9f;
  for (int k = 0; k < n; k++) {
    int32_t e = LE_GetI32(&b[rec(LUMP_SURFEDGES, first + k)]);
    // An edge is two 16-bit vertex numbers. A negative entry walks the edge backwards, so its
    // starting vertex is the second one, two bytes further on.
    int v = LE_GetU16(&b[rec(LUMP_EDGES, e < 0 ? -e : e) + (e < 0 ? 2 : 0)]);
    float x = LE_GetF32(&b[rec(LUMP_VERTEXES, v)]);
    *lo = std::min(*lo, x);
    *hi = std::max(*hi, x);
  }
}

TEST_F(BspReader, TextureCoordinatesAreWorkedOutInFullThenRounded) {
  // A projection whose product x * scale, rounded to a float first, would land
  // exactly on a block line (480), while the full value lies just past it.
  for (int face = 0; face < Count(good, LUMP_FACES); face++) {
    float lo, hi;
    FaceRangeX(good, face, &lo, &hi);
    // Skips faces with no width in x, and those over 256 units, so that at a scale near 1.5 the
    // span stays around 384 texels and below the limit of 512.
    if (hi - lo <= 0 || hi - lo > 256) continue;
    // Moves to the very next float each time, looking for a scale whose product with hi rounds
    // down.
    for (float scale = 1.5f; scale < 1.5001f; scale = std::nextafter(scale, 2.0f)) {
      // Two 24-bit float mantissas multiply into at most 48 bits, so the double holds the product
      // exactly.
      double exact = double(hi) * scale;
      float rounded = hi * scale;
      if (!(exact > rounded)) continue;
      float offset = 480.0f - rounded;
      float atLo = float(double(lo) * scale + offset);
      // Accepts only a case where the rounded route lands on 480 and the low end comes out the
      // same either way, so that the high end alone decides the result.
      if (rounded + offset != 480.0f || atLo != float(lo * scale + offset) || atLo < 0) continue;
      float atHi = float(exact + offset);
      ASSERT_GT(atHi, 480.0f);
      std::string error;
      TModel* m = MapFixture::Load("maps/fine.bsp", WithOwnProjection(good, face, scale, offset, 0), &error);
      ASSERT_NE(m, nullptr) << error;
      // Blocks are 16 texels wide. Just past 480 the high end rounds up to block 31, while exactly
      // 480 would give 30. With a low end of 96, bmin is 6 and the extent is 400 rather than 384.
      int bmin = int(std::floor(atLo / 16));
      EXPECT_EQ(m->surfaces[face].texmins[0], bmin * 16);
      EXPECT_EQ(m->surfaces[face].extents[0], (31 - bmin) * 16) << "not " << (30 - bmin) * 16;
      return;
    }
  }
  // Finding no suitable face must fail the test, or it would pass without having checked anything.
  FAIL() << "no face and scale fit";
}

TEST_F(BspReader, LitFacesSpanAtMost512Texels) {
  // The first face whose span in x is a power of two, so the projection is exact.
  int face = -1;
  float minx = 0, span = 0;
  for (int i = 0; i < Count(good, LUMP_FACES) && face < 0; i++) {
    size_t rec = Rec(good, LUMP_FACES, i);
    int first = LE_GetI32(&good[rec + 4]), n = LE_GetI16(&good[rec + 8]);
    float lo = 1e9f, hi = -1e9f;
    for (int k = 0; k < n; k++) {
      int32_t e = LE_GetI32(&good[Rec(good, LUMP_SURFEDGES, first + k)]);
      size_t edge = Rec(good, LUMP_EDGES, e < 0 ? -e : e);
      int v = LE_GetU16(&good[edge + (e < 0 ? 2 : 0)]);
      float x = LE_GetF32(&good[Rec(good, LUMP_VERTEXES, v)]);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    // The comparison is exact on purpose: 512 divided by one of these spans is again a power of
    // two, so scaling adds no rounding.
    for (float p : {16.f, 32.f, 64.f, 128.f, 256.f})
      if (hi - lo == p) {
        face = i;
        minx = lo;
        span = p;
      }
  }
  ASSERT_GE(face, 0);
  // A span of 64 gives a scale of 8, and the offset moves the lowest vertex to 0, so s runs from 0
  // to exactly 512, the largest extent allowed.
  float scale = 512 / span;
  std::string error;
  TModel* m = MapFixture::Load("maps/wide.bsp", WithOwnProjection(good, face, scale, -minx * scale, 0), &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->surfaces[face].extents[0], 512);
  EXPECT_EQ(m->surfaces[face].texmins[0], 0);
  // With t fixed at 0 the range starts and ends on the same block line, so its extent is 0.
  EXPECT_EQ(m->surfaces[face].extents[1], 0);
  // Moved half a block it reaches into one more: 528.
  EXPECT_EQ(Refusal(WithOwnProjection(good, face, scale, -minx * scale + 8, 0)), "Bad surface extents");
  // The projection just refused loads once it carries the special flag, so the limit applies only
  // to faces without it.
  EXPECT_EQ(Refusal(WithOwnProjection(good, face, scale, -minx * scale + 8, BSP_TI_SPECIAL)), "");
}

}  // namespace
