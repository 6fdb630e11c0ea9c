// Menus without a window: the rules of cursors, values, sliders, save-slot
// comments, the player colour translation and the quit messages; and key
// presses driving the menus to the commands and variable changes they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "keys.h"
#include "menu.h"
#include "net.h"
#include "screen.h"
#include "server.h"
#include "support/fixtures.h"

namespace {

// --- rules ---------------------------------------------------------------------------

TEST(MenuRules, CursorWrapsBothWays) {
  // An empty list (count 0) must give 0 instead of dividing by its length, and a one-item list
  // keeps the cursor at 0 for either step.
  struct TCase {
    int cursor, step, count, expected;
  };
  const TCase cases[] = {
      {0, 1, 5, 1},   {4, 1, 5, 0},   {0, -1, 5, 4}, {11, 1, 12, 0}, {0, -1, 12, 11},
      {2, -1, 3, 1},  {0, 3, 4, 3},   {0, -1, 1, 0}, {0, 1, 0, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.expected, M_WrapCursor(c.cursor, c.step, c.count)) << c.cursor << " " << c.step << " " << c.count;
}

TEST(MenuRules, ValuesWrapFromOneEndToTheOther) {
  struct TCase {
    int value, step, lo, hi, expected;
  };
  // Stepping past an end lands exactly on the other end, with no remainder carried over: 100 + 10
  // in 0..100 gives 0, where a plain modulo over the 101 values would give 9.
  const TCase cases[] = {
      {90, 10, 0, 100, 100}, {100, 10, 0, 100, 0}, {0, -10, 0, 100, 100},  // frag limit
      {55, 5, 0, 60, 60},    {60, 5, 0, 60, 0},    {0, -5, 0, 60, 60},     // time limit
      {2, 1, 0, 2, 0},       {0, -1, 0, 2, 2},     {6, 1, 0, 6, 0},        // teamplay
      {13, 1, 0, 13, 0},     {0, -1, 0, 13, 13},   {5, 1, 0, 13, 6},       // colours
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.expected, M_WrapValue(c.value, c.step, c.lo, c.hi)) << c.value << " " << c.step;
}

TEST(MenuRules, SliderFractionIsClampedToTheRange) {
  struct TCase {
    float value, lo, hi, expected;
  };
  // The fraction is (value - lo) / (hi - lo), so 75 in 30..120 is 45 / 90 = 0.5. Values outside
  // the range stop at 0 or 1, and an empty range such as 1..1 gives 0 rather than a division by
  // zero.
  const TCase cases[] = {
      {30, 30, 120, 0},  {120, 30, 120, 1}, {75, 30, 120, 0.5f}, {130, 30, 120, 1},
      {0, 30, 120, 0},   {3, 1, 11, 0.2f},  {0.7f, 0, 1, 0.7f},  {1, 1, 1, 0},
  };
  for (const TCase& c : cases) EXPECT_NEAR(c.expected, M_SliderFraction(c.value, c.lo, c.hi), 1e-5) << c.value;
}

TEST(MenuRules, TranslationRecoloursShirtAndTrousersOnly) {
  uint8_t table[256];
  // A colour is a row of 16 palette entries, so 4 starts at 64 and 13 at 208. The shirt's row is
  // 16..31 and the trousers' 96..111. Reversing row 13 makes table[96] 223 and table[111] 208.
  M_BuildTranslation(table, 4, 13);
  for (int i = 0; i < 256; ++i) {
    if (i >= 16 && i < 32) {
      EXPECT_EQ(64 + (i - 16), table[i]) << i;  // colour 4 is below 128: kept in order
    } else if (i >= 96 && i < 112) {
      EXPECT_EQ(13 * 16 + 15 - (i - 96), table[i]) << i;  // colour 13 is above 127: reversed
    } else {
      EXPECT_EQ(i, table[i]) << i;
    }
  }
  // Colours 1 and 6 are the rows 16..31 and 96..111 themselves, and both lie below 128, so neither
  // is reversed and the table maps every entry to itself.
  M_BuildTranslation(table, 1, 6);  // the picture's own colours change nothing
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i, table[i]) << i;
}

TEST(MenuRules, PlayerPictureMustFitTheTranslationBuffer) {
  struct TCase {
    int width, height;
    bool fits;
  };
  // The limit is on the area, not on either side: 64 x 64 and 4096 x 1 are both 4096, while 65 x
  // 64 is 4160. Two negative sides also multiply to 4096, so signs need their own check, and 2^20
  // x 2^20 is 2^40, which overflows a 32-bit int.
  const TCase cases[] = {
      {48, 56, true}, {64, 64, true}, {4096, 1, true}, {65, 64, false},
      {64, 65, false}, {0, 10, false}, {-64, -64, false}, {1 << 20, 1 << 20, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.fits, M_PlayerPictureFits(c.width, c.height)) << c.width << "x" << c.height;
}

TEST(MenuRules, QuitMessagesTakeTurnsAndFitTheirBox) {
  std::vector<int> seen;
  // Two full rounds, so that the step from the last message back to the first is covered as well.
  for (unsigned counter = 0; counter < 2 * MENU_QUITMESSAGES; ++counter) seen.push_back(M_QuitMessageIndex(counter));
  for (unsigned i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(static_cast<int>(i % MENU_QUITMESSAGES), seen[i]);
  }
  EXPECT_EQ(M_QuitMessageIndex(7), M_QuitMessageIndex(7 + MENU_QUITMESSAGES));
  for (const auto& message : menu_quitmessages)
    for (const char* line : message) EXPECT_LE(std::strlen(line), 24u) << line;
}

// --- the menus driven by keys ------------------------------------------------------------------

std::string menu_ran;
// Names of the sounds the menus asked for, in order. The localsound hook appends to it, so a test
// that counts sounds clears it first.
std::vector<std::string> menu_sounds;

// Stands in for the engine's commands: instead of acting, it appends the command and its
// arguments, joined by single spaces, as one line of menu_ran. Tests can thus compare both the
// commands and their order, but no game state changes as a result.
void Record() {
  menu_ran += Cmd_ArgText(0);
  for (int i = 1; i < Cmd_ArgCount(); ++i) menu_ran += std::string(" ") + Cmd_ArgText(i);
  menu_ran += '\n';
}

// Drives the menus as a player would. Tap sends keys through Key_Handle, the menus change
// variables or queue command text, and Ran executes that queue so that Record can note what was
// asked for. The core, files and commands are set up once for the suite, so a test that changes
// variables or files has to put them back itself.
class Menus : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    base = Fixtures::MakeTempDir("menus");
    // Writing this empty file is what creates the xa1 folder, where a later test puts its saved
    // games.
    Fixtures::WriteFile(base + "/xa1/.keep", "");
    Fixtures::StartFiles(base);
    for (const char* name : {"map", "maxplayers", "listen", "connect", "disconnect", "name", "color", "load", "save",
                             "stopdemo", "playdemo", "exec", "quit"})
      if (!Cmd_IsCommand(name)) Cmd_AddCommand(name, Record);
    for (TCvar* var : {&cl_name, &cl_color, &hostname, &cl_forwardspeed, &cl_backspeed, &m_pitch, &lookspring,
                       &lookstrafe, &sensitivity, &teamplay, &coop, &skill, &fraglimit, &timelimit})
      if (!Cvar_Lookup(var->name)) Cvar_RegisterVariable(*var);
    if (!Cvar_Lookup("viewsize")) Cvar_RegisterVariable(scr_viewsize);  // the screen's, registered by its set-up
    Key_Setup();
    M_Setup();
  }
  static void TearDownTestSuite() { Fixtures::RemoveTree(base); }
  // Brings back the state that tests share, then drains the command buffer through Ran, so that
  // text left over from an earlier test can't show up in this one's record. svs.maxclients is not
  // reset here; tests that depend on it set it.
  void SetUp() override {
    key_target = KT_GAME;
    M_Reset();
    cl_hooks.localsound = [](const char* name) { menu_sounds.push_back(name); };
    menu_sounds.clear();
    net_tcpipavailable = true;
    net_ipxavailable = false;
    sv.active = false;
    Ran();
  }
  void TearDown() override { CL_ResetHooks(); }

  // Returns only the commands run by this call, since the record is cleared first. Key presses
  // merely queue their commands, so nothing appears in the record until this is called.
  static std::string Ran() {
    menu_ran.clear();
    Fixtures::CaptureConsole([] { Cbuf_Run(); });
    return menu_ran;
  }
  static void Tap(int key) {
    Key_Handle(key, true);
    Key_Handle(key, false);
  }
  static void Taps(int key, int times) {
    for (int i = 0; i < times; ++i) Tap(key);
  }
  // The cast keeps characters above 127 from turning into negative key numbers where char is
  // signed.
  static void Type(const std::string& text) {
    for (char c : text) Tap(static_cast<unsigned char>(c));
  }
  // Runs the text at once and drops what it recorded, so a following Ran reports only what later
  // keys queued. The text needs its own newline.
  static void Command(const char* text) {
    Cbuf_AddText(text);
    Ran();
  }

  static std::string base;
};
std::string Menus::base;

TEST_F(Menus, ToggleOpensTheMainMenuAndEscapeResumesTheDemoLoop) {
  Str_Copy(cls.demos[0], "intro");
  Str_Copy(cls.demos[1], "second");
  cls.demonum = 1;
  Command("togglemenu\n");
  EXPECT_EQ(KT_MENU, key_target);
  EXPECT_EQ(MENU_MAIN, menu_state);
  EXPECT_EQ(-1, cls.demonum);  // the loop waits
  Tap(KEY_ESCAPE);
  EXPECT_EQ(KT_GAME, key_target);
  EXPECT_EQ(MENU_NONE, menu_state);
  EXPECT_EQ("playdemo second\n", Ran());
  Command("togglemenu\n");
  Command("togglemenu\n");  // a second toggle on the main menu closes it
  EXPECT_EQ(KT_GAME, key_target);
  // Without this, closing a menu in a later test could resume the loop and add a playdemo line to
  // its record.
  cls.demonum = -1;
  std::memset(cls.demos, 0, sizeof cls.demos);
}

TEST_F(Menus, MainMenuItemsOpenTheirMenus) {
  struct TCase {
    int downs;
    TMenuState opens;
  };
  // Five items, counted from the top: five downs wrap round to the first, and -1 stands for one
  // press up, which wraps to the last.
  const TCase cases[] = {{0, MENU_SINGLEPLAYER}, {1, MENU_MULTIPLAYER}, {2, MENU_OPTIONS}, {3, MENU_HELP},
                         {4, MENU_QUIT},         {5, MENU_SINGLEPLAYER}, {-1, MENU_QUIT}};
  for (const TCase& c : cases) {
    M_Reset();
    Command("menu_main\n");
    // Cleared after the menu has opened, so that the count below holds the cursor's moves and not
    // the sound of opening.
    menu_sounds.clear();
    if (c.downs >= 0) Taps(KEY_DOWNARROW, c.downs);
    if (c.downs < 0) Taps(KEY_UPARROW, -c.downs);
    Tap(KEY_ENTER);
    EXPECT_EQ(c.opens, menu_state) << c.downs;
    EXPECT_EQ(c.downs < 0 ? 1 : c.downs, std::count(menu_sounds.begin(), menu_sounds.end(), "misc/menu1.wav"));
  }
  Tap('N');  // the quit prompt goes back to the menu it came from
  EXPECT_EQ(MENU_MAIN, menu_state);
  EXPECT_EQ(KT_MENU, key_target);
  Tap(KEY_ESCAPE);
  EXPECT_EQ(KT_GAME, key_target);
}

TEST_F(Menus, QuitPromptOutsideTheMenusClosesOnNo) {
  // No menu was open before the prompt, so refusing it has nothing to go back to and returns to
  // the game.
  Command("menu_quit\n");
  EXPECT_EQ(MENU_QUIT, menu_state);
  EXPECT_EQ(KT_MENU, key_target);
  Tap(KEY_ESCAPE);
  EXPECT_EQ(MENU_NONE, menu_state);
  EXPECT_EQ(KT_GAME, key_target);
}

TEST_F(Menus, SaveMenuNeedsALocalSinglePlayerGame) {
  // Three tries: no server running, a server with two player slots, and a server with one. Only
  // the last may open the menu.
  Command("menu_save\n");
  EXPECT_EQ(MENU_NONE, menu_state);
  sv.active = true;
  svs.maxclients = 2;
  Command("menu_save\n");
  EXPECT_EQ(MENU_NONE, menu_state);
  svs.maxclients = 1;
  Command("menu_save\n");
  EXPECT_EQ(MENU_SAVE, menu_state);
  Taps(KEY_DOWNARROW, 3);
  Tap(KEY_ENTER);
  EXPECT_EQ(MENU_NONE, menu_state);
  EXPECT_EQ("save s3\n", Ran());
}

TEST_F(Menus, SaveSlotCommentsComeFromTheFiles) {
  const std::string game = base + "/xa1";
  // The second line of a saved game is its comment, with underscores in place of spaces because
  // the file's fields are separated by white space.
  Fixtures::WriteFile(game + "/s0.sav", "5\nThe_Cinder_Yard_______kills:__3/_12____\n100.00\n");
  Fixtures::WriteFile(game + "/s1.sav", "");  // empty: no comment, still loadable
  Fixtures::WriteFile(game + "/s2.sav", "5\n" + std::string(60, 'x') + "\n");
  // One byte more than the comment for the terminator. The 60 x's in s2.sav must be cut to
  // MENU_COMMENTSIZE.
  char comment[MENU_COMMENTSIZE + 1];
  EXPECT_TRUE(M_ReadSaveComment((game + "/s0.sav").c_str(), comment));
  EXPECT_STREQ("The Cinder Yard       kills:  3/ 12    ", comment);
  EXPECT_TRUE(M_ReadSaveComment((game + "/s1.sav").c_str(), comment));
  EXPECT_STREQ("", comment);
  EXPECT_TRUE(M_ReadSaveComment((game + "/s2.sav").c_str(), comment));
  EXPECT_EQ(std::string(MENU_COMMENTSIZE, 'x'), comment);
  EXPECT_FALSE(M_ReadSaveComment((game + "/s5.sav").c_str(), comment));
  EXPECT_STREQ("--- UNUSED SLOT ---", comment);

  // Enter loads only slots whose file opens.
  Command("menu_load\n");
  EXPECT_EQ(MENU_LOAD, menu_state);
  Taps(KEY_UPARROW, MENU_SAVESLOTS);  // wraps back to slot 0
  Taps(KEY_DOWNARROW, 5);
  Tap(KEY_ENTER);
  EXPECT_EQ(MENU_LOAD, menu_state);  // unused
  // From slot 5 up to slot 1, whose file is empty. It still loads, because the test is whether the
  // file opens and not what it holds.
  Taps(KEY_UPARROW, 4);
  Tap(KEY_ENTER);
  EXPECT_EQ(MENU_NONE, menu_state);
  EXPECT_EQ("load s1\n", Ran());
  // The folder is shared by the whole suite, so the files would otherwise remain as used slots for
  // later tests.
  for (int i = 0; i < 3; ++i) File_Delete((game + "/s" + std::to_string(i) + ".sav").c_str());
}

TEST_F(Menus, NewGameFromSinglePlayerStartsTheFirstMap) {
  Command("menu_singleplayer\n");
  Tap(KEY_ENTER);
  EXPECT_EQ(KT_GAME, key_target);
  EXPECT_EQ("maxplayers 1\nmap start\n", Ran());
}

TEST_F(Menus, PortFieldKeepsThePreviousPortForValuesAbove65535) {
  Command("menu_multiplayer\n");
  Tap(KEY_DOWNARROW);  // New Game
  Tap(KEY_ENTER);
  ASSERT_EQ(MENU_NET, menu_state);
  Tap(KEY_ENTER);  // TCP/IP
  ASSERT_EQ(MENU_LANCONFIG, menu_state);
  Tap(KEY_UPARROW);  // the port field
  Taps(KEY_BACKSPACE, 5);
  // The x is dropped, then the digits build 7, 70, 700 and 7000. The last 0 would make 70000,
  // above 65535, so the port stays 7000.
  Type("x70000");  // letters are not digits
  Tap(KEY_DOWNARROW);
  Tap(KEY_ENTER);
  EXPECT_EQ(MENU_GAMEOPTIONS, menu_state);
  EXPECT_EQ(7000, net_hostport);
  EXPECT_EQ("stopdemo\n", Ran());
  net_hostport = net_defaulthostport;
}

TEST_F(Menus, GameOptionsChangeTheVariablesAndBeginTheGame) {
  svs.maxclients = 1;
  svs.maxclientslimit = 4;
  Command("coop 0\nteamplay 0\nskill 1\nfraglimit 0\ntimelimit 0\n");
  Command("menu_multiplayer\n");
  Tap(KEY_DOWNARROW);
  Tap(KEY_ENTER);
  Tap(KEY_ENTER);
  Tap(KEY_ENTER);  // OK
  ASSERT_EQ(MENU_GAMEOPTIONS, menu_state);
  Tap(KEY_DOWNARROW);  // max players: starts at the slot limit
  Tap(KEY_RIGHTARROW);  // beyond it: stays
  // From the limit of 4 down to 3, which is the number in the maxplayers command expected at the
  // end.
  Tap(KEY_LEFTARROW);
  Tap(KEY_DOWNARROW);
  Tap(KEY_RIGHTARROW);  // game type
  EXPECT_EQ(1, coop.value);
  Tap(KEY_DOWNARROW);
  Taps(KEY_LEFTARROW, 2);  // teamplay 0 -> 2 -> 1
  EXPECT_EQ(1, teamplay.value);
  Tap(KEY_DOWNARROW);
  Taps(KEY_RIGHTARROW, 3);  // skill 1 -> 2 -> 3 -> 0
  EXPECT_EQ(0, skill.value);
  Tap(KEY_DOWNARROW);
  Tap(KEY_LEFTARROW);  // frag limit wraps to 100
  EXPECT_EQ(100, fraglimit.value);
  Tap(KEY_DOWNARROW);
  Tap(KEY_ENTER);  // time limit +5
  EXPECT_EQ(5, timelimit.value);
  Tap(KEY_DOWNARROW);
  Tap(KEY_RIGHTARROW);  // the second episode
  Tap(KEY_DOWNARROW);
  Tap(KEY_RIGHTARROW);  // its second level
  EXPECT_NE(std::find(menu_sounds.begin(), menu_sounds.end(), "misc/menu3.wav"), menu_sounds.end());
  Taps(KEY_DOWNARROW, 1);  // wraps to begin game
  Tap(KEY_ENTER);
  // The queue was not run during the key presses, so this is everything they asked for. The
  // stopdemo comes from OK in the previous menu, as the port test shows, and the rest from
  // beginning the game. The variables above needed no Ran, since the menu sets them directly.
  EXPECT_EQ("stopdemo\nlisten 0\nmaxplayers 3\nmap works2\n", Ran());
  Command("coop 0\nteamplay 0\nskill 1\nfraglimit 0\ntimelimit 0\n");
}

TEST_F(Menus, TeamplayCyclesThroughThreeSettingsOrSevenWithSefra) {
  struct TCase {
    bool sefra;
    std::vector<int> values;  // after each press of the right arrow
  };
  const TCase cases[] = {{false, {1, 2, 0, 1}}, {true, {1, 2, 3, 4, 5, 6, 0, 1}}};
  for (const TCase& c : cases) {
    M_Reset();
    com_sefra = c.sefra;
    Command("teamplay 0\nmenu_multiplayer\n");
    Tap(KEY_DOWNARROW);
    Taps(KEY_ENTER, 3);  // New Game, TCP/IP, OK
    ASSERT_EQ(MENU_GAMEOPTIONS, menu_state);
    // Down from begin game past max players and game type to teamplay.
    Taps(KEY_DOWNARROW, 3);
    std::vector<int> seen;
    for (size_t i = 0; i < c.values.size(); ++i) {
      Tap(KEY_RIGHTARROW);
      seen.push_back(static_cast<int>(teamplay.value));
    }
    EXPECT_EQ(c.values, seen) << c.sefra;
  }
  com_sefra = false;
  Command("teamplay 0\n");
}

TEST_F(Menus, JoinFieldConnectsToTheTypedAddress) {
  Command("menu_multiplayer\n");
  Tap(KEY_ENTER);  // Join a Game
  Tap(KEY_ENTER);  // TCP/IP
  ASSERT_EQ(MENU_LANCONFIG, menu_state);
  Type("127.0.0.1:\"26001");  // the quote is refused
  // Removes the final 1, leaving port 2600. The refused quote took no place in the field, or the
  // backspace would leave a different address.
  Tap(KEY_BACKSPACE);
  Tap(KEY_ENTER);
  EXPECT_EQ(KT_GAME, key_target);
  EXPECT_EQ("connect 127.0.0.1:2600\n", Ran());
}

TEST_F(Menus, PlayerSetupQueuesOnlyWhatChanged) {
  Command("_cl_name player\n_cl_color 0\nhostname UNNAMED\n");
  Command("menu_setup\n");
  Tap(KEY_DOWNARROW);  // your name
  Taps(KEY_BACKSPACE, 6);
  Type("Ash");
  Taps(KEY_DOWNARROW, 2);  // pants
  Taps(KEY_LEFTARROW, 2);  // 0 -> 13 -> 12
  Tap(KEY_DOWNARROW);
  Tap(KEY_ENTER);  // accept
  EXPECT_EQ(MENU_MULTIPLAYER, menu_state);
  EXPECT_EQ("name Ash\ncolor 0 12\n", Ran());
  EXPECT_STREQ("UNNAMED", hostname.text);

  // Record changed no variables, so the name is still player and the colours 0 when the menu opens
  // again.
  Command("menu_setup\n");
  Taps(KEY_UPARROW, 4);  // the cursor stayed on accept
  Taps(KEY_BACKSPACE, 7);
  Type("Forge");
  Tap(KEY_UPARROW);  // wraps to accept
  Tap(KEY_ENTER);
  EXPECT_EQ("", Ran());  // name and colours as they were
  // The host name is a variable and not one of the recorded commands, so its change shows here and
  // not in the record.
  EXPECT_STREQ("Forge", hostname.text);
  Command("hostname UNNAMED\n");
}

TEST_F(Menus, OptionsChangeVariablesWithinTheirLimits) {
  Command("viewsize 100\ncl_forwardspeed 200\ncl_backspeed 200\nm_pitch 0.022\nsensitivity 3\n");
  Command("menu_options\n");
  Taps(KEY_DOWNARROW, 3);  // screen size
  // Sliders stop at their ends instead of wrapping as the frag limit does: screen size stays
  // within 30..120, and mouse speed goes no lower than 1.
  Taps(KEY_RIGHTARROW, 3);
  EXPECT_EQ(120, scr_viewsize.value);
  Taps(KEY_LEFTARROW, 10);
  EXPECT_EQ(30, scr_viewsize.value);
  Taps(KEY_DOWNARROW, 2);  // mouse speed
  Taps(KEY_LEFTARROW, 5);
  EXPECT_EQ(1, sensitivity.value);
  Taps(KEY_DOWNARROW, 3);  // always run
  // Always run switches both speeds together, 200 to 400 and back, and Enter and the arrows all
  // work as the switch.
  Tap(KEY_ENTER);
  EXPECT_EQ(400, cl_forwardspeed.value);
  EXPECT_EQ(400, cl_backspeed.value);
  Tap(KEY_RIGHTARROW);
  EXPECT_EQ(200, cl_forwardspeed.value);
  Tap(KEY_DOWNARROW);  // invert mouse
  Tap(KEY_LEFTARROW);
  // The text is compared because it would show a loss of digits: two decimal places would turn
  // 0.022 into 0.02.
  EXPECT_STREQ("-0.022", m_pitch.text);  // not rounded to two places
  Tap(KEY_ENTER);
  EXPECT_STREQ("0.022", m_pitch.text);
  Tap(KEY_ESCAPE);
  EXPECT_EQ(MENU_MAIN, menu_state);
  Command("viewsize 100\nm_pitch 0.022\nsensitivity 3\n");
}

TEST_F(Menus, GoToConsoleClosesTheMenus) {
  Command("menu_options\n");
  Tap(KEY_DOWNARROW);
  Tap(KEY_ENTER);
  EXPECT_EQ(MENU_NONE, menu_state);
  EXPECT_EQ(KT_CONSOLE, key_target);
}

const char* Binding(char key) { return key_bindings[static_cast<unsigned char>(key)]; }

TEST_F(Menus, KeysMenuCapturesTheNextKey) {
  // The steps below count how many keys attack has, so it must start with none.
  Command("unbindall\n");
  Command("menu_keys\n");
  Tap(KEY_ENTER);  // attack: waits for a key
  Tap('k');
  // The new binding is checked only after the queue has run. Clearing a binding, further down, is
  // visible at once without it.
  Ran();
  ASSERT_NE(nullptr, Binding('k'));
  EXPECT_STREQ("+attack", Binding('k'));
  Tap(KEY_ENTER);
  Tap(KEY_ESCAPE);  // cancels
  Tap('`');         // not captured: the menu goes on
  Tap(KEY_ENTER);
  Tap('l');
  Ran();
  EXPECT_STREQ("+attack", Binding('l'));
  Tap(KEY_ENTER);  // two keys bound: both are cleared before the capture
  EXPECT_STREQ("", Binding('k'));
  EXPECT_STREQ("", Binding('l'));
  // Clearing the two old keys did not end the capture, so this key is still taken as the new
  // binding.
  Tap('m');
  Ran();
  EXPECT_STREQ("+attack", Binding('m'));
  Tap(KEY_BACKSPACE);
  EXPECT_STREQ("", Binding('m'));
  EXPECT_EQ(MENU_KEYS, menu_state);
  Tap(KEY_ESCAPE);
  EXPECT_EQ(MENU_OPTIONS, menu_state);
  Command("unbindall\n");
}

TEST_F(Menus, TheQuitCommandOutsideTheConsoleOpensThePrompt) {
  // Called through the hook, because the quit command in this suite only records its name.
  sv_uihooks.openquitmenu();
  EXPECT_EQ(MENU_QUIT, menu_state);
  Tap('n');
  EXPECT_EQ(KT_GAME, key_target);
}

}  // namespace
