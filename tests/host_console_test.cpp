// The console's text ring: line starts, word wrap, carriage returns,
// highlighting and resizing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client.h"
#include "cmd.h"
#include "console.h"
#include "keys.h"
#include "support/fixtures.h"
#include "sys.h"

namespace {

class ConsoleRing : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sys_dedicated = false;  // the ring is filled only outside dedicated mode
    static bool started = false;  // once for every suite of this file
    if (started) return;
    started = true;
    Fixtures::StartCore();
    Con_Setup();
  }
  void SetUp() override {
    Con_Resize(0);
    Con_Resize(640);  // a fresh ring of known width
    Con_Clear();
    con_column = 0;
  }
  // The ring line `back` lines above the current one, trailing blanks cut.
  static std::string Line(int back = 0) {
    const int row = (((con_line - back) % con_lines) + con_lines) % con_lines;
    std::string text(con_text + static_cast<size_t>(row) * con_width, static_cast<size_t>(con_width));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST_F(ConsoleRing, WidthFollowsTheScreen) {
  EXPECT_EQ(78, con_width);
  EXPECT_EQ(210, con_lines);
  Con_Resize(0);
  EXPECT_EQ(CON_NOVIDEOWIDTH, con_width);
  EXPECT_EQ(431, con_lines);
}

TEST_F(ConsoleRing, ALineStartsWithItsFirstCharacter) {
  const int start = con_line;
  Con_Write("first\n");
  EXPECT_EQ(start + 1, con_line);
  EXPECT_EQ(0, con_column);
  EXPECT_EQ("first", Line());
  Con_Write("second");
  EXPECT_EQ(start + 2, con_line);
  Con_Write(" half\n\nafter a blank\n");
  EXPECT_EQ("after a blank", Line());
  EXPECT_EQ("", Line(1));
  EXPECT_EQ("second half", Line(2));
}

TEST_F(ConsoleRing, CarriageReturnRestartsTheLine) {
  Con_Write("abc\rxy\n");
  EXPECT_EQ("xy", Line());
}

TEST_F(ConsoleRing, WordsMoveToTheNextLineButLongWordsBreak) {
  Con_Write("%s %s\n", std::string(70, 'a').c_str(), "wordthatdoesnotfit");
  EXPECT_EQ("wordthatdoesnotfit", Line());
  EXPECT_EQ(std::string(70, 'a') + " ", Line(1) + " ");
  const std::string longword(100, 'b');
  Con_Write("%s\n", longword.c_str());
  EXPECT_EQ(std::string(22, 'b'), Line());
  EXPECT_EQ(std::string(78, 'b'), Line(1));
}

TEST_F(ConsoleRing, LeadingColourCodesHighlight) {
  Con_Write("\x02loud\n");
  const std::string line = Line();
  ASSERT_EQ(4u, line.size());
  EXPECT_EQ(static_cast<char>('l' | CON_HIGHLIGHT), line[0]);
  Con_Write("plain\n");
  EXPECT_EQ("plain", Line());
}

TEST_F(ConsoleRing, ResizeKeepsTheMostRecentLines) {
  for (int i = 0; i < 300; ++i) Con_Write("line %d\n", i);
  Con_Resize(320);  // 38 columns, 431 lines
  EXPECT_EQ(38, con_width);
  EXPECT_EQ(con_lines - 1, con_line);
  EXPECT_EQ("line 299", Line());
  EXPECT_EQ("line 90", Line(209));  // the 210 lines the old ring held
  EXPECT_EQ("", Line(210));
}

TEST_F(ConsoleRing, ResizingWithoutVideoKeepsTheText) {
  Con_Resize(0);
  Con_Write("kept\n");
  Con_Resize(0);
  EXPECT_EQ("kept", Line());
}

TEST_F(ConsoleRing, PrintResetsTheScrollback) {
  con_scrollback = 5;
  Con_Write("x\n");
  EXPECT_EQ(0, con_scrollback);
}

// The console's commands move keyboard input between the game, the console,
// the chat line and the menu.
class ConsoleCommands : public ConsoleRing {
 protected:
  static inline int menus = 0;
  void SetUp() override {
    ConsoleRing::SetUp();
    menus = 0;
    Key_ResetHooks();
    key_hooks.togglemenu = [] { ++menus; };
    key_target = KT_GAME;
    cls.state = CS_DISCONNECTED;
  }
  void TearDown() override {
    Key_ResetHooks();
    key_target = KT_GAME;
    cls.state = CS_DISCONNECTED;
  }
  static void Run(const char* line) { Cmd_RunLine(line, CMD_FROM_BUFFER); }
};

TEST_F(ConsoleCommands, AreRegistered) {
  for (const char* name : {"toggleconsole", "messagemode", "messagemode2", "clear"})
    EXPECT_TRUE(Cmd_IsCommand(name)) << name;
}

TEST_F(ConsoleCommands, ToggleOpensTheConsoleAndClearsTheNotifyLines) {
  static int ended = 0;
  ended = 0;
  cl_hooks.endloading = [] { ++ended; };
  con_notifytimes[1] = 5.0f;
  Run("toggleconsole");
  CL_ResetHooks();
  EXPECT_EQ(KT_CONSOLE, key_target);
  EXPECT_EQ(0.0f, con_notifytimes[1]);
  EXPECT_EQ(1, ended);  // the loading plaque ends
  // Not connected: there is no game to go back to, so the menu opens.
  Run("toggleconsole");
  EXPECT_EQ(1, menus);
}

TEST_F(ConsoleCommands, ToggleClosesToTheGameWhenConnected) {
  cls.state = CS_CONNECTED;
  key_target = KT_CONSOLE;
  std::snprintf(key_lines[key_editline], KEY_LINESIZE, "%cmap e1", KEY_PROMPT);
  key_linepos = 6;
  Run("toggleconsole");
  EXPECT_EQ(KT_GAME, key_target);
  EXPECT_EQ(0, menus);
  EXPECT_EQ(1, key_linepos);
  EXPECT_EQ(KEY_PROMPT, key_lines[key_editline][0]);
  EXPECT_EQ(0, key_lines[key_editline][1]);
}

TEST_F(ConsoleCommands, MessageModesPickTheChatAudience) {
  Run("messagemode2");
  EXPECT_EQ(KT_MESSAGE, key_target);
  EXPECT_TRUE(con_teamchat);
  key_target = KT_GAME;
  Run("messagemode");
  EXPECT_EQ(KT_MESSAGE, key_target);
  EXPECT_FALSE(con_teamchat);
}

}  // namespace
