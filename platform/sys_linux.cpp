// Linux implementations of the raw system calls behind sys.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys.h"

uint64_t Sys_ReadCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t Sys_CounterFrequency() { return 1000000000u; }

void Sys_QueryMemory(uint64_t* total, uint64_t* available) {
  struct sysinfo info{};
  if (sysinfo(&info) != 0) {
    *total = *available = 0;
    return;
  }
  *total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  *available = static_cast<uint64_t>(info.freeram) * info.mem_unit;
}

void Sys_WriteStdout(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void Sys_WriteStderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void Sys_Terminate(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

// --- open-file table ------------------------------------------------------

namespace {

int sys_files[SYS_MAX_FILES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

int FindFreeSlot() {
  for (int i = 0; i < SYS_MAX_FILES; ++i)
    if (sys_files[i] == -1) return i;
  Sys_Fatal("out of handles");
}

int DescriptorOf(int handle) {
  if (handle < 1 || handle > SYS_MAX_FILES) return -1;
  return sys_files[handle - 1];
}

}  // namespace

int Sys_OpenForRead(const char* path, int* handle) {
  const int slot = FindFreeSlot();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    if (fd >= 0) close(fd);
    *handle = -1;
    return -1;
  }
  sys_files[slot] = fd;
  *handle = slot + 1;
  return static_cast<int>(st.st_size);
}

int Sys_OpenForWrite(const char* path) {
  const int slot = FindFreeSlot();
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Sys_Fatal("Error opening %s", path);
  sys_files[slot] = fd;
  return slot + 1;
}

void Sys_CloseFile(int handle) {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return;
  close(fd);
  sys_files[handle - 1] = -1;
}

void Sys_SeekFile(int handle, int position) {
  const int fd = DescriptorOf(handle);
  if (fd >= 0) lseek(fd, position, SEEK_SET);
}

int Sys_ReadFile(int handle, void* dest, int count) {
  const int fd = DescriptorOf(handle);
  if (fd < 0 || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<char*>(dest) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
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

int Sys_FileExists(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  close(fd);
  return 1;
}

void Sys_MakeDir(const char* path) { mkdir(path, 0777); }

// --- waiting ----------------------------------------------------------------

void Sys_Nap() { usleep(1000); }

void Sys_PumpMessages() {}

void Sys_WaitForInput(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000u); }

const char* Sys_ReadConsoleLine() { return nullptr; }

void ConProc_Start(int, int, int) {}
void ConProc_Stop() {}
