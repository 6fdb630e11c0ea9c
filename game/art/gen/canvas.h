// A small painting library for the generated art: float RGBA canvases with
// fills, gradients, bevels, noise, shapes and lettering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/font.h"
#include "common/image.h"

struct TColor {
  float r = 0, g = 0, b = 0, a = 1;
};
TColor Rgb(int r, int g, int b, float a = 1.0f);
TColor Mix(const TColor& x, const TColor& y, float t);
TColor Scale(const TColor& c, float f);

class TCanvas {
 public:
  TCanvas(int w, int h, TColor fill = {0, 0, 0, 0});
  int Width() const { return w_; }
  int Height() const { return h_; }
  TColor Get(int x, int y) const;
  void Set(int x, int y, const TColor& c);
  // Paints c over the pixel with c's alpha times `cover`.
  void Blend(int x, int y, const TColor& c, float cover = 1.0f);

  void Fill(const TColor& c);
  void Rect(int x, int y, int w, int h, const TColor& c);
  void VGradient(int x, int y, int w, int h, const TColor& top, const TColor& bottom);
  // A raised (or, with `sunken`, pressed-in) frame of `width` pixels.
  void Bevel(int x, int y, int w, int h, int width, float strength, bool sunken);
  // Multiplies the brightness by 1 + amount * noise (value noise, `cell` px).
  void Grain(int x, int y, int w, int h, float amount, float cell, uint32_t seed);
  void Disc(float cx, float cy, float r, const TColor& c);
  void Ring(float cx, float cy, float r, float thickness, const TColor& c);
  void Line(float x0, float y0, float x1, float y1, float width, const TColor& c);
  void Polygon(const std::vector<std::pair<float, float>>& pts, const TColor& c);
  // Lettering: `mask` painted at (x, y) with a vertical gradient, a dark
  // outline and a drop shadow.
  void Letter(const TMask& mask, int x, int y, const TColor& top, const TColor& bottom, bool outline = true,
              int shadow = 1);
  // Makes every pixel fully opaque or fully clear.
  void HardAlpha();

  TImage ToImage() const;

 private:
  int w_, h_;
  std::vector<TColor> px_;
};

// Value noise in 0..1, smooth at scale 1.
float Noise2(float x, float y, uint32_t seed);
// Fractal noise: `octaves` layers of Noise2.
float Fbm(float x, float y, int octaves, uint32_t seed);

// Rendered lettering, cached fonts.
TMask Text(const std::string& text, int pixels, bool serif = false, int spacing = 0);
