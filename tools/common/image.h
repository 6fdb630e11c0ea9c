// True-colour images (PNG and JPEG files) and their conversion to
// palette-index pictures.
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"
#include "palette.h"

// 8-bit RGBA, rows top to bottom.
struct TImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  TImage() = default;
  TImage(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Palette indices, rows top to bottom.
struct TIndexed {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;

  TIndexed() = default;
  TIndexed(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint8_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint8_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Largest image side the tools accept.
constexpr int IMAGE_MAX_SIDE = 4096;

// A PNG or JPEG file (told apart by their signatures) as 8-bit sRGB: every
// PNG kind (grey, palette, 1 to 16 bits, interlaced, tRNS) and baseline or
// progressive JPEG; declared colour spaces (gAMA, cHRM, iCCP, ICC profiles in
// JPEG) are converted, and an image that declares none is sRGB.
TImage Image_Load(const std::string& path);
TImage Image_Decode(std::span<const uint8_t> data, const std::string& name);
TBytes Image_EncodePng(const TImage& image);
void Image_SavePng(const std::string& path, const TImage& image);

struct TMapOptions {
  int first = 0;             // indices the mapping may choose
  int last = PAL_TRANSPARENT - 1;
  bool alpha = false;        // texels with alpha below 128 become `clear`
  uint8_t clear = PAL_TRANSPARENT;
  bool dither = false;       // spread the rounding error (Floyd-Steinberg)
};

// Maps every texel to its nearest palette colour (OKLab).
TIndexed Image_ToIndexed(const TImage& image, const TPalette& pal, const TMapOptions& options);
// Index 255 becomes fully transparent.
TImage Image_FromIndexed(const TIndexed& pic, const TPalette& pal);

// Halves both sides, averaging 2x2 blocks in linear light.
TImage Image_HalfSize(const TImage& image);
// The sub-image at (x, y) of size w by h.
TImage Image_Crop(const TImage& image, int x, int y, int w, int h);
