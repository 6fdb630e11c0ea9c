// Host commands sent by clients: scripted clients in this program connect
// over UDP on 127.0.0.1 to the dedicated program and run god, notarget,
// noclip, fly, give, kill, pause, ping, status, name, color, say, tell and
// kick for themselves; the server's console kicks and changes the level,
// which keeps the players' spawn parameters.
#include "server_fixture.h"

#include <chrono>
#include <csignal>
#include <thread>

#include "support/net_peer.h"

using namespace ServerFixture;

namespace {

TTestGame& Game() {
  static TTestGame game("server_game", {"server_physics", "server_vis"});
  return game;
}

class ClientCommands : public testing::Test {
 protected:
  static void SetUpTestSuite() { NetTest::StartNetwork({"-noipx", "-port", std::to_string(NetTest::FreePort())}); }

  void SetUp() override { SERVER_REQUIRE_GAME(Game()); }
  void TearDown() override {
    // The server would wait for the departed clients to acknowledge its
    // farewell: end it at once instead.
    if (server.proc.running()) {
      server.proc.Signal(SIGKILL);
      server.proc.Wait(5);
    }
    for (TScriptedClient* c : {&alice, &bob}) c->Close();
  }

  // A server on its own port; cheats allowed unless deathmatch is asked for.
  void StartServer(bool deathmatch = false) {
    port = NetTest::FreePort();
    ASSERT_TRUE(server.Start(Game(), {"4", "-port", std::to_string(port), "+deathmatch", deathmatch ? "1" : "0",
                                      "+map", "server_physics"},
                             true));
    server.Type("status");  // the map is up once the console answers after it
  }

  void Join(TScriptedClient& c, const std::string& name) {
    c.tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    ASSERT_TRUE(c.Connect("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(c.SignOn(name)) << name;
  }

  // Sends a command and waits for a print holding text.
  static bool Ask(TScriptedClient& c, const std::string& command, const std::string& text) {
    c.Command(command);
    c.Flush();
    return c.AwaitPrint(text);
  }

  // The next client data's field after a command.
  template <typename F>
  static bool DataBecomes(TScriptedClient& c, F pred) {
    return c.Until([&] { return c.seen.clientdatas > 0 && pred(c.seen.clientdata); });
  }

  TDedicated server;
  int port = 0;
  TScriptedClient alice, bob;
};

TEST_F(ClientCommands, CheatsToggleAndReport) {
  StartServer();
  Join(alice, "alice");
  EXPECT_TRUE(Ask(alice, "god", "godmode ON"));
  EXPECT_TRUE(Ask(alice, "GOD", "godmode OFF"));
  EXPECT_TRUE(Ask(alice, "notarget", "notarget ON"));
  EXPECT_TRUE(Ask(alice, "noclip", "noclip ON"));
  EXPECT_TRUE(Ask(alice, "noclip", "noclip OFF"));
  EXPECT_TRUE(Ask(alice, "fly", "flymode ON"));
  EXPECT_TRUE(Ask(alice, "fly", "flymode OFF"));
}

TEST_F(ClientCommands, MissingArgumentsAnswerWithTheUsage) {
  StartServer();
  Join(alice, "alice");
  const struct {
    const char* command;
    const char* usage;
  } cases[] = {{"give", "give <item> [value]"}, {"tell", "tell <name> <message>"}, {"tell bob", "tell <name> <message>"},
               {"say", "say <message>"},      {"say_team", "say_team <message>"}, {"kick", "kick <name> [reason]"},
               {"kick #", "kick <name> [reason]"}};
  for (const auto& c : cases) EXPECT_TRUE(Ask(alice, c.command, c.usage)) << c.command;
  EXPECT_TRUE(Ask(alice, "ping", "Client ping times:"));
}

// The position cheats scripted walks use: setpos moves (and turns) the
// player, face turns the view towards a point, viewpos reports both; bad
// arguments get the usage and change nothing.
TEST_F(ClientCommands, SetposFaceAndViewposPlaceAndReportThePlayer) {
  StartServer();
  Join(alice, "alice");
  EXPECT_TRUE(Ask(alice, "noclip", "noclip ON"));  // no falling from where it is put
  auto view = [&](const std::string& command, const std::string& answer) {
    alice.Command(command);
    return Ask(alice, "viewpos", answer);
  };
  EXPECT_TRUE(view("setpos 100 -50 40 0 90 0", "position 100.0 -50.0 40.0 angles 0.0 90.0 0.0"));
  // Along +x level with the eyes (22 units up), then along +x, 45 degrees down.
  EXPECT_TRUE(view("face 300 -50 62", "angles 0.0 0.0 0.0"));
  EXPECT_TRUE(view("face 200 -50 -38", "angles 45.0 0.0 0.0"));
  EXPECT_TRUE(view("face 100 50 62", "angles 0.0 90.0 0.0"));
  for (const char* bad : {"setpos", "setpos 1 2", "setpos 1 2 x", "setpos 1 2 3 4", "setpos 1 2 3 4 5 nan", "setpos 1e9 0 0"})
    EXPECT_TRUE(Ask(alice, bad, "setpos <x> <y> <z> [<pitch> <yaw> <roll>]")) << bad;
  for (const char* bad : {"face", "face 1 2", "face 1 2 z"}) EXPECT_TRUE(Ask(alice, bad, "face <x> <y> <z>")) << bad;
  EXPECT_TRUE(Ask(alice, "viewpos", "position 100.0 -50.0 40.0 angles 0.0 90.0 0.0"));
  if (HasFailure())
    for (const std::string& p : alice.seen.prints) ADD_FAILURE() << p;
}

TEST_F(ClientCommands, GiveSetsHealthAmmunitionAndItems) {
  StartServer();
  Join(alice, "alice");
  alice.Command("give h 57");
  alice.Command("give s 20");
  alice.Command("give 4");
  alice.Flush();
  EXPECT_TRUE(DataBecomes(alice, [](const TClientData& d) {
    return d.health == 57 && d.ammo[0] == 20 && (d.items & (1 << 2));
  }));
}

TEST_F(ClientCommands, CheatsAreRefusedSilentlyInDeathmatch) {
  StartServer(true);
  Join(alice, "alice");
  alice.Command("god");
  alice.Command("give h 1");
  alice.Command("setpos 0 0 0");
  alice.Command("face 0 0 0");
  alice.Flush();
  EXPECT_FALSE(alice.AwaitPrint("godmode", 60));
  EXPECT_FALSE(alice.AwaitPrint("<x>", 10));
  EXPECT_EQ(100, alice.seen.clientdata.health);
}

TEST_F(ClientCommands, KillRunsTheSuicideOnce) {
  StartServer();
  Join(alice, "alice");
  EXPECT_TRUE(Ask(alice, "kill", "alice suicides"));
  EXPECT_TRUE(DataBecomes(alice, [](const TClientData& d) { return d.health == 0; }));
  EXPECT_TRUE(Ask(alice, "kill", "Can't suicide -- allready dead!"));
}

TEST_F(ClientCommands, PauseTogglesForEveryoneUnlessNotPausable) {
  StartServer();
  Join(alice, "alice");
  Join(bob, "bob");
  EXPECT_TRUE(Ask(alice, "pause", "alice paused the game"));
  EXPECT_TRUE(bob.AwaitPrint("alice paused the game"));
  EXPECT_EQ(255, bob.seen.pause);
  EXPECT_TRUE(Ask(alice, "pause", "alice unpaused the game"));
  EXPECT_TRUE(bob.Until([&] { return bob.seen.pause == 0; }));
  server.Type("pausable 0");
  EXPECT_TRUE(Ask(bob, "pause", "Pause not allowed."));
}

TEST_F(ClientCommands, StatusAndPingAnswerTheClient) {
  StartServer();
  Join(alice, "alice");
  EXPECT_TRUE(Ask(alice, "status", "map:     server_physics"));
  EXPECT_TRUE(alice.Until([&] { return alice.HasPrint("#1  alice "); }));
  EXPECT_TRUE(Ask(alice, "ping", "Client ping times:"));
  EXPECT_TRUE(alice.Until([&] { return alice.HasPrint(" alice\n"); }));
}

TEST_F(ClientCommands, NamesColoursAndChat) {
  StartServer();
  Join(alice, "alice");
  Join(bob, "bob");
  alice.Command("name \"Zed\"");
  alice.Command("color 15 20");
  alice.Flush();
  EXPECT_TRUE(bob.Until([&] { return bob.seen.names[0] == "Zed" && bob.seen.colors[0] == 13 * 16 + 4; }));
  EXPECT_TRUE(server.WaitFor("alice renamed to Zed"));
  // Negative colours keep their low four bits before the cap at 13.
  bob.Command("color -1 -3");
  bob.Flush();
  EXPECT_TRUE(alice.Until([&] { return alice.seen.colors[1] == 13 * 16 + 13; }));
  EXPECT_TRUE(Ask(alice, "say \"hello all\"", "\x01Zed: hello all\n"));
  EXPECT_TRUE(bob.AwaitPrint("\x01Zed: hello all\n"));
  EXPECT_TRUE(server.WaitFor("Zed: hello all"));
  bob.Command("tell zed psst");
  bob.Flush();
  EXPECT_TRUE(alice.AwaitPrint("bob: zed psst\n"));
  EXPECT_FALSE(bob.HasPrint("psst"));
  // Header and message of a say fit in 63 characters, the whole text of a
  // tell in 62; then the line end.
  alice.Command("say " + std::string(80, 'x'));
  alice.Flush();
  EXPECT_TRUE(bob.AwaitPrint("\x01Zed: " + std::string(63 - 6, 'x') + "\n"));
  bob.Command("tell zed " + std::string(80, 'y'));
  bob.Flush();
  EXPECT_TRUE(alice.AwaitPrint("bob: zed " + std::string(62 - 9, 'y') + "\n"));
  // An empty or quote-only message reads nothing before its text.
  alice.Command("say \"");
  alice.Command("say_team \"\"");
  alice.Flush();
  EXPECT_TRUE(Ask(alice, "status", "map:"));
}

TEST_F(ClientCommands, KickByNameAndByNumber) {
  StartServer();
  Join(alice, "alice");
  Join(bob, "bob");
  alice.Command("kick alice");  // nobody kicks himself
  alice.Command("kick bob");
  alice.Flush();
  EXPECT_TRUE(bob.AwaitPrint("Kicked by alice"));
  EXPECT_TRUE(bob.Until([&] { return bob.seen.disconnected; }));
  EXPECT_FALSE(alice.seen.disconnected);
  bob.Close();
  TScriptedClient carol;
  Join(carol, "carol");
  server.Type("kick # 2 go away");
  EXPECT_TRUE(carol.AwaitPrint("Kicked by Console: go away"));
  carol.Close();
}

TEST_F(ClientCommands, ChangelevelKeepsSpawnParameters) {
  StartServer();
  Join(alice, "alice");
  alice.Command("give h 42");
  alice.Flush();
  EXPECT_TRUE(DataBecomes(alice, [](const TClientData& d) { return d.health == 42; }));
  // Not Type: the server waits for the client to take the reconnect message.
  server.proc.Write("changelevel server_vis\n");
  bool reconnect = alice.Until([&] {
    for (const std::string& s : alice.seen.stufftexts)
      if (s == "reconnect\n") return true;
    return false;
  });
  EXPECT_TRUE(reconnect);
  ASSERT_TRUE(alice.SignOn("alice"));
  EXPECT_STREQ("Two Rooms", alice.seen.info.levelname);
  // The program took health and levels passed from the kept parameters.
  EXPECT_TRUE(DataBecomes(alice, [](const TClientData& d) { return d.health == 42; }));
  EXPECT_TRUE(alice.Until([&] { return alice.seen.frags[0] == 1; }));
}

}  // namespace
