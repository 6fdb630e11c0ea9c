// The demo game's rules for more than one player, on the dedicated program
// (build/kovra) over UDP on 127.0.0.1, played by two scripted clients of this
// program: coop players arrive at the coop spots and cannot hurt each other;
// a deathmatch frag that reaches the frag limit ends the match in the
// intermission and the map starts again; team play spares teammates.
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "game_fixture.h"
#include "server_fixture.h"
#include "support/net_peer.h"

using namespace ServerFixture;
using namespace DemoFixture;

namespace {

// A scripted player: its connection, the move it keeps sending, and where it
// last saw each player's entity.
struct TPlayer {
  std::string name;
  TScriptedClient client;
  TUserMove move;
  float origins[MAX_SCOREBOARD + 1][3] = {};
  bool located[MAX_SCOREBOARD + 1] = {};

  int entity() const { return client.seen.viewentity; }
  int slot() const { return entity() - 1; }
  const TClientData& data() const { return client.seen.clientdata; }
  // Notes the players' origins in the updates just read. A player's baseline
  // origin is the world's centre (players are placed after the baselines),
  // so an axis left out of an update is 0.
  void Track() {
    for (const TEntityUpdate& u : client.seen.updates) {
      if (u.entity < 1 || u.entity > MAX_SCOREBOARD) continue;
      const int axes[3] = {EU_ORIGIN_X, EU_ORIGIN_Y, EU_ORIGIN_Z};
      for (int i = 0; i < 3; i++) origins[u.entity][i] = (u.bits & axes[i]) ? u.state.origin[i] : 0;
      located[u.entity] = true;
    }
  }
  bool Seen(int record) const {
    const auto& c = client.seen.commands;
    return std::find(c.begin(), c.end(), record) != c.end();
  }
  bool Stuffed(const std::string& text) const {
    const auto& s = client.seen.stufftexts;
    return std::find(s.begin(), s.end(), text) != s.end();
  }
};

class DemoRules : public testing::Test {
 protected:
  static void SetUpTestSuite() { NetTest::StartNetwork({"-noipx", "-port", std::to_string(NetTest::FreePort())}); }

  void SetUp() override {
    if (!std::filesystem::exists(DemoPak())) GTEST_SKIP() << "no " << DemoPak() << " (build the game data)";
    server = std::make_unique<TDemoServer>(Fixtures::ReadFile(DemoPak()));
    alice.name = "alice";
    bob.name = "bob";
  }
  void TearDown() override {
    // The server would wait for the departed clients to acknowledge its
    // farewell: end it at once instead.
    if (server && server->proc.running()) {
      server->proc.Signal(SIGKILL);
      server->proc.Wait(5);
    }
    for (TPlayer* p : {&alice, &bob}) p->client.Close();
  }

  // The arena's spots are out of each other's sight; the rules of a match
  // want the two players face to face: a bare room for two.
  void AddDuelRoom() {
    std::filesystem::create_directories(server->game.game + "/maps");
    TProcessOptions o;
    o.program = TestPaths::Program("kovmap");
    o.args = {"--no-vis", "-o", server->game.game + "/maps/duel.bsp", TestPaths::SourceDir() + "/tests/maps/duel.kmap"};
    o.timeoutSeconds = 60;
    const TProcessResult built = RunProcess(o);
    ASSERT_EQ(0, built.exitCode) << built.out << built.err;
  }

  // A server for four over UDP with the rules given, on the map; then both
  // players join it.
  void Start(std::vector<std::string> rules, const char* map) {
    if (std::string(map) == "duel") {
      ASSERT_NO_FATAL_FAILURE(AddDuelRoom());
    }
    port = NetTest::FreePort();
    rules.insert(rules.end(), {"+map", map});
    ASSERT_TRUE(server->Start(rules, port, 4));
    ASSERT_TRUE(server->proc.WaitForOutput("Server spawned.", 20)) << server->proc.out();
    KnowServer();
    for (TPlayer* p : {&alice, &bob}) {
      // While one signs on, the other keeps reading.
      TPlayer* other = p == &alice ? &bob : &alice;
      p->client.tick = [other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (other->client.sock) other->client.Pump();
      };
      ASSERT_TRUE(p->client.Connect("127.0.0.1:" + std::to_string(port))) << p->name;
      ASSERT_TRUE(p->client.SignOn(p->name)) << p->name;
    }
  }

  // Puts the server in the host cache as a search would, so that joining
  // it skips the search (a second and a half for each player).
  void KnowServer() const {
    const std::string address = "127.0.0.1:" + std::to_string(port);
    THostCacheEntry& h = net_hostcache[0];
    h = THostCacheEntry{};
    Str_Copy(h.name, address.c_str());
    Str_Copy(h.cname, address.c_str());
    net_hostcachecount = 1;
  }

  // Plays until pred holds (false when it did not within `seconds`): each
  // round sends both players' moves, waits a moment and reads what came.
  template <typename P>
  bool Play(P pred, double seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (TPlayer* p : {&alice, &bob}) {
        p->move.time = p->client.seen.time;
        p->client.SendMove(p->move);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (TPlayer* p : {&alice, &bob}) {
        if (!p->client.Pump()) return false;
        p->Track();
      }
      if (pred()) return true;
    }
    return pred();
  }

  // Turns `shooter` to face `target` (from where the shooter sees both).
  void Face(TPlayer& shooter, const TPlayer& target) {
    ASSERT_TRUE(Play([&] { return shooter.located[shooter.entity()] && shooter.located[target.entity()]; }))
        << shooter.name << " never saw " << target.name;
    const float* from = shooter.origins[shooter.entity()];
    const float* to = shooter.origins[target.entity()];
    shooter.move.angles[1] = std::atan2(to[1] - from[1], to[0] - from[0]) * 180 / 3.14159265f;
  }

  // Holds the fire button for n shots of the rivet gun (as its ammunition
  // count shows them), then lets go.
  bool Shoot(TPlayer& shooter, int shots) {
    const int until = shooter.data().ammo[0] - shots;
    shooter.move.buttons = BUTTON_ATTACK;
    const bool fired = Play([&] { return shooter.data().ammo[0] <= until; });
    shooter.move.buttons = 0;
    Play([] { return false; }, 0.3);  // the last rivets land
    return fired;
  }

  std::unique_ptr<TDemoServer> server;
  int port = 0;
  TPlayer alice, bob;
};

TEST_F(DemoRules, CoopPlayersArriveAtTheCoopSpotsAndSpareEachOther) {
  Start({"+coop", "1"}, "start");
  ASSERT_TRUE(Play([&] { return alice.located[alice.entity()] && bob.located[bob.entity()]; }));
  // The hub's two coop spots stand either side of the single player's start (96 384).
  const float* a = alice.origins[alice.entity()];
  const float* b = bob.origins[bob.entity()];
  EXPECT_FLOAT_EQ(96, a[0]);
  EXPECT_FLOAT_EQ(96, b[0]);
  EXPECT_FLOAT_EQ(320, std::min(a[1], b[1]));
  EXPECT_FLOAT_EQ(448, std::max(a[1], b[1]));
  // Rivets at a friend do nothing.
  Face(alice, bob);
  ASSERT_TRUE(Shoot(alice, 3));
  EXPECT_EQ(100, bob.data().health);
  EXPECT_EQ(0, bob.client.seen.damages);
}

TEST_F(DemoRules, AFragThatReachesTheFragLimitEndsTheMatch) {
  Start({"+deathmatch", "1", "+fraglimit", "1"}, "duel");
  Face(alice, bob);
  alice.move.buttons = BUTTON_ATTACK;
  ASSERT_TRUE(Play([&] { return alice.client.HasPrint("bob was riveted by alice"); })) << "bob still has "
                                                                                       << bob.data().health;
  ASSERT_TRUE(Play([&] { return alice.Seen(svc_intermission) && bob.Seen(svc_intermission); }));
  EXPECT_TRUE(bob.client.HasPrint("The match is over."));
  EXPECT_EQ(1, bob.client.seen.frags[alice.slot()]);
  EXPECT_EQ(0, alice.client.seen.frags[bob.slot()]);
  // With the button still held, the intermission gives way after its five
  // seconds to the same map again.
  EXPECT_TRUE(Play([&] { return alice.Stuffed("reconnect\n") && bob.Stuffed("reconnect\n"); }));
}

TEST_F(DemoRules, TeamPlaySparesTeammates) {
  Start({"+deathmatch", "1", "+teamplay", "1"}, "duel");
  // Both signed on with the same colours: one team.
  Face(alice, bob);
  ASSERT_TRUE(Shoot(alice, 4));
  EXPECT_EQ(100, bob.data().health);
  // Bob changes sides; the same shots now hurt.
  bob.client.Command("color 3 6");
  bob.client.Flush();
  ASSERT_TRUE(Play([&] { return alice.client.seen.colors[bob.slot()] == 3 * 16 + 6; }));
  ASSERT_TRUE(Shoot(alice, 4));
  EXPECT_LT(bob.data().health, 100);
}

}  // namespace
