// The dedicated server end to end: start-up lines, the start-up script from a
// pack or a loose file, lines typed on standard input, the console log,
// quitting, fatal errors and a standard input that is closed or /dev/null.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kovradef.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

// A dedicated server on the game's base directory with a heap of the given
// kilobytes and further arguments. -nolan keeps it off the network, so that
// servers of tests running side by side do not compete for the game's port.
TProcessOptions ServerOptions(const Fixtures::TTempGame& game, const std::string& heapKB = "16384",
                              const std::vector<std::string>& extra = {}) {
  TProcessOptions options;
  options.program = TestPaths::Program("kovra");
  // The heap size is in kilobytes. The extra arguments go last, which the test of a trailing
  // -HFILE relies on.
  options.args = {"-dedicated", "-nolan", "-basedir", game.base, "-heapsize", heapKB};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.timeoutSeconds = 30;
  return options;
}

TProcessResult RunServer(const Fixtures::TTempGame& game, const std::string& input,
                         const std::vector<std::string>& extra = {}) {
  // 32768 KB is the "32.0 megabyte heap" that the start-up test looks for.
  TProcessOptions options = ServerOptions(game, "32768", extra);
  options.input = input;
  return RunProcess(options);
}

// Every text appears in the output, in the given order.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
  // Each search starts behind the previous match, so a text listed twice must also appear twice. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = output.find(text, at);
    ASSERT_NE(std::string::npos, found) << "missing \"" << text << "\" in:\n" << output;
    at = found + text.size();
  }
}

TEST(DedicatedServer, PrintsItsStartUpLinesAndQuitsWithZero) {
  Fixtures::TTempGame game;
  const TProcessResult r = RunServer(game, "quit\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode) << r.err;
  ExpectInOrder(r.out, {"Host_Init\n", "Console initialized.\n", "Kovra version 1.09\n",
                        std::string("Exe: ") + KOVRA_BUILD_TIME + " " + KOVRA_BUILD_DATE + "\n",
                        "32.0 megabyte heap\n", "========Kovra Initialized=========\n"});
  // A normal run keeps standard error empty, which leaves it to the fatal errors tested below.
  EXPECT_EQ("", r.err);
}

TEST(DedicatedServer, RunsTheStartUpScriptFromALooseFile) {
  Fixtures::TTempGame game;
  game.Write("kovra.rc", "echo loose script ran\n");
  const TProcessResult r = RunServer(game, "quit\n");
  EXPECT_EQ(0, r.exitCode);
  // The script runs after the Initialized line, so seeing that line does not mean that the script
  // is done.
  ExpectInOrder(r.out, {"========Kovra Initialized=========", "execing kovra.rc", "loose script ran"});
}

TEST(DedicatedServer, RunsTheStartUpScriptFromAPack) {
  Fixtures::TTempGame game;
  // The same name exists in the pack and loose, with different texts, so the output tells which
  // one was run: the pack comes first.
  Fixtures::WritePack(game.game + "/pak0.pak", {{"kovra.rc", "echo packed script ran\n"}});
  game.Write("kovra.rc", "echo the loose copy is hidden\n");
  const TProcessResult r = RunServer(game, "quit\n");
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("packed script ran")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("loose copy is hidden"));
}

TEST(DedicatedServer, WithoutAStartUpScriptItStillRuns) {
  Fixtures::TTempGame game;
  // A missing script is reported and no more; standard input is still read and obeyed.
  const TProcessResult r = RunServer(game, "echo still here\nquit\n");
  EXPECT_EQ(0, r.exitCode);
  ExpectInOrder(r.out, {"couldn't exec kovra.rc", "still here"});
}

TEST(DedicatedServer, ExecutesLinesFromStandardInput) {
  Fixtures::TTempGame game;
  game.Write("more.cfg", "echo from more.cfg\nskill 3\n");
  // The lines build on each other: greet needs the alias before it, and skill prints "3" only
  // because more.cfg has set it by then. The wait splits one line over two frames without losing
  // its second half.
  const std::string input =
      "echo one two\n"
      "alias greet \"echo hello alias\"\n"
      "greet\n"
      "exec more.cfg\n"
      "skill\n"
      "echo before; wait; echo after\n"
      "nosuchcommand\n"
      "deathmatch\n"
      "quit\n";
  const TProcessResult r = RunServer(game, input);
  EXPECT_EQ(0, r.exitCode) << r.err;
  ExpectInOrder(r.out, {"one two", "hello alias", "execing more.cfg", "from more.cfg", "\"skill\" is \"3\"",
                        "before", "after", "Unknown command \"nosuchcommand\"",
                        "\"deathmatch\" is \"1.00\""});  // a dedicated server offers 32 slots
}

TEST(DedicatedServer, OneSlotMeansNoDeathmatchAndMinmemoryShrinksTheHeap) {
  Fixtures::TTempGame game;
  // Built by hand because ServerOptions passes -heapsize and gives no slot count after -dedicated.
  // With one slot deathmatch is set to 0, and -minmemory gives a 4 megabyte heap.
  TProcessOptions options;
  options.program = TestPaths::Program("kovra");
  options.args = {"-dedicated", "1", "-nolan", "-basedir", game.base, "-minmemory"};
  options.input = "deathmatch\nquit\n";
  const TProcessResult r = RunProcess(options);
  EXPECT_EQ(0, r.exitCode) << r.err;
  ExpectInOrder(r.out, {" 4.0 megabyte heap", "\"deathmatch\" is \"0.00\""});
}

TEST(DedicatedServer, HostSpeedsPrintsTheFrameTimes) {
  Fixtures::TTempGame game;
  TProcessOptions options = ServerOptions(game, "16384", {"+host_speeds", "1"});
  // Standard input stays open, so that the server runs on until the test types quit.
  options.closeInput = false;
  // The + arguments take effect only when a script runs stuffcmds; without this file host_speeds
  // would stay unset.
  game.Write("kovra.rc", "stuffcmds\n");
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  EXPECT_TRUE(server.WaitForOutput(" gfx ", 20)) << server.out();
  EXPECT_NE(std::string::npos, server.out().find(" tot "));
  server.Write("quit\n");
  EXPECT_EQ(0, server.Wait(20).exitCode);
}

TEST(DedicatedServer, ServerProfilePrintsEveryThousandFrames) {
  Fixtures::TTempGame game;
  // No pause between calls, so a thousand go by at once.
  TProcessOptions options = ServerOptions(game, "16384", {"+sys_ticrate", "0", "+serverprofile", "1"});
  options.closeInput = false;
  game.Write("kovra.rc", "stuffcmds\n");
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  EXPECT_TRUE(server.WaitForOutput(" msec\n", 20)) << server.out();
  const size_t line = server.out().find("serverprofile:  0 clients ");
  ASSERT_NE(std::string::npos, line) << server.out();
  // The offset of 28 is 26 characters of the text searched for plus the two of the "%2d" number.
  // The milliseconds themselves vary, so only what follows them is compared.
  EXPECT_EQ(" msec\n", server.out().substr(line + 28, 6)) << server.out();  // after "%2d"
  server.Write("quit\n");
  EXPECT_EQ(0, server.Wait(20).exitCode);
}

TEST(DedicatedServer, ALongScriptOnStandardInputIsRunWhole) {
  // Far more than the command buffer holds at once, and more input and
  // output than a pipe holds, so that neither side may wait for the other.
  Fixtures::TTempGame game;
  // The lines come to about 209 KB, where a Linux pipe holds 64 KB by default. The server has to
  // take them in portions as its command buffer empties, and the test has to read output while it
  // still writes input.
  std::string input;
  for (int i = 0; i < 10000; ++i) input += "echo piped line " + std::to_string(i) + "\n";
  const TProcessResult r = RunServer(game, input + "quit\n");
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(std::string::npos, r.out.find("overflow"));
  EXPECT_FALSE(r.timedOut);
  ExpectInOrder(r.out, {"piped line 0 ", "piped line 1000 ", "piped line 9999 "});
}

TEST(DedicatedServer, PlusCommandsRunThroughStuffcmds) {
  Fixtures::TTempGame game;
  game.Write("kovra.rc", "stuffcmds\n");
  // Each + starts a new command, so this is "echo plus works" and then "quit". Standard input is
  // empty, so only the +quit can end the server before the time limit.
  const TProcessResult r = RunServer(game, "", {"+echo", "plus", "works", "+quit"});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("plus works")) << r.out;
}

TEST(DedicatedServer, ConDebugAppendsTimestampedLinesToTheConsoleLog) {
  Fixtures::TTempGame game;
  // Text already in the log shows whether the server appends to the file or starts it anew.
  game.Write("kconsole.log", "text from an earlier run\n");
  const TProcessResult r = RunServer(game, "echo logged line\nquit\n", {"-condebug"});
  EXPECT_EQ(0, r.exitCode);
  const std::string log = Fixtures::ReadFile(game.game + "/kconsole.log");
  EXPECT_EQ(0u, log.find("text from an earlier run\n")) << log;  // kept: the log grows
  EXPECT_EQ(std::string::npos, log.find("\n\n")) << log;       // no empty lines
  EXPECT_NE(std::string::npos, log.find("] logged line")) << log;
  // Every new line starts with the local time.
  std::istringstream lines(log.substr(log.find('\n') + 1));
  // The positions fit a stamp such as [YYYY-MM-DD hh:mm:ss]: a dash at 5, a colon at 14 and the
  // closing bracket at 20. A space follows at 21, so a size above 22 means that at least one
  // character of text comes after the stamp. The line of the earlier run has no stamp and was cut
  // off above.
  int count = 0;
  for (std::string line; std::getline(lines, line); count++)
    EXPECT_TRUE(line.size() > 22 && line[0] == '[' && line[5] == '-' && line[14] == ':' && line[20] == ']') << line;
  EXPECT_GE(count, 5);
}

TEST(DedicatedServer, LastLineWithoutALineEndStillRuns) {
  Fixtures::TTempGame game;
  // The end of input has to complete the unfinished line. If quit were left waiting for its line
  // end, the server would run into the time limit.
  const TProcessResult r = RunServer(game, "echo first\nquit");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode);
}

TEST(DedicatedServer, ALastHfileArgumentIsIgnored) {
  Fixtures::TTempGame game;
  // -HFILE is the last argument here, with nothing behind it to serve as its value; the server
  // must start without reading past the end of the list.
  const TProcessResult r = RunServer(game, "quit\n", {"-HFILE"});
  EXPECT_EQ(0, r.exitCode) << r.err;
}

// CPU seconds the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses, which may itself hold spaces or
  // parentheses. Counting from the last ')' avoids that, and skipping two characters lands on
  // field 3, where the loop starts.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    // Fields 14 and 15 are the user and system time in clock ticks. At 100 ticks a second, 120 and
    // 30 make 1.5 seconds.
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// With no input to come the server idles between frames instead of spinning.
void ExpectIdle(TProcessOptions options) {
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 30)) << server.err();
  const double before = CpuSeconds(server.pid());
  const double start = ProcessClock();
  // The text never comes, so this is a pause of 1.5 seconds that ends early, and fails, if the
  // server prints it.
  ASSERT_FALSE(server.WaitForOutput("never printed", 1.5));
  const double used = CpuSeconds(server.pid()) - before;
  const double wall = ProcessClock() - start;
  // A server that spins uses close to one CPU second for each second of wall time. Half of it,
  // about 0.75 of 1.5 seconds, leaves room for the frames it still runs.
  EXPECT_LT(used, wall * 0.5) << used << " CPU seconds in " << wall;
  EXPECT_TRUE(server.running());
  server.Signal(SIGTERM);
  server.Wait(10);
}

TEST(DedicatedServer, StandardInputAtDevNullDoesNotSpin) {
  Fixtures::TTempGame game;
  TProcessOptions options = ServerOptions(game);
  // /dev/null always counts as readable and gives end of file at once, so a server that went on
  // waiting for it would be woken without end.
  options.inputNull = true;
  ExpectIdle(options);
}

TEST(DedicatedServer, ClosedStandardInputDoesNotSpin) {
  Fixtures::TTempGame game;
  TProcessOptions options = ServerOptions(game);
  // The pipe closes behind this line. Like /dev/null, a pipe at its end stays readable for good,
  // so the server has to stop watching it.
  options.input = "echo before the end\n";
  ExpectIdle(options);
}

TEST(DedicatedServer, TerminalIsEditedInRawModeAndRestoredAtExit) {
  Fixtures::TTempGame game;
  TProcessOptions options = ServerOptions(game);
  options.inputTerminal = true;
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  // Taken right after the start and before the wait for the Initialized line, to have the settings
  // that the exit must bring back.
  termios before{};
  ASSERT_EQ(0, tcgetattr(server.input(), &before));
  ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 30)) << server.err();
  termios raw{};
  ASSERT_EQ(0, tcgetattr(server.input(), &raw));
  // Without ICANON the keys arrive one by one instead of in whole lines, and without ECHO the
  // terminal shows nothing by itself, so all echo comes from the server.
  EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO));

  // Backspace (DEL from a terminal) edits the line; the editor echoes.
  server.Write("echo abc\x7f\x7fxy\r");
  ASSERT_TRUE(server.WaitForOutput("axy \n", 10)) << server.out();
  // Each deleted character is wiped on the screen by a step back, a space and another step back.
  // The Enter key sends \r and is echoed as \r\n.
  EXPECT_NE(std::string::npos, server.out().find("echo abc\b \b\b \bxy\r\n"));
  server.Write("quit\r");
  const TProcessResult r = server.Wait(20);
  EXPECT_EQ(0, r.exitCode) << r.err;
  termios after{};
  ASSERT_EQ(0, tcgetattr(server.input(), &after));
  EXPECT_EQ(before.c_lflag & (ICANON | ECHO), after.c_lflag & (ICANON | ECHO));
}

// Typing wakes a server that sleeps until its next frame: what is typed is
// echoed at once, though the next frame is a minute away.
TEST(DedicatedServer, TypingIsEchoedWhileTheServerWaitsForItsNextFrame) {
  Fixtures::TTempGame game;
  TProcessOptions options = ServerOptions(game, "16384", {"+sys_ticrate", "60"});
  options.inputTerminal = true;
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 30)) << server.err();
  // The first frame runs at once and sets the minute between frames.
  server.WaitForOutput("never printed", 1.0);
  // No Enter follows, so the text can come back only as the editor's echo and not as the output of
  // a command.
  server.Write("echo paced");
  EXPECT_TRUE(server.WaitForOutput("echo paced", 10)) << server.out();
  server.Signal(SIGKILL);
}

struct FatalCase {
  const char* what;
  std::vector<std::string> args;  // after -dedicated
  // When false, -basedir names a directory that does not exist, so the game's files cannot be
  // found.
  bool withGame;
  const char* message;
};

TEST(DedicatedServer, FatalErrorsExitWithOneAndTheirMessageOnStderr) {
  // 1000 KB is 0.98 megabytes, printed as " 1.0" in a field of four, hence the two spaces after
  // "Only". 0x7fffffff KB no longer fits in 32 bits once turned into bytes, so it has to be
  // refused before it is used as a size.
  const FatalCase cases[] = {
      {"no gfx.wad", {"-heapsize", "16384"}, false, "W_LoadWadFile: couldn't load gfx.wad"},
      {"dedicated and listen", {"-listen"}, true, "Only one of -dedicated or -listen can be specified"},
      {"heap below the minimum", {"-heapsize", "1000"}, true,
       "Only  1.0 megs of memory available, can't execute game"},
      {"heap beyond the sizes", {"-heapsize", "0x7fffffff"}, true, "-heapsize 0x7fffffff is out of range"},
      {"zone without a size", {"-zone"}, true, "Memory_Init: you must specify a size in KB after -zone"},
  };
  for (const FatalCase& c : cases) {
    Fixtures::TTempGame game;
    const std::string base = c.withGame ? game.base : game.base + "/nowhere";
    TProcessOptions options;
    options.program = TestPaths::Program("kovra");
    options.args = {"-dedicated", "-nolan", "-basedir", base};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    // Should a case start up after all, quit ends it with 0 and the exit code check fails, instead
    // of the run lasting until its time limit.
    options.input = "quit\n";
    const TProcessResult r = RunProcess(options);
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_EQ(1, r.exitCode) << c.what;
    EXPECT_NE(std::string::npos, r.err.find(std::string("ERROR: ") + c.message)) << c.what << ":\n" << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("Kovra Initialized")) << c.what;
  }
}

}  // namespace

namespace {

// The server started by a shell that first closes the given standard
// descriptors ("<&-", ">&-", "2>&-").
TProcessOptions WithClosedDescriptors(TProcessOptions options, const std::string& closes) {
  // The shell takes the first argument after its command text as $0, here the program, and the
  // rest as "$@", whose quotes keep arguments with spaces whole. exec puts the server in the
  // shell's own process, so that pid() and Signal() reach the server and not a shell around it.
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" " + closes, options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.program = "/bin/sh";
  options.args = args;
  return options;
}

std::string DescriptorTarget(pid_t pid, int fd) {
  // readlink adds no terminating zero, so one byte is kept back and the string is built from the
  // returned length. A failed read, as for a descriptor that is not open, gives "(closed)".
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "(closed)";
}

}  // namespace

TEST(DedicatedServer, ClosedStandardInputIsNeverReadFromAFileTheServerOpens) {
  Fixtures::TTempGame game;
  // A pack whose bytes hold a command line: read as console input, it would run.
  Fixtures::WritePack(game.game + "/pak0.pak", {{"notes.txt", "\necho read from the pack\n"}});
  TProcessOptions options = WithClosedDescriptors(ServerOptions(game), "<&-");
  options.inputNull = true;
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 30)) << server.err();
  EXPECT_EQ("/dev/null", DescriptorTarget(server.pid(), 0));
  EXPECT_FALSE(server.WaitForOutput("read from the pack", 1.5));
  server.Signal(SIGTERM);
  const TProcessResult r = server.Wait(10);
  EXPECT_EQ(0, r.exitCode);
  // The other bytes of the pack would show up as unknown commands, even if the echo line itself
  // were missed.
  EXPECT_EQ(std::string::npos, r.out.find("Unknown command")) << r.out;
}

TEST(DedicatedServer, ClosedOutputAndErrorAreOpenedOnDevNull) {
  Fixtures::TTempGame game;
  // With standard output closed there is no text to wait for, so -condebug is passed and the
  // console log shows how far the start has come.
  TProcessOptions options = WithClosedDescriptors(ServerOptions(game, "16384", {"-condebug"}), ">&- 2>&-");
  options.closeInput = false;
  TProcess server;
  ASSERT_TRUE(server.Start(options)) << server.error();
  const std::string log = game.game + "/kconsole.log";
  // Looks at the log for up to 20 seconds. The heap line serves as the sign that the server is up
  // far enough for its descriptors to be looked at.
  for (double start = ProcessClock(); ProcessClock() - start < 20;) {
    if (Fixtures::ReadFile(log).find("megabyte heap") != std::string::npos) break;
    server.Poll(0.1);
  }
  EXPECT_EQ("/dev/null", DescriptorTarget(server.pid(), 1));
  EXPECT_EQ("/dev/null", DescriptorTarget(server.pid(), 2));
  // The exit code of 0 shows that commands are still read from standard input when both outputs
  // are gone.
  server.Write("quit\n");
  EXPECT_EQ(0, server.Wait(10).exitCode);
}

TEST(DedicatedServer, StopSignalsShutDownAsQuitDoes) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A new game for each signal, so that the log of one round cannot satisfy the check of the
    // next.
    Fixtures::TTempGame game;
    TProcessOptions options = ServerOptions(game, "16384", {"-condebug"});
    options.closeInput = false;
    TProcess server;
    ASSERT_TRUE(server.Start(options)) << server.error();
    ASSERT_TRUE(server.WaitForOutput("========Kovra Initialized=========", 30)) << server.err();
    server.Signal(signal);
    const TProcessResult r = server.Wait(10);
    // A process killed by the signal itself would not exit with 0, so this shows that the server
    // caught it and went through its own shutdown. The message must reach both the output and the
    // log.
    EXPECT_EQ(0, r.exitCode) << "signal " << signal << ": " << r.signal;
    // Used only to name the signal when a check fails; the server's own wording for it is not
    // compared.
    const std::string said = std::string(strsignal(signal));
    EXPECT_NE(std::string::npos, r.out.find(": shutting down")) << said << r.out;
    EXPECT_NE(std::string::npos, Fixtures::ReadFile(game.game + "/kconsole.log").find(": shutting down")) << said;
  }
}

TEST(DedicatedServer, AFailedFirstMapIsReportedAndNothingElseStarts) {
  Fixtures::TTempGame game;
  // As the game's start-up script does: the demo loop stands for starting the
  // default level when no level was asked for.
  game.Write("kovra.rc", "stuffcmds\nstartdemos demo1\n");
  // stuffcmds turns the + arguments into "map nosuchmap", which the script places ahead of
  // startdemos. The status and quit lines on standard input then show that the server outlives the
  // failed map and still answers.
  const TProcessResult r = RunServer(game, "status\nquit\n", {"+map", "nosuchmap"});
  EXPECT_EQ(0, r.exitCode);
  ExpectInOrder(r.out, {"Couldn't spawn server maps/nosuchmap.bsp", "No level is running", "not connected"});
  // Any mention of maps/start.bsp would mean that startdemos had gone on to the default level
  // despite the map asked for.
  EXPECT_EQ(std::string::npos, r.out.find("maps/start.bsp")) << r.out;
}
