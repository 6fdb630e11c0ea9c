// The demo game's built data: every file the engine loads by name is in the
// pack and is read back by the engine's own readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/picture.h"
#include "common/test_support.h"
#include "files.h"
#include "palette.h"
#include "snd_wav.h"
#include "support/paths.h"
#include "wad.h"

namespace {

// Every test here starts from the built pak0.pak: SetUp reads it whole, parses the header and
// directory with the engine's pack reader, and indexes the entries by name. The tests then fetch
// files through File() and check that sizes and headers are what the engine expects. The spans in
// files_ point into pack_, so pack_ must not be changed or resized once SetUp has filled the map.
// Without a built pack the tests are skipped, not failed.
class ToolsGameData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = TestPaths::GameDataDir() + "/xa1/pak0.pak";
    // A skip raised in SetUp also keeps the test body from running, so no test sees an empty
    // files_.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no built game data at " << path;
    pack_ = Content_ReadFile(path);
    TPackHeader header;
    ASSERT_EQ(Pack_ReadHeader(std::span(pack_).subspan(0, 12), int64_t(pack_.size()), header), TPackStatus::Ok);
    // Pack_ReadDirectory fills storage supplied by the caller, so the vector must already have the
    // header's entry count.
    std::vector<TPackEntry> entries(static_cast<size_t>(header.count));
    ASSERT_EQ(Pack_ReadDirectory(std::span(pack_).subspan(header.dirofs, header.dirlen), int64_t(pack_.size()), entries),
              TPackStatus::Ok);
    for (const TPackEntry& e : entries) files_[e.name] = std::span<const uint8_t>(pack_).subspan(e.position, e.length);
  }
  // A missing name is recorded as a failure, yet the call still returns an empty span, so the
  // calling test goes on and can report further missing files in the same run.
  std::span<const uint8_t> File(const std::string& name) {
    auto it = files_.find(name);
    EXPECT_NE(it, files_.end()) << name << " is missing from pak0.pak";
    return it == files_.end() ? std::span<const uint8_t>() : it->second;
  }
  TBytes pack_;
  std::map<std::string, std::span<const uint8_t>> files_;
};

TEST_F(ToolsGameData, PaletteAndColourMap) {
  // 256 colours of three bytes each make 768.
  EXPECT_EQ(File("gfx/palette.lmp").size(), 768u);
  EXPECT_EQ(File("gfx/colormap.lmp").size(), size_t(COLORMAP_BYTES));
}

TEST_F(ToolsGameData, GraphicsArchiveHasEveryLumpAtItsSize) {
  std::span<const uint8_t> wad = File("gfx.wad");
  int count = 0;
  char error[256] = "";
  // The first call passes no lump storage and only learns the count; the second fills a vector of
  // exactly that size.
  ASSERT_TRUE(W_ParseWad(wad, "gfx.wad", {}, &count, error, sizeof error)) << error;
  std::vector<TWadLump> lumps(static_cast<size_t>(count));
  ASSERT_TRUE(W_ParseWad(wad, "gfx.wad", lumps, &count, error, sizeof error)) << error;
  std::map<std::string, std::pair<int, int>> sizes;
  for (const TWadLump& l : lumps) {
    // Only picture lumps carry a width and height to decode. The console font is not one of them
    // and is checked by its byte size at the end.
    if (l.type != WAD_TYPE_PICTURE) continue;
    TIndexed pic = Pic_Decode(wad.subspan(l.filepos, l.size), l.name);
    sizes[l.name] = {pic.width, pic.height};
  }
  // ASSERT_TRUE inside a lambda returns from the lambda alone, so one missing lump does not hide
  // the others. It also stops sizes[name] from inserting a 0 x 0 entry for a missing name.
  auto expect = [&](const std::string& name, int w, int h) {
    ASSERT_TRUE(sizes.count(name)) << name;
    EXPECT_EQ(sizes[name], std::make_pair(w, h)) << name;
  };
  for (int d = 0; d < 10; d++) expect("num_" + std::to_string(d), 24, 24), expect("anum_" + std::to_string(d), 24, 24);
  for (const char* n : {"num_minus", "anum_minus", "num_colon", "num_slash", "disc", "ram", "net", "turtle", "face_invis",
                        "face_invul2", "face_inv2", "face_quad", "sb_shells", "sb_nails", "sb_rocket", "sb_cells",
                        "sb_armor1", "sb_armor2", "sb_armor3"})
    expect(n, 24, 24);
  for (int f = 1; f <= 5; f++) expect("face" + std::to_string(f), 24, 24), expect("face_p" + std::to_string(f), 24, 24);
  for (const char* w : {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"}) {
    // The lightning gun's icon is twice as wide as the other weapons' icons: 48 instead of 24.
    int width = std::string(w) == "lightng" ? 48 : 24;
    expect(std::string("inv_") + w, width, 16);
    expect(std::string("inv2_") + w, width, 16);
    for (int f = 1; f <= 5; f++) expect("inva" + std::to_string(f) + "_" + w, width, 16);
  }
  for (const char* n : {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"}) expect(n, 16, 16);
  for (int s = 1; s <= 4; s++) expect("sb_sigil" + std::to_string(s), 8, 16);
  for (const char* n : {"sbar", "ibar", "scorebar"}) expect(n, 320, 24);
  expect("backtile", 64, 64);
  // Stays false both when the lump is absent and when its size is not 16384 bytes, one byte for
  // each pixel of a 128 x 128 sheet with no room for a header.
  bool conchars = false;
  for (const TWadLump& l : lumps)
    if (std::string(l.name) == "conchars") conchars = l.size == 128 * 128;
  EXPECT_TRUE(conchars);
}

TEST_F(ToolsGameData, LoosePictures) {
  std::vector<std::string> names = {"conback", "pause", "loading", "ranking", "complete", "inter", "finale", "kplaque",
                                    "ttl_main", "mainmenu", "ttl_sgl", "sp_menu", "p_load", "p_save", "p_multi",
                                    "mp_menu", "bigbox", "menuplyr", "dim_ipx", "dim_tcp", "ttl_cstm"};
  for (int i = 1; i <= 6; i++) names.push_back("menudot" + std::to_string(i));
  for (int i = 1; i <= 4; i++) names.push_back("netmen" + std::to_string(i));
  for (int i = 0; i <= 5; i++) names.push_back("help" + std::to_string(i));
  for (const std::string& n : names) {
    std::span<const uint8_t> data = File("gfx/" + n + ".lmp");
    // File() has already reported a missing picture, so the loop moves on to the next name.
    if (data.empty()) continue;
    TIndexed pic = Pic_Decode(data, n);
    // The pixel count must divide by four: 320 x 200 gives 64000 and passes, while 5 x 3 would
    // give 15 and fail.
    EXPECT_EQ((pic.width * pic.height) % 4, 0) << n;
    if (n == "conback") {
      EXPECT_TRUE(pic.width == 320 && pic.height >= 194);
    }
    if (n == "menuplyr") {
      EXPECT_LE(pic.width * pic.height, 4096);
    }
    if (n.starts_with("help")) {
      EXPECT_TRUE(pic.width == 320 && pic.height == 200);
    }
  }
  // The player picture uses the shirt and trousers ranges that the menu recolours.
  TIndexed plyr = Pic_Decode(File("gfx/menuplyr.lmp"), "menuplyr");
  int shirt = 0, trousers = 0;
  // Each comparison adds 0 or 1. The ranges are two rows of 16 palette entries, 16..31 and
  // 96..111, so index 31 counts as shirt and 32 does not.
  for (uint8_t v : plyr.pixels) shirt += v >= 16 && v < 32, trousers += v >= 96 && v < 112;
  EXPECT_GT(shirt, 100);
  EXPECT_GT(trousers, 50);
}

TEST_F(ToolsGameData, ModelsAndSounds) {
  for (const char* m : {"progs/player.mdl", "progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl", "progs/beam.mdl"}) {
    std::span<const uint8_t> data = File(m);
    // Must stay an ASSERT: it guards the four-byte read below. 84 is the size of the alias model
    // header.
    ASSERT_GE(data.size(), 84u) << m;
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "XAPO");
  }
  for (const char* s : {"ambience/water1.wav", "ambience/wind2.wav", "misc/talk.wav", "misc/menu1.wav", "misc/menu2.wav",
                        "misc/menu3.wav", "misc/h2ohit1.wav", "demon/dland2.wav", "wizard/hit.wav", "hknight/hit.wav",
                        "weapons/tink1.wav", "weapons/ric1.wav", "weapons/ric2.wav", "weapons/ric3.wav",
                        "weapons/r_exp3.wav"}) {
    TWavInfo info = S_ParseWav(File(std::string("sound/") + s));
    EXPECT_EQ(info.status, WavStatus::Ok) << s;
    EXPECT_EQ(info.channels, 1) << s;
    // Ambient sounds must loop from their first sample, so loopstart is 0; the others must carry
    // no loop, which the reader reports as -1.
    bool ambient = std::string(s).starts_with("ambience/");
    EXPECT_EQ(info.loopstart, ambient ? 0 : -1) << s;
  }
}

}  // namespace
