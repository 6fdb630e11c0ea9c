// Program entry: gathers the command line, sizes and allocates the one heap
// block, starts the host and runs the frame loop until the program exits.
#include <cfenv>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "pace.h"
#include "screen.h"
#include "sound.h"
#include "sys.h"
#include "vid.h"

namespace {

constexpr const char* kUsage =
    "usage: kovra [switches] [+command [arguments]]...\n"
    "\n"
    "Game:\n"
    "  -basedir DIR       the folder holding the game folders (default: the current one)\n"
    "  -game NAME         a game folder of its own, layered over the base game \"xa1\"\n"
    "  -path PACK         use this pack (repeatable)\n"
    "  -cachedir DIR      copy files read from packs into this folder\n"
    "  -sefra, -taldrine  the mission packs' rules\n"
    "  +COMMAND ARGS      console commands run after start-up (+map start)\n"
    "\n"
    "Server:\n"
    "  -dedicated [N]     a server without a window, N client slots (default 32,\n"
    "                     deathmatch; use -dedicated 1 for single-player maps)\n"
    "  -listen [N]        play and let N-1 others join\n"
    "\n"
    "Network:\n"
    "  -port N            the game's UDP port (also -udpport, -ipxport)\n"
    "  -ip ADDRESS        the address to bind\n"
    "  -nolan, -noudp, -noipx  leave the network (or one of its drivers) off\n"
    "\n"
    "Memory and diagnostics:\n"
    "  -heapsize KB       the size of the memory block\n"
    "  -minmemory         the smallest block the game runs in\n"
    "  -zone BYTES        the size of the small-block zone\n"
    "  -condebug          copy the console to kconsole.log in the game folder\n"
    "  -record, -playback record the session's input to kovra.vcr, or replay it\n"
    "\n"
    "Devices:\n"
    "  -nosound, -nocdaudio, -nomouse, -nojoy  leave a device off\n"
    "\n"
    "  -h, --help         print this and exit\n";

char sys_basedir[1024];
const char* sys_argv[SYS_MAX_ARGS];
// The arguments past the list's end: said once the console is up.
const char* sys_firstdropped = nullptr;
int sys_droppedcount = 0;

// -heapsize in kilobytes, or -1 when absent. The size must fit the engine's
// 32-bit sizes.
int64_t HeapsizeArgument() {
  const char* value = COM_ArgValue("-heapsize");
  if (value == nullptr) return -1;
  const int64_t kilobytes = Str_ToInt(value);
  if (kilobytes < 0 || kilobytes > 0x7FFFFFFF / 1024) Sys_Fatal("-heapsize %s is out of range", value);
  return kilobytes;
}

// A descriptor handed over by the parent (-HFILE etc.), or 0.
int InheritedHandle(const char* name) {
  const char* value = COM_ArgValue(name);
  return value != nullptr ? Str_ToInt(value) : 0;
}

void SetupBaseDirectory() {
  if (!Sys_CurrentDirectory(sys_basedir, sizeof sys_basedir)) Sys_Fatal("Couldn't determine current directory");
  const size_t length = std::strlen(sys_basedir);
  if (length > 1 && (sys_basedir[length - 1] == '/' || sys_basedir[length - 1] == '\\'))
    sys_basedir[length - 1] = 0;
}

void SetupArguments(int argc, char** argv, TSysParms& parms) {
  // Entry 0 is a blank; at most 49 arguments follow.
  int count = 0;
  sys_argv[count++] = " ";
  for (int i = 1; i < argc && count < SYS_MAX_ARGS; ++i) sys_argv[count++] = argv[i];
  if (argc > SYS_MAX_ARGS) {
    sys_firstdropped = argv[SYS_MAX_ARGS];
    sys_droppedcount = argc - SYS_MAX_ARGS;
  }
  parms.argc = count;
  parms.argv = sys_argv;
  COM_SetArguments(count, sys_argv);
}

void* AllocateHeap(TSysParms& parms) {
  uint64_t total = 0, available = 0;
  Sys_QueryMemory(&total, &available);
  const int64_t size = Sys_HeapSize(total, available, HeapsizeArgument());
  // A tiny -heapsize still gets a block, so the host's minimum check can say
  // what is wrong.
  void* block = Sys_AllocateHeap(size > 0 ? static_cast<size_t>(size) : 16);
  if (block == nullptr) Sys_Fatal("Not enough memory free; check disk space");
  parms.membase = block;
  parms.memsize = static_cast<int>(size);
  Sys_TouchMemory(block, static_cast<size_t>(size));
  return block;
}

// Sleeps until the next frame is due. Typed console input wakes the wait so
// it is echoed and queued at once; each source wakes it once a frame, and
// what else it brings (packets) is taken when the frame starts.
// A game nobody can see first waits for input: 50 ms (and the next swap is
// skipped) while paused in the background, minimized or not drawable; 20 ms
// while merely in the background.
void WaitForFrame() {
  if (!sys_dedicated) {
    if ((cl.paused && !vid_active) || vid_minimized || vid_drawblocked) {
      Sys_WaitForInput(50);
      scr_skipupdate = true;
    } else if (!vid_active) {
      Sys_WaitForInput(20);
    }
  }
  unsigned watch = SYS_WAKE_ALL;
  for (;;) {
    const unsigned woke = Sys_WaitUntil(Pace_Due(host_pacer, Sys_Seconds()), watch);
    if (woke == 0) return;
    watch &= ~woke;
    if ((woke & SYS_WAKE_CONSOLE) != 0) Host_ReadConsoleBetweenFrames();
  }
}

// The frame's time in the host's single precision, never below the ideal
// time so an on-time frame is always due.
float FrameTime(double covered) {
  float time = static_cast<float>(covered);
  if (time < covered) time = std::nextafter(time, std::numeric_limits<float>::max());
  return time;
}

// A stop signal shuts down as `quit` does: players told, log closed, exit 0.
void StopOnSignal() {
  const int signal = Sys_StopSignal();
  if (signal == 0) return;
  Con_Write("%s: shutting down\n", Sys_SignalName(signal));
  Host_Quit();
}

[[noreturn]] void Sys_MainRoutine(int argc, char** argv) {
  TSysParms parms;
  SetupBaseDirectory();
  parms.basedir = sys_basedir;
  parms.cachedir = "";
  SetupArguments(argc, argv, parms);
  sys_dedicated = COM_FindArg("-dedicated") != 0;
  sys_textconsole = sys_dedicated || COM_FindArg("-nowindow") != 0;
  AllocateHeap(parms);
  if (sys_textconsole) Sys_ConsoleOpen();
  if (sys_dedicated) {
    ConProc_Start(InheritedHandle("-HFILE"), InheritedHandle("-HPARENT"), InheritedHandle("-HCHILD"));
  }
  Sys_Setup();
  S_BlockSound();
  Sys_Print("Host_Init\n");
  try {
    Host_Init(parms);
    // Before the first frame runs the + commands, so the missing ones are known.
    if (sys_firstdropped)
      Con_Write("Warning: the command line holds %d arguments: the %d from \"%s\" on are dropped\n",
                SYS_MAX_ARGS - 1, sys_droppedcount, sys_firstdropped);
  } catch (const THostError& error) {
    Sys_Fatal("%s", error.message.c_str());
  }

  for (;;) {
    Pace_SetPeriod(host_pacer, Host_FramePeriod());
    WaitForFrame();
    StopOnSignal();
    Host_RunFrame(FrameTime(Pace_StartFrame(host_pacer, Sys_Seconds())));
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  Sys_GuardStandardDescriptors();
  Sys_CatchStopSignals();
  std::fesetround(FE_TONEAREST);
  Sys_MainRoutine(argc, argv);
}
