// The KHOST thread on Linux. The parent hands over three inherited
// descriptors: a shared file (mapped for each request) and two events
// (eventfd or pipe). The thread waits for the parent's event, serves the
// request, and signals the child event. A done event of our own ends it.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys.h"

namespace {

struct TKhost {
  int file = -1;
  int parent = -1;
  int child = -1;
  int done = -1;
  TKhostServe serve = nullptr;
  pthread_t thread{};
  bool running = false;
};

TKhost khost;

// Takes the pending signal off an event: an eventfd's count or a pipe's bytes.
bool ResetEvent(int fd) {
  uint64_t count = 0;
  const ssize_t n = read(fd, &count, sizeof count);
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

void SignalEvent(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Maps the whole shared file for one request; false when it cannot be mapped.
bool ServeOnce() {
  struct stat st{};
  if (fstat(khost.file, &st) != 0 || st.st_size <= 0) return false;
  const size_t size = static_cast<size_t>(st.st_size);
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, khost.file, 0);
  if (view == MAP_FAILED) return false;
  khost.serve(static_cast<uint8_t*>(view), size);
  munmap(view, size);
  return true;
}

void* KhostThread(void*) {
  for (;;) {
    pollfd fds[2] = {{khost.parent, POLLIN, 0}, {khost.done, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents & (POLLERR | POLLNVAL)) break;
    if ((fds[0].revents & POLLIN) == 0) break;  // the parent hung up
    if (!ResetEvent(khost.parent)) break;
    if (!ServeOnce()) {
      Sys_WriteStderr("Invalid hfileBuffer\n");
      break;
    }
    SignalEvent(khost.child);
  }
  return nullptr;
}

}  // namespace

TKhostStart Sys_KhostStart(int fileDescriptor, int parentEvent, int childEvent, TKhostServe serve) {
  khost.file = fileDescriptor;
  khost.parent = parentEvent;
  khost.child = childEvent;
  khost.serve = serve;
  khost.done = eventfd(0, EFD_CLOEXEC);
  if (khost.done < 0) return TKhostStart::NoDoneEvent;
  if (pthread_create(&khost.thread, nullptr, KhostThread, nullptr) != 0) {
    close(khost.done);
    khost.done = -1;
    return TKhostStart::NoThread;
  }
  khost.running = true;
  return TKhostStart::Started;
}

void Sys_KhostStop() {
  if (khost.done < 0) return;
  SignalEvent(khost.done);
  // The thread only ever blocks in poll, so it ends at once; joining lets the
  // process exit without a thread still touching the screen buffer.
  if (khost.running) pthread_join(khost.thread, nullptr);
  khost.running = false;
  close(khost.done);
  khost.done = -1;
}
