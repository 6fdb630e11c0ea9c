// kovspr: images to a sprite.
#include "common/cli.h"
#include "common/manifest.h"

// Loads the palette, builds the sprite in memory from the manifest and that palette, then encodes
// it and writes one file.
static const char* kUsage =
    "usage: kovspr SPRITE.txt OUT.spr [--palette PAL.lmp]\n"
    "  SPRITE.txt lists, one per line:\n"
    "    type upright|facing-upright|parallel|oriented|parallel-oriented\n"
    "    sync random|synchronised, beam LENGTH\n"
    "    frame FILE.png|.jpg [ORIGINX ORIGINY]   (default: the image centred on the origin)\n"
    "    group SECONDS FILE.png...          (each member shown SECONDS)\n"
    "  Alpha below 128 is see-through.\n";

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovspr", kUsage, [](std::vector<std::string>& args) {
    TPalette pal = Tool_Palette(args);
    // Has to follow Tool_Palette, which handles the one option this tool knows.
    Tool_NoMoreOptions(args);
    if (args.size() != 2) throw TUsage("expected SPRITE.txt OUT.spr");
    TSpriteModel sprite = Manifest_Sprite(args[0], pal);
    // The encoded bytes exist before Content_WriteFile starts, so an exception from Sprite_Encode
    // leaves OUT.spr as it was.
    Content_WriteFile(args[1], Content_InFile(args[0], [&] { return Sprite_Encode(sprite); }));
  });
}
