// The map reader on arbitrary bytes: a file either loads or is refused with a
// message. A map that loads is also walked: leaves, visibility rows, point
// contents and traces in every hull must stay in bounds and end.
#include <cstdint>
#include <cstdlib>

#include "common.h"
#include "model.h"
#include "world.h"
#include "zone.h"

namespace {

void Setup() {
  static const char* args[] = {" "};
  COM_SetArguments(1, args);
  constexpr int kSize = 256 << 20;
  Memory_Init(std::aligned_alloc(16, kSize), kSize);
}

void Walk(TModel* m) {
  const float points[][3] = {{0, 0, 0}, {128, 128, 24}, {-100, 50, 300}, {1e5f, -1e5f, 3}};
  for (const auto& p : points) {
    TLeaf* leaf = Mod_PointInLeaf(p, m);
    Mod_LeafVisibility(leaf, m);
    for (int h = 0; h < 3; h++) {
      const THull* hull = &m->hulls[h];
      SV_HullPointContents(hull, hull->firstclipnode, p);
      float end[3] = {p[0] + 300, p[1] - 200, p[2] - 100};
      SV_TraceHull(hull, vec3_origin, p, end);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > (1 << 22)) return 0;
  int mark = Hunk_GetLowMark();
  TModel* m = Mod_LookupName("maps/fuzz.bsp");
  if (Mod_LoadFromMemory(m, data, int(size), nullptr) && m->type == mod_brush && m->collidable) Walk(m);
  Hunk_FreeToLowMark(mark);
  return 0;
}
