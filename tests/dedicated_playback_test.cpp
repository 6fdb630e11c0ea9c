// -record writes the command line to "kovra.vcr" in the current directory;
// -playback reads it back as the program's arguments. A malformed file is a
// clear fatal error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

using Fixtures::Long;

// Each test gets its own directory, used as the server's working directory, because kovra.vcr is
// written to and read from the current directory. Tests running side by side would otherwise
// overwrite each other's file.
class Recorder : public testing::Test {
 protected:
  void SetUp() override { dir = Fixtures::MakeTempDir("kovra-vcr"); }
  void TearDown() override { Fixtures::RemoveTree(dir); }

  TProcessResult Run(const std::vector<std::string>& args, const std::string& input = "quit\n") {
    TProcessOptions options;
    options.program = TestPaths::Program("kovra");
    options.args = args;
    options.input = input;
    options.workingDirectory = dir;
    return RunProcess(options);
  }
  // One argument as stored in the file: a length that counts the terminator, the text and the
  // terminator. "-nolan" has 6 characters, so its length is 7.
  std::string Entry(const std::string& text) { return Long(static_cast<int32_t>(text.size() + 1)) + text + '\0'; }

  Fixtures::TTempGame game;
  std::string dir;
};

TEST_F(Recorder, RecordedCommandLineReplays) {
  const std::vector<std::string> args = {"-record", "-dedicated", "-nolan", "-basedir", game.base, "-heapsize", "16384"};
  const TProcessResult recorded = Run(args);
  ASSERT_EQ(0, recorded.exitCode) << recorded.err;
  const std::string file = Fixtures::ReadFile(dir + "/kovra.vcr");
  // The program name is not among the seven entries, and -record is stored as -playback, so the
  // recorded list is itself a playback command line.
  const std::string header = "1RCV" + Long(7) + Entry("-playback") + Entry("-dedicated") + Entry("-nolan") + Entry("-basedir") +
                             Entry(game.base) + Entry("-heapsize") + Entry("16384");
  // Only the beginning is compared; the file may go on with other data after the arguments.
  EXPECT_EQ(header, file.substr(0, header.size()));

  // Everything but -playback has to come from the file. The commands are new input, not the
  // recorded ones.
  const TProcessResult replayed = Run({"-playback"}, "echo replayed\nquit\n");
  EXPECT_EQ(0, replayed.exitCode) << replayed.err;
  EXPECT_NE(std::string::npos, replayed.out.find("========Kovra Initialized=========")) << replayed.out;
  EXPECT_NE(std::string::npos, replayed.out.find("replayed"));
}

TEST_F(Recorder, PlaybackRefusesOtherArguments) {
  // The directory holds no kovra.vcr, so getting this message shows that the arguments are checked
  // before the file is looked for.
  const TProcessResult r = Run({"-playback", "-dedicated"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("No other parameters allowed with -playback")) << r.err;
}

struct BadFile {
  const char* what;
  std::string bytes;  // null for no file at all
  const char* message;
};

TEST_F(Recorder, MalformedFilesAreFatal) {
  const std::string sig = "1RCV";
  // The cases follow the reading order: signature, count, length, text. The huge length must be
  // named as invalid and not as a truncated file, so it is checked before any text is read.
  const BadFile cases[] = {
      {"missing", "", "playback file not found"},
      {"short signature", "1R", "Truncated vcr file"},
      {"wrong signature", "XRCV" + Long(0), "Invalid signature in vcr file"},
      {"no count", sig, "Truncated vcr file"},
      {"negative count", sig + Long(-1), "Invalid argument count -1 in vcr file"},
      {"huge count", sig + Long(1000000), "Invalid argument count 1000000 in vcr file"},
      {"zero length", sig + Long(1) + Long(0), "Invalid argument length 0 in vcr file"},
      {"huge length", sig + Long(1) + Long(0x7fffffff), "Invalid argument length 2147483647 in vcr file"},
      {"short text", sig + Long(1) + Long(20) + "-dedi", "Truncated vcr file"},
      {"fewer entries than counted", sig + Long(2) + Entry("-dedicated"), "Truncated vcr file"},
  };
  for (const BadFile& c : cases) {
    // Empty bytes stand for no file at all, so a file left by an earlier case is removed.
    if (c.bytes.empty()) {
      Fixtures::RemoveTree(dir + "/kovra.vcr");
    } else {
      Fixtures::WriteFile(dir + "/kovra.vcr", c.bytes);
    }
    const TProcessResult r = Run({"-playback"});
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_EQ(1, r.exitCode) << c.what;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << ":\n" << r.err;
  }
}

TEST_F(Recorder, UnterminatedTextIsCutAtItsLength) {
  // A recorded entry without its terminator is still taken as text.
  Fixtures::WriteFile(dir + "/kovra.vcr", "1RCV" + Long(4) + Long(10) + "-dedicated" + Entry("-nolan") +
                                              Entry("-basedir") + Entry(game.base));
  // The first length, 10, covers just the characters of "-dedicated". The next entry follows
  // directly, so reading past that length would spoil the remaining three arguments.
  const TProcessResult r = Run({"-playback"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("========Kovra Initialized========="));
}

}  // namespace
