// Menu pictures: plaque, titles, item lists, cursor dots, player set-up and
// the help pages.
#include <cmath>

#include "art.h"

namespace {

// Draws each menu picture on its own canvas and hands it to TArtOutput::FilePicture, which saves
// it and queues its conversion. The helpers return finished canvases and share no state, so
// Art_Menus may call them in any order; it alone decides file names, sizes and numbering. Lettered
// pictures render text to a mask first, because the mask's measured size is needed to centre or
// align it.
TCanvas Title(const std::string& text) {
  TMask m = Text(text, 18, true, 1);
  // Leaves 40 pixels for margins and studs, then rounds up to a multiple of 4: a 101-pixel text
  // needs 141 and gets 144.
  int w = (m.width + 40 + 3) / 4 * 4;
  TCanvas cv(w, 24);
  cv.Rect(0, 0, w, 24, Rgb(20, 14, 10, 1));
  // The grain seed comes from the text length, so titles of equal length, such as "Load Game" and
  // "Save Game", share the same metal pattern.
  Art_Panel(cv, 0, 0, w, 24, uint32_t(text.size()) * 7);
  cv.Letter(m, (w - m.width) / 2, (24 - m.height) / 2, kGoldTop, kGoldBottom);
  for (int x : {8, w - 9}) cv.Disc(x + 0.5f, 12, 2.2f, Rgb(160, 120, 60));
  cv.HardAlpha();
  return cv;
}

// Menu items, one per 20 rows, in gold; `dim` grey for unavailable choices.
TCanvas Items(const std::vector<std::string>& items, int w, bool dim = false) {
  TCanvas cv(w, int(items.size()) * 20);
  for (size_t i = 0; i < items.size(); i++) {
    TMask m = Text(items[i], 16, true, 1);
    TColor top = dim ? Rgb(120, 116, 110) : kGoldTop, bottom = dim ? Rgb(70, 66, 60) : kGoldBottom;
    // Centres the mask in the upper 18 of the item's 20 rows, so a 14-pixel mask in item 1 starts
    // at row 22.
    cv.Letter(m, 2, int(i) * 20 + (18 - m.height) / 2, top, bottom);
  }
  // The canvas starts clear, so soft letter edges and shadows can leave partial alpha, which this
  // removes.
  cv.HardAlpha();
  return cv;
}

TCanvas Plaque() {
  TCanvas cv(32, 144);
  Art_Panel(cv, 0, 0, 32, 144, 5);
  cv.Bevel(3, 3, 26, 138, 1, 0.35f, true);
  const char* letters = "KOVRA";
  for (int i = 0; i < 5; i++) {
    TMask m = Text(std::string(1, letters[i]), 20, true);
    // Slots are 26 rows apart and 20 high: the first starts at row 12 and the fifth at row 116,
    // ending inside the inner frame.
    cv.Letter(m, 16 - m.width / 2, 12 + i * 26 + (20 - m.height) / 2, kGoldTop, kGoldBottom);
  }
  cv.HardAlpha();
  return cv;
}

// A gem that turns: frame 0..5.
TCanvas Dot(int frame) {
  TCanvas cv(16, 20);
  // Six frames cover half a turn. The width uses the absolute cosine, which repeats after half a
  // turn, so frame 5 leads smoothly back to frame 0.
  float a = frame / 6.0f * 3.14159f;
  // Half width runs from 7.5 at frame 0 down to 2 at frame 3; the constant 2 keeps the gem visible
  // edge-on.
  float wx = 2 + 5.5f * std::fabs(std::cos(a));
  cv.Polygon({{8, 2}, {8 + wx, 10}, {8, 18}, {8 - wx, 10}}, Rgb(170, 40, 20));
  // The right corner reaches only half as far, leaving a strip of the darker red as the shaded
  // facet.
  cv.Polygon({{8, 2}, {8 + wx * 0.5f, 10}, {8, 18}, {8 - wx, 10}}, Rgb(230, 90, 40));
  cv.Disc(8 - wx * 0.3f, 7, 1.3f, Rgb(255, 230, 180));
  cv.HardAlpha();
  return cv;
}

TCanvas BigBox() {
  TCanvas cv(72, 72);
  Art_Panel(cv, 0, 0, 72, 72, 9);
  cv.Rect(4, 4, 64, 64, Rgb(16, 14, 12));
  cv.Bevel(4, 4, 64, 64, 2, 0.5f, true);
  return cv;
}

// The player picture in exact palette colours, so the shirt (16..31) and
// trousers (96..111) ranges are recoloured by the menu.
TCanvas MenuPlayer() {
  TPalette pal = Pal_GamePalette();
  // Maps brightness 0..1 to one of the 16 entries from `first`; the clamp stops a shade from
  // straying into the neighbouring colour range.
  auto ramp = [&](int first, float t) {
    const TRGB& c = pal[first + std::clamp(int(t * 15), 0, 15)];
    return Rgb(c.r, c.g, c.b);
  };
  TCanvas cv(48, 56);
  auto body = [&](float cx, float cy, float rx, float ry, int first, float lo, float hi) {
    for (int y = 0; y < 56; y++)
      for (int x = 0; x < 48; x++) {
        float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
        float d = dx * dx + dy * dy;
        // Shade falls with distance from the centre and towards the right, so light seems to come
        // from the left. The shirt's centre gives 0.85 - 0.65 * 0.2 = 0.72, which is entry 16 +
        // 10. Set replaces the pixel outright, since blending would produce colours outside the
        // palette.
        if (d <= 1) cv.Set(x, y, ramp(first, hi - (hi - lo) * std::clamp(d * 0.6f + dx * 0.4f + 0.2f, 0.0f, 1.0f)));
      }
  };
  body(24, 44, 8, 12, 96, 0.2f, 0.75f);   // trousers
  // Later ellipses overwrite earlier ones: the shirt covers the top of the trousers, and the
  // helmet must follow the head.
  body(24, 27, 12, 10, 16, 0.2f, 0.85f);  // shirt
  body(24, 11, 6, 7, 112, 0.4f, 0.9f);    // head (flesh)
  body(24, 7, 6.5f, 4, 0, 0.25f, 0.55f);  // helmet (grey)
  body(10, 28, 3, 9, 16, 0.2f, 0.7f);     // arms
  body(38, 28, 3, 9, 16, 0.2f, 0.7f);
  return cv;
}

// `page` indexes both tables directly, so it must be 0..5, and each title needs its block of lines
// at the same position.
TCanvas HelpPage(int page) {
  static const char* titles[] = {"Moving", "Fighting", "Items", "Playing Together", "The Console", "About"};
  static const std::vector<std::vector<std::string>> lines = {
      {"Arrow keys or W A S D walk and turn.", "Hold Shift to run, Space to jump.", "Move the mouse to look around.",
       "Swim up with Space, down with C.", "Doors and lifts open when you come near."},
      {"Left button or Ctrl fires.", "Number keys 1 to 8 choose a weapon;", "the wheel or / changes weapon.",
       "Weapons you hold light up on the bar.", "Watch your ammunition count."},
      {"Armour absorbs part of the damage:", "green a little, yellow more, red most.", "Keys open locked doors.",
       "Power-ups last for a short while.", "Health packs restore your strength."},
      {"Multiplayer > New Game starts a server;", "Join a Game finds servers nearby.", "Choose your name and colours",
       "in Multiplayer > Setup.", "Tab shows the scores."},
      {"The ~ key opens the console.", "Type a command and press Enter:", "  map start      play the first map",
       "  name Player    change your name", "  quit           leave the game"},
      {"Kovra demo game.", "Every picture, model and sound here", "was made by the project's own tools",
       "from sources in its repository.", "Press Escape to return."},
  };
  TCanvas cv(320, 200);
  Art_Panel(cv, 0, 0, 320, 200, 40 + page);
  cv.Rect(12, 36, 296, 148, Rgb(14, 12, 10, 0.85f));
  cv.Bevel(12, 36, 296, 148, 2, 0.5f, true);
  Art_Title(cv, titles[page], 0, 6, 320, 26, 20);
  // Five lines at 24-pixel steps start at rows 48 to 144. A sixth would start at 168, still within
  // the box that ends at 184, but a seventh would not.
  int y = 48;
  for (const std::string& line : lines[page]) {
    TMask m = Text(line, 11, false);
    cv.Letter(m, 24, y, Rgb(235, 225, 205), Rgb(190, 170, 140), false, 1);
    y += 24;
  }
  // The total is fixed text, so adding a page means changing it along with the tables and the loop
  // in Art_Menus.
  TMask foot = Text("Page " + std::to_string(page + 1) + " of 6", 9, false);
  cv.Letter(foot, 300 - foot.width, 188, Rgb(180, 150, 100), Rgb(140, 110, 70), false, 1);
  return cv;
}

}  // namespace

void Art_Menus(TArtOutput& out) {
  out.FilePicture("kplaque", Plaque());
  out.FilePicture("ttl_main", Title("Main Menu"));
  out.FilePicture("mainmenu", Items({"Single Player", "Multiplayer", "Options", "Help", "Quit"}, 240));
  // File numbers start at 1 but frames at 0, so menudot1 holds frame 0, the widest gem.
  for (int i = 1; i <= 6; i++) out.FilePicture("menudot" + std::to_string(i), Dot(i - 1));
  out.FilePicture("ttl_sgl", Title("Single Player"));
  out.FilePicture("sp_menu", Items({"New Game", "Load", "Save"}, 232));
  out.FilePicture("p_load", Title("Load Game"));
  out.FilePicture("p_save", Title("Save Game"));
  out.FilePicture("p_multi", Title("Multiplayer"));
  out.FilePicture("mp_menu", Items({"Join a Game", "New Game", "Setup"}, 232));
  out.FilePicture("bigbox", BigBox());
  out.FilePicture("menuplyr", MenuPlayer());
  const char* net[] = {"Modem", "Direct Connect", "IPX", "TCP/IP"};
  for (int i = 0; i < 4; i++) out.FilePicture("netmen" + std::to_string(i + 1), Items({net[i]}, 232));
  // Same text and width as netmen3 and netmen4, so the grey lettering falls exactly where the gold
  // does.
  out.FilePicture("dim_ipx", Items({"IPX"}, 232, true));
  out.FilePicture("dim_tcp", Items({"TCP/IP"}, 232, true));
  out.FilePicture("ttl_cstm", Title("Controls"));
  out.FilePicture("p_option", Title("Options"));
  out.FilePicture("vidmodes", Title("Video Modes"));
  // Only the help pages ask for dithering here; the player picture must not, as its exact palette
  // entries matter.
  for (int p = 0; p < 6; p++) out.FilePicture("help" + std::to_string(p), HelpPage(p), true);
}
