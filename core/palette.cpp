/*
 * Builds the game's palette from sixteen colour ramps, matches RGB colours to palette entries and
 * makes the table that shades them. Ramps are described by lightness, chroma and hue in OKLab and
 * turned into sRGB bytes, with chroma cut back where the screen cannot show it. Matching runs the
 * other way: palette and wanted colour are both converted to OKLab and the smallest distance wins.
 * The colormap scales each palette colour per light level and sends the result through one such
 * matcher, whose cache is shared by the whole table.
 */
#include "palette.h"

#include <algorithm>
#include <cmath>

namespace {

float SrgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Inverse of SrgbToLinear. The two limits mark the same joint between the straight and the curved
// part: 0.04045 / 12.92 is about 0.0031308.
float LinearToSrgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// OKLab to linear RGB; false when the colour lies outside the displayable range.
bool LabToLinear(float L, float a, float b, float out[3]) {
  float l = L + 0.3963377774f * a + 0.2158037573f * b;
  float m = L - 0.1055613458f * a - 0.0638541728f * b;
  float s = L - 0.0894841775f * a - 1.2914855480f * b;
  // Cubing undoes the cube roots taken in Pal_ToLab.
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  out[0] = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  out[1] = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  out[2] = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  // The small margin lets rounding errors at the edge of the range pass. out is filled even when
  // the result is false, and FromLch clamps what remains.
  for (int i = 0; i < 3; i++)
    if (out[i] < -0.0001f || out[i] > 1.0001f) return false;
  return true;
}

// A colour of lightness L, chroma C and hue h (degrees), its chroma reduced
// until it can be shown.
TRGB FromLch(float L, float C, float hue) {
  float rad = hue * 3.14159265f / 180.0f;
  float lin[3];
  // lo starts at grey, which can be shown for a lightness from 0 to 1. Each halving keeps lo
  // showable and hi not, so lo closes in on the largest usable chroma.
  float lo = 0, hi = C;
  if (!LabToLinear(L, C * std::cos(rad), C * std::sin(rad), lin)) {
    for (int i = 0; i < 24; i++) {
      float mid = (lo + hi) / 2;
      if (LabToLinear(L, mid * std::cos(rad), mid * std::sin(rad), lin))
        lo = mid;
      else
        hi = mid;
    }
    // The last probe may have failed and left its own values in lin, so the colour is computed
    // again from lo.
    LabToLinear(L, lo * std::cos(rad), lo * std::sin(rad), lin);
  }
  auto byte = [](float v) {
    float s = LinearToSrgb(std::clamp(v, 0.0f, 1.0f));
    return static_cast<uint8_t>(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
  };
  return {byte(lin[0]), byte(lin[1]), byte(lin[2])};
}

// One ramp of 16: lightness from lo to hi, hue from hue0 to hue1, chroma
// strongest in the middle tones.
struct TRampSpec {
  float lo, hi;
  float hue0, hue1;
  float chroma;
  bool reversed;  // stored light to dark
};

// Hue runs straight from hue0 to hue1 without wrapping at 360, so a ramp that crosses 0 needs an
// end outside 0..360. Row 0 has no chroma, so its hues have no effect.
constexpr TRampSpec kRamps[16] = {
    {0.00f, 1.00f, 0, 0, 0.000f, false},       // 0 greys
    {0.16f, 0.86f, 55, 70, 0.075f, false},     // 1 earth brown (shirts)
    {0.16f, 0.88f, 255, 245, 0.070f, false},   // 2 slate blue
    {0.16f, 0.90f, 150, 130, 0.150f, false},   // 3 green
    {0.14f, 0.84f, 22, 32, 0.190f, false},     // 4 red (blood)
    {0.20f, 0.93f, 75, 95, 0.120f, false},     // 5 gold
    {0.24f, 0.97f, 35, 100, 0.175f, false},    // 6 ember to yellow (trousers, fire)
    {0.22f, 0.92f, 50, 65, 0.070f, false},     // 7 flesh
    {0.16f, 0.90f, 345, 335, 0.110f, true},    // 8 lavender pink
    {0.16f, 0.86f, 305, 300, 0.160f, true},    // 9 purple
    {0.16f, 0.90f, 195, 190, 0.100f, true},    // 10 teal
    {0.18f, 0.90f, 115, 110, 0.095f, true},    // 11 olive
    {0.16f, 0.88f, 240, 232, 0.130f, true},    // 12 steel blue
    {0.15f, 0.84f, 10, 15, 0.140f, true},      // 13 crimson
    {0.42f, 0.98f, 30, 105, 0.200f, false},    // 14 glowing fire
    {0.45f, 0.97f, 250, 210, 0.140f, false},   // 15 glowing blue (240..254)
};

}  // namespace

TPalette Pal_GamePalette() {
  TPalette pal{};
  for (int r = 0; r < 16; r++) {
    const TRampSpec& spec = kRamps[r];
    for (int s = 0; s < PAL_RAMP; s++) {
      float t = s / 15.0f;
      float L = spec.lo + (spec.hi - spec.lo) * t;
      float hue = spec.hue0 + (spec.hue1 - spec.hue0) * t;
      float u = 2 * t - 1;
      // u runs from -1 to 1 along the ramp, so the chroma factor is 0.45 at both ends and nearly 1
      // in the middle.
      float C = spec.chroma * (1.0f - 0.55f * u * u);
      // Reversed ramps put the darkest step in the last slot: in ramp 8, step 0 goes to entry 143
      // and step 15 to entry 128.
      int slot = spec.reversed ? 15 - s : s;
      pal[r * 16 + slot] = FromLch(L, C, hue);
    }
  }
  // The fixed entries are set after the ramps, which would overwrite them, and before the pass
  // below, so that it compares their final values.
  pal[0] = {0, 0, 0};
  pal[15] = {255, 255, 255};
  pal[PAL_TRANSPARENT] = {159, 91, 160};  // never shown: marks see-through texels
  // Keep every colour distinct so that mapping a palette colour gives itself.
  for (int i = 1; i < PAL_COLOURS; i++) {
    for (int j = 0; j < i; j++) {
      if (pal[i] == pal[j]) {
        pal[i].b = static_cast<uint8_t>(pal[i].b < 255 ? pal[i].b + 1 : pal[i].b - 1);
        // The changed blue may equal an entry already passed, so the comparison starts again from
        // entry 0.
        j = -1;
      }
    }
  }
  return pal;
}

std::vector<uint8_t> Pal_ToBytes(const TPalette& pal) {
  std::vector<uint8_t> out;
  out.reserve(PAL_COLOURS * 3);
  for (const TRGB& c : pal) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  return out;
}

// The size must match exactly; otherwise data is not read and out keeps its contents.
bool Pal_FromBytes(const uint8_t* data, size_t size, TPalette& out) {
  if (size != PAL_COLOURS * 3) return false;
  for (int i = 0; i < PAL_COLOURS; i++) out[i] = {data[i * 3], data[i * 3 + 1], data[i * 3 + 2]};
  return true;
}

TLab Pal_ToLab(TRGB c) {
  float r = SrgbToLinear(c.r / 255.0f), g = SrgbToLinear(c.g / 255.0f), b = SrgbToLinear(c.b / 255.0f);
  float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// Left squared, since Nearest only compares distances and the root would not change their order.
float Pal_LabDistance2(const TLab& x, const TLab& y) {
  float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

// Both ends of the range are included. Ends outside 0..255 are clamped, and a last below first
// leaves the single entry first.
TPalMapper::TPalMapper(const TPalette& pal, int first, int last)
    : pal_(pal), first_(std::clamp(first, 0, 255)), last_(std::clamp(last, 0, 255)) {
  if (last_ < first_) last_ = first_;
  for (int i = 0; i < PAL_COLOURS; i++) lab_[i] = Pal_ToLab(pal[i]);
}

// Answers are cached under the packed colour, so {1, 2, 3} has key 0x010203. They stay valid only
// as long as the palette and range do not change.
uint8_t TPalMapper::Nearest(TRGB c) {
  uint32_t key = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;
  TLab lab = Pal_ToLab(c);
  int best = first_;
  float bestd = 1e30f;
  for (int i = first_; i <= last_; i++) {
    if (pal_[i] == c) {  // exact colours always map to themselves
      best = i;
      break;
    }
    float d = Pal_LabDistance2(lab, lab_[i]);
    // The strict comparison gives a tie to the lower index.
    if (d < bestd) {
      bestd = d;
      best = i;
    }
  }
  cache_.emplace(key, static_cast<uint8_t>(best));
  return static_cast<uint8_t>(best);
}

std::vector<uint8_t> Pal_BuildColormap(const TPalette& pal) {
  std::vector<uint8_t> map(COLORMAP_BYTES);
  // The range stops below PAL_FULLBRIGHT, so a shaded colour never turns into a fullbright one.
  // Fullbright entries themselves map to their own index in each row.
  TPalMapper lit(pal, 0, PAL_FULLBRIGHT - 1);
  for (int row = 0; row < COLORMAP_LEVELS; row++) {
    // Rows run from bright to dark. Brightness is 1 at 32 rows before the end and 1/32 in the last
    // row.
    float f = (COLORMAP_LEVELS - row) / 32.0f;
    for (int i = 0; i < PAL_COLOURS; i++) {
      uint8_t out = static_cast<uint8_t>(i);
      if (i < PAL_FULLBRIGHT) {
        // Factors above 1 can exceed a byte, hence the limit: 200 at 1.5 gives 300, stored as 255.
        auto scale = [f](uint8_t v) { return static_cast<uint8_t>(std::min(255L, std::lround(v * f))); };
        out = lit.Nearest({scale(pal[i].r), scale(pal[i].g), scale(pal[i].b)});
      }
      map[row * PAL_COLOURS + i] = out;
    }
  }
  return map;
}
