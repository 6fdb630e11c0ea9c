/*
 * Runs a child process and collects its output, exit status and running time. Start connects the
 * streams and forks; from then on Pump does the work for Write, WaitFor and Wait: it reads what
 * has arrived on both outputs and checks whether the child has ended. Both are read together so
 * that a child cannot block on one while the test waits for the other. Wait comes last, as it
 * closes the output streams.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A value of -1 marks a closed descriptor throughout, so closing twice does no harm.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends what the descriptor holds now; false once it reached its end.
bool Drain(int& fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // Nothing more for now. This relies on the descriptor being non-blocking; otherwise read would
    // hang once the pipe is empty.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    CloseFd(fd);  // end of file, or EIO from a pseudo-terminal whose child left
    return false;
  }
}

[[noreturn]] void ExecChild(const TProcessOptions& options, int in, int out, int err) {
  // The copies made by dup2 lack the close-on-exec flag, so they survive execve while the original
  // descriptors close.
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (options.inputTerminal) {
    // A process must lead a session before it can take a controlling terminal, so setsid comes
    // first.
    setsid();
    ioctl(STDIN_FILENO, TIOCSCTTY, 0);
  }
  for (int fd : options.inheritFds) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  for (const std::string& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execve(options.program.c_str(), argv.data(), environ);
  // _exit leaves the stdio buffers copied from the parent unflushed, so their text is not printed
  // twice. Status 127 means the program did not start, 126 that its directory could not be
  // entered.
  _exit(127);
}

}  // namespace

double ProcessClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TProcess::~TProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseAll();
}

void TProcess::CloseAll() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
}

bool TProcess::Start(const TProcessOptions& options) {
  int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (options.inputNull) {
    inPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else if (options.inputTerminal) {
    // The parent's side goes into inPipe[1] and the child's into inPipe[0], matching the pipe
    // case, so the code after the fork serves both.
    if (openpty(&inPipe[1], &inPipe[0], nullptr, nullptr, nullptr) != 0) {
      error_ = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    fcntl(inPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(inPipe[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(inPipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  started_ = ProcessClock();
  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) ExecChild(options, inPipe[0], outPipe[1], errPipe[1]);
  // The parent's copies of the child's ends must go, or out_ and err_ would not reach their end
  // when the child exits.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  SetNonBlocking(out_);
  SetNonBlocking(err_);
  if (in_ >= 0) SetNonBlocking(in_);
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  if (in_ >= 0 && !options.input.empty()) Write(options.input);
  // Closing the parent's side of a terminal would hang it up for the child, so terminal input
  // stays open.
  if (options.closeInput && !options.inputTerminal) CloseInput();
  return true;
}

bool TProcess::Write(std::string_view text) {
  while (!text.empty()) {
    if (in_ < 0) return false;
    const ssize_t n = write(in_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The child is not reading yet: keep taking its output, so that a child
      // blocked on a full output pipe can go on and read its input.
      Pump(0.01);
      if (exited_) return false;
      continue;
    }
    if (n <= 0) return false;
    // A pipe may take just part of the text; the remainder goes round again.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void TProcess::CloseInput() { CloseFd(in_); }

void TProcess::Reap(bool block) {
  // A child can be waited for once, so its result is kept and later calls return here.
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return;
  exited_ = true;
  result_.seconds = ProcessClock() - started_;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
}

bool TProcess::Pump(double seconds) {
  pollfd fds[2];
  nfds_t count = 0;
  if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
  // Fractions of a millisecond are cut: 0.05 waits up to 50 ms, 0.0005 does not wait.
  const int wait = seconds > 0 ? static_cast<int>(seconds * 1000) : 0;
  if (count > 0) {
    poll(fds, count, wait);
    if (out_ >= 0) Drain(out_, result_.out);
    if (err_ >= 0) Drain(err_, result_.err);
  } else if (!exited_ && wait > 0) {
    const timespec pause{0, 10 * 1000000L};  // streams closed: poll the exit
    nanosleep(&pause, nullptr);
  }
  Reap(false);
  // A grandchild that still holds an output pipe keeps this false after the child itself has
  // exited.
  return exited_ && out_ < 0 && err_ < 0;
}

bool TProcess::WaitFor(const std::string& stream, std::string_view text, double seconds) {
  const double until = ProcessClock() + seconds;
  for (;;) {
    // stream refers to a field of result_ that Pump extends. The search covers all of it, so text
    // that came before the call counts too.
    if (stream.find(text) != std::string::npos) return true;
    const double left = until - ProcessClock();
    if (left <= 0) return false;
    if (Pump(std::min(left, 0.05))) return stream.find(text) != std::string::npos;
  }
}

bool TProcess::WaitForOutput(std::string_view text, double seconds) { return WaitFor(result_.out, text, seconds); }
bool TProcess::WaitForError(std::string_view text, double seconds) { return WaitFor(result_.err, text, seconds); }

TProcessResult TProcess::Wait(double seconds) {
  const double until = ProcessClock() + seconds;
  bool finished = false;
  while (!finished) {
    const double left = until - ProcessClock();
    if (left <= 0) break;
    finished = Pump(std::min(left, 0.05));
  }
  // A child that has exited while its pipes stayed open is not counted as timed out.
  if (!exited_) {
    result_.timedOut = true;
    kill(pid_, SIGKILL);
    Reap(true);
  }
  // Picks up output still in the pipes, for instance after the kill, waiting about 20 * 10 ms at
  // most.
  for (int i = 0; i < 20 && !Pump(0.01); ++i) {
  }
  CloseFd(out_);
  CloseFd(err_);
  return result_;
}

void TProcess::Signal(int signal) {
  // Once the child is reaped, its number may belong to another process.
  if (running()) kill(pid_, signal);
}

TProcessResult RunProcess(const TProcessOptions& options) {
  TProcess process;
  if (!process.Start(options)) {
    // A failed start is reported through err, with the other fields left at their defaults.
    TProcessResult failed;
    failed.err = process.error();
    return failed;
  }
  return process.Wait(options.timeoutSeconds);
}
