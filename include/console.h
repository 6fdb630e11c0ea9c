// The console's text side: every message of the engine goes through here.
// Printing copies the text to the dedicated console (Sys_Print), to
// "kconsole.log" with -condebug, and into the scroll-back ring once the
// console is set up. Drawing the console belongs to the screen code.
#pragma once

#include <cstdint>

#define CON_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

constexpr int CON_TEXTSIZE = 16384;
constexpr int CON_NOTIFYTIMES = 4;
constexpr uint8_t CON_HIGHLIGHT = 128;  // colour mask of highlighted characters
constexpr int CON_NOVIDEOWIDTH = 38;    // columns before the video is up

struct TCvar;
extern TCvar con_notifytime;  // seconds a line stays in the notify overlay

// Ring state, read by the drawing code.
extern char* con_text;  // CON_TEXTSIZE bytes, con_lines lines of con_width
extern int con_width;
extern int con_lines;
extern int con_line;      // line being written (ever increasing)
extern int con_column;    // where the next character goes
extern int con_scrollback;
extern float con_notifytimes[CON_NOTIFYTIMES];
extern int con_shownheight;
extern int con_overlayheight;
extern bool con_debuglog;  // -condebug
extern bool con_ready;     // set at the end of Con_Setup
extern bool con_teamchat;  // messagemode2

// Called by Host_Init.
void Con_Setup();

// The general print.
void Con_Write(const char* fmt, ...) CON_PRINTF(1, 2);
// Prints only when `developer` is non-zero.
void Con_DevPrint(const char* fmt, ...) CON_PRINTF(1, 2);
// Prints with screen updates held off for the duration; safe at any time,
// before the console is set up too.
void Con_PrintQuiet(const char* fmt, ...) CON_PRINTF(1, 2);
// Appends one message (and a line feed) to a log file.
void Con_DebugLog(const char* file, const char* fmt, ...) CON_PRINTF(2, 3);

// Adapts the ring to a screen width in pixels (below 24: no video yet),
// keeping the most recent lines.
void Con_Resize(int screenWidth);
void Con_ResetNotify();
// The `toggleconsole` command: opens the console, or closes it back to the
// game when connected (the menu otherwise); clears the notify lines.
void Con_Toggle();
// Fills the ring with blanks (the `clear` command).
void Con_Clear();

// Drawing (ui/con_draw.cpp), on the virtual screen with the 8x8 font.
// The dropped console, `lines` pixels high, with the edit line when asked.
void Con_DrawFull(int lines, bool drawinput);
// The notify lines and the chat line at the top of the screen.
void Con_DrawOverlay();
// The edit line with its blinking cursor at the console's bottom.
void Con_DrawEditLine();
// Set by the screen while it holds the console down (nothing else to show).
extern bool con_forcedup;
