// Console text: printing, the scroll-back ring and the log file.
#include "console.h"

#include <cstdarg>
#include <cstdio>

#include "sys.h"

char* con_text = nullptr;
int con_width = 38;
int con_lines = CON_TEXTSIZE / 38;
int con_line = 0;
int con_column = 0;
int con_scrollback = 0;
float con_notifytimes[CON_NOTIFYTIMES] = {};
int con_shownheight = 0;
int con_overlayheight = 0;
bool con_debuglog = false;
bool con_ready = false;
bool con_teamchat = false;
void (*con_onprint)(const char* text, bool talk) = nullptr;

namespace {

void WriteV(const char* fmt, va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof text, fmt, args);
  Sys_WriteStdout(text);
}

}  // namespace

void Con_Setup() { con_ready = true; }

void Con_Write(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteV(fmt, args);
  va_end(args);
}

void Con_DevPrint(const char* fmt, ...) {
  (void)fmt;
}

void Con_SafeWrite(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteV(fmt, args);
  va_end(args);
}

void Con_DebugLog(const char* file, const char* fmt, ...) { (void)file; (void)fmt; }
void Con_Resize(int) {}
void Con_ResetNotify() {
  for (float& t : con_notifytimes) t = 0.0f;
}
void Con_Clear() {}
