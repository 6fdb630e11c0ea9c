// Status bar and inventory pictures (all of "gfx.wad" except the font).
#include <cmath>

#include "art.h"

namespace {

// Draws the status bar's digits, icons, faces and backgrounds, and hands each canvas to WadPicture
// under the name it will have in the wad. Art_StatusBar is the only entry point; it turns name
// lists and loop counters into the kinds, levels and variants that the helpers choose their shapes
// by. Every helper starts from a new canvas and paints back to front, so later shapes cover
// earlier ones. Those with clear areas end in HardAlpha, after the last soft edge is drawn; the
// bars and the back tile cover their whole canvas and skip it.
const TColor kRedTop = Rgb(255, 140, 100), kRedBottom = Rgb(176, 26, 16);
const TColor kSteel = Rgb(150, 156, 164), kSteelDark = Rgb(70, 74, 82);

TCanvas BigDigit(const std::string& ch, bool red) {
  TCanvas cv(24, 24);
  // The minus sign gets a slightly larger size than the other characters.
  int px = ch == "-" ? 34 : 31;
  TMask m = Text(ch, px, false);
  // The minus is centred by height, while the others stand on a common line with one row free
  // below: a mask 22 high starts at row 1.
  cv.Letter(m, (24 - m.width) / 2, ch == "-" ? (24 - m.height) / 2 : 24 - m.height - 1,
            red ? kRedTop : kGoldTop, red ? kRedBottom : kGoldBottom, true, 1);
  cv.HardAlpha();
  return cv;
}

// Weapon silhouettes in a w x h box; `tint` lights the metal.
void Weapon(TCanvas& cv, const std::string& kind, int w, int h, TColor tint, float glow) {
  TColor body = Mix(kSteelDark, tint, 0.55f), hi = Mix(kSteel, tint, 0.4f), wood = Mix(Rgb(120, 74, 40), tint, 0.3f);
  // One row below the middle, so 9 for the 16-row pictures; all shapes below are placed from this
  // axis.
  float cy = h / 2.0f + 1;
  auto barrel = [&](float x0, float x1, float y, float t) {
    cv.Line(x0, y, x1, y, t, body);
    // The highlight lies a quarter of the thickness above the axis and is never thinner than one
    // pixel, so that thin barrels keep it.
    cv.Line(x0, y - t / 4, x1, y - t / 4, std::max(1.0f, t / 3), hi);
  };
  // The coordinates below are fixed: `w` and `h` don't scale the shapes. A kind that matches no
  // branch draws nothing.
  if (kind == "shotgun") {
    cv.Polygon({{2, cy}, {9, cy - 2}, {10, cy + 4}, {4, cy + 5}}, wood);
    barrel(8, 22, cy - 1, 3);
  } else if (kind == "sshotgun") {
    cv.Polygon({{2, cy}, {8, cy - 2}, {9, cy + 4}, {3, cy + 5}}, wood);
    barrel(7, 22, cy - 2.5f, 2.6f);
    barrel(7, 22, cy + 0.5f, 2.6f);
  } else if (kind == "nailgun") {
    cv.Rect(4, int(cy) - 3, 10, 7, body);
    cv.Disc(9, cy, 3.5f, hi);
    cv.Disc(9, cy, 1.5f, body);
    barrel(13, 22, cy - 1, 2.5f);
  } else if (kind == "snailgun") {
    cv.Rect(2, int(cy) - 4, 11, 9, body);
    cv.Disc(7, cy, 4, hi);
    cv.Disc(7, cy, 2, body);
    barrel(12, 22, cy - 2.5f, 2);
    barrel(12, 22, cy + 0.5f, 2);
    barrel(12, 21, cy + 3, 1.5f);
  } else if (kind == "rlaunch") {
    cv.Polygon({{3, cy + 1}, {8, cy - 1}, {8, cy + 5}, {4, cy + 5}}, wood);
    cv.Line(7, cy - 1, 20, cy - 1, 6, body);
    cv.Disc(20, cy - 1, 3, hi);
    cv.Disc(20, cy - 1, 1.6f, Rgb(20, 16, 14));
  } else if (kind == "srlaunch") {
    cv.Line(2, cy - 1, 22, cy - 1, 6, body);
    cv.Line(2, cy - 3, 22, cy - 3, 1.5f, hi);
    cv.Rect(8, int(cy) + 2, 3, 4, body);
    cv.Rect(21, int(cy) - 4, 2, 6, hi);
  } else if (kind == "lightng") {
    cv.Rect(4, int(cy) - 4, 14, 9, body);
    // The barrel runs to x = 44, which is why WeaponPic makes this one picture 48 wide instead of
    // 24.
    cv.Line(17, cy, 44, cy, 3, body);
    for (int k = 0; k < 7; k++) cv.Ring(21 + k * 3.4f, cy, 2.6f, 1.2f, Mix(Rgb(120, 170, 255), tint, 0.3f));
    cv.Disc(44, cy, 2.2f, Rgb(200, 230, 255));
  }
  // The glow touches only pixels with alpha above 0.3, so it whitens the weapon and leaves the
  // clear background as it is.
  if (glow > 0) {
    TCanvas copy = cv;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (copy.Get(x, y).a > 0.3f) cv.Blend(x, y, Rgb(255, 250, 210), glow);
  }
}

// `variant` 0 is the plain picture, 1 the selected one, and 2 to 6 are the five pickup flash
// frames.
TCanvas WeaponPic(const std::string& kind, int variant) {
  int w = kind == "lightng" ? 48 : 24;
  TCanvas cv(w, 16);
  if (variant == 1) {  // selected: a lit slot behind the weapon
    cv.Rect(0, 0, w, 16, Rgb(90, 60, 20, 1));
    cv.VGradient(1, 1, w - 2, 14, Rgb(150, 100, 30), Rgb(80, 50, 15));
    cv.Bevel(0, 0, w, 16, 1, 0.6f, false);
  }
  // Flash frames share the warm tint of the selected picture but have no lit slot behind them.
  TColor tint = variant == 0 ? Rgb(110, 112, 118) : Rgb(255, 225, 160);
  // Pickup flash: white hot in frame 1, cooling to the selected look by frame 5.
  float glow = variant >= 2 ? 0.9f - (variant - 2) * 0.2f : 0.0f;
  // For variants 2 to 6 the glow is 0.9, 0.7, 0.5, 0.3 and 0.1.
  Weapon(cv, kind, w, 16, tint, glow);
  cv.HardAlpha();
  return cv;
}

TCanvas Icon24() { return TCanvas(24, 24); }

TCanvas Ammo(const std::string& kind) {
  TCanvas cv = Icon24();
  if (kind == "shells") {
    for (int k = 0; k < 3; k++) {
      float x = 5 + k * 7;
      cv.Rect(int(x) - 2, 6, 5, 11, Rgb(190, 40, 30));
      cv.Rect(int(x) - 2, 6, 2, 11, Rgb(230, 90, 70));
      // The brass starts on row 16, the last row of the red case, and paints over it, so no gap
      // can show between them.
      cv.Rect(int(x) - 2, 16, 5, 4, Rgb(210, 170, 70));
    }
  } else if (kind == "nails") {
    cv.Rect(3, 9, 18, 11, Rgb(110, 100, 86));
    cv.Bevel(3, 9, 18, 11, 1, 0.6f, false);
    // Drawn after the box, so the nails overlap its top edge at row 9 and seem to stick out of it.
    for (int k = 0; k < 4; k++) cv.Line(6 + k * 4, 3, 6 + k * 4, 10, 1.6f, kSteel);
  } else if (kind == "rocket") {
    for (int k = 0; k < 2; k++) {
      float x = 8 + k * 8;
      cv.Line(x, 19, x, 7, 5, Rgb(150, 150, 140));
      cv.Polygon({{x - 2.5f, 7}, {x + 2.5f, 7}, {x, 2}}, Rgb(200, 50, 30));
      cv.Polygon({{x - 4, 21}, {x + 4, 21}, {x, 16}}, Rgb(90, 90, 84));
    }
  } else {  // cells
    // This branch takes every name not matched above, so a misspelt kind gives a battery instead
    // of an empty picture.
    cv.Rect(5, 4, 14, 17, Rgb(60, 70, 90));
    cv.Bevel(5, 4, 14, 17, 1, 0.6f, false);
    cv.Rect(9, 2, 6, 3, kSteel);
    cv.Polygon({{13, 6}, {8, 13}, {12, 13}, {10, 19}, {16, 11}, {12, 11}}, Rgb(255, 230, 90));
  }
  cv.HardAlpha();
  return cv;
}

TCanvas Armor(int level) {
  TCanvas cv = Icon24();
  // Any level other than 1 or 2 comes out red.
  TColor c = level == 1 ? Rgb(60, 160, 70) : level == 2 ? Rgb(220, 180, 40) : Rgb(200, 40, 40);
  std::vector<std::pair<float, float>> shield = {{3, 3}, {21, 3}, {21, 11}, {12, 22}, {3, 11}};
  // The larger dark shield stays visible as a rim around the next one, and the lighter left half
  // then suggests a ridge down the middle.
  cv.Polygon(shield, Scale(c, 0.45f));
  cv.Polygon({{5, 5}, {19, 5}, {19, 11}, {12, 19.5f}, {5, 11}}, c);
  cv.Polygon({{5, 5}, {12, 5}, {12, 19.5f}, {5, 11}}, Mix(c, Rgb(255, 255, 255), 0.25f));
  // One stud per level, so the three can be told apart without colour: level 3 has them at rows 8,
  // 11.5 and 15.
  for (int k = 0; k < level; k++) cv.Disc(12, 8 + k * 3.5f, 1.4f, Rgb(255, 250, 220));
  cv.HardAlpha();
  return cv;
}

TCanvas Item(const std::string& kind) {
  TCanvas cv(16, 16);
  if (kind == "key1" || kind == "key2") {
    TColor c = kind == "key1" ? Rgb(200, 205, 215) : Rgb(240, 200, 70);
    cv.Ring(5, 5, 3.2f, 2, c);
    cv.Line(7, 7, 14, 14, 2, c);
    cv.Line(11, 11, 13, 9, 1.6f, c);
    cv.Line(13, 13, 15, 11, 1.6f, c);
  } else if (kind == "invis") {
    cv.Disc(8, 8, 6.5f, Rgb(40, 30, 60));
    cv.Polygon({{1.5f, 8}, {8, 3.5f}, {14.5f, 8}, {8, 12.5f}}, Rgb(200, 190, 230));
    cv.Disc(8, 8, 2.4f, Rgb(90, 40, 160));
  } else if (kind == "invuln") {
    std::vector<std::pair<float, float>> star;
    for (int k = 0; k < 10; k++) {
      // Ten corners 36 degrees apart alternate between the radii 7.2 and 3, which makes five
      // points. The start at -90 degrees is straight up, because y grows downwards.
      float a = -1.5708f + k * 0.6283f, r = k % 2 ? 3.0f : 7.2f;
      star.push_back({8 + r * std::cos(a), 8.5f + r * std::sin(a)});
    }
    cv.Polygon(star, Rgb(220, 40, 30));
    cv.Disc(8, 8.5f, 2, Rgb(255, 200, 80));
  } else if (kind == "suit") {
    cv.Polygon({{4, 2}, {12, 2}, {14, 14}, {2, 14}}, Rgb(60, 150, 60));
    cv.Disc(8, 6, 2.6f, Rgb(170, 230, 255));
    cv.Rect(5, 10, 6, 2, Rgb(30, 80, 30));
  } else if (kind == "quad") {
    cv.Disc(8, 8, 7, Rgb(30, 50, 140));
    cv.Ring(8, 8, 6.2f, 1.4f, Rgb(120, 170, 255));
    TMask m = Text("4", 13, false);
    // Outline and shadow are off, so that the small digit doesn't fill up with dark pixels.
    cv.Letter(m, 8 - m.width / 2, 8 - m.height / 2, Rgb(230, 240, 255), Rgb(140, 180, 255), false, 0);
  }
  cv.HardAlpha();
  return cv;
}

// Strokes add up with `n`: 1 has the stem and one bar, and each higher number keeps those and adds
// another.
TCanvas Sigil(int n) {
  TCanvas cv(8, 16);
  TColor c = Rgb(255, 140, 60);
  cv.Rect(1, 1, 6, 14, Rgb(60, 20, 10));
  cv.Line(4, 3, 4, 13, 1.4f, c);
  if (n >= 1) cv.Line(2, 5, 6, 5, 1.2f, c);
  if (n >= 2) cv.Line(2, 11, 6, 8, 1.2f, c);
  if (n >= 3) cv.Line(2, 8, 6, 11, 1.2f, c);
  if (n >= 4) cv.Line(2, 13, 6, 13, 1.2f, c);
  cv.HardAlpha();
  return cv;
}

// The player's face: `hurt` 0 (fresh) to 4 (near death), `pain` flinching.
enum class TFaceKind { Normal, Invisible, Invulnerable, Both, Quad };
// `hurt` must stay within 0 to 4, because it sets how many of the four rows in `cuts` are read.
// The invisible kinds leave out head, mouth and wounds, so only the eyes remain.
TCanvas Face(int hurt, bool pain, TFaceKind kind) {
  TCanvas cv = Icon24();
  TColor skin = Rgb(200, 150, 112), shade = Rgb(130, 88, 60);
  if (kind == TFaceKind::Invulnerable) skin = Rgb(240, 200, 90), shade = Rgb(170, 110, 30);
  if (kind == TFaceKind::Quad) skin = Rgb(140, 160, 230), shade = Rgb(70, 80, 160);
  // Skin darkens by 7 percent per step, down to 0.72 of its brightness at `hurt` 4.
  skin = Scale(skin, 1.0f - hurt * 0.07f);
  bool ghost = kind == TFaceKind::Invisible || kind == TFaceKind::Both;
  if (!ghost) {
    for (int y = 0; y < 24; y++)
      for (int x = 0; x < 24; x++) {
        float dx = (x + 0.5f - 12) / 8.0f, dy = (y + 0.5f - 13.5f) / 10.0f;
        float d = dx * dx + dy * dy;
        // d grows from the centre to the edge and dx is negative on the left, so the face is lit
        // from the left and darkens towards its right edge.
        if (d <= 1) cv.Set(x, y, Mix(skin, shade, std::clamp(d * 0.8f + dx * 0.25f, 0.0f, 1.0f)));
      }
    // Helmet with a brow ridge.
    cv.Polygon({{3, 11}, {4, 5}, {8, 2}, {16, 2}, {20, 5}, {21, 11}, {17, 9}, {7, 9}}, kMetal);
    cv.Line(5, 9.5f, 19, 9.5f, 1.5f, Rgb(110, 100, 86));
    // The seed is fixed, so the helmet keeps the same grain in every face and doesn't flicker when
    // the pictures change.
    cv.Grain(3, 2, 18, 8, 0.25f, 2, 7);
  }
  TColor eye = ghost ? Rgb(220, 230, 255) : kind == TFaceKind::Quad ? Rgb(190, 220, 255) : Rgb(30, 20, 16);
  // Comes after the line above to replace the pale eyes that Both would otherwise share with
  // Invisible.
  if (kind == TFaceKind::Both) eye = Rgb(255, 220, 90);
  if (pain) {
    cv.Line(7, 12, 10, 13, 1.3f, eye);
    cv.Line(14, 13, 17, 12, 1.3f, eye);
  } else {
    cv.Rect(7, 12, 3, 2, eye);
    cv.Rect(14, 12, 3, 2, eye);
  }
  if (!ghost) {
    if (pain) {
      cv.Disc(12, 19, 2, Rgb(60, 20, 16));
    } else {
      // Above `hurt` 2 the right end becomes 19 + 1 = 20, one row lower on the screen, which
      // twists the mouth.
      cv.Line(9, 19, 15, 19 - (hurt > 2 ? -1 : 0), 1.2f, Rgb(90, 50, 40));
    }
    // Wounds grow with the damage.
    const float cuts[4][4] = {{17, 14, 19, 17}, {5, 15, 7, 18}, {13, 15, 16, 16}, {8, 16, 10, 21}};
    // Wounds add up: each step keeps the earlier cuts in place and adds one.
    for (int k = 0; k < hurt; k++) cv.Line(cuts[k][0], cuts[k][1], cuts[k][2], cuts[k][3], 1.3f, Rgb(150, 16, 12));
    if (hurt >= 3) cv.Line(9, 4, 12, 8, 1, Rgb(20, 18, 16));  // a cracked helmet
  }
  cv.HardAlpha();
  return cv;
}

void Slot(TCanvas& cv, int x, int y, int w, int h) {
  // Dark at the top and lighter below, together with the sunken bevel, reads as a hollow lit from
  // above.
  cv.VGradient(x, y, w, h, Rgb(22, 18, 15), Rgb(46, 38, 30));
  cv.Bevel(x, y, w, h, 1, 0.5f, true);
}

TCanvas Bar(int which) {
  TCanvas cv(320, 24);
  Art_Panel(cv, 0, 0, 320, 24, 11 + which);
  if (which == 0) {  // main bar: armour, face, health, ammunition
    Slot(cv, 0, 0, 24, 24);
    // The 72-pixel slots have room for three BigDigit pictures of 24 side by side.
    Slot(cv, 24, 1, 72, 22);
    Slot(cv, 110, 0, 28, 24);
    // Starts two pixels inside the face slot, which ends at 137, so it paints over that slot's
    // right edge.
    Slot(cv, 136, 1, 72, 22);
    Slot(cv, 224, 0, 24, 24);
    Slot(cv, 248, 1, 72, 22);
    // The rivets sit in the two gaps of bare metal, 96 to 109 and 208 to 223.
    for (int x : {100, 214}) {
      cv.Disc(x + 2.5f, 7, 1.6f, Rgb(150, 130, 100));
      cv.Disc(x + 2.5f, 17, 1.6f, Rgb(150, 130, 100));
    }
  } else if (which == 1) {  // inventory: ammunition counts, weapons, items, sigils
    for (int i = 0; i < 4; i++) Slot(cv, i * 48 + 4, 0, 28, 8);
    // The lower row fills the bar exactly: six slots of 24 make 144, the double one for the wide
    // weapon reaches 192, six items of 16 reach 288, and 32 more for four sigils of 8 end at 320.
    // Changing one width shifts all that follow.
    for (int i = 0; i < 6; i++) Slot(cv, i * 24, 8, 24, 16);
    Slot(cv, 144, 8, 48, 16);
    for (int i = 0; i < 6; i++) Slot(cv, 192 + i * 16, 8, 16, 16);
    Slot(cv, 288, 8, 32, 16);
  } else {  // score bar: one long recess for text
    Slot(cv, 2, 2, 316, 20);
  }
  return cv;
}

TCanvas Disc() {
  TCanvas cv = Icon24();
  // The next disc is one pixel smaller, which leaves this one as a dark rim.
  cv.Disc(12, 12, 11, Rgb(40, 36, 30));
  cv.Disc(12, 12, 10, Rgb(170, 160, 140));
  for (int k = 0; k < 4; k++) {
    float a = k * 1.5708f;
    cv.Line(12, 12, 12 + 9 * std::cos(a), 12 + 9 * std::sin(a), 2, Rgb(120, 70, 30));
  }
  cv.Disc(12, 12, 3.5f, Rgb(255, 200, 90));
  cv.Disc(12, 12, 1.5f, Rgb(40, 36, 30));
  cv.HardAlpha();
  return cv;
}

TCanvas BackTile() {
  TCanvas cv(64, 64, Rgb(44, 40, 36));
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      // Seamless stone: noise sampled on a torus.
      float a = x / 64.0f * 6.2832f, b = y / 64.0f * 6.2832f;
      // x and y enter only through angles that make one full turn in 64 pixels, so column 64 would
      // equal column 0 and copies join without a seam.
      float n = Fbm(3 + 2 * std::cos(a) + 7 * std::cos(b), 5 + 2 * std::sin(a) + 7 * std::sin(b), 4, 3);
      // Joints are 32 pixels apart and shift by 16 in every second course: in rows 17 to 31 they
      // fall at x = 16 and 48. Both steps divide 64, so the bricks also match across tile edges.
      float brick = ((y % 16 == 0) || ((x + (y / 16 % 2) * 16) % 32 == 0)) ? 0.55f : 1.0f;
      cv.Set(x, y, Scale(Rgb(64, 58, 50), (0.6f + 0.7f * n) * brick));
    }
  return cv;
}

TCanvas Warning(const std::string& kind) {
  TCanvas cv = Icon24();
  cv.Disc(12, 12, 11, Rgb(30, 10, 8));
  cv.Ring(12, 12, 10, 1.6f, Rgb(230, 60, 40));
  if (kind == "ram") {
    cv.Rect(6, 7, 12, 10, Rgb(40, 110, 60));
    for (int k = 0; k < 4; k++) cv.Rect(7 + k * 3, 17, 1, 2, Rgb(220, 200, 90));
  } else if (kind == "net") {
    cv.Line(4, 16, 10, 16, 2, Rgb(200, 200, 200));
    cv.Line(14, 8, 20, 8, 2, Rgb(200, 200, 200));
    cv.Rect(9, 13, 4, 6, Rgb(160, 160, 170));
    cv.Rect(12, 5, 4, 6, Rgb(160, 160, 170));
    cv.Line(7, 19, 17, 5, 1.5f, Rgb(255, 80, 60));
  } else {  // turtle
    cv.Disc(12, 13, 6, Rgb(70, 140, 60));
    cv.Disc(12, 13, 4, Rgb(110, 180, 80));
    cv.Disc(19, 12, 2.2f, Rgb(70, 140, 60));
    // k gives the four corners (8, 8), (8, 18), (16, 8) and (16, 18), one foot each.
    for (int k = 0; k < 4; k++) cv.Disc(k < 2 ? 8 : 16, k % 2 ? 18 : 8, 1.6f, Rgb(70, 140, 60));
  }
  cv.HardAlpha();
  return cv;
}

}  // namespace

void Art_StatusBar(TArtOutput& out) {
  for (int d = 0; d < 10; d++) {
    out.WadPicture("num_" + std::to_string(d), BigDigit(std::to_string(d), false));
    out.WadPicture("anum_" + std::to_string(d), BigDigit(std::to_string(d), true));
  }
  out.WadPicture("num_minus", BigDigit("-", false));
  out.WadPicture("anum_minus", BigDigit("-", true));
  out.WadPicture("num_colon", BigDigit(":", false));
  out.WadPicture("num_slash", BigDigit("/", false));
  for (const char* w : {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"}) {
    out.WadPicture(std::string("inv_") + w, WeaponPic(w, 0));
    out.WadPicture(std::string("inv2_") + w, WeaponPic(w, 1));
    // Frame f uses variant f + 1, because 0 and 1 are taken by the two still pictures; inva1 is
    // thus the brightest.
    for (int f = 1; f <= 5; f++) out.WadPicture("inva" + std::to_string(f) + "_" + w, WeaponPic(w, 1 + f));
  }
  for (const char* a : {"shells", "nails", "rocket", "cells"}) out.WadPicture(std::string("sb_") + a, Ammo(a));
  for (int a = 1; a <= 3; a++) out.WadPicture("sb_armor" + std::to_string(a), Armor(a));
  for (const char* k : {"key1", "key2", "invis", "invuln", "suit", "quad"}) out.WadPicture(std::string("sb_") + k, Item(k));
  for (int s = 1; s <= 4; s++) out.WadPicture("sb_sigil" + std::to_string(s), Sigil(s));
  for (int f = 1; f <= 5; f++) {
    // face1 is the unhurt face and face5 the worst, with `hurt` one less than the number in the
    // name.
    out.WadPicture("face" + std::to_string(f), Face(f - 1, false, TFaceKind::Normal));
    out.WadPicture("face_p" + std::to_string(f), Face(f - 1, true, TFaceKind::Normal));
  }
  out.WadPicture("face_invis", Face(0, false, TFaceKind::Invisible));
  out.WadPicture("face_invul2", Face(0, false, TFaceKind::Invulnerable));
  // The names are close: face_inv2 is the picture for both effects at once, face_invul2 the one
  // for invulnerability alone. All four special faces use `hurt` 0, so they show no wounds.
  out.WadPicture("face_inv2", Face(0, false, TFaceKind::Both));
  out.WadPicture("face_quad", Face(0, false, TFaceKind::Quad));
  out.WadPicture("sbar", Bar(0));
  out.WadPicture("ibar", Bar(1));
  out.WadPicture("scorebar", Bar(2));
  out.WadPicture("disc", Disc());
  out.WadPicture("backtile", BackTile());
  out.WadPicture("ram", Warning("ram"));
  out.WadPicture("net", Warning("net"));
  out.WadPicture("turtle", Warning("turtle"));
}
