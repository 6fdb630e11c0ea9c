// The title demos the build records: each plays through from the game's
// pack without an error, timedemo reads one block a frame and reports its
// rate, and the start-up script's loop plays them one after the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/window_game.h"

namespace {

// Blocks of a demo file: after the forced track's line, a length, three
// view angles and that many message bytes each. -1 when the file is cut.
int DemoBlocks(const std::string& bytes) {
  size_t at = bytes.find('\n');
  if (at == std::string::npos) return -1;
  ++at;
  int blocks = 0;
  while (at < bytes.size()) {
    if (at + 16 > bytes.size()) return -1;
    const uint32_t length = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
                            uint32_t(uint8_t(bytes[at + 3])) << 24;
    at += 16 + length;
    if (at > bytes.size()) return -1;
    ++blocks;
  }
  return blocks;
}

// What the log says after "Playing demo from NAME.dem." up to the next demo.
std::string Section(const std::string& log, const std::string& name) {
  const size_t from = log.find("Playing demo from " + name + ".dem.");
  if (from == std::string::npos) return "";
  const size_t to = log.find("Playing demo from ", from + 1);
  return log.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(TitleDemos, EachPlaysThroughAndTimedemoReadsOneBlockAFrame) {
  for (const char* demo : {"demo1", "demo2", "demo3"}) {
    SCOPED_TRACE(demo);
    const int blocks = DemoBlocks(Fixtures::ReadFile(TestPaths::GameDataDir() + "/stage/" + demo + ".dem"));
    ASSERT_GT(blocks, 100);
    TWindowGame game;
    ASSERT_TRUE(game.ok()) << game.error();
    game.Script("t.cfg", std::string("timedemo ") + demo + "\n");
    TProcess kovra;
    ASSERT_TRUE(game.Start(kovra, {"+exec", "t.cfg"}, "Playing demo")) << game.Log();
    EXPECT_TRUE(game.WaitForLog(" fps\n", 60)) << game.Log();
    kovra.Signal(SIGTERM);
    const std::string section = Section(game.Log(), demo);
    ASSERT_FALSE(section.empty()) << game.Log();
    for (const char* fault : {"Host_Error", "ERROR", "Illegible", "Bad ", "CL_Parse"})
      EXPECT_EQ(std::string::npos, section.find(fault)) << section;
    int frames = 0;
    double seconds = 0, fps = 0;
    const size_t line = section.find(" frames ");
    ASSERT_NE(std::string::npos, line) << section;
    const size_t start = section.rfind('\n', line) + 1;
    ASSERT_EQ(3, std::sscanf(section.c_str() + start, "%d frames %lf seconds %lf fps", &frames, &seconds, &fps))
        << section;
    // One block a frame once signed on: the few blocks of the sign-on and
    // the last one (the disconnect) are read without a frame of their own.
    EXPECT_LE(frames, blocks);
    EXPECT_GE(frames, blocks - 12);
    EXPECT_GT(fps, 0);
  }
}

TEST(TitleDemos, TheStartUpLoopPlaysThemInTurn) {
  TWindowGame game;
  ASSERT_TRUE(game.ok()) << game.error();
  TProcess kovra;
  game.Script("t.cfg", "echo ready\n");
  ASSERT_TRUE(game.Start(kovra, {"+exec", "t.cfg"}, "ready")) << game.Log();
  // A few seconds into the first demo its level is on the screen.
  EXPECT_TRUE(game.WaitForLog("Playing demo from demo1.dem.", 30)) << game.Log();
  usleep(4000 * 1000);
  const TRgbImage screen = game.Grab();
  EXPECT_TRUE(game.WaitForLog("Playing demo from demo2.dem.", 60)) << game.Log();
  kovra.Signal(SIGTERM);
  const std::string log = game.Log();
  EXPECT_NE(std::string::npos, log.find("3 demo(s) in loop")) << log;
  EXPECT_EQ(std::string::npos, Section(log, "demo1").find("ERROR")) << log;
  // The game plays itself on the screen: the window shows more than a few colours.
  EXPECT_GT(Histogram(screen, 0, 0, screen.width, screen.height).size(), 50u);
}

}  // namespace
