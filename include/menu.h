// The menus: a small state machine drawn over the game or the console (main,
// single player with load and save, multiplayer with the network choice,
// address entry, server search and list, game options and player set-up,
// options with key customisation and the video page, help and quit). Every
// choice becomes console commands or variable changes. Menus receive keys
// while keyboard input goes to KT_MENU.
#pragma once

#include <cstddef>
#include <cstdint>

enum TMenuState : int {
  MENU_NONE = 0,
  MENU_MAIN = 1,
  MENU_SINGLEPLAYER = 2,
  MENU_LOAD = 3,
  MENU_SAVE = 4,
  MENU_MULTIPLAYER = 5,
  MENU_SETUP = 6,
  MENU_NET = 7,
  MENU_OPTIONS = 8,
  MENU_VIDEO = 9,
  MENU_KEYS = 10,
  MENU_HELP = 11,
  MENU_QUIT = 12,
  MENU_LANCONFIG = 15,
  MENU_GAMEOPTIONS = 16,
  MENU_SEARCH = 17,
  MENU_SERVERLIST = 18,
};
extern TMenuState menu_state;

constexpr int MENU_WIDTH = 320;         // menus are laid out on this width, centred
constexpr int MENU_SAVESLOTS = 12;
constexpr int MENU_COMMENTSIZE = 39;    // characters of a save slot's comment
constexpr int MENU_NAMESIZE = 15;       // host and player name fields
constexpr int MENU_PLAYERPIXELS = 4096;  // the player picture's translation buffer

// Registers togglemenu and the menu_* commands and installs the menu entries
// of the key, server and client hooks.
void M_Setup();
// Returns every menu to its start state: closed, cursors on their first
// items, nothing typed (M_Setup starts from here).
void M_Reset();
// The togglemenu command (also ESCAPE in the game or the console).
void M_Toggle();
// Draws the current menu over a faded screen (or the console background);
// the screen calls it every frame while keyboard input goes to the menus.
void M_DrawCurrent();
// A key while the menus have the input.
void M_HandleKey(int key);
// Opens the quit prompt (the `quit` command outside the console).
void M_OpenQuit();

// --- pieces with rules of their own ----------------------------------------------

// A cursor moved by `step` over 0..count-1 with wrap-around.
int M_WrapCursor(int cursor, int step, int count);
// A value moved by `step` wrapping over lo..hi (a step past hi lands on lo
// and one below lo on hi).
int M_WrapValue(int value, int step, int lo, int hi);
// A save slot's comment read from the file (false with "--- UNUSED SLOT ---"
// when the file cannot be opened): the second line, 39 characters at most,
// underscores shown as blanks. `out` holds MENU_COMMENTSIZE + 1 bytes.
bool M_ReadSaveComment(const char* path, char* out);
// The player set-up's colour translation: identity, except the shirt (16..31)
// and trousers (96..111) ranges become the ranges of the chosen colours
// (ranges above 127 reversed).
void M_BuildTranslation(uint8_t* table256, int top, int bottom);
// Whether the set-up menu's player picture fits the translation buffer
// (MENU_PLAYERPIXELS pixels); a larger one is refused, never overrun.
bool M_PlayerPictureFits(int width, int height);
// The quit prompt's message for a counter value (a fresh one each opening).
int M_QuitMessageIndex(unsigned counter);
constexpr int MENU_QUITMESSAGES = 8;
constexpr int MENU_QUITLINES = 4;
extern const char* const menu_quitmessages[MENU_QUITMESSAGES][MENU_QUITLINES];
// The slider position (0..1) of an options item's value.
float M_SliderFraction(float value, float lo, float hi);
