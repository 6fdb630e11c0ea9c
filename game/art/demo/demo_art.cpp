// kovdemoart: the demo game's own art sources: monster, weapon, item and
// projectile meshes (OBJ frames of boxes) with their skins, the map textures,
// and the synthesized sounds of the program. The build turns them into game
// files with kovmdl, kovsnd and kovmap.
//   kovdemoart OUTDIR STAGE   writes OUTDIR/models and OUTDIR/textures (sources
//   for the tools) and the sounds, ready for the engine, into STAGE/sound
#include <cstdio>
#include <exception>
#include <string>

#include "common/bytes.h"
#include "demo_art.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kovdemoart OUTDIR STAGE\n");
    return 2;
  }
  std::string out = argv[1];
  try {
    Content_MakeDirs(out + "/models");
    Content_MakeDirs(out + "/textures");
    demoart::Textures(out + "/textures");
    demoart::Models(out + "/models");
    demoart::Sounds(std::string(argv[2]) + "/sound");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovdemoart: %s\n", e.what());
    return 1;
  }
  return 0;
}
