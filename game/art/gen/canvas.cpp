/*
 * Draws pictures in memory on a grid of floating-point colours, with fills, bevels, noise grain,
 * soft-edged shapes and lettering. Most drawing goes through Blend, which clips to the canvas and
 * composites over what is already there, so the order of calls decides what ends up on top. Shapes
 * are described by a distance function that Shape turns into pixel coverage, while Text renders a
 * string into a trimmed mask that Letter then paints. ToImage comes last and converts the floats
 * to 8-bit RGBA.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

TColor Rgb(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
TColor Mix(const TColor& x, const TColor& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
// Alpha is left alone and nothing is clamped, so a factor above 1 may push channels past 1 until
// ToImage clamps them.
TColor Scale(const TColor& c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

TCanvas::TCanvas(int w, int h, TColor fill) : w_(w), h_(h), px_(size_t(w) * h, fill) {}

TColor TCanvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return {};
  return px_[size_t(y) * w_ + x];
}

void TCanvas::Set(int x, int y, const TColor& c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  px_[size_t(y) * w_ + x] = c;
}

// Source-over compositing with straight (not premultiplied) alpha. Half cover of an opaque colour
// over an opaque pixel gives a = 0.5 and out = 1, an even mix; over an empty pixel out equals a
// and the new colour is stored undimmed.
void TCanvas::Blend(int x, int y, const TColor& c, float cover) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  TColor& d = px_[size_t(y) * w_ + x];
  float a = std::clamp(c.a * cover, 0.0f, 1.0f);
  float out = a + d.a * (1 - a);
  // Both layers are fully transparent here, and the divisions below would be by zero.
  if (out <= 0) return;
  d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
  d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
  d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
  d.a = out;
}

void TCanvas::Fill(const TColor& c) { std::fill(px_.begin(), px_.end(), c); }

void TCanvas::Rect(int x, int y, int w, int h, const TColor& c) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) Blend(i, j, c);
}

void TCanvas::VGradient(int x, int y, int w, int h, const TColor& top, const TColor& bottom) {
  for (int j = 0; j < h; j++) {
    // Dividing by h - 1 makes the last row exactly the bottom colour; a single row takes the top
    // colour.
    TColor c = Mix(top, bottom, h > 1 ? j / float(h - 1) : 0);
    for (int i = 0; i < w; i++) Blend(x + i, y + j, c);
  }
}

void TCanvas::Bevel(int x, int y, int w, int h, int width, float strength, bool sunken) {
  TColor light{1, 0.95f, 0.85f, strength}, dark{0, 0, 0, strength * 1.2f};
  if (sunken) std::swap(light, dark);
  for (int k = 0; k < width; k++) {
    // Each ring further in is fainter: width 2 gives factors 1 and 0.5.
    float f = 1.0f - k / float(width);
    TColor l = light, d = dark;
    l.a *= f;
    d.a *= f;
    for (int i = x + k; i < x + w - k; i++) {
      Blend(i, y + k, l);
      Blend(i, y + h - 1 - k, d);
    }
    // Starts and ends one pixel inside the rows just drawn, so corners are not blended twice.
    for (int j = y + k + 1; j < y + h - k - 1; j++) {
      Blend(x + k, j, l);
      Blend(x + w - 1 - k, j, d);
    }
  }
}

namespace {
// Unsigned arithmetic wraps, so negative coordinates are valid and the same inputs give the same
// value on every run.
uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = seed * 0x9e3779b9u ^ uint32_t(x) * 0x85ebca6bu ^ uint32_t(y) * 0xc2b2ae35u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}
// The slope is zero at 0 and 1, which hides creases where noise cells meet.
float Smooth(float t) { return t * t * (3 - 2 * t); }
}  // namespace

float Noise2(float x, float y, uint32_t seed) {
  // Floor, unlike a plain cast, keeps the fraction within 0 to 1 for negative coordinates too.
  int xi = int(std::floor(x)), yi = int(std::floor(y));
  float fx = Smooth(x - xi), fy = Smooth(y - yi);
  auto v = [&](int i, int j) { return (Hash(xi + i, yi + j, seed) & 0xffff) / 65535.0f; };
  float a = v(0, 0) + (v(1, 0) - v(0, 0)) * fx;
  float b = v(0, 1) + (v(1, 1) - v(0, 1)) * fx;
  return a + (b - a) * fy;
}

// Sums octaves of halving strength and roughly doubling frequency, each with its own seed.
// Dividing by the total weight (0.875 for three octaves) keeps the result in 0 to 1. At least one
// octave is needed, or this divides zero by zero.
float Fbm(float x, float y, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; o++) {
    sum += amp * Noise2(x, y, seed + o * 101);
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

void TCanvas::Grain(int x, int y, int w, int h, float amount, float cell, uint32_t seed) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) {
      if (i < 0 || j < 0 || i >= w_ || j >= h_) continue;
      // Noise is sampled at canvas coordinates, so neighbouring areas with the same seed and cell
      // join without a seam. An amount of 0.2 scales brightness by 0.8 to 1.2.
      float n = Fbm(i / cell, j / cell, 3, seed) * 2 - 1;
      TColor& c = px_[size_t(j) * w_ + i];
      float f = 1 + amount * n;
      c.r = std::clamp(c.r * f, 0.0f, 1.0f);
      c.g = std::clamp(c.g * f, 0.0f, 1.0f);
      c.b = std::clamp(c.b * f, 0.0f, 1.0f);
    }
}

// Coverage of a shape given by a signed distance (negative inside), with a
// one-pixel soft edge, sampled at pixel centres.
template <typename F>
static void Shape(TCanvas& cv, int x0, int y0, int x1, int y1, const TColor& c, F dist) {
  for (int j = std::max(0, y0); j <= std::min(cv.Height() - 1, y1); j++)
    for (int i = std::max(0, x0); i <= std::min(cv.Width() - 1, x1); i++) {
      float d = dist(i + 0.5f, j + 0.5f);
      // A pixel centre on the edge gets half cover; half a pixel inside gets full cover, half a
      // pixel outside none.
      float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
      if (cover > 0) cv.Blend(i, j, c, cover);
    }
}

void TCanvas::Disc(float cx, float cy, float r, const TColor& c) {
  Shape(*this, int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2), c,
        [&](float x, float y) { return std::hypot(x - cx, y - cy) - r; });
}

// The band straddles the radius: r = 10 and t = 2 cover 9 to 11.
void TCanvas::Ring(float cx, float cy, float r, float t, const TColor& c) {
  Shape(*this, int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2), c,
        [&](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - t / 2; });
}

void TCanvas::Line(float x0, float y0, float x1, float y1, float width, const TColor& c) {
  // The lower bound avoids dividing by zero when both ends coincide, which then draws a dot.
  float dx = x1 - x0, dy = y1 - y0, len2 = std::max(1e-6f, dx * dx + dy * dy);
  Shape(*this, int(std::min(x0, x1) - width - 2), int(std::min(y0, y1) - width - 2), int(std::max(x0, x1) + width + 2),
        int(std::max(y0, y1) + width + 2), c, [&](float x, float y) {
          // Clamping to the segment's ends gives the line round caps.
          float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0f, 1.0f);
          return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - width / 2;
        });
}

void TCanvas::Polygon(const std::vector<std::pair<float, float>>& pts, const TColor& c) {
  float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
  for (auto& p : pts) {
    minx = std::min(minx, p.first), maxx = std::max(maxx, p.first);
    miny = std::min(miny, p.second), maxy = std::max(maxy, p.second);
  }
  // 4x4 supersampled even-odd fill.
  for (int j = std::max(0, int(miny) - 1); j <= std::min(h_ - 1, int(maxy) + 1); j++)
    for (int i = std::max(0, int(minx) - 1); i <= std::min(w_ - 1, int(maxx) + 1); i++) {
      int inside = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) {
          float x = i + (sx + 0.5f) / 4, y = j + (sy + 0.5f) / 4;
          bool in = false;
          // Starting b at the last point closes the outline without repeating the first point.
          for (size_t a = 0, b = pts.size() - 1; a < pts.size(); b = a++) {
            auto [xa, ya] = pts[a];
            auto [xb, yb] = pts[b];
            // The first test is true only when the edge's ends differ in y, so the division is
            // never by zero.
            if ((ya > y) != (yb > y) && x < (xb - xa) * (y - ya) / (yb - ya) + xa) in = !in;
          }
          inside += in;
        }
      if (inside) Blend(i, j, c, inside / 16.0f);
    }
}

// Shadow, outline and face are painted in that order, each over the last. A shadow of 0 draws
// none; otherwise it is the offset in pixels right and down.
void TCanvas::Letter(const TMask& m, int x, int y, const TColor& top, const TColor& bottom, bool outline, int shadow) {
  auto cover = [&](int i, int j) { return m.At(i, j) / 255.0f; };
  if (shadow)
    for (int j = -1; j <= m.height; j++)
      for (int i = -1; i <= m.width; i++) Blend(x + i + shadow, y + j + shadow, {0, 0, 0, 0.75f}, cover(i, j));
  if (outline)
    for (int j = -1; j <= m.height; j++)
      for (int i = -1; i <= m.width; i++) {
        // Taking the strongest cover among the 3x3 neighbours grows the glyph by one pixel, hence
        // the loops from -1.
        float c = 0;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) c = std::max(c, cover(i + dx, j + dy));
        Blend(x + i, y + j, {0.05f, 0.03f, 0.02f, 1}, c);
      }
  for (int j = 0; j < m.height; j++) {
    TColor c = Mix(top, bottom, m.height > 1 ? j / float(m.height - 1) : 0);
    for (int i = 0; i < m.width; i++) Blend(x + i, y + j, c, cover(i, j));
  }
}

// Makes each pixel fully opaque or fully transparent, removing soft edges.
void TCanvas::HardAlpha() {
  for (TColor& c : px_) c.a = c.a >= 0.5f ? 1.0f : 0.0f;
}

TImage TCanvas::ToImage() const {
  TImage img(w_, h_);
  for (size_t i = 0; i < px_.size(); i++) {
    const TColor& c = px_[i];
    img.rgba[i * 4 + 0] = uint8_t(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255));
    img.rgba[i * 4 + 1] = uint8_t(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255));
    img.rgba[i * 4 + 2] = uint8_t(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255));
    img.rgba[i * 4 + 3] = uint8_t(std::lround(std::clamp(c.a, 0.0f, 1.0f) * 255));
  }
  return img;
}

TMask Text(const std::string& text, int pixels, bool serif, int spacing) {
  static std::map<bool, std::unique_ptr<TFont>> fonts;
  auto& f = fonts[serif];
  if (!f)
    f = std::make_unique<TFont>(serif ? "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
                                      : Font_DefaultPath(true, false));
  // The cached font is shared between calls, so its size must be set every time.
  f->SetPixelHeight(pixels);
  TMask line = f->RenderLine(text, spacing);
  // Trim empty rows and columns so callers can place the ink exactly.
  int x0 = line.width, x1 = -1, y0 = line.height, y1 = -1;
  for (int y = 0; y < line.height; y++)
    for (int x = 0; x < line.width; x++)
      if (line.At(x, y) > 8) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  // No ink was found, as with blank text, so a 1x1 mask is returned.
  if (x1 < 0) return TMask(1, 1);
  TMask out(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++) out.alpha[size_t(y) * out.width + x] = line.At(x + x0, y + y0);
  return out;
}
