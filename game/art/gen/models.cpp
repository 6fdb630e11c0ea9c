// Meshes (OBJ, one per frame), skins and descriptions for the beams, the
// torches and the explosion sprite (the player and the other models are
// kovdemoart's).
#include <cmath>
#include <cstdio>
#include <functional>

#include "art.h"
#include "common/bytes.h"

namespace {

struct TBox {
  float cx, cy, cz, sx, sy, sz;  // centre and half sizes
  float u0, v0, u1, v1;          // skin region (0..1, v up)
  float pitch = 0;               // rotation about y through the top of the box
};

// Appends a box to OBJ text; vertices after `base`. Faces counter-clockwise
// from outside.
struct TObjWriter {
  std::string text;
  int positions = 0, uvs = 0;

  void Box(const TBox& b) {
    float c = std::cos(b.pitch), s = std::sin(b.pitch);
    for (int i = 0; i < 8; i++) {
      float x = (i & 1 ? 1 : -1) * b.sx, y = (i & 2 ? 1 : -1) * b.sy, z = (i & 4 ? 1 : -1) * b.sz;
      // Rotate about the y axis through the box's top (a swinging limb).
      float zt = z - b.sz;
      float rx = x * c + zt * s, rz = -x * s + zt * c + b.sz;
      char line[160];
      std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", b.cx + rx, b.cy + y, b.cz + rz);
      text += line;
    }
    char line[160];
    const float us[4][2] = {{b.u0, b.v0}, {b.u1, b.v0}, {b.u1, b.v1}, {b.u0, b.v1}};
    for (auto& uv : us) {
      std::snprintf(line, sizeof line, "vt %.4f %.4f\n", uv[0], uv[1]);
      text += line;
    }
    // Corners of each side, counter-clockwise seen from outside, and their
    // texture corners: on the four upright sides the region stands upright
    // (its top at the box's top) and reads left to right from outside, so
    // boots, belts and faces come out the right way round.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const int corners[6][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
    for (int k = 0; k < 6; k++) {
      const int *f = faces[k], *t = corners[k];
      std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d %d/%d\n", positions + f[0] + 1, uvs + t[0] + 1,
                    positions + f[1] + 1, uvs + t[1] + 1, positions + f[2] + 1, uvs + t[2] + 1, positions + f[3] + 1,
                    uvs + t[3] + 1);
      text += line;
    }
    positions += 8;
    uvs += 4;
  }
};

void Save(const std::string& path, const std::string& text) {
  Content_WriteFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Palette-exact colours, so that skins keep the ranges they are painted in.
TColor Pal(int index) {
  static const TPalette pal = Pal_GamePalette();
  return Rgb(pal[index].r, pal[index].g, pal[index].b);
}

// A beam segment 30 units long along +x: `zig` > 0 makes a jagged bolt.
void Beam(const std::string& dir, const std::string& name, int core, int glow, float zig, int frames, uint32_t seed) {
  TCanvas skin(32, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 32; x++) {
      float d = std::fabs(y - 3.5f) / 4.0f;
      int step = std::clamp(int(15 - d * 10 - Noise2(x / 2.0f, y, seed) * 3), 0, 15);
      skin.Set(x, y, Pal((d < 0.35f ? core : glow) + step));
    }
  Image_SavePng(dir + "/" + name + "_skin.png", skin.ToImage());
  std::string manifest = "skin " + name + "_skin.png\nsync random\ngroup 0.1";
  for (int f = 0; f < frames; f++) {
    TObjWriter w;
    float y0 = 0, z0 = 0;
    for (int k = 0; k < 3; k++) {
      float y1 = k == 2 ? 0 : zig * (Noise2(k * 3.1f, f * 1.7f, seed) * 2 - 1);
      float z1 = k == 2 ? 0 : zig * (Noise2(k * 2.3f + 9, f * 1.3f, seed) * 2 - 1);
      float x0 = k * 10.0f, len = 10.0f;
      float dy = y1 - y0, dz = z1 - z0;
      TBox b{x0 + len / 2, (y0 + y1) / 2, (z0 + z1) / 2, len / 2 + 0.5f, 1.2f, 1.2f, 0, 0, 1, 1};
      b.pitch = 0;
      (void)dy;
      (void)dz;
      w.Box(b);
      y0 = y1;
      z0 = z1;
    }
    std::string file = name + "_" + std::to_string(f + 1) + ".obj";
    Save(dir + "/" + file, w.text);
    manifest += " " + name + std::to_string(f + 1) + "=" + file;
  }
  Save(dir + "/" + name + ".txt", manifest + "\n");
}

// A flame: a tapering column that flickers over a group of poses.
void Flame(const std::string& dir, const std::string& name, float height) {
  TCanvas skin(16, 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 16; x++) skin.Set(x, y, Pal(224 + std::clamp(15 - y / 2 + int(Noise2(x, y / 3.0f, 3) * 3), 0, 15)));
  Image_SavePng(dir + "/" + name + "_skin.png", skin.ToImage());
  std::string manifest = "skin " + name + "_skin.png\nsync random\ngroup 0.1";
  for (int f = 0; f < 4; f++) {
    TObjWriter w;
    for (int k = 0; k < 3; k++) {
      float s = (3 - k) * 1.6f * (1 + 0.15f * std::sin(f * 1.6f + k));
      w.Box({0.6f * std::sin(f + k * 2.0f), 0.6f * std::cos(f * 1.3f + k), k * height / 3 + height / 6, s, s, height / 6, 0, 0,
             1, 1});
    }
    std::string file = name + "_" + std::to_string(f + 1) + ".obj";
    Save(dir + "/" + file, w.text);
    manifest += " " + name + std::to_string(f + 1) + "=" + file;
  }
  Save(dir + "/" + name + ".txt", manifest + "\n");
}

// An explosion sprite: a fireball that grows, brightens and fades.
void Blast(const std::string& dir) {
  std::string manifest = "type parallel\ngroup 0.1";
  for (int f = 0; f < 6; f++) {
    TCanvas cv(32, 32);
    float r = 6 + f * 2.0f;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        float d = std::hypot(x + 0.5f - 16, y + 0.5f - 16) / r;
        float n = Fbm(x / 4.0f, y / 4.0f + f, 3, 17);
        float heat = (1 - d) * 1.4f + (n - 0.5f) * 0.8f - f * 0.12f;
        if (heat <= 0.05f) continue;
        cv.Set(x, y, Pal(224 + std::clamp(int(heat * 15), 0, 15)));
      }
    std::string file = "s_blast_" + std::to_string(f + 1) + ".png";
    Image_SavePng(dir + "/" + file, cv.ToImage());
    manifest += " " + file;
  }
  Save(dir + "/s_blast.txt", manifest + "\n");
}

}  // namespace

void Art_Models(const std::string& root) {
  std::string dir = root + "/models";
  Content_MakeDirs(dir);
  Beam(dir, "bolt", 240, 240, 3.5f, 4, 1);
  Beam(dir, "bolt2", 240, 240, 5.0f, 4, 2);
  Beam(dir, "bolt3", 240, 224, 6.0f, 4, 3);
  Beam(dir, "beam", 224, 64, 0.0f, 1, 4);
  Flame(dir, "flame", 12);
  Flame(dir, "flame2", 24);
  Blast(dir);
}
