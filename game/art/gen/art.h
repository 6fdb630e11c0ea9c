// The demo game's generated art: every picture, model, sprite and sound source
// the build turns into game files with the content tools.
#pragma once

#include <string>

#include <algorithm>

#include "canvas.h"

// Writes a picture source (PNG) and notes it for conversion: `wadname` puts it
// into "gfx.wad" under that name, otherwise it becomes "gfx/<name>.lmp".
struct TArtOutput {
  std::string dir;    // build folder of the art sources
  std::string stage;  // folder of the game files
  std::string wadlist, piclist;
  void WadPicture(const std::string& name, const TCanvas& canvas);
  void FilePicture(const std::string& name, const TCanvas& canvas, bool dither = false);
};

void Art_StatusBar(TArtOutput& out);
void Art_Screens(TArtOutput& out);
void Art_Menus(TArtOutput& out);
void Art_Models(const std::string& dir);
void Art_Sounds(const std::string& dir);
// The music tracks, as Ogg Vorbis files under dir/music.
void Art_Music(const std::string& dir);

// Shared look: panel metal, gold lettering.
extern const TColor kGoldTop, kGoldBottom, kMetal, kMetalDark;
// A bevelled metal panel.
void Art_Panel(TCanvas& cv, int x, int y, int w, int h, uint32_t seed, bool sunken = false);
// Gold lettering centred in a box.
void Art_Title(TCanvas& cv, const std::string& text, int x, int y, int w, int h, int pixels, bool serif = true);
