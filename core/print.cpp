// The print and log sink: formats each message once and hands it to the
// listeners, so whoever shows or keeps text (terminal, log file, the drawn
// console) hangs off here and nothing that prints depends on them.
#include "print.h"

#include <algorithm>
#include <cstdarg>
#include <string>

#include "cmd.h"

#include "common.h"
#include "cvar.h"
#include "files.h"
#include "sys.h"

TCvar developer = {"developer", "0"};
bool con_debuglog = false;

namespace {

void NoHold(bool) {}

constexpr const char* CON_LOGNAME = "kconsole.log";

// The log being written ("" when none), and where its writing stands.
char log_path[FS_PATHSIZE] = {};
bool log_atlinestart = true;
bool log_failing = false;  // the last write failed; reported once

// Tells the terminal (never the log itself) about the log's trouble.
void LogNotice(const char* text) {
  Sys_PrintText(text);
  if (!sys_dedicated) Sys_WriteStderr(text);
}

// The log's form of a message: every line begins with the time (on a
// dedicated server) and empty lines are left out.
std::string LogLines(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n') {
      if (!log_atlinestart) out += '\n';
      log_atlinestart = true;
      continue;
    }
    if (log_atlinestart && sys_dedicated) {
      char stamp[32];
      Sys_TimeStamp(stamp, sizeof stamp);
      out += '[';
      out += stamp;
      out += "] ";
    }
    log_atlinestart = false;
    out += c;
  }
  return out;
}

void LogListener(const char* text) {
  if (!con_debuglog) return;
  // Turned on without a name (by a test harness): the standard log.
  char standard[FS_PATHSIZE];
  Str_Format(standard, sizeof standard, "%s/%s", fs_gamedir, CON_LOGNAME);
  const char* path = log_path[0] != 0 ? log_path : standard;
  const std::string lines = LogLines(text);
  if (lines.empty()) return;
  const bool ok = Sys_AppendToFile(path, lines.data(), static_cast<int>(lines.size()));
  if (!ok && !log_failing) {
    char notice[FS_PATHSIZE + 96];
    Str_Format(notice, sizeof notice, "Can't write the log %s: logging resumes when it can\n", path);
    LogNotice(notice);
  } else if (ok && log_failing) {
    LogNotice("The log is written again\n");
  }
  log_failing = !ok;
}

// The log in the game directory under that name; false for a name that
// would leave it or a path too long.
bool OpenLog(const char* name) {
  if (!FS_IsSafeName(name) || Str_Length(fs_gamedir) + Str_Length(name) + 2 >= FS_PATHSIZE) return false;
  Str_Format(log_path, sizeof log_path, "%s/%s", fs_gamedir, name);
  con_debuglog = true;
  log_atlinestart = true;
  log_failing = false;
  return true;
}

// logfile [NAME | off]: where the console is logged (appended to).
void Print_Logfile_f() {
  if (Cmd_ArgCount() < 2) {
    if (con_debuglog && log_path[0] != 0)
      Con_Write("logging to %s\n", log_path);
    else
      Con_Write("not logging (logfile NAME appends the console to NAME in the game folder)\n");
    return;
  }
  if (Str_CaseCompare(Cmd_ArgText(1), "off") == 0) {
    Con_Write("log closed\n");
    con_debuglog = false;
    log_path[0] = 0;
    return;
  }
  if (!OpenLog(Cmd_ArgText(1))) {
    Con_Write("logfile: refused name %s\n", Cmd_ArgText(1));
    return;
  }
  Con_Write("logging to %s\n", log_path);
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
bool print_eventonly = false;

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

void Print_StartLog() { OpenLog(CON_LOGNAME); }

void Print_RegisterCommands() { Cmd_AddCommand("logfile", Print_Logfile_f); }

void Con_Log(const char* fmt, ...) {
  print_eventonly = true;
  va_list args;
  va_start(args, fmt);
  WriteV(fmt, args);
  va_end(args);
  print_eventonly = false;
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
