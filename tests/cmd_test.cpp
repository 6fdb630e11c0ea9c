// The command buffer, the tokenizer, commands, aliases, stuffcmds, exec and
// forwarding to the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "protocol.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

using Fixtures::RunCommands;

namespace {

// Records the lines a test command received.
std::vector<std::string> recorded;
// Joins the command's name and arguments with bars so that the token limits show: "rec a b" is
// kept as "rec|a|b". The name is stored as typed, which lets a test see its case.
void Record_f() {
  std::string line = Cmd_ArgText(0);
  for (int i = 1; i < Cmd_ArgCount(); i++) line += std::string("|") + Cmd_ArgText(i);
  recorded.push_back(line);
}

// Most tests send text through RunCommands, which queues it, runs the buffer once and returns what
// was printed; commands bound to Record_f show which lines ran and in what order. Commands,
// aliases and the buffer are global and last from test to test, so tests use their own names and
// SetUp empties the queue.
class CmdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    Cmd_AddCommand("rec", Record_f);
    Cmd_AddCommand("map", Record_f);
    Cmd_AddCommand("skill", Record_f);
  }
  void SetUp() override {
    recorded.clear();
    // One run may stop at a wait and leave the rest behind, hence the loop until the buffer is
    // empty.
    RunCommands("");  // leaves nothing queued from an earlier test
    while (Cbuf_Size()) RunCommands("");
  }
};

// The printed text is the whole console output, not a part of it.
struct TSplitCase {
  const char* text;
  const char* printed;
};

TEST_F(CmdTest, RunSplitsLinesAtSemicolonsOutsideQuotesAndAtLineEnds) {
  // The output shows the tokens, because echo puts a space after each and then a line end. A
  // semicolon inside quotes stays text, an unclosed quote takes in the rest of the line, and a
  // comment swallows its own semicolon. Brackets, braces and colons become tokens of their own.
  const TSplitCase cases[] = {
      {"echo \"a;b\"; echo c", "a;b \nc \n"},
      {"echo a\necho b\n", "a \nb \n"},
      {"echo a\r\necho b", "a \nb \n"},
      {"echo a\recho b", "a \nb \n"},
      {"echo a // note; echo b", "a \nb \n"},
      {"echo \"open; echo x", "open; echo x \n"},
      {"echo (a){b}:c", "( a ) { b } : c \n"},
      {"ECHO hi", "hi \n"},
      {";;\n\n echo   spaced\t out ;", "spaced out \n"},
      {"echo \"two words\" three", "two words three \n"},
  };
  for (const TSplitCase& c : cases) EXPECT_EQ(RunCommands(c.text), c.printed) << c.text;
}

TEST_F(CmdTest, LineEndInsideQuotesStillEndsTheLine) {
  std::string out = RunCommands("echo \"a\nb\"");
  EXPECT_EQ(out, "a \nUnknown command \"b\"\"\n");  // the token is b"
}

TEST_F(CmdTest, UnknownFirstTokenIsReported) {
  EXPECT_EQ(RunCommands("nosuchthing 1 2"), "Unknown command \"nosuchthing\"\n");
}

TEST_F(CmdTest, AddTextRefusesTextThatDoesNotFit) {
  // Filled with spaces, which run as nothing. With 8092 bytes queued, 100 more would make 8192 and
  // are refused; 99 make 8191, the most that fits.
  std::string fill(CBUF_SIZE - 100, ' ');
  Cbuf_AddText(fill.c_str());
  std::string out = Fixtures::CaptureConsole([] { Cbuf_AddText(std::string(100, 'x').c_str()); });
  EXPECT_EQ(out, "Cbuf_AddText: overflow\n");
  // The refused text left nothing behind, not even the part that had room.
  EXPECT_EQ(Cbuf_Size(), CBUF_SIZE - 100);
  Fixtures::CaptureConsole([] { Cbuf_AddText(std::string(99, ' ').c_str()); });  // 8191 bytes fit
  EXPECT_EQ(Cbuf_Size(), CBUF_SIZE - 1);
  RunCommands("");
}

TEST_F(CmdTest, PrependTextThatDoesNotFitKeepsTheQueue) {
  Cbuf_AddText("rec kept\n");
  std::string big(CBUF_SIZE, 'x');
  std::string out = Fixtures::CaptureConsole([&] { Cbuf_PrependText(big.c_str()); });
  EXPECT_EQ(out, "Cbuf_PrependText: overflow\n");
  RunCommands("");
  // The refused text is dropped, but the line queued before it still runs.
  EXPECT_EQ(recorded, std::vector<std::string>{"rec|kept"});
}

TEST_F(CmdTest, PrependTextRunsBeforeQueuedText) {
  Cbuf_AddText("rec second\n");
  Cbuf_PrependText("rec first\n");
  RunCommands("");
  EXPECT_EQ(recorded, (std::vector<std::string>{"rec|first", "rec|second"}));
}

TEST_F(CmdTest, OverlongLineIsDroppedAndTheRestRuns) {
  // The a's alone reach CMD_LINESIZE, so the line is too long. Just that line is lost and the next
  // one runs.
  std::string line = "rec " + std::string(CMD_LINESIZE, 'a') + "\nrec after\n";
  std::string out = RunCommands(line);
  EXPECT_NE(out.find("dropped"), std::string::npos) << out;
  EXPECT_EQ(recorded, std::vector<std::string>{"rec|after"});
  recorded.clear();
  // The 4 stands for "rec " and the 1 for the terminator, so the line has CMD_LINESIZE - 1
  // characters.
  RunCommands("rec " + std::string(CMD_LINESIZE - 1 - 4, 'b'));  // exactly the longest line
  ASSERT_EQ(recorded.size(), 1u);
}

TEST_F(CmdTest, WaitDelaysTheRestByOneRun) {
  // A wait ends the current run and leaves what follows in the queue, so three runs are needed for
  // the three echoes.
  EXPECT_EQ(RunCommands("echo a; wait; echo b; wait; echo c"), "a \n");
  EXPECT_EQ(RunCommands(""), "b \n");
  EXPECT_EQ(RunCommands(""), "c \n");
  EXPECT_EQ(Cbuf_Size(), 0);
}

TEST_F(CmdTest, TokenizerKeepsEightyTokensAndTheArgumentLine) {
  std::string line = "first";
  // With "first" this makes 81 tokens. Number 80 is dropped, and asking for it gives an empty
  // text, as any index outside the list does below.
  for (int i = 1; i <= 80; i++) line += " t" + std::to_string(i);
  Cmd_SplitLine(line.c_str());
  EXPECT_EQ(Cmd_ArgCount(), CMD_MAXARGS);
  EXPECT_STREQ(Cmd_ArgText(79), "t79");
  EXPECT_STREQ(Cmd_ArgText(80), "");

  Cmd_SplitLine("say  hello \"big world\" ");
  EXPECT_EQ(Cmd_ArgCount(), 3);
  // The argument line is the raw text after the first token: the spaces in front are skipped,
  // while the quotes and the trailing space stay.
  EXPECT_STREQ(Cmd_ArgsLine(), "hello \"big world\" ");
  EXPECT_STREQ(Cmd_ArgText(5), "");
  EXPECT_STREQ(Cmd_ArgText(-1), "");

  Cmd_SplitLine("single");
  EXPECT_STREQ(Cmd_ArgsLine(), "");
  Cmd_SplitLine("a b\nc d");  // a line end stops the tokens
  EXPECT_EQ(Cmd_ArgCount(), 2);
  Cmd_SplitLine("   ");
  EXPECT_EQ(Cmd_ArgCount(), 0);
}

TEST_F(CmdTest, CommandNamesMatchCaseInsensitivelyOnlyWhenRun) {
  EXPECT_TRUE(Cmd_IsCommand("echo"));
  EXPECT_FALSE(Cmd_IsCommand("ECHO"));
  RunCommands("REC x");
  // The command is found without regard to case, but its argument 0 keeps the case that was typed.
  EXPECT_EQ(recorded, std::vector<std::string>{"REC|x"});
  EXPECT_STREQ(Cmd_CompleteName("ali"), "alias");
  // An empty start would match the first command there is, so it is treated as no match.
  EXPECT_EQ(Cmd_CompleteName(""), nullptr);
  EXPECT_EQ(Cmd_CompleteName("zzz"), nullptr);
}

TEST_F(CmdTest, DuplicateRegistrationsAreRefused) {
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cmd_AddCommand("echo", Record_f); }),
            "Cmd_AddCommand: echo already defined\n");
  static TCvar taken = {"cmdtest_taken", "1"};
  Cvar_RegisterVariable(taken);
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cmd_AddCommand("cmdtest_taken", Record_f); }),
            "Cmd_AddCommand: cmdtest_taken already defined as a var\n");
  EXPECT_FALSE(Cmd_IsCommand("cmdtest_taken"));
  static TCvar empty = {"cmdtest_empty", ""};  // a variable without a text does not count
  Cvar_RegisterVariable(empty);
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cmd_AddCommand("cmdtest_empty", Record_f); }), "");
  EXPECT_TRUE(Cmd_IsCommand("cmdtest_empty"));
}

using CmdDeathTest = CmdTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is the reason for
// the second name of the fixture.
TEST_F(CmdDeathTest, RegistrationAfterStartUpIsFatal) {
  // The statement runs in a child process, so host_ready stays false for the tests that come
  // after.
  EXPECT_EXIT(
      {
        host_ready = true;
        Cmd_AddCommand("cmdtest_late", Record_f);
      },
      testing::ExitedWithCode(1), "Cmd_AddCommand after host_initialized");
}

TEST_F(CmdTest, AliasStoresItsArgumentsAndExpandsInFront) {
  RunCommands("alias greet echo hi");
  // The value is rebuilt from the arguments, each followed by a space, and ends with a line end.
  // That line end separates it from the queued text when it is put in front.
  EXPECT_STREQ(Cmd_AliasValue("greet"), "echo hi \n");
  EXPECT_EQ(RunCommands("greet; echo after"), "hi \nafter \n");
  EXPECT_EQ(RunCommands("GREET"), "hi \n");
  RunCommands("alias greet echo bye");  // replaces
  EXPECT_EQ(RunCommands("greet"), "bye \n");
  // The quotes make this one argument and are gone once it is stored, so the semicolon splits the
  // value when the alias runs.
  RunCommands("alias both \"echo one; echo two\"");
  EXPECT_EQ(RunCommands("both"), "one \ntwo \n");
}

TEST_F(CmdTest, AliasNamesHoldAtMostThirtyOneCharacters) {
  // A name buffer of 32 holds 31 characters and the terminator; the next test name has one too
  // many.
  std::string ok(31, 'n');
  RunCommands("alias " + ok + " echo ok");
  EXPECT_EQ(RunCommands(ok), "ok \n");
  std::string too(32, 'm');
  EXPECT_EQ(RunCommands("alias " + too + " echo no"), "Alias name is too long\n");
  EXPECT_EQ(Cmd_AliasValue(too.c_str()), nullptr);
}

TEST_F(CmdTest, AliasDefinitionIsCaseSensitive) {
  RunCommands("alias Case echo upper");
  RunCommands("alias case echo lower");
  EXPECT_STREQ(Cmd_AliasValue("Case"), "echo upper \n");
  EXPECT_STREQ(Cmd_AliasValue("case"), "echo lower \n");
  // Running ignores case while defining does not, so CASE matches both aliases and the one defined
  // last wins.
  EXPECT_EQ(RunCommands("CASE"), "lower \n");  // newest first
  std::string list = RunCommands("alias");
  // Searching backwards from position 0 can match only at the start, so this checks how the list
  // begins.
  EXPECT_EQ(list.rfind("Current alias commands:\n", 0), 0u);
  EXPECT_NE(list.find("case : echo lower \n"), std::string::npos);
  EXPECT_LT(list.find("case : "), list.find("Case : "));
}

TEST_F(CmdTest, AliasValueLongerThanItsBufferIsRefused) {
  // The stored value gains a space and a line end, and with its terminator takes
  // CMD_ALIASVALUESIZE - 3 bytes. The second value, four characters longer with " more" behind it,
  // would pass the size.
  std::string fits(CMD_ALIASVALUESIZE - 6, 'v');  // "v... \n" with room to spare
  Cmd_RunLine(("alias long1 " + fits).c_str(), CMD_FROM_BUFFER);
  ASSERT_NE(Cmd_AliasValue("long1"), nullptr);
  EXPECT_EQ(std::string(Cmd_AliasValue("long1")), fits + " \n");
  std::string value(CMD_ALIASVALUESIZE - 4, 'v');
  std::string out = Fixtures::CaptureConsole(
      [&] { Cmd_RunLine(("alias long2 " + value + " more").c_str(), CMD_FROM_BUFFER); });
  EXPECT_EQ(out, "Alias value is too long\n");
  EXPECT_EQ(Cmd_AliasValue("long2"), nullptr);
}

TEST_F(CmdTest, SelfCallingAliasEndsTheRunInsteadOfHanging) {
  RunCommands("alias loop loop");
  // Each expansion puts "loop" back at the front, so the command behind it is never reached. At
  // the limit the run stops and the whole queue is dropped, "rec queued" included.
  std::string out = RunCommands("loop; rec queued");
  EXPECT_NE(out.find("expansions"), std::string::npos) << out;
  EXPECT_EQ(Cbuf_Size(), 0);
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(RunCommands("echo later"), "later \n");  // the buffer works again
}

TEST_F(CmdTest, ExpansionLimitCanBeLowered) {
  Cbuf_SetExpansionLimit(5);
  RunCommands("alias count \"rec x; count\"");
  std::string out = RunCommands("count");
  // The limit is global, so it is put back before the checks. Five expansions ran rec once each
  // and the sixth was refused.
  Cbuf_SetExpansionLimit(CBUF_MAXEXPANSIONS);
  EXPECT_NE(out.find("more than 5 alias or script expansions"), std::string::npos) << out;
  EXPECT_EQ(recorded.size(), 5u);
  EXPECT_EQ(Cbuf_Size(), 0);
}

TEST_F(CmdTest, GrowingAliasOverflowsWithoutEndingTheProgram) {
  // Taking one "grow" off the queue puts two in front, so the queue lengthens at each step until
  // an expansion no longer fits.
  RunCommands("alias grow \"grow;grow\"");
  std::string out = RunCommands("grow");
  EXPECT_NE(out.find("Cbuf_PrependText: overflow"), std::string::npos);
  EXPECT_EQ(Cbuf_Size(), 0);
}

TEST_F(CmdTest, AliasLoopWithWaitRunsOncePerFrame) {
  RunCommands("alias tick \"echo t; wait; tick\"");
  // The wait ends the run before the alias calls itself again. Each run thus expands it once, and
  // the limit for endless loops is not reached.
  EXPECT_EQ(RunCommands("tick"), "t \n");
  EXPECT_EQ(RunCommands(""), "t \n");
  EXPECT_EQ(RunCommands(""), "t \n");
  // Run directly, because queued text would come after the waiting "tick", which would then run
  // once more with its old value.
  Cmd_RunLine("alias tick echo stop", CMD_FROM_BUFFER);
  EXPECT_EQ(RunCommands(""), "stop \n");
  EXPECT_EQ(Cbuf_Size(), 0);
}

TEST_F(CmdTest, ClientLinesRunOnlyCommands) {
  RunCommands("alias secret rec ran");
  static TCvar guarded = {"cmdtest_guarded", "0"};
  Cvar_RegisterVariable(guarded);
  std::string out = Fixtures::CaptureConsole([] {
    Cmd_RunLine("secret", CMD_FROM_CLIENT);
    Cmd_RunLine("cmdtest_guarded 1", CMD_FROM_CLIENT);
    // If a client line had expanded the alias, its text would be waiting in the queue. Running the
    // buffer here would bring that to light.
    Cbuf_Run();
  });
  EXPECT_TRUE(recorded.empty());
  EXPECT_STREQ(guarded.text, "0");
  EXPECT_NE(out.find("Unknown command \"secret\""), std::string::npos);
  Cmd_RunLine("rec from client", CMD_FROM_CLIENT);
  // The origin stays set after the line, so it can be read once the command has returned.
  EXPECT_EQ(cmd_origin, CMD_FROM_CLIENT);
  EXPECT_EQ(recorded, std::vector<std::string>{"rec|from|client"});
}

TEST_F(CmdTest, StuffcmdsQueuesThePlusCommands) {
  Fixtures::SetArguments({"-dedicated", "+map", "hall1", "+skill", "2", "-nosound", "+rec", "a-b"});
  RunCommands("stuffcmds");
  // A plus command runs up to the next plus or minus, wherever that stands: "a-b" is cut to "a".
  // The words after a minus are left out, and the order of the command line is kept.
  EXPECT_EQ(recorded, (std::vector<std::string>{"map|hall1", "skill|2", "rec|a"}));
  EXPECT_EQ(RunCommands("stuffcmds now"), "stuffcmds : execute command line parameters\n");
  Fixtures::SetArguments({"-dedicated"});
  RunCommands("stuffcmds");
  // The count is still 3 because a command line without plus commands adds nothing.
  EXPECT_EQ(recorded.size(), 3u);
  Fixtures::SetArguments({});
}

TEST_F(CmdTest, StuffcmdsRunBeforeWhatIsQueued) {
  Fixtures::SetArguments({"+rec", "first"});
  // The plus commands go in front of the queue, so they run before the rest of the line that
  // called them.
  RunCommands("stuffcmds; rec second");
  EXPECT_EQ(recorded, (std::vector<std::string>{"rec|first", "rec|second"}));
  Fixtures::SetArguments({});
}

TEST_F(CmdTest, ExecRunsScriptsFromPacksAndLooseFilesInSearchOrder) {
  Fixtures::TTempGame game;
  // both.cfg exists in three places. The pack with the higher number is searched first and the
  // loose file last, so pak1 must win.
  Fixtures::WritePack(game.game + "/pak0.pak", {{"packed.cfg", "rec packed\n"}, {"both.cfg", "rec pak0\n"}});
  Fixtures::WritePack(game.game + "/pak1.pak", {{"both.cfg", "rec pak1\n"}});
  game.Write("both.cfg", "rec loose\n");
  game.Write("loose.cfg", "rec one\r\nrec two\r\n");
  Fixtures::StartFiles(game.base);

  std::string out = RunCommands("exec packed.cfg; exec both.cfg; exec loose.cfg");
  EXPECT_EQ(recorded, (std::vector<std::string>{"rec|packed", "rec|pak1", "rec|one", "rec|two"}));
  EXPECT_NE(out.find("execing packed.cfg\n"), std::string::npos);

  recorded.clear();
  // The file does exist, so the failure below comes from its name and not from its absence.
  game.Write("../outside.cfg", "rec escaped\n");
  out = RunCommands("exec missing.cfg; exec ../outside.cfg; exec /etc/passwd; exec");
  EXPECT_TRUE(recorded.empty());
  EXPECT_NE(out.find("couldn't exec missing.cfg\n"), std::string::npos);
  EXPECT_NE(out.find("couldn't exec ../outside.cfg\n"), std::string::npos);
  EXPECT_NE(out.find("Refused file name \"../outside.cfg\""), std::string::npos);
  EXPECT_NE(out.find("exec <filename> : execute a script file\n"), std::string::npos);
  // The search path points into this test's temporary game, so it is closed before later tests use
  // the file system.
  FS_Shutdown();
}

TEST_F(CmdTest, ScriptThatExecsItselfEndsTheRun) {
  Fixtures::TTempGame game;
  game.Write("self.cfg", "exec self.cfg\n");
  Fixtures::StartFiles(game.base);
  // An exec counts as an expansion like an alias does, so a script that calls itself meets the
  // same limit.
  std::string out = RunCommands("exec self.cfg");
  EXPECT_NE(out.find("expansions"), std::string::npos);
  EXPECT_EQ(Cbuf_Size(), 0);
  FS_Shutdown();
}

// The real program: + commands, scripts, aliases and refusals at its console.
TEST(CmdProgram, RunsPlusCommandsScriptsAndTypedLines) {
  Fixtures::TTempGame game;
  // The program runs this script when it starts, and stuffcmds in it brings in the plus commands.
  // Their output therefore comes before that of the typed lines.
  game.Write("kovra.rc", "stuffcmds\n");
  game.Write("test.cfg", "echo from script\nalias hi \"echo hello; echo world\"\n");
  game.Write("../outside.cfg", "echo escaped\n");
  TProcessResult run = Fixtures::RunEngine(game, {"+exec", "test.cfg", "+echo", "plus"},
                                           "hi\nexec ../outside.cfg\necho alive");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const char* expected[] = {"execing test.cfg", "from script", "plus", "hello", "world",
                            "Refused file name \"../outside.cfg\"", "couldn't exec ../outside.cfg", "alive"};
  size_t at = 0;
  for (const char* text : expected) {
    // Each search starts where the last text was found, so the texts must appear in this order and
    // not merely somewhere.
    size_t found = run.out.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " in\n" << run.out;
    at = found;
  }
  EXPECT_EQ(run.out.find("escaped"), std::string::npos);
}

TEST(CmdProgram, RunawayAliasIsStoppedAndTheConsoleKeepsWorking) {
  Fixtures::TTempGame game;
  TProcess engine;
  TProcessOptions options;
  options.program = TestPaths::Program("kovra");
  options.args = {"-dedicated", "-nolan", "-basedir", game.base};
  options.workingDirectory = game.base;
  // Input stays open because the test types in steps, each after waiting for what the program
  // prints.
  options.closeInput = false;
  ASSERT_TRUE(engine.Start(options)) << engine.error();
  ASSERT_TRUE(engine.WaitForOutput("Kovra Initialized", 20));
  engine.Write("alias loop \"echo x;loop\"\nloop\n");
  // The loop must have been stopped before the next lines are typed; their echo then shows that
  // the console still takes commands.
  ASSERT_TRUE(engine.WaitForOutput("queued commands dropped", 20)) << engine.out();
  engine.Write("echo alive\nquit\n");
  TProcessResult run = engine.Wait(20);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("alive"), std::string::npos);
}

// Stands in for the client: the server link gets two flags that a test can switch and a message of
// 64 bytes, whose contents show what would go to the server.
class CmdForwardTest : public CmdTest {
 protected:
  // Static, because the lambdas in SetUp capture nothing and so could not reach ordinary members.
  static bool connected;
  static bool demo;
  TSizeBuf message;
  uint8_t storage[64] = {};
  void SetUp() override {
    CmdTest::SetUp();
    message.data = storage;
    message.capacity = sizeof(storage);
    connected = true;
    demo = false;
    cmd_serverlink.connected = [] { return connected; };
    cmd_serverlink.playingdemo = [] { return demo; };
    cmd_serverlink.message = &message;
  }
  // The link points to a message inside this fixture, which is gone after the test, so it has to
  // be cleared.
  void TearDown() override { cmd_serverlink = {}; }
  // Built with the size, since the bytes include zero terminators.
  std::string Sent() const { return std::string(reinterpret_cast<const char*>(storage), message.size); }
};
bool CmdForwardTest::connected = false;
bool CmdForwardTest::demo = false;

TEST_F(CmdForwardTest, CmdSendsTheRestOfTheLine) {
  RunCommands("cmd say \"hi there\"");
  // The word "cmd" itself is not sent. A type byte of 4, the 14 characters with their quotes and a
  // zero make 16 bytes.
  EXPECT_EQ(Sent(), std::string("\x04say \"hi there\"\0", 16));
}

TEST_F(CmdForwardTest, ForwardedCommandsSendTheirOwnName) {
  Cmd_AddCommand("cmdtest_tell", Cmd_SendToServer);
  RunCommands("cmdtest_tell bob hello");
  // The literal is split after \x04 because the c that follows is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(Sent(), std::string("\x04" "cmdtest_tell bob hello\0", 24));
  message.size = 0;
  RunCommands("cmdtest_tell");
  // Without arguments the name is followed by a space and a line end.
  EXPECT_EQ(Sent(), std::string("\x04" "cmdtest_tell \n\0", 16));
}

TEST_F(CmdForwardTest, NothingIsSentWhileDisconnectedOrPlayingADemo) {
  connected = false;
  EXPECT_EQ(RunCommands("cmd say hi"), "Can't \"cmd\", not connected\n");
  connected = true;
  demo = true;
  // During a demo the command is dropped without a message, unlike the disconnected case.
  EXPECT_EQ(RunCommands("cmd say hi"), "");
  EXPECT_EQ(message.size, 0);
}

TEST_F(CmdForwardTest, TooLongForTheMessageIsRefused) {
  std::string out = RunCommands("cmd " + std::string(100, 'x'));
  EXPECT_NE(out.find("full"), std::string::npos);
  // The text is longer than the 64 bytes and is refused whole, its type byte included.
  EXPECT_EQ(message.size, 0);
}

}  // namespace
