// The 3D view in a real window: small maps of known textures and light are
// compiled, the engine starts on each under a private X server with a fixed
// view (the spawn angle, host_framerate, no bob, idle sway or particles that
// would move), and screenshots are checked where the view should show a lit
// or dark wall, a light style's pattern, a door, an alias model, a sprite, the
// sky and a liquid.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "maps/fixture.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::string Textures() { return TestPaths::GameDataDir() + "/art/demo/textures"; }

// A closed room 256 x 256 x 128 with the player at (64, 128) looking along +x
// at the wall `front`; `inside` adds entities or brushes to the world.
std::string Room(const std::string& front, int worldlight, const std::string& inside = "",
                 const std::string& ceiling = "plate", const std::string& entities = "") {
  return "entity {\n  \"class_name\" \"world\"\n  \"light\" \"" + std::to_string(worldlight) +
         "\"\n"
         "  box -16 -16 -48  96 272 0  \"floor\"\n"
         "  box 240 -16 -48  272 272 0  \"floor\"\n"
         "  box 96 -16 -48  240 16 0  \"floor\"\n"
         "  box 96 240 -48  240 272 0  \"floor\"\n"
         "  box 96 16 -64  240 240 -48  \"floor\"\n"
         "  box -16 -16 128  272 272 144  \"" + ceiling + "\"\n"
         "  box -16 -16 0  0 272 128  \"stone\"\n"
         "  box 256 -16 0  272 272 128  \"" + front + "\"\n"
         "  box 0 -16 0  256 0 128  \"stone\"\n"
         "  box 0 256 0  256 272 128  \"stone\"\n" +
         (inside.empty() ? "  box 96 16 -48  240 240 0  \"floor\"\n" : inside) +
         "}\n"
         "entity {\n  \"class_name\" \"player_start\"\n  \"position\" \"64 128 24\"\n  \"angle\" \"0\"\n}\n" + entities;
}

// One run of the engine on a compiled map; the screenshots it took, in order.
class TScene {
 public:
  bool Run(const std::string& source, const std::vector<std::string>& commands, int shots, std::string* why,
           const std::vector<std::string>& engineargs = {}, const std::vector<std::string>& mapargs = {}) {
    std::vector<std::string> compile = {"--threads", "2", "--textures", Textures()};
    compile.insert(compile.end(), mapargs.begin(), mapargs.end());
    MapFixture::TCompiled c = MapFixture::Compile(source, compile, "scene");
    if (c.run.exitCode != 0) {
      *why = "kovmap: " + c.run.err + c.run.out;
      return false;
    }
    const std::string base = c.dir + "/base";
    std::filesystem::create_directories(base + "/xa1/maps");
    gamedir = base + "/xa1";
    std::filesystem::copy_file(TestPaths::GameDataDir() + "/xa1/pak0.pak", base + "/xa1/pak0.pak");
    std::filesystem::copy_file(c.output, base + "/xa1/maps/scene.bsp");
    if (!x_.Start(kWidth, kHeight)) {
      *why = x_.error();
      return false;
    }
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    // The commands go through a script: the command line holds only so many arguments.
    std::string script = "host_framerate 0.05\ncl_bob 0\nv_idlescale 0\ncl_rollangle 0\nmap scene\n";
    for (int i = 0; i < 30; i++) script += "wait\n";  // loading done, console gone
    for (const std::string& cmd : commands) script += cmd + "\n";
    std::ofstream(base + "/xa1/scene.cfg") << script;
    o.args = {"-basedir", base, "-window", "-width", std::to_string(kWidth), "-height", std::to_string(kHeight),
              "-nosound", "-nocdaudio", "-noudp", "-noipx", "-particles", "512"};
    o.args.insert(o.args.end(), engineargs.begin(), engineargs.end());
    o.args.insert(o.args.end(), {"+exec", "scene.cfg"});
    o.env = x_.Env();
    TProcess p;
    if (!p.Start(o)) {
      *why = p.error();
      return false;
    }
    const std::string last = base + "/xa1/kovra" + std::string(shots - 1 < 10 ? "0" : "") + std::to_string(shots - 1) + ".tga";
    bool done = false;
    for (int i = 0; i < 300 && !done; i++) {
      struct stat st;
      done = stat(last.c_str(), &st) == 0 && st.st_size >= 18 + kWidth * kHeight * 3;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.Signal(SIGKILL);
    p.Wait(10);
    if (!done) {
      *why = "no screenshot " + last + "\n" + p.out() + p.err();
      return false;
    }
    for (int i = 0; i < shots; i++) {
      TRgbImage img;
      const std::string path = base + "/xa1/kovra0" + std::to_string(i) + ".tga";
      if (!ReadTga(path, &img, why)) return false;
      images.push_back(img);
    }
    return true;
  }
  std::vector<TRgbImage> images;
  std::string gamedir;

 private:
  TXvfb x_;
};

// The view's centre and the regions around it, in screen pixels (the
// 3D view is 640 x 432 above the status bar).
TRgb Centre(const TRgbImage& img) { return RegionMean(img, 300, 196, 40, 40); }

double Brightest(const TRgb& c) { return std::max({c.r, c.g, c.b}); }

std::string Show(const TRgb& c) {
  return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) + ")";
}

TEST(RenderWindow, AFullyLitWallShowsItsColourAndADarkRoomIsDark) {
  TScene lit, bright, dark;
  std::string why;
  ASSERT_TRUE(lit.Run(Room("trigger", 255), {"screenshot"}, 1, &why)) << why;
  ASSERT_TRUE(bright.Run(Room("trigger", 255), {"r_fullbright 1", "wait", "screenshot"}, 1, &why)) << why;
  // A faint lamp in the far corner behind the player: the map has light data, the wall gets none.
  const std::string faint = "entity {\n \"class_name\" \"light\"\n \"position\" \"8 8 8\"\n \"light\" \"40\"\n}\n";
  ASSERT_TRUE(dark.Run(Room("trigger", 0, "", "plate", faint), {"screenshot"}, 1, &why)) << why;
  const TRgb wall = Centre(lit.images[0]), full = Centre(bright.images[0]), black = Centre(dark.images[0]);
  // The texture is one violet colour of the palette: blue above red above green.
  EXPECT_GT(wall.b, wall.r + 20) << Show(wall);
  EXPECT_GT(wall.r, wall.g + 20) << Show(wall);
  EXPECT_GT(wall.b, 150) << Show(wall);
  EXPECT_NEAR(wall.r, full.r, 12) << Show(wall) << " against fullbright " << Show(full);
  EXPECT_NEAR(wall.g, full.g, 12);
  EXPECT_NEAR(wall.b, full.b, 12);
  EXPECT_LT(Brightest(black), 16) << Show(black);
}

// Gamma applies to the finished frame as soon as it changes: the wall, the
// status bar below it and black stay in their places on the curve.
TEST(RenderWindow, ChangingGammaBrightensTheNextFrameWhole) {
  TScene s;
  std::string why;
  std::vector<std::string> cmds(30, "wait");  // the console gone
  // (each shot is taken at the end of the frame of its command, after the commands up to the next wait)
  cmds.insert(cmds.end(), {"screenshot", "wait", "gamma 0.5", "wait", "screenshot", "wait", "gamma 1", "wait",
                           "screenshot"});
  ASSERT_TRUE(s.Run(Room("stone", 90), cmds, 3, &why))
      << why;
  auto onCurve = [](double v) { return 255 * std::pow((v + 0.5) / 255.5, 0.5); };
  const TRgb wall = Centre(s.images[0]), brighter = Centre(s.images[1]), again = Centre(s.images[2]);
  ASSERT_GT(Brightest(wall), 20) << "the wall is lit: " << Show(wall);
  ASSERT_LT(Brightest(wall), 200) << Show(wall);
  EXPECT_NEAR(brighter.r, onCurve(wall.r), 12) << Show(wall) << " became " << Show(brighter);
  EXPECT_NEAR(brighter.g, onCurve(wall.g), 12);
  EXPECT_NEAR(brighter.b, onCurve(wall.b), 12);
  const TRgb bar = RegionMean(s.images[0], 0, 440, 640, 40), barBrighter = RegionMean(s.images[1], 0, 440, 640, 40);
  EXPECT_GT(Brightest(barBrighter), Brightest(bar) + 15) << "the status bar too: " << Show(bar) << " " << Show(barBrighter);
  EXPECT_NEAR(again.r, wall.r, 3) << "back at 1: " << Show(again) << " was " << Show(wall);
  EXPECT_NEAR(again.b, wall.b, 3);
}

TEST(RenderWindow, BothTextureUnitsAtOnceAndTheTwoPassesDrawTheSameLight) {
  // A lamp lights the wall unevenly, so the lightmap shows in what is drawn.
  const std::string lamp = "entity {\n \"class_name\" \"light\"\n \"position\" \"200 60 64\"\n \"light\" \"220\"\n}\n";
  struct {
    const char* name;
    std::vector<std::string> commands, args;
  } paths[] = {{"both units", {}, {}}, {"two passes", {"gl_texsort 1"}, {}}, {"one unit", {}, {"-nomtex"}}};
  std::vector<TRgb> centres, corners;
  for (const auto& path : paths) {
    TScene s;
    std::string why;
    std::vector<std::string> cmds = path.commands;
    cmds.push_back("wait");
    cmds.push_back("screenshot");
    ASSERT_TRUE(s.Run(Room("trigger", 0, "", "plate", lamp), cmds, 1, &why, path.args)) << path.name << ": " << why;
    centres.push_back(RegionMean(s.images[0], 200, 150, 40, 40));
    corners.push_back(RegionMean(s.images[0], 440, 150, 40, 40));
  }
  // The lamp stands to the right of the view (y below the player's).
  EXPECT_GT(Brightest(corners[0]), Brightest(centres[0]) + 20) << "the lamp's side is brighter";
  for (size_t i = 1; i < centres.size(); i++) {
    EXPECT_NEAR(Brightest(centres[i]), Brightest(centres[0]), 10) << paths[i].name;
    EXPECT_NEAR(Brightest(corners[i]), Brightest(corners[0]), 10) << paths[i].name;
  }
}

TEST(RenderWindow, AMapOfThreeByteLightShowsTheColourOfItsLight) {
  // Format 30 keeps its textures outside the map (none here: faces are white), its light in colour.
  const std::string red = "entity {\n \"class_name\" \"light\"\n \"position\" \"160 128 64\"\n \"light\" \"300\"\n \"color\" \"1 0.1 0.1\"\n}\n";
  TScene s;
  std::string why;
  ASSERT_TRUE(s.Run(Room("trigger", 0, "", "plate", red), {"screenshot"}, 1, &why, {}, {"--format", "30"})) << why;
  const TRgb wall = Centre(s.images[0]);
  EXPECT_GT(wall.r, 60) << Show(wall);
  EXPECT_GT(wall.r, 2 * wall.g) << Show(wall);
  EXPECT_GT(wall.r, 2 * wall.b) << Show(wall);
}

TEST(RenderWindow, ALightStyleChangesTheBrightnessAsItsPatternSays) {
  // Style 9 is dark for 0.8 seconds, then bright for 0.8: two views 16 frames
  // (0.8 s) apart fall in opposite halves whatever the phase.
  const std::string lamp = "entity {\n \"class_name\" \"light\"\n \"position\" \"160 128 64\"\n \"light\" \"400\"\n \"style\" \"9\"\n}\n";
  TScene s;
  std::string why;
  std::vector<std::string> cmds = {"screenshot"};
  for (int i = 0; i < 16; i++) cmds.push_back("wait");
  cmds.push_back("screenshot");
  ASSERT_TRUE(s.Run(Room("trigger", 0, "", "plate", lamp), cmds, 2, &why)) << why;
  const double a = Brightest(Centre(s.images[0])), b = Brightest(Centre(s.images[1]));
  EXPECT_LT(std::min(a, b), 16) << a << " and " << b;
  EXPECT_GT(std::max(a, b), 60) << a << " and " << b;
}

TEST(RenderWindow, ALightStyleChangesTheBrightnessOnEveryDrawingPath) {
  // The same flickering lamp as above, seen through the two-pass and the
  // one-unit paths: the rebuilt lightmap must reach the screen on each.
  const std::string lamp = "entity {\n \"class_name\" \"light\"\n \"position\" \"160 128 64\"\n \"light\" \"400\"\n \"style\" \"9\"\n}\n";
  struct {
    const char* name;
    std::vector<std::string> commands, args;
  } paths[] = {{"two passes", {"gl_texsort 1", "wait"}, {}}, {"one unit", {}, {"-nomtex"}}};
  for (const auto& path : paths) {
    TScene s;
    std::string why;
    std::vector<std::string> cmds = path.commands;
    cmds.push_back("screenshot");
    for (int i = 0; i < 16; i++) cmds.push_back("wait");
    cmds.push_back("screenshot");
    ASSERT_TRUE(s.Run(Room("trigger", 0, "", "plate", lamp), cmds, 2, &why, path.args)) << path.name << ": " << why;
    const double a = Brightest(Centre(s.images[0])), b = Brightest(Centre(s.images[1]));
    EXPECT_LT(std::min(a, b), 16) << path.name << ": " << a << " and " << b;
    EXPECT_GT(std::max(a, b), 60) << path.name << ": " << a << " and " << b;
  }
}

TEST(RenderWindow, ADoorIsDrawnWhereItsSubmodelStands) {
  const std::string door =
      "entity {\n \"class_name\" \"door\"\n \"angle\" \"90\"\n box 200 104 0  216 152 110  \"door\"\n}\n";
  TScene s, none;
  std::string why;
  ASSERT_TRUE(s.Run(Room("trigger", 255, "", "plate", door), {"screenshot"}, 1, &why)) << why;
  ASSERT_TRUE(none.Run(Room("trigger", 255), {"screenshot"}, 1, &why)) << why;
  const TRgb middle = Centre(s.images[0]);
  const TRgb side = RegionMean(s.images[0], 130, 196, 40, 40);
  const TRgb wall = Centre(none.images[0]);
  EXPECT_GT(std::fabs(middle.g - wall.g) + std::fabs(middle.b - wall.b), 60) << "door " << Show(middle) << " wall " << Show(wall);
  EXPECT_NEAR(side.r, wall.r, 15) << "beside the door the wall shows";
  EXPECT_NEAR(side.b, wall.b, 15);
}

TEST(RenderWindow, AnAliasModelAndASpriteAppearAtTheirPlace) {
  const std::string thing = "entity {\n \"class_name\" \"viewthing\"\n \"position\" \"180 128 24\"\n}\n";
  TScene model, hidden, sprite;
  std::string why;
  ASSERT_TRUE(model.Run(Room("trigger", 255, "", "plate", thing), {"screenshot"}, 1, &why)) << why;
  ASSERT_TRUE(hidden.Run(Room("trigger", 255, "", "plate", thing), {"r_drawentities 0", "wait", "screenshot"}, 1, &why))
      << why;
  ASSERT_TRUE(
      sprite.Run(Room("trigger", 255, "", "plate", thing), {"viewmodel progs/s_blast.spr", "wait", "wait", "screenshot"}, 1, &why))
      << why;
  const TRgb withmodel = RegionMean(model.images[0], 300, 180, 40, 80);
  const TRgb without = RegionMean(hidden.images[0], 300, 180, 40, 80);
  const TRgb withsprite = RegionMean(sprite.images[0], 300, 250, 40, 50);
  auto differs = [](const TRgb& a, const TRgb& b) { return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b); };
  EXPECT_GT(differs(withmodel, without), 60) << "model " << Show(withmodel) << " wall " << Show(without);
  const TRgb wallbelow = RegionMean(hidden.images[0], 300, 250, 40, 50);
  EXPECT_GT(differs(withsprite, wallbelow), 60) << "sprite " << Show(withsprite) << " wall " << Show(wallbelow);
  // Far to the side nothing changes.
  EXPECT_LT(differs(RegionMean(model.images[0], 40, 150, 40, 40), RegionMean(hidden.images[0], 40, 150, 40, 40)), 10);
}

TEST(RenderWindow, TheSkyIsOverheadAndTheLiquidInItsPool) {
  const std::string pool = "  box 96 16 -48  240 240 -8  \"*water1\"\n";
  TScene s;
  std::string why;
  ASSERT_TRUE(s.Run(Room("trigger", 200, pool, "skyash"), {"screenshot"}, 1, &why)) << why;
  const TRgb top = RegionMean(s.images[0], 200, 4, 240, 24);
  const TRgb bottom = RegionMean(s.images[0], 200, 390, 240, 30);
  // The sky's lower layer is orange, its clouds grey; the water is blue-green.
  EXPECT_GT(top.r, top.b + 20) << "sky " << Show(top);
  EXPECT_GT(bottom.b, bottom.r + 20) << "water " << Show(bottom);
}

// A brush entity away from where it was built (the works' lift, resting low)
// shares the world's textures: drawing it must leave the world's see-through
// water to be drawn in its place after the entities. Seen from the ledge, the
// flood looks the same with the lift drawn as with no entities at all (the
// view weapon is hidden: it would cover the part of the view compared).
TEST(RenderWindow, SeeThroughWaterStaysInItsPoolBesideAMovedBrushEntity) {
  std::ifstream in(TestPaths::SourceDir() + "/game/maps/works1.kmap");
  ASSERT_TRUE(in) << "no works1.kmap";
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto look = [](bool entities) {
    return std::vector<std::string>{"god", "notarget", "noclip", "r_wateralpha 0.6", "r_drawviewmodel 0",
                                    std::string("r_drawentities ") + (entities ? "1" : "0"),
                                    "setpos 300 1400 140 45 270 0", "wait", "wait", "wait", "screenshot"};
  };
  TScene with, without;
  std::string why;
  ASSERT_TRUE(with.Run(source, look(true), 1, &why, {}, {"--fast"})) << why;
  ASSERT_TRUE(without.Run(source, look(false), 1, &why, {}, {"--fast"})) << why;
  // The flood between the stairs and the sump, left of the lift.
  const TRgb a = RegionMean(with.images[0], 60, 330, 200, 60), b = RegionMean(without.images[0], 60, 330, 200, 60);
  EXPECT_NEAR(a.r, b.r, 8) << "with the lift " << Show(a) << ", without entities " << Show(b);
  EXPECT_NEAR(a.g, b.g, 8);
  EXPECT_NEAR(a.b, b.b, 8);
}

TEST(RenderWindow, AnEnvironmentMapIsSixViewsOf256Squared) {
  TScene s;
  std::string why;
  ASSERT_TRUE(s.Run(Room("trigger", 255), {"envmap", "wait", "screenshot"}, 1, &why)) << why;
  for (int i = 0; i < 6; i++) {
    const std::string path = s.gamedir + "/env" + std::to_string(i) + ".rgb";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(std::filesystem::file_size(path), 262144u) << path;
  }
}

}  // namespace
