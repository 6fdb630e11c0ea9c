// The host: start-up order, the frame, abandoning a game and shutdown.
#include "host.h"

#include <cstdarg>
#include <cstdio>

#include "console.h"
#include "sys.h"

TSysParms host_startparms;
bool host_ready = false;
double host_realtime = 0.0;
double host_frameinterval = 0.0;
double host_clock = 1.0;
int host_framesrun = 0;
int host_hunkmark = 0;
unsigned char* host_palette = nullptr;
unsigned char* host_colormap = nullptr;
int host_maxclients = 1;
int host_maxclientslimit = 4;

void Host_Init(const TSysParms& parms) { host_startparms = parms; host_ready = true; }

void Host_RunFrame(float) {}

void Host_Error(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Con_Write("Host_Error: %s\n", text);
  throw THostError{std::string("Host_Error: ") + text + "\n"};
}

void Host_EndGame(const char* fmt, ...) { (void)fmt; }
void Host_Stop() {}
void Host_SaveConfig() {}
void Host_ResetMemory() {}
void Host_ShutdownServer(bool) {}

bool Host_TakeTime(THostTiming& timing, double t, double framerate, bool timedemo) {
  timing.realtime += t;
  if (!timedemo && timing.realtime - timing.oldrealtime < 1.0 / 72.0) return false;
  timing.frameinterval = timing.realtime - timing.oldrealtime;
  timing.oldrealtime = timing.realtime;
  if (framerate > 0) {
    timing.frameinterval = framerate;
  } else if (timing.frameinterval > 0.1) {
    timing.frameinterval = 0.1;
  } else if (timing.frameinterval < 0.001) {
    timing.frameinterval = 0.001;
  }
  return true;
}

THostClientCount Host_ClientCount(int, const char* const*) { return {}; }
