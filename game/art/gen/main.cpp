// kovart: writes the demo game's art sources into a build folder.
#include <cstdio>

#include "art.h"
#include "common/bytes.h"

// Paints the game's picture sources into one build folder and leaves two text lists for the
// converter. A single TArtOutput passes through the status bar, screen and menu stages; each
// picture they hand it is saved as a PNG and adds one line to a list held in memory. The model,
// sound and music stages take only the folder path. The colours and the panel and title helpers
// here are shared by the drawing code.
const TColor kGoldTop = Rgb(255, 232, 150), kGoldBottom = Rgb(200, 118, 38);
const TColor kMetal = Rgb(104, 92, 76), kMetalDark = Rgb(40, 34, 28);

// The seed also shifts the brushing: 7 and 5 share no factor, so exactly one row in five is
// darkened, and with seed 5 those are rows 0, 5, 10 and so on.
void Art_Panel(TCanvas& cv, int x, int y, int w, int h, uint32_t seed, bool sunken) {
  if (sunken) {
    cv.VGradient(x, y, w, h, Scale(kMetalDark, 0.7f), Scale(kMetalDark, 1.0f));
  } else {
    cv.VGradient(x, y, w, h, Scale(kMetal, 1.2f), Scale(kMetal, 0.8f));
  }
  cv.Grain(x, y, w, h, 0.22f, 2.5f, seed);
  // Fine horizontal brushing.
  for (int j = y; j < y + h; j++)
    if (((j * 7 + int(seed)) % 5) == 0) cv.Rect(x, j, w, 1, Rgb(0, 0, 0, 0.08f));
  cv.Bevel(x, y, w, h, 2, 0.45f, sunken);
}

void Art_Title(TCanvas& cv, const std::string& text, int x, int y, int w, int h, int pixels, bool serif) {
  TMask m = Text(text, pixels, serif, 1);
  // Text larger than the box gives a negative offset and spills over both sides about equally.
  cv.Letter(m, x + (w - m.width) / 2, y + (h - m.height) / 2, kGoldTop, kGoldBottom);
}

void TArtOutput::WadPicture(const std::string& name, const TCanvas& canvas) {
  std::string path = dir + "/pics/wad_" + name + ".png";
  Image_SavePng(path, canvas.ToImage());
  wadlist += name + "=" + path + "\n";
}

void TArtOutput::FilePicture(const std::string& name, const TCanvas& canvas, bool dither) {
  std::string path = dir + "/pics/" + name + ".png";
  Image_SavePng(path, canvas.ToImage());
  piclist += "pic " + path + " " + stage + "/gfx/" + name + ".lmp" + (dither ? " --dither" : "") + "\n";
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kovart ARTDIR STAGEDIR\n");
    return 2;
  }
  try {
    TArtOutput out;
    out.dir = argv[1];
    out.stage = argv[2];
    Content_MakeDirs(out.dir + "/pics");
    Art_StatusBar(out);
    Art_Screens(out);
    Art_Menus(out);
    Art_Models(out.dir);
    Art_Sounds(out.dir);
    Art_Music(out.dir);
    // The lists are complete only after the picture stages have run; a ContentError from any stage
    // skips this write and ends with status 1.
    Content_WriteFile(out.dir + "/wad.list", std::span(reinterpret_cast<const uint8_t*>(out.wadlist.data()), out.wadlist.size()));
    Content_WriteFile(out.dir + "/pics.list", std::span(reinterpret_cast<const uint8_t*>(out.piclist.data()), out.piclist.size()));
  } catch (const ContentError& e) {
    std::fprintf(stderr, "kovart: %s\n", e.what());
    return 1;
  }
  return 0;
}
