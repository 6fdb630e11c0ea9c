// The host: start-up order, the frame, abandoning a game and shutdown.
#pragma once

#include <string>

#include "pace.h"
#include "print.h"
#include "sys.h"

struct TCvar;
struct TClientSlot;

#define HOST_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Raised by Host_Error; unwinds to the frame guard in Host_RunFrame.
struct THostError {
  std::string message;  // "Host_Error: ...\n"
};

extern TSysParms host_startparms;
extern double host_realtime;      // sum of all times handed to the frame
extern double host_frameinterval; // seconds simulated by this frame
extern double host_clock;         // game clock, 1.0 at start
extern int host_framesrun;
// The main loop's frame timeline (the `pacing` command reports it).
extern TFramePacer host_pacer;
extern int host_hunkmark;
extern unsigned char* host_palette;   // windowed only
extern unsigned char* host_colormap;  // windowed only

// Client slots offered and allocated (allocated is at least 4).
extern int host_maxclients;
extern int host_maxclientslimit;

// The host's variables.
extern TCvar host_framerate;  // above 0: every frame simulates exactly this
extern TCvar host_speeds;     // prints the frame's timing line
extern TCvar sys_ticrate;     // dedicated: least real seconds between frames
extern TCvar serverprofile;   // prints the server frame cost every 1000 frames
extern TCvar fraglimit;
extern TCvar timelimit;
extern TCvar teamplay;
extern TCvar samelevel;
extern TCvar noexit;
extern TCvar skill;
extern TCvar deathmatch;
extern TCvar coop;
extern TCvar pausable;
extern TCvar temp1;

// Heap bytes below which the game refuses to start.
constexpr int HOST_MINMEMORY_MISSIONPACK = 0x650000;
constexpr int HOST_MINMEMORY_STANDARD = 0x400000;

void Host_Init(const TSysParms& parms);
// Seconds between frame starts: the 1/72 s cap, or sys_ticrate when a
// dedicated server is set slower; 0 (as fast as possible) in a timed demo.
double Host_FramePeriod();
// One guarded frame of `time` real seconds.
void Host_RunFrame(float time);
// Abandons the current game and unwinds to the frame guard. Fatal when
// dedicated or when re-entered.
[[noreturn]] void Host_Error(const char* fmt, ...) HOST_PRINTF(1, 2);
// Ends the current game and returns.
void Host_EndGame(const char* fmt, ...) HOST_PRINTF(1, 2);
// Shuts down once (writes the configuration).
void Host_Stop();
void Host_SaveConfig();
// Frees everything allocated for a level.
void Host_ResetMemory();
// Stops the local server and drops its clients.
void Host_ShutdownServer(bool crash);
// What `quit` does once it is sure: the client disconnects, the players are
// told and dropped, the host shuts down and the program exits with 0.
[[noreturn]] void Host_Quit();
// A pause is its player's: it ends when that player leaves.
void Host_EndPauseOf(const TClientSlot* client);

// Frames run at most 72 times a second. Sums of the clock that miss a whole
// frame by rounding alone still count as one, so a paced loop never skips.
constexpr double HOST_MINFRAME = 1.0 / 72.0;
constexpr double HOST_FRAMESLACK = 1e-6;

// Frame timing over explicit inputs, so the rule can be checked on its own.
struct THostTiming {
  double realtime = 0.0;
  double oldrealtime = 0.0;  // realtime at the last frame that ran
  double frameinterval = 0.0;
};
// Adds t; true when a frame is due (then frameinterval is set).
bool Host_TakeTime(THostTiming& timing, double t, double framerate, bool timedemo);

// Client-count rule over the program's arguments (COM_SetArguments): slots
// offered, allocated, and whether the program runs dedicated. `conflict` is
// set for -dedicated together with -listen (fatal for the host).
struct THostClientCount {
  int maxclients = 1;
  int maxclientslimit = 4;
  bool dedicated = false;
  bool conflict = false;
  int refused = 0;  // a count asked for beyond MAX_SCOREBOARD (or below 1)
};
THostClientCount Host_ClientCount();

// Takes the lines typed into the dedicated console into the command buffer.
void Host_PollConsoleInput();
// Reads (and echoes) what is typed while waiting for a frame; the lines join
// the command buffer where the frame takes console input.
void Host_ReadConsoleBetweenFrames();
