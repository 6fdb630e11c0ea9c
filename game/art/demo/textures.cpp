// The demo game's map textures: the shared set, then each theme's own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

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

  Textures_Halls(dir);
  Textures_Works(dir);
  Textures_Furnace(dir);
}


}  // namespace demoart
