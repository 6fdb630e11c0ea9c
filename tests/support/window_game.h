// The real kovra in a window of its own X server, over the built demo game:
//
//   TWindowGame game;                       // X server, base directory
//   game.Script("t.cfg", "echo hi\nwait\nscreenshot\nwait\necho test_done\n");
//   ASSERT_TRUE(game.Run({"+exec", "t.cfg"})) << game.Log();
//   TRgbImage shot = game.Shot(0);          // kovra00.tga
//
// The engine runs with -window -nomessagebox -condebug at 640 x 480, so its
// console text can be read back from kconsole.log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/xvfb.h"

class TWindowGame {
 public:
  // An X screen of the given size (the window is centred on it).
  explicit TWindowGame(int screenwidth = 1024, int screenheight = 768);
  ~TWindowGame();
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  TXvfb& x() { return x_; }
  // base + "/xa1"
  const std::string& gamedir() const { return gamedir_; }
  const std::string& base() const { return base_; }
  // The window's size arguments.
  std::vector<std::string> size = {"-width", "640", "-height", "480"};

  void Script(const std::string& name, const std::string& text) const;
  // The options that start the engine with the given arguments after them.
  TProcessOptions Options(const std::vector<std::string>& args, double seconds = 60.0) const;
  // Runs it until the console log holds "test_done" (the script's last
  // line), then closes its window and answers the question; false when that
  // never came, or it did not end cleanly. ("quit" from a script would open
  // the quit menu while a game is on.)
  bool Run(const std::vector<std::string>& args, double seconds = 60.0);
  // Starts it and waits until the window exists and the console log holds
  // `ready` (printed by the script); false when it did not come.
  bool Start(TProcess& process, const std::vector<std::string>& args, const std::string& ready,
             double seconds = 30.0);

  std::string Log() const;
  bool WaitForLog(const std::string& text, double seconds) const;
  // kovraNN.tga of the game directory (empty when unreadable).
  TRgbImage Shot(int n) const;
  // The window's X id ("" when not found).
  std::string Window() const;
  // The close box: asks the window to close as a window manager would.
  bool CloseWindow() const;
  // The whole X screen as the display shows it.
  TRgbImage Grab() const;

 private:
  TXvfb x_;
  std::string base_, gamedir_, error_;
  bool ok_ = false;
};

// The console font of the built game ("conchars" of gfx.wad in pak0.pak):
// 128 x 128 palette indices, 0 where a character has no ink, and the game's
// palette ("gfx/palette.lmp").
struct TGameFont {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 768 bytes
  bool ok() const { return pixels.size() == 128 * 128 && palette.size() == 768; }
};
TGameFont GameFont();
// True when the 8 x 8 cell at (x, y) of the image shows character c: where
// the font has light ink the picture is light, where it has dark ink (the
// shadow) the picture is dark; at most `misses` pixels disagree.
bool CellShows(const TRgbImage& image, int x, int y, int c, const TGameFont& font, int misses = 2);
