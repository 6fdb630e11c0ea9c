// kovmdl: Wavefront OBJ frames and skin images to an alias model.
#include "common/cli.h"
#include "common/manifest.h"

// Takes the palette from the options, reads the manifest into a model in memory, then encodes that
// and writes the result as one file.
static const char* kUsage =
    "usage: kovmdl MODEL.txt OUT.mdl [--palette PAL.lmp]\n"
    "  MODEL.txt lists, one per line:\n"
    "    skin FILE.png|FILE.jpg | skingroup INTERVAL FILE...\n"
    "    frame NAME FILE.obj | group INTERVAL [NAME=]FILE.obj...\n"
    "    flags N, sync random|synchronised, eye X Y Z, up z|y, scale F\n"
    "  Every frame has the first frame's positions and faces; OBJ faces are\n"
    "  counter-clockwise seen from outside. Without a skin line, the first mesh's\n"
    "  material image (map_Kd) is the skin.\n";

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovmdl", kUsage, [](std::vector<std::string>& args) {
    // Options come out of args first, so the count below sees only the two paths.
    TPalette pal = Tool_Palette(args);
    Tool_NoMoreOptions(args);
    if (args.size() != 2) throw TUsage("expected MODEL.txt OUT.mdl");
    TAliasModel model = Manifest_AliasModel(args[0], pal);
    // Encoding runs while the arguments are evaluated, so if it throws, OUT.mdl is not touched.
    Content_WriteFile(args[1], Content_InFile(args[0], [&] { return Alias_Encode(model); }));
  });
}
