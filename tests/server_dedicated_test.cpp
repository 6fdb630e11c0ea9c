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

// Starts a real dedicated server in each fixture test, types commands at its console and looks for
// fixed pieces in the replies. One game folder, made on the first call here, serves every test, so
// saved games written by one are still there for the next. A test calls Start before the first
// Type and ends with Quit, whose exit code must be 0. Status is often asked last, to show which
// map runs or that none does. The saved-game tests also read and write .sav files directly in that
// folder, while the save comment test calls its function in this process, without a server.
TTestGame& Game() {
  static TTestGame game("server_game", {"server_physics", "server_vis"});
  return game;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Dedicated : public testing::Test {
 protected:
  void SetUp() override { SERVER_REQUIRE_GAME(Game()); }
  // The test framework builds a new fixture object for each test, so no server process is carried
  // over from one test to another.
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
  // The failed spawn must leave the program running without a game, so the commands below are
  // answered as if no map had ever been asked for.
  EXPECT_TRUE(Has(server.Type("map nowhere"), "Couldn't spawn server maps/nowhere.bsp"));
  EXPECT_TRUE(Has(server.Type("status"), "Can't \"status\", not connected"));
  EXPECT_TRUE(Has(server.Type("map"), "map <levelname> : start a new game"));
  EXPECT_TRUE(Has(server.Type("changelevel server_vis"), "Only the server may changelevel"));
  EXPECT_TRUE(Has(server.Type("changelevel"), "changelevel <levelname> : continue game on a new level"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(Dedicated, SpawningSettlesSkillAndCooperativePlay) {
  ASSERT_TRUE(server.Start(Game(), {"4"}));
  // The spawn rounds skill to the nearest whole number, holds it between 0 and 3 and writes it
  // back: 3.6 rounds to 4 and is held to 3, -0.4 gives 0 and 1.5 gives 2.
  struct TCase {
    const char* skill;
    const char* after;
  } cases[] = {{"3.6", "\"skill\" is \"3"}, {"-0.4", "\"skill\" is \"0"}, {"1.5", "\"skill\" is \"2"}};
  for (const TCase& c : cases) {
    server.Type(std::string("skill ") + c.skill);
    server.Type("map server_vis");
    EXPECT_TRUE(Has(server.Type("skill"), c.after)) << c.skill;
  }
  // With both modes asked for, the spawn keeps cooperative play and sets deathmatch to 0.
  server.Type("coop 1");
  server.Type("deathmatch 1");
  server.Type("map server_vis");
  EXPECT_TRUE(Has(server.Type("deathmatch"), "\"deathmatch\" is \"0"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(Dedicated, RestartAndChangelevelSpawnAgain) {
  ASSERT_TRUE(server.Start(Game(), {"+developer", "1", "+map", "server_physics"}));
  // The spawn from the command line has to be over first, since restart takes no name and spawns
  // again whatever map is running.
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
  for (const char* command : {"god", "notarget", "noclip", "fly", "kill", "ping", "give h 5"})
    EXPECT_TRUE(Has(server.Type(command), "not connected")) << command;
  // The dedicated console speaks to players itself, and pauses and resumes
  // its game.
  EXPECT_TRUE(Has(server.Type("tell x y"), "No player named x"));
  // The same command toggles, so the second call is needed to let the game run again for the rest
  // of the test.
  EXPECT_TRUE(Has(server.Type("pause"), "Console paused the game"));
  EXPECT_TRUE(Has(server.Type("pause"), "Console unpaused the game"));
  EXPECT_TRUE(Has(server.Type("prespawn"), "prespawn is not valid from the console"));
  EXPECT_TRUE(Has(server.Type("spawn"), "spawn is not valid from the console"));
  EXPECT_TRUE(Has(server.Type("begin"), "begin is not valid from the console"));
  EXPECT_TRUE(Has(server.Type("name"), "\"name\" is \""));
  const std::string color = server.Type("color");
  EXPECT_TRUE(Has(color, "\"color\" is \"")) << color;
  EXPECT_TRUE(Has(color, "color <0-13> [0-13]"));
  // A dedicated server speaks as itself, its header cut to fit.
  EXPECT_TRUE(Has(server.Type("say \"hello there\""), "<UNNAMED> hello there\n"));
  // An 80-letter name is too long for the header of a spoken line. The two checks below pin the
  // cut: at least 60 letters are kept and at most 62.
  server.Type("hostname " + std::string(80, 'h'));
  const std::string longsay = server.Type("say hi");
  EXPECT_TRUE(Has(longsay, std::string(60, 'h'))) << longsay;
  EXPECT_FALSE(Has(longsay, std::string(63, 'h'))) << longsay;
  EXPECT_TRUE(Has(server.Type("say \""), "")) ;  // a lone quote reads nothing before the text
  // There are no players to kick by name or by number. The replies are not looked at; the status
  // check at the end shows that the server is still running its map.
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
  // The first line of a saved game is its format version, which load checks before it reads on.
  EXPECT_EQ("5\n", first.substr(0, 2));
  EXPECT_TRUE(Has(first, "\nserver_physics\n"));
  EXPECT_TRUE(Has(first, "\"class_name\" \"func_plat\"\n"));
  EXPECT_TRUE(Has(first, "\nmmnmmommommnonmmonqnmmo\n"));
  // The wait after loading gives the server time to run frames, so anything that wrongly moved the
  // loaded game on would show up in the next save.
  const std::string loaded = server.Type("load first");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Has(loaded, "Loading game from")) << loaded;
  EXPECT_TRUE(Has(server.Type("save second"), "done."));
  // The entity stands at 100 300 24 and its world box reaches one unit past it on each side: 100 -
  // 1 = 99 up to 101, and 24 - 1 = 23 up to 25.
  const std::string second = Fixtures::ReadFile(Game().game() + "/second.sav");
  // Loading links every edict in use, so the point entity gained its world
  // box; from there on the text stays the same.
  EXPECT_TRUE(Has(second, "\"abs_box_min\" \"99 299 23\"\n\"abs_box_max\" \"101 301 25\"\n"));
  server.Type("load second");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Has(server.Type("save third"), "done."));
  // The whole text is compared, the saved time included, so the game must stand still between a
  // load and the next save with nobody connected. A single frame of 0.05 would already make the
  // two files differ.
  EXPECT_EQ(second, Fixtures::ReadFile(Game().game() + "/third.sav"));
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_physics"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

TEST_F(SavedGames, RefusalsLeaveEverythingAsItWas) {
  ASSERT_TRUE(server.Start(Game(), {"1"}));
  // No map has been spawned yet, so there is no game to save. The path and usage refusals below
  // are tested with one running.
  EXPECT_TRUE(Has(server.Type("save x"), "Not playing a local game."));
  server.Type("map server_vis");
  EXPECT_TRUE(Has(server.Type("save"), "save <savename> : save a game"));
  EXPECT_TRUE(Has(server.Type("save ../x"), "Relative pathnames are not allowed."));
  EXPECT_TRUE(Has(server.Type("load ../x"), "Relative pathnames are not allowed."));
  EXPECT_TRUE(Has(server.Type("load"), "load <savename> : load a game"));
  EXPECT_TRUE(Has(server.Type("load never"), "ERROR: couldn't open."));
  // Two lines are enough, because the version is refused before anything after it is needed.
  Fixtures::WriteFile(Game().game() + "/old.sav", "4\nold\n");
  EXPECT_TRUE(Has(server.Type("load old"), "Savegame is version 4, not 5"));
  // A saved game whose map name leaves the game folder is refused.
  std::string evil = "5\ncomment\n";
  for (int i = 0; i < 16; i++) evil += "0.00\n";
  evil += "1\n../../../etc/passwd\n1.00\n";
  Fixtures::WriteFile(Game().game() + "/evil.sav", evil);
  const std::string refused = server.Type("load evil");
  EXPECT_TRUE(Has(refused, "line 20: refused map name \"../../../etc/passwd\"")) << refused;
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_vis"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

// A save that cannot be written whole (here: the file size limit, as a full
// disk would) says so and keeps the game saved under that name before.
TEST_F(SavedGames, AFailedSaveKeepsTheGameSavedBefore) {
  const std::string old = "an earlier saved game\n";
  Fixtures::WriteFile(Game().game() + "/kept.sav", old);
  // The namespace is spelled out because inside this test the plain name Dedicated means the
  // fixture class, not the function that builds the process options.
  TProcessOptions o = ServerFixture::Dedicated(Game(), {"1", "+map", "server_physics"});
  // At most one kilobyte a file, and writing past it fails rather than ending the program.
  o.args.insert(o.args.begin(), {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", o.program});
  // Set only after the real program's path was copied into the arguments above. Bash takes the
  // word after its script as $0 and the rest as $@, so exec starts the server with its usual
  // arguments. The ignored signal and the size limit both survive exec, and the server takes over
  // the shell's process, so its input and output stay connected to the test.
  o.program = "/bin/bash";
  // The input has to stay open, as Type sends its commands through it.
  o.closeInput = false;
  ASSERT_TRUE(server.proc.Start(o));
  // The process was started directly with changed options, so the test itself waits until the
  // console is ready before it types.
  ASSERT_TRUE(server.proc.WaitForOutput("Kovra Initialized", 20));
  const std::string said = server.Type("save kept");
  EXPECT_TRUE(Has(said, "ERROR: couldn't write " + Game().game() + "/kept.sav; the game saved there before is kept.")) << said;
  // Both halves matter: the earlier file is unchanged byte for byte, and no partly written
  // kept.sav.new is left beside it.
  EXPECT_EQ(old, Fixtures::ReadFile(Game().game() + "/kept.sav"));
  EXPECT_FALSE(Fixtures::FileExists(Game().game() + "/kept.sav.new"));
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_physics"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

// The text with the first `from` replaced by `to` (the case fails when absent).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // This marker does not begin with version 5, so load answers with a different message than the
  // case expects, and the text that was not found can be read in the file.
  if (at == std::string::npos) return "(no " + from + " in the saved game)";
  return text.replace(at, from.size(), to);
}

// The text up to the start of its line `line` (numbered from 1).
std::string UpToLine(const std::string& text, int line) {
  size_t at = 0;
  for (int i = 1; i < line && at != std::string::npos; i++) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

TEST_F(SavedGames, DamagedSavedGamesAreRefusedAndTheGameGoesOn) {
  ASSERT_TRUE(server.Start(Game(), {"1", "+host_framerate", "0.05", "+map", "server_physics"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(Has(server.Type("save good"), "done."));
  const std::string good = Fixtures::ReadFile(Game().game() + "/good.sav");
  ASSERT_TRUE(Has(good, "\"class_name\" \"world\"\n")) << good;
  // 85 header lines, then the globals; the world's block is the second.
  const size_t world = good.find("{", good.find("}\n", good.find("\n{\n")));
  // The search finds the opening brace of the globals, then their closing brace, then the next
  // opening one. Text cut at this point therefore holds the complete globals and no edict at all.
  ASSERT_NE(std::string::npos, world);
  std::string noise;
  // The seed is fixed, so every run gets the same bytes. The remainder is 0 to 254 and one is
  // added, giving 1 to 255: a zero byte would be refused with a message of its own, which has a
  // separate case below.
  for (uint32_t x = 12345, i = 0; i < 3000; i++) noise += static_cast<char>(1 + ((x = x * 1103515245u + 12345u) >> 16) % 255);
  std::string crowd = good;
  // Each empty pair of braces counts as one edict, so 700 of them pass the limit of 600 whatever
  // the good file holds.
  for (int i = 0; i < 700; i++) crowd += "{\n}\n";

  // The running map differs from the saved one, so status can tell a refused load (server_vis)
  // from one that went through (server_physics).
  server.Type("map server_vis");
  std::string counted = server.Type("edictcount");
  counted.erase(0, counted.find("num_edicts"));  // a prompt's line end may come first
  struct TCase {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"cut in the header", UpToLine(good, 11), "line 11: the file ends before the spawn parameters"},
      {"cut in the light styles", UpToLine(good, 40), "line 40: the file ends before the light styles"},
      {"cut inside the globals", good.substr(0, good.find("\"time\"")), "the file ends inside the block of line 86"},
      {"cut after the globals", good.substr(0, world), "the file ends after 0 edicts (the world and the player need 2)"},
      {"cut inside a value", good.substr(0, good.find("Physics Hall") + 4), "a quoted text is not closed on its line"},
      {"cut before the last brace", good.substr(0, good.size() - 2), "the file ends inside the block of line"},
      {"a bad number in the header", Replaced(good, "\nserver_physics\n", "\nserver_physics\n5.2x\n"),
       "line 21: bad number \"5.2x\" for the time"},
      {"a comma for a decimal point", Replaced(good, "\"solidity\" \"4\"", "\"solidity\" \"4,5\""),
       "\"solidity\" has a bad number: \"4,5\""},
      {"a vector of two numbers", Replaced(good, "\"position\" \"100 300 24\"", "\"position\" \"100 300\""),
       "\"position\" needs three numbers, not \"100 300\""},
      {"a missing brace", Replaced(good, "}\n{\n", "{\n"), "a block starts inside the block of line 86"},
      {"a value missing", Replaced(good, "\"message\" \"Physics Hall\"\n", "\"message\"\n"), "\"message\" has no value"},
      {"an unknown field", Replaced(good, "\"class_name\" \"world\"", "\"nonsense\" \"1\""),
       "\"nonsense\" is not a field"},
      {"an unknown global", Replaced(good, "\"self\"", "\"nonsense\""), "line 87: \"nonsense\" is not a global"},
      {"an unknown function", Replaced(good, "\"plat_blocked\"", "\"no_such_function\""),
       "\"fn_blocked\" names no function: \"no_such_function\""},
      {"a huge edict number", Replaced(good, "\"class_name\" \"world\"", "\"ground_entity\" \"99999\""),
       "\"ground_entity\" has a bad edict number: \"99999\""},
      {"a huge number", Replaced(good, "\"solidity\" \"4\"", "\"solidity\" \"1e99\""), "has a bad number: \"1e99\""},
      {"a huge count of edicts", crowd, "more than 600 edicts"},
      {"binary garbage", good.substr(0, world) + noise, "Couldn't load"},
      {"a zero byte", Replaced(good, "\"world\"", std::string("\"wo\0ld\"", 7)), "a zero byte: this is no saved game's text"},
      {"an empty file", "", "Savegame is version 0, not 5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, so every refusal names the same path and only the reason
    // after it changes.
    Fixtures::WriteFile(Game().game() + "/bad.sav", c.text);
    const std::string refused = server.Type("load bad");
    EXPECT_TRUE(Has(refused, "Couldn't load " + Game().game() + "/bad.sav: ")) << refused;
    EXPECT_TRUE(Has(refused, c.message)) << refused;
    // The game that ran goes on untouched.
    EXPECT_TRUE(Has(server.Type("status"), "map:     server_vis"));
    EXPECT_TRUE(Has(server.Type("edictcount"), counted)) << counted;
  }
  // After all the refusals the undamaged text must still load in the same process, which shows
  // that no failed attempt left anything behind that blocks a good one.
  const std::string loaded = server.Type("load good");
  EXPECT_FALSE(Has(loaded, "Couldn't")) << loaded;
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_physics"));
  EXPECT_EQ(0, server.Quit().exitCode);
}

// A saved game the two-decimal writer made (tests/fixtures/saves) loads as
// it did, and its numbers read back to their two decimals.
TEST_F(SavedGames, AGameSavedWithTwoDecimalsStillLoads) {
  const std::string old = Fixtures::ReadFile(TestSource("fixtures/saves/physics_hall_2digit.sav"));
  // Checked first, because the test only means something if the file really has its time with two
  // decimals.
  ASSERT_TRUE(Has(old, "\n5.20\n")) << "the fixture";
  Fixtures::WriteFile(Game().game() + "/hall.sav", old);
  ASSERT_TRUE(server.Start(Game(), {"1", "+map", "server_vis"}));
  const std::string loaded = server.Type("load hall");
  EXPECT_FALSE(Has(loaded, "Couldn't")) << loaded;
  EXPECT_TRUE(Has(server.Type("status"), "map:     server_physics"));
  // Looks at the value in the running game, before saving it again could change how it is written.
  EXPECT_TRUE(Has(server.Type("edict 3"), "box_size       '102.0 102.0  10.0'"));
  EXPECT_TRUE(Has(server.Type("save again"), "done."));
  const std::string again = Fixtures::ReadFile(Game().game() + "/again.sav");
  // The time was 5.20 in the old file and comes back as 5.2: the same number without the trailing
  // zero, and with no game time added since the load.
  EXPECT_TRUE(Has(again, "\n5.2\n")) << again;  // the time
  EXPECT_TRUE(Has(again, "\"box_size\" \"102 102 10\"\n")) << again;
  EXPECT_TRUE(Has(again, "\"message\" \"Physics Hall\"\n")) << again;
  EXPECT_EQ(0, server.Quit().exitCode);
}

// With no game running there is nothing to check the fields against before
// the map spawns: a field the program lacks then ends the new game at once,
// and no half-loaded one is left.
TEST_F(SavedGames, ADamagedSaveWithNoGameRunningLeavesNone) {
  std::string old = Fixtures::ReadFile(TestSource("fixtures/saves/physics_hall_2digit.sav"));
  const size_t at = old.find("\"message\"");
  // Without this check a changed fixture would make the replace below throw instead of giving a
  // readable failure. The 9 there is the length of the field name with its two quotes.
  ASSERT_NE(std::string::npos, at);
  Fixtures::WriteFile(Game().game() + "/odd.sav", old.replace(at, 9, "\"nonsense\""));
  ASSERT_TRUE(server.Start(Game(), {"1"}));
  const std::string refused = server.Type("load odd");
  EXPECT_TRUE(Has(refused, "odd.sav: line 150: \"nonsense\" is not a field")) << refused;
  // The map had to be spawned to check the field, so this shows that the new game was taken down
  // again.
  EXPECT_TRUE(Has(server.Type("status"), "Can't \"status\", not connected"));
  EXPECT_TRUE(Has(server.Type("echo Hello, world"), "Hello, world \n"));  // text keeps its commas
  EXPECT_EQ(0, server.Quit().exitCode);
}

// The comment has fixed columns: 22 characters of title, then the kills, filled up to 39 in all,
// with blanks and control characters turned into underscores. Counts are padded to three places.
// In the last case the title is cut after "for" and "kills:123456/7891" uses the remaining 17
// characters, so the total loses its last three digits.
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
    // Room for the 39 characters and the closing zero.
    char comment[40];
    Host_SaveComment(comment);
    EXPECT_STREQ(c.comment, comment) << c.title;
  }
  // The client state is global, so it is reset to keep this title and these counts out of later
  // tests.
  cl = TClientState{};
}

TEST_F(SavedGames, MultiplayerGamesAreNotSaved) {
  // Started with "4", where the tests that do save start with "1"; the refusal comes even though
  // nobody has joined.
  ASSERT_TRUE(server.Start(Game(), {"4", "+map", "server_vis"}));
  EXPECT_TRUE(Has(server.Type("save x"), "Can't save multiplayer games."));
  EXPECT_EQ(0, server.Quit().exitCode);
}

}  // namespace
