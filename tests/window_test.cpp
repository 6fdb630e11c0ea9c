// The window, the drawn console, the screen's layout, the mode commands,
// the close box and input devices, on the real kovra in an X server of its
// own, checked on screenshots and on the console log.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/window_game.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// w100 waits a hundred frames: the title demo's level is loaded and the
// console has slid away by then.
const char* const kWaits =
    "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
    "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(game.ok()) << game.error(); }
  TWindowGame game;
};

bool Dark(const TRgb& c) { return c.r < 8 && c.g < 8 && c.b < 8; }

TEST_F(WindowTest, ConsoleTextIsDrawnOnItsGridWithTheGamesFont) {
  // Without a game the console covers the screen; the last text row sits
  // just above the edit line, 16 pixels from the bottom.
  game.Script("t.cfg", std::string(kWaits) + "clear\necho Kovra Test 42\nw10\nscreenshot\nwait\nwait\necho test_done\n");
  ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
  const TRgbImage shot = game.Shot(0);
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  const TGameFont font = GameFont();
  ASSERT_TRUE(font.ok());
  const std::string text = "Kovra Test 42";
  const int y = kHeight - 16 - 8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    EXPECT_TRUE(CellShows(shot, 8 * static_cast<int>(i + 1), y, static_cast<unsigned char>(text[i]), font))
        << "character " << i << " '" << text[i] << "'";
  }
  // Shifted by a pixel the text no longer matches: it is on the 8 x 8 grid.
  EXPECT_FALSE(CellShows(shot, 8 + 1, y, 'K', font));
  // The edit line: the prompt, then the cursor (glyph 10 or 11).
  EXPECT_TRUE(CellShows(shot, 8, kHeight - 16, ']', font));
  EXPECT_TRUE(CellShows(shot, 16, kHeight - 16, 10, font) || CellShows(shot, 16, kHeight - 16, 11, font));
}

struct TViewCase {
  int viewsize;
  int x, y, width, height;  // the 3D view (tinted black: see below)
  int sbarlines;
};

TEST_F(WindowTest, ViewRectangleFollowsViewsize) {
  const TViewCase cases[] = {
      {50, 160, 108, 320, 216, 48},  // (480 - 48) x 0.5, centred above the bar
      {100, 0, 0, 640, 432, 48},
      {110, 0, 0, 640, 456, 24},
      {120, 0, 0, 640, 480, 0},
  };
  std::string script = kWaits;
  // A full black colour shift lays black over the whole 3D view, whatever the map shows.
  script += "v_cshift 0 0 0 255\nw100\nw100\n";
  for (const TViewCase& c : cases) script += "viewsize " + std::to_string(c.viewsize) + "\nw10\nscreenshot\nw10\n";
  script += "echo test_done\n";
  game.Script("t.cfg", script);
  ASSERT_TRUE(game.Run({"+map", "start", "+exec", "t.cfg"}, 90)) << game.Log();
  for (int n = 0; n < 4; ++n) {
    const TViewCase& c = cases[n];
    SCOPED_TRACE("viewsize " + std::to_string(c.viewsize));
    const TRgbImage shot = game.Shot(n);
    ASSERT_EQ(shot.width, kWidth);
    // Inside the view's corners: black; just outside (where there is an
    // outside): the tiled border, never black.
    for (auto [px, py] : {std::pair{c.x + 1, c.y + 1}, {c.x + c.width - 2, c.y + 1},
                          {c.x + 1, c.y + c.height - 2}, {c.x + c.width - 2, c.y + c.height - 2}})
      EXPECT_TRUE(Dark(Sample(shot, px, py))) << px << "," << py;
    if (c.x > 0) {
      EXPECT_FALSE(Dark(RegionMean(shot, c.x - 8, c.y, 8, c.height)));
      EXPECT_FALSE(Dark(RegionMean(shot, c.x + c.width, c.y, 8, c.height)));
      EXPECT_FALSE(Dark(RegionMean(shot, c.x, c.y - 8, c.width, 8)));
      EXPECT_FALSE(Dark(RegionMean(shot, c.x, c.y + c.height, c.width, 8)));
    }
    // The status bar's rows are drawn (its middle 320 columns), or the view
    // reaches the bottom.
    if (c.sbarlines > 0) EXPECT_GT(CountBright(shot, 160, kHeight - c.sbarlines, 320, c.sbarlines, 40), 500);
    else EXPECT_TRUE(Dark(RegionMean(shot, 160, kHeight - 24, 320, 24)));
  }
}

TEST_F(WindowTest, ModeCommandsDescribeTheModes) {
  game.Script("t.cfg",
              "vid_nummodes\nvid_describemodes\nvid_describecurrentmode\nvid_describemode 0\nvid_describemode 7\n"
              "gl_texturemode\ngl_texturemode gl_linear\ngl_texturemode\ngl_texturemode bogus\n"
              "echo test_done\n");
  ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
  const std::string log = game.Log();
  // The X server has one screen mode, 1024 x 768 at 24 bits.
  EXPECT_NE(log.find("2 video modes are available"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1: 1024x768x24 fullscreen"), std::string::npos) << log;
  EXPECT_NE(log.find("640x480 windowed"), std::string::npos);
  EXPECT_NE(log.find("Video mode 640x480 windowed initialized."), std::string::npos);
  EXPECT_NE(log.find("Invalid mode 7"), std::string::npos);
  // The texture filter: the start mode, a change ignoring case, a refusal.
  const size_t first = log.find("GL_LINEAR_MIPMAP_NEAREST");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(log.find("GL_LINEAR\n", first), std::string::npos);
  EXPECT_NE(log.find("bad filter name"), std::string::npos);
}

TEST_F(WindowTest, ChatLineShowsItsPromptOverTheGame) {
  game.Script("t.cfg", std::string(kWaits) +
                           "w100\nw100\ncon_notifytime 0\nw10\nmessagemode\nw10\nscreenshot\nwait\nwait\n"
                           "echo test_done\n");
  ASSERT_TRUE(game.Run({"+map", "start", "+exec", "t.cfg"})) << game.Log();
  const TRgbImage shot = game.Shot(0);
  const TGameFont font = GameFont();
  const std::string prompt = "say:";
  for (size_t i = 0; i < prompt.size(); ++i)
    EXPECT_TRUE(CellShows(shot, 8 * static_cast<int>(i + 1), 0, static_cast<unsigned char>(prompt[i]), font)) << i;
  EXPECT_TRUE(CellShows(shot, 40, 0, 10, font) || CellShows(shot, 40, 0, 11, font));  // the cursor
}

TEST_F(WindowTest, CloseBoxAsksAndOnlyYesQuits) {
  TProcess kovra;
  game.Script("t.cfg", "echo ready\n");
  ASSERT_TRUE(game.Start(kovra, {"+map", "start", "+exec", "t.cfg"}, "ready")) << game.Log();
  usleep(500000);

  ASSERT_TRUE(game.CloseWindow());
  usleep(800000);
  // The question over the dimmed screen: the window is centred on the
  // 1024 x 768 screen; the text is centred at 35% of the height.
  const TRgbImage screen = game.Grab();
  ASSERT_EQ(screen.width, 1024);
  const int left = (1024 - kWidth) / 2, top = (768 - kHeight) / 2;
  const std::string question = "Are you sure you want to quit?";
  const int textx = left + (kWidth - 8 * static_cast<int>(question.size())) / 2;
  const int texty = top + static_cast<int>(kHeight * 0.35f);
  const TGameFont font = GameFont();
  for (size_t i = 0; i < question.size(); ++i) {
    if (question[i] == ' ') continue;
    EXPECT_TRUE(CellShows(screen, textx + 8 * static_cast<int>(i), texty, static_cast<unsigned char>(question[i]), font))
        << i;
  }
  EXPECT_LT(RegionMean(screen, left, top + 40, kWidth, 100).r, 40);  // dimmed

  game.x().XdoTool({"key", "n"});
  usleep(800000);
  EXPECT_TRUE(kovra.running());
  ASSERT_TRUE(game.CloseWindow());
  usleep(800000);
  // "y" until it has gone: a checked build on a busy machine may put the
  // question up late.
  for (int i = 0; i < 80 && kovra.running(); ++i) {
    game.x().XdoTool({"key", "y"});
    kovra.Poll(0.25);
  }
  const TProcessResult r = kovra.Wait(20);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
}

struct TInputCase {
  const char* what;
  std::vector<std::string> xdotool;  // the events, as typed or clicked
  const char* key;                   // its key name in the bindings
};

TEST_F(WindowTest, KeysMouseAndWheelRunTheirBindings) {
  const TInputCase cases[] = {
      {"letter", {"key", "k"}, "k"},
      {"function key", {"key", "F5"}, "F5"},
      {"cursor key", {"key", "Up"}, "UPARROW"},
      {"keypad as cursor", {"key", "KP_Home"}, "HOME"},
      {"left button", {"click", "1"}, "MOUSE1"},
      {"right button", {"click", "3"}, "MOUSE2"},
      {"middle button", {"click", "2"}, "MOUSE3"},
      {"wheel up", {"click", "4"}, "MWHEELUP"},
      {"wheel down", {"click", "5"}, "MWHEELDOWN"},
  };
  std::string script;
  for (const TInputCase& c : cases) script += std::string("bind ") + c.key + " \"echo ran_" + c.key + "\"\n";
  script += "bind F12 \"echo keys_arrive\"\necho ready\n";
  game.Script("t.cfg", script);
  TProcess kovra;
  ASSERT_TRUE(game.Start(kovra, {"+map", "start", "+exec", "t.cfg"}, "ready")) << game.Log();
  const std::string window = game.Window();
  game.x().XdoTool({"windowfocus", "--sync", window});
  game.x().XdoTool({"mousemove", "--window", window, "320", "240"});
  // A key sent while the window is still taking the focus may be dropped with
  // the held-key reset of activation: wait until one gets through.
  bool arrived = false;
  for (int tries = 0; tries < 20 && !arrived; tries++) {
    game.x().XdoTool({"key", "F12"});
    arrived = game.WaitForLog("keys_arrive", 0.5);
  }
  ASSERT_TRUE(arrived) << game.Log();
  for (const TInputCase& c : cases) {
    game.x().XdoTool(c.xdotool);
    EXPECT_TRUE(game.WaitForLog(std::string("ran_") + c.key, 5)) << c.what;
  }
  kovra.Signal(SIGTERM);
}

TEST_F(WindowTest, VirtualControllerButtonsAndHatAreKeys) {
  game.Script("t.cfg",
              "bind JOY1 \"echo ran_joy1\"\nbind JOY4 \"echo ran_joy4\"\nbind AUX1 \"echo ran_aux1\"\n"
              "joystick 1\njoy_virtual\nwait\nwait\n"
              "joy_virtual button 0 1\nwait\nwait\njoy_virtual button 0 0\n"
              "joy_virtual button 3 1\nwait\nwait\njoy_virtual button 4 1\nwait\nwait\n"
              "wait\nwait\necho test_done\n");
  ASSERT_TRUE(game.Run({"+map", "start", "+exec", "t.cfg"})) << game.Log();
  const std::string log = game.Log();
  EXPECT_NE(log.find("joystick detected"), std::string::npos) << log;
  EXPECT_NE(log.find("ran_joy1"), std::string::npos);
  EXPECT_NE(log.find("ran_joy4"), std::string::npos);
  EXPECT_NE(log.find("ran_aux1"), std::string::npos);  // the fifth button
}

TEST_F(WindowTest, ScreenshotsNeverOverwriteAndReportFailures) {
  Fixtures::WriteFile(game.gamedir() + "/kovra00.tga", "mine");
  Fixtures::WriteFile(game.gamedir() + "/kovra02.tga/.keep", "");  // a directory cannot be written
  game.Script("t.cfg", "screenshot\nwait\nwait\nscreenshot\nwait\nwait\necho test_done\n");
  ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
  EXPECT_EQ(Fixtures::ReadFile(game.gamedir() + "/kovra00.tga"), "mine");
  EXPECT_EQ(game.Shot(1).width, kWidth);
  const std::string log = game.Log();
  EXPECT_NE(log.find("Wrote kovra01.tga"), std::string::npos) << log;
  EXPECT_NE(log.find("Couldn't write kovra02.tga"), std::string::npos) << log;
}

TEST_F(WindowTest, WithoutADisplayTheClientSaysWhyAndFails) {
  TProcessOptions o = game.Options({});
  o.env = {"DISPLAY=:9999"};
  o.timeoutSeconds = 20;
  const TProcessResult r = RunProcess(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Couldn't start the video"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A 32-bit replacement is refused with its message and the map's own pixels
// are used; the files are found through the game's search path, wherever the
// program was started from.
TEST_F(WindowTest, ReplacementTexturesAreLookedUpInTheGameAndRefusedWithAMessage) {
  std::string tga32(18, '\0');
  tga32[2] = 2;
  tga32[12] = 2;
  tga32[14] = 2;
  tga32[16] = 32;
  tga32 += std::string(16, '\x40');
  Fixtures::WriteFile(game.gamedir() + "/textures/start/hall_wall.tga", tga32);
  Fixtures::WriteFile(game.gamedir() + "/textures/start/hall_floor.png", "not a picture at all");
  game.Script("t.cfg", "wait\nwait\necho test_done\n");
  ASSERT_TRUE(game.Run({"+map", "start", "+exec", "t.cfg"})) << game.Log();
  const std::string log = game.Log();
  EXPECT_NE(log.find("Couldn't load \"textures/start/hall_wall.tga\". Only 24 bit TGA files supported."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Couldn't load \"textures/start/hall_floor.png\"."), std::string::npos);
  EXPECT_NE(log.find("The Cinder Yard"), std::string::npos);  // the level went on loading
}

// A font lump that is not 128 x 128 is refused at start-up with a message.
TEST_F(WindowTest, AShortConsoleFontIsRefused) {
  Fixtures::WriteWad(game.base() + "/short/gfx.wad", {{"conchars", 'D', std::string(100, '\x01')}});
  TProcessOptions o = game.Options({"-game", "short"}, 20);
  const TProcessResult r = RunProcess(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("conchars holds 100 bytes; it must hold 128 x 128"), std::string::npos) << r.err;
}

}  // namespace

// A console wider than the edit buffer draws the edit line without reading
// past it: 2400 pixels give 298 columns for a 256-character buffer.
TEST(WideWindowTest, EditLineOfAWideConsoleStaysInItsBuffer) {
  TWindowGame game(2560, 768);
  ASSERT_TRUE(game.ok()) << game.error();
  game.size = {"-width", "2400", "-height", "600", "-conwidth", "2400", "-conheight", "600"};
  game.Script("t.cfg", "echo wide\nwait\nwait\nscreenshot\nwait\nwait\necho test_done\n");
  ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
  const TRgbImage shot = game.Shot(0);
  ASSERT_EQ(shot.width, 2400);
  const TGameFont font = GameFont();
  EXPECT_TRUE(CellShows(shot, 8, 600 - 16, ']', font));
  // Beyond the cursor the line is blank to the right edge.
  EXPECT_EQ(CountBright(shot, 40, 600 - 16, 2400 - 48, 8, 150), 0);
}

// With vid_conscale 2 every pixel of the 2D screen is a 2 x 2 block of the
// window's: the text is the font's, twice the size, with no blur (the
// background picture is smoothed, so only the ink is compared).
TEST(ScaledWindowTest, IntegerScaleDrawsTextCrisply) {
  TWindowGame game(1400, 1000);
  ASSERT_TRUE(game.ok()) << game.error();
  game.size = {"-width", "1280", "-height", "960"};
  game.Script("t.cfg", "vid_conscale 2\nwait\nwait\nclear\necho Crisp\nwait\nwait\nscreenshot\nwait\nwait\necho test_done\n");
  ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
  const TRgbImage shot = game.Shot(0);
  ASSERT_EQ(shot.width, 1280);
  // The virtual screen is 640 x 480: the last text row is at 480 - 24.
  const int y = 2 * (480 - 24);
  int blocks = 0, uneven = 0;
  for (int j = 0; j < 16; j += 2) {
    for (int i = 16; i < 16 + 5 * 16; i += 2) {
      const TRgb a = Sample(shot, i, y + j);
      if (std::max({a.r, a.g, a.b}) < 150) continue;
      for (auto [di, dj] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
        const TRgb b = Sample(shot, i + di, y + j + dj);
        if (a.r != b.r || a.g != b.g || a.b != b.b) ++uneven;
      }
      ++blocks;
    }
  }
  EXPECT_GT(blocks, 20);
  EXPECT_EQ(uneven, 0) << "of " << blocks << " blocks";
  // And the blocks spell the text: sampled at every other pixel it is the
  // font's own 8 x 8 cell.
  TRgbImage half;
  half.width = shot.width / 2;
  half.height = shot.height / 2;
  for (int j = 0; j < half.height; ++j)
    for (int i = 0; i < half.width; ++i) {
      const uint8_t* p = &shot.rgb[(static_cast<size_t>(2 * j) * shot.width + 2 * i) * 3];
      half.rgb.insert(half.rgb.end(), p, p + 3);
    }
  const TGameFont font = GameFont();
  const std::string text = "Crisp";
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_TRUE(CellShows(half, 8 * static_cast<int>(i + 1), 480 - 24, static_cast<unsigned char>(text[i]), font)) << i;
}

// -nomouse: the mouse is left alone and its buttons do nothing; keys work.
TEST_F(WindowTest, NoMouseLeavesButtonsUnusedAndKeysWorking) {
  game.Script("t.cfg", "bind k \"echo ran_k\"\nbind MOUSE1 \"echo ran_mouse\"\necho ready\n");
  TProcess kovra;
  ASSERT_TRUE(game.Start(kovra, {"-nomouse", "+map", "start", "+exec", "t.cfg"}, "ready")) << game.Log();
  const std::string window = game.Window();
  game.x().XdoTool({"windowfocus", "--sync", window});
  game.x().XdoTool({"mousemove", "--window", window, "320", "240"});
  game.x().XdoTool({"click", "1"});
  game.x().XdoTool({"key", "k"});
  EXPECT_TRUE(game.WaitForLog("ran_k", 5));
  usleep(300000);
  EXPECT_EQ(game.Log().find("ran_mouse"), std::string::npos);
  kovra.Signal(SIGTERM);
}
