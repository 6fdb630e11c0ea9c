// WAD2 archives: loading through the search path, lookups by name, pictures,
// and refusal of malformed archives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "files.h"
#include "wad.h"
#include "zone.h"
#include "support/fixtures.h"

using Fixtures::Long;

namespace {

// The span only points into the string, so the string must outlive it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// What W_ParseWad says of an image: "" when accepted.
std::string Refusal(const std::string& image) {
  char error[256] = {};
  int count = 0;
  // The empty span gives the parser nowhere to store lumps, so this call only checks the image and
  // counts. A refusal is told apart from success by its text alone.
  return W_ParseWad(Bytes(image), "test.wad", {}, &count, error, sizeof(error)) ? "" : error;
}

// The engine core is started once for the suite, while the file system is shut down after each
// test, so each test sets up its own search path over its own temporary game directory.
class WadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Fixtures::StartCore(); }
  void TearDown() override { FS_Shutdown(); }
  // The archive is written before the file system starts, then loaded by name through the search
  // path. A load that fails ends the process, so only well-formed archives can go through here.
  void Load(const std::vector<Fixtures::TWadItem>& lumps) {
    Fixtures::WriteWad(game_.game + "/gfx.wad", lumps);
    Fixtures::StartFiles(game_.base);
    Fixtures::CaptureConsole([] { W_LoadWadFile("gfx.wad"); });
  }
  Fixtures::TTempGame game_;
};

TEST_F(WadTest, LumpsAreFoundByNameIgnoringCase) {
  Load({{"conchars", 'D', std::string(16, 'c')}, {"Disc", 'B', Fixtures::PictureBytes(2, 3, 7)}});
  EXPECT_EQ(wad_lumpcount, 2);
  TWadLump* lump = W_GetLumpinfo("CONCHARS");
  EXPECT_STREQ(lump->name, "conchars");
  EXPECT_EQ(lump->size, 16);
  EXPECT_EQ(W_LumpData("conchars")[0], 'c');
  EXPECT_STREQ(W_GetLumpinfo("disc")->name, "disc");
  TWadPic pic = W_GetPic("DISC");
  EXPECT_EQ(pic.width, 2);
  EXPECT_EQ(pic.height, 3);
  // A 2x3 picture has six pixels, so index 5 is the last one.
  EXPECT_EQ(pic.pixels[5], 7);
  // W_FindLump answers null for an unknown name, where W_GetLumpinfo ends the program.
  EXPECT_EQ(W_FindLump("nothing"), nullptr);
}

TEST_F(WadTest, NamesCompareOnTheirFirstSixteenCharacters) {
  std::string full = "abcdefghijklmnop";  // all 16 bytes, no terminator in the file
  Load({{full, 'D', "x"}, {"second", 'D', "y"}});
  // The name fills its whole field in the file, so the loaded copy must add a terminator for this
  // comparison to hold.
  EXPECT_STREQ(W_GetLumpinfo(full.c_str())->name, full.c_str());
  // The requested name is 22 characters long; only its first 16 take part in the lookup.
  EXPECT_EQ(W_LumpData((full + "qrstuv").c_str())[0], 'x');
  EXPECT_EQ(W_LumpData("SECOND")[0], 'y');
}

TEST_F(WadTest, TheWadComesFromPacksToo) {
  // No loose gfx.wad is written, so the pack is the only place it can come from.
  Fixtures::WritePack(game_.game + "/pak0.pak", {{"gfx.wad", Fixtures::WadBytes({{"packed", 'D', "p"}})}});
  Fixtures::StartFiles(game_.base);
  Fixtures::CaptureConsole([] { W_LoadWadFile("gfx.wad"); });
  EXPECT_EQ(W_LumpData("packed")[0], 'p');
}

TEST(WadNames, NormalizeLowersAndPads) {
  char out[WAD_NAMESIZE + 1];
  // Filling the buffer first makes any byte that W_NormalizeName leaves unwritten show up as 'z'.
  std::memset(out, 'z', sizeof(out));
  W_NormalizeName("AbC_9", out);
  EXPECT_STREQ(out, "abc_9");
  // The bound is inclusive: the buffer has one byte beyond WAD_NAMESIZE, and that terminator must
  // be zero too.
  for (int i = 5; i <= WAD_NAMESIZE; i++) EXPECT_EQ(out[i], 0);
  W_NormalizeName("THIS_NAME_IS_TOO_LONG", out);
  EXPECT_STREQ(out, "this_name_is_too");
}

// A two-lump image (a raw lump "raw" of 4 bytes at 12, a 2x2 picture "pic" at
// 16) with some bytes replaced.
std::string Image(size_t offset = 0, const std::string& bytes = "") {
  std::string image = Fixtures::WadBytes({{"raw", 'D', "abcd"}, {"pic", 'B', Fixtures::PictureBytes(2, 2)}});
  // Exactly as many bytes are replaced as are given, so later offsets stay where they were. In the
  // header the count is at 4 and the directory position at 8.
  if (!bytes.empty()) image.replace(offset, bytes.size(), bytes);
  return image;
}

// The message need only be a part of the refusal, so a case can leave out the rest of the wording.
struct TBadWad {
  const char* what;
  std::string image;
  const char* message;
};

TEST(WadParse, MalformedArchivesAreRefused) {
  // The picture takes 12 bytes: two 4 byte sizes and 2 * 2 pixels. The directory therefore starts
  // at 28, and its 32 byte entries hold the position at 0, the size at 8 and the type at 12.
  const size_t dir = 12 + 4 + 12;  // header, raw lump, picture lump
  const size_t pic = dir + 32;     // second directory entry
  // The image is 92 bytes long: 28 + 2 * 32. A count of 3 would need 28 + 96 = 124. A picture 3
  // wide needs 8 + 3 * 2 = 14 bytes of a 12 byte lump. Two cases have products that look harmless:
  // -2 * -2 is 4, the same as the valid picture, and 0x10000 * 0x10000 wraps to 0 in 32 bits, so
  // the signs and the full product both matter.
  const TBadWad cases[] = {
      {"third version", Image(0, "WAD3"), "Wad file test.wad doesn't have WAD2 id\n"},
      {"empty file", "", "Wad file test.wad doesn't have WAD2 id\n"},
      {"short header", "WAD2" + Long(0), "lump directory lies outside"},
      {"negative count", Image(4, Long(-1)), "lump directory lies outside"},
      {"count past the end", Image(4, Long(3)), "lump directory lies outside"},
      {"huge count", Image(4, Long(0x7FFFFFFF)), "lump directory lies outside"},
      {"directory past the end", Image(8, Long(1000)), "lump directory lies outside"},
      {"negative directory", Image(8, Long(-32)), "lump directory lies outside"},
      {"lump past the end", Image(dir, Long(5000)), "lump 0 (raw) lies outside"},
      {"negative lump position", Image(dir, Long(-4)), "lump 0 (raw) lies outside"},
      {"lump size past the end", Image(dir + 8, Long(200)), "lump 0 (raw) lies outside"},
      {"negative lump size", Image(dir + 8, Long(-1)), "lump 0 (raw) lies outside"},
      {"picture wider than its lump", Image(16, Long(3)), "picture pic is larger than its lump"},
      {"picture taller than its lump", Image(20, Long(100000)), "picture pic is larger than its lump"},
      {"negative picture width", Image(16, Long(-2)) .replace(20, 4, Long(-2)), "picture pic is larger"},
      {"picture lump shorter than its size", Image(pic + 8, Long(4)), "picture pic is larger"},
      {"width times height overflows", Image(16, Long(0x10000)).replace(20, 4, Long(0x10000)), "picture pic"},
  };
  for (const TBadWad& c : cases) {
    std::string refusal = Refusal(c.image);
    EXPECT_NE(refusal.find(c.message), std::string::npos) << c.what << ": " << refusal;
  }
  EXPECT_EQ(Refusal(Image()), "");
  EXPECT_EQ(Refusal(Image(pic + 12, "D")), "");  // not a picture: no size rule
}

TEST(WadParse, EveryTruncationIsRefusedCleanly) {
  std::string image = Image();
  // The directory comes last, so losing even one byte cuts its second entry. The full length is
  // left out because it is accepted.
  for (size_t length = 0; length < image.size(); length++)
    EXPECT_NE(Refusal(image.substr(0, length)), "") << length;
}

TEST(WadParse, DecodesTheDirectory) {
  std::string image = Image();
  // One slot for each lump in the image, so the parser can store the entries as well as check
  // them.
  std::vector<TWadLump> lumps(2);
  char error[128];
  int count = 0;
  ASSERT_TRUE(W_ParseWad(Bytes(image), "t", lumps, &count, error, sizeof(error)));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(lumps[1].filepos, 16);
  EXPECT_EQ(lumps[1].size, 12);
  EXPECT_EQ(lumps[1].type, WAD_TYPE_PICTURE);
  EXPECT_STREQ(lumps[1].name, "pic");
}

TEST_F(WadTest, MissingWadIsFatal) {
  Fixtures::StartFiles(game_.base + "/nowhere");
  // EXPECT_EXIT runs the call in a child process and matches its error output, so the fatal exit
  // does not end the test program.
  EXPECT_EXIT(W_LoadWadFile("gfx.wad"), testing::ExitedWithCode(1), "W_LoadWadFile: couldn't load gfx.wad");
}

TEST_F(WadTest, WrongIdentifierIsFatal) {
  // Load() is not used here: it would run the failing load in the test process itself and end it.
  Fixtures::WriteFile(game_.game + "/gfx.wad", Image(0, "WAD3"));
  Fixtures::StartFiles(game_.base);
  EXPECT_EXIT(W_LoadWadFile("gfx.wad"), testing::ExitedWithCode(1), "Wad file gfx.wad doesn't have WAD2 id");
}

TEST_F(WadTest, MissingLumpIsFatal) {
  Load({{"conchars", 'D', "c"}});
  EXPECT_EXIT(W_GetLumpinfo("backtile"), testing::ExitedWithCode(1), "W_GetLumpinfo: backtile not found");
  EXPECT_EXIT(W_GetPic("conchars"), testing::ExitedWithCode(1), "conchars is not a picture");
}

// The same checks seen from outside: the whole engine is run three times on one game directory,
// with a different gfx.wad state each time. Both output streams are searched, so it does not
// matter which one carries the message.
TEST(WadProgram, StartUpNeedsAWellFormedGraphicsArchive) {
  Fixtures::TTempGame game;
  Fixtures::WriteFile(game.game + "/gfx.wad", Image(0, "WAD3"));
  TProcessResult run = Fixtures::RunEngine(game, {});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE((run.out + run.err).find("Wad file gfx.wad doesn't have WAD2 id"), std::string::npos) << run.err;

  // A width of 50 needs 8 + 50 * 2 = 108 bytes, while the lump has 12.
  Fixtures::WriteFile(game.game + "/gfx.wad", Image(16, Long(50)));
  run = Fixtures::RunEngine(game, {});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE((run.out + run.err).find("picture pic is larger than its lump"), std::string::npos) << run.err;

  Fixtures::RemoveTree(game.game + "/gfx.wad");
  run = Fixtures::RunEngine(game, {});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE((run.out + run.err).find("W_LoadWadFile: couldn't load gfx.wad"), std::string::npos) << run.err;
}

}  // namespace
