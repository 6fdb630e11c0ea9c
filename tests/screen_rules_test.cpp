// Screen rules that need no window: the view rectangle and fields of view
// from viewsize and fov, the loading timeout, and Con_PrintQuiet holding the
// screen's updates off while it prints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client.h"
#include "cvar.h"
#include "host.h"
#include "print.h"
#include "screen.h"
#include "support/fixtures.h"
#include "vid.h"

namespace {

// Sets the global screen, client and clock variables by hand, runs one screen function and reads
// the globals it changed. StartScreen must come first in each test, because Cvar_Set works on
// variables registered here; its flag makes later calls return at once. As the globals outlive a
// test, the view tests put back the viewsize they changed.
void StartScreen() {
  static bool started = false;
  if (started) return;
  started = true;
  Fixtures::StartCore();
  for (TCvar* v : {&scr_viewsize, &scr_fov}) Cvar_RegisterVariable(*v);
  SCR_InstallHooks();
}

struct TRectCase {
  const char* viewsize;
  int intermission;
  int x, y, width, height, sbarlines;
};

TEST(ScreenRules, ViewRectangleFromViewsize) {
  StartScreen();
  vid.conwidth = 640;
  vid.conheight = 480;
  const TRectCase cases[] = {
      {"50", 0, 160, 108, 320, 216, 48},  // (480 - 48) x 0.5, centred above the bar
      {"100", 0, 0, 0, 640, 432, 48},
      {"110", 0, 0, 0, 640, 456, 24},
      {"120", 0, 0, 0, 640, 480, 0},
      {"30", 0, 224, 151, 192, 130, 48},
      {"10", 0, 224, 151, 192, 130, 48},  // clamped to 30
      {"50", 1, 0, 0, 640, 480, 0},       // an intermission shows it all
  };
  for (const TRectCase& c : cases) {
    Cvar_Set("viewsize", c.viewsize);
    cl.intermission = c.intermission;
    // At viewsize 30 the width is 640 x 0.3 = 192 and the height 432 x 0.3 = 129.6, which becomes
    // 130. Centring then gives x = (640 - 192) / 2 = 224 and y = (432 - 130) / 2 = 151.
    SCR_ComputeViewRect();
    SCOPED_TRACE(std::string("viewsize ") + c.viewsize);
    EXPECT_EQ(scr_vrect.x, c.x);
    EXPECT_EQ(scr_vrect.y, c.y);
    EXPECT_EQ(scr_vrect.width, c.width);
    EXPECT_EQ(scr_vrect.height, c.height);
    EXPECT_EQ(scr_sbarlines, c.sbarlines);
    EXPECT_GE(scr_viewsize.value, 30);  // the clamp is written back
  }
  cl.intermission = 0;
  Cvar_Set("viewsize", "100");
}

TEST(ScreenRules, FieldOfViewIsClampedAndGivesTheVerticalAngle) {
  StartScreen();
  vid.conwidth = 640;
  vid.conheight = 480;
  // At 120 the status bar is gone and the view is the full 640 x 480, the sizes the expected angle
  // below uses.
  Cvar_Set("viewsize", "120");
  Cvar_Set("fov", "200");
  SCR_ComputeViewRect();
  EXPECT_EQ(scr_fov.value, 170);
  Cvar_Set("fov", "90");
  SCR_ComputeViewRect();
  // Half of 90 degrees has a tangent of 1, so only the ratio of the sides is left: about 73.74
  // degrees.
  EXPECT_NEAR(scr_fovy, 2 * std::atan(480.0 / 640.0) * 180 / M_PI, 0.01);
  Cvar_Set("viewsize", "100");
}

TEST(ScreenRules, LoadingThatNeverEndsGivesTheScreenBackAfterAMinute) {
  StartScreen();
  scr_disabled = true;
  scr_disabledtime = 100;
  // 59 seconds after the screen was disabled, nothing may change yet; 160.5 below is just past the
  // minute.
  host_realtime = 159;
  std::string printed = Fixtures::CaptureConsole(SCR_DrawFrame);
  EXPECT_TRUE(scr_disabled);
  EXPECT_EQ(printed, "");
  host_realtime = 160.5;
  printed = Fixtures::CaptureConsole(SCR_DrawFrame);
  EXPECT_FALSE(scr_disabled);
  EXPECT_NE(printed.find("load failed."), std::string::npos);
}

// A global, because the listener is a plain function and cannot carry state of its own.
bool held_while_printing = false;
void NoteHold(const char*) { held_while_printing = scr_disabled; }

TEST(ScreenRules, QuietPrintsHoldTheScreenOff) {
  StartScreen();
  scr_disabled = false;
  ASSERT_TRUE(Print_AddListener(NoteHold));
  Con_PrintQuiet("quiet\n");
  EXPECT_TRUE(held_while_printing);
  EXPECT_FALSE(scr_disabled);  // given back afterwards
  // An ordinary print runs the listener again, which must now clear the flag the quiet print set.
  Con_Write("loud\n");
  EXPECT_FALSE(held_while_printing);
  Print_RemoveListener(NoteHold);
}

}  // namespace
