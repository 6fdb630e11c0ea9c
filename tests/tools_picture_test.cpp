// Pictures, textures, the console font and WAD2 archives, read back through
// the engine's WAD reader.
#include <gtest/gtest.h>

#include <cstring>

#include "common/archive.h"
#include "common/conchars.h"
#include "common/font.h"
#include "common/picture.h"
#include "common/test_support.h"
#include "support/paths.h"
#include "wad.h"

namespace {

// Sends generated images through the tools and library calls that make pictures, textures, the
// console font and WAD files, then checks the decoded pixels and the byte layout. Checker supplies
// most of the input: a board whose squares use palette colours 79 and 32, with a single clear
// pixel at the top left. Because those colours are taken from the palette, they must come back as
// exactly the same indices. In the WAD test, kovfont's output becomes one of the lumps, so the
// font has to be written before kovwad runs.
TImage Checker(int w, int h) {
  TImage img(w, h);
  TPalette pal = Pal_GamePalette();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Odd x + y gives colour 79 and even gives 32, so pixel (1, 0) is 79 and (2, 0) is 32.
      const TRGB& c = pal[(x + y) % 2 ? 79 : 32];
      uint8_t* p = img.At(x, y);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = (x == 0 && y == 0) ? 0 : 255;
    }
  return img;
}

TEST(ToolsPicture, KovimgPictureRoundTrips) {
  TScratchDir dir("pic");
  Image_SavePng(dir / "in.png", Checker(5, 3));
  TToolRun run = Tool_Run(TestPaths::Program("kovimg"), "pic " + (dir / "in.png") + " " + (dir / "out.lmp"));
  ASSERT_EQ(run.status, 0) << run.output;
  TIndexed pic = Pic_Decode(Content_ReadFile(dir / "out.lmp"), "out.lmp");
  // An odd, non-square size shows up any swap of width and height or padding of rows.
  ASSERT_EQ(pic.width, 5);
  ASSERT_EQ(pic.height, 3);
  EXPECT_EQ(pic.At(0, 0), PAL_TRANSPARENT);
  EXPECT_EQ(pic.At(1, 0), 79);
  EXPECT_EQ(pic.At(2, 0), 32);
  // And back to PNG with the same colours.
  ASSERT_EQ(Tool_Run(TestPaths::Program("kovimg"), "show " + (dir / "out.lmp") + " " + (dir / "back.png")).status, 0);
  TImage back = Image_Load(dir / "back.png");
  // The transparent index has to turn back into an alpha of 0, not into the colour stored at that
  // index.
  EXPECT_EQ(back.At(0, 0)[3], 0);
  EXPECT_EQ(back.At(1, 0)[0], Pal_GamePalette()[79].r);
}

TEST(ToolsPicture, RefusesWhatCannotBeAPicture) {
  TScratchDir dir("badpic");
  Test_WriteText(dir / "notpng.png", "hello");
  TToolRun run = Tool_Run(TestPaths::Program("kovimg"), "pic " + (dir / "notpng.png") + " " + (dir / "o.lmp"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("not a readable PNG"), std::string::npos) << run.output;
  EXPECT_EQ(Tool_Run(TestPaths::Program("kovimg"), "pic " + (dir / "missing.png") + " x").status, 1);
  // An unknown command is a usage mistake and gives 2; unreadable input above gives 1.
  EXPECT_EQ(Tool_Run(TestPaths::Program("kovimg"), "frobnicate").status, 2);
  // The header is two little-endian 32-bit sizes, 2 x 2, which calls for four pixels, but only
  // three bytes follow.
  EXPECT_THROW(Pic_Decode(TBytes{2, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3}, "short"), ContentError);
}

TEST(ToolsPicture, TextureNamesAndSizes) {
  EXPECT_EQ(Texture_KindOf("sky4"), TTextureKind::Sky);
  EXPECT_EQ(Texture_KindOf("*water1"), TTextureKind::Liquid);
  EXPECT_EQ(Texture_KindOf("+0button"), TTextureKind::Animated);
  EXPECT_EQ(Texture_KindOf("+abutton"), TTextureKind::Animated);
  EXPECT_EQ(Texture_KindOf("wall5"), TTextureKind::Plain);
  // The second name has 16 characters and would leave no room for a closing zero in the 16-byte
  // field. "+xwall" has no valid frame character after the plus, while "+0" and "*" are prefixes
  // with no name behind them.
  for (const char* bad : {"", "sixteen_chars_xx", "+xwall", "+0", "*", "has space", "a/b"})
    EXPECT_THROW(Texture_KindOf(bad), ContentError) << bad;
  EXPECT_NO_THROW(Texture_CheckSize("wall", 64, 32));
  // 60 is not a multiple of 16.
  EXPECT_THROW(Texture_CheckSize("wall", 60, 32), ContentError);
  // Skies have a fixed size of 256 x 128, two layers side by side, so a multiple of 16 is not
  // enough.
  EXPECT_THROW(Texture_CheckSize("sky1", 128, 128), ContentError);
  EXPECT_NO_THROW(Texture_CheckSize("sky1", 256, 128));
}

TEST(ToolsPicture, TextureRecordHoldsFourLevels) {
  TPalette pal = Pal_GamePalette();
  TMipTexture tex = Texture_FromImage("+0lamp", Checker(32, 16), pal, false);
  TBytes rec = Texture_Encode(tex);
  // The four levels take 1 + 1/4 + 1/16 + 1/64 = 85/64 of the full image: 512 + 128 + 32 + 8 = 680
  // bytes. The 40-byte header holds the 16-byte name, two sizes and four offsets.
  ASSERT_EQ(rec.size(), size_t(40 + 32 * 16 * 85 / 64));
  TByteReader r{rec};
  EXPECT_EQ(r.Name(16), "+0lamp");
  EXPECT_EQ(r.U32(), 32u);
  EXPECT_EQ(r.U32(), 16u);
  // Level offsets count from the start of the record, so the first one equals the header size. The
  // rest are 552, 680 and 712.
  EXPECT_EQ(r.U32(), 40u);
  EXPECT_EQ(r.U32(), 40u + 512);
  EXPECT_EQ(r.U32(), 40u + 512 + 128);
  EXPECT_EQ(r.U32(), 40u + 512 + 128 + 32);
  // The sky's upper layer is see-through (index 0) where the image is.
  TImage sky(256, 128);
  for (size_t i = 0; i < sky.rgba.size(); i += 4) sky.rgba[i] = 200, sky.rgba[i + 3] = 255;
  // Only the left half holds the upper layer, and this pixel lies in it.
  sky.At(3, 3)[3] = 0;
  TMipTexture s = Texture_FromImage("skyred", sky, pal, false);
  EXPECT_EQ(s.mips[0].At(3, 3), 0);
  EXPECT_NE(s.mips[0].At(4, 3), 0);
  // Column 131 is 3 + 128, the same spot in the right half; the hole must not carry over to it.
  EXPECT_NE(s.mips[0].At(131, 3), 0);
}

TEST(ToolsPicture, ConsoleFontHasTheEngineGlyphs) {
  TIndexed sheet = Conchars_Build(Font_DefaultPath(true, true));
  ASSERT_EQ(sheet.width, 128);
  ASSERT_EQ(sheet.height, 128);
  // Counts the non-zero pixels of a glyph. The sheet has 16 x 16 cells of 8 x 8 pixels: the low
  // four bits of the code give the column and the rest the row, so code 65 starts at (8, 32).
  auto ink = [&](int code) {
    int n = 0;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) n += sheet.At((code & 15) * 8 + x, (code >> 4) * 8 + y) != 0;
    return n;
  };
  EXPECT_EQ(ink(0), 0);
  EXPECT_EQ(ink(' '), 0);
  for (int code : {10, 12, 13, 16, 17, 29, 30, 31, 128, 129, 130, 131, 65, 122, 48, 57 + 128})
    EXPECT_GT(ink(code), 3) << code;
  for (int d = 0; d < 10; d++) EXPECT_GT(ink(CHAR_RED_DIGITS + d), 3);
  // The highlighted half uses other colours than the normal half.
  int a = 'A';
  bool differs = false;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // Adding 64 pixel rows moves down eight cell rows, which is the glyph 128 codes later.
      uint8_t n = sheet.At((a & 15) * 8 + x, (a >> 4) * 8 + y), h = sheet.At((a & 15) * 8 + x, (a >> 4) * 8 + 64 + y);
      // Both versions must have the same shape; only the colour of the inked pixels may differ.
      EXPECT_EQ(n != 0, h != 0);
      differs |= n != h;
    }
  EXPECT_TRUE(differs);
  // Stamped into the console background the engine adds 96: it must stay a colour.
  for (uint8_t v : std::span(sheet.pixels).subspan(0, 64 * 128)) EXPECT_LT(int(v), 160);
}

TEST(ToolsPicture, WadRoundTripsThroughTheEngineReader) {
  TScratchDir dir("wad");
  Image_SavePng(dir / "a.png", Checker(24, 24));
  Image_SavePng(dir / "b.png", Checker(320, 24));
  ASSERT_EQ(Tool_Run(TestPaths::Program("kovfont"), dir / "font.lmp").status, 0);
  TToolRun run = Tool_Run(TestPaths::Program("kovwad"), "build " + (dir / "gfx.wad") + " Num_0=" + (dir / "a.png") +
                                                            " sbar=" + (dir / "b.png") + " conchars:raw=" + (dir / "font.lmp"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes wad = Content_ReadFile(dir / "gfx.wad");
  int count = 0;
  char error[256] = "";
  // The first call gets an empty span and only reports the count; the second fills a vector of
  // that size.
  ASSERT_TRUE(W_ParseWad(wad, "gfx.wad", {}, &count, error, sizeof error)) << error;
  ASSERT_EQ(count, 3);
  std::vector<TWadLump> lumps(3);
  ASSERT_TRUE(W_ParseWad(wad, "gfx.wad", lumps, &count, error, sizeof error)) << error;
  // The name was given as Num_0: kovwad stores names in lower case, and lumps keep the order of
  // the arguments.
  EXPECT_STREQ(lumps[0].name, "num_0");
  EXPECT_EQ(lumps[0].type, WAD_TYPE_PICTURE);
  TIndexed num = Pic_Decode(std::span<const uint8_t>(wad).subspan(lumps[0].filepos, lumps[0].size), "num_0");
  EXPECT_EQ(num.width, 24);
  EXPECT_EQ(num.At(1, 0), 79);
  EXPECT_STREQ(lumps[2].name, "conchars");
  EXPECT_NE(lumps[2].type, WAD_TYPE_PICTURE);
  // A raw lump is the bare sheet, one byte per pixel, with no size header in front.
  EXPECT_EQ(lumps[2].size, 128 * 128);
  TToolRun list = Tool_Run(TestPaths::Program("kovwad"), "list " + (dir / "gfx.wad"));
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("sbar             picture  320 x 24"), std::string::npos) << list.output;
}

TEST(ToolsPicture, WadRefusesBadLumps) {
  // This name has 16 characters, one more than fits with a closing zero.
  TWadEntry e{"a_name_too_long_", WAD2_PICTURE, Pic_Encode(TIndexed(2, 2))};
  EXPECT_THROW(Wad_Build({e}), ContentError);
  // Names differing only in case collide, because they are the same once folded to lower case.
  TWadEntry a{"Disc", WAD2_PICTURE, Pic_Encode(TIndexed(2, 2))}, b{"disc", WAD2_PICTURE, Pic_Encode(TIndexed(2, 2))};
  EXPECT_THROW(Wad_Build({a, b}), ContentError);
  // Three bytes are too short even for the two sizes that open a picture.
  TWadEntry notpic{"x", WAD2_PICTURE, TBytes{1, 2, 3}};
  EXPECT_THROW(Wad_Build({notpic}), ContentError);
}

}  // namespace
