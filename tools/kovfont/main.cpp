// kovfont: rasterizes the console font "conchars".
#include "common/cli.h"
#include "common/conchars.h"
#include "common/font.h"

// Builds the console font sheet from a font file, writes its palette indices with no header, and
// can save the same sheet as a PNG preview.
static const char* kUsage =
    "usage: kovfont OUT.lmp [--font FONT.ttf] [--preview FILE.png]\n"
    "  writes the 128 x 128 console font as raw palette indices (16384 bytes, no header),\n"
    "  the form of the \"conchars\" lump; index 0 is see-through\n";

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovfont", kUsage, [](std::vector<std::string>& args) {
    std::string font = Tool_Option(args, "--font", Font_DefaultPath(true, true));
    std::string preview = Tool_Option(args, "--preview");
    TPalette pal = Tool_Palette(args);
    Tool_NoMoreOptions(args);
    // Counted after the options are taken out of args, so only the output path may remain.
    if (args.size() != 1) throw TUsage("one output file expected");
    TIndexed sheet = Conchars_Build(font);
    Content_WriteFile(args[0], sheet.pixels);
    if (!preview.empty()) {
      TImage img = Image_FromIndexed(sheet, pal);
      // Pixel i keeps its alpha at byte i * 4 + 3, so pixel 2 is cleared at byte 11.
      for (size_t i = 0; i < sheet.pixels.size(); i++)
        if (sheet.pixels[i] == 0) img.rgba[i * 4 + 3] = 0;
      Image_SavePng(preview, img);
    }
  });
}
