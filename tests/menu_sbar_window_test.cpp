// The menus and the status bar on a real window: each test starts its own X
// server, runs kovra over the demo game with a script of console commands
// that ends in screenshots, and looks at the pictures: a menu's pictures at
// their places, the bar's numbers for known health and ammunition, the
// intermission overlay, and keys typed into the window moving through the
// menus until a game starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/window_game.h"
#include "support/xvfb.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kMenuX = (kWidth - 320) / 2;  // the menus' and the bar's 320-wide area
constexpr int kBarY = kHeight - 24;

double Brightness(const TRgb& c) { return (c.r + c.g + c.b) / 3; }

// The pixels of a rectangle, for comparing two pictures of the same place.
std::vector<uint8_t> Crop(const TRgbImage& image, int x, int y, int w, int h) {
  std::vector<uint8_t> out;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) {
      const TRgb c = Sample(image, col, row);
      out.push_back(static_cast<uint8_t>(c.r));
      out.push_back(static_cast<uint8_t>(c.g));
      out.push_back(static_cast<uint8_t>(c.b));
    }
  return out;
}

using Fixtures::Waits;
std::string Screenshot();

class MenusOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(kWidth, kHeight)) << x_.error();
    base_ = Fixtures::MakeTempDir("menuwin");
    Fixtures::WriteFile(Game() + "/.keep", "");
    const std::string pak = TestPaths::GameDataDir() + "/xa1/pak0.pak";
    ASSERT_EQ(0, symlink(pak.c_str(), (Game() + "/pak0.pak").c_str()));
  }
  void TearDown() override {
    game_.Signal(9);
    game_.Wait(5);
    Fixtures::RemoveTree(base_);
  }

  std::string Game() const { return base_ + "/xa1"; }

  // Starts kovra with the script run after the start-up files. A full black
  // colour shift keeps the 3D view black, so what is drawn over it stands out.
  // Without `sound` it runs with -nosound.
  void Run(const std::string& script, const std::vector<std::string>& extra = {}, bool sound = false) {
    Fixtures::WriteFile(Game() + "/test.cfg", "v_cshift 0 0 0 255\n" + script + "\necho test_script_ran\n");
    TProcessOptions options;
    options.program = TestPaths::Program("kovra");
    options.args = {"-basedir", base_, "-window", "-width", std::to_string(kWidth), "-height",
                    std::to_string(kHeight), "-nomessagebox", "-nocdaudio", "-condebug", "+exec", "test.cfg"};
    if (!sound) options.args.push_back("-nosound");
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.env = x_.Env();
    options.inputNull = true;
    ASSERT_TRUE(game_.Start(options)) << game_.error();
  }

  // Waits for screenshot n ("kovraNN.tga") to be complete and reads it.
  bool Shot(int n, TRgbImage* image, double seconds = 60) {
    char name[16];
    std::snprintf(name, sizeof name, "kovra%02d.tga", n);
    const std::string path = Game() + "/" + name;
    const double start = ProcessClock();
    const size_t full = 18 + static_cast<size_t>(kWidth) * kHeight * 3;
    while (ProcessClock() - start < seconds) {
      if (Fixtures::FileExists(path) && Fixtures::ReadFile(path).size() >= full) {
        usleep(100 * 1000);  // written in one go, but give the writer its close
        std::string why;
        const bool ok = ReadTga(path, image, &why);
        EXPECT_TRUE(ok) << why;
        return ok;
      }
      if (!game_.running()) break;
      usleep(50 * 1000);
    }
    ADD_FAILURE() << "no " << name << "; console log:\n" << Fixtures::ReadFile(Game() + "/kconsole.log");
    return false;
  }

  // Keys typed into the window (the pointer is moved in so that it has the focus).
  void Keys(const std::vector<std::string>& keys) {
    x_.XdoTool({"mousemove", "320", "240"});
    for (const std::string& key : keys) {
      EXPECT_EQ(0, x_.XdoTool({"key", "--delay", "120", key})) << key;
      usleep(150 * 1000);
    }
  }

  std::string Log() const { return Fixtures::ReadFile(Game() + "/kconsole.log"); }
  // Waits until the test script has run, and a little for the window to take
  // the focus: keys typed before that would be lost on a slow machine.
  void WaitUntilReady() {
    ASSERT_TRUE(WaitForLog("test_script_ran", 120)) << Log();
    usleep(1000 * 1000);
  }
  // Waits until the console log holds the text.
  bool WaitForLog(const std::string& text, double seconds) const {
    const double start = ProcessClock();
    while (ProcessClock() - start < seconds) {
      if (Log().find(text) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  }

  // Two shots a few frames apart, long after the bar last changed: both
  // show the bar and the tiled strips beside it (no -fullsbar on purpose:
  // the back buffer holds nothing after a swap, so the bar is drawn every
  // frame). gl_clear wipes the whole picture before each frame, as a swap
  // may.
  void ExpectBarAndTiledStrips(int viewsize, int lines) {
    Run("gl_clear 1\nviewsize " + std::to_string(viewsize) + "\nmap start\n" + Waits(200) + Screenshot() + Waits(3) +
        Screenshot());
    for (int n = 0; n < 2; ++n) {
      TRgbImage shot;
      ASSERT_TRUE(Shot(n, &shot));
      if (lines == 0) {
        // No bar: the (black) view reaches the bottom.
        EXPECT_LT(CountBright(shot, 0, kHeight - 48, kWidth, 48, 40), 10) << n;
        continue;
      }
      EXPECT_GT(CountBright(shot, kMenuX, kBarY, 320, 24, 60), 500) << n;
      // Both strips beside the bar are the tile: lit, and not one flat colour.
      const int top = kHeight - lines;
      for (const int x : {0, kMenuX + 320}) {
        EXPECT_GT(Brightness(RegionMean(shot, x, top, kMenuX, lines)), 20) << n << " x " << x;
        EXPECT_NE(Crop(shot, x, top, 8, 1), Crop(shot, x, top + 5, 8, 1)) << n << " x " << x;
      }
    }
  }

  TXvfb x_;
  std::string base_;
  TProcess game_;
};

// Whether the text stands at (x, y) in the font's 8 x 8 cells (menu text is
// drawn highlighted: `add` 128); blanks are not looked at.
bool TextShows(const TRgbImage& image, int x, int y, const std::string& text, int add, const TGameFont& font) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' && !CellShows(image, x + 8 * static_cast<int>(i), y, static_cast<uint8_t>(text[i]) + add, font))
      return false;
  return true;
}

// A screenshot is taken once the frame is drawn: what follows it in the
// script waits for that frame.
std::string Screenshot() { return "screenshot\n" + Waits(2); }

TEST_F(MenusOnScreen, MainMenuPicturesStandAtTheirPlaces) {
  Run("togglemenu\n" + Waits(20) + Screenshot() + "help\n" + Waits(10) + Screenshot());
  TRgbImage shot;
  ASSERT_TRUE(Shot(0, &shot));
  ASSERT_EQ(kWidth, shot.width);
  // The plaque down the left, the item list, the turning dot beside the first item.
  const double plaque = Brightness(RegionMean(shot, kMenuX + 16, 4, 32, 144));
  const double leftOfPlaque = Brightness(RegionMean(shot, kMenuX, 4, 14, 144));
  EXPECT_GT(plaque, leftOfPlaque + 30);
  EXPECT_GT(CountBright(shot, kMenuX + 72, 32, 240, 100, 150), 800);
  EXPECT_LT(CountBright(shot, kMenuX + 72, 140, 240, 100, 150), 50);  // nothing below the list
  const TRgb dot = RegionMean(shot, kMenuX + 54, 32, 16, 20);
  EXPECT_GT(dot.r, dot.g * 1.5);
  EXPECT_LT(CountBright(shot, kMenuX + 54, 52, 16, 60, 120), 10);  // only at the cursor
  // The title centred at the top.
  EXPECT_GT(CountBright(shot, kMenuX + 100, 4, 120, 24, 150), 100);

  TRgbImage help;
  ASSERT_TRUE(Shot(1, &help));
  // The help page covers the menu area from its top-left corner: a grey well
  // with lines of light text where the main menu had the brown console
  // background, which goes on below the page.
  const TRgb well = RegionMean(help, kMenuX + 30, 62, 260, 8);  // between two lines of text
  const TRgb before = RegionMean(shot, kMenuX + 30, 62, 260, 8);
  EXPECT_LT(std::abs(well.r - well.b), 15) << well.r << " " << well.g << " " << well.b;
  EXPECT_GT(before.r - before.b, 20);
  const TRgb below = RegionMean(help, kMenuX, 210, 320, 60);
  EXPECT_GT(below.r - below.b, 20);
  EXPECT_GT(CountBright(help, kMenuX + 24, 48, 280, 120, 180), 300);
}

TEST_F(MenusOnScreen, PlayerSetupShowsTheChosenColours) {
  Run("_cl_color 0\nmenu_setup\n" + Waits(20) + Screenshot() + "menu_main\n_cl_color 77\nmenu_setup\n" + Waits(20) +
      Screenshot());
  TRgbImage plain, coloured;
  ASSERT_TRUE(Shot(0, &plain));
  ASSERT_TRUE(Shot(1, &coloured));
  // The player stands in the big box at (172, 72) of the menu area, 48 x 56.
  const int px = kMenuX + 172, py = 72;
  EXPECT_GT(CountBright(plain, px, py, 48, 56, 60), 300);
  // Shirt 4 and trousers 13 recolour the body; the head keeps its colours.
  const TRgb shirt0 = RegionMean(plain, px + 18, py + 22, 12, 8), shirt4 = RegionMean(coloured, px + 18, py + 22, 12, 8);
  const TRgb legs0 = RegionMean(plain, px + 20, py + 42, 8, 10), legs13 = RegionMean(coloured, px + 20, py + 42, 8, 10);
  EXPECT_GT(std::abs(shirt0.r - shirt4.r) + std::abs(shirt0.g - shirt4.g) + std::abs(shirt0.b - shirt4.b), 30);
  EXPECT_GT(std::abs(legs0.r - legs13.r) + std::abs(legs0.g - legs13.g) + std::abs(legs0.b - legs13.b), 30);
  EXPECT_EQ(Crop(plain, px + 20, py + 8, 8, 6), Crop(coloured, px + 20, py + 8, 8, 6));
  // The name fields' text to the right of their labels.
  EXPECT_GT(CountBright(plain, kMenuX + 168, 56, 48, 8, 100), 20);
}

TEST_F(MenusOnScreen, FullBarWithInventoryHasTiledStripsEveryFrame) { ExpectBarAndTiledStrips(100, 48); }
TEST_F(MenusOnScreen, ShortBarHasTiledStripsEveryFrame) { ExpectBarAndTiledStrips(110, 24); }
TEST_F(MenusOnScreen, NoBarAtTheLargestView) { ExpectBarAndTiledStrips(120, 0); }

TEST_F(MenusOnScreen, StatusBarShowsTheLastThreeDigits) {
  Run("map start\n" + Waits(30) + "give h 1234\n" + Waits(20) + Screenshot() + "give h 234\n" + Waits(20) +
          Screenshot() + "give h 123\n" + Waits(20) + Screenshot() + "give h 20\n" + Waits(20) + Screenshot() +
          "give 3\n" + Waits(4) + Screenshot() + Waits(150) + Screenshot());
  TRgbImage big, same, other, low, picked, settled;
  ASSERT_TRUE(Shot(0, &big));
  ASSERT_TRUE(Shot(1, &same));
  ASSERT_TRUE(Shot(2, &other));
  ASSERT_TRUE(Shot(3, &low));
  ASSERT_TRUE(Shot(4, &picked));
  ASSERT_TRUE(Shot(5, &settled));
  const int healthX = kMenuX + 136;
  // Health 1234 is drawn as 234: the same pixels as health 234, not as 123.
  EXPECT_GT(CountBright(big, healthX, kBarY, 72, 24, 120), 100);
  EXPECT_EQ(Crop(big, healthX, kBarY, 72, 24), Crop(same, healthX, kBarY, 72, 24));
  EXPECT_NE(Crop(big, healthX, kBarY, 72, 24), Crop(other, healthX, kBarY, 72, 24));
  // The starting shells (25) in normal digits at 248, two places of three.
  EXPECT_LT(CountBright(big, kMenuX + 248, kBarY, 24, 24, 200), CountBright(big, kMenuX + 272, kBarY, 24, 24, 200));
  // 20 is in red and one place shorter: the first place stays empty.
  const TRgb red = RegionMean(low, healthX + 24, kBarY, 48, 24);
  EXPECT_GT(red.r, red.g * 1.3);
  const TRgb gold = RegionMean(big, healthX + 24, kBarY, 48, 24);
  EXPECT_LT(gold.r, gold.g * 1.3);
  EXPECT_LT(CountBright(low, healthX, kBarY, 24, 24, 200), CountBright(low, healthX + 24, kBarY, 24, 24, 200));
  // The inventory strip above the bar, the tiled background beside it.
  EXPECT_GT(CountBright(big, kMenuX, kBarY - 24, 320, 24, 120), 50);
  EXPECT_NE(Crop(big, 0, kBarY, kMenuX, 24), Crop(big, kMenuX, kBarY, kMenuX, 24));
  // A weapon picked up (the second, at bar x 24) flashes for a second, then
  // stays in its normal picture; before, its place was empty.
  const int slotX = kMenuX + 24, slotY = kBarY - 16;
  EXPECT_NE(Crop(big, slotX, slotY, 24, 16), Crop(settled, slotX, slotY, 24, 16));
  EXPECT_NE(Crop(picked, slotX, slotY, 24, 16), Crop(settled, slotX, slotY, 24, 16));
  EXPECT_EQ(Crop(big, kMenuX, slotY, 24, 16), Crop(settled, kMenuX, slotY, 24, 16));  // the shotgun stays as it was
}

// A room whose player starts inside an exit to "start"; `exitkeys` are
// further keys of the exit.
std::string ExitRoom(const std::string& exitkeys) {
  return "entity {\n  \"class_name\" \"world\"\n  \"message\" \"Exit room\"\n"
         "  box -16 -16 -16   272 272 0     \"floor\"\n  box -16 -16 128   272 272 144   \"ceiling\"\n"
         "  box -16 -16 0     0 272 128     \"wall\"\n  box 256 -16 0     272 272 128   \"wall\"\n"
         "  box 0 -16 0       256 0 128     \"wall\"\n  box 0 256 0       256 272 128   \"wall\"\n}\n"
         "entity {\n  \"class_name\" \"player_start\"\n  \"position\" \"128 128 24\"\n}\n"
         "entity {\n  \"class_name\" \"trigger_exit\"\n  \"map\" \"start\"\n" + exitkeys +
         "  box 64 64 0  192 192 96  \"trigger\"\n}\n"
         "entity {\n  \"class_name\" \"light\"\n  \"position\" \"128 128 100\"\n  \"light\" \"250\"\n}\n";
}

// Compiles a map source into the game's maps folder.
void CompileMap(const std::string& game, const std::string& name, const std::string& source) {
  Fixtures::WriteFile(game + "/maps/" + name + ".kmap", source);
  TProcessOptions compile;
  compile.program = TestPaths::Program("kovmap");
  compile.args = {"-o", game + "/maps/" + name + ".bsp", game + "/maps/" + name + ".kmap"};
  compile.timeoutSeconds = 120;
  const TProcessResult built = RunProcess(compile);
  ASSERT_EQ(0, built.exitCode) << built.out << built.err;
}

TEST_F(MenusOnScreen, IntermissionShowsTheCompletedLevel) {
  ASSERT_NO_FATAL_FAILURE(CompileMap(Game(), "exitroom", ExitRoom("")));
  Run("map exitroom\n" + Waits(80) + Screenshot());
  TRgbImage shot;
  ASSERT_TRUE(Shot(0, &shot));
  EXPECT_NE(std::string::npos, Log().find("Exit room")) << Log();
  // "Level Complete" at (64, 24), the statistics' labels from (0, 56).
  EXPECT_GT(CountBright(shot, 64, 24, 192, 24, 150), 150);
  EXPECT_GT(CountBright(shot, 0, 56, 160, 120, 150), 300);
  // Big digits: the minutes' last place at 208, the colon at 234, the two
  // second digits at 246 and 266; secrets and kills with their slashes.
  EXPECT_GT(CountBright(shot, 208, 64, 24, 24, 150), 40);
  EXPECT_LT(CountBright(shot, 160, 64, 48, 24, 150), 5);  // the empty minute places
  EXPECT_GT(CountBright(shot, 234, 64, 12, 24, 150), 10);
  EXPECT_GT(CountBright(shot, 246, 64, 44, 24, 150), 80);
  for (int y : {104, 144}) {
    EXPECT_GT(CountBright(shot, 208, y, 24, 24, 150), 40) << y;
    EXPECT_GT(CountBright(shot, 232, y, 24, 24, 150), 10) << y;
    EXPECT_GT(CountBright(shot, 288, y, 24, 24, 150), 40) << y;
  }
  EXPECT_LT(CountBright(shot, 0, 200, kWidth, kHeight - 200, 150), 20);  // nothing else
}

TEST_F(MenusOnScreen, FinaleShowsItsPictureAndTypesItsText) {
  ASSERT_NO_FATAL_FAILURE(CompileMap(Game(), "lastroom", ExitRoom("  \"count\" \"1\"\n")));
  Run("map lastroom\n" + Waits(40) + Screenshot() + Waits(150) + Screenshot());
  TRgbImage early, later;
  ASSERT_TRUE(Shot(0, &early));
  ASSERT_TRUE(Shot(1, &later));
  // "The End" centred at y 16; no intermission statistics.
  EXPECT_GT(CountBright(later, (kWidth - 288) / 2, 16, 288, 24, 150), 150);
  EXPECT_LT(CountBright(later, 0, 56, 160, 120, 150), 20);
  // The centre print types itself out: more text later than early.
  const int early_text = CountBright(early, 0, 44, kWidth, 80, 150);
  const int later_text = CountBright(later, 0, 44, kWidth, 80, 150);
  EXPECT_GT(later_text, early_text + 60) << early_text << " " << later_text;
}

TEST_F(MenusOnScreen, LoadMenuShowsTheSavedGamesComment) {
  Run("map start\n" + Waits(60) + "save s2\n" + Waits(4) + "menu_load\n" + Waits(10) + Screenshot());
  TRgbImage shot;
  ASSERT_TRUE(Shot(0, &shot));
  const TGameFont font = GameFont();
  ASSERT_TRUE(font.ok());
  // Slot 2's comment: the level's title, then its kills from the 23rd place;
  // the others are unused.
  EXPECT_TRUE(TextShows(shot, kMenuX + 16, 32 + 16, "The Cinder Yard", 128, font));
  EXPECT_TRUE(TextShows(shot, kMenuX + 16 + 22 * 8, 32 + 16, "kills:", 128, font));
  EXPECT_TRUE(TextShows(shot, kMenuX + 16, 32, "--- UNUSED SLOT ---", 128, font));
  EXPECT_TRUE(TextShows(shot, kMenuX + 16, 32 + 8 * 11, "--- UNUSED SLOT ---", 128, font));
  EXPECT_FALSE(TextShows(shot, kMenuX + 16, 32 + 16, "--- UNUSED SLOT ---", 128, font));
}

TEST_F(MenusOnScreen, TooManyPlayersShowsTheWarningForFiveSeconds) {
  Run("bind F5 screenshot\nmenu_multiplayer\n");
  WaitUntilReady();
  // New Game, TCP/IP, OK: the game options; then one player past the limit.
  Keys({"Down", "Return", "Return", "Return", "Down", "Right", "F5"});
  TRgbImage warned, later;
  ASSERT_TRUE(Shot(0, &warned));
  usleep(5500 * 1000);
  Keys({"F5"});
  ASSERT_TRUE(Shot(1, &later));
  // Four lines of text in a box at (56, 138) of the menu area.
  for (int line = 0; line < 4; ++line)
    EXPECT_GT(CountBright(warned, kMenuX + 64, 146 + 8 * line, 192, 8, 100), 30) << line;
  EXPECT_LT(CountBright(later, kMenuX + 64, 146, 192, 32, 100), 10);
  // The options themselves stay.
  EXPECT_GT(CountBright(later, kMenuX + 160, 40, 80, 8, 100), 30);
}

TEST_F(MenusOnScreen, DeathmatchScoresShowTheRankingAndTheSideList) {
  // The console slides away first (150 frames), then the scores are held.
  Run("maxplayers 4\ndeathmatch 1\nmap arena\n" + Waits(150) + "+showscores\n" + Waits(4) + Screenshot() +
          "+showscores\n-showscores\n" + Waits(4) + Screenshot(),
      {"-fullsbar"});
  TRgbImage scores, bar;
  ASSERT_TRUE(Shot(0, &scores));
  ASSERT_TRUE(Shot(1, &bar));
  // "Rankings" centred over the menu area at y 8, then one line per player
  // from y 40: the marker of the local player at x - 8, the name at x + 64.
  EXPECT_GT(CountBright(scores, kMenuX + (320 - 176) / 2, 8, 176, 24, 150), 150);
  EXPECT_GT(CountBright(scores, kMenuX + 80 - 8, 40, 8, 8, 150), 4);
  EXPECT_GT(CountBright(scores, kMenuX + 80 + 64, 40, 48, 8, 150), 20);
  EXPECT_LT(CountBright(scores, kMenuX + 80 + 64, 50, 48, 8, 150), 2);  // nobody else
  // In deathmatch the bar is not centred: the scoreboard's text from x 12,
  // the side list's name at x 372 on the status bar's first line.
  EXPECT_GT(CountBright(scores, 12, kBarY + 4, 72, 8, 150), 40);
  const TGameFont font = GameFont();
  EXPECT_TRUE(TextShows(scores, 8, kBarY + 4, "Monsters:  0 /  0", 0, font));
  EXPECT_TRUE(TextShows(scores, 8, kBarY + 12, "Secrets :  0 /  0", 0, font));
  EXPECT_TRUE(TextShows(scores, 184, kBarY + 4, "Time :  0:0", 0, font));
  EXPECT_TRUE(TextShows(scores, 232 - 4 * 12, kBarY + 12, "The Slag Pit", 0, font));
  EXPECT_TRUE(TextShows(scores, 372, kHeight - 48, "player", 0, font));
  EXPECT_GT(CountBright(scores, 372, kHeight - 48, 48, 8, 150), 20);
  // Two presses, one release: the bar is back with health 100 at x 136.
  EXPECT_GT(CountBright(bar, 136 + 24, kBarY, 48, 24, 120), 100);
  EXPECT_LT(CountBright(bar, kMenuX + 80 + 64, 40, 48, 8, 150), 2);
  EXPECT_NE(Crop(scores, 0, kBarY, 320, 24), Crop(bar, 0, kBarY, 320, 24));
}

TEST_F(MenusOnScreen, KeysLeadFromTheMainMenuIntoAGame) {
  // F5 is one of the keys whose binding runs while the menus are up.
  Run("bind F5 screenshot\ntogglemenu\n");
  WaitUntilReady();
  Keys({"Down", "F5"});
  TRgbImage moved;
  ASSERT_TRUE(Shot(0, &moved));
  EXPECT_LT(CountBright(moved, kMenuX + 54, 32, 16, 20, 120), 10);  // the dot left the first row
  const TRgb dot = RegionMean(moved, kMenuX + 54, 52, 16, 20);
  EXPECT_GT(dot.r, dot.g * 1.5);
  // Back up to Single Player, then New Game.
  Keys({"Up", "Return", "Return"});
  EXPECT_TRUE(WaitForLog("The Cinder Yard", 30)) << Log();
  usleep(1500 * 1000);
  Keys({"F5"});
  TRgbImage playing;
  ASSERT_TRUE(Shot(1, &playing));
  // The menus are gone and the status bar shows full health.
  EXPECT_GT(CountBright(playing, kMenuX + 136, kBarY, 72, 24, 120), 100);
  EXPECT_LT(CountBright(playing, kMenuX + 72, 32, 240, 100, 150), 50);
}

TEST_F(MenusOnScreen, SliderFollowsTheScreenSizeAndTheQuitPromptEndsTheProgram) {
  Run("bind F5 screenshot\nviewsize 100\nmenu_options\n");
  WaitUntilReady();
  Keys({"Down", "Down", "Down", "F5", "Left", "F5"});
  TRgbImage before, after;
  ASSERT_TRUE(Shot(0, &before));
  ASSERT_TRUE(Shot(1, &after));
  const TGameFont font = GameFont();
  // The screen-size slider at (220, 56): its ends, and the thumb at
  // 220 + 72 * (viewsize - 30) / 90, for 100 then 90.
  EXPECT_TRUE(CellShows(before, kMenuX + 212, 56, 128, font));
  EXPECT_TRUE(CellShows(before, kMenuX + 300, 56, 130, font));
  EXPECT_TRUE(CellShows(before, kMenuX + 220 + 56, 56, 131, font));
  EXPECT_TRUE(CellShows(after, kMenuX + 220 + 48, 56, 131, font));
  EXPECT_FALSE(CellShows(after, kMenuX + 220 + 56, 56, 131, font));
  // Back to the main menu, up to Quit, and yes.
  Keys({"Escape", "Up", "Return", "F5"});
  TRgbImage prompt;
  ASSERT_TRUE(Shot(2, &prompt));
  EXPECT_GT(CountBright(prompt, kMenuX + 64, 84, 192, 32, 100), 100);  // the message over the main menu
  EXPECT_GT(CountBright(prompt, kMenuX + 72, 32, 240, 40, 150), 100);  // the items above the box
  Keys({"y"});
  const TProcessResult ended = game_.Wait(15);
  EXPECT_EQ(0, ended.exitCode) << Log();
  EXPECT_FALSE(ended.timedOut);
}

TEST_F(MenusOnScreen, AFailedJoinBringsTheMenuBackWithTheReason) {
  const int nobody = NetTest::FreePort();
  Run("bind F5 screenshot\nmenu_multiplayer\n", {"-port", std::to_string(NetTest::FreePort()), "-noipx"});
  WaitUntilReady();
  Keys({"Return", "Return", "F5"});  // Join a Game, TCP/IP: the cursor is on the address field
  TRgbImage before;
  ASSERT_TRUE(Shot(0, &before));
  EXPECT_EQ(0, x_.XdoTool({"type", "--delay", "60", "127.0.0.1:" + std::to_string(nobody)}));
  Keys({"Return"});
  ASSERT_TRUE(WaitForLog("connect failed", 30)) << Log();
  usleep(500 * 1000);
  Keys({"F5"});
  TRgbImage after;
  ASSERT_TRUE(Shot(1, &after));
  // The LAN menu again, the typed address kept, the reason at row 148.
  EXPECT_LT(CountBright(before, kMenuX, 148, 320, 8, 120), 3);
  EXPECT_GT(CountBright(after, kMenuX, 148, 320, 8, 120), 30);
  EXPECT_GT(CountBright(after, kMenuX + 60, 124, 200, 8, 120), 60);
}

// The loudness of a capture file's samples from the `from`-th on, and their count.
double CaptureRms(const std::string& path, size_t from, size_t* count) {
  const std::string wav = Fixtures::ReadFile(path);
  double sum = 0;
  size_t n = 0, i = 0;
  for (size_t at = 44; at + 1 < wav.size(); at += 2, ++i) {
    if (i < from) continue;
    const int16_t v = static_cast<int16_t>(uint8_t(wav[at]) | (uint8_t(wav[at + 1]) << 8));
    sum += double(v) * v;
    ++n;
  }
  *count = i;
  return n > 0 ? std::sqrt(sum / double(n)) : 0;
}

TEST_F(MenusOnScreen, MenusSoundWhenTheyOpenAndTheCursorMoves) {
  const std::string capture = Game() + "/capture.wav";
  // The title demo plays with its own sounds: a key stops it first (function
  // keys run their bindings during a demo).
  Run("bind F6 \"stopdemo; echo stopped\"\necho ready\n", {"-sndcapture", capture}, true);
  ASSERT_TRUE(WaitForLog("ready", 20)) << Log();
  usleep(1000 * 1000);
  Keys({"F6"});
  ASSERT_TRUE(WaitForLog("stopped", 20)) << Log();
  usleep(500 * 1000);
  size_t stopped = 0, quiet = 0, opened = 0, after = 0, moved = 0;
  CaptureRms(capture, 0, &stopped);
  usleep(1000 * 1000);
  EXPECT_LT(CaptureRms(capture, stopped, &quiet), 5);
  ASSERT_GT(quiet, stopped + 1000u) << Log();
  Keys({"Escape"});  // the main menu, with the choose sound after its first frame
  usleep(1000 * 1000);
  EXPECT_GT(CaptureRms(capture, quiet, &opened), 50);
  usleep(1000 * 1000);
  EXPECT_LT(CaptureRms(capture, opened, &after), 5);  // the sound is over, nothing else plays
  EXPECT_GT(after, opened + 5000);
  Keys({"Down"});  // the move sound
  usleep(1000 * 1000);
  EXPECT_GT(CaptureRms(capture, after, &moved), 50);
}

TEST_F(MenusOnScreen, ServerSearchListsAServerAndJoinsIt) {
  const int port = NetTest::FreePort();
  TProcess server;
  TProcessOptions options;
  options.program = TestPaths::Program("kovra");
  options.args = {"-dedicated", "-basedir", base_, "-noipx", "-port", std::to_string(port), "+hostname", "searchbox",
                  "+map", "arena"};
  options.closeInput = false;
  ASSERT_TRUE(server.Start(options)) << server.error();
  ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 20)) << server.out();
  server.Write("status\n");
  ASSERT_TRUE(server.WaitForOutput("map:     arena", 10)) << server.out();

  // The client listens elsewhere and searches the server's port.
  Run("bind F5 screenshot\nport " + std::to_string(port) + "\nmenu_multiplayer\n",
      {"-port", std::to_string(NetTest::FreePort()), "-noipx"});
  WaitUntilReady();
  Keys({"Return", "Return", "Up", "Return"});  // Join a Game, TCP/IP, "Search for local games..."
  usleep(2500 * 1000);
  Keys({"F5"});
  TRgbImage list;
  ASSERT_TRUE(Shot(0, &list));
  // One line: "searchbox       arena            0/ 4" at (16, 32) with the cursor at 0.
  EXPECT_GT(CountBright(list, kMenuX + 16, 32, 9 * 8, 8, 120), 30);
  EXPECT_GT(CountBright(list, kMenuX + 16 + 16 * 8, 32, 5 * 8, 8, 120), 15);
  EXPECT_LT(CountBright(list, kMenuX + 16, 40, 300, 8, 120), 3);
  EXPECT_GT(CountBright(list, kMenuX, 32, 8, 8, 120), 4);
  Keys({"Return"});
  EXPECT_TRUE(WaitForLog("Connection accepted", 20)) << Log();
  server.Signal(9);
  server.Wait(5);
}

}  // namespace
