// The print and log sink: every message of the engine goes through here and
// is handed to the listeners in order. The dedicated terminal and the
// -condebug log ("kconsole.log") listen from the start; the drawn console's
// scroll-back joins when it is set up. Sys_Print (sys.h) writes to the
// dedicated terminal alone.
#pragma once

#define CON_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

struct TCvar;
extern TCvar developer;    // Con_DevPrint prints only when non-zero
extern bool con_debuglog;  // -condebug: prints are appended to "kconsole.log"

// The largest message, terminator included; longer ones are cut.
constexpr int CON_PRINTSIZE = 4096;

// The general print.
void Con_Write(const char* fmt, ...) CON_PRINTF(1, 2);
// Prints only when `developer` is non-zero.
void Con_DevPrint(const char* fmt, ...) CON_PRINTF(1, 2);
// Prints with screen updates held off for the duration; safe at any time,
// before the console is set up too.
void Con_PrintQuiet(const char* fmt, ...) CON_PRINTF(1, 2);
// Appends one message (and a line feed) to a log file.
void Con_DebugLog(const char* file, const char* fmt, ...) CON_PRINTF(2, 3);

// Con_PrintQuiet holds the screen's updates off through this (true before
// the print, false after); it does nothing until the screen installs it.
extern void (*print_holdscreen)(bool hold);

// A listener receives each finished message as printed.
using TPrintListener = void (*)(const char* text);
constexpr int PRINT_MAXLISTENERS = 8;
// Adds a listener after the others; adding one already there does nothing.
// False when the table is full.
bool Print_AddListener(TPrintListener listener);
void Print_RemoveListener(TPrintListener listener);

// -condebug: appends the console to "kconsole.log" in the game directory.
// Each line of the log is one message line (no empty lines); on a dedicated
// server each begins with the local time "[YYYY-MM-DD HH:MM:SS] ". A log
// that cannot be written is reported once on the terminal, and writing
// resumes when it can (the file is opened for every message, so a log moved
// away by rotation is started afresh).
void Print_StartLog();
// Registers `logfile`.
void Print_RegisterCommands();

// An event for the terminal and the log (a join, a chat line, a drop), not
// for the drawn console: listeners that show text to the local player skip
// messages while print_eventonly is set.
void Con_Log(const char* fmt, ...) CON_PRINTF(1, 2);
extern bool print_eventonly;
