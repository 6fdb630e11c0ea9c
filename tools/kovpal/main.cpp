// kovpal: writes the game palette and colour map.
#include <cstdio>

#include "common/cli.h"

static const char* kUsage =
    "usage: kovpal OUTDIR [--preview FILE.png]\n"
    "  writes OUTDIR/gfx/palette.lmp (768 bytes) and OUTDIR/gfx/colormap.lmp (64 x 256)\n"
    "  --preview  also writes the palette as 16 x 16 swatches with the colour map below\n";

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovpal", kUsage, [](std::vector<std::string>& args) {
    std::string preview = Tool_Option(args, "--preview");
    Tool_NoMoreOptions(args);
    if (args.size() != 1) throw TUsage("one output folder expected");
    TPalette pal = Pal_GamePalette();
    std::vector<uint8_t> map = Pal_BuildColormap(pal);
    // Both game files are written before the preview is drawn, so a preview that can't be saved
    // doesn't cost them.
    Content_WriteFile(args[0] + "/gfx/palette.lmp", Pal_ToBytes(pal));
    Content_WriteFile(args[0] + "/gfx/colormap.lmp", map);
    if (!preview.empty()) {
      // The upper 256 rows hold the swatches; the lower 128 hold the 64 colour map rows, each
      // drawn two pixels high.
      TImage img(256, 256 + 128);
      for (int i = 0; i < 256; i++)
        for (int y = 0; y < 16; y++)
          for (int x = 0; x < 16; x++) {
            // Entry 18 is column 2 of row 1, so its swatch starts at x 32, y 16.
            uint8_t* p = img.At((i % 16) * 16 + x, (i / 16) * 16 + y);
            p[0] = pal[i].r, p[1] = pal[i].g, p[2] = pal[i].b, p[3] = 255;
          }
      for (int row = 0; row < 64; row++)
        for (int i = 0; i < 256; i++)
          for (int y = 0; y < 2; y++) {
            // The map holds palette indices, 256 to a row, so a colour takes two lookups: row 3
            // starts at index 768 and is drawn at y 262 and 263.
            const TRGB& c = pal[map[row * 256 + i]];
            uint8_t* p = img.At(i, 256 + row * 2 + y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
          }
      Image_SavePng(preview, img);
    }
  });
}
