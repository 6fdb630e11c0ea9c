// Host commands sent by clients: scripted clients in this program connect
// over UDP on 127.0.0.1 to the dedicated program and run god, notarget,
// noclip, fly, give (where sv_cheats allows them), kill, pause, ping, status,
// name, color, say, tell and kick for themselves; the server's console
// pauses, kicks and changes the level, which keeps the players' spawn
// parameters.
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

  // A cooperative server on its own port, with cheats and pausing allowed
  // unless asked otherwise.
  void StartServer(const std::vector<std::string>& settings = {"+sv_cheats", "1", "+pausable", "1"}) {
    port = NetTest::FreePort();
    std::vector<std::string> args = {"4", "-port", std::to_string(port), "+deathmatch", "0"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), {"+map", "server_physics"});
    ASSERT_TRUE(server.Start(Game(), args, true));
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
               {"say", "say <message>"},      {"say_team", "say_team <message>"}, {"kick", "Only the server's operator can kick."}};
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

TEST_F(ClientCommands, CheatsAreRefusedSilentlyUnlessTheServerAllowsThem) {
  StartServer({});  // cooperative, sv_cheats left at 0
  Join(alice, "alice");
  for (const char* cheat : {"god", "notarget", "noclip", "fly", "give h 1", "setpos 0 0 0", "face 0 0 0"})
    alice.Command(cheat);
  alice.Flush();
  EXPECT_FALSE(alice.AwaitPrint("ON", 60));
  EXPECT_FALSE(alice.AwaitPrint("<x>", 10));
  EXPECT_EQ(100, alice.seen.clientdata.health);
  // The operator turns them on; the players are told.
  server.Type("sv_cheats 1");
  EXPECT_TRUE(alice.AwaitPrint("\"sv_cheats\" changed to \"1\""));
  EXPECT_TRUE(Ask(alice, "god", "godmode ON"));
}

TEST_F(ClientCommands, KillRunsTheSuicideOnce) {
  StartServer();
  Join(alice, "alice");
  EXPECT_TRUE(Ask(alice, "kill", "alice suicides"));
  EXPECT_TRUE(DataBecomes(alice, [](const TClientData& d) { return d.health == 0; }));
  EXPECT_TRUE(Ask(alice, "kill", "Can't suicide -- allready dead!"));
}

TEST_F(ClientCommands, OnADedicatedServerOnlyTheConsolePausesUnlessPausableIsSet) {
  StartServer({});
  Join(alice, "alice");
  EXPECT_TRUE(Ask(alice, "pause", "Pause not allowed."));
  EXPECT_TRUE(server.Type("pause").find("Console paused the game") != std::string::npos);
  EXPECT_TRUE(alice.Until([&] { return alice.seen.pause == 255; }));
  EXPECT_TRUE(alice.HasPrint("Console paused the game"));
  EXPECT_TRUE(server.Type("pause").find("Console unpaused the game") != std::string::npos);
  EXPECT_TRUE(alice.Until([&] { return alice.seen.pause == 0; }));
}

TEST_F(ClientCommands, APlayersPauseEndsWhenThePlayerLeaves) {
  StartServer();
  Join(alice, "alice");
  Join(bob, "bob");
  EXPECT_TRUE(Ask(alice, "pause", "alice paused the game"));
  EXPECT_TRUE(bob.Until([&] { return bob.seen.pause == 255; }));
  // The console lifts anyone's pause; its own is its own to lift.
  EXPECT_TRUE(server.Type("pause").find("Console unpaused the game") != std::string::npos);
  server.Type("pause");
  EXPECT_TRUE(Ask(alice, "pause", "The server's console paused the game."));
  server.Type("pause");
  EXPECT_TRUE(bob.Until([&] { return bob.seen.pause == 0; }));
  EXPECT_TRUE(Ask(alice, "pause", "alice paused the game"));
  EXPECT_TRUE(bob.Until([&] { return bob.seen.pause == 255; }));
  alice.Raw({clc_disconnect});
  alice.Flush();
  EXPECT_TRUE(bob.AwaitPrint("alice (leaving) unpaused the game"));
  EXPECT_TRUE(bob.Until([&] { return bob.seen.pause == 0; }));
  EXPECT_TRUE(server.WaitFor("alice (leaving) unpaused the game"));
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

TEST_F(ClientCommands, OnlyTheConsoleKicksAndTheLogSaysWho) {
  StartServer();
  Join(alice, "alice");
  Join(bob, "bob");
  EXPECT_TRUE(Ask(alice, "kick bob", "Only the server's operator can kick."));
  EXPECT_FALSE(bob.AwaitPrint("Kicked", 60));
  EXPECT_FALSE(bob.seen.disconnected);
  EXPECT_TRUE(server.Type("kick bob").find("removed (127.0.0.1:") != std::string::npos);
  EXPECT_TRUE(server.WaitFor("): kicked by Console\n"));
  EXPECT_TRUE(bob.AwaitPrint("Kicked by Console"));
  EXPECT_TRUE(bob.Until([&] { return bob.seen.disconnected; }));
  bob.Close();
  TScriptedClient carol;
  Join(carol, "carol");
  server.Type("kick # 2 go away");
  EXPECT_TRUE(server.WaitFor("): kicked by Console: go away\n"));
  EXPECT_TRUE(carol.AwaitPrint("Kicked by Console: go away"));
  EXPECT_FALSE(alice.seen.disconnected);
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

namespace {

TEST_F(ClientCommands, AMapThatCannotBeLoadedLeavesTheLevelAndItsPlayersAsTheyWere) {
  StartServer();
  Join(alice, "alice");
  std::string header(124, '\0');
  header[0] = 29;  // the right version, but every lump past the end of the file
  for (int i = 0; i < 15; i++) header[4 + 8 * i] = header[8 + 8 * i] = 100;
  const struct {
    const char* name;
    std::string bytes;
  } broken[] = {{"garbage", std::string(2000, 'x')}, {"short", std::string("\x1d\0\0\0", 4)}, {"lumps", header}};
  for (const auto& b : broken) Fixtures::WriteFile(Game().game() + "/maps/" + b.name + ".bsp", b.bytes);
  for (const char* command : {"changelevel", "map"}) {
    EXPECT_TRUE(server.Type(std::string(command) + " nosuch").find("Couldn't spawn server maps/nosuch.bsp") !=
                std::string::npos);
    for (const auto& b : broken) {
      const std::string said = server.Type(std::string(command) + " " + b.name);
      EXPECT_TRUE(said.find("Couldn't spawn server maps/" + std::string(b.name) + ".bsp: ") != std::string::npos)
          << said;
    }
  }
  EXPECT_TRUE(server.proc.running());
  EXPECT_TRUE(Ask(alice, "status", "map:     server_physics"));
  EXPECT_FALSE(alice.seen.disconnected);
  for (const std::string& s : alice.seen.stufftexts) EXPECT_NE("reconnect\n", s);
  for (const auto& b : broken) std::remove((Game().game() + "/maps/" + b.name + ".bsp").c_str());
}

TEST_F(ClientCommands, AStopSignalTellsThePlayersAndExitsWithZero) {
  StartServer();
  Join(alice, "alice");
  server.proc.Signal(SIGTERM);
  EXPECT_TRUE(alice.Until([&] { return alice.seen.disconnected; }));
  TProcessResult r = server.proc.Wait(10);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("SIGTERM: shutting down")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Client alice removed")) << r.out;
}

TEST_F(ClientCommands, ASecondStopSignalEndsTheShutdownAtOnce) {
  // A player who stops answering keeps the shutdown waiting for its farewell
  // to be acknowledged; a second signal does not wait.
  StartServer();
  Join(bob, "bob");
  server.proc.Signal(SIGINT);
  ASSERT_TRUE(server.WaitFor("SIGINT: shutting down"));
  const double start = ProcessClock();
  server.proc.Signal(SIGINT);
  const TProcessResult r = server.proc.Wait(10);
  EXPECT_LT(ProcessClock() - start, 2.0);
  EXPECT_EQ(SIGINT, r.signal);
}

}  // namespace
