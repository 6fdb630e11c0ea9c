// Two kovra programs on one machine over UDP: a listen server with a player
// of its own and a second program that joins it on 127.0.0.1. Each sees the
// other's name and model, and a chat line typed on one arrives on both.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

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

}  // namespace
