#include "common/conchars.h"

#include <algorithm>
#include <cmath>

#include "common/font.h"

namespace {

constexpr int kFontPixels = 9;

// Colours by shade: 0 shadow, 1..3 dark to bright body.
struct TInk {
  uint8_t shadow, body[3];
};
constexpr TInk kNormal = {2, {10, 12, 14}};
constexpr TInk kHighlight = {66, {86, 90, 94}};   // gold
constexpr TInk kRed = {65, {72, 75, 78}};          // small red digits

// 8x8 drawings: '.' empty, 'x' body, 'o' dim body, '#' bright body.
constexpr const char* kSpecial[][8] = {
    // 10: text cursor, solid block
    {"........", "xxxxxxx.", "xxxxxxx.", "xxxxxxx.", "xxxxxxx.", "xxxxxxx.", "xxxxxxx.", "........"},
    // 11: text cursor, low bar
    {"........", "........", "........", "........", "........", "........", "xxxxxxx.", "........"},
    // 12: menu cursor, bright arrow
    {"##......", "#x#.....", "#xx#....", "#xxx#...", "#xxx#...", "#xx#....", "#x#.....", "##......"},
    // 13: menu cursor, dim arrow
    {"........", ".o......", ".oo.....", ".ooo....", ".ooo....", ".oo.....", ".o......", "........"},
};
constexpr const char* kBracketLeft[8] = {"####....", "#x......", "#x......", "#x......", "#x......", "#x......", "#x......", "####...."};
constexpr const char* kBracketRight[8] = {"..####..", "....x#..", "....x#..", "....x#..", "....x#..", "....x#..", "....x#..", "..####.."};
constexpr const char* kDigits[10][5] = {
    {".##.", "#..#", "#..#", "#..#", ".##."}, {".#..", "##..", ".#..", ".#..", "###."},
    {"###.", "...#", ".##.", "#...", "####"}, {"###.", "...#", ".##.", "...#", "###."},
    {"#..#", "#..#", "####", "...#", "...#"}, {"####", "#...", "###.", "...#", "###."},
    {".##.", "#...", "###.", "#..#", ".##."}, {"####", "...#", "..#.", ".#..", ".#.."},
    {".##.", "#..#", ".##.", "#..#", ".##."}, {".##.", "#..#", ".###", "...#", ".##."},
};
constexpr const char* kBar[3][8] = {
    {"........", "........", "...ooooo", "..o#####", "..oxxxxx", "...ooooo", "........", "........"},
    {"........", "........", "oooooooo", "########", "xxxxxxxx", "oooooooo", "........", "........"},
    {"........", "........", "ooooo...", "#####o..", "xxxxxo..", "ooooo...", "........", "........"},
};
constexpr const char* kSlider[4][8] = {
    {"........", "..oooooo", ".o######", ".o#xxxxx", ".o#xxxxx", ".o######", "..oooooo", "........"},
    {"........", "oooooooo", "########", "xxxxxxxx", "xxxxxxxx", "########", "oooooooo", "........"},
    {"........", "oooooo..", "######o.", "xxxxx#o.", "xxxxx#o.", "######o.", "oooooo..", "........"},
    {"..####..", ".#xxxx#.", ".#x##x#.", ".#x##x#.", ".#x##x#.", ".#x##x#.", ".#xxxx#.", "..####.."},
};

void Put(TIndexed& sheet, int code, int x, int y, uint8_t index) {
  if (x < 0 || y < 0 || x >= 8 || y >= 8) return;
  sheet.At((code & 15) * 8 + x, (code >> 4) * 8 + y) = index;
}

void Draw(TIndexed& sheet, int code, const char* const* rows, int nrows, int ox, int oy, const TInk& ink) {
  for (int y = 0; y < nrows; y++)
    for (int x = 0; rows[y][x]; x++) {
      char c = rows[y][x];
      if (c == '.') continue;
      uint8_t v = c == '#' ? ink.body[2] : c == 'x' ? ink.body[1] : ink.body[0];
      Put(sheet, code, ox + x, oy + y, v);
    }
}

// A drop shadow one pixel right and down wherever the glyph has none.
void Shadow(TIndexed& sheet, int code, const TInk& ink) {
  int cx = (code & 15) * 8, cy = (code >> 4) * 8;
  bool body[8][8];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) body[y][x] = sheet.At(cx + x, cy + y) != 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (!body[y][x] && x > 0 && y > 0 && body[y - 1][x - 1]) Put(sheet, code, x, y, ink.shadow);
}

// A text glyph: the font's hinted one-bit shape with its baseline under row 6,
// centred in the cell's left seven columns, shaded bright at the top.
void DrawText(TIndexed& sheet, int code, TFont& font, uint32_t ch, const TInk& ink) {
  TGlyph g = font.Render(ch, true);
  int x0 = (7 - g.mask.width) / 2;
  int y0 = 7 - g.top;
  // Descenders would fall out of the cell: lift the glyph as far as its top allows.
  int overflow = y0 + g.mask.height - 8;
  if (overflow > 0) y0 -= std::min(overflow, std::max(0, y0));
  for (int y = 0; y < g.mask.height; y++)
    for (int x = 0; x < g.mask.width; x++) {
      if (g.mask.At(x, y) < 128) continue;
      int row = y0 + y;
      uint8_t v = row <= 2 ? ink.body[2] : row <= 5 ? ink.body[1] : ink.body[0];
      Put(sheet, code, x0 + x, row, v);
    }
}

void DrawSet(TIndexed& sheet, int base, TFont& font, const TInk& ink) {
  for (int i = 0; i < 4; i++) Draw(sheet, base + 10 + i, kSpecial[i], 8, 0, 0, ink);
  Draw(sheet, base + CHAR_BRACKET_LEFT, kBracketLeft, 8, 0, 0, ink);
  Draw(sheet, base + CHAR_BRACKET_RIGHT, kBracketRight, 8, 0, 0, ink);
  for (int d = 0; d < 10; d++) {
    Draw(sheet, base + CHAR_RED_DIGITS + d, kDigits[d], 5, 2, 2, kRed);
  }
  for (int i = 0; i < 3; i++) Draw(sheet, base + CHAR_BAR_LEFT + i, kBar[i], 8, 0, 0, ink);
  // 1..9 and 14, 15, 28: dots of growing size for the game program's use.
  const int dots[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 28};
  for (int k = 0; k < 12; k++) {
    int r = 1 + k % 3;
    for (int y = -r; y <= r; y++)
      for (int x = -r; x <= r; x++)
        if (x * x + y * y <= r * r) Put(sheet, base + dots[k], 3 + x, 3 + y, ink.body[k / 4 % 3]);
  }
  for (int c = 32; c < 127; c++) DrawText(sheet, base + c, font, static_cast<uint32_t>(c), ink);
  DrawText(sheet, base + 127, font, 0x2190, ink);  // a left arrow
  for (int c = 1; c < 128; c++) Shadow(sheet, base + c, ink);
}

}  // namespace

TIndexed Conchars_Build(const std::string& fontpath) {
  TFont font(fontpath);
  font.SetPixelHeight(kFontPixels);
  TIndexed sheet(CONCHARS_SIDE, CONCHARS_SIDE, 0);
  DrawSet(sheet, 0, font, kNormal);
  DrawSet(sheet, CHAR_HIGHLIGHT, font, kHighlight);
  // The slider replaces the highlighted 0..3, which nothing draws.
  for (int i = 0; i < 4; i++) {
    int code = CHAR_SLIDER_LEFT + i;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) Put(sheet, code, x, y, 0);
    Draw(sheet, code, kSlider[i], 8, 0, 0, i == 3 ? kHighlight : kNormal);
  }
  return sheet;
}
