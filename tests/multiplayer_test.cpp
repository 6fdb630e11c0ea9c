// Two kovra programs on one machine over UDP: a listen server with a player
// of its own and a second program that joins it on 127.0.0.1. Each sees the
// other's name and model, and a chat line typed on one arrives on both; in a
// deathmatch a frag shows on both, and the frag limit ends the match with
// the intermission on both.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "maps/fixture.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/ports.h"
#include "support/window_game.h"

namespace {

const char* const kWaits =
    "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
    "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";

// The model named on the listing line of entity `n` ("" when none).
std::string EntityModel(const std::string& log, int n) {
  char head[16];
  std::snprintf(head, sizeof head, "%3d:", n);
  const size_t at = log.rfind(head);
  if (at == std::string::npos) return "";
  // The console may break the line after the number.
  const size_t from = log.find_first_not_of(" \n", at + 4);
  const size_t end = log.find(':', from);
  return from == std::string::npos || end == std::string::npos ? "" : log.substr(from, end - from);
}

TEST(Multiplayer, AListenServerAndAJoinedClientSeeEachOtherAndChat) {
  const std::string port = std::to_string(NetTest::FreePort());
  TWindowGame host, guest;
  ASSERT_TRUE(host.ok()) << host.error();
  ASSERT_TRUE(guest.ok()) << guest.error();
  // maxplayers queues its "listen 1" behind the script: the script says it.
  // A cooperative game in the hub, whose coop spots stand side by side (the
  // arena's deathmatch spots are placed so that none sees another).
  host.Script("t.cfg", std::string(kWaits) + "name Hostess\ncolor 4 4\nmaxplayers 4\nlisten 1\ncoop 1\n"
                                             "map start\nw10\necho server_up\n");
  TProcess server;
  ASSERT_TRUE(host.Start(server, {"-port", port, "-noipx", "+exec", "t.cfg"}, "server_up", 60)) << host.Log();

  guest.Script("t.cfg", std::string(kWaits) + "name Visitor\ncolor 12 12\nport " + port +
                            "\nconnect 127.0.0.1\nw100\nsay hello from the visitor\nw100\nentities\necho test_done\n");
  ASSERT_TRUE(guest.Run({"-port", std::to_string(NetTest::FreePort()), "-noipx", "+exec", "t.cfg"}, 90))
      << guest.Log();
  EXPECT_TRUE(host.WaitForLog("Visitor: hello from the visitor", 10)) << host.Log();
  server.Signal(SIGTERM);

  const std::string seen = guest.Log();
  EXPECT_NE(std::string::npos, seen.find("Connection accepted")) << seen;
  EXPECT_NE(std::string::npos, seen.find("Visitor: hello from the visitor")) << seen;
  // The server's own player is the first client: entity 1 on the guest,
  // drawn with the player model; the guest is entity 2.
  EXPECT_EQ("progs/player.mdl", EntityModel(seen, 1)) << seen;
  EXPECT_NE(std::string::npos, host.Log().find("Visitor")) << host.Log();
}


// Each program's script ends by reading step.cfg from its game folder every
// few frames, so that the test can tell it what to do next.
const char* const kPoll = "alias poll \"exec step.cfg;w10;poll\"\npoll\n";

// A console log without the polling's own lines.
std::string Quiet(const std::string& log) {
  std::string out;
  size_t from = 0;
  while (from < log.size()) {
    size_t end = log.find('\n', from);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(from, end - from);
    if (!line.empty() && line.find("step.cfg") == std::string::npos) out += line + "\n";
    from = end + 1;
  }
  return out;
}

// True when the ranking in a screenshot lists `frags` in row `row`.
bool RankingShows(const TRgbImage& shot, int row, const std::string& frags, const TGameFont& font) {
  const int x = (640 - 320) / 2 + 80 + 8, y = 40 + row * 10;  // the list's frag column, as the status bar draws it
  char text[8];
  std::snprintf(text, sizeof text, "%3s", frags.c_str());
  for (int i = 0; i < 3; i++)
    if (text[i] != ' ' && !CellShows(shot, x + 8 * i, y, static_cast<uint8_t>(text[i]), font)) return false;
  return true;
}

TEST(Multiplayer, AFragCountsOnBothSidesAndTheFragLimitEndsTheMatchForBoth) {
  const std::string port = std::to_string(NetTest::FreePort());
  TWindowGame host, guest;
  ASSERT_TRUE(host.ok()) << host.error();
  ASSERT_TRUE(guest.ok()) << guest.error();
  const TGameFont font = GameFont();
  ASSERT_TRUE(font.ok());
  // A corridor whose two spawn spots face each other (the position cheats
  // are refused in a deathmatch).
  MapFixture::TCompiled duel = MapFixture::Compile(Fixtures::ReadFile(TestPaths::SourceDir() + "/tests/maps/duel.kmap"),
                                                   {"--textures", TestPaths::GameDataDir() + "/art/demo/textures"}, "duel");
  ASSERT_EQ(0, duel.run.exitCode) << duel.run.out << duel.run.err;
  for (TWindowGame* g : {&host, &guest}) {
    std::filesystem::create_directories(g->gamedir() + "/maps");
    std::filesystem::copy_file(duel.output, g->gamedir() + "/maps/duel.bsp");
  }
  host.Script("t.cfg", std::string(kWaits) + "name Hostess\ncolor 4 4\nmaxplayers 2\nlisten 1\ndeathmatch 1\nfraglimit 1\n"
                                             "map duel\nw10\necho server_up\n" + kPoll);
  TProcess server, visitor;
  ASSERT_TRUE(host.Start(server, {"-port", port, "-noipx", "+exec", "t.cfg"}, "server_up", 60)) << host.Log();
  guest.Script("t.cfg", std::string(kWaits) + "name Visitor\ncolor 12 12\nport " + port +
                            "\nconnect 127.0.0.1\nw100\necho guest_ready\n" + kPoll);
  ASSERT_TRUE(guest.Start(visitor, {"-port", std::to_string(NetTest::FreePort()), "-noipx", "+exec", "t.cfg"},
                          "guest_ready", 60))
      << guest.Log();
  // The host fires down the corridor; it lets go once the match is over,
  // before the intermission's five seconds are up (a button held after them ends it).
  host.Script("step.cfg", "+attack\n");
  ASSERT_TRUE(host.WaitForLog("The match is over.", 120)) << Quiet(host.Log());
  host.Script("step.cfg", "-attack\n");
  ASSERT_TRUE(guest.WaitForLog("The match is over.", 30)) << Quiet(guest.Log());
  // Both saw the obituary of the visitor by the host's hand.
  for (TWindowGame* g : {&host, &guest}) {
    const std::string log = g->Log();
    const size_t died = log.find("Visitor was");
    ASSERT_NE(std::string::npos, died) << Quiet(log);
    EXPECT_NE(std::string::npos, log.find("Hostess", died)) << log.substr(died, 80);
  }
  // In the intermission each shows the ranking: the host first with its frag, the visitor with none.
  host.Script("step.cfg", "-attack\nscreenshot\nalias poll \"\"\necho shot_taken\n");
  guest.Script("step.cfg", "screenshot\nalias poll \"\"\necho shot_taken\n");
  ASSERT_TRUE(host.WaitForLog("shot_taken", 30)) << Quiet(host.Log());
  ASSERT_TRUE(guest.WaitForLog("shot_taken", 30)) << Quiet(guest.Log());
  usleep(300000);
  for (TWindowGame* g : {&host, &guest}) {
    const TRgbImage shot = g->Shot(0);
    ASSERT_FALSE(shot.rgb.empty()) << g->Log();
    EXPECT_TRUE(RankingShows(shot, 0, "1", font)) << (g == &host ? "host" : "guest");
    EXPECT_TRUE(RankingShows(shot, 1, "0", font)) << (g == &host ? "host" : "guest");
  }
  server.Signal(SIGTERM);
  visitor.Signal(SIGTERM);
  server.Wait(10);
  visitor.Wait(10);
}

}  // namespace
