// Spawns a program (build/kovra or a tool) with arguments and standard input,
// and collects its standard output, standard error and exit code, with a time
// limit. For end-to-end tests: run to completion with RunProcess, or keep a
// TProcess to talk to a running program (wait for a line, type more, stop it).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct TProcessOptions {
  std::string program;             // path of the executable
  std::vector<std::string> args;   // arguments after the program's name
  std::string input;               // written to standard input
  bool closeInput = true;          // close standard input once input is written
  bool inputNull = false;          // standard input is /dev/null (input ignored)
  bool inputTerminal = false;      // standard input is a pseudo-terminal
  std::string workingDirectory;    // empty: the test's own
  std::vector<std::string> env;    // extra "NAME=value" entries
  std::vector<int> inheritFds;     // descriptors the child keeps open
  double timeoutSeconds = 20.0;    // for RunProcess: killed after this
};

struct TProcessResult {
  int exitCode = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, if any
  bool timedOut = false;  // killed because the time limit passed
  std::string out;        // standard output
  std::string err;        // standard error
  double seconds = 0.0;   // wall time from start to exit
};

// A running child process.
class TProcess {
 public:
  TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  ~TProcess();  // kills the child if it still runs

  // Starts the program; false (with the reason in error()) when it cannot.
  bool Start(const TProcessOptions& options);
  // Writes to standard input (or the terminal).
  bool Write(std::string_view text);
  void CloseInput();
  // Waits until standard output (or standard error) holds text; false on time
  // out or when the child ended without printing it.
  bool WaitForOutput(std::string_view text, double seconds);
  bool WaitForError(std::string_view text, double seconds);
  // Waits for the exit; kills the child (SIGKILL) when the time passes.
  TProcessResult Wait(double seconds);
  // Collects output for up to the time without ending the child; true once
  // it has exited.
  bool Poll(double seconds) { return Pump(seconds); }
  // Sends a signal (SIGTERM by default) to the child.
  void Signal(int signal);

  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }
  const std::string& error() const { return error_; }
  // Our end of standard input: the pipe, or the pseudo-terminal's master
  // (tcgetattr on it shows the child's terminal settings); -1 once closed.
  int input() const { return in_; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !exited_; }

 private:
  // Collects output for up to the time; true when the child has exited.
  bool Pump(double seconds);
  bool WaitFor(const std::string& stream, std::string_view text, double seconds);
  void Reap(bool block);
  void CloseAll();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  double started_ = 0.0;
  TProcessResult result_;
  std::string error_;
};

// Runs the program to the end (or the time limit) with the given input.
TProcessResult RunProcess(const TProcessOptions& options);

// Monotonic seconds, for tests that measure or poll.
double ProcessClock();
