// A secret as a player meets it, in a real window: stepping into the
// hidden place shows its message in the middle of the screen, and the
// scores over the status bar count it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "maps/fixture.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/window_game.h"

namespace {

// Whether the text stands at (x, y) in the font's 8 x 8 cells; blanks are not looked at.
bool TextShows(const TRgbImage& image, int x, int y, const std::string& text, const TGameFont& font) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' && !CellShows(image, x + 8 * static_cast<int>(i), y, static_cast<uint8_t>(text[i]), font))
      return false;
  return true;
}

TEST(Secrets, EnteringASecretShowsItsMessageAndCountsItInTheScores) {
  const TGameFont font = GameFont();
  ASSERT_TRUE(font.ok());
  MapFixture::TCompiled map = MapFixture::Compile(Fixtures::ReadFile(TestPaths::SourceDir() + "/tests/maps/secret.kmap"),
                                                  {"--textures", TestPaths::GameDataDir() + "/art/demo/textures"}, "secret");
  ASSERT_EQ(0, map.run.exitCode) << map.run.out << map.run.err;
  TWindowGame game;
  ASSERT_TRUE(game.ok()) << game.error();
  std::filesystem::create_directories(game.gamedir() + "/maps");
  std::filesystem::copy_file(map.output, game.gamedir() + "/maps/secret.bsp");
  std::string script = "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
                       "host_framerate 0.05\nmap secret\nw10\nw10\nw10\n+showscores\nwait\nscreenshot\nwait\n-showscores\n"
                       "setpos 432 128 24\nw10\nscreenshot\nwait\n+showscores\nwait\nscreenshot\nwait\necho test_done\n";
  game.Script("t.cfg", script);
  ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
  const TRgbImage before = game.Shot(0), message = game.Shot(1), after = game.Shot(2);
  ASSERT_FALSE(before.rgb.empty() || message.rgb.empty() || after.rgb.empty()) << game.Log();
  // The scores take the status bar's place: 320 wide, centred, 24 high at the bottom.
  const int barx = (640 - 320) / 2 + 8, bary = 480 - 24 + 12;
  EXPECT_TRUE(TextShows(before, barx, bary, "Secrets :  0 /  1", font)) << "one secret on the level, none found";
  const std::string text = "A dusty alcove!";
  EXPECT_TRUE(TextShows(message, (640 - 8 * int(text.size())) / 2, int(480 * 0.35f), text, font)) << game.Log();
  EXPECT_TRUE(TextShows(after, barx, bary, "Secrets :  1 /  1", font));
}

}  // namespace
