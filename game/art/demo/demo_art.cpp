// kovdemoart: the demo game's own art sources: monster, weapon, item and
// projectile meshes (OBJ frames of boxes) with their skins, the map textures,
// and the synthesized sounds of the program. The build turns them into game
// files with kovmdl, kovsnd and kovmap.
//   kovdemoart OUTDIR STAGE   writes OUTDIR/models and OUTDIR/textures (sources
//   for the tools) and the sounds, ready for the engine, into STAGE/sound
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/image.h"
#include "common/sound.h"

namespace {

constexpr float kPi = 3.14159265f;

// --- a small deterministic noise ----------------------------------------------------

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

float Rand01(uint32_t& state) {
  state = Hash(state + 0x9e3779b9);
  return (state & 0xffffff) / float(0xffffff);
}

float Cell(int x, int y, uint32_t seed) { return (Hash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed) & 1023) / 1023.0f; }

// Value noise that wraps every `period` cells, so textures tile.
float TileNoise(float x, float y, int period, uint32_t seed) {
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j) { return Cell(((i % period) + period) % period, ((j % period) + period) % period, seed); };
  float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

struct TRgb {
  float r, g, b;
};

TRgb Shade(TRgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }

void Put(TImage& img, int x, int y, TRgb c) {
  uint8_t* p = img.At(x, y);
  auto clamp = [](float v) { return uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v)))); };
  p[0] = clamp(c.r);
  p[1] = clamp(c.g);
  p[2] = clamp(c.b);
  p[3] = 255;
}

// Fills an image from a function of the pixel.
TImage Paint(int w, int h, const std::function<TRgb(int, int)>& f) {
  TImage img(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) Put(img, x, y, f(x, y));
  return img;
}

// --- textures ---------------------------------------------------------------------

float Grain(int x, int y, uint32_t seed, int size) {
  return 0.75f + 0.35f * TileNoise(x / 8.0f, y / 8.0f, size / 8, seed) + 0.1f * TileNoise(x / 2.0f, y / 2.0f, size / 2, seed + 1);
}

// Several octaves of tiling noise (0..1): `cells` across the tile at the coarsest.
float Fbm(float x, float y, int size, int cells, uint32_t seed, int octaves = 4) {
  float sum = 0, weight = 0, amp = 1;
  for (int o = 0; o < octaves && cells <= size; o++, cells *= 2, amp *= 0.5f) {
    float scale = float(cells) / size;
    sum += amp * TileNoise(x * scale, y * scale, cells, seed + o * 17);
    weight += amp;
  }
  return sum / weight;
}

// Light from the upper left on a raised block of w x h: its top and left
// edges catch it, its bottom and right edges fall into shadow.
float Bevel(int x, int y, int w, int h, int width = 2) {
  if (y < width || x < width) return (x >= w - width || y >= h - width) ? 1.0f : 1.3f;
  if (y >= h - width || x >= w - width) return 0.62f;
  return 1.0f;
}

// The two nearest of one jittered point per cell on a tiling grid: the
// distances for cracks, cells and spots.
struct TCells {
  float d1 = 1e9f, d2 = 1e9f;
  uint32_t id = 0;
};
TCells Voronoi(float x, float y, int size, int cells, uint32_t seed) {
  float step = float(size) / cells;
  int cx = int(std::floor(x / step)), cy = int(std::floor(y / step));
  TCells out;
  for (int j = -1; j <= 1; j++)
    for (int i = -1; i <= 1; i++) {
      int gx = cx + i, gy = cy + j;
      int wx = ((gx % cells) + cells) % cells, wy = ((gy % cells) + cells) % cells;
      float px = (gx + Cell(wx, wy, seed)) * step, py = (gy + Cell(wx, wy, seed + 5)) * step;
      float d = std::hypot(x - px, y - py);
      if (d < out.d1) {
        out.d2 = out.d1;
        out.d1 = d;
        out.id = uint32_t(wx * 131 + wy);
      } else if (d < out.d2) {
        out.d2 = d;
      }
    }
  return out;
}

TRgb Mix(TRgb a, TRgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

TImage Bricks(TRgb base, TRgb mortar, int bw, int bh, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    int row = y / bh;
    int xs = (x + (row % 2) * (bw / 2)) % 64;
    int bx = xs % bw, by = y % bh;
    bool joint = by < 1 || bx < 1;
    float grime = Fbm(float(x), float(y), 64, 4, seed + 9);
    if (joint) return Shade(mortar, 0.7f * Grain(x, y, seed + 7, 64));
    int brick = xs / bw;
    // Each brick its own tone and a little hue of its own, lit as a raised block.
    float tone = 0.78f + 0.32f * Cell(brick, row, seed);
    TRgb c = Mix(base, Shade(base, 0.8f), Cell(brick, row, seed + 3));
    float f = tone * Bevel(bx - 1, by - 1, bw - 1, bh - 1, 1) * Grain(x, y, seed, 64);
    // Chipped corners show the mortar.
    bool chip = Cell(brick, row, seed + 11) > 0.7f && bx < 3 && by < 3 && bx + by < 3;
    if (chip) return Shade(mortar, 0.55f);
    return Shade(c, f * (0.85f + 0.25f * grime));
  });
}

TImage Plates(TRgb base, uint32_t seed, bool rivets, float rust = 0) {
  return Paint(64, 64, [=](int x, int y) {
    int px = x % 32, py = y % 32;
    float f = Grain(x, y, seed, 64) * Bevel(px, py, 32, 32);
    if (px == 0 || py == 0) f *= 0.4f;
    // Brushed metal: fine streaks along x, and a few scratches.
    f *= 0.95f + 0.1f * TileNoise(x / 16.0f, y * 1.0f, 4, seed + 2);
    if (std::abs(((x + 2 * y + int(Cell(x / 32, y / 32, seed) * 64)) % 64) - 32) == 0 && Cell(x, y / 4, seed + 4) > 0.5f)
      f *= 1.25f;
    TRgb c = base;
    if (rivets) {
      for (int rx : {5, 26})
        for (int ry : {5, 26}) {
          float dx = px - rx, dy = py - ry, d = dx * dx + dy * dy;
          if (d <= 4.5f) f = (dx + dy < 0) ? 1.6f : 0.9f;         // the head, lit from the upper left
          else if (d <= 7.5f && dx + dy > 0) f *= 0.55f;          // its shadow
          // Rust running down from the rivet.
          if (rust > 0 && std::abs(dx) < 2 && dy > 2 && dy < 14 && Cell(x / 32 * 2 + (rx > 16), y / 32, seed + 8) > 0.3f)
            c = Mix(c, TRgb{120, 55, 25}, rust * (1 - dy / 14.0f));
        }
    }
    float stain = Fbm(float(x), float(y), 64, 4, seed + 6);
    if (rust > 0 && stain > 0.6f) c = Mix(c, TRgb{110, 50, 20}, rust * std::min(1.0f, (stain - 0.6f) * 4));
    return Shade(c, f);
  });
}

TImage Grate(TRgb base, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    int gx = x % 16, gy = y % 16;
    bool bar = gx < 4 || gy < 4;
    float f = Grain(x, y, seed, 64);
    if (!bar) {
      // The pit below: darker towards the far side of each hole.
      return Shade(base, 0.12f + 0.12f * (1 - gy / 16.0f));
    }
    // Round bars: bright along their middle, darker at the sides.
    float across = gx < 4 && gy < 4 ? 1.5f : gx < 4 ? gx - 1.5f : gy - 1.5f;
    return Shade(base, f * (1.25f - 0.22f * std::abs(across)));
  });
}

// Water: soft swells with bright crests where the waves meet.
TImage Water(TRgb deep, TRgb crest, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    float warp = Fbm(float(x), float(y), 64, 4, seed) * 6.0f;
    float w1 = std::sin((x + warp) * 2 * kPi / 32), w2 = std::sin((y - warp) * 2 * kPi / 16 + w1);
    float n = 0.5f + 0.25f * w1 * w2 + 0.25f * (Fbm(float(x), float(y), 64, 8, seed + 1) - 0.5f) * 2;
    float shine = std::pow(std::max(0.0f, n), 6.0f);
    return Mix(Mix(deep, crest, n * 0.8f), TRgb{210, 230, 240}, shine * 0.6f);
  });
}

// Slime: a thick green scum with bubbles.
TImage Slime(TRgb dark, TRgb light, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    float n = Fbm(float(x), float(y), 64, 4, seed);
    TRgb c = Mix(dark, light, n);
    TCells b = Voronoi(float(x), float(y), 64, 8, seed + 2);
    float r = 1.5f + 2.5f * Cell(int(b.id), 0, seed + 3);
    if (Cell(int(b.id), 1, seed + 4) > 0.55f && b.d1 < r) c = b.d1 > r - 1.2f ? Shade(light, 1.35f) : Shade(c, 0.8f);  // a bubble's bright rim
    return c;
  });
}

// Lava: dark cooling crust broken into plates, with glowing melt between.
TImage Lava(TRgb crust, TRgb melt, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    float wx = x + 4 * Fbm(float(x), float(y), 64, 4, seed), wy = y + 4 * Fbm(float(x), float(y), 64, 4, seed + 1);
    TCells c = Voronoi(wx, wy, 64, 4, seed + 2);
    float edge = c.d2 - c.d1;  // 0 on the cracks
    float heat = std::exp(-edge / 2.5f);
    float n = Fbm(float(x), float(y), 64, 8, seed + 3);
    TRgb plate = Shade(crust, 0.7f + 0.6f * n);
    TRgb glow = Mix(melt, TRgb{255, 240, 140}, heat * heat);
    return Mix(plate, glow, std::min(1.0f, heat * 1.2f));
  });
}

// A sky: the left half is the near layer of drifting ash (transparent is
// clear), the right half the far glow of a burning sky.
TImage Sky() {
  TImage img = Paint(256, 128, [](int x, int y) {
    if (x < 128) {
      // Smoke: dark soot at the thin edges, billows lit from above inside.
      float n = Fbm(float(x), float(y), 128, 4, 91, 4), fine = Fbm(float(x), float(y), 128, 16, 94, 3);
      float body = std::clamp((n - 0.52f) * 5, 0.0f, 1.0f);
      TRgb soot{52, 50, 48}, lit{150, 146, 138};
      return Shade(Mix(soot, lit, body * (0.5f + 0.5f * fine)), 0.8f + 0.4f * fine);
    }
    float n = Fbm(float(x - 128), float(y), 128, 2, 92, 5);
    float streak = Fbm(float(x - 128), float(y) * 4, 128, 4, 93, 3);
    TRgb dark{70, 22, 14}, mid{170, 70, 30}, bright{250, 170, 70};
    float t = std::clamp(n * 1.4f - 0.2f + (streak - 0.5f) * 0.3f, 0.0f, 1.0f);
    return t < 0.5f ? Mix(dark, mid, t * 2) : Mix(mid, bright, (t - 0.5f) * 2);
  });
  // Clear where the ash is thin, so the far layer shows through in wisps.
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      if (Fbm(float(x), float(y), 128, 4, 91, 4) < 0.52f) img.At(x, y)[3] = 0;
  return img;
}

// A button face: `lit` is the pressed look shown by the alternate frame.
TImage ButtonFace(TRgb lamp, float glow) {
  return Paint(32, 32, [=](int x, int y) {
    float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy);
    if (x < 2 || y < 2 || x > 29 || y > 29) return Shade(TRgb{70, 70, 75}, Bevel(x, y, 32, 32));
    if (d < 8) {
      // A domed lamp: a highlight up and to the left.
      float hl = std::max(0.0f, 1 - std::hypot(dx + 3, dy + 3) / 4);
      return Mix(Shade(lamp, glow * (1.05f - d / 24)), TRgb{255, 255, 230}, hl * 0.7f * glow);
    }
    if (d < 9.5f) return TRgb{40, 38, 36};  // the lamp's socket
    return Shade(TRgb{110, 105, 100}, Grain(x, y, 77, 32));
  });
}

void Textures(const std::string& dir) {
  auto save = [&](const std::string& name, const TImage& img) { Image_SavePng(dir + "/" + name + ".png", img); };
  save("brick", Bricks({150, 80, 60}, {70, 65, 60}, 16, 8, 1));
  save("stone", Bricks({115, 110, 100}, {60, 58, 55}, 32, 16, 2));
  save("plate", Plates({105, 110, 118}, 3, true));
  save("rust", Plates({140, 80, 45}, 4, false, 0.8f));
  // Floor: square tiles, worn lighter in the middle, grime in the seams.
  save("floor", Paint(64, 64, [](int x, int y) {
         int tx = x % 16, ty = y % 16;
         float f = Grain(x, y, 5, 64) * Bevel(tx, ty, 16, 16, 1) * (0.85f + 0.3f * Cell(x / 16, y / 16, 5));
         if (tx == 0 || ty == 0) f *= 0.45f;
         float wear = Fbm(float(x), float(y), 64, 2, 55);
         return Shade(Mix(TRgb{85, 80, 74}, TRgb{112, 104, 92}, wear), f);
       }));
  save("grate", Grate({120, 120, 125}, 6));
  // Step: a ribbed tread with a bright worn nosing at its front edge.
  save("step", Paint(64, 64, [](int x, int y) {
         int ry = y % 16;
         float f = Grain(x, y, 7, 64);
         if (ry < 3) return Shade(TRgb{175, 160, 110}, f * (ry == 0 ? 1.25f : 1.0f));
         if (ry == 3) return Shade(TRgb{60, 55, 45}, f);
         float rib = (x % 4 < 2) ? 1.15f : 0.8f;
         return Shade(TRgb{115, 105, 80}, f * rib);
       }));
  // Door: two raised panels framed in dark wood, crossed by a riveted brass band.
  save("door", Paint(64, 64, [](int x, int y) {
         float f = Grain(x, y, 8, 64);
         TRgb wood{120, 90, 55};
         f *= 0.9f + 0.2f * TileNoise(x / 2.0f, y / 16.0f, 32, 81);  // grain runs up the door
         if (y % 32 >= 13 && y % 32 < 19) {
           float b = Bevel(x, y % 32 - 13, 64, 6, 1);
           if ((x % 16 == 8) && (y % 32 == 15 || y % 32 == 16)) b = y % 32 == 15 ? 1.7f : 0.7f;
           return Shade(TRgb{185, 145, 60}, f * b);
         }
         int px = x % 32, py = y % 32;
         bool frame = px < 4 || px >= 28 || py < 4 || py >= 28;
         if (frame) return Shade(wood, 0.6f * f * Bevel(px, py, 32, 32));
         return Shade(wood, f * Bevel(px - 4, py - 4, 24, 24));
       }));
  save("lightpanel", Paint(32, 32, [](int x, int y) {
         bool rim = x < 2 || y < 2 || x > 29 || y > 29;
         if (rim) return Shade(TRgb{80, 80, 85}, Bevel(x, y, 32, 32));
         // A bright tube behind a grille of thin bars.
         if (x % 6 == 1) return TRgb{170, 165, 150};
         float dx = (x - 15.5f) / 14, dy = (y - 15.5f) / 14;
         return Mix(TRgb{255, 250, 225}, TRgb{235, 215, 160}, std::min(1.0f, dx * dx + dy * dy));
       }));
  save("copper", Plates({190, 110, 60}, 9, true, 0.3f));
  save("iron", Plates({80, 90, 110}, 10, true));
  save("trigger", Paint(16, 16, [](int x, int y) { return TRgb{200, 60, 200}; }));
  save("skyash", Sky());
  save("*water1", Water({20, 50, 85}, {60, 120, 150}, 11));
  save("*slime1", Slime({30, 70, 15}, {120, 170, 40}, 12));
  save("*lava1", Lava({60, 20, 10}, {240, 90, 10}, 13));
  save("+0button", ButtonFace({200, 40, 30}, 0.8f));
  save("+1button", ButtonFace({200, 40, 30}, 0.5f));
  save("+abutton", ButtonFace({60, 220, 60}, 1.0f));
  save("+bbutton", ButtonFace({60, 220, 60}, 0.8f));
}

// --- meshes -------------------------------------------------------------------------

struct TPart {
  float cx, cy, cz, sx, sy, sz;  // centre and half sizes
  float pitch = 0;               // turn about the y axis through (px, pz)
  float px = 0, pz = 0;
};

// One frame: boxes, each rotated about its pivot, written as OBJ.
std::string Obj(const std::vector<TPart>& parts, float body_pitch = 0, float body_drop = 0) {
  std::string text;
  char line[160];
  for (size_t k = 0; k < parts.size(); k++) {
    const TPart& b = parts[k];
    for (int i = 0; i < 8; i++) {
      float x = b.cx + (i & 1 ? 1 : -1) * b.sx, y = b.cy + (i & 2 ? 1 : -1) * b.sy, z = b.cz + (i & 4 ? 1 : -1) * b.sz;
      float c = std::cos(b.pitch), s = std::sin(b.pitch);
      float rx = b.px + (x - b.px) * c + (z - b.pz) * s, rz = b.pz - (x - b.px) * s + (z - b.pz) * c;
      // the whole body falls over backwards about its feet
      float bc = std::cos(body_pitch), bs = std::sin(body_pitch);
      float fx = rx * bc + (rz + 24) * bs, fz = -rx * bs + (rz + 24) * bc - 24 - body_drop;
      std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\n", fx, y, fz);
      text += line;
    }
  }
  // each box gets a strip of the skin of its own
  for (size_t k = 0; k < parts.size(); k++) {
    float v0 = float(k) / parts.size(), v1 = float(k + 1) / parts.size();
    std::snprintf(line, sizeof line, "vt 0 %.4f\nvt 1 %.4f\nvt 1 %.4f\nvt 0 %.4f\n", v0, v0, v1, v1);
    text += line;
  }
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (size_t k = 0; k < parts.size(); k++) {
    int p = int(k) * 8 + 1, t = int(k) * 4 + 1;
    for (auto& f : faces) {
      std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d %d/%d\n", p + f[0], t, p + f[1], t + 1, p + f[2], t + 2, p + f[3], t + 3);
      text += line;
    }
  }
  return text;
}

// How a box's strip of skin is painted: every face of the box shows the
// whole strip, so each finish reads from any side.
enum class TFinish {
  Grain,    // plain, with a bevelled rim
  Hide,     // a creature's skin of scales
  Eyes,     // hide with two glowing eyes
  Metal,    // brushed metal with a seam and rivets
  Barrel,   // a cylinder: bright along its middle
  Crate,    // planks in a frame with a cross brace
  Cross,    // a red cross on the colour (health)
  Stripes,  // diagonal warning stripes (ammunition)
  Glow,     // bright at the middle (power orbs, hot things)
  Flesh,    // raw meat with veins
  Wing,     // a thin membrane with veins
};

struct TBand {
  TRgb colour;
  TFinish finish = TFinish::Grain;
};

// One texel of a strip: (u, v) in 0..1 across it, `h` its height in texels.
TRgb FinishTexel(const TBand& band, float u, float v, float h, int x, int y, uint32_t seed) {
  TRgb c = band.colour;
  float grain = Grain(x, y, seed, 64);
  // A dark rim and a lit upper edge make every face read as a solid block.
  float rimU = std::min(u, 1 - u) * 64, rimV = std::min(v, 1 - v) * h;
  float rim = (rimU < 1 || rimV < 1) ? 0.55f : (v > 1 - 2 / h ? 1.2f : 1.0f);
  switch (band.finish) {
    case TFinish::Grain:
      break;
    case TFinish::Hide:
    case TFinish::Eyes: {
      TCells scale = Voronoi(float(x), float(y) * 1.5f, 64, 16, seed + 30);
      grain *= scale.d2 - scale.d1 < 0.8f ? 0.7f : 1.0f + 0.1f * Cell(int(scale.id), 2, seed);
      c = Mix(Shade(c, 0.8f), Shade(c, 1.15f), v);  // paler underneath
      if (band.finish == TFinish::Eyes) {
        for (float ex : {0.32f, 0.68f}) {
          float dx = (u - ex) * 64, dy = (v - 0.6f) * h;
          float d = dx * dx + dy * dy * 1.5f;
          if (d < 3.5f) return d < 1.2f ? TRgb{255, 250, 160} : TRgb{230, 120, 20};
        }
      }
      break;
    }
    case TFinish::Metal:
      grain = 0.9f + 0.15f * TileNoise(x / 16.0f, float(y), 4, seed + 31);
      if (std::abs(u - 0.5f) * 64 < 0.6f) grain *= 0.7f;                          // a seam
      if (int(u * 64) % 21 == 10 && std::abs(v - 0.5f) * h < 1) grain *= 1.5f;   // rivets
      break;
    case TFinish::Barrel: {
      float across = std::abs(v - 0.6f) * 2;  // lit from above
      grain = (0.9f + 0.1f * TileNoise(x / 16.0f, float(y), 4, seed + 32)) * (1.35f - 0.7f * across);
      if (across < 0.12f) c = Mix(c, TRgb{240, 240, 235}, 0.5f);
      break;
    }
    case TFinish::Crate: {
      bool frame = rimU < 6 || rimV < h * 0.1f + 1;
      float brace = std::min(std::abs(u - v), std::abs(u - (1 - v))) * 64;
      if (frame || brace < 3) {
        c = Shade(c, 0.75f);
      } else if (int(v * h * 2) % 6 == 0) {
        grain *= 0.7f;  // gaps between planks
      }
      break;
    }
    case TFinish::Cross: {
      float du = std::abs(u - 0.5f), dv = std::abs(v - 0.5f);
      if ((du < 0.1f && dv < 0.35f) || (dv < 0.1f && du < 0.35f)) return Shade(TRgb{220, 30, 30}, grain * rim);
      break;
    }
    case TFinish::Stripes:
      if (int((u + v) * 8) % 2 == 0) c = Mix(c, TRgb{30, 28, 25}, 0.8f);
      break;
    case TFinish::Glow: {
      float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
      c = Mix(Mix(c, TRgb{255, 255, 230}, std::max(0.0f, 0.8f - d)), Shade(c, 0.6f), std::max(0.0f, d - 0.8f));
      rim = 1;
      grain = 0.9f + 0.1f * grain;
      break;
    }
    case TFinish::Flesh: {
      TCells vein = Voronoi(float(x), float(y), 64, 8, seed + 33);
      if (vein.d2 - vein.d1 < 1.0f) c = Mix(c, TRgb{60, 5, 10}, 0.7f);
      if (Fbm(float(x), float(y), 64, 8, seed + 34) > 0.62f) c = Mix(c, TRgb{230, 200, 170}, 0.4f);  // fat, bone
      break;
    }
    case TFinish::Wing: {
      float vein = std::min(std::abs(std::fmod(u * 5 + v * 2, 1.0f) - 0.5f), std::abs(v - 0.5f) * 4);
      c = vein < 0.08f ? Shade(c, 0.5f) : Mix(c, TRgb{230, 240, 250}, 0.3f);
      grain = 1;
      break;
    }
  }
  return Shade(c, grain * rim);
}

// A skin of horizontal strips, one per box (the first box's at the bottom).
TImage BandSkin(const std::vector<TBand>& bands, uint32_t seed) {
  int n = int(bands.size());
  float h = 64.0f / n;
  return Paint(64, 64, [=](int x, int y) {
    int band = std::min(n - 1, (63 - y) * n / 64);
    float v = ((63 - y) + 0.5f - band * h) / h;  // 0 at the strip's bottom
    float u = (x + 0.5f) / 64;
    return FinishTexel(bands[band], u, v, h, x, y, seed);
  });
}

struct TModelOut {
  TModelOut(std::string d, std::string n) : dir(std::move(d)), name(std::move(n)) {}
  std::string dir, name;
  std::string manifest;
  int frames = 0;

  void Skin(const TImage& img) {
    std::string file = name + "_skin" + std::to_string(skins++) + ".png";
    Image_SavePng(dir + "/" + file, img);
    manifest += "skin " + file + "\n";
  }
  void Frame(const std::string& frame, const std::string& obj) {
    std::string file = name + "_" + std::to_string(frames++) + ".obj";
    Content_WriteFile(dir + "/" + file, std::span(reinterpret_cast<const uint8_t*>(obj.data()), obj.size()));
    manifest += "frame " + frame + " " + file + "\n";
  }
  void Finish() { Content_WriteFile(dir + "/" + name + ".txt", std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size())); }
  int skins = 0;
};

// The drudge: a hunched walker with long arms.
std::vector<TPart> Drudge(float legswing, float armreach, float hunch) {
  return {
      {0, -7, -14, 4, 4, 10, legswing, 0, -4},           // left leg
      {0, 7, -14, 4, 4, 10, -legswing, 0, -4},           // right leg
      {0, 0, 8, 8, 11, 12, hunch, 0, -4},                // body
      {6 + armreach, -14, 8, 10 + armreach, 3, 3, 0},    // left arm
      {6 + armreach, 14, 8, 10 + armreach, 3, 3, 0},     // right arm
      {4, 0, 26, 6, 6, 6, hunch, 0, -4},                 // head
  };
}

void DrudgeModel(const std::string& dir) {
  TModelOut m{dir, "drudge"};
  m.manifest = "# the drudge: stand 0-3, walk 4-9, claw 10-13, spit 14-16, pain 17-18, death 19-23\nflags 0\n";
  m.Skin(BandSkin({{{90, 70, 50}, TFinish::Hide},
                   {{90, 70, 50}, TFinish::Hide},
                   {{120, 100, 80}, TFinish::Hide},
                   {{150, 90, 60}, TFinish::Hide},
                   {{150, 90, 60}, TFinish::Hide},
                   {{170, 150, 120}, TFinish::Eyes}},
                  21));
  for (int i = 0; i < 4; i++) m.Frame("stand" + std::to_string(i + 1), Obj(Drudge(0, 0, 0.05f * std::sin(i * kPi / 2))));
  for (int i = 0; i < 6; i++) m.Frame("walk" + std::to_string(i + 1), Obj(Drudge(0.5f * std::sin(i * kPi / 3), 0, 0.1f)));
  for (int i = 0; i < 4; i++) m.Frame("claw" + std::to_string(i + 1), Obj(Drudge(0, 6.0f * std::sin((i + 1) * kPi / 5), 0.3f)));
  for (int i = 0; i < 3; i++) m.Frame("spit" + std::to_string(i + 1), Obj(Drudge(0, 0, -0.2f * (i + 1))));
  for (int i = 0; i < 2; i++) m.Frame("pain" + std::to_string(i + 1), Obj(Drudge(0.2f, -4, -0.3f)));
  for (int i = 0; i < 5; i++) m.Frame("death" + std::to_string(i + 1), Obj(Drudge(0, 0, 0), -kPi / 2 * (i + 1) / 5, 0));
  m.Finish();
}

// The gnat: a body with two beating wings and a stinger.
std::vector<TPart> Gnat(float wing, float sting) {
  return {
      {0, 0, 0, 8, 5, 5},
      {6 + sting, 0, -4, 6 + sting, 1.5f, 1.5f},
      {-2, -10, 2, 6, 6, 0.5f, wing, 0, 2},
      {-2, 10, 2, 6, 6, 0.5f, -wing, 0, 2},
  };
}

void GnatModel(const std::string& dir) {
  TModelOut m{dir, "gnat"};
  m.manifest = "# the gnat: hover 0-3, zap 4-6, pain 7, death 8-10\n";
  m.Skin(BandSkin({{{60, 80, 60}, TFinish::Eyes},
                   {{200, 190, 80}, TFinish::Stripes},
                   {{180, 200, 220}, TFinish::Wing},
                   {{180, 200, 220}, TFinish::Wing}},
                  22));
  for (int i = 0; i < 4; i++) m.Frame("hover" + std::to_string(i + 1), Obj(Gnat(0.6f * std::sin(i * kPi / 2), 0)));
  for (int i = 0; i < 3; i++) m.Frame("zap" + std::to_string(i + 1), Obj(Gnat(0.3f, 3.0f * (i + 1))));
  m.Frame("pain1", Obj(Gnat(-0.5f, -2)));
  for (int i = 0; i < 3; i++) m.Frame("death" + std::to_string(i + 1), Obj(Gnat(0.1f, 0), -kPi / 2 * (i + 1) / 3, 0));
  m.Finish();
}

// The eel: a chain of segments that ripple.
std::vector<TPart> Eel(float phase, float jaw) {
  std::vector<TPart> parts;
  for (int i = 0; i < 5; i++) {
    float y = 5 * std::sin(phase + i * 1.1f);
    parts.push_back({16 - i * 8.0f, y, 0, 4.5f, 4 - i * 0.4f, 4 - i * 0.5f});
  }
  parts.push_back({24 + jaw, 0, -2, 4 + jaw, 3, 1.5f});
  return parts;
}

void EelModel(const std::string& dir) {
  TModelOut m{dir, "eel"};
  m.manifest = "# the eel: swim 0-5, bite 6-8, pain 9, death 10-12\n";
  m.Skin(BandSkin({{{40, 90, 80}, TFinish::Eyes},
                   {{50, 100, 90}, TFinish::Hide},
                   {{60, 110, 100}, TFinish::Hide},
                   {{50, 100, 90}, TFinish::Hide},
                   {{40, 90, 80}, TFinish::Hide},
                   {{170, 60, 50}, TFinish::Flesh}},
                  23));
  for (int i = 0; i < 6; i++) m.Frame("swim" + std::to_string(i + 1), Obj(Eel(i * kPi / 3, 0)));
  for (int i = 0; i < 3; i++) m.Frame("bite" + std::to_string(i + 1), Obj(Eel(0, 3.0f * (i + 1))));
  m.Frame("pain1", Obj(Eel(1, -1)));
  for (int i = 0; i < 3; i++) m.Frame("death" + std::to_string(i + 1), Obj(Eel(0.3f * i, 0), kPi * (i + 1) / 3 * 0.3f, 0));
  m.Finish();
}

// A view weapon: a barrel (or two) held low at the right, kicking back in frames 1-4.
void ViewModel(const std::string& dir, const std::string& name, TRgb colour, int barrels, float length, float bore) {
  TModelOut m{dir, name};
  m.manifest = "# idle 0, firing 1-4\n";
  std::vector<TBand> bands(barrels + 2, TBand{colour, TFinish::Barrel});
  bands[0] = {{70, 60, 50}, TFinish::Crate};  // the wooden grip
  bands[1] = {Shade(colour, 0.7f), TFinish::Metal};
  m.Skin(BandSkin(bands, 31));
  for (int f = 0; f < 5; f++) {
    float kick = f == 0 ? 0 : 4.0f * (5 - f) / 4;
    std::vector<TPart> parts = {{2 - kick, 6, -14, 4, 2, 4}, {8 - kick, 6, -10, 8, 3, 3}};
    for (int b = 0; b < barrels; b++)
      parts.push_back({10 + length / 2 - kick, 6.0f + (b - (barrels - 1) * 0.5f) * 2.5f * bore, -8, length / 2, bore, bore});
    m.Frame(f == 0 ? "idle" : "fire" + std::to_string(f), Obj(parts));
  }
  m.Finish();
}

// A still or spinning thing with one frame and several skins.
void Prop(const std::string& dir, const std::string& name, int flags, const std::vector<TPart>& parts,
          const std::vector<std::vector<TBand>>& skins) {
  TModelOut m{dir, name};
  m.manifest = "flags " + std::to_string(flags) + "\n";
  uint32_t seed = 40;
  for (auto& s : skins) m.Skin(BandSkin(s, seed++));
  m.Frame("base", Obj(parts));
  m.Finish();
}

void Models(const std::string& dir) {
  DrudgeModel(dir);
  GnatModel(dir);
  EelModel(dir);
  ViewModel(dir, "v_rivet", {130, 130, 140}, 1, 14, 1.5f);
  ViewModel(dir, "v_twin", {130, 120, 110}, 2, 16, 1.5f);
  ViewModel(dir, "v_needler", {90, 110, 130}, 3, 12, 1.0f);
  ViewModel(dir, "v_storm", {70, 90, 150}, 4, 14, 1.2f);
  ViewModel(dir, "v_lobber", {110, 90, 50}, 1, 10, 3.0f);
  ViewModel(dir, "v_ram", {150, 60, 40}, 1, 18, 3.5f);
  ViewModel(dir, "v_arc", {80, 160, 200}, 2, 12, 2.0f);

  const int kRotate = 8, kRocket = 1, kGrenade = 2, kGib = 4, kTracer = 16;
  using F = TFinish;
  Prop(dir, "needle", kTracer, {{0, 0, 0, 5, 0.6f, 0.6f}}, {{TBand{{200, 200, 210}, F::Barrel}}});
  Prop(dir, "charge", kGrenade, {{0, 0, 0, 4, 4, 4}, {0, 0, 4.5f, 1, 1, 1}},
       {{TBand{{70, 90, 60}, F::Metal}, TBand{{200, 60, 40}, F::Glow}}});
  Prop(dir, "ram", kRocket, {{0, 0, 0, 8, 2, 2}, {9, 0, 0, 1.5f, 1.5f, 1.5f}, {-7, 0, 0, 1.5f, 4, 4}},
       {{TBand{{150, 150, 150}, F::Barrel}, TBand{{200, 60, 40}, F::Grain}, TBand{{90, 90, 90}, F::Metal}}});
  Prop(dir, "slag", kTracer, {{0, 0, 0, 3, 3, 3}}, {{TBand{{250, 160, 40}, F::Glow}}});
  Prop(dir, "gib", kGib, {{0, 0, 0, 3, 2, 2}, {2, 1, 1, 2, 2, 1}},
       {{TBand{{140, 20, 20}, F::Flesh}, TBand{{100, 10, 10}, F::Flesh}}});
  // pickups: crates of health and ammunition, armour, keys, orbs of power, guns on the floor
  auto crate = [](TRgb body, TRgb lid, F mark) { return std::vector<TBand>{{body, F::Crate}, {lid, mark}}; };
  Prop(dir, "crate", kRotate, {{0, 0, 8, 8, 8, 8}, {0, 0, 16.5f, 6, 6, 0.5f}},
       {crate({200, 200, 200}, {230, 230, 225}, F::Cross), crate({220, 200, 60}, {230, 40, 40}, F::Cross),
        crate({120, 120, 130}, {180, 180, 190}, F::Stripes), crate({90, 110, 140}, {140, 160, 200}, F::Stripes),
        crate({120, 80, 40}, {220, 90, 40}, F::Stripes), crate({60, 140, 180}, {120, 220, 250}, F::Stripes)});
  auto same = [](std::vector<TRgb> colours, F finish) {
    std::vector<TBand> bands;
    for (TRgb c : colours) bands.push_back({c, finish});
    return bands;
  };
  Prop(dir, "armor", kRotate, {{0, 0, 14, 4, 12, 10}, {0, -14, 18, 3, 3, 6}, {0, 14, 18, 3, 3, 6}},
       {same({{110, 120, 100}, {90, 100, 80}, {90, 100, 80}}, F::Metal),
        same({{190, 140, 50}, {150, 110, 40}, {150, 110, 40}}, F::Metal),
        same({{200, 60, 40}, {160, 40, 30}, {160, 40, 30}}, F::Metal)});
  auto key = [](TRgb c) { return std::vector<TBand>{{c, F::Glow}, {c, F::Barrel}, {c, F::Metal}}; };
  Prop(dir, "key", kRotate, {{0, 0, 16, 1, 5, 5}, {0, 0, 5, 1, 1.5f, 7}, {0, 3, 1, 1, 2, 1.5f}},
       {key({200, 120, 60}), key({110, 120, 140})});
  auto orb = [](TRgb core, TRgb ring) { return std::vector<TBand>{{core, F::Glow}, {ring, F::Barrel}, {ring, F::Barrel}}; };
  Prop(dir, "orb", kRotate, {{0, 0, 16, 7, 7, 7}, {0, 0, 16, 9, 2, 2}, {0, 0, 16, 2, 9, 2}},
       {orb({90, 90, 120}, {140, 140, 180}), orb({230, 200, 60}, {255, 240, 120}), orb({40, 140, 90}, {90, 200, 140}),
        orb({200, 30, 30}, {255, 90, 60}), orb({240, 120, 20}, {255, 200, 80})});
  std::vector<std::vector<TBand>> guns;
  for (TRgb c : {TRgb{130, 120, 110}, {90, 110, 130}, {70, 90, 150}, {110, 90, 50}, {150, 60, 40}, {80, 160, 200}})
    guns.push_back({{Shade(c, 0.6f), F::Metal}, {c, F::Barrel}});
  Prop(dir, "g_weapon", kRotate, {{0, 0, 6, 6, 3, 4}, {12, 0, 8, 10, 2, 2}}, guns);
}

// --- sounds -------------------------------------------------------------------------

constexpr int kRate = 11025;

struct TVoice {
  float seconds = 0.3f;
  float f0 = 440, f1 = 440;   // pitch sweep (Hz)
  float tone = 1;             // share of the tone against noise
  float square = 0;           // share of the square wave in the tone
  float cutoff = 0.3f;        // noise low-pass (0..1)
  float attack = 0.005f;      // seconds
  float decay = 6;            // exponential decay rate per second
  float vibrato = 0;          // pitch wobble depth (share)
  float wobble = 6;           // wobble rate (Hz)
  float peak = 0.8f;
};

std::vector<float> Synth(const TVoice& v, uint32_t seed) {
  int n = int(v.seconds * kRate);
  std::vector<float> s(n);
  float phase = 0, low = 0;
  uint32_t state = seed;
  for (int i = 0; i < n; i++) {
    float t = float(i) / kRate, u = float(i) / n;
    float f = v.f0 + (v.f1 - v.f0) * u;
    f *= 1 + v.vibrato * std::sin(2 * kPi * v.wobble * t);
    phase += 2 * kPi * f / kRate;
    float sine = std::sin(phase), sq = sine >= 0 ? 1.0f : -1.0f;
    float tone = sine * (1 - v.square) + sq * v.square;
    low += v.cutoff * ((Rand01(state) * 2 - 1) - low);
    float env = std::fmin(1.0f, t / v.attack) * std::exp(-v.decay * t);
    s[i] = (tone * v.tone + low * (1 - v.tone) * 2.5f) * env;
  }
  float m = 0;
  for (float x : s) m = std::fmax(m, std::fabs(x));
  if (m > 0)
    for (float& x : s) x *= v.peak / m;
  // a short fade so nothing clicks at the end
  for (int i = 0; i < std::min(n, 64); i++) s[n - 1 - i] *= i / 64.0f;
  return s;
}

void Mix(std::vector<float>& into, const std::vector<float>& add, float at) {
  size_t start = size_t(at * kRate);
  if (into.size() < start + add.size()) into.resize(start + add.size(), 0);
  for (size_t i = 0; i < add.size(); i++) into[start + i] = std::fmax(-1.0f, std::fmin(1.0f, into[start + i] + add[i]));
}

void WriteWav(const std::string& path, const std::vector<float>& s, bool loop) {
  TSoundClip clip;
  clip.rate = kRate;
  clip.channels = 1;
  clip.samples = s;
  if (loop) clip.loopstart = 0;
  Content_WriteFile(path, Wav_Encode(clip, 16));
}

TVoice Tone(float seconds, float f0, float f1, float decay, float square = 0) {
  TVoice v;
  v.seconds = seconds;
  v.f0 = f0;
  v.f1 = f1;
  v.decay = decay;
  v.square = square;
  return v;
}

TVoice Noise(float seconds, float cutoff, float decay, float tone_share = 0, float pitch = 100) {
  TVoice v;
  v.seconds = seconds;
  v.tone = tone_share;
  v.cutoff = cutoff;
  v.decay = decay;
  v.f0 = v.f1 = pitch;
  return v;
}

TVoice Growl(float seconds, float f0, float f1) {
  TVoice v = Tone(seconds, f0, f1, 2, 0.6f);
  v.tone = 0.6f;
  v.cutoff = 0.2f;
  v.vibrato = 0.15f;
  v.wobble = 18;
  v.attack = 0.03f;
  return v;
}

void Sounds(const std::string& dir) {
  uint32_t seed = 100;
  auto one = [&](const std::string& name, const TVoice& v) { WriteWav(dir + "/" + name, Synth(v, seed++), false); };
  auto two = [&](const std::string& name, const TVoice& a, const TVoice& b, float at) {
    std::vector<float> s = Synth(a, seed++);
    Mix(s, Synth(b, seed++), at);
    WriteWav(dir + "/" + name, s, false);
  };
  // the player
  one("player/jump.wav", Tone(0.18f, 180, 260, 10, 0.3f));
  one("player/land.wav", Noise(0.15f, 0.15f, 25));
  one("player/land_hard.wav", Noise(0.3f, 0.2f, 12, 0.3f, 70));
  one("player/pain1.wav", Growl(0.3f, 300, 220));
  one("player/pain2.wav", Growl(0.35f, 260, 180));
  one("player/death.wav", Growl(0.9f, 280, 90));
  one("player/gasp.wav", Noise(0.5f, 0.5f, 4, 0.2f, 500));
  one("player/drown.wav", Growl(0.4f, 200, 120));
  one("player/burn.wav", Noise(0.5f, 0.7f, 5));
  // items
  two("items/health.wav", Tone(0.12f, 660, 660, 8), Tone(0.2f, 990, 990, 8), 0.08f);
  two("items/megahealth.wav", Tone(0.2f, 440, 880, 4), Tone(0.4f, 880, 1320, 4), 0.15f);
  one("items/armor.wav", Noise(0.35f, 0.6f, 8, 0.5f, 220));
  one("items/ammo.wav", Noise(0.2f, 0.4f, 15, 0.3f, 300));
  two("items/weapon.wav", Noise(0.15f, 0.5f, 15, 0.2f, 200), Tone(0.3f, 400, 600, 6, 0.4f), 0.1f);
  two("items/key.wav", Tone(0.15f, 1200, 1200, 10), Tone(0.25f, 1600, 1600, 8), 0.1f);
  one("items/power.wav", Tone(1.0f, 200, 900, 2, 0.2f));
  one("items/power_out.wav", Tone(0.6f, 600, 200, 3, 0.2f));
  one("items/aegis_hit.wav", Tone(0.3f, 1500, 1400, 8, 0.5f));
  one("items/respawn.wav", Tone(0.4f, 300, 1000, 5));
  // weapons
  one("weapons/rivet.wav", Noise(0.3f, 0.5f, 14, 0.2f, 120));
  one("weapons/twinrivet.wav", Noise(0.45f, 0.45f, 9, 0.25f, 90));
  one("weapons/needle.wav", Noise(0.12f, 0.8f, 30, 0.4f, 900));
  one("weapons/lob.wav", Noise(0.3f, 0.2f, 10, 0.5f, 140));
  one("weapons/bounce.wav", Tone(0.12f, 500, 420, 20, 0.5f));
  one("weapons/ram.wav", Noise(0.6f, 0.25f, 4, 0.2f, 80));
  one("weapons/arc.wav", [] {
    TVoice v = Tone(0.6f, 120, 110, 1.5f, 0.8f);
    v.tone = 0.5f;
    v.cutoff = 0.9f;
    v.vibrato = 0.3f;
    v.wobble = 40;
    return v;
  }());
  one("weapons/empty.wav", Tone(0.05f, 2000, 1800, 60, 1));
  // doors, buttons, lifts, triggers
  one("doors/move.wav", [] {
    TVoice v = Noise(1.0f, 0.08f, 0.5f, 0.3f, 60);
    v.attack = 0.1f;
    return v;
  }());
  one("doors/stop.wav", Noise(0.3f, 0.15f, 12, 0.4f, 70));
  one("doors/locked.wav", Tone(0.3f, 180, 170, 6, 1));
  one("doors/secret.wav", [] {
    TVoice v = Noise(1.2f, 0.05f, 0.6f, 0.2f, 45);
    v.attack = 0.2f;
    return v;
  }());
  one("buttons/press.wav", Noise(0.15f, 0.5f, 25, 0.5f, 800));
  one("plats/move.wav", [] {
    TVoice v = Tone(1.0f, 90, 90, 0.3f, 0.5f);
    v.tone = 0.6f;
    v.attack = 0.1f;
    return v;
  }());
  one("plats/stop.wav", Noise(0.25f, 0.2f, 15, 0.4f, 90));
  two("misc/trigger.wav", Tone(0.1f, 880, 880, 10), Tone(0.15f, 660, 660, 10), 0.08f);
  two("misc/secret.wav", Tone(0.3f, 523, 523, 3), Tone(0.5f, 784, 784, 3), 0.2f);
  one("misc/teleport.wav", [] {
    TVoice v = Tone(0.8f, 200, 1600, 2, 0.3f);
    v.vibrato = 0.1f;
    v.wobble = 12;
    return v;
  }());
  one("misc/gib.wav", Noise(0.4f, 0.3f, 8, 0.1f, 60));
  // the drudge
  one("drudge/idle.wav", Growl(0.8f, 90, 80));
  one("drudge/sight.wav", Growl(0.6f, 140, 100));
  one("drudge/pain.wav", Growl(0.3f, 180, 130));
  one("drudge/death.wav", Growl(1.0f, 150, 50));
  one("drudge/claw.wav", Noise(0.25f, 0.7f, 12));
  one("drudge/spit.wav", Noise(0.3f, 0.3f, 8, 0.4f, 250));
  // the gnat
  one("gnat/buzz.wav", [] {
    TVoice v = Tone(0.6f, 240, 260, 2, 1);
    v.vibrato = 0.05f;
    v.wobble = 30;
    return v;
  }());
  one("gnat/sight.wav", Tone(0.4f, 500, 900, 4, 0.8f));
  one("gnat/pain.wav", Tone(0.2f, 900, 600, 10, 0.8f));
  one("gnat/death.wav", Tone(0.6f, 800, 150, 3, 0.8f));
  one("gnat/zap.wav", Noise(0.3f, 0.9f, 10, 0.6f, 1400));
  // the eel
  one("eel/sight.wav", Noise(0.5f, 0.1f, 3, 0.4f, 110));
  one("eel/pain.wav", Noise(0.3f, 0.2f, 10, 0.4f, 200));
  one("eel/death.wav", Noise(0.8f, 0.1f, 3, 0.5f, 80));
  one("eel/bite.wav", Noise(0.15f, 0.6f, 25, 0.3f, 300));
  // a looping electrical hum
  {
    TVoice v = Tone(2.0f, 60, 60, 0, 0.4f);
    v.tone = 0.9f;
    v.attack = 0.0001f;
    std::vector<float> s = Synth(v, seed++);
    for (float& x : s) x *= 0.6f;
    WriteWav(dir + "/ambience/hum1.wav", s, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kovdemoart OUTDIR STAGE\n");
    return 2;
  }
  std::string out = argv[1];
  try {
    Content_MakeDirs(out + "/models");
    Content_MakeDirs(out + "/textures");
    Textures(out + "/textures");
    Models(out + "/models");
    Sounds(std::string(argv[2]) + "/sound");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovdemoart: %s\n", e.what());
    return 1;
  }
  return 0;
}
