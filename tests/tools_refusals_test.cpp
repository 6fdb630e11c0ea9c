// Every tool's refusal names the input file, and the description, list or
// map line that asked for it, as "FILE:LINE: message"; sounds written by
// other programs convert to the right length.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/sound.h"
#include "common/test_support.h"
#include "snd_wav.h"
#include "support/paths.h"

namespace {

// Runs the tools on fixture files and on small scripts written into a scratch folder, then
// compares exit status and message text. Fixture gives the full path of a sample file in the
// source tree, so scripts can name it from anywhere. Messages nest: the script and line come first
// where there is one, then the file at fault, then the reason. The map test follows the same rule
// through kovmap and then repeats the run with usable images. The sound test covers conversions
// that succeed, reading the results back with the engine's parser.
std::string Fixture(const std::string& name) { return TestPaths::SourceDir() + "/tests/fixtures/tools/" + name; }

TEST(ToolsRefusals, NameTheFileAndTheLineThatAskedForIt) {
  TScratchDir dir("refuse");
  std::string odd = Fixture("odd-33x17.png");
  Test_WriteText(dir / "model.txt", "# a model\nskin " + odd + "\n");
  Test_WriteText(dir / "sprite.txt", "type oriented\nframe " + Fixture("skin-8x8.png") + "\nframe " + odd + "\n");
  // The two skins have different sizes, 8x8 and 4x2. Both have a texel count divisible by 4, so
  // the mismatch is the only thing left to refuse.
  Test_WriteText(dir / "skins.txt", "skin " + Fixture("skin-8x8.png") + "\nskin " + Fixture("rgb8.png") + "\n");
  Test_WriteText(dir / "lumps.txt", "# lumps\nok=" + Fixture("rgb8.png") + "\nbad=" + dir / "missing.png" + "\n");
  Test_WriteText(dir / "batch.txt", "pic " + Fixture("rgb8.png") + " " + (dir / "a.lmp") + "\n\ntexture wall3 " + odd +
                                        " " + (dir / "w.tex") + "\n");
  // A case holds the program, its arguments and the text expected after "tool: ". The text may
  // stop early, as in the batch case, since it is searched for as a substring. The 33x17 image has
  // 561 texels, which leaves 1 when divided by 4, and neither side is a multiple of 16, so one
  // fixture serves several refusals.
  struct Case {
    const char* tool;
    std::string args;
    std::string message;
  } cases[] = {
      {"kovimg", "texture wall3 " + odd + " " + (dir / "w.tex"),
       odd + ": texture \"wall3\" is 33x17: sides must be multiples of 16"},
      {"kovimg", "batch " + (dir / "batch.txt"), (dir / "batch.txt") + ":3: " + odd + ": texture \"wall3\" is 33x17"},
      {"kovmdl", (dir / "model.txt") + " " + (dir / "m.mdl"),
       (dir / "model.txt") + ":2: " + odd + ": skin of 33x17: the texel count must be a multiple of 4"},
      {"kovmdl", (dir / "skins.txt") + " " + (dir / "m.mdl"),
       (dir / "skins.txt") + ":2: " + Fixture("rgb8.png") + ": skin of 4x2: the first skin is 8x8"},
      {"kovspr", (dir / "sprite.txt") + " " + (dir / "s.spr"),
       (dir / "sprite.txt") + ":3: " + odd + ": sprite frame of 33x17: the texel count must be a multiple of 4"},
      {"kovwad", "build " + (dir / "g.wad") + " --list " + (dir / "lumps.txt"),
       (dir / "lumps.txt") + ":3: " + (dir / "missing.png") + ": cannot open the file"},
      {"kovsnd", Fixture("tone-stereo.wav") + " " + (dir / "o.wav"),
       Fixture("tone-stereo.wav") + ": 2 channels: the engine plays mono sounds only"},
      {"kovsnd", Fixture("speech.wav") + " " + (dir / "o.wav") + " --loop 99999999",
       Fixture("speech.wav") + ": loop start 99999999 is past the last frame"},
  };
  for (const Case& c : cases) {
    TToolRun run = Tool_Run(TestPaths::Program(c.tool), c.args);
    // Refused input gives 1, as opposed to the 2 of a usage mistake.
    EXPECT_EQ(run.status, 1) << c.tool << " " << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(std::string(c.tool) + ": " + c.message), std::string::npos)
        << "want: " << c.message << "\ngot: " << run.output;
  }
}

TEST(ToolsRefusals, MapTexturesNameTheBrushLine) {
  TScratchDir dir("maptex");
  const std::string map =
      "entity {\n"
      "  \"class_name\" \"world\"\n"
      "  box -16 -16 -16 272 272 0 \"floor\"\n"
      "  box -16 -16 128 272 272 144 \"floor\"\n"
      "  box -16 -16 0 0 272 128 \"wall3\"\n"
      "  box 256 -16 0 272 272 128 \"wall3\"\n"
      "  box 0 -16 0 256 0 128 \"floor\"\n"
      "  box 0 256 0 256 272 128 \"floor\"\n"
      "}\n"
      "entity {\n  \"class_name\" \"player_start\"\n  \"position\" \"128 128 24\"\n}\n";
  Test_WriteText(dir / "room.kmap", map);
  // Textures are looked up by file name without its extension, so this odd-sized image becomes the
  // texture wall3.
  std::filesystem::copy_file(Fixture("odd-33x17.png"), dir / "wall3.png");
  std::filesystem::copy_file(Fixture("progressive.jpg"), dir / "floor.jpg");
  TToolRun run = Tool_Run(TestPaths::Program("kovmap"),
                          "--textures " + dir.Path() + " -o " + (dir / "room.bsp") + " " + (dir / "room.kmap"));
  EXPECT_EQ(run.status, 1) << run.output;
  std::string want = (dir / "room.kmap") + ":5: error: " + (dir / "wall3.png") + ": texture \"wall3\" is 33x17";
  EXPECT_NE(run.output.find(want), std::string::npos) << "want: " << want << "\ngot: " << run.output;
  // With the wall mended, the JPEG floor is used rather than a pattern.
  std::filesystem::remove(dir / "wall3.png");
  std::filesystem::copy_file(Fixture("progressive.jpg"), dir / "wall3.jpg");
  run = Tool_Run(TestPaths::Program("kovmap"),
                 "--textures " + dir.Path() + " -o " + (dir / "room.bsp") + " " + (dir / "room.kmap"));
  EXPECT_EQ(run.status, 0) << run.output;
  // Status 0 alone would not show that the images were used, so the output must not report a
  // missing texture either.
  EXPECT_EQ(run.output.find("not found"), std::string::npos) << run.output;
}

TEST(ToolsRefusals, SoundsFromOtherProgramsKeepTheirLength) {
  TScratchDir dir("snd");
  std::string kovsnd = TestPaths::Program("kovsnd");
  // A stereo 24-bit tone of 0.25 s at 22050 Hz, downmixed and resampled.
  TToolRun run = Tool_Run(kovsnd, Fixture("tone-stereo.wav") + " " + (dir / "tone.wav") + " --downmix --rate 11025");
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes tone = Content_ReadFile(dir / "tone.wav");
  TWavInfo info = S_ParseWav(tone);
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.rate, 11025);
  // A quarter of a second at 11025 Hz is 2756.25 frames; the integer division gives 2756, and
  // resampling may be off by two.
  EXPECT_NEAR(info.samples, 11025 / 4, 2);
  // The spoken word keeps its length and is not silent.
  TBytes speechIn = Content_ReadFile(Fixture("speech.wav"));
  TWavInfo in = S_ParseWav(speechIn);
  ASSERT_EQ(in.status, WavStatus::Ok);
  // Only the sample size changes here. With no --rate the frame count must match the input
  // exactly, with no tolerance.
  run = Tool_Run(kovsnd, Fixture("speech.wav") + " " + (dir / "speech.wav") + " --bits 8");
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes speech = Content_ReadFile(dir / "speech.wav");
  TWavInfo out = S_ParseWav(speech);
  ASSERT_EQ(out.status, WavStatus::Ok);
  EXPECT_EQ(out.samples, in.samples);
  // The width is in bytes, so 8 bits give 1.
  EXPECT_EQ(out.width, 1);
  TSoundClip clip = Sound_Decode(speech, "speech");
  // Takes the largest distance from zero in either direction. A file of the right length but
  // holding silence would pass the checks above and fail here.
  float peak = 0;
  for (float s : clip.samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.1f);
}

}  // namespace
