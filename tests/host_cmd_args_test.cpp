// Host commands typed on a dedicated server's console with missing or bad
// arguments: each prints its usage (or says what is wrong) and the server
// keeps running its level. One slot, so that saving is allowed.
#include "server_fixture.h"

using namespace ServerFixture;

namespace {

TTestGame& Game() {
  static TTestGame game("server_game", {"viewing"});
  return game;
}

struct TArgCase {
  const char* line;
  const char* printed;  // part of what the console prints
};

const TArgCase kCases[] = {
    {"viewmodel", "viewmodel <model>"},
    {"viewmodel progs/nothing.mdl", "Can't load progs/nothing.mdl"},
    {"viewmodel default.cfg", "Can't load default.cfg"},
    {"viewmodel maps/viewing.bsp", ""},
    {"viewframe", "viewframe <frame>"},
    {"viewframe -4", ""},
    {"viewframe x", ""},
    {"viewnext", ""},
    {"viewprev", ""},
    {"connect", "connect <server>"},
    {"kick", "kick <name> [reason]"},
    {"kick #", "kick <name> [reason]"},
    {"kick # x", ""},
    {"kick # 99", ""},
    {"say", "say <message>"},
    {"say_team", "say_team <message>"},
    {"map", "map <levelname>"},
    {"map ../escape", "Couldn't spawn server"},
    {"map nowhere", "Couldn't spawn server maps/nowhere.bsp"},
    {"changelevel", "changelevel <levelname>"},
    {"changelevel a b", "changelevel <levelname>"},
    {"changelevel nowhere", "Couldn't spawn server"},
    {"save", "save <savename>"},
    {"save a b", "save <savename>"},
    {"load", "load <savename>"},
    {"load nothing", "ERROR: couldn't open."},
    {"color x y", ""},
    {"name", "\"name\" is"},
    {"edict", ""},
    {"edict x", ""},
    {"edict 99999", "Bad edict number"},
    {"edict -1", "Bad edict number"},
    {"maxplayers", "\"maxplayers\" is"},
    {"maxplayers x", "can not be changed while a server is running"},
    {"port", "\"port\" is"},
    {"port x", "Bad value"},
    {"listen", "\"listen\" is"},
    {"ban a b c", "BAN ip_address [mask]"},
    {"ban nonsense", "No player named nonsense"},
    {"test", "test <host>"},
    {"test2", "test2 <host>"},
    {"startdemos", ""},
    {"demos", ""},
    {"stopdemo", ""},
    {"exec", "exec <filename>"},
    {"alias", "Current alias commands"},
    {"cmd", "not connected"},
};

class HostCommandArguments : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Game().skipped || !Game().ok()) return;
    server = new TDedicated;
    if (!server->Start(Game(), {"1", "+map", "viewing"})) return;
    server->Type("status");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    SERVER_REQUIRE_GAME(Game());
    ASSERT_TRUE(server && server->proc.running());
  }
  static TDedicated* server;
};
TDedicated* HostCommandArguments::server = nullptr;

TEST_F(HostCommandArguments, PrintUsageAndLeaveTheServerRunning) {
  for (const TArgCase& c : kCases) {
    const std::string out = server->Type(c.line);
    EXPECT_NE(std::string::npos, out.find(c.printed)) << c.line << " printed: " << out;
    // The server still answers and its level is still up (a refused change
    // of level leaves it as it was).
    const std::string status = server->Type("status");
    ASSERT_NE(std::string::npos, status.find("map:     viewing")) << "after " << c.line << ": " << status;
  }
  EXPECT_EQ(0, server->Quit().exitCode);
}

}  // namespace
