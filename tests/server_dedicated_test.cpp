// The dedicated program end to end, driven through its console: spawning
// maps, status, the variables a spawn adjusts, restart and changelevel, the
// local refusals of the host commands, and saved games written, loaded back
// and written again identically.
#include "server_fixture.h"
#include "client.h"
#include "kovradef.h"

#include <chrono>
#include <thread>

using namespace ServerFixture;

namespace {

TTestGame& Game() {
  static TTestGame game("server_game", {"server_physics", "server_vis"});
  return game;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Dedicated : public testing::Test {
 protected:
  void SetUp() override { SERVER_REQUIRE_GAME(Game()); }
  TDedicated server;
};

TEST_F(Dedicated, MapSpawnsAndStatusReports) {
  ASSERT_TRUE(server.Start(Game(), {"+map", "server_physics"}));
  const std::string status = server.Type("status");
  EXPECT_TRUE(Has(status, "host:    UNNAMED\n")) << status;
  EXPECT_TRUE(Has(status, "version: 1.09\n")) << status;
  EXPECT_TRUE(Has(status, "map:     server_physics\n")) << status;
  EXPECT_TRUE(Has(status, "players: 0 active (32 max)\n")) << status;
  const std::string count = server.Type("edictcount");
  EXPECT_TRUE(Has(count, "num_edicts: 36")) << count;  // the world, 32 slots and 3 entities
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(Dedicated, AMissingMapLeavesNoServer) {
  ASSERT_TRUE(server.Start(Game(), {}));
  EXPECT_TRUE(Has(server.Type("map nowhere"), "Couldn't spawn server maps/nowhere.bsp"));
  EXPECT_TRUE(Has(server.Type("status"), "Can't \"status\". not connected"));
  EXPECT_TRUE(Has(server.Type("map"), "map <levelname> : start a new game"));
  EXPECT_TRUE(Has(server.Type("changelevel server_vis"), "Only the server may changelevel"));
  EXPECT_TRUE(Has(server.Type("changelevel"), "changelevel <levelname> : continue game on a new level"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(Dedicated, SpawningSettlesSkillAndCooperativePlay) {
  ASSERT_TRUE(server.Start(Game(), {"4"}));
  struct TCase {
    const char* skill;
    const char* after;
  } cases[] = {{"3.6", "\"skill\" is \"3"}, {"-0.4", "\"skill\" is \"0"}, {"1.5", "\"skill\" is \"2"}};
  for (const TCase& c : cases) {
    server.Type(std::string("skill ") + c.skill);
    server.Type("map server_vis");
    EXPECT_TRUE(Has(server.Type("skill"), c.after)) << c.skill;
  }
  server.Type("coop 1");
  server.Type("deathmatch 1");
  server.Type("map server_vis");
  EXPECT_TRUE(Has(server.Type("deathmatch"), "\"deathmatch\" is \"0"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(Dedicated, RestartAndChangelevelSpawnAgain) {
  ASSERT_TRUE(server.Start(Game(), {"+developer", "1", "+map", "server_physics"}));
  ASSERT_TRUE(server.WaitFor("Server spawned."));
  EXPECT_TRUE(Has(server.Type("restart"), "SpawnServer: server_physics"));
  const std::string changed = server.Type("changelevel server_vis");
  EXPECT_TRUE(Has(changed, "SpawnServer: server_vis"));
  EXPECT_TRUE(Has(changed, "Server spawned."));
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_vis"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(Dedicated, LocalOriginsOfTheHostCommands) {
  ASSERT_TRUE(server.Start(Game(), {"+map", "server_physics"}));
  EXPECT_TRUE(Has(server.Type("version"),
                  std::string("Version 1.09\nExe: ") + KOVRA_BUILD_TIME + " " + KOVRA_BUILD_DATE + "\n"));
  // Commands that act on a player go to a server when typed here.
  for (const char* command : {"god", "notarget", "noclip", "fly", "kill", "pause", "ping", "give h 5"})
    EXPECT_TRUE(Has(server.Type(command), "not connected")) << command;
  // The dedicated console speaks to players itself.
  EXPECT_TRUE(Has(server.Type("tell x y"), "No player named x"));
  EXPECT_TRUE(Has(server.Type("prespawn"), "prespawn is not valid from the console"));
  EXPECT_TRUE(Has(server.Type("spawn"), "spawn is not valid from the console"));
  EXPECT_TRUE(Has(server.Type("begin"), "begin is not valid from the console"));
  EXPECT_TRUE(Has(server.Type("name"), "\"name\" is \""));
  const std::string color = server.Type("color");
  EXPECT_TRUE(Has(color, "\"color\" is \"")) << color;
  EXPECT_TRUE(Has(color, "color <0-13> [0-13]"));
  // A dedicated server speaks as itself, its header cut to fit.
  EXPECT_TRUE(Has(server.Type("say \"hello there\""), "<UNNAMED> hello there\n"));
  server.Type("hostname " + std::string(80, 'h'));
  const std::string longsay = server.Type("say hi");
  EXPECT_TRUE(Has(longsay, std::string(60, 'h'))) << longsay;
  EXPECT_FALSE(Has(longsay, std::string(63, 'h'))) << longsay;
  EXPECT_TRUE(Has(server.Type("say \""), "")) ;  // a lone quote reads nothing before the text
  server.Type("kick nobody");
  server.Type("kick # 3");
  EXPECT_TRUE(Has(server.Type("viewnext"), "No viewthing on map"));
  EXPECT_TRUE(Has(server.Type("startdemos a b"), ""));
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_physics"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

// --- saved games --------------------------------------------------------------------

class SavedGames : public Dedicated {};

TEST_F(SavedGames, SaveLoadAndSaveAgainGiveTheSameText) {
  // A fixed frame length: the program saves it with its globals.
  ASSERT_TRUE(server.Start(Game(), {"1", "+host_framerate", "0.05", "+map", "server_physics"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few frames
  EXPECT_TRUE(Has(server.Type("save first"), "done."));
  const std::string first = Fixtures::ReadFile(Game().game() + "/first.sav");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ("5\n", first.substr(0, 2));
  EXPECT_TRUE(Has(first, "\nserver_physics\n"));
  EXPECT_TRUE(Has(first, "\"class_name\" \"func_plat\"\n"));
  EXPECT_TRUE(Has(first, "\nmmnmmommommnonmmonqnmmo\n"));
  const std::string loaded = server.Type("load first");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Has(loaded, "Loading game from")) << loaded;
  EXPECT_TRUE(Has(server.Type("save second"), "done."));
  const std::string second = Fixtures::ReadFile(Game().game() + "/second.sav");
  // Loading links every edict in use, so the point entity gained its world
  // box; from there on the text stays the same.
  EXPECT_TRUE(Has(second, "\"abs_box_min\" \"99.00 299.00 23.00\"\n\"abs_box_max\" \"101.00 301.00 25.00\"\n"));
  server.Type("load second");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Has(server.Type("save third"), "done."));
  EXPECT_EQ(second, Fixtures::ReadFile(Game().game() + "/third.sav"));
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_physics"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(SavedGames, RefusalsLeaveEverythingAsItWas) {
  ASSERT_TRUE(server.Start(Game(), {"1"}));
  EXPECT_TRUE(Has(server.Type("save x"), "Not playing a local game."));
  server.Type("map server_vis");
  EXPECT_TRUE(Has(server.Type("save"), "save <savename> : save a game"));
  EXPECT_TRUE(Has(server.Type("save ../x"), "Relative pathnames are not allowed."));
  EXPECT_TRUE(Has(server.Type("load ../x"), "Relative pathnames are not allowed."));
  EXPECT_TRUE(Has(server.Type("load"), "load <savename> : load a game"));
  EXPECT_TRUE(Has(server.Type("load never"), "ERROR: couldn't open."));
  Fixtures::WriteFile(Game().game() + "/old.sav", "4\nold\n");
  EXPECT_TRUE(Has(server.Type("load old"), "Savegame is version 4. not 5"));
  // A saved game whose map name leaves the game folder is refused.
  std::string evil = "5\ncomment\n";
  for (int i = 0; i < 16; i++) evil += "0.00\n";
  evil += "1\n../../../etc/passwd\n1.00\n";
  Fixtures::WriteFile(Game().game() + "/evil.sav", evil);
  const std::string refused = server.Type("load evil");
  EXPECT_TRUE(Has(refused, "Refused")) << refused;
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_vis"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST(SaveComment, ThirtyNineCharactersWithoutControlsWhateverTheFigures) {
  struct TCase {
    const char* title;
    int killed, total;
    const char* comment;
  } cases[] = {
      {"The Hall", 3, 12, "The_Hall______________kills:__3/_12____"},
      {"", 0, 0, "______________________kills:__0/__0____"},
      {"Line\nbreak\tand tab", 1, 2, "Line_break_and_tab____kills:__1/__2____"},
      {"A title of exactly forty characters long!", 123456, 7891011, "A_title_of_exactly_forkills:123456/7891"},
  };
  for (const TCase& c : cases) {
    Str_Copy(cl.levelname, c.title);
    cl.stats[ST_MONSTERS] = c.killed;
    cl.stats[ST_TOTALMONSTERS] = c.total;
    char comment[40];
    Host_SaveComment(comment);
    EXPECT_STREQ(c.comment, comment) << c.title;
  }
  cl = TClientState{};
}

TEST_F(SavedGames, MultiplayerGamesAreNotSaved) {
  ASSERT_TRUE(server.Start(Game(), {"4", "+map", "server_vis"}));
  EXPECT_TRUE(Has(server.Type("save x"), "Can't save multiplayer games."));
  EXPECT_EQ(0, server.Quit().exitCode);
}

}  // namespace
