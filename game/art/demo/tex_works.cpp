// Textures of the flooded works: damp brick and concrete greened by algae,
// glazed basin tiles, silt, painted pump casings, rusted plates and grates,
// murky water, slime and a grey rain sky.
#include <string>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

namespace {

// Algae and damp: a green-brown film over `c` where the noise is high.
TRgb Damp(TRgb c, int x, int y, uint32_t seed, float amount) {
  float n = Fbm(float(x), float(y), 64, 4, seed);
  float t = std::clamp((n - 0.45f) * 2.5f, 0.0f, 1.0f) * amount;
  return Mix(c, Shade(TRgb{60, 85, 40}, 0.6f + 0.5f * n), t);
}

TImage WorksSky() {
  TImage img = Paint(256, 128, [](int x, int y) {
    if (x < 128) {
      float n = Fbm(float(x), float(y), 128, 4, 301, 4), fine = Fbm(float(x), float(y), 128, 16, 302, 3);
      TRgb dark{70, 76, 82}, lit{150, 158, 165};
      return Shade(Mix(dark, lit, std::clamp((n - 0.5f) * 4, 0.0f, 1.0f)), 0.85f + 0.3f * fine);
    }
    float n = Fbm(float(x - 128), float(y), 128, 2, 303, 5);
    float streak = Fbm(float(x - 128), float(y) * 3, 128, 8, 304, 3);
    TRgb low{48, 56, 66}, high{118, 128, 138};
    return Mix(low, high, std::clamp(n * 1.2f - 0.1f + (streak - 0.5f) * 0.25f, 0.0f, 1.0f));
  });
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      if (Fbm(float(x), float(y), 128, 4, 301, 4) < 0.5f) img.At(x, y)[3] = 0;
  return img;
}

}  // namespace

void Textures_Works(const std::string& dir) {
  auto save = [&](const std::string& name, const TImage& img) { Image_SavePng(dir + "/" + name + ".png", img); };

  // Damp brick, greened where the water stood.
  TImage brick = Bricks({112, 92, 78}, {58, 62, 55}, 16, 8, 201);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      uint8_t* p = brick.At(x, y);
      TRgb c = Damp(TRgb{float(p[0]), float(p[1]), float(p[2])}, x, y, 202, 0.7f);
      Put(brick, x, y, c);
    }
  save("works_brick", brick);

  // Concrete: cast in courses with a form line every 32 texels and water stains running down.
  save("works_conc", Paint(64, 64, [](int x, int y) {
         float f = Grain(x, y, 203, 64) * (0.9f + 0.2f * Fbm(float(x), float(y), 64, 8, 204));
         if (y % 32 == 0) f *= 0.6f;
         if (y % 32 == 1) f *= 1.15f;
         float streak = TileNoise(x / 3.0f, y / 24.0f, 21, 205);
         if (streak > 0.7f) f *= 1 - (streak - 0.7f) * 1.2f;
         return Damp(Shade(TRgb{118, 116, 106}, f), x, y, 206, 0.45f);
       }));

  // Floor: big worn flagstones, wet and dark in the joints.
  save("works_floor", Paint(64, 64, [](int x, int y) {
         int tx = x % 32, ty = y % 32;
         float f = Grain(x, y, 207, 64) * Bevel(tx, ty, 32, 32, 1) * (0.85f + 0.3f * Cell(x / 32, y / 32, 207));
         if (tx == 0 || ty == 0) f *= 0.4f;
         TRgb c = Mix(TRgb{84, 86, 78}, TRgb{104, 100, 88}, Fbm(float(x), float(y), 64, 2, 208));
         return Damp(Shade(c, f), x, y, 209, 0.35f);
       }));

  // Ceiling: dark concrete panels between beams.
  save("works_ceil", Paint(64, 64, [](int x, int y) {
         int px = x % 64, py = y % 32;
         float f = Grain(x, y, 210, 64) * Bevel(px, py, 64, 32, 2);
         if (py < 4) f *= 0.55f;
         return Damp(Shade(TRgb{80, 82, 80}, f), x, y, 211, 0.3f);
       }));

  // Glazed tiles of the basins, pale green, crazed and stained.
  save("works_tile", Paint(64, 64, [](int x, int y) {
         int tx = x % 16, ty = y % 16;
         if (tx == 0 || ty == 0) return Shade(TRgb{60, 64, 58}, Grain(x, y, 212, 64));
         float f = Bevel(tx - 1, ty - 1, 15, 15, 1) * (0.9f + 0.2f * Cell(x / 16, y / 16, 213));
         TCells c = Voronoi(float(x), float(y), 64, 8, 214);
         if (c.d2 - c.d1 < 0.6f) f *= 0.8f;  // crazing in the glaze
         return Damp(Shade(TRgb{150, 170, 150}, f), x, y, 215, 0.6f);
       }));

  // Silt on the basins' floors.
  save("works_silt", Paint(64, 64, [](int x, int y) {
         float n = Fbm(float(x), float(y), 64, 4, 216);
         TCells c = Voronoi(float(x), float(y), 64, 6, 217);
         TRgb mud = Mix(TRgb{58, 56, 38}, TRgb{96, 92, 62}, n);
         if (c.d1 < 2.0f) mud = Shade(mud, 1.2f);  // pebbles
         return Shade(mud, Grain(x, y, 218, 64));
       }));

  save("works_plate", Plates({92, 104, 98}, 219, true, 0.45f));
  save("works_rust", Plates({128, 76, 44}, 220, false, 0.9f));
  save("works_grate", Grate({118, 120, 104}, 221));

  // Trim: a dark riveted band with a ridge along it.
  save("works_trim", Paint(64, 64, [](int x, int y) {
         int ry = y % 16;
         float f = Grain(x, y, 222, 64) * Bevel(x % 64, ry, 64, 16, 2);
         if (ry == 7) f *= 1.3f;
         if (ry == 8) f *= 0.6f;
         if (x % 16 == 8 && (ry == 3 || ry == 12)) f = 1.6f;
         return Shade(TRgb{78, 80, 72}, f);
       }));

  // The pumps' casings: green paint flaking off the iron, ribs along them.
  save("works_pump", Paint(64, 64, [](int x, int y) {
         float f = Grain(x, y, 223, 64) * ((x % 16 < 3) ? 0.7f : (x % 16 == 3 ? 1.25f : 1.0f));
         float flake = Fbm(float(x), float(y), 64, 8, 224);
         TRgb c = flake > 0.62f ? TRgb{110, 66, 40} : TRgb{72, 88, 62};
         if (y % 32 < 2) c = TRgb{50, 50, 46};
         return Shade(c, f);
       }));

  // Lamp: a caged bulb glowing behind a grille.
  save("works_lamp", Paint(32, 32, [](int x, int y) {
         if (x < 2 || y < 2 || x > 29 || y > 29) return Shade(TRgb{70, 72, 66}, Bevel(x, y, 32, 32));
         if (x % 8 == 4 || y % 8 == 4) return TRgb{90, 88, 70};
         float dx = (x - 15.5f) / 14, dy = (y - 15.5f) / 14;
         return Mix(TRgb{255, 250, 210}, TRgb{230, 200, 120}, std::min(1.0f, dx * dx + dy * dy));
       }));

  // Step: a chequered iron tread with a worn yellow nosing.
  save("works_step", Paint(64, 64, [](int x, int y) {
         int ry = y % 16;
         float f = Grain(x, y, 225, 64);
         if (ry < 3) return Shade(TRgb{170, 150, 70}, f * (ry == 0 ? 1.25f : 1.0f));
         if (ry == 3) return Shade(TRgb{50, 48, 40}, f);
         bool stud = ((x / 4 + y / 4) % 2 == 0) && (x % 4 < 2);
         return Shade(TRgb{96, 98, 90}, f * (stud ? 1.2f : 0.85f));
       }));

  // Door: a steel slab with hazard stripes across its foot and head.
  save("works_door", Paint(64, 64, [](int x, int y) {
         float f = Grain(x, y, 226, 64) * Bevel(x % 32, y, 32, 64, 2);
         if (y < 8 || y >= 56) {
           bool yellow = ((x + y) / 8) % 2 == 0;
           return Shade(yellow ? TRgb{190, 160, 40} : TRgb{40, 38, 34}, f);
         }
         return Shade(TRgb{96, 104, 100}, f * (0.95f + 0.1f * TileNoise(x * 1.0f, y / 16.0f, 64, 227)));
       }));

  save("*works_water", Water({10, 26, 26}, {30, 58, 52}, 228));
  save("*works_slime", Slime({36, 62, 12}, {130, 165, 36}, 229));
  save("skyworks", WorksSky());
}

}  // namespace demoart
