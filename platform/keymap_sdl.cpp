// Keyboard scan codes (by position, whatever the layout) to the engine's key
// numbers: letters and symbols are their unshifted character, the keypad
// doubles as the cursor block.
#include <SDL.h>

#include <array>

#include "vid_sys.h"

namespace {

// Turns an SDL scan code into an engine key number with a single array lookup. The pairs are a
// readable list in no required order; BuildTable spreads them at compile time into an array
// indexed by scan code, and Sys_TranslateScancode checks the range and reads it. Nothing changes
// at run time, so no set-up call is needed. A result of 0 means the key has no engine number.
struct TKeyPair {
  SDL_Scancode scancode;
  int key;
};

// Several scan codes may share one key number: both Ctrl keys give 133, and keypad 7 gives 151
// like Home, whatever the state of Num Lock. Keypad 5 has no cursor role and stays '5'. No pair
// may use key 0, because that is the answer for an unlisted key such as Caps Lock. If a scan code
// were listed twice, the later pair would win.
constexpr TKeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 27},      {SDL_SCANCODE_1, '1'},          {SDL_SCANCODE_2, '2'},
    {SDL_SCANCODE_3, '3'},          {SDL_SCANCODE_4, '4'},          {SDL_SCANCODE_5, '5'},
    {SDL_SCANCODE_6, '6'},          {SDL_SCANCODE_7, '7'},          {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'},          {SDL_SCANCODE_0, '0'},          {SDL_SCANCODE_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, '='},     {SDL_SCANCODE_BACKSPACE, 127},  {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_Q, 'q'},          {SDL_SCANCODE_W, 'w'},          {SDL_SCANCODE_E, 'e'},
    {SDL_SCANCODE_R, 'r'},          {SDL_SCANCODE_T, 't'},          {SDL_SCANCODE_Y, 'y'},
    {SDL_SCANCODE_U, 'u'},          {SDL_SCANCODE_I, 'i'},          {SDL_SCANCODE_O, 'o'},
    {SDL_SCANCODE_P, 'p'},          {SDL_SCANCODE_LEFTBRACKET, '['}, {SDL_SCANCODE_RIGHTBRACKET, ']'},
    {SDL_SCANCODE_RETURN, 13},      {SDL_SCANCODE_LCTRL, 133},      {SDL_SCANCODE_RCTRL, 133},
    {SDL_SCANCODE_A, 'a'},          {SDL_SCANCODE_S, 's'},          {SDL_SCANCODE_D, 'd'},
    {SDL_SCANCODE_F, 'f'},          {SDL_SCANCODE_G, 'g'},          {SDL_SCANCODE_H, 'h'},
    {SDL_SCANCODE_J, 'j'},          {SDL_SCANCODE_K, 'k'},          {SDL_SCANCODE_L, 'l'},
    {SDL_SCANCODE_SEMICOLON, ';'},  {SDL_SCANCODE_APOSTROPHE, '\''}, {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_LSHIFT, 134},     {SDL_SCANCODE_RSHIFT, 134},     {SDL_SCANCODE_BACKSLASH, '\\'},
    {SDL_SCANCODE_NONUSBACKSLASH, '\\'},
    {SDL_SCANCODE_Z, 'z'},          {SDL_SCANCODE_X, 'x'},          {SDL_SCANCODE_C, 'c'},
    {SDL_SCANCODE_V, 'v'},          {SDL_SCANCODE_B, 'b'},          {SDL_SCANCODE_N, 'n'},
    {SDL_SCANCODE_M, 'm'},          {SDL_SCANCODE_COMMA, ','},      {SDL_SCANCODE_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, '/'},      {SDL_SCANCODE_KP_MULTIPLY, '*'}, {SDL_SCANCODE_LALT, 132},
    {SDL_SCANCODE_RALT, 132},       {SDL_SCANCODE_SPACE, ' '},      {SDL_SCANCODE_F1, 135},
    {SDL_SCANCODE_F2, 136},         {SDL_SCANCODE_F3, 137},         {SDL_SCANCODE_F4, 138},
    {SDL_SCANCODE_F5, 139},         {SDL_SCANCODE_F6, 140},         {SDL_SCANCODE_F7, 141},
    {SDL_SCANCODE_F8, 142},         {SDL_SCANCODE_F9, 143},         {SDL_SCANCODE_F10, 144},
    {SDL_SCANCODE_PAUSE, 255},      {SDL_SCANCODE_HOME, 151},       {SDL_SCANCODE_UP, 128},
    {SDL_SCANCODE_PAGEUP, 150},     {SDL_SCANCODE_KP_MINUS, '-'},   {SDL_SCANCODE_LEFT, 130},
    {SDL_SCANCODE_KP_5, '5'},       {SDL_SCANCODE_RIGHT, 131},      {SDL_SCANCODE_KP_PLUS, '+'},
    {SDL_SCANCODE_END, 152},        {SDL_SCANCODE_DOWN, 129},       {SDL_SCANCODE_PAGEDOWN, 149},
    {SDL_SCANCODE_INSERT, 147},     {SDL_SCANCODE_DELETE, 148},     {SDL_SCANCODE_F11, 145},
    {SDL_SCANCODE_F12, 146},        {SDL_SCANCODE_KP_7, 151},       {SDL_SCANCODE_KP_8, 128},
    {SDL_SCANCODE_KP_9, 150},       {SDL_SCANCODE_KP_4, 130},       {SDL_SCANCODE_KP_6, 131},
    {SDL_SCANCODE_KP_1, 152},       {SDL_SCANCODE_KP_2, 129},       {SDL_SCANCODE_KP_3, 149},
    {SDL_SCANCODE_KP_0, 147},       {SDL_SCANCODE_KP_PERIOD, 148},  {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_KP_DIVIDE, '/'},
};

constexpr std::array<int, SDL_NUM_SCANCODES> BuildTable() {
  // The empty braces zero every entry, which is what makes unlisted scan codes come out as 0.
  std::array<int, SDL_NUM_SCANCODES> table{};
  for (const TKeyPair& pair : kKeys) table[pair.scancode] = pair.key;
  return table;
}

// Being constexpr, this forces the build into compilation, so a pair with a scan code outside the
// array would fail to compile.
constexpr std::array<int, SDL_NUM_SCANCODES> kTable = BuildTable();

}  // namespace

int Sys_TranslateScancode(int scancode) {
  // Tested while still signed: -1 converted to size_t would be a huge index. SDL_SCANCODE_A is 4,
  // so passing 4 returns kTable[4], which is 'a' or 97.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return kTable[static_cast<size_t>(scancode)];
}
