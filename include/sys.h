// System services: the thin contract between the engine and the operating
// system. Only platform/ implements the calls that need the OS; the rules that
// sit on top of them (clock, heap sizing) live in core/sys.cpp so tests can
// drive them with made-up readings.
#pragma once

#include <cstddef>
#include <cstdint>

#define SYS_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Start-up record handed to Host_Init.
struct TSysParms {
  const char* basedir = "";   // current directory, one trailing separator removed
  const char* cachedir = "";  // always empty here
  int argc = 0;
  const char** argv = nullptr;  // entry 0 is " "
  void* membase = nullptr;      // the one heap block
  int memsize = 0;              // bytes
};

// Argument list limits: entry 0 plus at most 49 arguments.
constexpr int SYS_MAX_ARGS = 50;

// Set when -dedicated is on the command line (before Host_Init runs).
extern bool sys_dedicated;
// Set for a dedicated server and a client run with -nowindow: the terminal
// is the console (lines typed or piped in run as commands; prints go out).
extern bool sys_textconsole;
// Set at the very end of Host_Init: from then on no command may be added.
extern bool host_ready;

// --- failure and exit -------------------------------------------------------

// Prints the message (stderr and, dedicated, the console), shuts the host down
// once and ends the process with exit code 1.
[[noreturn]] void Sys_Fatal(const char* fmt, ...) SYS_PRINTF(1, 2);
// Orderly exit with code 0 (host shut down once).
[[noreturn]] void Sys_Exit();
// What shuts the host down on either way out; the host installs it.
using TSysShutdown = void (*)();
void Sys_SetShutdown(TSysShutdown shutdown);

// Dedicated mode: formats (4096 bytes) and writes to the console's output.
// Otherwise does nothing.
void Sys_Print(const char* fmt, ...) SYS_PRINTF(1, 2);
// The same for finished text; the print sink's terminal listener.
void Sys_PrintText(const char* text);

// --- dedicated console input ----------------------------------------------

// One finished line typed into the dedicated console, or nullptr. Never blocks.
// The text stays valid until the next call.
const char* Sys_ReadConsoleLine();

// --- clock ----------------------------------------------------------------

// Seconds since the clock started; never goes backwards and keeps advancing
// even when the counter stands still.
double Sys_Seconds();
// Timer checks and clock start (honours -starttime).
void Sys_Setup();

// The clock rules over a raw counter, kept apart so they can be driven by an
// injected counter. All fields start as a fresh clock.
struct TSysClock {
  int shift = 0;                // right shifts applied to the counter
  double secondsPerTick = 0.0;  // 1 / shifted frequency
  uint32_t lastReading = 0;
  double currentTime = 0.0;
  double lastReturned = 0.0;
  int sameTimeCount = 0;
  bool firstCall = true;
};
// Scales the frequency down to at most 2000000 ticks a second; false when the
// frequency is 0 (no timer).
bool SysClock_SetFrequency(TSysClock& clock, uint64_t frequency);
// Sets the time after the first reading has been recorded.
void SysClock_Start(TSysClock& clock, uint64_t counter, double startTime);
// One clock reading from a raw counter value.
double SysClock_Seconds(TSysClock& clock, uint64_t counter);

// --- memory -----------------------------------------------------------------

// Reads the whole block so it is resident before the game runs.
void Sys_TouchMemory(const void* base, size_t size);
// Heap size from physical memory (bytes) and the arguments' -heapsize (in
// kilobytes; heapsizeKB < 0 when absent).
int64_t Sys_HeapSize(uint64_t totalPhysical, uint64_t availablePhysical, int64_t heapsizeKB);

// --- open-file table (handles 1..9) ----------------------------------------

constexpr int SYS_MAX_FILES = 9;

// Opens for reading: stores the handle and returns the length, or stores -1
// and returns -1. A full table is fatal: "out of handles".
int Sys_OpenForRead(const char* path, int* handle);
// Creates or truncates; failure is fatal: "Error opening %s".
int Sys_OpenForWrite(const char* path);
void Sys_CloseFile(int handle);
void Sys_SeekFile(int handle, int position);
int Sys_ReadFile(int handle, void* dest, int count);
int Sys_WriteFile(int handle, const void* data, int count);
// 1 if the file opens for reading, -1 otherwise.
int Sys_FileExists(const char* path);
// True when the path names a directory.
bool Sys_DirectoryExists(const char* path);
// Creates the directory if it does not exist.
void Sys_MakeDir(const char* path);

// --- waiting ----------------------------------------------------------------

// Sleeps one millisecond.
void Sys_Nap();
// Dispatches pending window messages (nothing without a window).
void Sys_PumpMessages();
// Waits until input arrives or the time passes.
void Sys_WaitForInput(int milliseconds);

// What may end a wait before its deadline.
enum : unsigned {
  SYS_WAKE_CONSOLE = 1u,  // a character typed into the dedicated console
  SYS_WAKE_SOCKETS = 2u,  // a packet on any open network socket
  SYS_WAKE_WINDOW = 4u,   // a window or input-device event
  SYS_WAKE_ALL = 7u,
};
// Sleeps until Sys_Seconds reaches the deadline or one of the watched
// sources has input. Returns the source that ended the wait, 0 for the
// deadline (at once when it has passed).
unsigned Sys_WaitUntil(double deadline, unsigned watch);

// --- dedicated console line editor ------------------------------------------

constexpr int SYS_LINESIZE = 256;

// The line being typed into the dedicated console.
struct TSysLineEditor {
  char text[SYS_LINESIZE] = {};
  int length = 0;
  char finished[SYS_LINESIZE] = {};  // the last line handed out
};
// Feeds one typed character. Returns the finished line, or nullptr. What the
// console should show for the key (if anything) is written to `echo` (at
// least 4 bytes). With returnOnEnter, Enter on an empty line gives "\r".
const char* SysLine_Feed(TSysLineEditor& editor, unsigned char c, bool returnOnEnter, char* echo);

// --- raw platform calls under the rules above ---------------------------------

// The monotonic counter and its ticks per second.
uint64_t Sys_ReadCounter();
uint64_t Sys_CounterFrequency();
// The heap block: zero-filled, 16-byte aligned and already resident; null
// when it cannot be had.
void* Sys_AllocateHeap(size_t size);
// Total and available physical memory in bytes.
void Sys_QueryMemory(uint64_t* total, uint64_t* available);
// The current directory; false when it cannot be determined.
bool Sys_CurrentDirectory(char* out, size_t size);
// Waits up to the time (seconds, nanosecond resolution) for input on the
// watched sources (SYS_WAKE_*); returns those that have input, 0 when the
// time passed or a signal ended the wait.
unsigned Sys_PollInput(unsigned watch, double seconds);
// Writes text as it stands to standard output / standard error.
void Sys_WriteStdout(const char* text);
void Sys_WriteStderr(const char* text);
// Shows an error box when a window system is up; false otherwise.
bool Sys_ShowErrorBox(const char* caption, const char* text);
// Ends the process at once (terminal settings restored).
[[noreturn]] void Sys_Terminate(int code);
// At the very start: standard input, output and error that are not open are
// opened on /dev/null, so no file the program opens takes their numbers.
void Sys_GuardStandardDescriptors();
// SIGTERM, SIGINT and SIGHUP from now on only note that the program should
// stop (Sys_StopSignal); a second one while it stops ends it at once.
void Sys_CatchStopSignals();
// The signal that asked the program to stop, or 0.
int Sys_StopSignal();
const char* Sys_SignalName(int signal);
// Appends to a file, creating it; false on failure (not fatal). Takes no
// slot of the open-file table, so logging works with the table full.
bool Sys_AppendToFile(const char* path, const char* data, int length);
// Replaces a file with data, readable and writable by its owner only (it
// may hold passwords); false on failure.
bool Sys_WritePrivateFile(const char* path, const char* data, int length);
// Fills out with bytes from the system's cryptographic random source; false
// when it cannot.
bool Sys_RandomBytes(void* out, int size);
// The local date and time, "YYYY-MM-DD HH:MM:SS", into out (at least 20 bytes).
void Sys_TimeStamp(char* out, int size);

// The dedicated console's input: standard input, put in raw mode when it is a
// terminal (restored at exit). End of input is remembered, so reading never
// spins on a closed pipe or /dev/null.
void Sys_ConsoleOpen();
bool Sys_ConsoleIsTerminal();
// Reads what is waiting without blocking: bytes read, 0 for none, -1 once
// input has ended.
int Sys_ConsoleRead(char* buffer, int size);
// Waits up to the time for console input; false when none can come.
bool Sys_ConsoleWait(int milliseconds);

// The KHOST thread: waits on the parent's event (or its own done event),
// maps the shared file, calls serve on it, unmaps and signals the child event.
enum class TKhostStart { Started, NoDoneEvent, NoThread };
using TKhostServe = void (*)(uint8_t* shared, size_t size);
TKhostStart Sys_KhostStart(int fileDescriptor, int parentEvent, int childEvent, TKhostServe serve);
// Signals the done event and lets the thread end.
void Sys_KhostStop();

// --- KHOST exchange with a parent process -----------------------------------

// -HFILE names a shared file of the parent's, -HPARENT and -HCHILD two event
// descriptors (eventfd or pipe; each signal is one 8-byte count). The thread
// starts only when all three are non-zero.
void ConProc_Start(int fileDescriptor, int parentEvent, int childEvent);
void ConProc_Stop();
// Mirrors text shown on the dedicated console into the 80-column screen
// buffer the parent reads.
void ConProc_ScreenWrite(const char* text);
// Takes one character the parent typed; -1 when none is waiting.
int ConProc_TakeInput();
// True while a parent drives the console.
bool ConProc_Active();

// Shared-buffer commands and the screen buffer, run on the KHOST thread.
enum : int32_t {
  CONPROC_WRITE_TEXT = 2,
  CONPROC_READ_LINES = 3,
  CONPROC_GET_LINES = 4,
  CONPROC_SET_LINES = 5,
};
constexpr int CONPROC_COLUMNS = 80;
constexpr int CONPROC_DEFAULTLINES = 25;
constexpr int CONPROC_MAXLINES = 200;  // largest console the parent may ask for
void ConProc_Serve(uint8_t* shared, size_t size);
// Screen buffer access for tests: the size in lines and one line's 80 cells.
int ConProc_ScreenLines();
bool ConProc_SetScreenLines(int lines);
