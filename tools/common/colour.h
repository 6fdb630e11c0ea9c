// Colour spaces of input images: how stored values decode to linear light and
// how the image's primaries relate to sRGB's, so that every image converts to
// the colours an image viewer shows. An image that says nothing is sRGB.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/image.h"

// A transfer curve from stored value (0..1) to linear light (0..1).
struct TTransferCurve {
  enum Kind { Srgb, Identity, Parametric, Table } kind = Srgb;
  // Parametric: g, a, b, c, d, e, f as in an ICC "para" curve (types 0-4
  // written as the general form Y = (aX + b)^g + e for X >= d, else cX + f).
  float g = 1, a = 1, b = 0, c = 0, d = 0, e = 0, f = 0;
  std::vector<float> table;  // Table: samples over 0..1
  float Linear(float v) const;
};

struct TColourSpace {
  std::array<TTransferCurve, 3> curves;
  // Linear source RGB to linear sRGB, row-major.
  std::array<float, 9> toSrgb{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// A plain power-law curve: stored = linear ^ encodingGamma (a PNG gAMA value).
TTransferCurve Colour_GammaCurve(float encodingGamma);
// The space of an RGB image with the given CIE xy white point and primaries.
TColourSpace Colour_FromChromaticities(const std::array<double, 8>& whiteRedGreenBlue, const TTransferCurve& curve);
// An ICC profile of the matrix-and-curves kind (RGB or grey); false for any
// other kind or a damaged profile.
bool Colour_FromIcc(std::span<const uint8_t> profile, TColourSpace& out);
// True when the space is sRGB near enough that converting would change no
// 8-bit value.
bool Colour_IsSrgb(const TColourSpace& space);

// Converts RGBA samples stored as 0..maxCode (one value per channel, rows top
// to bottom) to 8-bit sRGB; alpha is scaled alone.
void Colour_ToSrgb(const TColourSpace& space, std::span<const uint16_t> rgba, int maxCode, TImage& out);
