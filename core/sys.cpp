// System rules that sit above the raw platform calls: the clock, the heap
// size, the dedicated console's line editor and output, and the fatal-error
// and exit paths.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "sys.h"
#include "vid_sys.h"

bool sys_dedicated = false;
bool sys_textconsole = false;
bool host_ready = false;

namespace {

TSysClock sys_clock;
TSysLineEditor sys_editor;
bool sys_returnonenter = false;  // a fatal error waits for Enter

// Unread bytes of standard input: a line is taken at a time, the rest waits.
char sys_inbuffer[256];
int sys_inlength = 0;
int sys_inposition = 0;
bool sys_inputended = false;

// Once-only guards of the fatal path.
bool sys_infatal = false;
bool sys_mouserelease = false;
bool sys_hoststopped = false;
bool sys_conprocstopped = false;
TSysShutdown sys_shutdown = nullptr;

void ShutdownHost() {
  if (sys_shutdown != nullptr) sys_shutdown();
}

void FormatV(char* out, size_t size, const char* fmt, va_list args) { Str_FormatV(out, size, fmt, args); }

// Text shown on the dedicated console: the terminal and the parent's screen.
void ConsoleOutput(const char* text) {
  Sys_WriteStdout(text);
  ConProc_ScreenWrite(text);
}

// The next typed character: the parent's first, then standard input. -1 when
// nothing is waiting; at the end of input a pending line is finished once.
int NextInputChar(bool* echoed) {
  const int typed = ConProc_TakeInput();
  if (typed >= 0) {
    *echoed = true;
    return typed;
  }
  *echoed = Sys_ConsoleIsTerminal();
  if (sys_inposition == sys_inlength) {
    if (sys_inputended) return -1;
    const int n = Sys_ConsoleRead(sys_inbuffer, sizeof sys_inbuffer);
    if (n == 0) return -1;
    if (n < 0) {
      sys_inputended = true;
      return sys_editor.length > 0 ? '\n' : -1;
    }
    sys_inlength = n;
    sys_inposition = 0;
  }
  return static_cast<unsigned char>(sys_inbuffer[sys_inposition++]);
}

}  // namespace

// --- clock ----------------------------------------------------------------

bool SysClock_SetFrequency(TSysClock& clock, uint64_t frequency) {
  if (frequency == 0) return false;
  // Scale down until 32-bit tick differences are enough.
  int shift = 0;
  while ((frequency >> 32) != 0 || static_cast<double>(frequency & 0xFFFFFFFFu) > 2000000.0) {
    frequency >>= 1;
    ++shift;
  }
  clock.shift = shift;
  clock.secondsPerTick = 1.0 / static_cast<double>(frequency);
  return true;
}

void SysClock_Start(TSysClock& clock, uint64_t counter, double startTime) {
  SysClock_Seconds(clock, counter);  // records the reading only
  clock.currentTime = startTime;
  clock.lastReturned = startTime;
}

double SysClock_Seconds(TSysClock& clock, uint64_t counter) {
  const uint32_t low = static_cast<uint32_t>(counter);
  const uint32_t high = static_cast<uint32_t>(counter >> 32);
  uint32_t reading = low >> clock.shift;
  if (clock.shift > 0) reading |= high << (32 - clock.shift);

  if (clock.firstCall) {
    clock.lastReading = reading;
    clock.firstCall = false;
    return clock.currentTime;
  }
  // Stood still or stepped back slightly: keep the time.
  if (reading <= clock.lastReading && clock.lastReading - reading < 0x10000000u) {
    clock.lastReading = reading;
    return clock.currentTime;
  }
  const uint32_t ticks = reading - clock.lastReading;  // a wrap counts forward
  clock.currentTime += ticks * clock.secondsPerTick;
  clock.lastReading = reading;
  if (clock.currentTime == clock.lastReturned) {
    if (++clock.sameTimeCount > 100000) {
      clock.currentTime += 1.0;
      clock.sameTimeCount = 0;
    }
  } else {
    clock.sameTimeCount = 0;
  }
  clock.lastReturned = clock.currentTime;
  return clock.currentTime;
}

double Sys_Seconds() { return SysClock_Seconds(sys_clock, Sys_ReadCounter()); }

static void Sys_SetupClock(double startTime) {
  if (!SysClock_SetFrequency(sys_clock, Sys_CounterFrequency())) Sys_Fatal("No hardware timer available");
  SysClock_Start(sys_clock, Sys_ReadCounter(), startTime);
}

// --- waiting --------------------------------------------------------------

unsigned Sys_WaitUntil(double deadline, unsigned watch) {
  // The poll's own clock and ours may disagree by a little, and a signal ends
  // a poll early: wait again for what is left.
  for (;;) {
    const double left = deadline - Sys_Seconds();
    if (left <= 0) return 0;
    const unsigned woke = Sys_PollInput(watch, left);
    if (woke != 0) return woke;
  }
}

// --- memory ---------------------------------------------------------------

int64_t Sys_HeapSize(uint64_t totalPhysical, uint64_t availablePhysical, int64_t heapsizeKB) {
  if (heapsizeKB >= 0) return heapsizeKB * 1024;
  uint64_t size = availablePhysical;
  if (size < 0x880000u) size = 0x880000u;
  if (totalPhysical / 2 > size) size = totalPhysical / 2;
  if (size > 0x2000000u) size = 0x2000000u;
  return static_cast<int64_t>(size);
}

// Reads the whole block four times so it is resident before the game runs.
// Only our own block is read, so the checks of a sanitizer build are left out
// here: they would make start-up take seconds.
__attribute__((no_sanitize("address", "undefined"))) void Sys_TouchMemory(const void* base, size_t size) {
  static volatile uint32_t sum = 0;
  const uint32_t* words = static_cast<const uint32_t*>(base);  // the block is page-aligned
  const size_t count = size / 4;
  constexpr size_t ahead = 0x10000 / 4;
  uint32_t total = 0;
  for (int pass = 0; pass < 4; ++pass)
    for (size_t j = 0; j + ahead < count; ++j) total += words[j] + words[j + ahead];
  sum = sum + total;
}

// --- dedicated console ----------------------------------------------------

const char* SysLine_Feed(TSysLineEditor& editor, unsigned char c, bool returnOnEnter, char* echo) {
  echo[0] = 0;
  if (c == 8 || c == 127) {  // terminals send DEL for backspace
    std::strcpy(echo, "\b \b");
    if (editor.length > 0) --editor.length;
    return nullptr;
  }
  if (c == '\r' || c == '\n') {  // a pipe ends lines with line feeds
    std::strcpy(echo, "\r\n");
    if (editor.length > 0) {
      std::memcpy(editor.finished, editor.text, static_cast<size_t>(editor.length));
      editor.finished[editor.length] = 0;
      editor.length = 0;
      return editor.finished;
    }
    if (returnOnEnter) {
      std::strcpy(editor.finished, "\r");
      return editor.finished;
    }
    return nullptr;
  }
  if (c < 32) return nullptr;
  echo[0] = static_cast<char>(c);
  echo[1] = 0;
  editor.text[editor.length] = static_cast<char>(c);
  // After 255 characters the line starts over at the front, so the
  // terminator always fits.
  editor.length = (editor.length + 1) % (SYS_LINESIZE - 1);
  return nullptr;
}

const char* Sys_ReadConsoleLine() {
  if (!sys_textconsole) return nullptr;
  for (;;) {
    bool echoed = false;
    const int c = NextInputChar(&echoed);
    if (c < 0) return nullptr;
    char echo[4];
    const char* line = SysLine_Feed(sys_editor, static_cast<unsigned char>(c), sys_returnonenter, echo);
    if (echoed && echo[0] != 0) ConsoleOutput(echo);
    if (line != nullptr) return line;
  }
}

void Sys_Print(const char* fmt, ...) {
  if (!sys_textconsole) return;
  // As long as the console's own prints, so none is cut on the way out.
  char text[4096];
  va_list args;
  va_start(args, fmt);
  FormatV(text, sizeof text, fmt, args);
  va_end(args);
  ConsoleOutput(text);
}

void Sys_PrintText(const char* text) {
  if (sys_textconsole) ConsoleOutput(text);
}

// --- failure and exit -------------------------------------------------------

namespace {

void ErrorOutput(const char* text) {
  Sys_WriteStderr(text);
  if (sys_dedicated) ConProc_ScreenWrite(text);
}

// Keeps the message on a dedicated console until Enter or a minute has
// passed, when someone is there to answer (a terminal or the parent).
void WaitForEnter() {
  if (!Sys_ConsoleIsTerminal() && !ConProc_Active()) return;
  sys_returnonenter = true;
  const uint64_t frequency = Sys_CounterFrequency();
  const uint64_t start = Sys_ReadCounter();
  while (Sys_ReadCounter() - start < 60 * frequency) {
    if (Sys_ReadConsoleLine() != nullptr) return;
    if (!Sys_ConsoleWait(10)) {
      if (!ConProc_Active()) return;  // input ended and no parent to answer
      Sys_WaitForInput(10);
    }
  }
}

}  // namespace

void Sys_Fatal(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  FormatV(text, sizeof text, fmt, args);
  va_end(args);

  if (sys_dedicated) {
    static const char* const stars = "***********************************\n";
    ErrorOutput("\n");
    ErrorOutput(stars);
    ErrorOutput("ERROR: ");
    ErrorOutput(text);
    ErrorOutput("\n");
    const bool answerable = Sys_ConsoleIsTerminal() || ConProc_Active();
    if (answerable && !sys_infatal) ErrorOutput("Press Enter to exit\n");
    ErrorOutput(stars);
    if (!sys_infatal) {
      sys_infatal = true;
      WaitForEnter();
    }
  } else {
    const char* caption = sys_infatal ? "Double Kovra Error" : "Kovra Error";
    if (!sys_infatal && !sys_mouserelease) {
      sys_mouserelease = true;
      Sys_SetMouseCaptured(false);
    }
    sys_infatal = true;
    Sys_WriteStderr(caption);
    Sys_WriteStderr(": ");
    Sys_WriteStderr(text);
    Sys_WriteStderr("\n");
    // -nomessagebox: scripts and tests read the terminal; a box under a
    // virtual display would wait for a click that never comes.
    if (COM_FindArg("-nomessagebox") == 0) Sys_ShowErrorBox(caption, text);
  }
  if (!sys_hoststopped) {
    sys_hoststopped = true;
    ShutdownHost();
  }
  if (!sys_conprocstopped) {
    sys_conprocstopped = true;
    ConProc_Stop();
  }
  Sys_Terminate(1);
}

void Sys_SetShutdown(TSysShutdown shutdown) { sys_shutdown = shutdown; }

void Sys_Exit() {
  ShutdownHost();
  ConProc_Stop();
  Sys_Terminate(0);
}

void Sys_Setup() {
  const char* start = COM_ArgValue("-starttime");
  Sys_SetupClock(start != nullptr ? Str_ToFloat(start) : 0.0);
}
