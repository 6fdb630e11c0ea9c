// Images written by other programs (tests/fixtures/tools, made by its
// regenerate.sh): every PNG kind and JPEG decode to the colours a viewer
// shows, and the tools turn them into the right palette indices.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/image.h"
#include "common/picture.h"
#include "common/test_support.h"
#include "support/paths.h"

namespace {

std::string Fixture(const std::string& name) { return TestPaths::SourceDir() + "/tests/fixtures/tools/" + name; }

// The colours every colour fixture was made from, row by row (4x2).
constexpr uint8_t kReference[8][3] = {{200, 40, 40}, {40, 160, 60}, {30, 60, 200},  {128, 128, 128},
                                      {255, 255, 255}, {0, 0, 0},   {230, 200, 40}, {20, 20, 20}};

std::string Pixel(const uint8_t* p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
         std::to_string(p[3]) + ")";
}

// Each pixel (x, y) of a 4x2 image, or of its 16x16 blocks when larger, is
// within `tolerance` of the reference colour.
void ExpectReference(const TImage& img, int tolerance, const std::string& what) {
  int block = img.width / 4;
  for (int i = 0; i < 8; i++) {
    // The middle of the block, away from the lossy coding's edges.
    const uint8_t* p = img.At((i % 4) * block + block / 2, (i / 4) * block + block / 2);
    for (int c = 0; c < 3; c++)
      EXPECT_LE(std::abs(int(p[c]) - int(kReference[i][c])), tolerance)
          << what << " pixel " << i << " is " << Pixel(p) << ", expected (" << int(kReference[i][0]) << ", "
          << int(kReference[i][1]) << ", " << int(kReference[i][2]) << ")";
  }
}

TEST(ToolsImage, EveryColourKindShowsTheReferenceColours) {
  struct Case {
    const char* file;
    int tolerance;
  } cases[] = {
      {"rgb8.png", 0},       {"rgb8-srgb.png", 0},  {"rgb16.png", 0},     {"rgb16-gama.png", 0},
      {"interlaced.png", 0}, {"rgba8.png", 0},      {"rgba16.png", 0},    {"palette-trns.png", 0},
      {"linear.png", 2},     {"adobe-iccp.png", 3}, {"adobe-chrm.png", 3}, {"prophoto-iccp.png", 2},
      {"baseline.jpg", 4},   {"progressive.jpg", 4}, {"adobe.jpg", 5},
  };
  for (const Case& c : cases) {
    TImage img = Image_Load(Fixture(c.file));
    ASSERT_TRUE(img.width == 4 || img.width == 64) << c.file;
    ASSERT_EQ(img.height * 2, img.width) << c.file;
    ExpectReference(img, c.tolerance, c.file);
  }
}

TEST(ToolsImage, AlphaAndTransparencyComeThrough) {
  for (const char* file : {"rgba8.png", "rgba16.png", "palette-trns.png", "greyalpha.png"}) {
    TImage img = Image_Load(Fixture(file));
    EXPECT_EQ(img.At(0, 0)[3], 0) << file;
    EXPECT_EQ(img.At(3, 1)[3], 255) << file;
  }
  // Half covered in the 16-bit and the grey-with-alpha file.
  EXPECT_EQ(Image_Load(Fixture("rgba16.png")).At(1, 0)[3], 128);
  EXPECT_EQ(Image_Load(Fixture("greyalpha.png")).At(1, 0)[3], 128);
  EXPECT_EQ(Image_Load(Fixture("rgb8.png")).At(0, 0)[3], 255);
}

TEST(ToolsImage, GreyKindsAgree) {
  TImage ref = Image_Load(Fixture("grey8.png"));
  ASSERT_EQ(ref.width, 4);
  // The grey of the reference's grey pixel and of white and black.
  EXPECT_EQ(Pixel(ref.At(3, 0)), "(128, 128, 128, 255)");
  EXPECT_EQ(Pixel(ref.At(0, 1)), "(255, 255, 255, 255)");
  EXPECT_EQ(Pixel(ref.At(1, 1)), "(0, 0, 0, 255)");
  for (const char* file : {"grey16.png", "greyalpha.png", "grey.jpg"}) {
    TImage img = Image_Load(Fixture(file));
    int block = img.width / 4;
    for (int i = 0; i < 8; i++) {
      const uint8_t* want = ref.At(i % 4, i / 4);
      const uint8_t* got = img.At((i % 4) * block + block / 2, (i / 4) * block + block / 2);
      EXPECT_EQ(got[0], got[1]) << file;
      EXPECT_EQ(got[1], got[2]) << file;
      EXPECT_LE(std::abs(int(got[0]) - int(want[0])), 3) << file << " pixel " << i << " " << Pixel(got);
    }
  }
  // One bit a pixel: alternate black and white.
  TImage mono = Image_Load(Fixture("mono1.png"));
  ASSERT_EQ(mono.width, 8);
  for (int x = 0; x < 8; x++) {
    EXPECT_TRUE(mono.At(x, 0)[0] == 0 || mono.At(x, 0)[0] == 255);
    EXPECT_NE(mono.At(x, 0)[0], mono.At((x + 1) % 8, 0)[0]) << x;
    EXPECT_NE(mono.At(x, 0)[0], mono.At(x, 1)[0]) << x;
  }
}

TEST(ToolsImage, SixteenBitPictureMapsLikeEightBit) {
  // The tool gives the same indices for the 8- and 16-bit files, and for JPEG.
  TScratchDir dir("img16");
  std::string kovimg = TestPaths::Program("kovimg");
  ASSERT_EQ(Tool_Run(kovimg, "pic " + Fixture("rgb8.png") + " " + (dir / "a.lmp")).status, 0);
  TToolRun run = Tool_Run(kovimg, "pic " + Fixture("rgb16.png") + " " + (dir / "b.lmp"));
  ASSERT_EQ(run.status, 0) << run.output;
  TIndexed a = Pic_Decode(Content_ReadFile(dir / "a.lmp"), "a"), b = Pic_Decode(Content_ReadFile(dir / "b.lmp"), "b");
  EXPECT_EQ(a.pixels, b.pixels);
  TPalette pal = Pal_GamePalette();
  const TRGB& red = pal[b.At(0, 0)];
  EXPECT_LT(std::abs(red.r - 200) + std::abs(red.g - 40) + std::abs(red.b - 40), 60)
      << int(red.r) << " " << int(red.g) << " " << int(red.b);
  run = Tool_Run(kovimg, "texture jpgwall " + Fixture("baseline.jpg") + " " + (dir / "w.tex"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes tex = Content_ReadFile(dir / "w.tex");
  ASSERT_EQ(tex.size(), size_t(40 + 64 * 32 * 85 / 64));
  EXPECT_EQ(tex[40 + 8 * 64 + 8], a.At(0, 0));        // red block, full size
  EXPECT_EQ(tex[40 + 64 * 16 + 56], a.At(3, 1));      // dark block
}

TEST(ToolsImage, BrokenFilesAreRefusedWithTheirName) {
  TScratchDir dir("imgbad");
  TBytes png = Content_ReadFile(Fixture("rgb8.png")), jpg = Content_ReadFile(Fixture("progressive.jpg"));
  struct Case {
    std::string name;
    TBytes data;
    const char* message;
  } cases[] = {
      {"cut.png", TBytes(png.begin(), png.begin() + 40), "broken PNG image"},
      {"cut.jpg", TBytes(jpg.begin(), jpg.begin() + jpg.size() / 2), "broken JPEG image (the file ends inside"},
      {"head.jpg", TBytes(jpg.begin(), jpg.begin() + 20), "broken JPEG image"},
      {"text.png", TBytes{'h', 'e', 'l', 'l', 'o'}, "not a readable PNG or JPEG image"},
      {"cmyk.jpg", Content_ReadFile(Fixture("cmyk.jpg")), "a CMYK JPEG image: save it as RGB"},
  };
  // A PNG whose header claims a huge image.
  TBytes huge = png;
  huge[16] = 0, huge[17] = 1, huge[18] = 0, huge[19] = 0;
  for (const Case& c : cases) {
    Content_WriteFile(dir / c.name, c.data);
    TToolRun run = Tool_Run(TestPaths::Program("kovimg"), "pic " + (dir / c.name) + " " + (dir / "o.lmp"));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.output.find((dir / c.name) + ": " + c.message), std::string::npos) << run.output;
  }
  EXPECT_THROW(Image_Decode(huge, "huge.png"), ContentError);
}

}  // namespace
