// kovimg: PNG and JPEG images to the game's 8-bit pictures and textures, and back.
#include <sstream>

#include "common/cli.h"
#include "common/picture.h"

static const char* kUsage =
    "usage: kovimg COMMAND ...\n"
    "  IN is a PNG or JPEG image (or, for pic and raw, a .lmp picture)\n"
    "  pic IN.png OUT.lmp [--dither] [--opaque]   picture file (width, height, indices);\n"
    "                                             alpha below 128 becomes index 255\n"
    "  raw IN.png OUT [--dither] [--opaque]       indices only, no header\n"
    "  texture NAME IN.png OUT.tex [--dither]     map texture record with 4 mip levels;\n"
    "                                             sky* 256x128, *liquid, +0anim ... +9anim\n"
    "  show IN.lmp|IN.tex OUT.png                 a picture or texture back to PNG\n"
    "  batch LIST                                 one command per line of LIST\n"
    "options: --palette PAL.lmp (default: the game palette)\n";

// Declared ahead because Run and Batch call each other, which also lets a list contain batch
// commands.
static void Run(std::vector<std::string> args, const TPalette& pal);

// Words are split at white space with no quoting, so a path in a list cannot contain spaces. Every
// line uses the palette passed in.
static void Batch(const std::string& list, const TPalette& pal) {
  TBytes text = Content_ReadFile(list);
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so the number in an error matches the
    // line in the list.
    lineno++;
    std::istringstream words(line);
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (args.empty() || args[0][0] == '#') continue;
    try {
      Run(args, pal);
    } catch (const ContentError& e) {
      Content_Fail("%s:%d: %s", list.c_str(), lineno, e.what());
    }
  }
}

// Flags are dealt with before the arguments are counted, so the sizes tested below cover the
// command word and its operands: "pic IN OUT" is 3.
static void Run(std::vector<std::string> args, const TPalette& pal) {
  bool dither = Tool_Flag(args, "--dither");
  bool opaque = Tool_Flag(args, "--opaque");
  Tool_NoMoreOptions(args);
  if (args.empty()) throw TUsage("no command");
  const std::string cmd = args[0];
  if (cmd == "pic" && args.size() == 3) {
    TBytes pic = Content_InFile(args[1], [&] { return Pic_Encode(Tool_LoadPicture(args[1], pal, dither, opaque)); });
    Content_WriteFile(args[2], pic);
  } else if (cmd == "raw" && args.size() == 3) {
    Content_WriteFile(args[2], Tool_LoadPicture(args[1], pal, dither, opaque).pixels);
  } else if (cmd == "texture" && args.size() == 4) {
    TBytes tex = Content_InFile(
        args[2], [&] { return Texture_Encode(Texture_FromImage(args[1], Image_Load(args[2]), pal, dither)); });
    Content_WriteFile(args[3], tex);
  } else if (cmd == "show" && args.size() == 3) {
    TBytes data = Content_ReadFile(args[1]);
    TIndexed pic;
    if (args[1].ends_with(".tex")) {
      TByteReader r{data};
      r.Take(16);
      int w = r.I32(), h = r.I32();
      // Checked before the sizes are multiplied: a negative one would turn into a huge size_t, and
      // the limit keeps the product to 4096 * 4096 = 16777216 bytes.
      if (w <= 0 || h <= 0 || w > 4096 || h > 4096) Content_Fail("%s: not a texture record", args[1].c_str());
      // Jumps over the rest of the header to the full-size picture. Only its w * h bytes are read;
      // the smaller mip levels are ignored.
      r.pos = TEXTURE_HEADERSIZE;
      auto px = r.Take(size_t(w) * h);
      pic = TIndexed(w, h);
      std::copy(px.begin(), px.end(), pic.pixels.begin());
    } else {
      pic = Pic_Decode(data, args[1]);
    }
    Image_SavePng(args[2], Image_FromIndexed(pic, pal));
  } else if (cmd == "batch" && args.size() == 2) {
    Batch(args[1], pal);
  } else {
    // A known command with the wrong number of operands ends up here as well.
    throw TUsage("bad command or argument count: " + cmd);
  }
}

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovimg", kUsage, [](std::vector<std::string>& args) {
    // The palette is settled before Run, whose check for leftover options should not meet
    // --palette.
    TPalette pal = Tool_Palette(args);
    Run(args, pal);
  });
}
