// Keys and bindings: routes each key event to the console's edit line, the
// chat line, the menus or the command bound to the key.
#include "keys.h"

#include <array>
#include <cstdint>
#include <string>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "server.h"
#include "sys.h"
#include "zone.h"

TKeyTarget key_target = KT_GAME;
bool key_down[KEY_COUNT];
int key_repeats[KEY_COUNT];
int key_lastpress = 0;
int key_count = 0;
bool key_shiftdown = false;
char* key_bindings[KEY_COUNT];
char key_lines[KEY_EDITLINES][KEY_LINESIZE];
int key_editline = 0;
int key_historyline = 0;
int key_linepos = 1;
char key_chattext[KEY_CHATMAX + 1];
int key_chatlength = 0;

namespace {

// --- tables -----------------------------------------------------------------------

constexpr int KEY_NAMESIZE = 12;
using TKeyNameText = std::array<char, KEY_NAMESIZE>;

// A named key, or a numbered family of them ({"F", KEY_F1, 12} is F1..F12).
struct TKeyNameEntry {
  const char* name;
  int number;
  int count;
};
constexpr TKeyNameEntry key_nameentries[] = {
    {"TAB", KEY_TAB, 1},
    {"ENTER", KEY_ENTER, 1},
    {"ESCAPE", KEY_ESCAPE, 1},
    {"SPACE", KEY_SPACE, 1},
    {"BACKSPACE", KEY_BACKSPACE, 1},
    {"UPARROW", KEY_UPARROW, 1},
    {"DOWNARROW", KEY_DOWNARROW, 1},
    {"LEFTARROW", KEY_LEFTARROW, 1},
    {"RIGHTARROW", KEY_RIGHTARROW, 1},
    {"ALT", KEY_ALT, 1},
    {"CTRL", KEY_CTRL, 1},
    {"SHIFT", KEY_SHIFT, 1},
    {"F", KEY_F1, 12},
    {"INS", KEY_INS, 1},
    {"DEL", KEY_DEL, 1},
    {"PGDN", KEY_PGDN, 1},
    {"PGUP", KEY_PGUP, 1},
    {"HOME", KEY_HOME, 1},
    {"END", KEY_END, 1},
    {"MOUSE", KEY_MOUSE1, 3},
    {"JOY", KEY_JOY1, 4},
    {"AUX", KEY_AUX1, 32},
    {"PAUSE", KEY_PAUSE, 1},
    {"MWHEELUP", KEY_MWHEELUP, 1},
    {"MWHEELDOWN", KEY_MWHEELDOWN, 1},
    {"SEMICOLON", ';', 1},
};

constexpr TKeyNameText MakeName(const char* base, int suffix) {
  TKeyNameText text{};
  int n = 0;
  for (; base[n] != 0; ++n) text[n] = base[n];
  if (suffix >= 10) text[n++] = static_cast<char>('0' + suffix / 10);
  if (suffix > 0) text[n++] = static_cast<char>('0' + suffix % 10);
  return text;
}

// The table's name of each key number ("" for none).
constexpr std::array<TKeyNameText, KEY_COUNT> BuildTableNames() {
  std::array<TKeyNameText, KEY_COUNT> names{};
  for (const TKeyNameEntry& entry : key_nameentries)
    for (int i = 0; i < entry.count; ++i) names[entry.number + i] = MakeName(entry.name, entry.count > 1 ? i + 1 : 0);
  return names;
}
constexpr auto key_tablenames = BuildTableNames();

// Printable keys name themselves.
constexpr std::array<std::array<char, 2>, KEY_COUNT> BuildCharNames() {
  std::array<std::array<char, 2>, KEY_COUNT> names{};
  for (int k = 33; k <= 126; ++k) names[k] = {static_cast<char>(k), 0};
  return names;
}
constexpr auto key_charnames = BuildCharNames();

// Keys the console's line editor takes instead of running their binding.
constexpr std::array<bool, KEY_COUNT> BuildConsoleKeys() {
  std::array<bool, KEY_COUNT> keys{};
  for (int k = 32; k <= 127; ++k) keys[k] = k != '`' && k != '~';
  for (int k : {KEY_ENTER, KEY_TAB, KEY_LEFTARROW, KEY_RIGHTARROW, KEY_UPARROW, KEY_DOWNARROW, KEY_BACKSPACE,
                KEY_PGUP, KEY_PGDN, KEY_SHIFT, KEY_MWHEELUP, KEY_MWHEELDOWN})
    keys[k] = true;
  return keys;
}
constexpr auto key_consolekeys = BuildConsoleKeys();

// Keys whose bindings run while the menu is up.
constexpr std::array<bool, KEY_COUNT> BuildMenuKeys() {
  std::array<bool, KEY_COUNT> keys{};
  keys[KEY_ESCAPE] = true;
  for (int k = KEY_F1; k <= KEY_F12; ++k) keys[k] = true;
  return keys;
}
constexpr auto key_menukeys = BuildMenuKeys();

// What a key types with shift held.
constexpr std::array<uint8_t, KEY_COUNT> BuildShifts() {
  std::array<uint8_t, KEY_COUNT> shifts{};
  for (int k = 0; k < KEY_COUNT; ++k) shifts[k] = static_cast<uint8_t>(k);
  for (int k = 'a'; k <= 'z'; ++k) shifts[k] = static_cast<uint8_t>(k - 'a' + 'A');
  const char* pairs = "1!2@3#4$5%6^7&8*9(0)-_=+,<.>/?;:'\"[{]}`~\\|";
  for (const char* p = pairs; p[0] != 0; p += 2) shifts[static_cast<uint8_t>(p[0])] = static_cast<uint8_t>(p[1]);
  return shifts;
}
constexpr auto key_shifts = BuildShifts();

// --- hooks ------------------------------------------------------------------------

void NoMenu() {}
void NoMenuKey(int) {}
void NoScreen() {}
bool No() { return false; }
int NoHeight() { return 0; }

constexpr TKeyHooks kDefaultHooks = {
    .togglemenu = NoMenu,
    .menukey = NoMenuKey,
    .updatescreen = NoScreen,
    .consoleforced = No,
    .demoplaying = No,
    .disconnected = No,
    .screenheight = NoHeight,
};

// --- running bindings -------------------------------------------------------------

// A press runs the binding; a "+" binding gets the key number so that the
// release can be matched to it.
void QueuePress(const char* binding, int key) {
  if (binding == nullptr) return;
  std::string text = binding;
  if (binding[0] == '+') text += " " + std::to_string(key);
  text += '\n';
  Cbuf_AddText(text.c_str());
}

// A release undoes a "+" binding with the matching "-" command.
void QueueRelease(const char* binding, int key) {
  if (binding == nullptr || binding[0] != '+') return;
  const std::string text = "-" + std::string(binding + 1) + " " + std::to_string(key) + "\n";
  Cbuf_AddText(text.c_str());
}

// Whether a press runs the key's binding rather than editing a line.
bool RunsBinding(int key) {
  switch (key_target) {
    case KT_MENU: return key_menukeys[key];
    case KT_CONSOLE: return !key_consolekeys[key];
    case KT_GAME: return !key_hooks.consoleforced() || !key_consolekeys[key];
    default: return false;
  }
}

[[noreturn]] void BadTarget() { Sys_Fatal("Bad key_dest"); }

// ESCAPE cannot be rebound: it leaves chat, drives the menu or opens it.
void Escape() {
  switch (key_target) {
    case KT_MESSAGE: Key_ChatInput(KEY_ESCAPE); return;
    case KT_MENU: key_hooks.menukey(KEY_ESCAPE); return;
    case KT_GAME:
    case KT_CONSOLE: key_hooks.togglemenu(); return;
  }
  BadTarget();
}

void Edit(int key) {
  switch (key_target) {
    case KT_MESSAGE: Key_ChatInput(key); return;
    case KT_MENU: key_hooks.menukey(key); return;
    case KT_GAME:
    case KT_CONSOLE: Key_ConsoleInput(key); return;
  }
  BadTarget();
}

// --- the console's edit line ------------------------------------------------------

char* EditLine() { return key_lines[key_editline]; }

void ResetLine(int line) {
  key_lines[line][0] = KEY_PROMPT;
  key_lines[line][1] = 0;
}

bool EmptyLine(int line) { return key_lines[line][1] == 0; }

int NextLine(int line, int step) { return (line + step + KEY_EDITLINES) % KEY_EDITLINES; }

void UseHistoryLine(int line) {
  Str_Copy(EditLine(), key_lines[line], KEY_LINESIZE);
  key_linepos = Str_Length(EditLine());
}

void EnterLine() {
  char* line = EditLine();
  line[key_linepos] = 0;
  const std::string command = std::string(line + 1) + "\n";
  Cbuf_AddText(command.c_str());
  Con_Write("%s\n", line);
  key_editline = NextLine(key_editline, 1);
  key_historyline = key_editline;
  Key_ClearEditLine();
  if (key_hooks.disconnected()) key_hooks.updatescreen();
}

void CompleteLine() {
  char* line = EditLine();
  line[key_linepos] = 0;
  const char* name = Cmd_CompleteName(line + 1);
  if (name == nullptr) name = Cvar_CompleteName(line + 1);
  if (name == nullptr) return;
  const std::string completed = std::string(1, KEY_PROMPT) + name + " ";
  Str_Copy(line, completed.c_str(), KEY_LINESIZE);
  key_linepos = Str_Length(line);
}

void HistoryBack() {
  do {
    key_historyline = NextLine(key_historyline, -1);
  } while (key_historyline != key_editline && EmptyLine(key_historyline));
  if (key_historyline == key_editline) key_historyline = NextLine(key_editline, 1);
  UseHistoryLine(key_historyline);
}

void HistoryForward() {
  if (key_historyline == key_editline) return;
  do {
    key_historyline = NextLine(key_historyline, 1);
  } while (key_historyline != key_editline && EmptyLine(key_historyline));
  if (key_historyline == key_editline) {
    Key_ClearEditLine();
  } else {
    UseHistoryLine(key_historyline);
  }
}

// The farthest the console scrolls back. A screen taller than the ring gives
// 0, so the drawing never reaches lines not yet written.
int MostScrollback() {
  const int most = con_lines - key_hooks.screenheight() / 8 - 1;
  return most > 0 ? most : 0;
}

void ScrollTo(int lines) {
  const int most = MostScrollback();
  con_scrollback = lines < 0 ? 0 : lines > most ? most : lines;
}

// --- saving -------------------------------------------------------------------------

// A key is written only under a name that reads back as the same key, and
// without characters that would close the quotes or the line.
bool SavableName(int key) {
  const char* name = Key_NameOf(key);
  return Key_NumberOf(name) == key && !Str_HasChar(name, '"');
}

std::string QuotedText(const char* text) {
  std::string safe;
  for (const char* c = text; *c != 0; ++c)
    if (*c != '"' && *c != '\n' && *c != '\r') safe += *c;
  return safe;
}

// --- commands -----------------------------------------------------------------------

// The key an argument names, or -1 after saying it names none.
int ArgumentKey(const char* text) {
  const int key = Key_NumberOf(text);
  if (key < 0) Con_Write("\"%s\" isn't a valid key\n", text);
  return key;
}

void Key_Bind_f() {
  const int count = Cmd_ArgCount();
  if (count != 2 && count != 3) {
    Con_Write("bind <key> [command] : attach a command to a key\n");
    return;
  }
  const int key = ArgumentKey(Cmd_ArgText(1));
  if (key < 0) return;
  if (count == 3) {
    Key_Bind(key, Cmd_ArgText(2));
  } else if (key_bindings[key] != nullptr) {
    Con_Write("\"%s\" = \"%s\"\n", Cmd_ArgText(1), key_bindings[key]);
  } else {
    Con_Write("\"%s\" is not bound\n", Cmd_ArgText(1));
  }
}

void Key_Unbind_f() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("unbind <key> : remove commands from a key\n");
    return;
  }
  const int key = ArgumentKey(Cmd_ArgText(1));
  if (key >= 0) Key_Bind(key, "");
}

void Key_Unbindall_f() {
  for (int key = 0; key < KEY_COUNT; ++key)
    if (key_bindings[key] != nullptr) Key_Bind(key, "");
}

// The server's questions about the local user's input.
bool InputToGame() { return key_target == KT_GAME; }
bool InputToConsole() { return key_target == KT_CONSOLE; }
void SetInputToGame() { key_target = KT_GAME; }

}  // namespace

TKeyHooks key_hooks = kDefaultHooks;

void Key_ResetHooks() { key_hooks = kDefaultHooks; }

void Key_Setup() {
  for (int key = 0; key < KEY_COUNT; ++key) {
    if (key_bindings[key] != nullptr) Z_Free(key_bindings[key]);
    key_bindings[key] = nullptr;
  }
  Key_ReleaseAll();
  key_lastpress = 0;
  key_count = 0;
  key_shiftdown = false;
  key_target = KT_GAME;
  for (int line = 0; line < KEY_EDITLINES; ++line) ResetLine(line);
  key_editline = 0;
  key_historyline = 0;
  key_linepos = 1;
  key_chattext[0] = 0;
  key_chatlength = 0;
  sv_uihooks.inputtogame = InputToGame;
  sv_uihooks.inputtoconsole = InputToConsole;
  sv_uihooks.setinputtogame = SetInputToGame;
  if (Cmd_IsCommand("bind")) return;  // set up again (tests): the commands stay
  Cmd_AddCommand("bind", Key_Bind_f);
  Cmd_AddCommand("unbind", Key_Unbind_f);
  Cmd_AddCommand("unbindall", Key_Unbindall_f);
}

void Key_Handle(int key, bool down) {
  if (key < 0 || key >= KEY_COUNT) return;
  key_down[key] = down;
  if (!down) key_repeats[key] = 0;
  key_lastpress = key;
  if (++key_count <= 0) return;  // only captured for the screen's prompt
  if (down) {
    if (++key_repeats[key] > 1 && key != KEY_BACKSPACE && key != KEY_PAUSE) return;  // auto-repeat
    if (key >= KEY_MOUSE1 && key_bindings[key] == nullptr)
      Con_Write("%s is unbound, hit F4 to set.\n", Key_NameOf(key));
  }
  if (key == KEY_SHIFT) key_shiftdown = down;
  if (key == KEY_ESCAPE) {
    if (down) Escape();
    return;
  }
  // Releases always reach the bindings, wherever input went meanwhile, so a
  // held button is let go even after the console or menu opened.
  if (!down) {
    QueueRelease(key_bindings[key], key);
    const int shifted = key_shifts[key];
    if (shifted != key) QueueRelease(key_bindings[shifted], key);
    return;
  }
  if (key_target == KT_GAME && key_consolekeys[key] && key_hooks.demoplaying()) {
    key_hooks.togglemenu();
    return;
  }
  if (RunsBinding(key)) {
    QueuePress(key_bindings[key], key);
    return;
  }
  Edit(key_shiftdown ? key_shifts[key] : key);
}

void Key_ReleaseAll() {
  for (int key = 0; key < KEY_COUNT; ++key) {
    key_down[key] = false;
    key_repeats[key] = 0;
  }
}

int Key_NumberOf(const char* text) {
  if (text == nullptr || text[0] == 0) return -1;
  if (text[1] == 0) return static_cast<unsigned char>(text[0]);
  for (int key = 0; key < KEY_COUNT; ++key)
    if (key_tablenames[key][0] != 0 && Str_CaseCompare(text, key_tablenames[key].data()) == 0) return key;
  return -1;
}

const char* Key_NameOf(int key) {
  if (key == -1) return "<KEY NOT FOUND>";
  if (key < 0 || key >= KEY_COUNT) return "<UNKNOWN KEYNUM>";
  if (key_charnames[key][0] != 0) return key_charnames[key].data();
  if (key_tablenames[key][0] != 0) return key_tablenames[key].data();
  return "<UNKNOWN KEYNUM>";
}

void Key_Bind(int key, const char* text) {
  if (key < 0 || key >= KEY_COUNT) return;
  if (text == nullptr) text = "";
  // Copied before the old binding goes, in case text is that binding.
  const int size = Str_Length(text) + 1;
  char* copy = static_cast<char*>(Z_TagMalloc(size, 1));
  if (copy == nullptr) {  // a script binding too much is refused, not fatal
    Con_Write("No room for the binding of %s\n", Key_NameOf(key));
    return;
  }
  Str_Copy(copy, text, static_cast<size_t>(size));
  if (key_bindings[key] != nullptr) Z_Free(key_bindings[key]);
  key_bindings[key] = copy;
}

void Key_SaveBindings(int textfile) {
  // Written as they stand: the formatter would turn commas into periods.
  for (int key = 0; key < KEY_COUNT; ++key) {
    if (key_bindings[key] == nullptr || key_bindings[key][0] == 0 || !SavableName(key)) continue;
    const std::string line =
        std::string("bind \"") + Key_NameOf(key) + "\" \"" + QuotedText(key_bindings[key]) + "\"\n";
    File_Write(line.data(), 1, line.size(), textfile);
  }
}

void Key_ConsoleInput(int key) {
  switch (key) {
    case KEY_ENTER: EnterLine(); return;
    case KEY_TAB: CompleteLine(); return;
    case KEY_BACKSPACE:
    case KEY_LEFTARROW:
      if (key_linepos > 1) --key_linepos;
      return;
    case KEY_UPARROW: HistoryBack(); return;
    case KEY_DOWNARROW: HistoryForward(); return;
    case KEY_PGDN:
    case KEY_MWHEELDOWN: ScrollTo(con_scrollback - 2); return;
    case KEY_PGUP:
    case KEY_MWHEELUP: ScrollTo(con_scrollback + 2); return;
    case KEY_HOME: ScrollTo(MostScrollback()); return;
    case KEY_END: ScrollTo(0); return;
    default: break;
  }
  if (key < 32 || key > 126 || key_linepos > KEY_LINESIZE - 2) return;
  char* line = EditLine();
  line[key_linepos++] = static_cast<char>(key);
  line[key_linepos] = 0;
}

void Key_ChatInput(int key) {
  if (key == KEY_ENTER) {
    const std::string text = std::string(con_teamchat ? "say_team \"" : "say \"") + key_chattext + "\"\n";
    Cbuf_AddText(text.c_str());
    key = KEY_ESCAPE;
  }
  if (key == KEY_ESCAPE) {
    key_target = KT_GAME;
    key_chatlength = 0;
    key_chattext[0] = 0;
    return;
  }
  if (key == KEY_BACKSPACE) {
    if (key_chatlength > 0) key_chattext[--key_chatlength] = 0;
    return;
  }
  // A quote would end the said text early and let the rest run as commands.
  if (key < 32 || key > 126 || key == '"' || key_chatlength >= KEY_CHATMAX) return;
  key_chattext[key_chatlength++] = static_cast<char>(key);
  key_chattext[key_chatlength] = 0;
}

void Key_ClearEditLine() {
  ResetLine(key_editline);
  key_linepos = 1;
}
