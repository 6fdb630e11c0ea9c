// The drawn console's text side: the scroll-back ring that listens to the
// print sink (print.h) once the console is set up. Drawing the console
// belongs to the screen code.
#pragma once

#include <cstdint>

#include "print.h"

constexpr int CON_TEXTSIZE = 16384;
constexpr int CON_NOTIFYTIMES = 4;
constexpr uint8_t CON_HIGHLIGHT = 128;  // colour mask of highlighted characters
constexpr int CON_NOVIDEOWIDTH = 38;    // columns before the video is up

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
extern bool con_ready;     // set at the end of Con_Setup
extern bool con_teamchat;  // messagemode2

// Called by Host_Init: starts the log with -condebug and joins the ring to
// the print sink.
void Con_Setup();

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
