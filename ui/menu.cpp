// The menus. Each menu is a draw function and a key function over its own
// cursor; choices become queued console commands or variable changes.
//
// Everything is laid out on a 320-pixel-wide area centred on the virtual
// screen. Plain menu text is drawn with the highlighted half of the font.
#include "menu.h"

#include <cstdio>
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "files.h"
#include "host.h"
#include "keys.h"
#include "mathlib.h"
#include "net.h"
#include "screen.h"
#include "server.h"
#include "vid.h"

// The menu that draws and takes keys, or MENU_NONE. It is only half of the picture: M_DrawCurrent
// also wants key_target to be KT_MENU, so code that opens or leaves a menu has to keep the two in
// step, as Open and Close do.
TMenuState menu_state = MENU_NONE;

// Each line is padded to 24 characters, the width of the box QuitDraw puts behind it. A longer
// line would run over the rim.
const char* const menu_quitmessages[MENU_QUITMESSAGES][MENU_QUITLINES] = {
    {"  Leaving so soon?      ", " The furnace is still   ", " warm and the drudges   ", " are waiting.   (Y/N)   "},
    {"  The works will run    ", "  without you, but not  ", "  as well.              ", "  Really quit?  (Y/N)   "},
    {"  Quit now and the      ", "  slag wins this round. ", "                        ", "  Are you sure? (Y/N)   "},
    {"  Your shotgun will     ", "  miss you. It said so. ", "                        ", "  Quit anyway?  (Y/N)   "},
    {"  Go outside, then.     ", "  It is brighter there  ", "  but far less fun.     ", "  Quit?         (Y/N)   "},
    {"  The gate is open and  ", "  the yard is quiet.    ", "  A good time to rest.  ", "  Quit?         (Y/N)   "},
    {"  Press Y to leave the  ", "  cinder yard behind,   ", "  N to keep fighting.   ", "                        "},
    {"  Every drudge you left ", "  standing will tell    ", "  the others about it.  ", "  Still quit?   (Y/N)   "},
};

namespace {

// --- state ---------------------------------------------------------------------------

struct TMenus {
  bool entersound = false;  // play the choose sound after the next draw
  // Set by QuitDraw just before it draws the menu underneath, and cleared by the nested
  // M_DrawCurrent. Without it the background would be dimmed a second time in the same frame.
  bool skipbackground = false;
  // The demo loop position held while cls.demonum is -1; LeaveMenus puts it back.
  int savedemonum = -1;
  // quit prompt
  TMenuState quitprev = MENU_NONE;
  // True when the prompt was opened over another menu. QuitDraw then draws quitprev behind the
  // box, and refusing goes back to it instead of to the game.
  bool quitfrommenus = false;
  int quitmessage = 0;
  unsigned quitcount = 0;
  // cursors
  int main = 0, single = 0, load = 0, multi = 0, setup = 0, net = 3, options = 0, keys = 0;
  int lan = 0, gameoptions = 0, serverlist = 0, video = 0;
  int help = 0;
  // load and save slots
  char comments[MENU_SAVESLOTS][MENU_COMMENTSIZE + 1] = {};
  // Filled together with comments by ScanSaves; SlotsKey refuses to load a slot whose entry is
  // false.
  bool loadable[MENU_SAVESLOTS] = {};
  // player set-up
  char hostname[MENU_NAMESIZE + 1] = {};
  char myname[MENU_NAMESIZE + 1] = {};
  // The old pair is what cl_color held when the menu opened. SetupAccept compares against it, so
  // unchanged colours queue no command.
  int top = 0, bottom = 0, oldtop = 0, oldbottom = 0;
  bool badplayerpic = false;  // reported once
  // network choice and LAN
  bool joining = false;  // the multiplayer menu's join (else new game)
  // The last valid port. porttext is the edited form of it and is rewritten from it after the keys
  // that LanKey handles in place.
  int port = 26000;
  char porttext[6] = {};
  // Room for 21 characters and the terminator, which fits the 22-character box drawn for it.
  char joinname[22] = {};
  // game options
  int maxplayers = 0;
  // The level counts from the start of the episode, not from the start of kLevels. It has to
  // return to 0 when the episode changes, since episodes differ in length.
  int episode = 0, level = 0;
  bool infobox = false;
  double infotime = 0;
  // server search
  bool searchdone = false;
  double searchdonetime = 0;
  // connect failure return
  TMenuState returnstate = MENU_NONE;
  // Armed by ConnectFromMenu and disarmed by CheckConnectReturn on success or failure, so a failed
  // connection that did not start from a menu does not open one.
  bool returnonerror = false;
  char returnreason[32] = {};
  // keys
  bool grab = false;
};
TMenus m;

// --- sounds ----------------------------------------------------------------------------

void SoundMove() { cl_hooks.localsound("misc/menu1.wav"); }
void SoundChoose() { cl_hooks.localsound("misc/menu2.wav"); }
void SoundChange() { cl_hooks.localsound("misc/menu3.wav"); }

// --- drawing in menu coordinates --------------------------------------------------------

int MenuX(int x) { return x + (vid.conwidth - MENU_WIDTH) / 2; }
// Gives 0 or 1, changing every quarter of a second. The cursor functions add it to a character
// number to switch between two neighbouring glyphs.
int Blink() { return Math_Round(host_realtime * 4) & 1; }

void MChar(int x, int y, int c) { Draw_Char(MenuX(x), y, c); }
void MPrint(int x, int y, const char* text) {
  // The cast comes before the OR because a plain char may be negative, which would give a
  // character number outside 0 to 255.
  for (; *text != '\0'; ++text, x += 8) MChar(x, y, static_cast<uint8_t>(*text) | 128);
}
void MPrintWhite(int x, int y, const char* text) {
  for (; *text != '\0'; ++text, x += 8) MChar(x, y, static_cast<uint8_t>(*text));
}
void MPic(int x, int y, const TPic* pic) {
  if (pic != nullptr) Draw_PicAt(MenuX(x), y, pic);
}
const TPic* Pic(const char* path) { return Draw_CachePic(path); }
void MTitle(const char* path) {
  const TPic* pic = Pic(path);
  MPic((MENU_WIDTH - pic->width) / 2, 4, pic);
}
void MPlaque() { MPic(16, 4, Pic("gfx/kplaque.lmp")); }
// The turning dot beside a picture list of 20-pixel rows.
void MDot(int x, int y) {
  const int frame = Math_Round(host_clock * 10) % 6;
  MPic(x, y, Pic(COM_Format("gfx/menudot%d.lmp", frame + 1)));
}
void MCursor(int x, int y) { MChar(x, y, 12 + Blink()); }
void MFieldCursor(int x, int y) { MChar(x, y, 10 + Blink()); }

// A framed box around `width` x `lines` characters whose text starts at
// (x + 8, y + 8): a dark well with a lighter rim.
constexpr int kBoxRim = 0x6c;
constexpr int kBoxWell = 0x02;
// The rim is filled first and the well over it, two pixels further in, which leaves a two-pixel
// frame. For 24 by 4 characters the whole box is 208 by 48, the rim 204 by 44 and the well 200 by
// 40, so text starting 8 pixels in has a margin on both sides.
void MTextBox(int x, int y, int width, int lines) {
  const int w = (width + 2) * 8, h = (lines + 2) * 8;
  Draw_FillRect(MenuX(x) + 2, y + 2, w - 4, h - 4, kBoxRim);
  Draw_FillRect(MenuX(x) + 4, y + 4, w - 8, h - 8, kBoxWell);
}

// The track is ten cells between two end caps. The knob travels 72 pixels, nine cells, so that at
// fraction 1 it still covers the tenth cell and not the cap; 0.5 puts it at 36. Clamping here
// matters for the brightness slider, whose caller passes an unbounded fraction.
void MSlider(int x, int y, float fraction) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  MChar(x - 8, y, 128);
  for (int i = 0; i < 10; ++i) MChar(x + i * 8, y, 129);
  MChar(x + 80, y, 130);
  MChar(x + Math_Round(fraction * 72), y, 131);
}
void MOnOff(int x, int y, bool on) { MPrint(x, y, on ? "on" : "off"); }

// --- opening menus -----------------------------------------------------------------------

void Open(TMenuState state) {
  key_target = KT_MENU;
  menu_state = state;
  m.entersound = true;
}

void Close() {
  key_target = KT_GAME;
  menu_state = MENU_NONE;
}

void Menu_Main_f() {
  // Coming back from a submenu also lands here, with cls.demonum already at -1. Saving it again
  // would lose the real position, so it is taken only when the keys were not already going to the
  // menus.
  if (key_target != KT_MENU) {
    m.savedemonum = cls.demonum;
    cls.demonum = -1;  // the demo loop waits while the menus are up
  }
  Open(MENU_MAIN);
}
void Menu_SinglePlayer_f() { Open(MENU_SINGLEPLAYER); }

// Reads the slots afresh whenever the load or save menu opens, so a game saved since then shows
// up. The names s0.sav, s1.sav and so on match the "save s%d" and "load s%d" commands that
// SlotsKey queues.
void ScanSaves() {
  for (int i = 0; i < MENU_SAVESLOTS; ++i)
    m.loadable[i] = M_ReadSaveComment(COM_Format("%s/s%d.sav", fs_gamedir, i), m.comments[i]);
}
void Menu_Load_f() {
  Open(MENU_LOAD);
  ScanSaves();
}
void Menu_Save_f() {
  // Saving needs a running local server with a single client slot and no intermission. When that
  // fails nothing opens and the current menu stays.
  if (!sv.active || cl.intermission != 0 || svs.maxclients != 1) return;
  Open(MENU_SAVE);
  ScanSaves();
}
void Menu_MultiPlayer_f() { Open(MENU_MULTIPLAYER); }

// Copies the current settings into fields of the menu, so ESCAPE drops the edits and SetupAccept
// is the one place that applies them. The colour packs both parts in one number: 77 is 4 * 16 +
// 13, giving top 4 and bottom 13.
void Menu_Setup_f() {
  Open(MENU_SETUP);
  Str_Copy(m.myname, cl_name.text);
  Str_Copy(m.hostname, hostname.text);
  const int colour = static_cast<int>(cl_color.value);
  m.top = m.oldtop = (colour >> 4) & 15;
  m.bottom = m.oldbottom = colour & 15;
}

bool AnyNetwork() { return net_tcpipavailable || net_ipxavailable; }

void Menu_Net_f() {
  Open(MENU_NET);
  // Only IPX and TCP/IP exist here: start on the first available one.
  if (m.net < 2 || (m.net == 2 && !net_ipxavailable)) m.net = net_ipxavailable ? 2 : 3;
  // With IPX missing the line above moves the cursor to 3, and with TCP/IP missing this one moves
  // it to 2. MultiKey opens this menu only when at least one of them exists; the console has no
  // command for it.
  if (m.net == 3 && !net_tcpipavailable) m.net = 2;
}

bool LanIsTcp() { return m.net == 3; }
int LanItems() { return m.joining ? 3 : 2; }

void Menu_LanConfig_f() {
  Open(MENU_LANCONFIG);
  // Joining over TCP/IP starts on the address field, anything else on the middle row, which is the
  // local search or OK. The port goes back to the default on each opening, and an old failure text
  // is dropped.
  m.lan = (m.joining && LanIsTcp()) ? 2 : 1;
  m.port = net_defaulthostport;
  std::snprintf(m.porttext, sizeof m.porttext, "%u", static_cast<unsigned>(m.port));
  m.returnreason[0] = '\0';
}

void Menu_GameOptions_f() {
  Open(MENU_GAMEOPTIONS);
  // Zero means the menu has not been opened since the last reset. Later visits keep the player's
  // choice, and a single-player value of 1 is raised to the limit because this menu offers no
  // fewer than two players.
  if (m.maxplayers == 0) m.maxplayers = svs.maxclients;
  if (m.maxplayers < 2) m.maxplayers = svs.maxclientslimit;
}

void Menu_Search_f() {
  Open(MENU_SEARCH);
  m.searchdone = false;
  NET_StartSearch(true, false);
}
void Menu_ServerList_f() {
  Open(MENU_SERVERLIST);
  m.serverlist = 0;
  m.returnreason[0] = '\0';
}

void Menu_Options_f() { Open(MENU_OPTIONS); }
void Menu_Keys_f() { Open(MENU_KEYS); }
void Menu_Video_f() {
  Open(MENU_VIDEO);
  // Starts on the mode in use. A mode number outside the list falls back to the first entry so
  // that the cursor stays on a row.
  m.video = vid_modenum >= 0 && vid_modenum < vid_nummodes ? vid_modenum : 0;
}
void Menu_Help_f() {
  Open(MENU_HELP);
  m.help = 0;
}
void Menu_Quit_f() { M_OpenQuit(); }

// Connecting from the menus: a failure brings this menu back with the reason.
void ConnectFromMenu(const char* address) {
  m.returnstate = menu_state;
  m.returnonerror = true;
  net_connectfailure[0] = '\0';
  Close();
  Cbuf_AddText(COM_Format("connect \"%s\"\n", address));
}

// Run before each menu draw to settle an attempt made by ConnectFromMenu. A failure is held back
// until the keys belong to the game, so it does not pull the player out of the console or another
// menu.
void CheckConnectReturn() {
  if (!m.returnonerror) return;
  if (cls.state == CS_CONNECTED) {
    m.returnonerror = false;
  } else if (net_connectfailure[0] != '\0' && key_target == KT_GAME) {
    m.returnonerror = false;
    Str_Copy(m.returnreason, net_connectfailure);
    key_target = KT_MENU;
    // The state is set directly instead of through the menu's opening function. Menu_LanConfig_f
    // and Menu_ServerList_f clear returnreason and move the cursor, and the reason could then not
    // be shown.
    menu_state = m.returnstate;
  }
}

// Appends a typed character to a text field; quotes are refused, since the
// field ends up inside a quoted console command.
void FieldType(char* field, std::size_t capacity, int key) {
  if (key < 32 || key > 126 || key == '"') return;
  const std::size_t length = std::strlen(field);
  if (length + 1 >= capacity) return;
  field[length] = static_cast<char>(key);
  field[length + 1] = '\0';
}
void FieldErase(char* field) {
  const std::size_t length = std::strlen(field);
  if (length > 0) field[length - 1] = '\0';
}

// --- main, single player, load and save ---------------------------------------------------

// Up (and left, when `sideways`) moves back, down (and right) forward,
// wrapping over the count, with the move sound; true when the key moved.
bool MoveCursor(int key, int* cursor, int count, bool sideways) {
  int step = 0;
  if (key == KEY_UPARROW || (sideways && key == KEY_LEFTARROW)) step = -1;
  if (key == KEY_DOWNARROW || (sideways && key == KEY_RIGHTARROW)) step = 1;
  if (step == 0) return false;
  SoundMove();
  *cursor = M_WrapCursor(*cursor, step, count);
  return true;
}

// The picture-list menus (main, single player, multiplayer): the plaque, a
// title, one picture of items 20 pixels apart and the turning dot.
void ListDraw(const char* title, const char* items, int cursor) {
  MPlaque();
  MTitle(title);
  MPic(72, 32, Pic(items));
  MDot(54, 32 + cursor * 20);
}

// Up and down move over the list, ESCAPE runs `back`; the chosen item on
// ENTER (with the choose sound to follow), else -1.
int ListKey(int key, int* cursor, int count, void (*back)()) {
  // The move is tried first, so the switch sees only keys that did not move the cursor. Callers
  // switch on the result, where -1 matches no item.
  if (MoveCursor(key, cursor, count, false)) return -1;
  switch (key) {
    case KEY_ESCAPE: back(); return -1;
    // The sound is asked for before the caller acts on the item, so it is heard even if the choice
    // opens nothing, as when Menu_Save_f refuses.
    case KEY_ENTER: m.entersound = true; return *cursor;
    default: return -1;
  }
}

void MainDraw() { ListDraw("gfx/ttl_main.lmp", "gfx/mainmenu.lmp", m.main); }

// Leaving the menus from the main menu lets a paused demo loop go on.
void LeaveMenus() {
  Close();
  cls.demonum = m.savedemonum;
  // The loop goes on only if it was running before (not -1), no demo is still playing and there is
  // no connection that a new demo would replace.
  if (cls.demonum != -1 && !cls.demoplayback && cls.state != CS_CONNECTED) CL_AdvanceDemoLoop();
}

void MainKey(int key) {
  switch (ListKey(key, &m.main, 5, LeaveMenus)) {
    case 0: Menu_SinglePlayer_f(); break;
    case 1: Menu_MultiPlayer_f(); break;
    case 2: Menu_Options_f(); break;
    case 3: Menu_Help_f(); break;
    case 4: M_OpenQuit(); break;
    default: break;
  }
}

void SingleDraw() { ListDraw("gfx/ttl_sgl.lmp", "gfx/sp_menu.lmp", m.single); }

void NewGame() {
  // The question is asked only if a local game is running. A refusal returns before anything has
  // changed, so the menu stays open.
  if (sv.active && !SCR_AskYesNo("Are you sure you want to\nstart a new game?\n")) return;
  key_target = KT_GAME;
  menu_state = MENU_NONE;
  if (sv.active) Cbuf_AddText("disconnect\n");
  Cbuf_AddText("maxplayers 1\n");
  Cbuf_AddText("map start\n");
}

void SingleKey(int key) {
  switch (ListKey(key, &m.single, 3, Menu_Main_f)) {
    case 0: NewGame(); break;
    case 1: Menu_Load_f(); break;
    case 2: Menu_Save_f(); break;
    default: break;
  }
}

void SlotsDraw(const char* title) {
  MTitle(title);
  for (int i = 0; i < MENU_SAVESLOTS; ++i) MPrint(16, 32 + 8 * i, m.comments[i]);
  MCursor(8, 32 + 8 * m.load);
}
void LoadDraw() { SlotsDraw("gfx/p_load.lmp"); }
void SaveDraw() { SlotsDraw("gfx/p_save.lmp"); }

// Shared by the load and save menus, which also share the cursor m.load: a slot picked in one is
// still picked in the other. Saving may overwrite any slot, while loading an unused one does
// nothing and leaves the menu open.
void SlotsKey(int key, bool saving) {
  if (MoveCursor(key, &m.load, MENU_SAVESLOTS, true)) return;
  if (key == KEY_ESCAPE) Menu_SinglePlayer_f();
  if (key != KEY_ENTER) return;
  if (saving) {
    Close();
    Cbuf_AddText(COM_Format("save s%d\n", m.load));
    return;
  }
  if (!m.loadable[m.load]) return;
  Close();
  SoundChoose();
  SCR_ShowLoading();
  Cbuf_AddText(COM_Format("load s%d\n", m.load));
}

// --- multiplayer, network choice, LAN --------------------------------------------------------

void MultiDraw() {
  ListDraw("gfx/p_multi.lmp", "gfx/mp_menu.lmp", m.multi);
  if (!AnyNetwork()) MPrintWhite(52, 148, "No Communications Available");
}

void MultiKey(int key) {
  const int item = ListKey(key, &m.multi, 3, Menu_Main_f);
  if (item == 2) {
    Menu_Setup_f();
  } else if (item >= 0 && AnyNetwork()) {
    // The first item joins and the second starts a new game. The flag is set before the network
    // menu opens because the LAN menu's rows, texts and ENTER action depend on it. Player set-up,
    // the third item, needs no network.
    m.joining = item == 0;
    Menu_Net_f();
  }
}

constexpr const char* kNetHelp[4][4] = {
    {"", " Two computers connected", "   through two modems.", ""},
    {"", " Two computers connected", " by a null-modem cable.", ""},
    {" Novell network LANs", " or Windows 95 DOS-box.", "", "(LAN=Local Area Network)"},
    {" Commonly used to play", " over the Internet, but", " also used on a Local", " Area Network."},
};

// Items are numbered as in kNetHelp, from 0 to 3, with IPX at 2 and TCP/IP at 3. NetKey uses this
// both to skip rows and to refuse ENTER.
bool NetItemAvailable(int item) {
  if (item == 2) return net_ipxavailable;
  if (item == 3) return net_tcpipavailable;
  return false;  // no serial driver
}

void NetDraw() {
  MPlaque();
  MTitle("gfx/p_multi.lmp");
  // No serial driver: the modem and direct-connect lines stay empty.
  MPic(72, 32 + 2 * 19, Pic(net_ipxavailable ? "gfx/netmen3.lmp" : "gfx/dim_ipx.lmp"));
  MPic(72, 32 + 3 * 19, Pic(net_tcpipavailable ? "gfx/netmen4.lmp" : "gfx/dim_tcp.lmp"));
  MTextBox(56, 134, 24, 4);
  for (int i = 0; i < 4; ++i) MPrint((MENU_WIDTH - 26 * 8) / 2, 142 + 8 * i, kNetHelp[m.net][i]);
  MDot(54, 32 + m.net * 20);
}

void NetKey(int key) {
  if (key == KEY_ESCAPE) {
    Menu_MultiPlayer_f();
    return;
  }
  if (key == KEY_UPARROW || key == KEY_DOWNARROW) {
    SoundMove();
    const int step = key == KEY_DOWNARROW ? 1 : -1;
    // Steps on until an available item turns up. Four tries cover the whole list, so the loop ends
    // even if nothing is available. With only TCP/IP present, the fourth step comes back to 3.
    for (int tries = 0; tries < 4; ++tries) {
      m.net = M_WrapCursor(m.net, step, 4);
      if (NetItemAvailable(m.net)) break;
    }
    return;
  }
  if (key != KEY_ENTER || !NetItemAvailable(m.net)) return;
  m.entersound = true;
  Menu_LanConfig_f();
}

// Rows by cursor position: the port, then the search (joining) or OK (new game), then the address
// to join. LanItems hides the last one from the cursor when a new game is being set up.
constexpr int kLanRows[3] = {72, 92, 124};

void LanDraw() {
  MPlaque();
  const TPic* title = Pic("gfx/p_multi.lmp");
  MPic((MENU_WIDTH - title->width) / 2, 4, title);
  int basex = (MENU_WIDTH - title->width) / 2;
  MPrint(basex, 32, COM_Format("%s - %s", m.joining ? "Join Game" : "New Game", LanIsTcp() ? "TCP/IP" : "IPX"));
  basex += 8;
  MPrint(basex, 52, "Address:");
  MPrint(basex + 9 * 8, 52, LanIsTcp() ? net_mytcpipaddress : net_myipxaddress);
  MPrint(basex, kLanRows[0], "Port");
  MTextBox(basex + 8 * 8, kLanRows[0] - 8, 6, 1);
  MPrint(basex + 9 * 8, kLanRows[0], m.porttext);
  if (m.joining) {
    MPrint(basex, kLanRows[1], "Search for local games...");
    MPrint(basex, 108, "Join game at:");
    MTextBox(basex + 8, kLanRows[2] - 8, 22, 1);
    MPrint(basex + 16, kLanRows[2], m.joinname);
  } else {
    MTextBox(basex, kLanRows[1] - 8, 2, 1);
    MPrint(basex + 8, kLanRows[1], "OK");
  }
  MCursor(basex - 8, kLanRows[m.lan]);
  if (m.lan == 0) MFieldCursor(basex + 9 * 8 + 8 * static_cast<int>(std::strlen(m.porttext)), kLanRows[0]);
  if (m.lan == 2) MFieldCursor(basex + 16 + 8 * static_cast<int>(std::strlen(m.joinname)), kLanRows[2]);
  if (m.returnreason[0] != '\0') MPrintWhite(basex, 148, m.returnreason);
}

void LanEnter() {
  if (m.lan == 0) return;
  m.entersound = true;
  if (m.lan == 1) {
    Cbuf_AddText("stopdemo\n");
    net_hostport = m.port;
    if (m.joining) {
      Menu_Search_f();
    } else {
      Menu_GameOptions_f();
    }
    return;
  }
  ConnectFromMenu(m.joinname);
}

void LanKey(int key) {
  switch (key) {
    case KEY_ESCAPE: Menu_Net_f(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW: MoveCursor(key, &m.lan, LanItems(), false); break;
    case KEY_ENTER: LanEnter(); return;
    case KEY_BACKSPACE:
      if (m.lan == 0) FieldErase(m.porttext);
      if (m.lan == 2) FieldErase(m.joinname);
      break;
    default:
      if (m.lan == 2) FieldType(m.joinname, sizeof m.joinname, key);
      if (m.lan == 0 && key >= '0' && key <= '9') FieldType(m.porttext, sizeof m.porttext, key);
      break;
  }
  if (!m.joining && m.lan == 2) m.lan = 1;
  // The port text is checked after each edit and rewritten from the last valid port. Typing 0
  // after 7000 gives 70000, which is over 65535, so m.port stays 7000 and the field shows 7000
  // again. The rewrite also removes leading zeros.
  const int value = Str_ToInt(m.porttext);
  if (value >= 0 && value <= 65535) m.port = value;
  std::snprintf(m.porttext, sizeof m.porttext, "%u", static_cast<unsigned>(m.port));
}

// --- game options ---------------------------------------------------------------------------

struct TLevelEntry {
  const char* map;
  const char* title;
};
// An episode is a run of count entries in kLevels beginning at first. "The Works" is first 1 and
// count 2, so its levels 0 and 1 are entries 1 and 2. Changing kLevels means checking these runs,
// since the lookups have no bounds check.
struct TEpisodeEntry {
  const char* title;
  int first;
  int count;
};
// The demo game's maps.
constexpr TLevelEntry kLevels[] = {
    {"start", "The Cinder Yard"},  {"works1", "The Lower Works"}, {"works2", "The Furnace"},
    {"arena", "The Slag Pit"},     {"prism", "The Prism Hall"},
};
constexpr TEpisodeEntry kEpisodes[] = {
    {"Welcome to Kovra", 0, 1},
    {"The Works", 1, 2},
    {"Deathmatch Arenas", 3, 2},
};
constexpr int kEpisodeCount = sizeof kEpisodes / sizeof kEpisodes[0];

// One row for each cursor position, in the order of the cases in GameOptionsChange. Position 0 is
// "begin game", which has no value to change.
constexpr int kGameRows[9] = {40, 56, 64, 72, 80, 88, 96, 112, 120};

const char* TeamplayName(int value) {
  static const char* const names[7] = {"Off", "No Friendly Fire", "Friendly Fire", "Tag",
                                       "Capture the Flag", "One Flag CTF", "Three Team CTF"};
  // The last four names count only when com_sefra is set. The limit has to agree with the range
  // given to StepVariable in GameOptionsChange: 0 to 6 or 0 to 2.
  const int count = com_sefra ? 7 : 3;
  return value >= 0 && value < count ? names[value] : "Off";
}

void GameOptionsDraw() {
  MPlaque();
  MTitle("gfx/p_multi.lmp");
  MTextBox(152, 32, 10, 1);
  MPrint(160, 40, "begin game");
  MPrint(0, 56, "      Max players");
  MPrint(160, 56, COM_Format("%d", m.maxplayers));
  MPrint(0, 64, "        Game Type");
  MPrint(160, 64, coop.value != 0 ? "Cooperative" : "Deathmatch");
  MPrint(0, 72, "        Teamplay");
  MPrint(160, 72, TeamplayName(static_cast<int>(teamplay.value)));
  MPrint(0, 80, "            Skill");
  static const char* const skills[4] = {"Easy difficulty", "Normal difficulty", "Hard difficulty",
                                        "Nightmare difficulty"};
  const int s = static_cast<int>(skill.value);
  MPrint(160, 80, skills[s >= 0 && s <= 3 ? s : 0]);
  MPrint(0, 88, "       Frag Limit");
  const int frags = static_cast<int>(fraglimit.value);
  MPrint(160, 88, frags == 0 ? "none" : COM_Format("%d frags", frags));
  MPrint(0, 96, "       Time Limit");
  const int minutes = static_cast<int>(timelimit.value);
  MPrint(160, 96, minutes == 0 ? "none" : COM_Format("%d minutes", minutes));
  const TEpisodeEntry& episode = kEpisodes[m.episode];
  const TLevelEntry& level = kLevels[episode.first + m.level];
  MPrint(0, 112, "         Episode");
  MPrint(160, 112, episode.title);
  MPrint(0, 120, "           Level");
  MPrint(160, 120, level.title);
  MPrint(160, 128, level.map);
  MCursor(144, kGameRows[m.gameoptions]);
  if (m.infobox) {
    if (host_realtime - m.infotime < 5.0) {
      const int x = (MENU_WIDTH - 26 * 8) / 2;
      MTextBox(x, 138, 24, 4);
      MPrint(x + 8, 146, "  More than 4 players   ");
      MPrint(x + 8, 154, " requires using command ");
      MPrint(x + 8, 162, "line parameters; please ");
      MPrint(x + 8, 170, "   see techinfo.txt.    ");
    } else {
      // The notice is taken down by the draw that finds it five seconds old; no key dismisses it.
      m.infobox = false;
    }
  }
}

// The value is cut to a whole number, stepped and wrapped by M_WrapValue. A frag limit of 100
// stepped by 10 gives 110, past the top, and becomes 0, which the menu shows as "none".
void StepVariable(const char* name, float value, int step, int lo, int hi) {
  Cvar_SetNumber(name, static_cast<float>(M_WrapValue(static_cast<int>(value), step, lo, hi)));
}

void GameOptionsChange(int dir) {
  SoundChange();
  switch (m.gameoptions) {
    case 1:
      m.maxplayers += dir;
      // Unlike the other values this one stops at its ends instead of wrapping. Trying to pass the
      // limit starts the notice and its five-second clock.
      if (m.maxplayers > svs.maxclientslimit) {
        m.maxplayers = svs.maxclientslimit;
        m.infobox = true;
        m.infotime = host_realtime;
      }
      if (m.maxplayers < 2) m.maxplayers = 2;
      break;
    case 2: Cvar_SetNumber("coop", coop.value != 0 ? 0 : 1); break;
    case 3: StepVariable("teamplay", teamplay.value, dir, 0, com_sefra ? 6 : 2); break;
    case 4: StepVariable("skill", skill.value, dir, 0, 3); break;
    case 5: StepVariable("fraglimit", fraglimit.value, dir * 10, 0, 100); break;
    case 6: StepVariable("timelimit", timelimit.value, dir * 5, 0, 60); break;
    case 7:
      m.episode = M_WrapCursor(m.episode, dir, kEpisodeCount);
      m.level = 0;
      break;
    case 8: m.level = M_WrapCursor(m.level, dir, kEpisodes[m.episode].count); break;
    default: break;
  }
}

void GameOptionsKey(int key) {
  switch (key) {
    case KEY_ESCAPE: Menu_Net_f(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW: MoveCursor(key, &m.gameoptions, 9, false); return;
    case KEY_LEFTARROW:
      if (m.gameoptions != 0) GameOptionsChange(-1);
      return;
    case KEY_RIGHTARROW:
      if (m.gameoptions != 0) GameOptionsChange(1);
      return;
    case KEY_ENTER: break;
    default: return;
  }
  SoundChoose();
  // ENTER on a value row acts like the right arrow. Only row 0 goes on to start the game, through
  // commands that run in the order they are queued: an old game is disconnected before the new
  // player count and map are set.
  if (m.gameoptions != 0) {
    GameOptionsChange(1);
    return;
  }
  if (sv.active) Cbuf_AddText("disconnect\n");
  Cbuf_AddText("listen 0\n");  // the port is looked at again when listening starts
  Cbuf_AddText(COM_Format("maxplayers %u\n", static_cast<unsigned>(m.maxplayers)));
  SCR_ShowLoading();
  Cbuf_AddText(COM_Format("map %s\n", kLevels[kEpisodes[m.episode].first + m.level].map));
}

// --- server search and list -------------------------------------------------------------------

void SearchDraw() {
  MPlaque();
  MTitle("gfx/p_multi.lmp");
  const int x = MENU_WIDTH / 2 - (12 * 8) / 2 + 4;
  MTextBox(x - 8, 32, 12, 1);
  MPrint(x, 40, "Searching...");
  // The search advances from the draw function: each frame runs the network polls until the search
  // reports its end. Results are looked at only after that.
  if (net_slistinprogress) {
    NET_RunPolls();
    return;
  }
  // Records the end of the search once. Without the flag the time would be renewed every frame and
  // the three seconds of "No Kovra servers found" would never run out.
  if (!m.searchdone) {
    m.searchdone = true;
    m.searchdonetime = host_realtime;
  }
  if (net_hostcachecount > 0) {
    Menu_ServerList_f();
    return;
  }
  MPrintWhite(MENU_WIDTH / 2 - (22 * 8) / 2, 64, "No Kovra servers found");
  if (host_realtime - m.searchdonetime >= 3.0) Menu_LanConfig_f();
}

void SearchKey(int key) {
  if (key == KEY_ESCAPE) Menu_LanConfig_f();
}

void ServerListDraw() {
  MTitle("gfx/p_multi.lmp");
  // The count is checked against the size of the cache as well, so the loop cannot read past the
  // array.
  for (int n = 0; n < net_hostcachecount && n < NET_HOSTCACHESIZE; ++n) {
    const THostCacheEntry& h = net_hostcache[n];
    const char* line = h.maxusers != 0 ? COM_Format("%-15.15s %-15.15s %2u/%2u", h.name, h.map,
                                                    static_cast<unsigned>(h.users), static_cast<unsigned>(h.maxusers))
                                       : COM_Format("%-15.15s %-15.15s", h.name, h.map);
    MPrint(16, 32 + 8 * n, line);
  }
  MCursor(0, 32 + m.serverlist * 8);
  if (m.returnreason[0] != '\0') MPrintWhite(16, 148, m.returnreason);
}

void ServerListKey(int key) {
  // An empty list is treated as one row, which keeps the cursor at 0. ENTER then finds the cursor
  // not below the real count and does nothing.
  const int count = net_hostcachecount > 0 ? net_hostcachecount : 1;
  if (MoveCursor(key, &m.serverlist, count, true)) return;
  switch (key) {
    case KEY_ESCAPE: Menu_LanConfig_f(); return;
    case KEY_SPACE: Menu_Search_f(); return;
    case KEY_ENTER:
      if (m.serverlist >= net_hostcachecount) return;
      SoundChoose();
      // Connects by cname, not by the name shown in the list.
      ConnectFromMenu(net_hostcache[m.serverlist].cname);
      return;
    default: return;
  }
}

// --- player set-up --------------------------------------------------------------------------

constexpr int kSetupRows[5] = {40, 56, 80, 104, 140};

void DrawPlayer() {
  const TPic* pic = Pic("gfx/menuplyr.lmp");
  // A picture that does not fit is skipped instead of being handed to the recolouring draw. Since
  // this runs every frame, the flag keeps the message from filling the console.
  if (!M_PlayerPictureFits(pic->width, pic->height)) {
    if (!m.badplayerpic) Con_Write("gfx/menuplyr.lmp is %dx%d: too large to recolour\n", pic->width, pic->height);
    m.badplayerpic = true;
    return;
  }
  uint8_t translation[256];
  M_BuildTranslation(translation, m.top, m.bottom);
  Draw_PlayerPicTranslated(MenuX(172), 72, pic, translation);
}

void SetupDraw() {
  MPlaque();
  MTitle("gfx/p_multi.lmp");
  MPrint(64, 40, "Hostname");
  MTextBox(160, 32, 16, 1);
  MPrint(168, 40, m.hostname);
  MPrint(64, 56, "Your name");
  MTextBox(160, 48, 16, 1);
  MPrint(168, 56, m.myname);
  MPrint(64, 80, "Shirt color");
  MPrint(64, 104, "Pants color");
  MTextBox(64, 140 - 8, 14, 1);
  MPrint(72, 140, "Accept Changes");
  MPic(160, 64, Pic("gfx/bigbox.lmp"));
  DrawPlayer();
  MCursor(56, kSetupRows[m.setup]);
  if (m.setup == 0) MFieldCursor(168 + 8 * static_cast<int>(std::strlen(m.hostname)), 40);
  if (m.setup == 1) MFieldCursor(168 + 8 * static_cast<int>(std::strlen(m.myname)), 56);
}

void SetupColour(int dir) {
  SoundChange();
  // The arrows run through colours 0 to 13 and wrap at both ends: 13 goes on to 0, and 0 back to
  // 13. cl_color itself can bring in 14 or 15, because Menu_Setup_f keeps four bits.
  if (m.setup == 2) m.top = M_WrapValue(m.top, dir, 0, 13);
  if (m.setup == 3) m.bottom = M_WrapValue(m.bottom, dir, 0, 13);
}

// Sends only what differs from the current settings. The name and colours go through queued
// commands, the host name straight to its variable. The quotes around the name hold because
// FieldType takes no quote character.
void SetupAccept() {
  if (std::strcmp(cl_name.text, m.myname) != 0) Cbuf_AddText(COM_Format("name \"%s\"\n", m.myname));
  if (std::strcmp(hostname.text, m.hostname) != 0) Cvar_Set("hostname", m.hostname);
  if (m.top != m.oldtop || m.bottom != m.oldbottom) Cbuf_AddText(COM_Format("color %d %d\n", m.top, m.bottom));
  m.entersound = true;
  Menu_MultiPlayer_f();
}

void SetupKey(int key) {
  switch (key) {
    case KEY_ESCAPE: Menu_MultiPlayer_f(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW: MoveCursor(key, &m.setup, 5, false); return;
    case KEY_LEFTARROW:
      if (m.setup >= 2 && m.setup <= 3) SetupColour(-1);
      return;
    case KEY_RIGHTARROW:
      if (m.setup >= 2 && m.setup <= 3) SetupColour(1);
      return;
    case KEY_ENTER:
      if (m.setup == 2 || m.setup == 3) SetupColour(1);
      if (m.setup == 4) SetupAccept();
      return;
    case KEY_BACKSPACE:
      if (m.setup == 0) FieldErase(m.hostname);
      if (m.setup == 1) FieldErase(m.myname);
      return;
    default:
      if (m.setup == 0) FieldType(m.hostname, sizeof m.hostname, key);
      if (m.setup == 1) FieldType(m.myname, sizeof m.myname, key);
      return;
  }
}

// --- options -------------------------------------------------------------------------------

constexpr int kOptionItems = 14;
constexpr int kOptionVideo = 12;
constexpr int kOptionMouse = 13;

// The range check comes first, so vid_modes is not indexed with a mode number outside the list.
bool WindowedMode() { return vid_modenum >= 0 && vid_modenum < vid_nummodes && !vid_modes[vid_modenum].fullscreen; }
bool OptionPresent(int item) { return item != kOptionMouse || WindowedMode(); }

float Value(const char* name) { return Cvar_GetValue(name); }
// Sets a variable that some set-up registers (sound and video may be absent).
void SetIfKnown(const char* name, float value) {
  if (Cvar_Lookup(name) != nullptr) Cvar_SetNumber(name, value);
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void OptionsDraw() {
  MPlaque();
  MTitle("gfx/p_option.lmp");
  static const char* const labels[kOptionItems] = {
      "    Customize controls", "         Go to console", "     Reset to defaults", "           Screen size",
      "            Brightness", "           Mouse Speed", "       CD Music Volume", "          Sound Volume",
      "            Always Run", "          Invert Mouse", "            Lookspring", "            Lookstrafe",
      "         Video Options", "             Use Mouse"};
  for (int i = 0; i < kOptionItems; ++i)
    if (OptionPresent(i)) MPrint(16, 32 + 8 * i, labels[i]);
  MSlider(220, 56, M_SliderFraction(scr_viewsize.value, 30, 120));
  // Brightness runs against gamma: 1.0 puts the knob at the left end and 0.5 at the right.
  // OptionsAdjust subtracts its step for the same reason.
  MSlider(220, 64, (1.0f - Value("gamma")) / 0.5f);
  MSlider(220, 72, M_SliderFraction(sensitivity.value, 1, 11));
  MSlider(220, 80, M_SliderFraction(Value("bgmvolume"), 0, 1));
  MSlider(220, 88, M_SliderFraction(Value("volume"), 0, 1));
  MOnOff(220, 96, cl_forwardspeed.value > 200);
  MOnOff(220, 104, m_pitch.value < 0);
  MOnOff(220, 112, lookspring.value != 0);
  MOnOff(220, 120, lookstrafe.value != 0);
  if (OptionPresent(kOptionMouse)) MOnOff(220, 136, _windowed_mouse.value != 0);
  MCursor(200, 32 + 8 * m.options);
}

// Negates m_pitch on its text: numbers are written with two decimals, which
// would turn 0.022 into 0.02.
void InvertPitch() {
  const char* text = m_pitch.text;
  while (*text == ' ') ++text;
  // Adds or removes the sign and leaves the digits alone: "0.022" becomes "-0.022", and the next
  // call makes it "0.022" again. Leading spaces are skipped first so that a minus after them is
  // still found.
  Cvar_Set("m_pitch", *text == '-' ? text + 1 : COM_Format("-%s", text));
}

void OptionsAdjust(int dir) {
  SoundChange();
  switch (m.options) {
    case 3: Cvar_SetNumber("viewsize", Clamp(scr_viewsize.value + dir * 10, 30, 120)); break;
    case 4: SetIfKnown("gamma", Clamp(Value("gamma") - dir * 0.05f, 0.5f, 1)); break;
    case 5: Cvar_SetNumber("sensitivity", Clamp(sensitivity.value + dir * 0.5f, 1, 11)); break;
    // A full step of 1 on a range of 0 to 1 makes the music either off or at full volume.
    // SetIfKnown leaves the variable alone when nothing has registered it.
    case 6: SetIfKnown("bgmvolume", Clamp(Value("bgmvolume") + dir * 1.0f, 0, 1)); break;
    case 7: SetIfKnown("volume", Clamp(Value("volume") + dir * 0.1f, 0, 1)); break;
    case 8: {
      // Anything above 200 counts as running, the same test OptionsDraw uses, and switches back to
      // 200. Forward and backward speeds are set together.
      const float speed = cl_forwardspeed.value > 200 ? 200 : 400;
      Cvar_SetNumber("cl_forwardspeed", speed);
      Cvar_SetNumber("cl_backspeed", speed);
      break;
    }
    case 9: InvertPitch(); break;
    case 10: Cvar_SetNumber("lookspring", lookspring.value != 0 ? 0 : 1); break;
    case 11: Cvar_SetNumber("lookstrafe", lookstrafe.value != 0 ? 0 : 1); break;
    case 13: Cvar_SetNumber("_windowed_mouse", _windowed_mouse.value != 0 ? 0 : 1); break;
    default: break;
  }
}

void OptionsMove(int step) {
  SoundMove();
  // Steps once and goes on while the row is hidden. Only the mouse row can be hidden, so the loop
  // ends after two steps at most: in full screen, going down from row 12 passes 13 and stops at 0.
  do m.options = M_WrapCursor(m.options, step, kOptionItems);
  while (!OptionPresent(m.options));
}

void OptionsKey(int key) {
  switch (key) {
    case KEY_ESCAPE: Menu_Main_f(); return;
    case KEY_UPARROW: OptionsMove(-1); return;
    case KEY_DOWNARROW: OptionsMove(1); return;
    case KEY_LEFTARROW: OptionsAdjust(-1); return;
    case KEY_RIGHTARROW: OptionsAdjust(1); return;
    case KEY_ENTER: break;
    default: return;
  }
  m.entersound = true;
  switch (m.options) {
    case 0: Menu_Keys_f(); break;
    case 1:
      // Only the menu state is cleared; Con_Toggle runs while key_target is still KT_MENU, unlike
      // after Close.
      menu_state = MENU_NONE;
      Con_Toggle();
      break;
    case 2: Cbuf_AddText("exec default.cfg\n"); break;
    case kOptionVideo: Menu_Video_f(); break;
    default: OptionsAdjust(1); break;
  }
}

// --- keys ------------------------------------------------------------------------------------

constexpr const char* kBindings[][2] = {
    {"+attack", "attack"},         {"impulse 10", "change weapon"}, {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},  {"+back", "backpedal"},          {"+left", "turn left"},
    {"+right", "turn right"},      {"+speed", "run"},               {"+moveleft", "step left"},
    {"+moveright", "step right"},  {"+strafe", "sidestep"},         {"+lookup", "look up"},
    {"+lookdown", "look down"},    {"centerview", "center view"},   {"+mlook", "mouse look"},
    {"+klook", "keyboard look"},   {"+moveup", "swim up"},          {"+movedown", "swim down"},
};
constexpr int kBindingCount = sizeof kBindings / sizeof kBindings[0];

// The first two keys bound to the command (-1 when fewer).
void FindKeys(const char* command, int keys[2]) {
  keys[0] = keys[1] = -1;
  const std::size_t length = std::strlen(command);
  int found = 0;
  for (int k = 0; k < KEY_COUNT && found < 2; ++k)
    if (key_bindings[k] != nullptr && std::strncmp(key_bindings[k], command, length) == 0) keys[found++] = k;
}

// Uses the same prefix test as FindKeys but goes through all keys, so it also clears a third or
// later key that the menu does not show. An emptied binding matches no command in the table.
void UnbindCommand(const char* command) {
  const std::size_t length = std::strlen(command);
  for (int k = 0; k < KEY_COUNT; ++k)
    if (key_bindings[k] != nullptr && std::strncmp(key_bindings[k], command, length) == 0) Key_Bind(k, "");
}

void KeysDraw() {
  MTitle("gfx/ttl_cstm.lmp");
  if (m.grab) {
    MPrint(12, 32, "Press a key or button for this action");
  } else {
    MPrint(18, 32, "Enter to change, backspace to clear");
  }
  for (int i = 0; i < kBindingCount; ++i) {
    const int y = 48 + 8 * i;
    MPrint(16, y, kBindings[i][1]);
    int keys[2];
    FindKeys(kBindings[i][0], keys);
    if (keys[0] == -1) {
      MPrint(140, y, "???");
      continue;
    }
    const char* first = Key_NameOf(keys[0]);
    MPrint(140, y, first);
    if (keys[1] != -1) {
      const int x = 140 + 8 * static_cast<int>(std::strlen(first));
      MPrint(x + 8, y, "or");
      MPrint(x + 32, y, Key_NameOf(keys[1]));
    }
  }
  if (m.grab) {
    MChar(130, 48 + 8 * m.keys, '=');
  } else {
    MCursor(130, 48 + 8 * m.keys);
  }
}

void KeysKey(int key) {
  const char* command = kBindings[m.keys][0];
  // While a key is awaited this branch takes whatever arrives, so arrows and ENTER can be bound
  // instead of moving the cursor. ESCAPE and the backquote cancel. The bind command is put at the
  // front of the queue, ahead of text already waiting.
  if (m.grab) {
    SoundChoose();
    if (key != KEY_ESCAPE && key != '`')
      Cbuf_PrependText(COM_Format("bind \"%s\" \"%s\"\n", Key_NameOf(key), command));
    m.grab = false;
    return;
  }
  if (MoveCursor(key, &m.keys, kBindingCount, true)) return;
  switch (key) {
    case KEY_ESCAPE: Menu_Options_f(); return;
    case KEY_ENTER: {
      int keys[2];
      FindKeys(command, keys);
      SoundChoose();
      // The menu shows two keys for an action. If both places are taken, the old keys are cleared
      // when ENTER is pressed, before the new key is known; with one or none, the new key is
      // added.
      if (keys[1] != -1) UnbindCommand(command);
      m.grab = true;
      return;
    }
    case KEY_BACKSPACE:
    case KEY_DEL:
      SoundChoose();
      UnbindCommand(command);
      return;
    default: return;
  }
}

// --- video modes ---------------------------------------------------------------------------

void VideoDraw() {
  MPlaque();
  MTitle("gfx/vidmodes.lmp");
  MPrint(16, 32, "Modes");
  const int shown = vid_nummodes < 16 ? vid_nummodes : 16;
  // At most 16 modes are shown, and the list scrolls to keep the cursor on the last row once it
  // passes them. With 20 modes and the cursor at 17, first is 2, modes 2 to 17 are shown and the
  // cursor sits on row 15.
  const int first = m.video >= shown ? m.video - shown + 1 : 0;
  for (int i = 0; i < shown; ++i) {
    const int mode = first + i;
    const char* text = VID_ModeDescription(mode);
    if (mode == vid_modenum) {
      MPrintWhite(48, 48 + 8 * i, text);
    } else {
      MPrint(48, 48 + 8 * i, text);
    }
  }
  MCursor(32, 48 + 8 * (m.video - first));
  MPrint(16, 184, "Enter sets the mode, Escape returns");
}

void VideoKey(int key) {
  const int count = vid_nummodes > 0 ? vid_nummodes : 1;
  switch (key) {
    case KEY_ESCAPE: Menu_Options_f(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW: MoveCursor(key, &m.video, count, false); return;
    case KEY_ENTER:
      if (m.video >= vid_nummodes) return;
      SoundChoose();
      Cbuf_AddText(COM_Format("vid_mode %d\n", m.video));
      return;
    default: return;
  }
}

// --- help and quit ---------------------------------------------------------------------------

constexpr int kHelpPages = 6;

void HelpDraw() { MPic(0, 0, Pic(COM_Format("gfx/help%d.lmp", m.help))); }

void HelpKey(int key) {
  switch (key) {
    case KEY_ESCAPE: Menu_Main_f(); return;
    case KEY_UPARROW:
    case KEY_RIGHTARROW: m.entersound = true; m.help = M_WrapCursor(m.help, 1, kHelpPages); return;
    case KEY_DOWNARROW:
    case KEY_LEFTARROW: m.entersound = true; m.help = M_WrapCursor(m.help, -1, kHelpPages); return;
    default: return;
  }
}

void QuitDraw() {
  // Draws the menu below the prompt by putting its state back for one nested M_DrawCurrent. The
  // state must return to MENU_QUIT afterwards, or the next key would go to the menu underneath.
  // This also undoes a change of menu that the nested draw may make, as SearchDraw can.
  if (m.quitfrommenus) {
    m.skipbackground = true;
    menu_state = m.quitprev;
    M_DrawCurrent();
    menu_state = MENU_QUIT;
  }
  MTextBox(56, 76, 24, 4);
  for (int i = 0; i < MENU_QUITLINES; ++i) MPrint(64, 84 + 8 * i, menu_quitmessages[m.quitmessage][i]);
}

void QuitKey(int key) {
  switch (key) {
    case KEY_ESCAPE:
    case 'n':
    case 'N':
      if (m.quitfrommenus) {
        menu_state = m.quitprev;
        m.entersound = true;
      } else {
        Close();
      }
      return;
    case 'y':
    case 'Y':
      // The keys are moved to the console before the command runs, and the command is called
      // directly instead of being queued.
      key_target = KT_CONSOLE;
      Cmd_RunLine("quit", CMD_FROM_BUFFER);
      return;
    default: return;
  }
}

void DrawState(TMenuState state) {
  switch (state) {
    case MENU_MAIN: MainDraw(); break;
    case MENU_SINGLEPLAYER: SingleDraw(); break;
    case MENU_LOAD: LoadDraw(); break;
    case MENU_SAVE: SaveDraw(); break;
    case MENU_MULTIPLAYER: MultiDraw(); break;
    case MENU_SETUP: SetupDraw(); break;
    case MENU_NET: NetDraw(); break;
    case MENU_OPTIONS: OptionsDraw(); break;
    case MENU_VIDEO: VideoDraw(); break;
    case MENU_KEYS: KeysDraw(); break;
    case MENU_HELP: HelpDraw(); break;
    case MENU_QUIT: QuitDraw(); break;
    case MENU_LANCONFIG: LanDraw(); break;
    case MENU_GAMEOPTIONS: GameOptionsDraw(); break;
    case MENU_SEARCH: SearchDraw(); break;
    case MENU_SERVERLIST: ServerListDraw(); break;
    case MENU_NONE: break;
  }
}

// The screen asks every frame; a connection started from the menus that
// failed brings its menu back first.
void DrawMenuHook() {
  CheckConnectReturn();
  M_DrawCurrent();
}

}  // namespace

// --- pieces with rules of their own -----------------------------------------------------------

int M_WrapCursor(int cursor, int step, int count) {
  if (count <= 0) return 0;
  // The remainder keeps the sign of the sum in C++, so moving up from 0 in a list of 5 gives -1,
  // and adding the count makes it 4. Moving down from 4 gives 5 and then 0. An empty list yields 0
  // and avoids dividing by zero.
  int c = (cursor + step) % count;
  return c < 0 ? c + count : c;
}

// Passing one end lands exactly on the other; the excess is not carried over. With a range of 0 to
// 100 and a step of 10, 95 becomes 0 and not 4.
int M_WrapValue(int value, int step, int lo, int hi) {
  const int v = value + step;
  if (v > hi) return lo;
  if (v < lo) return hi;
  return v;
}

// Fills a slot's text and tells whether its file could be opened. out must hold MENU_COMMENTSIZE +
// 1 characters. A file with fewer than two lines still counts as loadable and leaves the text
// empty.
bool M_ReadSaveComment(const char* path, char* out) {
  const int file = Text_Open(path, "r");
  if (file < 0) {
    Str_Copy(out, "--- UNUSED SLOT ---", MENU_COMMENTSIZE + 1);
    return false;
  }
  char line[256];
  out[0] = '\0';
  // The comment is the second line, so the first is read and overwritten. It is then cut to the
  // slot width, and its underscores are shown as spaces.
  if (Text_ReadLine(file, line, sizeof line) && Text_ReadLine(file, line, sizeof line)) {
    line[MENU_COMMENTSIZE] = '\0';
    for (char* p = line; *p != '\0'; ++p)
      if (*p == '_') *p = ' ';
    Str_Copy(out, line, MENU_COMMENTSIZE + 1);
  }
  int handle = file;
  Text_Close(&handle);
  return true;
}

// Starts from a table that maps each of the 256 entries to itself, then redirects entries 16 to 31
// to the shirt colour and 96 to 111 to the trousers. The table must have room for 256 bytes.
void M_BuildTranslation(uint8_t* table, int top, int bottom) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  auto range = [table](int dest, int colour) {
    const int source = (colour & 15) * 16;
    // Source rows from 128 upwards are copied in reverse. Colour 4 starts at 64, so the 16 entries
    // become 64 to 79; colour 9 starts at 144, so they run from 159 down to 144.
    for (int j = 0; j < 16; ++j) table[dest + j] = static_cast<uint8_t>(source < 128 ? source + j : source + 15 - j);
  };
  range(16, top);
  range(96, bottom);
}

bool M_PlayerPictureFits(int width, int height) {
  // The product is formed in 64 bits, since a broken picture header could hold sizes whose product
  // overflows an int.
  return width > 0 && height > 0 && static_cast<long long>(width) * height <= MENU_PLAYERPIXELS;
}

int M_QuitMessageIndex(unsigned counter) { return static_cast<int>(counter % MENU_QUITMESSAGES); }

// Gives the place of a value within its range, from 0 to 1. A view size of 100 between 30 and 120
// is 70 / 90, about 0.78, which MSlider turns into 56 pixels. A range without width gives 0
// instead of a division by zero.
float M_SliderFraction(float value, float lo, float hi) {
  if (hi <= lo) return 0;
  return Clamp((value - lo) / (hi - lo), 0, 1);
}

// --- entry points ------------------------------------------------------------------------------

void M_OpenQuit() {
  // A second request while the prompt is up is ignored. Otherwise quitprev would become MENU_QUIT,
  // and QuitDraw would keep drawing itself.
  if (menu_state == MENU_QUIT && key_target == KT_MENU) return;
  m.quitfrommenus = key_target == KT_MENU && menu_state != MENU_NONE;
  m.quitprev = menu_state;
  // Adding the number of frames run to the count of prompts varies the starting text between
  // sessions. The sum is unsigned, so it may wrap and still give a valid index.
  m.quitmessage = M_QuitMessageIndex(m.quitcount++ + static_cast<unsigned>(host_framesrun));
  Open(MENU_QUIT);
}

// From a submenu this goes to the main menu, from the main menu back to the game, from the console
// it toggles the console, and from the game it opens the main menu.
void M_Toggle() {
  // The console asks for the main menu through the same entry when it has
  // nothing to go back to: opening it then ends the round trip.
  static bool toggling = false;
  if (toggling) {
    Menu_Main_f();
    return;
  }
  m.entersound = true;
  if (key_target == KT_MENU) {
    if (menu_state != MENU_MAIN) {
      Menu_Main_f();
      return;
    }
    Close();
    return;
  }
  if (key_target == KT_CONSOLE) {
    toggling = true;
    Con_Toggle();
    toggling = false;
    return;
  }
  Menu_Main_f();
}

void M_DrawCurrent() {
  if (menu_state == MENU_NONE || key_target != KT_MENU) return;
  // The flag is used up by a single draw. Otherwise the console background is drawn when any part
  // of the console is showing, and the dimmed game when none is.
  if (m.skipbackground) {
    m.skipbackground = false;
  } else if (scr_con_current > 0) {
    Draw_ConBackground(vid.conheight);
  } else {
    Draw_DimScreen();
  }
  DrawState(menu_state);
  if (m.entersound) {
    SoundChoose();
    m.entersound = false;
  }
}

void M_HandleKey(int key) {
  switch (menu_state) {
    case MENU_MAIN: MainKey(key); return;
    case MENU_SINGLEPLAYER: SingleKey(key); return;
    case MENU_LOAD: SlotsKey(key, false); return;
    case MENU_SAVE: SlotsKey(key, true); return;
    case MENU_MULTIPLAYER: MultiKey(key); return;
    case MENU_SETUP: SetupKey(key); return;
    case MENU_NET: NetKey(key); return;
    case MENU_OPTIONS: OptionsKey(key); return;
    case MENU_VIDEO: VideoKey(key); return;
    case MENU_KEYS: KeysKey(key); return;
    case MENU_HELP: HelpKey(key); return;
    case MENU_QUIT: QuitKey(key); return;
    case MENU_LANCONFIG: LanKey(key); return;
    case MENU_GAMEOPTIONS: GameOptionsKey(key); return;
    case MENU_SEARCH: SearchKey(key); return;
    case MENU_SERVERLIST: ServerListKey(key); return;
    case MENU_NONE: return;
  }
}

void M_Reset() {
  // Puts every cursor, field and flag back to its initial value, including the network choice and
  // the player count. key_target is not touched.
  m = TMenus{};
  menu_state = MENU_NONE;
}

// Resets the state, then registers the console commands and the hooks through which keys and
// frames reach the menus. The network, LAN, game options, search and server list menus get no
// command; they open from other menus, which set up what they depend on.
void M_Setup() {
  M_Reset();
  Cmd_AddCommand("togglemenu", M_Toggle);
  Cmd_AddCommand("menu_main", Menu_Main_f);
  Cmd_AddCommand("menu_singleplayer", Menu_SinglePlayer_f);
  Cmd_AddCommand("menu_load", Menu_Load_f);
  Cmd_AddCommand("menu_save", Menu_Save_f);
  Cmd_AddCommand("menu_multiplayer", Menu_MultiPlayer_f);
  Cmd_AddCommand("menu_setup", Menu_Setup_f);
  Cmd_AddCommand("menu_options", Menu_Options_f);
  Cmd_AddCommand("menu_keys", Menu_Keys_f);
  Cmd_AddCommand("menu_video", Menu_Video_f);
  Cmd_SetHelpScreen(Menu_Help_f);  // "help" alone opens it; "help NAME" describes NAME
  Cmd_AddCommand("menu_quit", Menu_Quit_f);
  key_hooks.togglemenu = M_Toggle;
  key_hooks.menukey = M_HandleKey;
  sv_uihooks.openquitmenu = M_OpenQuit;
  scr_hooks.drawmenu = DrawMenuHook;
}
