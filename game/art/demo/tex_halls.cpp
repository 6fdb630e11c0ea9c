// Textures of the foundry halls: the old ashlar halls of the foundry's
// offices and yards, with slate floors, oak beams, iron trims and lamps.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

namespace {

// Large dressed stone blocks in courses of two heights, soot darker near the top.
TImage HallAshlar(TRgb stone, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    const int course = y < 24 ? 0 : y < 40 ? 1 : 2;  // 24, 16 and 24 texels high
    const int top = course == 0 ? 0 : course == 1 ? 24 : 40, h = course == 1 ? 16 : 24;
    const int bw = course == 1 ? 16 : 32;
    const int xs = (x + course * 12) % 64, bx = xs % bw, by = y - top;
    if (by == 0 || bx == 0) return Shade(TRgb{55, 50, 44}, Grain(x, y, seed + 1, 64));
    const int block = xs / bw;
    float f = (0.82f + 0.26f * Cell(block, course, seed)) * Bevel(bx - 1, by - 1, bw - 1, h - 1, 1) * Grain(x, y, seed, 64);
    // Chisel marks: faint diagonal tooling across each block.
    if ((x + y + block * 3) % 5 == 0) f *= 0.94f;
    float stain = Fbm(float(x), float(y), 64, 4, seed + 4);
    return Shade(Mix(stone, Shade(stone, 0.7f), stain * 0.6f), f);
  });
}

// Square slate flags, each a slightly different shade, with worn edges.
TImage HallFlags(TRgb slate, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    int tx = x % 32, ty = y % 32;
    if (tx == 0 || ty == 0) return Shade(TRgb{40, 38, 36}, Grain(x, y, seed, 64));
    float f = Grain(x, y, seed + 2, 64) * Bevel(tx - 1, ty - 1, 31, 31, 1) * (0.85f + 0.25f * Cell(x / 32, y / 32, seed));
    TCells c = Voronoi(float(x), float(y), 64, 6, seed + 3);
    if (c.d2 - c.d1 < 0.7f && Cell(int(c.id), 0, seed + 5) > 0.6f) f *= 0.7f;  // a hairline crack
    return Shade(slate, f);
  });
}

// Oak planks running along s, with dark gaps and nail heads.
TImage HallPlanks(TRgb oak, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    int py = y % 16;
    int plank = y / 16;
    int xs = (x + plank * 23) % 64;
    if (py == 0 || (xs % 64) == 0) return Shade(oak, 0.3f);
    float grain = TileNoise(x / 16.0f, y / 1.5f, 4, seed + plank) * 0.3f + 0.85f;
    float f = grain * Grain(x, y, seed, 64) * Bevel(xs, py - 1, 64, 15, 1);
    if (py == 7 && (xs == 4 || xs == 60)) f = 1.5f;
    return Shade(Mix(oak, Shade(oak, 0.75f), Cell(plank, 0, seed)), f);
  });
}

// A band of dark iron with a row of rivets along its middle.
TImage HallTrim(TRgb iron, uint32_t seed) {
  return Paint(64, 16, [=](int x, int y) {
    float f = Grain(x, y, seed, 64) * Bevel(x % 64, y, 64, 16, 2);
    float dx = float(x % 16) - 7.5f, dy = y - 7.5f, d = dx * dx + dy * dy;
    if (d < 5) f = dx + dy < 0 ? 1.5f : 1.0f;
    else if (d < 8 && dx + dy > 0) f *= 0.6f;
    return Shade(iron, f);
  });
}

// A square column face: fluted stone with a shadowed groove every 16 texels.
TImage HallColumn(TRgb stone, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    float u = (x % 16) / 16.0f;
    float flute = 0.75f + 0.45f * std::sin(u * kPi);
    return Shade(stone, flute * Grain(x, y, seed, 64) * (0.9f + 0.2f * Fbm(float(x), float(y), 64, 4, seed + 1)));
  });
}

// A glowing lamp panel behind an iron cage: the light sources of the halls.
TImage HallLamp(TRgb glow) {
  return Paint(32, 32, [=](int x, int y) {
    if (x < 3 || y < 3 || x > 28 || y > 28) return Shade(TRgb{70, 62, 55}, Bevel(x, y, 32, 32, 3));
    if (x % 8 == 3 || y == 15 || y == 16) return TRgb{60, 52, 45};  // the cage
    float dx = (x - 15.5f) / 13, dy = (y - 15.5f) / 13;
    return Mix(TRgb{255, 250, 220}, glow, std::min(1.0f, dx * dx + dy * dy));
  });
}

// Iron doors: two leaves of plate with a vertical seam and cross bands.
TImage HallDoor(TRgb plate, TRgb band, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    float f = Grain(x, y, seed, 64) * Bevel(x % 32, y, 32, 64, 2);
    if (x == 31 || x == 32) return Shade(plate, 0.25f);
    int yb = y % 32;
    if (yb >= 12 && yb < 20) {
      float b = Bevel(x % 32, yb - 12, 32, 8, 1);
      if (x % 8 == 4 && yb == 15) b = 1.7f;
      return Shade(band, b * Grain(x, y, seed + 1, 64));
    }
    return Shade(plate, f);
  });
}

// Mossy, wet stone for the cistern's walls.
TImage HallWetStone(uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    int row = y / 16, xs = (x + (row % 2) * 16) % 64, bx = xs % 32, by = y % 16;
    float f = Grain(x, y, seed, 64);
    if (bx == 0 || by == 0) return Shade(TRgb{30, 34, 30}, f);
    f *= Bevel(bx - 1, by - 1, 31, 15, 1) * (0.8f + 0.3f * Cell(xs / 32, row, seed));
    float moss = Fbm(float(x), float(y), 64, 4, seed + 3);
    TRgb c = Mix(TRgb{90, 92, 85}, TRgb{60, 85, 45}, std::clamp((moss - 0.45f) * 3, 0.0f, 1.0f));
    return Shade(c, f);
  });
}

// The dusk over the yard: ash drifting over a smoky, amber glow.
TImage HallSky() {
  TImage img = Paint(256, 128, [](int x, int y) {
    if (x < 128) {
      float n = Fbm(float(x), float(y), 128, 4, 191, 4), fine = Fbm(float(x), float(y), 128, 16, 194, 3);
      float body = std::clamp((n - 0.5f) * 4, 0.0f, 1.0f);
      return Shade(Mix(TRgb{45, 40, 48}, TRgb{120, 110, 118}, body * (0.5f + 0.5f * fine)), 0.8f + 0.4f * fine);
    }
    float n = Fbm(float(x - 128), float(y), 128, 2, 192, 5);
    TRgb dark{48, 44, 46}, mid{115, 92, 76}, bright{215, 150, 85};
    float t = std::clamp(n * 1.3f - 0.15f, 0.0f, 1.0f);
    return t < 0.5f ? Mix(dark, mid, t * 2) : Mix(mid, bright, (t - 0.5f) * 2);
  });
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      if (Fbm(float(x), float(y), 128, 4, 191, 4) < 0.5f) img.At(x, y)[3] = 0;
  return img;
}

}  // namespace

void Textures_Halls(const std::string& dir) {
  auto save = [&](const std::string& name, const TImage& img) { Image_SavePng(dir + "/" + name + ".png", img); };
  save("hall_wall", HallAshlar({150, 132, 105}, 301));
  save("hall_wall2", HallAshlar({118, 112, 108}, 302));
  save("hall_floor", HallFlags({92, 90, 92}, 303));
  save("hall_floor2", HallFlags({120, 100, 80}, 304));
  save("hall_wood", HallPlanks({125, 85, 50}, 305));
  save("hall_trim", HallTrim({80, 78, 82}, 306));
  save("hall_column", HallColumn({160, 145, 120}, 307));
  save("hall_lamp", HallLamp({250, 190, 100}));
  save("hall_lampblue", HallLamp({150, 190, 255}));
  save("hall_door", HallDoor({95, 92, 90}, {150, 110, 60}, 308));
  save("hall_plate", Plates({100, 96, 92}, 309, true, 0.4f));
  save("hall_grate", Grate({110, 100, 90}, 310));
  save("hall_wet", HallWetStone(311));
  save("hall_brick", Bricks({130, 70, 55}, {60, 55, 50}, 32, 8, 312));
  save("*hall_water", Water({15, 40, 45}, {50, 100, 95}, 313));
  save("skyhall", HallSky());
}

}  // namespace demoart
