// The status bar: the main bar (armour, face, health, ammunition), the
// inventory strip above it, the frag strip, the scoreboards and the
// intermission and finale overlays, all drawn from the client state.
//
// Bar coordinates are those of a 320-pixel-wide bar whose y 0 is 24 pixels
// above the bottom of the virtual screen; it is centred except in deathmatch.
#include "sbar.h"

#include <cstdio>
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "host.h"
#include "mathlib.h"
#include "screen.h"
#include "vid.h"
#include "wad.h"

// Draws the player's numbers, possessions and rankings, reading the client state afresh on every
// call without changing it. Sbar_Setup loads the pictures and puts three drawing functions into
// scr_hooks, through which the screen code reaches them. Sbar_DrawFrame decides by the status bar
// height and the player's health which parts appear; these share helpers that turn bar coordinates
// into screen coordinates and pass over missing pictures. The frag lists take their order from
// Sbar_OrderByFrags, and bits in cl.items choose weapons, ammunition, armour and face.
bool sbar_showscores = false;

namespace {

constexpr int kWeapons = 7;
constexpr int kFlashFrames = 5;
constexpr int kGameDeathmatch = 1;

// Item bits of the client data.
enum : int {
  // The weapon bits 0 to 6 run in the order of kWeaponNames; DrawStandardWeapons uses one index
  // for the bit, the picture and the place on the bar.
  IT_SHOTGUN = 1 << 0,
  IT_SHELLS = 1 << 8,
  IT_NAILS = 1 << 9,
  IT_ROCKETS = 1 << 10,
  IT_CELLS = 1 << 11,
  IT_ARMOR1 = 1 << 13,
  IT_ARMOR2 = 1 << 14,
  IT_ARMOR3 = 1 << 15,
  IT_KEY1 = 1 << 17,
  IT_INVISIBILITY = 1 << 19,
  IT_INVULNERABILITY = 1 << 20,
  IT_QUAD = 1 << 22,
  IT_SIGIL1 = 1 << 28,
  // -taldrine
  HIT_PROXIMITY_GUN_BIT = 16,
  // Names ending in _BIT hold a bit number that has to be shifted before use, here 1 << 7 = 128.
  // The other names hold the finished mask.
  HIT_MJOLNIR_BIT = 7,
  HIT_LASER_CANNON_BIT = 23,
  HIT_WETSUIT_BIT = 24,
  // -sefra
  RIT_SHELLS = 1 << 7,
  RIT_LAVA_NAILS = 1 << 26,
  RIT_ARMOR1 = 1 << 23,
  RIT_SHIELD_BIT = 29,
  // This is 1 << 12. The five weapons of this mode occupy bits 12 to 16, so DrawInventory can
  // recognise one of them by an active weapon of 4096 or more.
  RIT_LAVA_NAILGUN = 4096,
};

// The bar's pictures. Any of them may be missing from a foreign archive:
// a missing picture is reported once and then simply not drawn.
struct TSbarPics {
  TPic* nums[2][11];  // normal and red digits, then the minus
  TPic* colon;
  TPic* slash;
  TPic* weapons[2 + kFlashFrames][kWeapons];  // normal, selected, five flash frames
  TPic* ammo[4];
  TPic* armor[3];
  TPic* items[6];
  TPic* sigils[4];
  // Level 4 is the healthiest and holds face1, level 0 holds face5: the picture numbers run the
  // other way.
  TPic* faces[5][2];  // [level][pain]
  TPic* face_invis, *face_invuln, *face_invis_invuln, *face_quad;
  TPic* sbar, *ibar, *scorebar;
  TPic* disc;
  // -taldrine
  TPic* hweapons[2 + kFlashFrames][5];
  TPic* hitems[2];
  // -sefra
  TPic* invbars[2];
  TPic* rweapons[5];
  TPic* ritems[2];
  TPic* teambord;
  TPic* rammo[3];
};
TSbarPics pics;

constexpr const char* kWeaponNames[kWeapons] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                                "rlaunch", "srlaunch", "lightng"};
constexpr const char* kHipWeaponNames[5] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
// The first three entries match the columns of kHipWeaponNames. The fourth, the proximity gun, has
// its own pictures in column 4, because columns 2 and 3 both show the place it shares with the
// grenade launcher.
constexpr int kHipWeaponBits[4] = {HIT_LASER_CANNON_BIT, HIT_MJOLNIR_BIT, 4, HIT_PROXIMITY_GUN_BIT};

// The lookup comes first so that Draw_WadPic is asked only for names found in the archive. Callers
// store the null, and Pic passes over it when drawing.
TPic* WadPic(const char* name) {
  if (W_FindLump(name) == nullptr) {
    Con_Write("Sbar: no picture \"%s\" in gfx.wad\n", name);
    return nullptr;
  }
  return Draw_WadPic(name);
}

// Loads one weapon's three sets under `prefix` names.
void LoadWeaponSets(const char* name, TPic* (&sets)[2 + kFlashFrames][kWeapons], int column) {
  sets[0][column] = WadPic(COM_Format("inv_%s", name));
  sets[1][column] = WadPic(COM_Format("inv2_%s", name));
  // Frame names count from 1, while the rows begin behind the two still sets: inva3_shotgun is f =
  // 2 and lands in row 4.
  for (int f = 0; f < kFlashFrames; ++f) sets[2 + f][column] = WadPic(COM_Format("inva%d_%s", f + 1, name));
}

void LoadStandardPics() {
  for (int i = 0; i < 10; ++i) {
    pics.nums[0][i] = WadPic(COM_Format("num_%d", i));
    pics.nums[1][i] = WadPic(COM_Format("anum_%d", i));
  }
  pics.nums[0][10] = WadPic("num_minus");
  pics.nums[1][10] = WadPic("anum_minus");
  pics.colon = WadPic("num_colon");
  pics.slash = WadPic("num_slash");
  for (int w = 0; w < kWeapons; ++w) LoadWeaponSets(kWeaponNames[w], pics.weapons, w);
  const char* ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
  for (int i = 0; i < 4; ++i) pics.ammo[i] = WadPic(ammo[i]);
  for (int i = 0; i < 3; ++i) pics.armor[i] = WadPic(COM_Format("sb_armor%d", i + 1));
  const char* items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
  for (int i = 0; i < 6; ++i) pics.items[i] = WadPic(items[i]);
  for (int i = 0; i < 4; ++i) pics.sigils[i] = WadPic(COM_Format("sb_sigil%d", i + 1));
  for (int i = 0; i < 5; ++i) {
    pics.faces[4 - i][0] = WadPic(COM_Format("face%d", i + 1));
    pics.faces[4 - i][1] = WadPic(COM_Format("face_p%d", i + 1));
  }
  pics.face_invis = WadPic("face_invis");
  pics.face_invuln = WadPic("face_invul2");
  pics.face_invis_invuln = WadPic("face_inv2");
  pics.face_quad = WadPic("face_quad");
  pics.sbar = WadPic("sbar");
  pics.ibar = WadPic("ibar");
  pics.scorebar = WadPic("scorebar");
  pics.disc = WadPic("disc");
}

void LoadMissionPackPics() {
  if (com_taldrine) {
    // LoadWeaponSets accepts only tables of kWeapons columns, so a temporary one is filled and its
    // first five columns are copied.
    TPic* sets[2 + kFlashFrames][kWeapons] = {};
    for (int w = 0; w < 5; ++w) LoadWeaponSets(kHipWeaponNames[w], sets, w);
    for (int s = 0; s < 2 + kFlashFrames; ++s)
      for (int w = 0; w < 5; ++w) pics.hweapons[s][w] = sets[s][w];
    pics.hitems[0] = WadPic("sb_wsuit");
    pics.hitems[1] = WadPic("sb_eshld");
  }
  if (com_sefra) {
    pics.invbars[0] = WadPic("r_invbar1");
    pics.invbars[1] = WadPic("r_invbar2");
    const char* weapons[5] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
    for (int i = 0; i < 5; ++i) pics.rweapons[i] = WadPic(weapons[i]);
    pics.ritems[0] = WadPic("r_shield1");
    pics.ritems[1] = WadPic("r_agrav1");
    pics.teambord = WadPic("r_teambord");
    const char* ammo[3] = {"r_ammolava", "r_ammomulti", "r_ammoplasma"};
    for (int i = 0; i < 3; ++i) pics.rammo[i] = WadPic(ammo[i]);
  }
}

// --- drawing in bar coordinates ---------------------------------------------------------

int BarOffsetX() { return cl.gametype == kGameDeathmatch ? 0 : (vid.conwidth - SBAR_WIDTH) / 2; }
int BarTop() { return vid.conheight - SBAR_HEIGHT; }

void Pic(int x, int y, const TPic* pic) {
  if (pic != nullptr) Draw_PicAt(x, y, pic);
}
void BarPic(int x, int y, const TPic* pic) { Pic(x + BarOffsetX(), y + BarTop(), pic); }
// Characters on the bar sit 4 pixels to the right of its grid.
void BarChar(int x, int y, int c) { Draw_Char(x + BarOffsetX() + 4, y + BarTop(), c); }
void BarText(int x, int y, const char* text) { Draw_Text(x + BarOffsetX(), y + BarTop(), text); }

// Each colour spans 16 palette entries and this picks the one at offset 8: colour 4 gives 4 * 16 +
// 8 = 72.
int ColourIndex(int colour) { return colour * 16 + 8; }

// Big digits at screen coordinates.
void ScreenNumber(int x, int y, int value, int digits, bool red) {
  char text[16];
  int skip = 0;
  Sbar_NumberText(value, digits, &skip, text, sizeof text);
  // Aligns to the right: 7 in three digits returns a skip of 2, so its single digit is drawn two
  // widths further on.
  x += skip * SBAR_DIGITWIDTH;
  for (const char* p = text; *p != '\0'; ++p, x += SBAR_DIGITWIDTH)
    Pic(x, y, pics.nums[red ? 1 : 0][*p == '-' ? 10 : *p - '0']);
}
void BarNumber(int x, int y, int value, int digits, bool red) {
  ScreenNumber(x + BarOffsetX(), y + BarTop(), value, digits, red);
}

// Frags as three characters, each drawn by `put` at x, x + 8, x + 16.
template <typename TPut>
void Frags3(int frags, int x, TPut put) {
  char num[16];
  std::snprintf(num, sizeof num, "%3d", frags);
  for (int k = 0; k < 3; ++k) put(x + 8 * k, static_cast<uint8_t>(num[k]));
}

// --- inventory ---------------------------------------------------------------------------

// Pickup flash frame: 0..9 while flashing, 10 or more when settled.
int FlashOf(int bit) { return Math_Round(10.0 * (cl.time - cl.item_gettime[bit])); }

template <int Columns>
const TPic* WeaponPicture(TPic* const (&sets)[2 + kFlashFrames][Columns], int column, int bit, int activeweapon) {
  // A weapon picked up 0.3 s ago gives 3 and shows row 5; 0.7 s gives 7, which wraps to 2 and
  // shows row 4. The five frames thus play twice before the still picture returns.
  const int flash = FlashOf(bit);
  if (flash < 10) {
    return sets[2 + flash % 5][column];
  }
  return sets[activeweapon == (1 << bit) ? 1 : 0][column];
}

void DrawStandardWeapons() {
  for (int i = 0; i < kWeapons; ++i)
    if ((cl.items & (1 << i)) != 0) BarPic(i * 24, -16, WeaponPicture(pics.weapons, i, i, cl.stats[ST_ACTIVEWEAPON]));
}

// Adds this mode's weapons to the row. Two have places of their own at x 176 and 200. The grenade
// launcher and the proximity gun share x 96, where DrawStandardWeapons has already drawn bit 4, so
// a picture drawn there now covers that one.
void DrawTaldrineWeapons() {
  const auto& sets = pics.hweapons;
  bool proxflashing = false;
  for (int i = 0; i < 4; ++i) {
    const int bit = kHipWeaponBits[i];
    if ((cl.items & (1 << bit)) == 0) continue;
    const int flash = FlashOf(bit);
    if (i == 3) {  // the proximity gun shares the grenade launcher's place
      if (flash < 10) {
        proxflashing = true;
        BarPic(96, -16, sets[2 + flash % 5][4]);
      }
    } else if (i == 2) {
      continue;  // drawn below, once the proximity gun's flash is known
    } else {
      BarPic(176 + 24 * i, -16, WeaponPicture(sets, i, bit, cl.stats[ST_ACTIVEWEAPON]));
    }
  }
  // The flash picture is already in the shared place and must not be covered by a still one.
  if (proxflashing) return;
  const bool grenades = (cl.items & (1 << 4)) != 0;
  const bool prox = (cl.items & (1 << HIT_PROXIMITY_GUN_BIT)) != 0;
  if (grenades && !prox) return;  // the standard weapon picture already stands there
  if (grenades) {
    // With both weapons held, a combined picture tells which is active: column 2 when the grenade
    // launcher is selected, column 3 in every other case, even when neither is.
    const bool selected = cl.stats[ST_ACTIVEWEAPON] == (1 << 4);
    BarPic(96, -16, sets[0][selected ? 2 : 3]);
  } else if (prox) {
    BarPic(96, -16, sets[cl.stats[ST_ACTIVEWEAPON] == (1 << HIT_PROXIMITY_GUN_BIT) ? 1 : 0][4]);
  }
}

// These weapons get a picture only while active: i = 2 tests 4096 << 2 = 16384 and draws at x 96,
// over the standard row.
void DrawSefraWeapons() {
  for (int i = 0; i < 5; ++i)
    if (cl.stats[ST_ACTIVEWEAPON] == (RIT_LAVA_NAILGUN << i)) BarPic((i + 2) * 24, -16, pics.rweapons[i]);
}

void DrawAmmoCounts() {
  for (int i = 0; i < 4; ++i) {
    char num[16];
    // The groups stand 48 pixels apart: the first digit for i = 1 is at (6 + 0 + 1) * 8 - 2 = 54,
    // before BarChar adds its 4. The small digits are characters 18 to 27.
    std::snprintf(num, sizeof num, "%3d", cl.stats[ST_SHELLS + i]);
    for (int k = 0; k < 3; ++k)
      if (num[k] != ' ' && num[k] >= '0' && num[k] <= '9') BarChar((6 * i + k + 1) * 8 - 2, -24, 18 + num[k] - '0');
  }
}

void DrawItems() {
  for (int i = 0; i < 6; ++i) {
    if ((cl.items & (1 << (17 + i))) == 0) continue;
    if (com_taldrine && i < 2) continue;  // the keys are on the main bar there
    BarPic(192 + 16 * i, -16, pics.items[i]);
  }
  if (com_taldrine || com_sefra) {
    TPic* const* extra = com_taldrine ? pics.hitems : pics.ritems;
    const int firstbit = com_taldrine ? HIT_WETSUIT_BIT : RIT_SHIELD_BIT;
    for (int i = 0; i < 2; ++i) {
      if ((cl.items & (1 << (firstbit + i))) == 0) continue;
      BarPic(288 + 16 * i, -16, extra[i]);
    }
    // The extra items stand where the sigils would, and bits 29 and 30 of -sefra are sigil bits as
    // well, so going on would draw sigils over them.
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if ((cl.items & (IT_SIGIL1 << i)) == 0) continue;
    BarPic(288 + 8 * i, -16, pics.sigils[i]);
  }
}

void DrawInventory() {
  const TPic* background = pics.ibar;
  if (com_sefra) {
    const TPic* own = pics.invbars[cl.stats[ST_ACTIVEWEAPON] >= RIT_LAVA_NAILGUN ? 0 : 1];
    if (own != nullptr) background = own;  // an archive without the mode's bars keeps the standard one
  }
  BarPic(0, -24, background);
  DrawStandardWeapons();
  if (com_taldrine) DrawTaldrineWeapons();
  if (com_sefra) DrawSefraWeapons();
  DrawAmmoCounts();
  DrawItems();
}

// --- frags and scoreboards ------------------------------------------------------------

bool IsLocalPlayer(int slot) { return slot == cl.viewentity - 1; }

// Shows at most four leaders, 32 pixels apart. The first colour block starts at 23 * 8 + 10 = 194
// and the fourth at 290; being 28 wide, that one ends at 318, just inside the 320-pixel bar.
void DrawFragStrip() {
  int order[MAX_SCOREBOARD];
  const int count = Sbar_OrderByFrags(order);
  const int shown = count < 4 ? count : 4;
  const int y = vid.conheight - SBAR_HEIGHT - 23;
  int column = 23;
  for (int n = 0; n < shown; ++n, column += 4) {
    const TScoreboardEntry& s = cl.scores[order[n]];
    const int x = BarOffsetX() + column * 8 + 10;
    // The high four bits of colors give the upper band and the low four the lower one: 0x4d paints
    // colours 4 and 13.
    Draw_FillRect(x, y, 28, 4, ColourIndex((s.colors & 0xf0) >> 4));
    Draw_FillRect(x, y + 4, 28, 3, ColourIndex(s.colors & 15));
    Frags3(s.frags, (column + 1) * 8, [](int cx, int c) { BarChar(cx, -24, c); });
    if (IsLocalPlayer(order[n])) {
      BarChar(column * 8 + 2, -24, 16);
      BarChar((column + 4) * 8 - 4, -24, 17);
    }
  }
}

void DrawSoloScoreboard() {
  BarText(8, 4, COM_Format("Monsters:%3d /%3d", cl.stats[ST_MONSTERS], cl.stats[ST_TOTALMONSTERS]));
  BarText(8, 12, COM_Format("Secrets :%3d /%3d", cl.stats[ST_SECRETS], cl.stats[ST_TOTALSECRETS]));
  // At 125.5 s this gives 2 minutes and 5 seconds, printed as 2:05 because tens and units are
  // written separately.
  const int minutes = static_cast<int>(cl.time / 60);
  const int seconds = static_cast<int>(cl.time - 60.0 * minutes);
  BarText(184, 4, COM_Format("Time :%3d:%d%d", minutes, seconds / 10, seconds % 10));
  const int length = static_cast<int>(std::strlen(cl.levelname));
  BarText(232 - length * 4, 12, cl.levelname);
}

// The ranking list over the menu area: every named player in frag order.
void DrawRanking() {
  const int xofs = (vid.conwidth - SBAR_WIDTH) / 2;
  if (const TPic* pic = Draw_CachePic("gfx/ranking.lmp")) Pic(xofs + (SBAR_WIDTH - pic->width) / 2, 8, pic);
  int order[MAX_SCOREBOARD];
  const int count = Sbar_OrderByFrags(order);
  const int x = 80 + xofs;
  int y = 40;
  // The loop ends when a row's eight pixels no longer fit on the screen, so a long list loses its
  // lowest ranks.
  for (int n = 0; n < count && y + 8 <= vid.conheight; ++n, y += 10) {
    const TScoreboardEntry& s = cl.scores[order[n]];
    Draw_FillRect(x, y, 40, 4, ColourIndex((s.colors & 0xf0) >> 4));
    Draw_FillRect(x, y + 4, 40, 4, ColourIndex(s.colors & 15));
    Frags3(s.frags, x + 8, [y](int cx, int c) { Draw_Char(cx, y, c); });
    if (IsLocalPlayer(order[n])) Draw_Char(x - 8, y, 12);
    Draw_Text(x + 64, y, s.name);
  }
}

void DrawScoreboard() {
  DrawSoloScoreboard();
  if (cl.gametype == kGameDeathmatch) DrawRanking();
}

// The side list beside a wide status bar, centred on the local player.
void DrawSideScoreboard() {
  if (vid.conwidth < 512 || scr_sbarlines == 0) return;
  const int lines = scr_sbarlines / 8;
  if (lines < 3) return;
  int order[MAX_SCOREBOARD];
  const int count = Sbar_OrderByFrags(order);
  int first = 0;
  while (first < count && !IsLocalPlayer(order[first])) ++first;
  // Puts the local player near the middle: index 9 with six lines starts the list at 6. If the
  // player is not in the list, it starts at 0.
  first = first == count ? 0 : first - lines / 2;
  if (first > count - lines) first = count - lines;
  // This clamp must come last: three players and six lines make count - lines equal to -3, which
  // would index before the array.
  if (first < 0) first = 0;
  const int x = 324;
  int y = vid.conheight - scr_sbarlines;
  for (int n = first; n < count && y < vid.conheight - 8; ++n, y += 8) {
    const TScoreboardEntry& s = cl.scores[order[n]];
    Draw_FillRect(x, y + 1, 40, 3, ColourIndex((s.colors & 0xf0) >> 4));
    Draw_FillRect(x, y + 4, 40, 4, ColourIndex(s.colors & 15));
    Frags3(s.frags, x + 8, [y](int cx, int c) { Draw_Char(cx, y, c); });
    if (IsLocalPlayer(order[n])) {
      Draw_Char(x, y, 16);
      Draw_Char(x + 32, y, 17);
    }
    Draw_Text(x + 48, y, s.name);
  }
}

// --- the main bar ----------------------------------------------------------------------

const TPic* FacePicture() {
  const char* name = Sbar_FaceName(cl.items, cl.stats[ST_HEALTH], cl.time, cl.faceanimtime);
  // The special names are compared first, since face_inv2 also has an underscore at index 4 and
  // would pass for a pain face below.
  if (std::strcmp(name, "face_inv2") == 0) return pics.face_invis_invuln;
  if (std::strcmp(name, "face_quad") == 0) return pics.face_quad;
  if (std::strcmp(name, "face_invis") == 0) return pics.face_invis;
  if (std::strcmp(name, "face_invul2") == 0) return pics.face_invuln;
  const bool pain = name[4] == '_';
  // In face_p2 the digit is at index 6 and gives 2, hence level 5 - 2 = 3, which is where
  // LoadStandardPics stored it.
  const int number = name[pain ? 6 : 4] - '0';  // face1 (full health) .. face5
  return pics.faces[5 - number][pain ? 1 : 0];
}

// The team border with the player's colours and frags (-sefra team games).
bool DrawTeamFace() {
  // The border needs a teamplay value strictly between 3 and 7. A false result makes DrawMainBar
  // draw the ordinary face instead.
  if (!com_sefra || cl.maxclients == 1 || teamplay.value <= 3 || teamplay.value >= 7) return false;
  const int slot = cl.viewentity - 1;
  if (slot < 0 || slot >= cl.maxclients) return false;
  const TScoreboardEntry& s = cl.scores[slot];
  const int top = ColourIndex((s.colors & 0xf0) >> 4);
  BarPic(112, 0, pics.teambord);
  const int x = 113 + BarOffsetX();
  Draw_FillRect(x, vid.conheight - 21, 22, 9, top);
  Draw_FillRect(x, vid.conheight - 12, 22, 9, ColourIndex(s.colors & 15));
  char num[16];
  std::snprintf(num, sizeof num, "%3d", s.frags);
  const int xs[3] = {109, 116, 123};
  for (int k = 0; k < 3; ++k) {
    if (top == 8) {
      if (num[k] == ' ') continue;
      BarChar(xs[k], 3, num[k] == '-' ? '-' : 18 + num[k] - '0');
    } else {
      BarChar(xs[k], 3, static_cast<uint8_t>(num[k]));
    }
  }
  return true;
}

// Returns the first ammunition kind whose bit is set, or -1 for none. Results 0 to 3 index
// pics.ammo; 4 to 6 occur only in -sefra and index pics.rammo after subtracting 4. That mode looks
// for shells at bit 7, the others at bit 8.
int FirstAmmoPicture() {
  if (com_sefra) {
    for (int i = 0; i < 4; ++i)
      if ((cl.items & (RIT_SHELLS << i)) != 0) return i;
    for (int i = 0; i < 3; ++i)
      if ((cl.items & (RIT_LAVA_NAILS << i)) != 0) return 4 + i;
    return -1;
  }
  for (int i = 0; i < 4; ++i)
    if ((cl.items & (IT_SHELLS << i)) != 0) return i;
  return -1;
}

void DrawMainBar() {
  BarPic(0, 0, pics.sbar);
  if (com_taldrine) {
    if ((cl.items & IT_KEY1) != 0) BarPic(209, 3, pics.items[0]);
    if ((cl.items & (IT_KEY1 << 1)) != 0) BarPic(209, 12, pics.items[1]);
  }
  if ((cl.items & IT_INVULNERABILITY) != 0) {
    // Invulnerability puts a fixed number and the disc in place of the armour, so the real armour
    // value is not shown meanwhile.
    BarNumber(24, 0, 666, 3, true);
    BarPic(0, 0, pics.disc);
  } else {
    const int armor = cl.stats[ST_ARMOR];
    BarNumber(24, 0, armor, 3, armor <= 25);
    const int first = com_sefra ? RIT_ARMOR1 : IT_ARMOR1;
    // Goes from the third armour bit down and stops at the first one set, so a single picture is
    // drawn even if several bits are on.
    for (int i = 2; i >= 0; --i)
      if ((cl.items & (first << i)) != 0) {
        BarPic(0, 0, pics.armor[i]);
        break;
      }
  }
  if (!DrawTeamFace()) BarPic(112, 0, FacePicture());
  const int health = cl.stats[ST_HEALTH];
  BarNumber(136, 0, health, 3, health <= 25);
  const int ammo = FirstAmmoPicture();
  if (ammo >= 0) BarPic(224, 0, ammo < 4 ? pics.ammo[ammo] : pics.rammo[ammo - 4]);
  BarNumber(248, 0, cl.stats[ST_AMMO], 3, cl.stats[ST_AMMO] <= 10);
}

void ShowScores_f() { sbar_showscores = true; }
void HideScores_f() { sbar_showscores = false; }

}  // namespace

// --- pieces with rules of their own -----------------------------------------------------

const char* Sbar_NumberText(int value, int digits, int* skip, char* out, std::size_t size) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", value);
  // Keeps the last characters when the number is too long: 1234 in three digits becomes 234 with a
  // skip of 0.
  const int shown = length > digits ? digits : length;
  *skip = digits - shown;
  Str_Copy(out, text + (length - shown), size);
  return out;
}

const char* Sbar_FaceName(int items, int health, double time, double faceanimtime) {
  // The order of the tests ranks the powers: both together come before quad, and quad before
  // either one alone, so quad with invisibility gives face_quad.
  const int both = IT_INVISIBILITY | IT_INVULNERABILITY;
  if ((items & both) == both) return "face_inv2";
  if ((items & IT_QUAD) != 0) return "face_quad";
  if ((items & IT_INVISIBILITY) != 0) return "face_invis";
  if ((items & IT_INVULNERABILITY) != 0) return "face_invul2";
  // Twenty points make a level: a health of 45 gives 2, which is face3. Values from 80 up share
  // level 4, and negative health is raised to level 0.
  int level = health >= 100 ? 4 : health / 20;
  if (level < 0) level = 0;
  static const char* const normal[5] = {"face5", "face4", "face3", "face2", "face1"};
  static const char* const pain[5] = {"face_p5", "face_p4", "face_p3", "face_p2", "face_p1"};
  return time <= faceanimtime ? pain[level] : normal[level];
}

// Fills order with the slots of named players, highest frags first, and returns how many there
// are. The array must have room for MAX_SCOREBOARD entries. Without scores the result is 0 and the
// array stays untouched.
int Sbar_OrderByFrags(int* order) {
  int count = 0;
  if (cl.scores == nullptr) return 0;
  for (int i = 0; i < cl.maxclients && i < MAX_SCOREBOARD; ++i)
    if (cl.scores[i].name[0] != '\0') order[count++] = i;
  // Only a strictly smaller count is swapped, so players with equal frags keep their slot order
  // and do not trade places between frames. Each pass carries the lowest remaining player to the
  // end, hence the shrinking inner range.
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count - 1 - i; ++j)
      if (cl.scores[order[j]].frags < cl.scores[order[j + 1]].frags) {
        const int k = order[j];
        order[j] = order[j + 1];
        order[j + 1] = k;
      }
  return count;
}

// --- entry points ---------------------------------------------------------------------

void Sbar_Setup() {
  LoadStandardPics();
  // Reads com_taldrine and com_sefra, so both must be settled before this call.
  LoadMissionPackPics();
  Cmd_AddCommand("+showscores", ShowScores_f);
  Cmd_AddCommand("-showscores", HideScores_f);
  scr_hooks.drawstatusbar = Sbar_DrawFrame;
  scr_hooks.drawintermission = Sbar_DrawIntermission;
  scr_hooks.drawfinale = Sbar_DrawFinale;
}

void Sbar_DrawFrame() {
  if (scr_con_current >= static_cast<float>(vid.conheight)) return;
  if (cl.scores == nullptr) return;  // no level yet
  // The bar's own pictures cover only its 320 pixels, so tiles fill the full width first.
  if (scr_sbarlines != 0 && vid.conwidth > SBAR_WIDTH)
    Draw_TileArea(0, vid.conheight - scr_sbarlines, vid.conwidth, scr_sbarlines);
  if (scr_sbarlines > SBAR_HEIGHT) {
    DrawInventory();
    if (cl.maxclients != 1) DrawFragStrip();
  }
  // A dead player gets the scoreboard without asking. This branch does not test scr_sbarlines, so
  // the scores appear even at view size 120, where the main bar is hidden.
  if (sbar_showscores || cl.stats[ST_HEALTH] <= 0) {
    BarPic(0, 0, pics.scorebar);
    DrawScoreboard();
  } else if (scr_sbarlines != 0) {
    DrawMainBar();
  }
  if (vid.conwidth > SBAR_WIDTH && cl.gametype == kGameDeathmatch) DrawSideScoreboard();
}

void Sbar_DrawIntermission() {
  if (cl.gametype == kGameDeathmatch) {
    DrawRanking();
    return;
  }
  Pic(64, 24, Draw_CachePic("gfx/complete.lmp"));
  Pic(0, 56, Draw_CachePic("gfx/inter.lmp"));
  // A negative time counts as 0, which keeps the digit indexes below from going negative. A time
  // of 125 gives 2 minutes and the second digits 0 and 5.
  const int completed = cl.completed_time < 0 ? 0 : cl.completed_time;
  const int minutes = completed / 60;
  const int seconds = completed - minutes * 60;
  ScreenNumber(160, 64, minutes, 3, false);
  Pic(234, 64, pics.colon);
  Pic(246, 64, pics.nums[0][seconds / 10]);
  Pic(266, 64, pics.nums[0][seconds % 10]);
  ScreenNumber(160, 104, cl.stats[ST_SECRETS], 3, false);
  Pic(232, 104, pics.slash);
  ScreenNumber(240, 104, cl.stats[ST_TOTALSECRETS], 3, false);
  ScreenNumber(160, 144, cl.stats[ST_MONSTERS], 3, false);
  Pic(232, 144, pics.slash);
  ScreenNumber(240, 144, cl.stats[ST_TOTALMONSTERS], 3, false);
}

void Sbar_DrawFinale() {
  const TPic* pic = Draw_CachePic("gfx/finale.lmp");
  Pic((vid.conwidth - pic->width) / 2, 16, pic);
}
