// Keys and bindings: the key names, the bind commands, the routing of presses
// and releases to bindings, the console's edit line, the chat line and the
// menus, the bindings written to config.cfg and read back, and the bind
// commands on the dedicated program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "keys.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "sys.h"

namespace {

// Feeds key numbers to the key code and checks where they end up: as command text in the buffer,
// as edit or chat text, or as calls to the hooks. The Keys fixture registers Record under its test
// command names, so a press goes through Key_Handle into the command buffer, and Ran then executes
// the buffer and returns what Record noted. The hooks read and write variables of this file, which
// SetUp puts back before each test. KeyConfig sends bindings through real files, and the
// KeysProgram tests run the program as a separate process.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- key names ------------------------------------------------------------------------

struct TNameCase {
  // The input in the test of Key_NumberOf, but the expected result in the test of Key_NameOf;
  // number takes the opposite role.
  const char* name;
  int number;
};

// A single character stands for itself, so "a" and "A" are different keys, while longer names
// match in any case. The match covers the whole name: "TAB " with a blank fails, as do numbers
// just past a family's end, such as F13 or AUX33.
TEST(KeyNames, NumberOfReadsCharactersAndTableNamesInAnyCase) {
  const TNameCase cases[] = {
      {"", -1},          {nullptr, -1},       {"a", 'a'},          {"A", 65},           {"`", '`'},
      {";", 59},         {"SEMICOLON", 59},   {"semicolon", 59},   {"TAB", 9},          {"enter", 13},
      {"Escape", 27},    {"SPACE", 32},       {"BACKSPACE", 127},  {"UPARROW", 128},    {"downarrow", 129},
      {"LEFTARROW", 130}, {"RIGHTARROW", 131}, {"ALT", 132},       {"CTRL", 133},       {"shift", 134},
      {"F1", 135},       {"f12", 146},        {"INS", 147},        {"DEL", 148},        {"PGDN", 149},
      {"PGUP", 150},     {"HOME", 151},       {"END", 152},        {"MOUSE1", 200},     {"mouse3", 202},
      {"JOY1", 203},     {"JOY4", 206},       {"AUX1", 207},       {"aux32", 238},      {"MWHEELUP", 239},
      {"MWHEELDOWN", 240}, {"PAUSE", 255},    {"F13", -1},         {"F0", -1},          {"MOUSE4", -1},
      {"AUX33", -1},     {"JOY5", -1},        {"nokey", -1},       {"TAB ", -1},
  };
  for (const TNameCase& c : cases) EXPECT_EQ(c.number, Key_NumberOf(c.name)) << (c.name ? c.name : "(null)");
}

// Characters 33 to 126 are named by themselves before the table is asked, so 59 gives ";" and
// never SEMICOLON. -1, the result of a failed lookup, has a text of its own; other numbers without
// a name, even -2 and 256, share the unknown one.
TEST(KeyNames, NameOfGivesCharactersThenTableNames) {
  const TNameCase cases[] = {
      {"<KEY NOT FOUND>", -1}, {"<UNKNOWN KEYNUM>", 0}, {"<UNKNOWN KEYNUM>", 8}, {"TAB", 9},
      {"ENTER", 13},          {"ESCAPE", 27},          {"SPACE", 32},           {"!", 33},
      {";", 59},              {"a", 'a'},              {"~", 126},              {"BACKSPACE", 127},
      {"F1", 135},            {"F10", 144},            {"F12", 146},            {"END", 152},
      {"<UNKNOWN KEYNUM>", 153}, {"MOUSE2", 201},      {"JOY3", 205},           {"AUX9", 215},
      {"AUX10", 216},         {"AUX32", 238},          {"MWHEELDOWN", 240},     {"<UNKNOWN KEYNUM>", 241},
      {"PAUSE", 255},         {"<UNKNOWN KEYNUM>", 256}, {"<UNKNOWN KEYNUM>", -2},
  };
  for (const TNameCase& c : cases) EXPECT_STREQ(c.name, Key_NameOf(c.number)) << c.number;
}

TEST(KeyNames, EveryNamedKeyReadsBack) {
  int named = 0;
  for (int key = 0; key < KEY_COUNT; ++key) {
    const char* name = Key_NameOf(key);
    if (std::string(name) == "<UNKNOWN KEYNUM>") continue;
    ++named;
    EXPECT_EQ(key, Key_NumberOf(name)) << name;
  }
  // 94 is the count of characters 33 to 126. The rest are TAB, ENTER, ESCAPE, SPACE and BACKSPACE,
  // then arrows, modifiers, function keys, the INS to END block, mouse, joystick, AUX, and last
  // the two wheel keys with PAUSE: 166 in all. A new key name must be added to this sum.
  EXPECT_EQ(94 + 5 + 4 + 3 + 12 + 6 + 3 + 4 + 32 + 3, named);  // printable, then the table without SEMICOLON
}

// --- routing and editing --------------------------------------------------------------

// What the test commands were run with, one line each.
std::string key_ran;

// Argument 0 is the command's own name, so one function can serve all the test commands. Arguments
// are joined by single blanks, which makes the key number added to a button command visible, as in
// "+probe 119".
void Record() {
  key_ran += Cmd_ArgText(0);
  for (int i = 1; i < Cmd_ArgCount(); ++i) key_ran += std::string(" ") + Cmd_ArgText(i);
  key_ran += '\n';
}

// The variable that the Tab test completes from "keytest_sp".
TCvar keytest_speed = {"keytest_speed", "1"};

// The hooks write the counters and menu_keys, and read the three flags and screen_height. They
// have to live at file scope because a lambda without captures can reach only variables with
// static storage.
int menu_toggles = 0;
std::vector<int> menu_keys;
int screen_updates = 0;
bool console_forced = false;
bool demo_playing = false;
bool client_disconnected = false;
int screen_height = 0;

void InstallHooks() {
  key_hooks.togglemenu = [] { ++menu_toggles; };
  key_hooks.menukey = [](int key) { menu_keys.push_back(key); };
  key_hooks.updatescreen = [] { ++screen_updates; };
  key_hooks.consoleforced = [] { return console_forced; };
  key_hooks.demoplaying = [] { return demo_playing; };
  key_hooks.disconnected = [] { return client_disconnected; };
  key_hooks.screenheight = [] { return screen_height; };
}

class Keys : public testing::Test {
 protected:
  // The lookups keep a second set-up in the same process, as with repeated test runs, from
  // registering the same names twice.
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    for (const char* name : {"+probe", "-probe", "+other", "-other", "probe", "say", "say_team"})
      if (!Cmd_IsCommand(name)) Cmd_AddCommand(name, Record);
    if (!Cvar_Lookup(keytest_speed.name)) Cvar_RegisterVariable(keytest_speed);
  }
  void SetUp() override {
    Key_Setup();
    // The reset has to come before InstallHooks, or it would take the test hooks away again.
    Key_ResetHooks();
    InstallHooks();
    menu_toggles = screen_updates = screen_height = 0;
    menu_keys.clear();
    console_forced = demo_playing = client_disconnected = false;
    con_teamchat = false;
    con_scrollback = 0;
    // Runs off whatever an earlier test left in the command buffer, so it cannot show up in this
    // test's first result.
    Ran();
  }
  void TearDown() override { Key_ResetHooks(); }

  // Runs what the keys queued; what the test commands saw.
  static std::string Ran() {
    // Cleared before the run, so each call returns just the commands executed by that call. Text
    // queued by keys stays unseen until then.
    key_ran.clear();
    printed = Fixtures::CaptureConsole([] { Cbuf_Run(); });
    return key_ran;
  }
  static std::string Console(const std::string& commands) { return Fixtures::RunCommands(commands); }
  // The release is needed: a second press without one counts as auto-repeat, which most keys
  // ignore.
  static void Tap(int key) {
    Key_Handle(key, true);
    Key_Handle(key, false);
  }
  static void Type(const std::string& text) {
    // The cast keeps characters above 127 from becoming negative key numbers where char is signed.
    for (char c : text) Tap(static_cast<unsigned char>(c));
  }
  // Cuts the line at the cursor, so text to the right of it is not returned. The prompt is
  // included: an empty line reads as "]".
  static std::string EditLine() { return std::string(key_lines[key_editline], static_cast<size_t>(key_linepos)); }

  static inline std::string printed;  // what the last Ran printed
};

TEST_F(Keys, BindCommandMessages) {
  EXPECT_EQ("bind <key> [command] : attach a command to a key\n", Console("bind\n"));
  // A command of several words has to be quoted. A third argument gives the usage text instead of
  // being joined on.
  EXPECT_EQ("bind <key> [command] : attach a command to a key\n", Console("bind q \"echo a\" extra\n"));
  EXPECT_EQ("\"nokey\" isn't a valid key\n", Console("bind nokey \"echo a\"\n"));
  EXPECT_EQ("\"q\" is not bound\n", Console("bind q\n"));
  EXPECT_EQ("", Console("bind q \"echo a\"\n"));
  EXPECT_EQ("\"q\" = \"echo a\"\n", Console("bind q\n"));
  EXPECT_EQ("\"Q\" is not bound\n", Console("bind Q\n"));  // a single character is taken as typed
  EXPECT_EQ("\"tab\" is not bound\n", Console("bind tab\n"));
  Console("bind TAB probe\n");
  // Both spellings find the same key, and the reply repeats the name as it was typed.
  EXPECT_EQ("\"tab\" = \"probe\"\n", Console("bind tab\n"));
}

TEST_F(Keys, UnbindLeavesAnEmptyBinding) {
  EXPECT_EQ("unbind <key> : remove commands from a key\n", Console("unbind\n"));
  EXPECT_EQ("unbind <key> : remove commands from a key\n", Console("unbind q w\n"));
  EXPECT_EQ("\"nokey\" isn't a valid key\n", Console("unbind nokey\n"));
  Console("bind q \"echo a\"\nunbind q\n");
  EXPECT_EQ("\"q\" = \"\"\n", Console("bind q\n"));
  // Null and empty text differ: a key that was never bound holds null and prints as not bound,
  // while an unbound one holds "" and prints as = "". Code that reads key_bindings has to expect
  // both.
  ASSERT_NE(nullptr, key_bindings[int{'q'}]);
  EXPECT_STREQ("", key_bindings[int{'q'}]);
}

TEST_F(Keys, UnbindallEmptiesOnlyBoundKeys) {
  Console("bind a probe\nbind MOUSE2 \"+probe\"\nunbindall\n");
  EXPECT_STREQ("", key_bindings[int{'a'}]);
  EXPECT_STREQ("", key_bindings[KEY_MOUSE2]);
  // Keys without a binding stay null; they are not given an empty text.
  EXPECT_EQ(nullptr, key_bindings[int{'b'}]);
  EXPECT_EQ(nullptr, key_bindings[KEY_MOUSE1]);
}

TEST_F(Keys, BindOutsideTheKeysDoesNothing) {
  Key_Bind(-1, "probe");
  // KEY_COUNT is one past the last key, so this and -1 test both ends of the range.
  Key_Bind(KEY_COUNT, "probe");
  Key_Handle(-5, true);
  Key_Handle(KEY_COUNT, true);
  EXPECT_EQ("", Ran());
}

// A binding that starts with + is a button: the press queues it with the key number, 119 for w,
// and the release queues the same name with - in front. The release must reach the game even when
// the target has changed in between, or the button would stay held.
TEST_F(Keys, HeldButtonQueuesOncePressAndReleaseEvenAfterTheConsoleOpened) {
  Console("bind w +probe\n");
  Key_Handle('w', true);
  Key_Handle('w', true);  // auto-repeat
  Key_Handle('w', true);
  EXPECT_EQ("+probe 119\n", Ran());
  key_target = KT_CONSOLE;
  Key_Handle('w', false);
  EXPECT_EQ("-probe 119\n", Ran());
  EXPECT_EQ("]", EditLine());
}

TEST_F(Keys, BackspaceAndPauseRepeat) {
  Console("bind PAUSE probe\n");
  Key_Handle(KEY_PAUSE, true);
  Key_Handle(KEY_PAUSE, true);
  EXPECT_EQ("probe\nprobe\n", Ran());
  key_target = KT_CONSOLE;
  Type("abc");
  // Two presses with no release between them remove two characters, so "abc" becomes "a".
  Key_Handle(KEY_BACKSPACE, true);
  Key_Handle(KEY_BACKSPACE, true);
  EXPECT_EQ("]a", EditLine());
  Key_Handle('x', true);
  Key_Handle('x', true);  // other keys do not repeat in the console either
  EXPECT_EQ("]ax", EditLine());
}

TEST_F(Keys, ReleasingAKeyAlsoReleasesItsShiftedBinding) {
  Console("bind 1 +other\nbind ! +probe\n");
  Key_Handle(KEY_SHIFT, true);
  Key_Handle('1', true);
  EXPECT_EQ("+other 49\n", Ran());  // the press runs the unshifted key's binding
  Key_Handle('1', false);
  // The release cannot tell whether shift was held at the press, so it queues the - command of
  // both bindings. Both carry 49, the key that was let go, and not the number of "!".
  EXPECT_EQ("-other 49\n-probe 49\n", Ran());
  Key_Handle(KEY_SHIFT, false);
  EXPECT_FALSE(key_shiftdown);
}

// The grave key is not typed into the edit line, so its binding can close the console again. Shift
// makes no difference here: the binding of ~ is not run.
TEST_F(Keys, GraveKeyInTheConsoleRunsItsBinding) {
  Console("bind ` \"probe grave\"\nbind ~ \"probe tilde\"\n");
  key_target = KT_CONSOLE;
  Tap('`');
  Key_Handle(KEY_SHIFT, true);
  Tap('`');
  EXPECT_EQ("probe grave\nprobe grave\n", Ran());
  EXPECT_EQ("]", EditLine());
}

TEST_F(Keys, UnboundMouseButtonIsReported) {
  const std::string out = Fixtures::CaptureConsole([] { Key_Handle(KEY_MOUSE1, true); });
  EXPECT_EQ("MOUSE1 is unbound, hit F4 to set.\n", out);
  Key_Handle(KEY_MOUSE1, false);
  // Keys below the mouse buttons are not reported.
  EXPECT_EQ("", Fixtures::CaptureConsole([] { Tap('z'); }));
}

TEST_F(Keys, AnEmptyBindingIsNotReportedButQueuesAnEmptyLine) {
  Console("unbind MOUSE1\n");
  const int before = Cbuf_Size();
  const std::string out = Fixtures::CaptureConsole([] { Key_Handle(KEY_MOUSE1, true); });
  EXPECT_EQ("", out);
  // The one added byte is the line end that follows a binding's text, here after no text at all.
  EXPECT_EQ(before + 1, Cbuf_Size());
  EXPECT_EQ("", Ran());
  EXPECT_EQ("", printed);
}

TEST_F(Keys, ACapturedKeyIsOnlyRemembered) {
  Console("bind y probe\n");
  key_count = -1;  // the screen's yes/no prompt waits for one key
  Key_Handle('y', true);
  EXPECT_EQ('y', key_lastpress);
  // The press raised the count from -1 to 0, which ends the capture, so the next tap of the key
  // runs its binding again.
  EXPECT_EQ(0, key_count);
  EXPECT_EQ("", Ran());
  Key_Handle('y', false);
  Tap('y');
  EXPECT_EQ("probe\n", Ran());
}

TEST_F(Keys, GameKeysRunBindingsUnlessTheConsoleIsForcedDown) {
  Console("bind w probe\nbind F1 \"probe help\"\n");
  Tap('w');
  EXPECT_EQ("probe\n", Ran());
  // With the console forced down, w is typed into the edit line instead of running its binding,
  // while F1 still runs its own.
  console_forced = true;
  Tap('w');
  Tap(KEY_F1);
  EXPECT_EQ("probe help\n", Ran());
  EXPECT_EQ("]w", EditLine());
}

TEST_F(Keys, EscapeTogglesTheMenuAndCannotBeRebound) {
  Console("bind ESCAPE probe\n");
  Tap(KEY_ESCAPE);
  key_target = KT_CONSOLE;
  Tap(KEY_ESCAPE);
  EXPECT_EQ(2, menu_toggles);
  // With the menu open, Escape goes to the menu's key hook and the toggle count stays at 2. The
  // list holds one entry, so the release is not passed on.
  key_target = KT_MENU;
  Tap(KEY_ESCAPE);
  EXPECT_EQ(std::vector<int>{KEY_ESCAPE}, menu_keys);
  EXPECT_EQ("", Ran());
}

TEST_F(Keys, TheMenuTakesKeysButFunctionKeysRunTheirBindings) {
  Console("bind F2 \"probe save\"\nbind x probe\n");
  key_target = KT_MENU;
  // This is F2, which has to be missing from the keys the menu receives.
  Tap(KEY_F1 + 1);
  Tap('x');
  Key_Handle(KEY_SHIFT, true);
  Tap('x');
  Tap(KEY_DOWNARROW);
  EXPECT_EQ("probe save\n", Ran());
  // The menu sees presses only, with shift already applied: SHIFT arrives as a key of its own and
  // turns the next x into X.
  EXPECT_EQ((std::vector<int>{'x', KEY_SHIFT, 'X', KEY_DOWNARROW}), menu_keys);
}

TEST_F(Keys, ConsoleKeysDuringADemoToggleTheMenu) {
  Console("bind w probe\nbind TAB probe\nbind CTRL \"probe fire\"\n");
  demo_playing = true;
  Tap('w');
  Tap(KEY_TAB);
  Tap(KEY_CTRL);
  // w and TAB each open the menu in place of their bindings. CTRL is not taken as a console key,
  // so it still runs its command.
  EXPECT_EQ(2, menu_toggles);
  EXPECT_EQ("probe fire\n", Ran());
}

TEST_F(Keys, ConsoleLineIsQueuedPrintedAndStartsANewLine) {
  key_target = KT_CONSOLE;
  // While disconnected, Enter also asks for a screen update. The second line is sent with this
  // off, and the count stays at 1.
  client_disconnected = true;
  Type("probe one");
  std::string out = Fixtures::CaptureConsole([] { Tap(KEY_ENTER); });
  // The printed line keeps its prompt, but the queued command does not.
  EXPECT_EQ("]probe one\n", out);
  EXPECT_EQ(1, key_editline);
  EXPECT_EQ(1, key_historyline);
  EXPECT_EQ("]", EditLine());
  EXPECT_EQ(1, screen_updates);
  EXPECT_EQ("probe one\n", Ran());
  // Text after the cursor is cut when the line is sent.
  client_disconnected = false;
  Type("probe xyz");
  // Backspace makes it "probe xy", the left arrow then puts the cursor before the y, and Enter
  // cuts there, leaving "probe x".
  Tap(KEY_BACKSPACE);
  Tap(KEY_LEFTARROW);
  Tap(KEY_ENTER);
  EXPECT_EQ("probe x\n", Ran());
  EXPECT_EQ(1, screen_updates);
}

TEST_F(Keys, ShiftTypesShiftedCharacters) {
  key_target = KT_CONSOLE;
  Key_Handle(KEY_SHIFT, true);
  // The key numbers sent are the unshifted ones; the held shift key turns 1 into !, ; into : and /
  // into ?.
  Type("a1;/");
  Key_Handle(KEY_SHIFT, false);
  Type("b");
  EXPECT_EQ("]A!:?b", EditLine());
}

TEST_F(Keys, EditLineStopsAtItsLength) {
  key_target = KT_CONSOLE;
  for (int i = 0; i < 300; ++i) Key_ConsoleInput('x');
  // The prompt takes the first place and the last byte stays free for the closing zero, so the
  // line takes KEY_LINESIZE - 2 typed characters and drops the rest.
  EXPECT_EQ(KEY_LINESIZE - 1, key_linepos);
  EXPECT_EQ(0, key_lines[key_editline][KEY_LINESIZE - 1]);
  Key_ConsoleInput(KEY_ENTER);
  // Empties the buffer so that the long line does not run in a later test.
  Ran();
}

TEST_F(Keys, UpArrowOnAFreshConsoleKeepsTheEmptyLine) {
  key_target = KT_CONSOLE;
  // With no lines entered, the walk back finds nothing to show. The prompt must stay and the
  // cursor must remain just after it.
  Tap(KEY_UPARROW);
  EXPECT_EQ("]", EditLine());
  EXPECT_EQ(1, key_linepos);
  Tap(KEY_DOWNARROW);
  EXPECT_EQ("]", EditLine());
}

TEST_F(Keys, HistoryWalksBackAndForthOverEnteredLines) {
  key_target = KT_CONSOLE;
  for (const char* line : {"probe a", "", "probe b"}) {
    Type(line);
    Tap(KEY_ENTER);
  }
  // Runs the entered lines now, so the last check sees only the line recalled from the history.
  Ran();
  // A line not yet entered is not kept: walking up replaces it, and coming back down gives an
  // empty line, not this text.
  Type("draft");
  Tap(KEY_UPARROW);
  EXPECT_EQ("]probe b", EditLine());
  Tap(KEY_UPARROW);  // the empty line is skipped
  EXPECT_EQ("]probe a", EditLine());
  Tap(KEY_UPARROW);  // nothing older: the unused line after the edit line
  EXPECT_EQ("]", EditLine());
  Tap(KEY_DOWNARROW);
  EXPECT_EQ("]probe a", EditLine());
  Tap(KEY_DOWNARROW);
  EXPECT_EQ("]probe b", EditLine());
  Tap(KEY_DOWNARROW);  // back at the edit line: empty again
  EXPECT_EQ("]", EditLine());
  Tap(KEY_DOWNARROW);
  EXPECT_EQ("]", EditLine());
  // A recalled line can be sent as it stands, just as if it had been typed.
  Tap(KEY_UPARROW);
  Tap(KEY_ENTER);
  EXPECT_EQ("probe b\n", Ran());
}

TEST_F(Keys, TabCompletesCommandsThenVariables) {
  key_target = KT_CONSOLE;
  Type("unbinda");
  Tap(KEY_TAB);
  // A completed name gets a blank after it, ready for an argument. "unbinda" is long enough to
  // leave out unbind, which also starts with "unbind".
  EXPECT_EQ("]unbindall ", EditLine());
  Key_ClearEditLine();
  Type("keytest_sp");
  Tap(KEY_TAB);
  EXPECT_EQ("]keytest_speed ", EditLine());
  Key_ClearEditLine();
  Type("zzznothing");
  Tap(KEY_TAB);
  EXPECT_EQ("]zzznothing", EditLine());
  Key_ClearEditLine();
  // An empty start would fit every name, so Tab on a bare prompt has to complete nothing.
  Tap(KEY_TAB);
  EXPECT_EQ("]", EditLine());
}

TEST_F(Keys, ScrollingStaysWithinTheRing) {
  screen_height = 480;  // 60 rows of text
  // Text rows are 8 pixels high, so 480 gives 60 rows. A ring of 431 lines could then scroll back
  // 431 - 60 - 1 = 370 at most.
  const int most = con_lines - 60 - 1;
  Key_ConsoleInput(KEY_PGUP);
  EXPECT_EQ(2, con_scrollback);
  Key_ConsoleInput(KEY_MWHEELUP);
  EXPECT_EQ(4, con_scrollback);
  // Each key moves 2 lines, so three steps down from 4 would give -2; the value stops at 0.
  Key_ConsoleInput(KEY_PGDN);
  Key_ConsoleInput(KEY_MWHEELDOWN);
  Key_ConsoleInput(KEY_PGDN);
  EXPECT_EQ(0, con_scrollback);
  Key_ConsoleInput(KEY_HOME);
  EXPECT_EQ(most, con_scrollback);
  Key_ConsoleInput(KEY_PGUP);
  EXPECT_EQ(most, con_scrollback);
  Key_ConsoleInput(KEY_END);
  EXPECT_EQ(0, con_scrollback);
  // A screen taller than the ring holds never scrolls back.
  screen_height = (con_lines + 10) * 8;
  // Here the furthest scroll works out as con_lines - (con_lines + 10) - 1 = -11, which must be
  // raised to 0.
  Key_ConsoleInput(KEY_HOME);
  EXPECT_EQ(0, con_scrollback);
  Key_ConsoleInput(KEY_PGUP);
  EXPECT_EQ(0, con_scrollback);
}

TEST_F(Keys, ChatLineSaysAndStopsAt31Characters) {
  key_target = KT_MESSAGE;
  // Bound to show that chat typing goes into the message and does not run bindings.
  Console("bind x probe\n");
  Type(std::string(40, 'x'));
  EXPECT_EQ(KEY_CHATMAX, key_chatlength);
  Tap(KEY_ENTER);
  EXPECT_EQ("say " + std::string(31, 'x') + "\n", Ran());
  EXPECT_EQ(KT_GAME, key_target);
  EXPECT_EQ(0, key_chatlength);
  EXPECT_STREQ("", key_chattext);
}

TEST_F(Keys, TeamChatEditingAndEscape) {
  con_teamchat = true;
  key_target = KT_MESSAGE;
  Key_Handle(KEY_SHIFT, true);
  Type("h");
  Key_Handle(KEY_SHIFT, false);
  // Without the quote the text is "Hello; probex", and the backspace removes the x. The arrow key
  // adds nothing. The semicolon must stay part of the message: if it split the line, probe would
  // run as a second command.
  Type("ello; probe\"x");  // a quote would end the said text early: not taken
  Tap(KEY_BACKSPACE);
  Tap(KEY_UPARROW);
  EXPECT_STREQ("Hello; probe", key_chattext);
  Tap(KEY_ENTER);
  EXPECT_EQ("say_team Hello; probe\n", Ran());
  key_target = KT_MESSAGE;
  Type("gone");
  // Escape drops the message and returns to the game without queueing a say command.
  Tap(KEY_ESCAPE);
  EXPECT_EQ(KT_GAME, key_target);
  EXPECT_STREQ("", key_chattext);
  EXPECT_EQ("", Ran());
}

TEST_F(Keys, ReleaseAllClearsDownFlagsAndRepeats) {
  Key_Handle('w', true);
  Key_Handle('w', true);
  EXPECT_TRUE(key_down[int{'w'}]);
  // The count includes the first press, so 2 means one press and one repeat.
  EXPECT_EQ(2, key_repeats[int{'w'}]);
  Key_ReleaseAll();
  EXPECT_FALSE(key_down[int{'w'}]);
  EXPECT_EQ(0, key_repeats[int{'w'}]);
}

TEST_F(Keys, RebindingReplacesTheText) {
  Key_Bind('r', "probe one");
  // The new text is the very one being replaced, so Key_Bind has to copy it before it lets the old
  // text go.
  Key_Bind('r', key_bindings[int{'r'}]);  // its own text
  EXPECT_STREQ("probe one", key_bindings[int{'r'}]);
  Key_Bind('r', "probe two");
  Tap('r');
  EXPECT_EQ("probe two\n", Ran());
}

// --- saving and reading back -----------------------------------------------------------

TCvar keytest_archived = {"keytest_archived", "5", true};

// The temporary game folder is a member, so each test gets a new one, and it exists before SetUp
// points the file code at it.
class KeyConfig : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    if (!Cvar_Lookup(keytest_archived.name)) Cvar_RegisterVariable(keytest_archived);
  }
  void SetUp() override {
    Fixtures::StartFiles(game.base);
    Key_Setup();
  }
  // These globals outlive the test. Resetting them here also covers a test that a failed ASSERT
  // ends early.
  void TearDown() override {
    host_ready = false;
    sys_dedicated = false;
  }
  std::string SaveBindings() {
    const std::string path = game.game + "/bindings.cfg";
    int file = Text_Open(path.c_str(), "w");
    // This has to be EXPECT: the ASSERT macros return without a value, which a function returning
    // a string does not allow.
    EXPECT_GE(file, 0);
    Key_SaveBindings(file);
    // Closed before the file is read back, so that all of its text has been written out.
    Text_Close(&file);
    return Fixtures::ReadFile(path);
  }
  Fixtures::TTempGame game;
};

TEST_F(KeyConfig, SavedInKeyOrderWithoutEmptyBindings) {
  // Bound out of order on purpose: the file follows the key numbers, from TAB at 9 to PAUSE at
  // 255. x holds an empty text after unbind and gets no line.
  Fixtures::RunCommands(
      "bind MOUSE1 +attack\nbind a +moveleft\nbind TAB +showscores\nbind x \"echo x\"\nunbind x\n"
      "bind SPACE +jump\nbind PAUSE pause\nbind ` toggleconsole\n");
  EXPECT_EQ(
      "bind \"TAB\" \"+showscores\"\n"
      "bind \"SPACE\" \"+jump\"\n"
      "bind \"`\" \"toggleconsole\"\n"
      "bind \"a\" \"+moveleft\"\n"
      "bind \"MOUSE1\" \"+attack\"\n"
      "bind \"PAUSE\" \"pause\"\n",
      SaveBindings());
}

TEST_F(KeyConfig, UnreadableLinesAreLeftOut) {
  Key_Bind(1, "echo no name");             // "<UNKNOWN KEYNUM>" would not read back
  Key_Bind('"', "echo quote");             // its name cannot stand in quotes
  Key_Bind('q', "echo \"quoted\"\nnext");  // only the bind command keeps quotes out
  // Of the three bindings only q is written. Its inner quotes and line break are dropped, which
  // joins "quoted" and "next", because either would break the line when it is read back.
  EXPECT_EQ("bind \"q\" \"echo quotednext\"\n", SaveBindings());
}

TEST_F(KeyConfig, ConfigHoldsBindingsBeforeVariablesAndReadsBack) {
  Fixtures::RunCommands(
      "bind w +forward\nbind SEMICOLON \"say a, b; echo c\"\nbind , \"impulse 10\"\nbind ' \"echo it's\"\n"
      "bind F12 screenshot\n");
  // Set just for the save. The dedicated flag must be off, since a dedicated program writes no
  // config.cfg.
  host_ready = true;
  sys_dedicated = false;
  Host_SaveConfig();
  host_ready = false;
  const std::string text = Fixtures::ReadFile(game.game + "/config.cfg");
  const size_t binding = text.find("bind \"w\" \"+forward\"\n");
  const size_t variable = text.find("keytest_archived \"5\"\n");
  ASSERT_NE(std::string::npos, binding) << text;
  ASSERT_NE(std::string::npos, variable) << text;
  EXPECT_LT(binding, variable);
  EXPECT_TRUE(Has(text, "bind \",\" \"impulse 10\"\n")) << text;  // commas stay commas

  // Clears the bindings in memory, so the ones checked below can only come from the file.
  Key_Setup();
  const std::string out = Fixtures::RunCommands("exec config.cfg\n");
  EXPECT_FALSE(Has(out, "isn't a valid key")) << out;
  EXPECT_FALSE(Has(out, "bind <key>")) << out;
  EXPECT_STREQ("+forward", key_bindings[int{'w'}]);
  // Bound by the name SEMICOLON, as a bare ; would separate commands. The semicolon inside the
  // text survives as well, because the saved text stands in quotes.
  EXPECT_STREQ("say a, b; echo c", key_bindings[int{';'}]);
  EXPECT_STREQ("impulse 10", key_bindings[int{','}]);
  EXPECT_STREQ("echo it's", key_bindings[int{'\''}]);
  EXPECT_STREQ("screenshot", key_bindings[KEY_F12]);
}

// --- the dedicated program ---------------------------------------------------------------

TEST(KeysProgram, BindRebindPrintAndUnbind) {
  Fixtures::TTempGame game;
  const TProcessResult result = Fixtures::RunEngine(game, {},
                                                    "bind k \"echo first\"\n"
                                                    "bind k\n"
                                                    "bind K \"echo upper\"\n"
                                                    "bind k \"echo second\"\n"
                                                    "bind k\n"
                                                    "unbind k\n"
                                                    "bind k\n"
                                                    "bind MOUSE1\n"
                                                    "bind nokey x\n"
                                                    "bind k a b\n"
                                                    "unbindall\n");
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  const std::string& out = result.out;
  const size_t first = out.find("\"k\" = \"echo first\"\n");
  const size_t second = out.find("\"k\" = \"echo second\"\n");
  const size_t empty = out.find("\"k\" = \"\"\n");
  ASSERT_NE(std::string::npos, first) << out;
  ASSERT_NE(std::string::npos, second) << out;
  ASSERT_NE(std::string::npos, empty) << out;
  // The order of the replies shows that each bind and the unbind took effect in turn. Binding K in
  // between must not change k.
  EXPECT_LT(first, second);
  EXPECT_LT(second, empty);
  EXPECT_TRUE(Has(out, "\"MOUSE1\" is not bound\n")) << out;
  EXPECT_TRUE(Has(out, "\"nokey\" isn't a valid key\n")) << out;
  EXPECT_TRUE(Has(out, "bind <key> [command] : attach a command to a key\n")) << out;
  EXPECT_FALSE(Has(out, "Unknown command")) << out;
  EXPECT_FALSE(Fixtures::FileExists(game.game + "/config.cfg"));  // a dedicated server writes none
}

TEST(KeysProgram, DemoGameDefaultBindingsLoad) {
  const std::string pak = Fixtures::ReadFile(TestPaths::GameDataDir() + "/xa1/pak0.pak");
  if (pak.empty()) GTEST_SKIP() << "demo game not built";
  Fixtures::TTempGame game;
  // The pak is copied into a temporary game, so the run does not touch the built data.
  game.Write("pak0.pak", pak);
  const TProcessResult result =
      Fixtures::RunEngine(game, {"-noudp", "-noipx"}, "bind w\nbind `\nbind ESCAPE\nbind F10\n", 60.0);
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  const std::string& out = result.out;
  EXPECT_TRUE(Has(out, "execing default.cfg")) << out;
  // Just these three names are checked; another unknown command in the output does not fail the
  // test.
  for (const char* command : {"bind", "unbind", "unbindall"})
    EXPECT_FALSE(Has(out, std::string("Unknown command \"") + command + "\"")) << out;
  // These replies to the bind commands sent as input show that the pak's default.cfg was run and
  // its bindings were stored.
  EXPECT_TRUE(Has(out, "\"w\" = \"+forward\"\n")) << out;
  EXPECT_TRUE(Has(out, "\"`\" = \"toggleconsole\"\n")) << out;
  EXPECT_TRUE(Has(out, "\"ESCAPE\" = \"togglemenu\"\n")) << out;
  EXPECT_TRUE(Has(out, "\"F10\" = \"quit\"\n")) << out;
}

}  // namespace
