// System rules that sit above the raw platform calls: the clock, the heap
// size, printing to the dedicated console and the fatal-error path.
#include <cstdarg>
#include <cstdio>

#include "host.h"
#include "sys.h"

// Turns a raw 64-bit counter into seconds, picks the heap size, and carries console output and
// process exit. Sys_Setup scales the counter frequency and then starts the shared clock, after
// which Sys_Seconds advances that clock on each call. Sys_Print is silent unless the dedicated
// flag is set, while Sys_Fatal writes to stderr regardless and ends with status 1.
bool sys_dedicated = false;

namespace {

TSysClock sys_clock;

}  // namespace

// --- clock ----------------------------------------------------------------

bool SysClock_SetFrequency(TSysClock& clock, uint64_t frequency) {
  if (frequency == 0) return false;
  // Scale down until 32-bit tick differences are enough.
  int shift = 0;
  // A 10 MHz counter halves three times to 1.25 MHz, giving shift 3 and 0.8 microseconds per tick.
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
  // With shift 0 this would shift a 32-bit value by 32, which is undefined, and the low word is
  // already the whole reading.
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
  // From 0xFFFFFFF0 to 0x10 gives 32 ticks. Only one wrap can be seen, so a gap of a full 32-bit
  // span between calls loses time.
  const uint32_t ticks = reading - clock.lastReading;  // a wrap counts forward
  clock.currentTime += ticks * clock.secondsPerTick;
  clock.lastReading = reading;
  // Ticks were added, yet the sum can round back to the same double; after 100001 such calls in a
  // row the time is pushed on a second.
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

void Sys_Setup() {
  // The frequency goes first because the starting reading is shifted by the scale it sets.
  if (!SysClock_SetFrequency(sys_clock, Sys_CounterFrequency())) Sys_Fatal("No hardware timer available");
  SysClock_Start(sys_clock, Sys_ReadCounter(), 0.0);
}

// --- memory ---------------------------------------------------------------

int64_t Sys_HeapSize(uint64_t totalPhysical, uint64_t availablePhysical, int64_t heapsizeKB) {
  if (heapsizeKB >= 0) return heapsizeKB * 1024;
  uint64_t size = availablePhysical;
  if (size < 0x880000u) size = 0x880000u;
  // With 48 MiB in total and 10 MiB available this picks 24 MiB; the cap below is 32 MiB.
  if (totalPhysical / 2 > size) size = totalPhysical / 2;
  if (size > 0x2000000u) size = 0x2000000u;
  return static_cast<int64_t>(size);
}

// --- printing and failure -------------------------------------------------

void Sys_Print(const char* fmt, ...) {
  if (!sys_dedicated) return;
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Sys_WriteStdout(text);
}

void Sys_Fatal(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Sys_WriteStderr(text);
  Sys_WriteStderr("\n");
  Sys_Terminate(1);
}

void Sys_Exit() { Sys_Terminate(0); }
