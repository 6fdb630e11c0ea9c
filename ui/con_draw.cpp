// Drawing the console: the dropped console with its scroll-back, the edit
// line with its blinking cursor, and the notify and chat lines over the game.
#include <algorithm>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "host.h"
#include "keys.h"
#include "screen.h"

bool con_forcedup = false;

namespace {

constexpr double CON_CURSORSPEED = 4.0;

const char* RingLine(int line) {
  const int row = ((line % con_lines) + con_lines) % con_lines;
  return con_text + static_cast<size_t>(row) * con_width;
}

int CursorGlyph() { return 10 + (Math_Round(host_realtime * CON_CURSORSPEED) & 1); }

void DrawRingLine(int line, int y) {
  const char* text = RingLine(line);
  for (int x = 0; x < con_width; ++x) Draw_Char(8 * (x + 1), y, static_cast<unsigned char>(text[x]));
}

}  // namespace

void Con_DrawFull(int lines, bool drawinput) {
  if (lines <= 0 || con_text == nullptr) return;
  Draw_ConBackground(lines);
  con_shownheight = lines;
  const int rows = (lines - 16) / 8;
  int y = lines - 16 - rows * 8;
  for (int i = con_line - rows + 1; i <= con_line; ++i, y += 8) DrawRingLine(std::max(i - con_scrollback, 0), y);
  if (drawinput) Con_DrawEditLine();
}

void Con_DrawEditLine() {
  if (key_target != KT_CONSOLE && !con_forcedup) return;
  // The line as drawn: what is typed up to the cursor, the cursor, then
  // blanks; never more than the buffer holds, whatever the console's width.
  const char* line = key_lines[key_editline];
  const int cursor = std::clamp(key_linepos, 0, KEY_LINESIZE - 1);
  const int start = cursor >= con_width ? 1 + cursor - con_width : 0;
  const int y = con_shownheight - 16;
  for (int i = 0; i < con_width; ++i) {
    const int at = start + i;
    int c = ' ';
    if (at == cursor) c = CursorGlyph();
    else if (at < cursor) c = static_cast<unsigned char>(line[at]);
    Draw_Char(8 * (i + 1), y, c);
  }
}

void Con_DrawOverlay() {
  if (con_text == nullptr) return;
  int v = 0;
  for (int i = con_line - 3; i <= con_line; ++i) {
    if (i < 0) continue;
    const float time = con_notifytimes[i % CON_NOTIFYTIMES];
    if (time == 0 || host_realtime - time > con_notifytime.value) continue;
    DrawRingLine(i, v);
    v += 8;
  }
  if (key_target == KT_MESSAGE) {
    Draw_Text(8, v, "say:");
    int x = 0;
    for (; x < key_chatlength && key_chattext[x] != 0; ++x)
      Draw_Char(8 * (x + 5), v, static_cast<unsigned char>(key_chattext[x]));
    Draw_Char(8 * (x + 5), v, CursorGlyph());
    v += 8;
  }
  if (v > con_overlayheight) con_overlayheight = v;
}
