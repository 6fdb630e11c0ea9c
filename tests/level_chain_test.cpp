// A single-player game from the main menu to the finale: New Game starts the
// hub at the skill chosen, each level's exit brings the intermission and then
// the next level, the last one ends in the finale text, and a player who dies
// gets the level again at a key press. And a player's first steps with the
// keys alone: walking, a door that opens, firing, the exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/window_game.h"
#include "support/xvfb.h"

namespace {

const char* const kWaits =
    "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
    "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";

// Presses a key in the game's window.
void Press(TWindowGame& game, const std::string& key) {
  game.x().XdoTool({"windowfocus", "--sync", game.Window()});
  game.x().XdoTool({"key", key});
}

// Starts the game on its script t.cfg (which ends by printing "menu_ready"),
// then Main menu, Single Player, New Game: the hub.
void NewGameFromTheMenu(TWindowGame& game, TProcess& kovra) {
  ASSERT_TRUE(game.Start(kovra, {"+exec", "t.cfg"}, "menu_ready", 90)) << game.Log();
  Press(game, "Escape");
  usleep(500 * 1000);
  Press(game, "Return");
  usleep(500 * 1000);
  Press(game, "Return");
  ASSERT_TRUE(game.WaitForLog("Cinder", 30)) << game.Log();
  usleep(2000 * 1000);
}

// The number of times `text` is in the console log.
int Count(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Pixels of the gold of the big lettering (the intermission's tally, the
// finale's title) in a rectangle.
int CountGold(const TRgbImage& image, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const TRgb p = Sample(image, x, y);
      if (p.r > 150 && p.g > 100 && p.b < 90 && p.r > p.b + 80) ++n;
    }
  return n;
}

// With KOVRA_KEEP_SHOTS=DIR set, the test's first `count` pictures are
// copied there as PREFIX-N.tga, to be looked at (or kept in the docs).
void KeepShots(const TWindowGame& game, const std::string& prefix, int count) {
  const char* keep = std::getenv("KOVRA_KEEP_SHOTS");
  if (!keep) return;
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "kovra%02d.tga", n);
    std::filesystem::copy_file(game.gamedir() + "/" + name, std::string(keep) + "/" + prefix + "-" + std::to_string(n) + ".tga",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST(LevelChain, FromTheMenuThroughEachExitToTheFinaleAndBackAfterADeath) {
  TWindowGame game;
  ASSERT_TRUE(game.ok()) << game.error();
  // Each stage is a script bound to a key the test presses. Noclip takes
  // the player straight east from the start through the walls to the
  // level's exit, which lies on that line in the works; the hub's way to
  // them is long, so there the player is put at the foot of its works
  // stair, facing east into the exit; in the furnace, whose exit lies deep
  // in the level, the player is set down just west of it.
  game.Script("t.cfg", std::string(kWaits) +
                           "skill 2\nbind F5 screenshot\nbind F6 \"exec go.cfg\"\nbind F7 \"exec die.cfg\"\n"
                           "bind F8 \"exec hub.cfg\"\nbind F9 \"exec gofurnace.cfg\"\nw10\necho menu_ready\n");
  game.Script("go.cfg", "echo going\nskill\ngod\nnoclip\n+forward\n");
  game.Script("hub.cfg", "echo going\nskill\ngod\nsetpos 3060 512 -168 0 0 0\n+forward\n");
  game.Script("gofurnace.cfg", "god\nnoclip\nsetpos 1000 -688 24 0 0 0\n+forward\n");
  game.Script("die.cfg", "-forward\nkill\n");
  TProcess kovra;
  ASSERT_NO_FATAL_FAILURE(NewGameFromTheMenu(game, kovra));
  const int hub = Count(game.Log(), "The Cinder Yard");
  Press(game, "F8");
  ASSERT_TRUE(game.WaitForLog("\"skill\" is \"2", 10)) << game.Log();
  // Each exit: the intermission (a picture of it), then a press of the
  // jump key brings the next level, where the player sets off again.
  const struct {
    const char* level;
    const char* go;  // the key of the script that sets off there
  } next[] = {{"The Lower Works", "F6"}, {"The Furnace", "F9"}};
  for (const auto& step : next) {
    usleep(20000 * 1000);
    Press(game, "F5");
    usleep(1000 * 1000);
    Press(game, "space");
    ASSERT_TRUE(game.WaitForLog(step.level, 20)) << game.Log();
    usleep(2000 * 1000);
    Press(game, step.go);
  }
  // The last exit ends the game in the finale text; a press after it takes
  // the player back to the hub.
  usleep(20000 * 1000);
  Press(game, "F5");
  usleep(8000 * 1000);
  Press(game, "space");
  usleep(3000 * 1000);
  EXPECT_EQ(hub + 1, Count(game.Log(), "The Cinder Yard")) << game.Log();
  // Death, and a press restarts the level.
  Press(game, "F7");
  usleep(3000 * 1000);
  Press(game, "F5");
  usleep(1000 * 1000);
  Press(game, "space");
  usleep(3000 * 1000);
  kovra.Signal(SIGTERM);
  kovra.Wait(10);
  // Two intermissions with their tally at the top left, the finale with its
  // title at the top centre, and the dead player's view: none of them black.
  for (int n = 0; n < 4; ++n) {
    const TRgbImage shot = game.Shot(n);
    ASSERT_EQ(640, shot.width) << n;
    EXPECT_GT(CountBright(shot, 0, 0, 640, 400, 60), 20000) << n;
    // Drawn over the whole view, not in one corner of it.
    for (int y = 0; y < 400; y += 100)
      for (int x = 0; x < 640; x += 160)
        EXPECT_GT(CountBright(shot, x, y, 160, 100, 60), 1000) << n << " at " << x << "," << y;
    if (n < 2) {
      EXPECT_GT(CountGold(shot, 0, 0, 320, 200), 800) << n;
    } else if (n == 2) {
      // the title's own letters give about 250 such pixels, over any background
      EXPECT_GT(CountGold(shot, 220, 0, 200, 40), 200);
    }
  }
  EXPECT_EQ(hub + 2, Count(game.Log(), "The Cinder Yard")) << game.Log();
  KeepShots(game, "chain", 4);
}

// The last position "viewpos" printed in the log (x), or -1e9 when none.
double LastX(const std::string& log) {
  const size_t at = log.rfind("position ");
  double x = -1e9, y = 0, z = 0;
  if (at == std::string::npos || std::sscanf(log.c_str() + at, "position %lf %lf %lf", &x, &y, &z) != 3) return -1e9;
  return x;
}

// Pixels that differ between two pictures in a rectangle.
int Changed(const TRgbImage& a, const TRgbImage& b, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const TRgb p = Sample(a, x, y), q = Sample(b, x, y);
      n += p.r != q.r || p.g != q.g || p.b != q.b;
    }
  return n;
}

// New Game from the menu, then the keys a player uses: the arrow walks the
// player from the start east through the gatehouse's door into the yard,
// Ctrl fires (the status bar counts the rivets down), and from the foot of
// the works stair the walk takes the player into the exit's intermission.
TEST(LevelChain, FirstStepsWalkThroughADoorFireAndReachTheExit) {
  TWindowGame game;
  ASSERT_TRUE(game.ok()) << game.error();
  game.Script("t.cfg", std::string(kWaits) +
                           "skill 1\nbind F5 screenshot\nbind F6 viewpos\nbind F7 god\nbind F8 \"exec hub.cfg\"\nw10\n"
                           "echo menu_ready\n");
  game.Script("hub.cfg", "setpos 3060 512 -168 0 0 0\n+forward\n");
  TProcess kovra;
  ASSERT_NO_FATAL_FAILURE(NewGameFromTheMenu(game, kovra));
  Press(game, "F5");  // 0: the gatehouse, at the start
  Press(game, "F7");  // the yard's drudges would not wait for the test to fire
  Press(game, "F6");
  ASSERT_TRUE(game.WaitForLog("position ", 10)) << game.Log();
  const double start = LastX(game.Log());
  // Up the hall to its door, which opens, and on into the yard.
  game.x().XdoTool({"windowfocus", "--sync", game.Window()});
  game.x().XdoTool({"keydown", "Up"});
  usleep(3500 * 1000);
  game.x().XdoTool({"keyup", "Up"});
  usleep(300 * 1000);
  Press(game, "F6");
  usleep(500 * 1000);
  const double walked = LastX(game.Log());
  Press(game, "F5");  // 1: through the door
  usleep(500 * 1000);
  game.x().XdoTool({"keydown", "Control_L"});
  usleep(1500 * 1000);
  Press(game, "F5");  // 2: firing
  game.x().XdoTool({"keyup", "Control_L"});
  usleep(500 * 1000);
  Press(game, "F8");
  usleep(8000 * 1000);
  Press(game, "F5");  // 3: the intermission
  usleep(1000 * 1000);
  kovra.Signal(SIGTERM);
  kovra.Wait(10);
  // The gatehouse's door stands at x 640-656; the walk starts well west of it.
  EXPECT_LT(start, 200) << game.Log();
  EXPECT_GT(walked, 700) << "the walk did not pass the door\n" << game.Log();
  TRgbImage shots[4];
  for (int n = 0; n < 4; ++n) {
    shots[n] = game.Shot(n);
    ASSERT_EQ(640, shots[n].width) << n << "\n" << game.Log();
    for (int y = 0; y < 400; y += 100)
      for (int x = 0; x < 640; x += 160)
        EXPECT_GT(CountBright(shots[n], x, y, 160, 100, 40), 500) << n << " at " << x << "," << y;
  }
  // The ammunition count at the right end of the status bar went down.
  EXPECT_GT(Changed(shots[1], shots[2], 400, 436, 80, 44), 20);
  // The intermission's tally at the top left.
  EXPECT_GT(CountGold(shots[3], 0, 0, 320, 200), 800) << game.Log();
  KeepShots(game, "steps", 4);
}

}  // namespace
