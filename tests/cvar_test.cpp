// Console variables: registration, setting from the console, numbers, the
// server notice and the configuration file round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd.h"
#include "cvar.h"
#include "files.h"
#include "support/fixtures.h"

using Fixtures::RunCommands;

namespace {

// The initialisers run name, starting text, archived, server. Only archived variables reach
// config.cfg and only server ones raise the notice. All five live at namespace scope because
// registration takes them by reference and the tests then read their text and value directly.
TCvar skill = {"skill", "1"};
TCvar fraglimit = {"fraglimit", "0", false, true};
TCvar name = {"cvartest_name", "player", true};
TCvar sensitivity = {"cvartest_sensitivity", "3", true};
TCvar hidden = {"cvartest_hidden", "x"};

// Filled by the cvar_onserverchange hook as "name=text", in the order of the changes.
std::vector<std::string> notices;
int quits = 0;

class CvarTest : public testing::Test {
 protected:
  // Runs once for the whole suite, since a second registration of the same name is refused.
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    Cmd_AddCommand("cvartest_quit", [] { quits++; });
    for (TCvar* var : {&skill, &fraglimit, &name, &sensitivity, &hidden}) Cvar_RegisterVariable(*var);
    cvar_onserverchange = [](const TCvar& var) { notices.push_back(std::string(var.name) + "=" + var.text); };
  }
  // Resets only the two recorders. Variable values carry over from test to test, so the test that
  // expects the registered "1" of skill has to run before those that set it.
  void SetUp() override {
    notices.clear();
    quits = 0;
  }
};

TEST_F(CvarTest, TypedAlonePrintsAndWithAValueSets) {
  EXPECT_EQ(RunCommands("skill"), "\"skill\" is \"1\"\n");
  RunCommands("skill 3");
  EXPECT_STREQ(skill.text, "3");
  EXPECT_FLOAT_EQ(skill.value, 3.0f);
  // Only the first argument counts: the 4 is dropped and skill becomes "2".
  RunCommands("skill 2 4");
  EXPECT_STREQ(skill.text, "2");
  RunCommands("skill \"1.5\"");
  EXPECT_FLOAT_EQ(Cvar_GetValue("skill"), 1.5f);
}

TEST_F(CvarTest, NamesAreCaseSensitive) {
  EXPECT_EQ(RunCommands("Skill 3"), "Unknown command \"Skill\"\n");
  EXPECT_EQ(Cvar_Lookup("SKILL"), nullptr);
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cvar_Set("Skill", "3"); }), "Cvar_Set: variable Skill not found\n");
}

// Numbers are rounded to two decimals, so 1234.5678 becomes "1234.57" and 0.001 is lost as "0.00".
TEST_F(CvarTest, SetNumberFormatsWithTwoDigits) {
  const std::pair<float, const char*> cases[] = {
      {0.5f, "0.50"}, {1234.5678f, "1234.57"}, {1.0f, "1.00"}, {0.001f, "0.00"}, {-2.0f, "-2.00"}};
  for (auto [number, text] : cases) {
    Cvar_SetNumber("cvartest_hidden", number);
    EXPECT_STREQ(hidden.text, text) << number;
  }
  Cvar_SetBoolean("cvartest_hidden", true);
  EXPECT_FLOAT_EQ(hidden.value, 1.0f);
  Cvar_SetBoolean("cvartest_hidden", false);
  EXPECT_FLOAT_EQ(hidden.value, 0.0f);
}

// A missing variable reads as 0 or as an empty string, never null, while completing an empty or
// unmatched prefix gives null.
TEST_F(CvarTest, LookupsOfMissingVariables) {
  EXPECT_FLOAT_EQ(Cvar_GetValue("cvartest_nothing"), 0.0f);
  EXPECT_STREQ(Cvar_GetString("cvartest_nothing"), "");
  EXPECT_STREQ(Cvar_GetString("skill"), skill.text);
  EXPECT_STREQ(Cvar_CompleteName("cvartest_s"), "cvartest_sensitivity");
  EXPECT_EQ(Cvar_CompleteName(""), nullptr);
  EXPECT_EQ(Cvar_CompleteName("qqq"), nullptr);
}

// The second "10" equals the current text and raises nothing, so four sets leave two notices.
TEST_F(CvarTest, ServerVariablesAnnounceOnlyRealChanges) {
  Cvar_Set("fraglimit", "10");
  Cvar_Set("fraglimit", "10");
  Cvar_Set("skill", "2");  // not a server variable
  Cvar_Set("fraglimit", "20");
  EXPECT_EQ(notices, (std::vector<std::string>{"fraglimit=10", "fraglimit=20"}));
}

TEST_F(CvarTest, DuplicateAndCommandNamesAreRefused) {
  // Static, so that the lambda can use it without a capture.
  static TCvar again = {"skill", "9"};
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cvar_RegisterVariable(again); }),
            "Can't register variable skill, allready defined\n");
  static const char* const fallback = "static default";
  static TCvar clash = {"echo", fallback};
  EXPECT_EQ(Fixtures::CaptureConsole([] { Cvar_RegisterVariable(clash); }),
            "Cvar_RegisterVariable: echo is a command\n");
  // Compares pointers, not characters: a refused variable must still hold its own default, not a
  // copy.
  EXPECT_EQ(clash.text, fallback);
  EXPECT_EQ(Cvar_Lookup("echo"), nullptr);
}

// The new value is the variable's own storage here, so the set must not release or overwrite the
// old text before it has copied it.
TEST_F(CvarTest, SettingFromItsOwnTextKeepsTheValue) {
  Cvar_Set("cvartest_hidden", "same");
  Cvar_Set("cvartest_hidden", hidden.text);
  EXPECT_STREQ(hidden.text, "same");
}

// Archived variables written to config.cfg and read back by exec.
TEST_F(CvarTest, ArchivedVariablesRoundTripThroughConfig) {
  Fixtures::TTempGame game;
  Fixtures::StartFiles(game.base);
  Cvar_Set("cvartest_name", "Smith, John");  // printed text turns commas into periods; files do not
  Cvar_Set("cvartest_sensitivity", "7.5");
  Cvar_Set("cvartest_hidden", "not archived");

  std::string path = game.game + "/config.cfg";
  int file = Text_Open(path.c_str(), "w");
  ASSERT_NE(file, -1);
  Cvar_SaveArchived(file);
  Text_Close(&file);
  EXPECT_EQ(file, -1);
  std::string saved = Fixtures::ReadFile(path);
  EXPECT_NE(saved.find("cvartest_name \"Smith, John\"\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("cvartest_sensitivity \"7.5\"\n"), std::string::npos);
  EXPECT_EQ(saved.find("cvartest_hidden"), std::string::npos);

  // Both values are changed first, so that the old ones can come back only from the file.
  Cvar_Set("cvartest_name", "other");
  Cvar_Set("cvartest_sensitivity", "1");
  RunCommands("exec config.cfg");
  EXPECT_STREQ(name.text, "Smith, John");
  EXPECT_FLOAT_EQ(sensitivity.value, 7.5f);
}

TEST_F(CvarTest, HostileValuesCannotInjectCommandsIntoConfig) {
  Fixtures::TTempGame game;
  Fixtures::StartFiles(game.base);
  // The values try to end the quoted string early or to start a new line, either of which would
  // leave cvartest_quit as a command of its own.
  const char* hostile[] = {
      "x\";cvartest_quit;\"",
      "a\ncvartest_quit",
      "a\r\ncvartest_quit\n",
      "\"\"\"; cvartest_quit // ",
  };
  for (const char* value : hostile) {
    Cvar_Set("cvartest_name", value);
    std::string path = game.game + "/config.cfg";
    int file = Text_Open(path.c_str(), "w");
    Cvar_SaveArchived(file);
    Text_Close(&file);
    std::string saved = Fixtures::ReadFile(path);
    size_t line = saved.find("cvartest_name \"");
    ASSERT_NE(line, std::string::npos);
    // 15 is the length of the text searched for: 13 for the name, then a space and the opening
    // quote.
    std::string rest = saved.substr(line + 15);
    std::string inner = rest.substr(0, rest.find('\n'));
    EXPECT_EQ(inner.find('"'), inner.size() - 1) << value;  // one closing quote, then the line ends

    // Running the saved file is the real proof: quits rises if any part of the value is taken as a
    // command.
    RunCommands("exec config.cfg");
    EXPECT_EQ(quits, 0) << value;
    EXPECT_EQ(std::string(name.text).find('"'), std::string::npos);
  }
}

}  // namespace
