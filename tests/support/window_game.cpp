/*
 * Runs the game in a window on an X display started for it, and judges it by its console log, its
 * screenshots and grabs of the screen. The constructor lays out a temporary base directory with a
 * link to the built pack, then starts the display; Options turns both into the command line and
 * environment that Run and Start use. Run waits for the log to say test_done and closes the window
 * itself, while Start leaves the process to the caller. GameFont and CellShows need no process:
 * they take the console font from the pack and compare its glyphs with pixels.
 */
#include "support/window_game.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "wad.h"

namespace {

// Output of a command run against the display.
std::string Capture(const std::string& display, const std::string& command) {
  const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// The casts to uint8_t prevent sign extension, and the top byte is shifted as uint32_t because it
// can reach the sign bit. The caller makes sure that four bytes exist from at onwards.
int32_t LittleLong(const std::string& bytes, size_t at) {
  return static_cast<int32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                              static_cast<uint8_t>(bytes[at + 2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
}

// A file stored in a pack, by name ("" when absent).
std::string PackFile(const std::string& pack, const std::string& name) {
  if (pack.size() < 12) return "";
  const int32_t dirofs = LittleLong(pack, 4), dirlen = LittleLong(pack, 8);
  // An entry is 64 bytes: 56 of name, then offset and length. It must fit inside both the
  // directory and the file, so a cut-off last entry is not read.
  for (int32_t at = dirofs; at + 64 <= dirofs + dirlen && static_cast<size_t>(at + 64) <= pack.size(); at += 64) {
    // The limit of 56 matters for a name that fills its field and has no terminator.
    if (std::strncmp(pack.data() + at, name.c_str(), 56) != 0) continue;
    const int32_t position = LittleLong(pack, static_cast<size_t>(at) + 56);
    const int32_t length = LittleLong(pack, static_cast<size_t>(at) + 60);
    return pack.substr(static_cast<size_t>(position), static_cast<size_t>(length));
  }
  return "";
}

}  // namespace

TWindowGame::TWindowGame(int screenwidth, int screenheight) {
  base_ = Fixtures::MakeTempDir("kovra-window");
  gamedir_ = base_ + "/xa1";
  // Writing this empty file is what creates gamedir_, which must exist before the link is made in
  // it.
  Fixtures::WriteFile(gamedir_ + "/.keep", "");
  const std::string pak = TestPaths::GameDataDir() + "/xa1/pak0.pak";
  // The link saves copying the pack, and RemoveTree later removes the link, not its target.
  if (symlink(pak.c_str(), (gamedir_ + "/pak0.pak").c_str()) != 0) {
    error_ = "cannot link " + pak;
    return;
  }
  if (!x_.Start(screenwidth, screenheight)) {
    error_ = x_.error();
    return;
  }
  // Reached only with the pack linked and the display running; the earlier returns leave their
  // reason in error_.
  ok_ = true;
}

TWindowGame::~TWindowGame() {
  x_.Stop();
  Fixtures::RemoveTree(base_);
}

void TWindowGame::Script(const std::string& name, const std::string& text) const {
  Fixtures::WriteFile(gamedir_ + "/" + name, text);
}

TProcessOptions TWindowGame::Options(const std::vector<std::string>& args, double seconds) const {
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-window"};
  o.args.insert(o.args.end(), size.begin(), size.end());
  o.args.insert(o.args.end(), {"-nomessagebox", "-condebug", "-nosound", "-basedir", base_});
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = x_.Env();
  // Nothing can be typed to the program, so a test steers it through arguments and script files.
  o.inputNull = true;
  o.timeoutSeconds = seconds;
  return o;
}

// True needs three things: test_done in the log, an end without SIGTERM, and exit code 0. The time
// limit covers the wait for test_done; shutting down gets its own time on top.
bool TWindowGame::Run(const std::vector<std::string>& args, double seconds) {
  TProcess process;
  if (!process.Start(Options(args, seconds))) return false;
  const double end = ProcessClock() + seconds;
  bool done = false;
  while (!done && process.running() && ProcessClock() < end) {
    done = Log().find("test_done") != std::string::npos;
    if (!done) process.Poll(0.05);
  }
  // Ended as a player ends it, through the close box, so the program shuts
  // down as it should (and a checked build looks for leaks on the way out).
  // A checked build on a busy machine may take many seconds to shut down,
  // and a close asked for while a level still loads is not answered: the
  // close box is clicked again every few seconds.
  if (done && CloseWindow()) {
    // 80 rounds of up to 0.25 seconds allow about 20 seconds, and every 16th round, some 4 seconds
    // apart, asks for the close again.
    for (int i = 1; i <= 80 && process.running(); ++i) {
      x_.XdoTool({"key", "y"});
      process.Poll(0.25);
      if (i % 16 == 0 && process.running()) CloseWindow();
    }
  }
  // A program that outlasts the loops is told to end, and the run fails even if test_done was
  // seen.
  if (process.running()) {
    process.Signal(SIGTERM);
    done = false;
  }
  const TProcessResult result = process.Wait(20);
  if (result.exitCode != 0) {
    std::fprintf(stderr, "kovra ended with %d (signal %d)\n%s", result.exitCode, result.signal, result.err.c_str());
    return false;
  }
  return done;
}

bool TWindowGame::Start(TProcess& process, const std::vector<std::string>& args, const std::string& ready,
                        double seconds) {
  if (!process.Start(Options(args, seconds))) return false;
  // The log line alone is not enough, the window must be found too. On false the process may still
  // run; it belongs to the caller, whose TProcess kills it when destroyed.
  return WaitForLog(ready, seconds) && !Window().empty();
}

std::string TWindowGame::Log() const { return Fixtures::ReadFile(gamedir_ + "/kconsole.log"); }

bool TWindowGame::WaitForLog(const std::string& text, double seconds) const {
  const double end = ProcessClock() + seconds;
  while (ProcessClock() < end) {
    if (Log().find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

TRgbImage TWindowGame::Shot(int n) const {
  char name[32];
  // The slash joins the name to gamedir_: shot 3 is "/kovra03.tga".
  std::snprintf(name, sizeof name, "/kovra%02d.tga", n);
  TRgbImage image;
  std::string why;
  // The reason for a failure is not passed on, so a test has to check the image itself.
  ReadTga(gamedir_ + name, &image, &why);
  return image;
}

std::string TWindowGame::Window() const {
  // The anchors keep out windows whose title merely contains the name.
  std::string id = Capture(x_.display(), "xdotool search --name '^Kovra$'");
  // The search prints one id a line and the first is kept. Without a newline find gives npos and
  // the text stays whole, so no match remains "".
  id = id.substr(0, id.find('\n'));
  return id;
}

bool TWindowGame::CloseWindow() const {
  const std::string id = Window();
  if (id.empty()) return false;
  const std::string script = TestPaths::SourceDir() + "/tests/support/xclose.py";
  return std::system(("DISPLAY=" + x_.display() + " python3 " + script + " " + id).c_str()) == 0;
}

TRgbImage TWindowGame::Grab() const {
  // As a binary PPM: a plain header, then the rows top first.
  const std::string path = base_ + "/grab.ppm";
  std::system(("DISPLAY=" + x_.display() + " import -window root -depth 8 ppm:" + path + " 2>/dev/null").c_str());
  const std::string bytes = Fixtures::ReadFile(path);
  TRgbImage image;
  int width = 0, height = 0, maxval = 0, used = 0;
  // %n does not count towards sscanf's result, so 3 means that all the numbers were read. A
  // maximum of 255 means one byte per channel.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255) return image;
  // One whitespace byte separates the header from the pixels: "P6 640 480 255" is 14 characters,
  // so the pixels start at 15 and take 921600 bytes.
  const size_t start = static_cast<size_t>(used) + 1;
  const size_t size = static_cast<size_t>(width) * height * 3;
  if (bytes.size() < start + size) return image;
  image.width = width;
  image.height = height;
  image.rgb.assign(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + size));
  return image;
}

// What cannot be found is left empty in the returned font; CellShows asks font.ok() before using
// it.
TGameFont GameFont() {
  TGameFont font;
  const std::string pak = Fixtures::ReadFile(TestPaths::GameDataDir() + "/xa1/pak0.pak");
  const std::string palette = PackFile(pak, "gfx/palette.lmp");
  if (palette.size() >= 768) font.palette.assign(palette.begin(), palette.begin() + 768);
  const std::string wad = PackFile(pak, "gfx.wad");
  if (wad.size() < 12) return font;
  const int32_t count = LittleLong(wad, 4), dirofs = LittleLong(wad, 8);
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(dirofs) + static_cast<size_t>(i) * WAD_ENTRYSIZE;
    if (at + WAD_ENTRYSIZE > wad.size()) break;
    // The name is at byte 16 of an entry and the lump's offset at byte 0, as WadBytes lays them
    // out.
    if (std::strncmp(wad.data() + at + 16, "conchars", 16) != 0) continue;
    const size_t position = static_cast<size_t>(LittleLong(wad, at));
    // The lump is 128 * 128 bytes of pixels with no width and height in front.
    if (position + 128 * 128 > wad.size()) break;
    font.pixels.assign(wad.begin() + static_cast<long>(position), wad.begin() + static_cast<long>(position + 128 * 128));
  }
  return font;
}

bool CellShows(const TRgbImage& image, int x, int y, int c, const TGameFont& font, int misses) {
  if (!font.ok()) return false;
  int wrong = 0, inked = 0;
  // The font is a grid of 16 by 16 glyphs, each 8 by 8 pixels. Character 65 is in row 4, column 1,
  // so its pixels start at x 8, y 32, index 4104.
  const int row = c >> 4, col = c & 15;
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      const uint8_t index = font.pixels[static_cast<size_t>((row * 8 + j) * 128 + col * 8 + i)];
      if (index == 0) continue;  // the background shows through
      ++inked;
      const int ink = std::max({font.palette[index * 3], font.palette[index * 3 + 1], font.palette[index * 3 + 2]});
      const TRgb p = Sample(image, x + i, y + j);
      const double seen = std::max({p.r, p.g, p.b});
      // Brightness is the strongest channel. Bright ink must show at 150 or more and dark ink at
      // 90 or less; ink from 48 to 127 is not judged, as it would tell little either way.
      if ((ink >= 128 && seen < 150) || (ink < 48 && seen > 90)) ++wrong;
    }
  }
  // A glyph without ink never matches; otherwise a blank character would pass on any image.
  return inked > 0 && wrong <= misses;
}
