// Single player as a player meets it, in a window with keys typed into it: a
// game saved mid-level and loaded again from the Load menu shows the same
// view it was saved with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <string>

#include "support/window_game.h"
#include "support/xvfb.h"

namespace {

const char* const kWaits =
    "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
    "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";

// The mean difference of two pictures' brightness over the walls of the 3D
// view (the band between the animated sky and the animated lava), in steps
// of 0-255.
double ViewDifference(const TRgbImage& a, const TRgbImage& b) {
  double sum = 0;
  int n = 0;
  for (int y = 130; y < 330; y += 4)
    for (int x = 0; x < 640; x += 4) {
      const TRgb p = Sample(a, x, y), q = Sample(b, x, y);
      sum += std::fabs((p.r + p.g + p.b) - (q.r + q.g + q.b)) / 3;
      ++n;
    }
  return sum / n;
}

TEST(SinglePlayer, ASaveLoadedFromTheMenuRestoresTheView) {
  TWindowGame game;
  ASSERT_TRUE(game.ok()) << game.error();
  // Walk in, take a picture, save; turn away (another picture), then open the
  // Load menu, whose first line is the save just made. (The walk keeps the
  // start's heading: a loaded game's view angles travel as bytes.)
  game.Script("t.cfg", std::string(kWaits) +
                           "bind F5 screenshot\nmap start\nw100\n+forward\nw10\nw10\n-forward\n"
                           "w100\nscreenshot\nwait\nsave s0\nw10\n+right\nw10\nw10\nw10\n-right\nw10\nscreenshot\nwait\n"
                           "menu_load\nw10\necho pick\n");
  TProcess kovra;
  ASSERT_TRUE(game.Start(kovra, {"-width", "640", "-height", "480", "+exec", "t.cfg"}, "pick", 90)) << game.Log();
  game.x().XdoTool({"windowfocus", "--sync", game.Window()});
  game.x().XdoTool({"key", "Return"});
  ASSERT_TRUE(game.WaitForLog("Loading game from", 20)) << game.Log();
  usleep(2500 * 1000);
  game.x().XdoTool({"key", "F5"});
  usleep(1500 * 1000);
  kovra.Signal(SIGTERM);
  const TRgbImage saved = game.Shot(0), turned = game.Shot(1), loaded = game.Shot(2);
  ASSERT_EQ(640, saved.width);
  ASSERT_EQ(640, turned.width);
  ASSERT_EQ(640, loaded.width) << game.Log();
  // Not a black picture, and the turn changed it; the load brought it back.
  EXPECT_GT(CountBright(saved, 0, 0, 640, 400, 60), 10000);
  EXPECT_GT(ViewDifference(saved, turned), 15);
  EXPECT_LT(ViewDifference(saved, loaded), 6);
}

}  // namespace
