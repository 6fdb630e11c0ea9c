// kovmdl: Wavefront OBJ frames and skin images to an alias model.
#include "common/cli.h"
#include "common/manifest.h"

static const char* kUsage =
    "usage: kovmdl MODEL.txt OUT.mdl [--palette PAL.lmp]\n"
    "  MODEL.txt lists, one per line:\n"
    "    skin FILE.png | skingroup INTERVAL FILE.png...\n"
    "    frame NAME FILE.obj | group INTERVAL [NAME=]FILE.obj...\n"
    "    flags N, sync random|synchronised, eye X Y Z, up z|y, scale F\n"
    "  Every frame has the first frame's positions and faces; OBJ faces are\n"
    "  counter-clockwise seen from outside.\n";

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovmdl", kUsage, [](std::vector<std::string>& args) {
    TPalette pal = Tool_Palette(args);
    // Comes after Tool_Palette has looked for its option, and before the count, which expects just
    // the two file names.
    Tool_NoMoreOptions(args);
    if (args.size() != 2) throw TUsage("expected MODEL.txt OUT.mdl");
    // The model is read and encoded before the write is called, so an exception on the way leaves
    // OUT.mdl untouched.
    Content_WriteFile(args[1], Alias_Encode(Manifest_AliasModel(args[0], pal)));
  });
}
