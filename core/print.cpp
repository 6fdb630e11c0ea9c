// The print and log sink: formats each message once and hands it to the
// listeners, so whoever shows or keeps text (terminal, log file, the drawn
// console) hangs off here and nothing that prints depends on them.
#include "print.h"

#include <algorithm>
#include <cstdarg>

#include "common.h"
#include "cvar.h"
#include "files.h"
#include "sys.h"

TCvar developer = {"developer", "0"};
bool con_debuglog = false;

namespace {

void NoHold(bool) {}

constexpr const char* CON_LOGNAME = "/kconsole.log";

void LogPath(char* out, size_t size) { Str_Format(out, size, "%s%s", fs_gamedir, CON_LOGNAME); }

void LogListener(const char* text) {
  if (!con_debuglog) return;
  char path[FS_PATHSIZE];
  LogPath(path, sizeof path);
  Con_DebugLog(path, "%s", text);
}

// The terminal and the log are there before anything prints.
TPrintListener print_listeners[PRINT_MAXLISTENERS] = {Sys_PrintText, LogListener};
int print_listenercount = 2;

void WriteV(const char* fmt, va_list args) {
  char text[CON_PRINTSIZE];
  Str_FormatV(text, sizeof text, fmt, args);
  for (int i = 0; i < print_listenercount; ++i) print_listeners[i](text);
}

}  // namespace

void (*print_holdscreen)(bool hold) = NoHold;

bool Print_AddListener(TPrintListener listener) {
  TPrintListener* end = print_listeners + print_listenercount;
  if (std::find(print_listeners, end, listener) != end) return true;
  if (print_listenercount == PRINT_MAXLISTENERS) return false;
  print_listeners[print_listenercount++] = listener;
  return true;
}

void Print_RemoveListener(TPrintListener listener) {
  TPrintListener* end = print_listeners + print_listenercount;
  if (std::remove(print_listeners, end, listener) != end) --print_listenercount;
}

void Print_StartLog() {
  con_debuglog = true;
  if (Str_Length(fs_gamedir) < 1000 - Str_Length(CON_LOGNAME)) {
    char path[FS_PATHSIZE];
    LogPath(path, sizeof path);
    File_Delete(path);
  }
}

void Con_Write(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteV(fmt, args);
  va_end(args);
}

void Con_DevPrint(const char* fmt, ...) {
  if (developer.value == 0) return;
  va_list args;
  va_start(args, fmt);
  WriteV(fmt, args);
  va_end(args);
}

void Con_PrintQuiet(const char* fmt, ...) {
  print_holdscreen(true);
  va_list args;
  va_start(args, fmt);
  WriteV(fmt, args);
  va_end(args);
  print_holdscreen(false);
}

void Con_DebugLog(const char* file, const char* fmt, ...) {
  // As long as the largest print, so a logged message is never cut.
  char text[CON_PRINTSIZE + 1];
  va_list args;
  va_start(args, fmt);
  int length = Str_FormatV(text, sizeof text - 1, fmt, args);
  va_end(args);
  text[length++] = '\n';
  text[length] = 0;
  if (!Sys_AppendToFile(file, text, length)) Sys_Print("Con_DebugLog: can't write to %s\n", file);
}
