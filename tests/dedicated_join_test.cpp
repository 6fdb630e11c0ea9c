// A dedicated server with room for two, joined by a windowed client on
// 127.0.0.1: the server sees the player arrive, and the client shows the
// server's level.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/paths.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/window_game.h"

namespace {

TEST(DedicatedJoin, AWindowedClientJoinsADedicatedServerAndSeesItsLevel) {
  const std::string port = std::to_string(NetTest::FreePort());
  TWindowGame guest;
  ASSERT_TRUE(guest.ok()) << guest.error();
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-dedicated", "2", "-port", port, "-noipx", "-basedir", guest.base(), "+map", "arena"};
  o.inputNull = true;
  o.timeoutSeconds = 90;
  TProcess server;
  ASSERT_TRUE(server.Start(o)) << server.error();
  ASSERT_TRUE(server.WaitForOutput("arena", 30)) << server.out() << server.err();

  guest.Script("t.cfg",
               "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
               "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n"
               "name Visitor\nport " + port + "\nconnect 127.0.0.1\nw100\nw100\nscreenshot\nw10\necho test_done\n");
  ASSERT_TRUE(guest.Run({"-port", std::to_string(NetTest::FreePort()), "-noipx", "+exec", "t.cfg"}, 90))
      << guest.Log();
  EXPECT_TRUE(server.WaitForOutput("Visitor", 10)) << server.out();
  server.Signal(SIGTERM);
  server.Wait(10);

  const std::string seen = guest.Log();
  EXPECT_NE(std::string::npos, seen.find("Connection accepted")) << seen;
  EXPECT_NE(std::string::npos, seen.find("The Slag Pit")) << seen;
  const TRgbImage shot = guest.Shot(0);
  ASSERT_EQ(640, shot.width) << seen;
  EXPECT_GT(CountBright(shot, 0, 0, 640, 400, 60), 20000);
  // The level fills the whole view, not a corner of it.
  for (int y = 0; y < 400; y += 100)
    for (int x = 0; x < 640; x += 160) EXPECT_GT(CountBright(shot, x, y, 160, 100, 60), 5000) << x << "," << y;
}

}  // namespace
