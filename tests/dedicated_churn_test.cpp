// A dedicated server of the demo game with 16 slots under a churn of 16
// scripted clients for a minute: they join, run and jump through timed
// matches of 15 seconds (whose intermissions a jump or the operator's level
// change ends), sign on again at every level change and leave, some by
// saying so, some by falling silent, some before they finish connecting. Every connection made while a slot is free must be accepted,
// and every slot must come free once they are all gone.
#include "server_fixture.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <memory>
#include <random>
#include <thread>

#include "support/sanitized.h"
#include "support/net_peer.h"

using namespace ServerFixture;

namespace {

constexpr int kSeats = 16;
// How long a client that fell silent may still hold its slot, with room for
// a level change's pause.
constexpr double kSilentGrace = SV_SILENCE_LIMIT + 10.0;

double Now() { return ProcessClock(); }

// The demo game's files under a base directory of the test's own (the
// clients of this program write nothing, but the server must not write into
// the build either).
class TDemoBase {
 public:
  TDemoBase() {
    game_.Write(".keep", "");
    const std::string pak = TestPaths::GameDataDir() + "/xa1/pak0.pak";
    ok_ = Fixtures::FileExists(pak) && symlink(pak.c_str(), (game_.game + "/pak0.pak").c_str()) == 0;
  }
  bool ok() const { return ok_; }
  const std::string& base() const { return game_.base; }

 private:
  Fixtures::TTempGame game_;
  bool ok_ = false;
};

// Answers the sign-on stages announced so far without waiting; true once
// "begin" went out for the latest level.
bool AnswerStages(TScriptedClient& c, const std::string& name) {
  bool began = false;
  while (c.handled < c.seen.signons.size()) {
    const int stage = c.seen.signons[c.handled++];
    if (stage == 1) {
      c.Command("prespawn");
    } else if (stage == 2) {
      c.Command("name \"" + name + "\"\n");
      c.Command("spawn ");
    } else if (stage == 3) {
      c.Command("begin");
      began = true;
    }
    c.Flush();
  }
  return began;
}

struct TSeat {
  enum TState { Away, SigningOn, Playing } state = Away;
  std::unique_ptr<TScriptedClient> client;
  std::string name;
  double until = 0;        // when the present state ends
  bool diesearly = false;  // falls silent before finishing its sign-on
  bool spawnedonce = false;
  size_t stuffsread = 0;
};

class Churn : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    NetTest::StartNetwork({"-noipx", "-port", std::to_string(NetTest::FreePort())}, kSeats + 4);
  }
  void TearDown() override {
    for (TSeat& s : seats)
      if (s.client) s.client->Close();
    if (server.proc.running()) {
      server.proc.Signal(SIGKILL);
      server.proc.Wait(5);
    }
  }

  // Clients that fell silent within the grace time may still hold slots.
  int RecentSilent(double now) {
    while (!silences.empty() && now - silences.front() > kSilentGrace) silences.pop_front();
    return static_cast<int>(silences.size());
  }
  int Connected() const {
    int n = 0;
    for (const TSeat& s : seats) n += s.state != TSeat::Away;
    return n;
  }

  void Leave(TSeat& s, bool silently, double now) {
    if (!silently) {
      // Said, and counted as said once the server acknowledged it.
      s.client->Raw({clc_disconnect});
      s.client->Flush();
      silently = !s.client->Until([&] { return NET_CanSend(s.client->sock); }, 500);
    }
    if (silently) silences.push_back(now);
    s.client->Close();
    s.client.reset();
    s.state = TSeat::Away;
    s.until = now + std::uniform_real_distribution<double>(2.0, 6.0)(random);
  }

  void TryToJoin(TSeat& s, double now) {
    // Surely free: one slot to spare for a leave the server has yet to read.
    const bool free = Connected() + RecentSilent(now) < kSeats - 1;
    s.client = std::make_unique<TScriptedClient>();
    s.client->tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    s.stuffsread = 0;
    attempts++;
    if (!s.client->Connect("churnserver")) {
      s.client.reset();
      const std::string why = net_connectfailure;
      if (why.find("Server is full") == std::string::npos) {
        // Unanswered while the server was busy (a level change waits for the
        // players to take its news): it may still take the request later,
        // and hold a slot for a client that gave up.
        unanswered++;
        silences.push_back(now);
      } else if (free) {
        refusedwhilefree++;
      }
      s.until = now + 1.0;
      return;
    }
    accepted++;
    s.state = TSeat::SigningOn;
    s.diesearly = std::uniform_int_distribution<int>(0, 9)(random) == 0;
    s.until = now + (s.diesearly ? 0.3 : 20.0);
  }

  void Step(TSeat& s, double now) {
    if (s.state == TSeat::Away) {
      if (now >= s.until) TryToJoin(s, now);
      return;
    }
    TScriptedClient& c = *s.client;
    if (!c.Pump() || c.seen.disconnected) {
      dropped++;
      c.Close();
      s.client.reset();
      s.state = TSeat::Away;
      s.until = now + 1.0;
      return;
    }
    for (; s.stuffsread < c.seen.stufftexts.size(); s.stuffsread++)
      if (c.seen.stufftexts[s.stuffsread] == "reconnect\n" && now - lastlevelchange > 5.0) {
        lastlevelchange = now;  // the other clients hear of the same change
        levelchanges++;
      }
    if (AnswerStages(c, s.name) && s.state == TSeat::SigningOn) {
      s.state = TSeat::Playing;
      s.spawnedonce = true;
      sessions++;
      s.until = now + std::uniform_real_distribution<double>(3.0, 9.0)(random);
    }
    if (s.state == TSeat::SigningOn) {
      if (now >= s.until) {
        if (!s.diesearly) stuck++;
        Leave(s, true, now);
      }
      return;
    }
    TUserMove move;
    move.time = c.seen.time;
    // Running and jumping: the dead come back at once, and in numbers, so
    // the level frees and takes entities at a great rate.
    move.forwardmove = 200;
    move.buttons = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? BUTTON_JUMP : 0;
    c.SendMove(move);
    if (now >= s.until) Leave(s, std::uniform_int_distribution<int>(0, 4)(random) == 0, now);
  }

  TDedicated server;
  int port = 0;
  TSeat seats[kSeats];
  std::deque<double> silences;
  std::mt19937 random{22};
  double lastlevelchange = 0;
  int attempts = 0, accepted = 0, unanswered = 0, sessions = 0, dropped = 0, stuck = 0, refusedwhilefree = 0,
      levelchanges = 0;
};

TEST_F(Churn, SixteenClientsComeAndGoAcrossTimedMatchesAndEverySlotComesFree) {
  // Its accounting of free slots follows the server's timing, which the
  // sanitizer build's server (several times slower) does not keep.
  if (kSanitized) GTEST_SKIP() << "timing-bound: the normal build runs it";
  static TDemoBase base;
  if (!base.ok()) GTEST_SKIP() << "the demo game is not built";
  port = NetTest::FreePort();
  // Matches of 15 seconds on 16 slots (deathmatch).
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-dedicated", std::to_string(kSeats), "-port", std::to_string(port), "-noipx", "-basedir", base.base(),
            "+timelimit", "0.25", "+map", "arena"};
  o.closeInput = false;
  ASSERT_TRUE(server.proc.Start(o)) << server.proc.error();
  ASSERT_TRUE(server.proc.WaitForOutput("Kovra Initialized", 20));
  ASSERT_TRUE(server.Type("status").find("map:     arena") != std::string::npos) << server.proc.out();

  // Known by name as a server search would list it, so that joining does not
  // search the network first (which takes a second and a half).
  net_hostcachecount = 1;
  net_hostcache[0] = THostCacheEntry{};
  Str_Copy(net_hostcache[0].name, "churnserver");
  Str_Copy(net_hostcache[0].cname, ("127.0.0.1:" + std::to_string(port)).c_str());
  for (int i = 0; i < kSeats; i++) seats[i].name = "churn" + std::to_string(i);
  const double start = Now();
  double lastchange = start;
  while (Now() - start < 60.0) {
    const double now = Now();
    if (server.proc.Poll(0)) break;  // it ended
    for (TSeat& s : seats) Step(s, now);
    // Each match's intermission ends with the operator's level change.
    if (now - lastchange > 20.0) {
      server.proc.Write("changelevel arena\n");
      lastchange = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server.proc.running()) << "the server ended: " << [&] {
    const TProcessResult r = server.proc.Wait(1);
    const std::string& o = server.proc.out();
    return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\n" +
           o.substr(o.size() > 3000 ? o.size() - 3000 : 0) + server.proc.err();
  }();
  std::printf("%d attempts, %d accepted, %d unanswered, %d sessions, %d level changes, %d dropped by the server\n",
              attempts, accepted, unanswered, sessions, levelchanges, dropped);
  EXPECT_EQ(0, refusedwhilefree) << "refused while a slot was free, of " << attempts << " attempts";
  EXPECT_EQ(0, stuck) << "clients that never finished signing on";
  EXPECT_GT(sessions, 40);
  EXPECT_GE(levelchanges, 2);

  // Everyone goes, a third without a word: the slots all come free.
  for (TSeat& s : seats)
    if (s.state != TSeat::Away) Leave(s, (&s - seats) % 3 == 0, Now());
  bool empty = false;
  for (double wait = Now(); !empty && Now() - wait < kSilentGrace;) {
    empty = server.Type("status").find("players: 0 active") != std::string::npos;
    if (!empty) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(empty) << server.Type("status");
  // Built with the sanitizers, the server reports any fault of its own here.
  EXPECT_EQ(std::string::npos, server.proc.err().find("Sanitizer")) << server.proc.err();
  EXPECT_EQ(std::string::npos, server.proc.err().find("runtime error")) << server.proc.err();
}

}  // namespace
