// A hostile server cannot make the client write a file the engine later
// executes: a stand-in server accepts the real client's connection and
// stuffs a local game followed by every file-writing command with every
// dangerous name. The configuration and scripts stay byte for byte as they
// were, and each refusal is printed. The same writers typed by the player
// with their own extensions still write.
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "server_fixture.h"
#include "support/fixtures.h"
#include "support/net_peer.h"

using namespace ServerFixture;

namespace {

namespace fs = std::filesystem;

TTestGame& Game() {
  static TTestGame game("server_game", {"viewing"});
  static const bool client = AddClientData(game.temp);
  if (!client && game.error.empty()) {
    game.skipped = true;
    game.error = "the demo game data is not built";
  }
  return game;
}

using Fixtures::Waits;

// Every script and configuration file of the game folder, with its bytes.
std::map<std::string, std::string> Scripts(const std::string& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cfg" || ext == ".rc" || ext == ".CFG" || ext == ".RC"))
      found[entry.path().string()] = Fixtures::ReadFile(entry.path().string());
  }
  return found;
}

std::string Log() { return Fixtures::ReadFile(Game().game() + "/kconsole.log"); }

bool AwaitLog(const std::string& text, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class HostileServer : public testing::Test {
 protected:
  void SetUp() override {
    SERVER_REQUIRE_GAME(Game());
    Game().temp.Write("config.cfg", "bind x \"say mine\"\n// the player's own configuration\n");
    Game().temp.Write("autoexec.cfg", "echo autoexec ran\n");
    std::remove((Game().game() + "/kconsole.log").c_str());
  }
};

// Names a server might aim a writer at, and the message each gets.
struct TDangerousName {
  const char* name;
  bool relative;  // refused as a relative path rather than by its extension
};
const TDangerousName kNames[] = {
    {"config.cfg", false}, {"kovra.rc", false},      {"default.cfg", false},   {"autoexec.cfg", false},
    {"CONFIG.CFG", false}, {"other.cfg", false},     {"sub/evil.rc", false},   {"s1.sav.cfg", false},
    {"config.", false},    {"../config.cfg", true},  {"/tmp/kovra-x.cfg", false},
};

TEST_F(HostileServer, StuffedWritersNeverTouchTheScripts) {
  const auto before = Scripts(Game().game());
  ASSERT_TRUE(before.count(Game().game() + "/config.cfg"));
  ASSERT_TRUE(before.count(Game().game() + "/default.cfg"));

  NetTest::TStandInServer hostile;
  TProcess client;
  // The client asks on the game port, which -port makes the stand-in's.
  ASSERT_TRUE(client.Start(Client(Game().temp, {"-port", std::to_string(hostile.port()), "+connect", "127.0.0.1"})));
  ASSERT_TRUE(hostile.Accept(20));

  // A local game, so that saving is allowed, then the writers.
  std::string stuffed = "map viewing\n" + Waits(40);
  for (const TDangerousName& n : kNames) {
    stuffed += std::string("save \"") + n.name + "\"\n";
    stuffed += std::string("record \"") + n.name + "\" viewing\n";
  }
  stuffed += "echo @@stuffed\n";
  ASSERT_TRUE(hostile.SendReliable(std::string(1, static_cast<char>(svc_stufftext)) + stuffed + '\0', 10));
  ASSERT_TRUE(AwaitLog("@@stuffed", 60)) << Log();
  client.Signal(SIGKILL);  // before a quit could write the configuration itself
  client.Wait(5);

  const std::string log = Log();
  for (const TDangerousName& n : kNames) {
    for (const char* extension : {".sav", ".dem"}) {
      const std::string refusal = n.relative ? "Relative pathnames are not allowed."
                                             : std::string("Refused file name \"") + n.name + "\"";
      EXPECT_NE(std::string::npos, log.find(refusal)) << n.name << " " << extension;
      if (!n.relative && n.name[0] != '/') {
        EXPECT_NE(std::string::npos, log.find(refusal + ": it must end in \"" + extension + "\"")) << n.name;
      }
    }
  }
  EXPECT_EQ(std::string::npos, log.find("Saving game to")) << log;
  EXPECT_EQ(std::string::npos, log.find("recording to")) << log;
  EXPECT_EQ(before, Scripts(Game().game()));
  EXPECT_FALSE(Fixtures::FileExists("/tmp/kovra-x.cfg"));
}

TEST_F(HostileServer, PlayerTypedWritersStillWrite) {
  Game().temp.Write("script.cfg", "map viewing\n" + Waits(40) + "save good\nsave better.sav\nrecord run viewing\n" +
                                      Waits(40) + "stop\nrecord second.dem viewing\n" + Waits(20) +
                                      "stop\necho @@end\nquit\n");
  TProcessOptions o = Client(Game().temp, {"-nolan", "-noudp", "+exec", "script.cfg"});
  const TProcessResult r = RunProcess(o);
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  const std::string log = Log();
  ASSERT_NE(std::string::npos, log.find("@@end")) << log;
  for (const char* file : {"good.sav", "better.sav"}) {
    const std::string saved = Fixtures::ReadFile(Game().game() + "/" + file);
    EXPECT_NE(std::string::npos, saved.find("viewing\n")) << file << ": " << log;
  }
  for (const char* file : {"run.dem", "second.dem"})
    EXPECT_GT(Fixtures::ReadFile(Game().game() + "/" + file).size(), 100u) << file << ": " << log;
}

}  // namespace
