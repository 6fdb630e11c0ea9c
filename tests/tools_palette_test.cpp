// The game palette, the colour map and nearest-colour mapping.
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/image.h"
#include "common/test_support.h"
#include "palette.h"
#include "support/paths.h"

namespace {

// Pins down the properties of the 256-colour palette that other code relies on: the direction of
// its ramps, distinct entries, and what the mapper and colour map choose. Most checks compare
// lightness or hue instead of exact indices, with Lightness taking the l part of Pal_ToLab as the
// measure. The later tests build on the palette: images are mapped through it, and kovpal's files
// are compared with what the library functions give.
float Lightness(const TRGB& c) { return Pal_ToLab(c).l; }

TEST(ToolsPalette, RampsRunTheWayTheEngineExpects) {
  TPalette pal = Pal_GamePalette();
  EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(pal[15], (TRGB{255, 255, 255}));
  for (int ramp = 0; ramp < 16; ramp++) {
    // Ramps 8 to 13, indices 128 to 223, run from light to dark; the others run from dark to
    // light.
    bool reversed = ramp >= 8 && ramp <= 13;
    // Stops at 14 because each step compares an entry with its right neighbour; neighbours in
    // different ramps are not compared.
    for (int i = 0; i + 1 < 16; i++) {
      int a = ramp * 16 + i, b = a + 1;
      // The transparent marker is no real colour, so its lightness need not fit the ramp.
      if (b == PAL_TRANSPARENT) continue;
      if (reversed)
        EXPECT_GT(Lightness(pal[a]), Lightness(pal[b])) << "ramp " << ramp << " step " << i;
      else
        EXPECT_LT(Lightness(pal[a]), Lightness(pal[b])) << "ramp " << ramp << " step " << i;
    }
  }
  // Explosion and glow particles start at 111, the hottest of the fire ramp; the
  // fire ramp cools through 107 into the dark greys 6..3.
  EXPECT_GT(pal[111].r, 230);
  EXPECT_GT(pal[111].g, 200);
  // Index 107 is ramp 6, step 11, four steps below the hottest entry; it must still look clearly
  // warm.
  EXPECT_GT(pal[107].r, pal[107].b + 60);
  // Blood (67..70) is red.
  for (int i = 67; i <= 70; i++) EXPECT_GT(pal[i].r, pal[i].g * 2) << i;
}

TEST(ToolsPalette, EveryColourIsDistinctSoItMapsToItself) {
  TPalette pal = Pal_GamePalette();
  // The explicit range takes in the whole palette, the transparent marker included, which the
  // default mapper leaves out.
  TPalMapper all(pal, 0, 255);
  // Two equal colours would fail here, since one index would have to stand for both.
  for (int i = 0; i < PAL_COLOURS; i++) EXPECT_EQ(all.Nearest(pal[i]), i);
}

TEST(ToolsPalette, KnownColoursMapToTheRightRamps) {
  TPalette pal = Pal_GamePalette();
  TPalMapper map(pal);
  EXPECT_EQ(map.Nearest({0, 0, 0}), 0);
  EXPECT_EQ(map.Nearest({255, 255, 255}), 15);
  uint8_t red = map.Nearest({200, 20, 20});
  EXPECT_GT(pal[red].r, pal[red].g * 2);
  uint8_t green = map.Nearest({30, 200, 40});
  EXPECT_GT(pal[green].g, pal[green].r + 40);
  uint8_t grey = map.Nearest({128, 128, 128});
  // Indices below 16 are the first ramp, the one running from black to white.
  EXPECT_LT(grey, 16);
  // The transparent marker is never chosen for a colour, even its own.
  EXPECT_NE(map.Nearest(pal[PAL_TRANSPARENT]), PAL_TRANSPARENT);
  // The upper bound is inclusive, so PAL_FULLBRIGHT - 1 keeps the full-bright entries out of the
  // choice.
  TPalMapper lit(pal, 0, PAL_FULLBRIGHT - 1);
  EXPECT_LT(lit.Nearest(pal[240]), PAL_FULLBRIGHT);
}

TEST(ToolsPalette, ColourMapLightsFromTwiceToDark) {
  TPalette pal = Pal_GamePalette();
  std::vector<uint8_t> map = Pal_BuildColormap(pal);
  ASSERT_EQ(map.size(), size_t(COLORMAP_BYTES));
  for (int i = 0; i < PAL_COLOURS; i++) {
    // The table has one row of 256 entries per light level, indexed as row * 256 + colour. Row 0
    // is the brightest and row 63 the darkest.
    EXPECT_EQ(map[COLORMAP_NORMAL_ROW * 256 + i], i) << "normal light keeps colour " << i;
    // Full-bright colours ignore light: they stay the same in every row, and no ordinary colour
    // may darken into one.
    if (i >= PAL_FULLBRIGHT)
      for (int row = 0; row < COLORMAP_LEVELS; row++) EXPECT_EQ(map[row * 256 + i], i);
    else
      EXPECT_LT(map[63 * 256 + i], PAL_FULLBRIGHT);
  }
  EXPECT_LT(Lightness(pal[map[63 * 256 + 15]]), 0.15f);
  EXPECT_GT(Lightness(pal[map[0 * 256 + 8]]), Lightness(pal[8]));
  // Going down the rows, colour 100 must not get lighter; the 0.02 allows for results being
  // limited to existing palette entries.
  for (int row = 1; row < COLORMAP_LEVELS; row++)
    EXPECT_LE(Lightness(pal[map[row * 256 + 100]]), Lightness(pal[map[(row - 1) * 256 + 100]]) + 0.02f) << row;
}

TEST(ToolsPalette, ImageMappingMakesAlphaTransparent) {
  TPalette pal = Pal_GamePalette();
  TImage img(2, 1);
  uint8_t* p = img.At(0, 0);
  p[0] = 255, p[1] = 255, p[2] = 255, p[3] = 255;
  p = img.At(1, 0);
  // An alpha of 10 out of 255 counts as transparent, though the pixel is not fully clear. With
  // alpha off, the same pixel is matched by its red colour.
  p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 10;
  TMapOptions opt;
  opt.alpha = true;
  TIndexed out = Image_ToIndexed(img, pal, opt);
  EXPECT_EQ(out.At(0, 0), 15);
  EXPECT_EQ(out.At(1, 0), PAL_TRANSPARENT);
  opt.alpha = false;
  EXPECT_NE(Image_ToIndexed(img, pal, opt).At(1, 0), PAL_TRANSPARENT);
}

TEST(ToolsPalette, KovpalWritesBothFiles) {
  TScratchDir dir("kovpal");
  // The argument is the output folder; the files go into a gfx folder below it.
  TToolRun run = Tool_Run(TestPaths::Program("kovpal"), dir.Path() + " --preview " + (dir / "p.png"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes pal = Content_ReadFile(dir / "gfx/palette.lmp");
  TBytes map = Content_ReadFile(dir / "gfx/colormap.lmp");
  EXPECT_EQ(pal, Pal_ToBytes(Pal_GamePalette()));
  EXPECT_EQ(map.size(), size_t(COLORMAP_BYTES));
  EXPECT_EQ(Image_Load(dir / "p.png").width, 256);
  EXPECT_EQ(Tool_Run(TestPaths::Program("kovpal"), "").status, 2);
}

}  // namespace
