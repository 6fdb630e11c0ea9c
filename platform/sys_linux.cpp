// Linux implementations of the raw system calls behind sys.h: clock counter,
// memory status, current directory, output streams, the open-file table,
// directories and sleeping.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform_internal.h"
#include "sys.h"

// Gives the engine its clock, memory, files and waits through direct system calls. Files are known
// to callers by small handles: the open calls store a descriptor in a table slot and return the
// slot number plus one, and later calls turn the handle back into a descriptor. Transfers loop
// over partial and interrupted calls, so a short count means end of file or an error. Waiting
// combines ppoll on the console and sockets with checks of SDL's event queue, and leaves whatever
// arrived for others to read.
uint64_t Sys_ReadCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Matches the nanoseconds of Sys_ReadCounter: 2 s and 5 ns read as 2000000005. The two must change
// together.
uint64_t Sys_CounterFrequency() { return 1000000000u; }

void Sys_QueryMemory(uint64_t* total, uint64_t* available) {
  struct sysinfo info{};
  // The kernel counts in units of mem_unit bytes, hence the products below. On failure both
  // results are zero.
  if (sysinfo(&info) != 0) {
    *total = *available = 0;
    return;
  }
  *total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  *available = static_cast<uint64_t>(info.freeram) * info.mem_unit;
}

void* Sys_AllocateHeap(size_t size) {
  // Populated at once: faulting the pages in one by one costs more.
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
  // test for null.
  return block == MAP_FAILED ? nullptr : block;
}

bool Sys_CurrentDirectory(char* out, size_t size) { return getcwd(out, size) != nullptr; }

namespace {

// write may take only part of the text, so the rest is offered again. Other errors end the loop
// silently, as there is nowhere left to report them.
void WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

// Unbuffered writes, so console output and a fatal message reach a pipe in
// the order they were made even when the process ends abruptly.
void Sys_WriteStdout(const char* text) { WriteAll(STDOUT_FILENO, text); }
void Sys_WriteStderr(const char* text) { WriteAll(STDERR_FILENO, text); }

bool Sys_ShowErrorBox(const char* caption, const char* text) {
  // A box is tried only while the video is up; false tells the caller that none was shown.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
}

// --- open-file table ------------------------------------------------------

namespace {

// -1 marks a free slot. Elements beyond this list would start at 0, which is a valid descriptor,
// so the list has to grow with SYS_MAX_FILES.
int sys_files[SYS_MAX_FILES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

int FindFreeSlot() {
  for (int i = 0; i < SYS_MAX_FILES; ++i)
    if (sys_files[i] == -1) return i;
  // Must not return, as there is no slot to give back.
  Sys_Fatal("out of handles");
}

int DescriptorOf(int handle) {
  // Handle 3 lives in slot 2. Zero, negative and too large handles give -1, which the calls below
  // take as "do nothing".
  if (handle < 1 || handle > SYS_MAX_FILES) return -1;
  return sys_files[handle - 1];
}

int Take(int slot, int fd) {
  sys_files[slot] = fd;
  return slot + 1;
}

}  // namespace

int Sys_OpenForRead(const char* path, int* handle) {
  // The slot is found before the file is opened, so running out of handles cannot leave a stray
  // descriptor, or a truncated file in Sys_OpenForWrite.
  const int slot = FindFreeSlot();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st{};
  // Only regular files of a length the engine's 32-bit sizes can hold.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    // The open may have worked and a later test failed, so the descriptor is released here. An
    // empty file is not a failure: it returns length 0 with a valid handle.
    if (fd >= 0) close(fd);
    *handle = -1;
    return -1;
  }
  *handle = Take(slot, fd);
  return static_cast<int>(st.st_size);
}

int Sys_OpenForWrite(const char* path) {
  const int slot = FindFreeSlot();
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Sys_Fatal("Error opening %s", path);
  return Take(slot, fd);
}

namespace {

// Unlike the text version above, this one reports failure. Part of the data may have been written
// by then.
bool WriteAll(int fd, const char* data, int length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<int>(n);
  }
  return true;
}

}  // namespace

bool Sys_WritePrivateFile(const char* path, const char* data, int length) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);  // an older file keeps its mode otherwise
  const bool ok = WriteAll(fd, data, length);
  // close stands first so that it runs even after a failed write; its own error also makes the
  // result false.
  return close(fd) == 0 && ok;
}

bool Sys_RandomBytes(void* out, int size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on until `out` is full. On
    // false the buffer may be partly filled.
    const ssize_t n = getrandom(p, static_cast<size_t>(size), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<int>(n);
  }
  return true;
}

void Sys_TimeStamp(char* out, int size) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // The text takes 19 characters and a terminator, so `size` must be at least 20. strftime returns
  // 0 when it does not fit and leaves the buffer undefined, hence the empty string.
  if (strftime(out, static_cast<size_t>(size), "%Y-%m-%d %H:%M:%S", &local) == 0 && size > 0) out[0] = 0;
}

bool Sys_AppendToFile(const char* path, const char* data, int length) {
  // O_APPEND moves to the end of the file at each write, so earlier contents stay even if another
  // process appends too.
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (length > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    length -= static_cast<int>(n);
  }
  close(fd);
  return ok;
}

void Sys_CloseFile(int handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  close(fd);
  // Frees the slot for the next open, which may then return this same handle number; a caller must
  // drop its copy.
  sys_files[handle - 1] = -1;
}

void Sys_SeekFile(int handle, int position) {
  const int fd = DescriptorOf(handle);
  if (fd >= 0 && position >= 0) lseek(fd, position, SEEK_SET);
}

int Sys_ReadFile(int handle, void* dest, int count) {
  const int fd = DescriptorOf(handle);
  if (fd < 0 || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<char*>(dest) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and errors both stop here, and what was read so far is still returned.
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

int Sys_WriteFile(int handle, const void* data, int count) {
  const int fd = DescriptorOf(handle);
  if (fd < 0 || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    const ssize_t n = write(fd, static_cast<const char*>(data) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

bool Sys_DirectoryExists(const char* path) {
  struct stat st{};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int Sys_FileExists(const char* path) {
  // The same files Sys_OpenForRead takes: a directory opens here but is none.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  // An actual open is the test, so a file that may not be read counts as missing. The results are
  // 1 and -1, and both are true as a condition.
  if (fd < 0) return -1;
  struct stat st{};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? 1 : -1;
}

void Sys_MakeDir(const char* path) {
  // A trailing separator is accepted as it stands; mkdir ignores it.
  if (mkdir(path, 0777) != 0 && errno != EEXIST) return;
}

// --- waiting ----------------------------------------------------------------

void Sys_Nap() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

namespace {

// Descriptors only.
unsigned PollDescriptors(unsigned watch, double seconds) {
  // Room for the console and the 256 sockets that the socket table can hold.
  constexpr int MAXFDS = 260;
  pollfd fds[MAXFDS];
  // Runs parallel to `fds`: source[i] is the wake bit to report for fds[i].
  unsigned source[MAXFDS];
  int count = 0;
  const int console = (watch & SYS_WAKE_CONSOLE) != 0 ? Platform_ConsoleDescriptor() : -1;
  if (console >= 0) {
    fds[count] = {console, POLLIN, 0};
    source[count++] = SYS_WAKE_CONSOLE;
  }
  if ((watch & SYS_WAKE_SOCKETS) != 0) {
    int sockets[MAXFDS];
    const int n = Platform_OpenSockets(sockets, MAXFDS - count);
    for (int i = 0; i < n; ++i) {
      fds[count] = {sockets[i], POLLIN, 0};
      source[count++] = SYS_WAKE_SOCKETS;
    }
  }
  if (seconds < 0) seconds = 0;
  const double whole = std::floor(seconds);
  // ppoll takes nanoseconds, so waits under a millisecond keep their length: 1.25 s becomes 1 s
  // and 250000000 ns. With no descriptors it simply sleeps.
  const timespec timeout{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
  if (ppoll(fds, static_cast<nfds_t>(count), &timeout, nullptr) <= 0) return 0;
  // Hangups and errors count as well as input, since poll reports them unasked and the reader has
  // to find out about them.
  unsigned woke = 0;
  for (int i = 0; i < count; ++i)
    if (fds[i].revents != 0) woke |= source[i];
  return woke;
}

bool WindowEventWaiting() {
  // Peeking alone does not collect new events from the window system. The event found stays queued
  // for Sys_PumpMessages.
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace

// The window's events come through SDL, which offers no descriptor to wait
// on: with a window the wait is taken in slices of at most a millisecond,
// looking for events between them; the last slice ends on the deadline.
unsigned Sys_PollInput(unsigned watch, double seconds) {
  const bool window = (watch & SYS_WAKE_WINDOW) != 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!window) return PollDescriptors(watch, seconds);
  const double start = Sys_Seconds();
  for (;;) {
    if (WindowEventWaiting()) return SYS_WAKE_WINDOW;
    // Measured from the start each time, so slices that run long do not add up to a late finish.
    const double left = seconds - (Sys_Seconds() - start);
    if (left <= 0) return 0;
    const unsigned woke = PollDescriptors(watch, left < 0.001 ? left : 0.001);
    if (woke != 0) return woke;
  }
}

void Sys_WaitForInput(int milliseconds) {
  if (milliseconds <= 0) return;
  // With a window, input wakes the wait early.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    SDL_WaitEventTimeout(nullptr, milliseconds);
    return;
  }
  // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
  const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}
