/*
 * Converts between PNG data, RGBA images and palette-index pictures, and halves or crops RGBA
 * images. Loading and saving are thin file wrappers around the in-memory decoder and encoder,
 * which use libpng's simplified API. Pictures for the palette go from the decoder into
 * Image_ToIndexed, which can diffuse the rounding error; Image_FromIndexed goes the other way.
 */
#include "common/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

TImage Image_DecodePng(std::span<const uint8_t> data, const std::string& name) {
  png_image png;
  // libpng requires the control structure to be zeroed and its version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
    Content_Fail("%s: not a readable PNG image (%s)", name.c_str(), png.message);
  // The header has been read but no pixels yet, so oversized images are refused before their
  // buffer is allocated.
  if (png.width == 0 || png.height == 0 || png.width > IMAGE_MAX_SIDE || png.height > IMAGE_MAX_SIDE) {
    // Leaving between begin and finish has to release libpng's read state by hand;
    // png_image_finish_read releases it itself.
    png_image_free(&png);
    Content_Fail("%s: image of %ux%u pixels (sides must be 1 to %d)", name.c_str(), png.width, png.height,
                 IMAGE_MAX_SIDE);
  }
  png.format = PNG_FORMAT_RGBA;
  TImage image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
    Content_Fail("%s: broken PNG image (%s)", name.c_str(), png.message);
  return image;
}

TImage Image_LoadPng(const std::string& path) { return Image_DecodePng(Content_ReadFile(path), path); }

TBytes Image_EncodePng(const TImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call just reports the size needed; the second call writes the bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    Content_Fail("cannot encode PNG: %s", png.message);
  TBytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    Content_Fail("cannot encode PNG: %s", png.message);
  out.resize(size);
  return out;
}

void Image_SavePng(const std::string& path, const TImage& image) { Content_WriteFile(path, Image_EncodePng(image)); }

TIndexed Image_ToIndexed(const TImage& image, const TPalette& pal, const TMapOptions& options) {
  // The mapper chooses within first..last, while options.clear is written directly and may lie
  // outside that range.
  TPalMapper mapper(pal, options.first, options.last);
  TIndexed out(image.width, image.height);
  // Error carried to the current and next row (Floyd-Steinberg), per channel.
  std::vector<float> err(size_t(image.width + 2) * 2 * 3, 0.0f);
  // Two rows take turns by the parity of y. Each has a spare cell at both ends, so x - 1 at the
  // left edge and x + 1 at the right stay inside the buffer. With width 4 a row has 6 cells, and
  // row 1, x = -1 starts at float 18.
  auto errAt = [&](int row, int x) { return &err[((row & 1) * (image.width + 2) + x + 1) * 3]; };
  for (int y = 0; y < image.height; y++) {
    // The next row's slot still holds errors from an earlier row and has to be cleared before this
    // row adds to it. The spare end cells are left alone because they are never read.
    for (int x = 0; x < image.width; x++) *(errAt(y + 1, x) + 0) = *(errAt(y + 1, x) + 1) = *(errAt(y + 1, x) + 2) = 0;
    for (int x = 0; x < image.width; x++) {
      const uint8_t* p = image.At(x, y);
      // A clear texel spreads no error, and any error that reached it is dropped.
      if (options.alpha && p[3] < 128) {
        out.At(x, y) = options.clear;
        continue;
      }
      float want[3] = {float(p[0]), float(p[1]), float(p[2])};
      if (options.dither) {
        float* e = errAt(y, x);
        // Clamping keeps accumulated error from leaving the colour range, which the conversion to
        // uint8_t below relies on.
        for (int c = 0; c < 3; c++) want[c] = std::clamp(want[c] + e[c], 0.0f, 255.0f);
      }
      TRGB c{uint8_t(std::lround(want[0])), uint8_t(std::lround(want[1])), uint8_t(std::lround(want[2]))};
      uint8_t index = mapper.Nearest(c);
      out.At(x, y) = index;
      if (options.dither) {
        const TRGB& got = pal[index];
        // The difference is taken from the wanted colour including its carried error, and the
        // weights add up to 16/16. A difference of 16 sends 7 right, 3 below left, 5 below and 1
        // below right.
        float diff[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
        for (int k = 0; k < 3; k++) {
          errAt(y, x + 1)[k] += diff[k] * 7 / 16;
          errAt(y + 1, x - 1)[k] += diff[k] * 3 / 16;
          errAt(y + 1, x)[k] += diff[k] * 5 / 16;
          errAt(y + 1, x + 1)[k] += diff[k] * 1 / 16;
        }
      }
    }
  }
  return out;
}

TImage Image_FromIndexed(const TIndexed& pic, const TPalette& pal) {
  TImage out(pic.width, pic.height);
  for (size_t i = 0; i < pic.pixels.size(); i++) {
    const TRGB& c = pal[pic.pixels[i]];
    out.rgba[i * 4 + 0] = c.r;
    out.rgba[i * 4 + 1] = c.g;
    out.rgba[i * 4 + 2] = c.b;
    // The colour of index PAL_TRANSPARENT is still written; alpha alone hides it.
    out.rgba[i * 4 + 3] = pic.pixels[i] == PAL_TRANSPARENT ? 0 : 255;
  }
  return out;
}

namespace {
// sRGB bytes are not proportional to light, so averaging them directly would darken the result.
// Two black and two white texels average to 0.5 in linear light, which ToSrgb returns as 188
// rather than 128.
float ToLinear(uint8_t v) {
  float c = v / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
uint8_t ToSrgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}
}  // namespace

TImage Image_HalfSize(const TImage& image) {
  // Odd sides round down, so a width of 5 gives 2 and the last column is not used. A side of 1
  // stays 1.
  TImage out(std::max(1, image.width / 2), std::max(1, image.height / 2));
  for (int y = 0; y < out.height; y++) {
    for (int x = 0; x < out.width; x++) {
      float sum[4] = {0, 0, 0, 0};
      int n = 0;
      for (int dy = 0; dy < 2; dy++) {
        for (int dx = 0; dx < 2; dx++) {
          // The clamp matters when a side is 1: the same row or column is then sampled twice, and
          // n is still 4.
          int sx = std::min(image.width - 1, x * 2 + dx), sy = std::min(image.height - 1, y * 2 + dy);
          const uint8_t* p = image.At(sx, sy);
          for (int c = 0; c < 3; c++) sum[c] += ToLinear(p[c]);
          sum[3] += p[3];
          n++;
        }
      }
      uint8_t* q = out.At(x, y);
      for (int c = 0; c < 3; c++) q[c] = ToSrgb(sum[c] / n);
      q[3] = static_cast<uint8_t>(std::lround(sum[3] / n));
    }
  }
  return out;
}

TImage Image_Crop(const TImage& image, int x, int y, int w, int h) {
  // A rectangle that does not fit is an error rather than being clipped, so the row copies below
  // stay inside both images.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > image.width || y + h > image.height)
    Content_Fail("crop %dx%d at (%d, %d) lies outside the %dx%d image", w, h, x, y, image.width, image.height);
  TImage out(w, h);
  for (int row = 0; row < h; row++)
    std::memcpy(out.At(0, row), image.At(x, y + row), size_t(w) * 4);
  return out;
}
