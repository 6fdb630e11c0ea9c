// Source lines at run time: kovc writes a line file beside the program, and
// the engine's report of a run error names FILE:LINE and the function of
// each frame, with the frame's locals by name. A line file that does not
// belong to the program is ignored with a message.
#include "server_fixture.h"

using namespace ServerFixture;

namespace {

TTestGame& Game() {
  static TTestGame game("lines_game", {"broken"});
  return game;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The dedicated server started on the failing map: what it printed.
std::string RunBrokenMap() {
  TProcessOptions o = Dedicated(Game(), {"+map", "broken"});
  o.input = "quit\n";
  const TProcessResult r = RunProcess(o);
  return r.out + r.err;
}

class RunErrorLines : public testing::Test {
 protected:
  void SetUp() override { SERVER_REQUIRE_GAME(Game()); }
  std::string LineFile() const { return Game().game() + "/progs.lno"; }
};

TEST_F(RunErrorLines, TraceNamesLinesAndLocals) {
  ASSERT_TRUE(Fixtures::FileExists(LineFile()));
  const std::string out = RunBrokenMap();
  EXPECT_TRUE(Has(out, "NULL function")) << out;
  // The failing statement names its local; each frame its line and locals.
  EXPECT_TRUE(Has(out, "CALL0      ")) << out;
  EXPECT_TRUE(Has(out, "(missing)")) << out;
  // A function running in several frames shows each frame's own values.
  EXPECT_TRUE(Has(out, "lines_game.ks:8 Countdown\n    n = 0.00\n    missing = \n"
                       "lines_game.ks:7 Countdown\n    n = 1.00\n    missing = \n"
                       "lines_game.ks:7 Countdown\n    n = 2.00\n    missing = \n"
                       "lines_game.ks:14 Halve\n    hp = 10.00\n    half = 5.00\n"
                       "lines_game.ks:21 broken_thing\n    hp = 10.00\n    label = crate\n"))
      << out;
  EXPECT_FALSE(Has(out, "???")) << out;
}

TEST_F(RunErrorLines, ALineFileOfAnotherProgramIsIgnored) {
  const std::string good = Fixtures::ReadFile(LineFile());
  ASSERT_FALSE(good.empty());
  struct TCase {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"junk", "progs.lno is ignored: not a line file"},
      {good.substr(0, 4) + "\x01\x02\x03\x04" + good.substr(8), "progs.lno is ignored: it belongs to another build"},
      {good.substr(0, good.size() - 3), "progs.lno is ignored"},
  };
  for (const TCase& c : cases) {
    Fixtures::WriteFile(LineFile(), c.bytes);
    const std::string out = RunBrokenMap();
    EXPECT_TRUE(Has(out, c.message)) << out;
    EXPECT_TRUE(Has(out, "NULL function")) << out;  // the report as without a line file
    EXPECT_FALSE(Has(out, "lines_game.ks:8")) << out;
  }
  Fixtures::WriteFile(LineFile(), good);
}

}  // namespace
