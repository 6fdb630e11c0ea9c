// Full-screen and plaque pictures: console background, pause and loading
// plaques, intermission and finale lettering.
#include <cmath>

#include "art.h"

namespace {

// A wide plaque with a word in gold.
TCanvas Plaque(const std::string& text, int w, int h, int pixels) {
  TCanvas cv(w, h);
  Art_Panel(cv, 0, 0, w, h, uint32_t(text.size()) * 31);
  cv.Bevel(3, 3, w - 6, h - 6, 1, 0.35f, true);
  Art_Title(cv, text, 0, 0, w, h, pixels);
  cv.HardAlpha();
  return cv;
}

// Lettering only, on a see-through background.
TCanvas Word(const std::string& text, int w, int h, int pixels) {
  TCanvas cv(w, h);
  Art_Title(cv, text, 0, 0, w, h, pixels);
  cv.HardAlpha();
  return cv;
}

TCanvas ConBack() {
  TCanvas cv(320, 200);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      float n = Fbm(x / 40.0f, y / 40.0f, 5, 21);
      float streak = Fbm(x / 90.0f, y / 12.0f, 3, 5);
      float t = y / 199.0f;
      TColor c = Mix(Rgb(26, 20, 16), Rgb(70, 40, 22), t * 0.7f + 0.3f * streak);
      c = Scale(c, 0.65f + 0.7f * n);
      float vx = (x - 160) / 170.0f, vy = (y - 110) / 130.0f;
      c = Scale(c, std::clamp(1.15f - 0.6f * (vx * vx + vy * vy), 0.3f, 1.2f));
      cv.Set(x, y, c);
    }
  // A band across the lower part behind the name.
  cv.VGradient(0, 120, 320, 1, Rgb(200, 140, 60, 0.5f), Rgb(200, 140, 60, 0.5f));
  cv.VGradient(0, 168, 320, 1, Rgb(200, 140, 60, 0.5f), Rgb(200, 140, 60, 0.5f));
  cv.VGradient(0, 121, 320, 47, Rgb(0, 0, 0, 0.35f), Rgb(0, 0, 0, 0.15f));
  TMask name = Text("KOVRA", 44, true, 6);
  cv.Letter(name, (320 - name.width) / 2, 144 - name.height / 2, kGoldTop, kGoldBottom, true, 2);
  return cv;
}

// The intermission labels, with their big numbers drawn by the engine to the right.
TCanvas Intermission() {
  TCanvas cv(160, 144);
  const char* labels[] = {"Time", "Secrets", "Kills"};
  for (int i = 0; i < 3; i++) {
    TMask m = Text(labels[i], 20, true);
    cv.Letter(m, 150 - m.width, 8 + i * 40 + (24 - m.height) / 2, kGoldTop, kGoldBottom);
  }
  cv.HardAlpha();
  return cv;
}

}  // namespace

void Art_Screens(TArtOutput& out) {
  out.FilePicture("conback", ConBack(), true);
  out.FilePicture("pause", Plaque("PAUSED", 128, 24, 17));
  out.FilePicture("loading", Plaque("LOADING", 144, 24, 17));
  out.FilePicture("ranking", Word("Rankings", 176, 24, 22));
  out.FilePicture("complete", Word("Level Complete", 192, 24, 20));
  out.FilePicture("inter", Intermission());
  out.FilePicture("finale", Word("The End", 288, 24, 22));
}
