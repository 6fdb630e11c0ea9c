// The dedicated console's input on Linux: standard input, read without
// blocking. A terminal is put in raw mode (no line buffering, no echo; the
// engine's line editor echoes) and restored at exit or on a fatal signal.
// A pipe or /dev/null works too: the end of input is remembered and from then
// on reading reports it at once.
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform_internal.h"
#include "sys.h"

namespace {

bool con_opened = false;
bool con_terminal = false;
bool con_ended = false;
bool con_rawmode = false;
termios con_saved{};

void RestoreTerminal() {
  if (!con_rawmode) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &con_saved);
  con_rawmode = false;
}

// SIGQUIT still ends the program at once; the signals that ask it to stop
// are caught for an orderly shutdown (process_linux.cpp).
void OnFatalSignal(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void EnterRawMode() {
  if (tcgetattr(STDIN_FILENO, &con_saved) != 0) return;
  termios raw = con_saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  con_rawmode = true;
  std::atexit(RestoreTerminal);
  signal(SIGQUIT, OnFatalSignal);
}

// Commands come only from a terminal, a pipe or a file given as standard
// input; anything else (a socket, a device) is never read as commands.
bool IsCommandSource(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || isatty(fd) == 1;
}

}  // namespace

void Platform_RestoreConsole() { RestoreTerminal(); }

void Sys_ConsoleOpen() {
  if (con_opened) return;
  con_opened = true;
  con_terminal = isatty(STDIN_FILENO) == 1;
  con_ended = !IsCommandSource(STDIN_FILENO);
  if (con_terminal) EnterRawMode();
}

bool Sys_ConsoleIsTerminal() { return con_terminal; }

int Platform_ConsoleDescriptor() { return con_opened && !con_ended ? STDIN_FILENO : -1; }

int Sys_ConsoleRead(char* buffer, int size) {
  if (con_ended) return -1;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&p, 1, 0);
  if (ready < 0) return errno == EINTR ? 0 : (con_ended = true, -1);
  if (ready == 0) return 0;
  if ((p.revents & (POLLIN | POLLHUP)) == 0) {
    con_ended = true;  // POLLNVAL or POLLERR: no stdin to read
    return -1;
  }
  const ssize_t n = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  con_ended = true;  // end of input (or a read error): no more lines
  return -1;
}

bool Sys_ConsoleWait(int milliseconds) {
  if (con_ended) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, milliseconds) >= 0;
}

void Sys_Terminate(int code) {
  RestoreTerminal();
  std::exit(code);
}
