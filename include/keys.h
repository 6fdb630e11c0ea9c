// Keys and bindings: every press and release of the keyboard, mouse buttons,
// wheel and joystick buttons arrives here as a key number with a down flag
// and goes to the console's edit line, the chat line, the menus or the
// command bound to the key. Bindings are written to config.cfg at shutdown.
//
// What the routing needs from the menus, the screen and the client goes
// through key_hooks, whose entries do nothing (or answer false) until the
// presentation modules install theirs.
#pragma once

constexpr int KEY_COUNT = 256;
constexpr int KEY_EDITLINES = 32;     // console lines kept, the edit line among them
constexpr int KEY_LINESIZE = 256;     // characters per line, prompt and terminator included
constexpr int KEY_CHATMAX = 31;       // characters the chat line holds
constexpr char KEY_PROMPT = ']';

// Key numbers. Printable keys are their lower-case character (32..126).
enum : int {
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_ESCAPE = 27,
  KEY_SPACE = 32,
  KEY_BACKSPACE = 127,
  KEY_UPARROW = 128,
  KEY_DOWNARROW = 129,
  KEY_LEFTARROW = 130,
  KEY_RIGHTARROW = 131,
  KEY_ALT = 132,
  KEY_CTRL = 133,
  KEY_SHIFT = 134,
  KEY_F1 = 135,  // .. KEY_F1 + 11
  KEY_F12 = 146,
  KEY_INS = 147,
  KEY_DEL = 148,
  KEY_PGDN = 149,
  KEY_PGUP = 150,
  KEY_HOME = 151,
  KEY_END = 152,
  KEY_MOUSE1 = 200,  // from here on an unbound press is reported
  KEY_MOUSE2 = 201,
  KEY_MOUSE3 = 202,
  KEY_JOY1 = 203,  // .. KEY_JOY1 + 3
  KEY_AUX1 = 207,  // .. KEY_AUX1 + 31
  KEY_MWHEELUP = 239,
  KEY_MWHEELDOWN = 240,
  KEY_PAUSE = 255,
};

// Where keyboard input goes.
enum TKeyTarget : int {
  KT_GAME = 0,
  KT_CONSOLE = 1,
  KT_MESSAGE = 2,  // the chat line
  KT_MENU = 3,
};
extern TKeyTarget key_target;

// Key state.
extern bool key_down[KEY_COUNT];
extern int key_repeats[KEY_COUNT];
extern int key_lastpress;  // the last key pressed or released
// Counts key events; the screen's modal prompt sets it negative so that the
// next key is only captured (key_lastpress) and not routed.
extern int key_count;
extern bool key_shiftdown;

// Bindings: null for an unbound key, "" after `unbind`; zone copies.
extern char* key_bindings[KEY_COUNT];

// Console edit lines, each starting with the prompt. The edit line is
// key_lines[key_editline]; what follows the cursor is ignored (cut when the
// line is drawn or sent).
extern char key_lines[KEY_EDITLINES][KEY_LINESIZE];
extern int key_editline;
extern int key_historyline;
extern int key_linepos;  // cursor, at least 1

// The chat line (team chat or not is the console's con_teamchat).
extern char key_chattext[KEY_CHATMAX + 1];
extern int key_chatlength;

// What the routing asks of the menus, the screen and the client.
struct TKeyHooks {
  void (*togglemenu)();      // ESCAPE in the game or console; console keys during a demo
  void (*menukey)(int key);  // a key while the menu has the input
  void (*updatescreen)();    // a console line entered while disconnected
  bool (*consoleforced)();   // the screen holds the console down (nothing to show)
  bool (*demoplaying)();
  bool (*disconnected)();    // the client has no connection
  int (*screenheight)();     // pixels; 0 without video
};
extern TKeyHooks key_hooks;
// Puts back the entries that do nothing.
void Key_ResetHooks();

// Brings the keys to their start state (no bindings, nothing down, empty
// edit and chat lines, input to the game) and registers bind, unbind and
// unbindall; also tells the server where keyboard input goes.
void Key_Setup();

// The key routing for one press (down) or release.
void Key_Handle(int key, bool down);
// Clears every down flag and repeat count.
void Key_ReleaseAll();

// A key name: one character as typed ("A" is 65), else a table name in any
// case; -1 for an empty or unknown name.
int Key_NumberOf(const char* text);
// The name of a key number (printable keys are their character); "<KEY NOT
// FOUND>" for -1, "<UNKNOWN KEYNUM>" for one without a name. Static texts.
const char* Key_NameOf(int key);
// Replaces a key's binding (-1 and other numbers outside 0..255 do nothing).
void Key_Bind(int key, const char* text);
// Writes `bind "name" "binding"` for every key with a non-empty binding, in
// key order, to a text file (Text_Open), byte for byte. Keys whose name would
// not read back are left out; quotes and line ends in a binding are dropped.
void Key_SaveBindings(int textfile);

// The line editors, given the key after shifting.
void Key_ConsoleInput(int key);
void Key_ChatInput(int key);
// Empties the edit line (the console does this when it closes).
void Key_ClearEditLine();
