// Textures of the furnace: soot-dark firebrick and cast iron, brass trims,
// the glow of hot brick and lava, and a night sky lit from below.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

namespace {

// Soot climbs the walls from the fires: darker in drifts that tile.
TImage Sooted(TImage img, uint32_t seed, float amount) {
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      float n = Fbm(float(x), float(y), img.width, 4, seed);
      float f = 1 - amount * std::clamp((n - 0.35f) * 2.5f, 0.0f, 1.0f);
      uint8_t* p = img.At(x, y);
      for (int c = 0; c < 3; c++) p[c] = uint8_t(std::lround(p[c] * f));
    }
  return img;
}

// Cast-iron floor plate: a raised diamond tread, worn bright on the ridges.
TRgb Tread(int x, int y, uint32_t seed) {
  int px = x % 32, py = y % 32;
  float f = Grain(x, y, seed, 64) * Bevel(px, py, 32, 32, 2);
  if (px == 0 || py == 0) f *= 0.35f;
  int dx = (x + (y / 8 % 2) * 4) % 8, dy = y % 8;
  bool ridge = std::abs(dx - 4) + std::abs(dy - 4) <= 1 && ((x / 8 + y / 8) % 2 == 0 ? dx < dy + 2 : dy < dx + 2);
  float wear = Fbm(float(x), float(y), 64, 2, seed + 3);
  TRgb iron = Mix(TRgb{62, 58, 56}, TRgb{96, 88, 80}, wear);
  if (ridge) return Shade(Mix(iron, TRgb{150, 140, 125}, wear), f * 1.2f);
  return Shade(iron, f);
}

// A sky of the furnace's night: smoke drifting low (the near layer) over a
// dark red glow with sparks (the far layer).
TImage FurnaceSky() {
  TImage img = Paint(256, 128, [](int x, int y) {
    if (x < 128) {
      float n = Fbm(float(x), float(y), 128, 4, 301, 4), fine = Fbm(float(x), float(y), 128, 16, 302, 3);
      float body = std::clamp((n - 0.5f) * 4, 0.0f, 1.0f);
      return Shade(Mix(TRgb{36, 30, 30}, TRgb{120, 84, 70}, body * (0.4f + 0.6f * fine)), 0.8f + 0.4f * fine);
    }
    int u = x - 128;
    float n = Fbm(float(u), float(y), 128, 2, 303, 5);
    TRgb c = Mix(TRgb{28, 10, 14}, TRgb{140, 46, 22}, std::clamp(n * 1.3f - 0.25f, 0.0f, 1.0f));
    if (Cell(u, y, 304) > 0.994f) c = TRgb{255, 190, 90};  // a spark high in the smoke
    return c;
  });
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      if (Fbm(float(x), float(y), 128, 4, 301, 4) < 0.5f) img.At(x, y)[3] = 0;
  return img;
}

// Leaded glass: panes of one colour, each its own shade, in dark lead cames.
TImage Glass(TRgb tint, uint32_t seed) {
  return Paint(32, 64, [=](int x, int y) {
    TCells c = Voronoi(float(x), float(y * 0.5f), 32, 3, seed);
    if (c.d2 - c.d1 < 1.2f || x < 2 || x > 29 || y < 2 || y > 61) return TRgb{40, 36, 34};
    float f = 0.75f + 0.45f * Cell(int(c.id), 0, seed + 1) + 0.15f * Fbm(float(x), float(y), 32, 4, seed + 2);
    return Shade(Mix(tint, TRgb{255, 250, 235}, 0.25f), f);
  });
}

}  // namespace

void Textures_Furnace(const std::string& dir) {
  auto save = [&](const std::string& name, const TImage& img) { Image_SavePng(dir + "/" + name + ".png", img); };
  save("furn_brick", Sooted(Bricks({125, 58, 38}, {48, 40, 36}, 16, 8, 401), 402, 0.55f));
  save("furn_block", Sooted(Bricks({96, 86, 76}, {38, 34, 32}, 32, 16, 403), 404, 0.5f));
  save("furn_plate", Sooted(Plates({78, 74, 70}, 405, true, 0.6f), 406, 0.35f));
  save("furn_soot", Sooted(Plates({58, 54, 52}, 407, false, 0.3f), 408, 0.6f));
  save("furn_floor", Paint(64, 64, [](int x, int y) { return Tread(x, y, 409); }));
  save("furn_grate", Grate({130, 108, 84}, 410));
  // Trim: a brass band with a dark groove and rivets, 16 texels high.
  save("furn_trim", Paint(64, 64, [](int x, int y) {
         int ty = y % 16;
         float f = Grain(x, y, 411, 64) * Bevel(x % 64, ty, 64, 16, 2);
         if (ty == 7 || ty == 8) f *= 0.5f;
         float dx = float(x % 16) - 8, dy = float(ty) - 4;
         if (ty < 7 && dx * dx + dy * dy < 3) f = dx + dy < 0 ? 1.6f : 0.8f;
         return Shade(TRgb{170, 128, 60}, f);
       }));
  // Step: a cast tread with a bright brass nosing.
  save("furn_step", Paint(64, 64, [](int x, int y) {
         int ry = y % 16;
         if (ry < 3) return Shade(TRgb{190, 150, 80}, Grain(x, y, 412, 64) * (ry == 0 ? 1.3f : 1.0f));
         if (ry == 3) return TRgb{30, 26, 24};
         return Tread(x, y, 413);
       }));
  // Hot brick: the lining of the furnace mouths, glowing from the seams.
  save("furn_glow", Paint(64, 64, [](int x, int y) {
         int row = y / 8, bx = (x + (row % 2) * 8) % 16, by = y % 8;
         float heat = Fbm(float(x), float(y), 64, 4, 414);
         if (bx == 0 || by == 0) return Mix(TRgb{255, 150, 30}, TRgb{255, 235, 140}, heat);
         float f = Grain(x, y, 415, 64) * Bevel(bx - 1, by - 1, 15, 7, 1);
         return Shade(Mix(TRgb{150, 40, 12}, TRgb{230, 100, 25}, heat), f);
       }));
  // A caged lamp: an amber glass behind iron bars.
  save("furn_light", Paint(32, 32, [](int x, int y) {
         if (x < 3 || y < 3 || x > 28 || y > 28) return Shade(TRgb{70, 64, 60}, Bevel(x, y, 32, 32));
         if (x % 8 == 3 || y == 15 || y == 16) return TRgb{50, 44, 40};
         float dx = (x - 15.5f) / 13, dy = (y - 15.5f) / 13;
         return Mix(TRgb{255, 236, 170}, TRgb{240, 150, 50}, std::min(1.0f, dx * dx + dy * dy));
       }));
  // Door: iron slabs held by straps and a row of heavy bolts.
  save("furn_door", Paint(64, 64, [](int x, int y) {
         float f = Grain(x, y, 416, 64);
         int sy = y % 32;
         if (sy >= 26) {
           float dx = float(x % 16) - 8, dy = float(sy) - 29;
           if (dx * dx + dy * dy < 4) return Shade(TRgb{160, 140, 110}, dx + dy < 0 ? 1.4f : 0.8f);
           return Shade(TRgb{56, 50, 46}, f * Bevel(x, sy - 26, 64, 6, 1));
         }
         float stain = Fbm(float(x), float(y), 64, 4, 417);
         return Shade(Mix(TRgb{92, 86, 82}, TRgb{110, 60, 32}, std::clamp((stain - 0.55f) * 3, 0.0f, 1.0f)),
                      f * Bevel(x % 32, sy, 32, 26, 2));
       }));
  // Pipes: upright conduits on a dark backing, one of them copper.
  save("furn_pipe", Paint(64, 64, [](int x, int y) {
         int px = x % 16;
         float f = Grain(x, y, 418, 64);
         if (px >= 14) return Shade(TRgb{30, 28, 26}, f);
         float r = (px - 6.5f) / 7.0f, lit = 1.2f - 0.7f * r * r - 0.25f * r;
         if (y % 32 < 3) lit *= 1.3f;  // a collar
         TRgb c = x / 16 == 2 ? TRgb{170, 95, 55} : TRgb{90, 88, 86};
         return Shade(c, f * lit);
       }));
  // A floor vent: slots over a dull red glow.
  save("furn_vent", Paint(64, 64, [](int x, int y) {
         int sy = y % 8;
         float f = Grain(x, y, 419, 64);
         if (x < 4 || x > 59 || sy < 3) return Shade(TRgb{80, 74, 70}, f * (sy == 0 ? 1.2f : 1.0f));
         return Shade(TRgb{150, 45, 20}, 0.6f + 0.4f * Fbm(float(x), float(y), 64, 4, 420));
       }));
  // The prism hall's pale stone, so that coloured light shows on it.
  save("furn_marble", Paint(64, 64, [](int x, int y) {
         int bx = x % 32, by = y % 32;
         float vein = std::abs(std::sin((x + 12 * Fbm(float(x), float(y), 64, 4, 422)) * kPi / 21));
         float f = Bevel(bx, by, 32, 32, 1) * (0.9f + 0.1f * Grain(x, y, 423, 64));
         if (bx == 0 || by == 0) f *= 0.6f;
         return Shade(Mix(TRgb{170, 165, 158}, TRgb{205, 200, 192}, vein), f);
       }));
  save("furn_glassr", Glass({220, 50, 40}, 424));
  save("furn_glassg", Glass({50, 200, 70}, 425));
  save("furn_glassb", Glass({60, 90, 230}, 426));
  save("furn_glassa", Glass({235, 170, 40}, 427));
  // The crystal: cold facets, bright where they meet.
  save("furn_crystal", Paint(32, 32, [](int x, int y) {
         TCells c = Voronoi(float(x), float(y), 32, 3, 428);
         float edge = std::exp(-(c.d2 - c.d1) / 1.5f);
         TRgb facet = Mix(TRgb{150, 190, 230}, TRgb{220, 235, 250}, Cell(int(c.id), 0, 429));
         return Mix(facet, TRgb{255, 255, 255}, edge);
       }));
  save("*furn_lava", Lava({55, 16, 8}, {255, 110, 12}, 421));
  save("skyfurn", FurnaceSky());
}

}  // namespace demoart
