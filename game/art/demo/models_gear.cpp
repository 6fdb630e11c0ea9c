// The demo game's gear: the weapons in view, pickups and projectiles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {
namespace {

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

}  // namespace

void Models_Gear(const std::string& dir) {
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

}  // namespace demoart
