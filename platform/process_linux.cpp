// The process's standard descriptors and the signals that ask it to stop.
//
// A program started with a standard descriptor closed would hand that number
// to the first file it opens, and then read its console from (or print into)
// that file: the three are opened on /dev/null first. SIGTERM, SIGINT and
// SIGHUP only note the request, so the main loop can shut down as `quit`
// does; a second one while that runs ends the process at once.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform_internal.h"
#include "sys.h"

namespace {

volatile sig_atomic_t sys_stopsignal = 0;

void OnStopSignal(int signal) {
  if (sys_stopsignal != 0) {
    Platform_RestoreConsole();
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  sys_stopsignal = signal;
}

}  // namespace

void Sys_GuardStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as those below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void Sys_CatchStopSignals() {
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the frame's wait still wakes: it is never restarted
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

int Sys_StopSignal() { return sys_stopsignal; }

const char* Sys_SignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}
