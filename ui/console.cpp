// Console text: the scroll-back ring the screen draws, fed by the print sink.
#include "console.h"

#include <algorithm>
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "keys.h"
#include "sys.h"
#include "zone.h"

char* con_text = nullptr;
int con_width = CON_NOVIDEOWIDTH;
int con_lines = CON_TEXTSIZE / CON_NOVIDEOWIDTH;
int con_line = 0;
int con_column = 0;
int con_scrollback = 0;
float con_notifytimes[CON_NOTIFYTIMES] = {};
int con_shownheight = 0;
int con_overlayheight = 0;
bool con_ready = false;
bool con_teamchat = false;

TCvar con_notifytime = {"con_notifytime", "3"};

namespace {

bool con_carriagereturn = false;  // the next character starts the line afresh

char* RingLine(int line) {
  const int row = ((line % con_lines) + con_lines) % con_lines;
  return con_text + static_cast<size_t>(row) * con_width;
}

void LineFeed() {
  ++con_line;
  std::memset(RingLine(con_line), ' ', static_cast<size_t>(con_width));
  con_column = 0;
  if (con_line >= 0) con_notifytimes[con_line % CON_NOTIFYTIMES] = static_cast<float>(host_realtime);
}

// Puts text into the ring. A line starts only when its first character
// arrives, so a message ending in "\n" leaves no blank line behind it.
void PutText(const char* text) {
  con_scrollback = 0;
  uint8_t mask = 0;
  if (text[0] == 1 || text[0] == 2) {
    if (text[0] == 1) cl_hooks.localsound("misc/talk.wav");
    mask = CON_HIGHLIGHT;
    ++text;
  }
  const unsigned char* start = reinterpret_cast<const unsigned char*>(text);
  for (const unsigned char* p = start; *p != 0; ++p) {
    // A word that fits moves whole to a new line; a longer one is broken at
    // the line's end. Measured where the word starts, so the tail of a long
    // word stays on the line it runs into.
    if (p == start || p[-1] <= 32) {
      int word = 0;
      while (word < con_width && p[word] > 32) ++word;
      if (word < con_width && con_column + word > con_width) con_column = 0;
    }
    if (con_carriagereturn) {
      --con_line;
      con_carriagereturn = false;
    }
    if (con_column == 0) LineFeed();
    switch (*p) {
      case '\n': con_column = 0; break;
      case '\r':
        con_column = 0;
        con_carriagereturn = true;
        break;
      default:
        RingLine(con_line)[con_column] = static_cast<char>(*p | mask);
        if (++con_column >= con_width) con_column = 0;
        break;
    }
  }
}

// The ring's listener: text printed before the set-up or on a dedicated
// server is not kept.
void RingListener(const char* text) {
  if (!con_ready || sys_dedicated || print_eventonly) return;
  PutText(text);
}

void Con_Clear_f() { Con_Clear(); }

// Keyboard input goes to the chat line: to everyone, or to the team.
void Con_MessageMode_f() {
  key_target = KT_MESSAGE;
  con_teamchat = false;
}
void Con_MessageMode2_f() {
  key_target = KT_MESSAGE;
  con_teamchat = true;
}

}  // namespace

void Con_Setup() {
  if (COM_FindArg("-condebug") != 0) Print_StartLog();
  Print_RegisterCommands();
  Print_AddListener(RingListener);
  con_text = static_cast<char*>(Hunk_Alloc(CON_TEXTSIZE, "context"));
  std::memset(con_text, ' ', CON_TEXTSIZE);
  con_width = -1;
  Con_Resize(0);
  Con_Write("Console initialized.\n");
  Cvar_RegisterVariable(con_notifytime);
  Cmd_AddCommand("toggleconsole", Con_Toggle);
  Cmd_AddCommand("messagemode", Con_MessageMode_f);
  Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
  Cmd_AddCommand("clear", Con_Clear_f);
  con_ready = true;
}

void Con_Resize(int screenWidth) {
  // Without video the width is fixed, so later calls keep the text.
  const int width = screenWidth < 24 ? CON_NOVIDEOWIDTH : screenWidth / 8 - 2;
  if (width == con_width) return;
  const int lines = CON_TEXTSIZE / width;
  if (screenWidth < 24 || con_width <= 0) {
    std::memset(con_text, ' ', CON_TEXTSIZE);
  } else {
    char old[CON_TEXTSIZE];
    std::memcpy(old, con_text, CON_TEXTSIZE);
    const int oldWidth = con_width, oldLines = con_lines;
    const int keptLines = std::min(oldLines, lines), keptColumns = std::min(oldWidth, width);
    std::memset(con_text, ' ', CON_TEXTSIZE);
    for (int i = 0; i < keptLines; ++i) {
      const int from = (((con_line - i) % oldLines) + oldLines) % oldLines;
      std::memcpy(con_text + static_cast<size_t>(lines - 1 - i) * width, old + static_cast<size_t>(from) * oldWidth,
                  static_cast<size_t>(keptColumns));
    }
    Con_ResetNotify();
  }
  con_width = width;
  con_lines = lines;
  con_scrollback = 0;
  con_line = con_lines - 1;
}

void Con_ResetNotify() {
  for (float& t : con_notifytimes) t = 0.0f;
}

void Con_Clear() {
  if (con_text != nullptr) std::memset(con_text, ' ', CON_TEXTSIZE);
}

void Con_Toggle() {
  if (key_target == KT_CONSOLE) {
    if (cls.state == CS_CONNECTED) {
      key_target = KT_GAME;
      Key_ClearEditLine();
    } else if (key_hooks.togglemenu != nullptr) {
      key_hooks.togglemenu();  // with nothing to go back to, the main menu
    }
  } else {
    key_target = KT_CONSOLE;
  }
  cl_hooks.endloading();
  Con_ResetNotify();
}
