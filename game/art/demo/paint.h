// The demo art's painting kit: a small deterministic noise, colours, and the
// tiling texture makers that every theme builds on.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/image.h"

namespace demoart {

inline constexpr float kPi = 3.14159265f;

// --- a small deterministic noise ----------------------------------------------------

inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

inline float Rand01(uint32_t& state) {
  state = Hash(state + 0x9e3779b9);
  return (state & 0xffffff) / float(0xffffff);
}

inline float Cell(int x, int y, uint32_t seed) { return (Hash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed) & 1023) / 1023.0f; }

// Value noise that wraps every `period` cells, so textures tile.
inline float TileNoise(float x, float y, int period, uint32_t seed) {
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

inline TRgb Shade(TRgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }

inline void Put(TImage& img, int x, int y, TRgb c) {
  uint8_t* p = img.At(x, y);
  auto clamp = [](float v) { return uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v)))); };
  p[0] = clamp(c.r);
  p[1] = clamp(c.g);
  p[2] = clamp(c.b);
  p[3] = 255;
}

// Fills an image from a function of the pixel.
inline TImage Paint(int w, int h, const std::function<TRgb(int, int)>& f) {
  TImage img(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) Put(img, x, y, f(x, y));
  return img;
}

// --- textures ---------------------------------------------------------------------

inline float Grain(int x, int y, uint32_t seed, int size) {
  return 0.75f + 0.35f * TileNoise(x / 8.0f, y / 8.0f, size / 8, seed) + 0.1f * TileNoise(x / 2.0f, y / 2.0f, size / 2, seed + 1);
}

// Several octaves of tiling noise (0..1): `cells` across the tile at the coarsest.
inline float Fbm(float x, float y, int size, int cells, uint32_t seed, int octaves = 4) {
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
inline float Bevel(int x, int y, int w, int h, int width = 2) {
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
inline TCells Voronoi(float x, float y, int size, int cells, uint32_t seed) {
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

inline TRgb Mix(TRgb a, TRgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

inline TImage Bricks(TRgb base, TRgb mortar, int bw, int bh, uint32_t seed) {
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

inline TImage Plates(TRgb base, uint32_t seed, bool rivets, float rust = 0) {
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

inline TImage Grate(TRgb base, uint32_t seed) {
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
inline TImage Water(TRgb deep, TRgb crest, uint32_t seed) {
  return Paint(64, 64, [=](int x, int y) {
    float warp = Fbm(float(x), float(y), 64, 4, seed) * 6.0f;
    float w1 = std::sin((x + warp) * 2 * kPi / 32), w2 = std::sin((y - warp) * 2 * kPi / 16 + w1);
    float n = 0.5f + 0.25f * w1 * w2 + 0.25f * (Fbm(float(x), float(y), 64, 8, seed + 1) - 0.5f) * 2;
    float shine = std::pow(std::max(0.0f, n), 6.0f);
    return Mix(Mix(deep, crest, n * 0.8f), TRgb{210, 230, 240}, shine * 0.6f);
  });
}

// Slime: a thick green scum with bubbles.
inline TImage Slime(TRgb dark, TRgb light, uint32_t seed) {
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
inline TImage Lava(TRgb crust, TRgb melt, uint32_t seed) {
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
inline TImage Sky() {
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
inline TImage ButtonFace(TRgb lamp, float glow) {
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


}  // namespace demoart
