/*
 * Converts pixels from a described colour space to 8-bit sRGB. A description comes either from
 * white and primary chromaticities or from an ICC profile, and is reduced to one transfer curve
 * per channel plus a 3 by 3 matrix between linear RGB spaces. Colour_ToSrgb then applies the
 * curves, the matrix and the sRGB encoding in that order, while Colour_IsSrgb tells whether the
 * conversion would change practically nothing. Matrices are stored row by row and multiply column
 * vectors, so in a product the rightmost one acts first. Building is done in double and the result
 * narrowed to float.
 */
#include "common/colour.h"

#include <algorithm>
#include <cmath>

namespace {

using TMat3 = std::array<double, 9>;
using TVec3 = std::array<double, 3>;

TMat3 Mul(const TMat3& a, const TMat3& b) {
  TMat3 r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}

TVec3 Mul(const TMat3& a, const TVec3& v) {
  return {a[0] * v[0] + a[1] * v[1] + a[2] * v[2], a[3] * v[0] + a[4] * v[1] + a[5] * v[2],
          a[6] * v[0] + a[7] * v[1] + a[8] * v[2]};
}

// False for a matrix too close to singular to invert.
bool Invert(const TMat3& m, TMat3& out) {
  double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
  // isfinite is needed as well, because a NaN determinant would pass the size comparison. `out` is
  // left alone on failure.
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
  // The transposed cofactors divided by the determinant; the transposition is why the index pairs
  // look swapped.
  out = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
         (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
         (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
  return true;
}

// Scales the colour to a luminance Y of 1, so y must not be zero. The sRGB white (0.3127, 0.3290)
// becomes about (0.9505, 1, 1.0891).
TVec3 XyToXyz(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// RGB to XYZ for the given white and primaries (CIE xy); false when they make
// no colour space.
bool RgbToXyz(const std::array<double, 8>& c, TMat3& out) {
  // The odd elements are the y values, which XyToXyz divides by. The negated comparison refuses
  // NaN too.
  for (int i = 1; i < 8; i += 2)
    if (!(c[i] > 1e-6)) return false;
  TVec3 r = XyToXyz(c[2], c[3]), g = XyToXyz(c[4], c[5]), b = XyToXyz(c[6], c[7]);
  TMat3 p{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]}, inv;
  if (!Invert(p, inv)) return false;
  // Chromaticities fix only the direction of each primary. Solving p * s = white finds the
  // strengths that make RGB (1, 1, 1) land on the white, and the columns of p are then scaled by
  // them.
  TVec3 s = Mul(inv, XyToXyz(c[0], c[1]));
  out = {p[0] * s[0], p[1] * s[1], p[2] * s[2], p[3] * s[0], p[4] * s[1], p[5] * s[2],
         p[6] * s[0], p[7] * s[1], p[8] * s[2]};
  return true;
}

// Bradford adaptation of XYZ colours from one white to another.
TMat3 Adapt(const TVec3& from, const TVec3& to) {
  static const TMat3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  TMat3 inv;
  Invert(kBradford, inv);
  // Both whites are taken into the Bradford cone space, where adapting is a plain scale per
  // channel: b / a sends the old white exactly to the new one.
  TVec3 a = Mul(kBradford, from), b = Mul(kBradford, to);
  TMat3 scale{b[0] / a[0], 0, 0, 0, b[1] / a[1], 0, 0, 0, b[2] / a[2]};
  return Mul(inv, Mul(scale, kBradford));
}

constexpr std::array<double, 8> kSrgbChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
const TVec3 kD50{0.9642, 1.0, 0.8249};

TMat3 SrgbToXyz() {
  TMat3 m;
  RgbToXyz(kSrgbChromaticities, m);
  return m;
}

// The straight piece near black meets the power curve at 0.04045, where both give about 0.00313.
float SrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float LinearToSrgb(float v) {
  // The matrix can give values outside 0 to 1 for colours sRGB cannot show. Clamping first keeps
  // pow away from negative bases, which would give NaN.
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

std::array<float, 9> ToFloat(const TMat3& m) {
  std::array<float, 9> r;
  for (int i = 0; i < 9; i++) r[i] = static_cast<float>(m[i]);
  return r;
}

// Big-endian reads of an ICC profile, bounded by the profile's length.
struct TIccReader {
  std::span<const uint8_t> data;
  // Once a read falls outside the profile this stays false, and the read yields 0, so several
  // reads can be made before a single check.
  bool ok = true;
  uint32_t U32(size_t at) {
    if (at + 4 > data.size()) return ok = false, 0;
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
  }
  uint16_t U16(size_t at) {
    if (at + 2 > data.size()) return ok = false, 0;
    return static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
  }
  // Signed 16.16 fixed point: 0x00010000 is 1.0 and 0xFFFF0000 is -1.0. The cast to int32_t
  // supplies the sign.
  double Fixed(size_t at) { return static_cast<int32_t>(U32(at)) / 65536.0; }
  // The tag's data: offset and size, or false when the profile lacks it.
  bool Tag(const char* sig, size_t& offset, size_t& size) {
    uint32_t want = uint32_t(uint8_t(sig[0])) << 24 | uint32_t(uint8_t(sig[1])) << 16 |
                    uint32_t(uint8_t(sig[2])) << 8 | uint8_t(sig[3]);
    // The tag count follows the 128-byte header, and 12-byte entries of signature, offset and size
    // start at 132. The cap bounds the loop when the count is absurd.
    uint32_t count = U32(128);
    if (!ok || count > 1000) return false;
    for (uint32_t i = 0; i < count; i++) {
      size_t entry = 132 + size_t(i) * 12;
      if (U32(entry) != want) continue;
      offset = U32(entry + 4);
      size = U32(entry + 8);
      // The first entry with the signature decides. At least 12 bytes are required so that the
      // type, the reserved word and the first field after them lie inside the tag.
      return ok && offset <= data.size() && size <= data.size() - offset && size >= 12;
    }
    return false;
  }
  bool Xyz(const char* sig, TVec3& out) {
    size_t at, size;
    // A type word, a reserved word and three 4-byte numbers make 20 bytes.
    if (!Tag(sig, at, size) || U32(at) != 0x58595A20 || size < 20) return false;  // "XYZ "
    out = {Fixed(at + 8), Fixed(at + 12), Fixed(at + 16)};
    return ok;
  }
  // Reads a tag as either a sampled or a parametric curve. `out` may already be changed when this
  // returns false, so a caller must drop it then.
  bool Curve(const char* sig, TTransferCurve& out) {
    size_t at, size;
    if (!Tag(sig, at, size)) return false;
    uint32_t type = U32(at);
    if (type == 0x63757276) {  // "curv"
      uint32_t count = U32(at + 8);
      if (count > 65536 || 12 + size_t(count) * 2 > size) return false;
      if (count == 0) {
        out.kind = TTransferCurve::Identity;
      } else if (count == 1) {
        // A single entry is a gamma in 8.8 fixed point. Colour_GammaCurve expects the encoding
        // exponent and inverts it, hence the flipped fraction: 563 is about 2.199, passed as
        // 0.4547 and stored as 2.199 again.
        out = Colour_GammaCurve(static_cast<float>(256.0 / U16(at + 12)));
        if (U16(at + 12) == 0) return false;
      } else {
        // A table made here has at least two entries, which the interpolation in Linear relies on.
        out.kind = TTransferCurve::Table;
        out.table.resize(count);
        for (uint32_t i = 0; i < count; i++) out.table[i] = U16(at + 12 + size_t(i) * 2) / 65535.0f;
      }
      return ok;
    }
    if (type == 0x70617261) {  // "para"
      static const int kParams[] = {1, 3, 4, 5, 7};
      int kind = U16(at + 8);
      if (kind > 4 || 12 + size_t(kParams[kind]) * 4 > size) return false;
      double p[7] = {1, 1, 0, 0, 0, 0, 0};
      for (int i = 0; i < kParams[kind]; i++) p[i] = Fixed(at + 12 + size_t(i) * 4);
      TTransferCurve c;
      c.kind = TTransferCurve::Parametric;
      c.g = float(p[0]);
      if (kind >= 1) {
        if (p[1] == 0) return false;
        // For types 1 and 2 the switch between the two pieces lies where a * v + b reaches zero,
        // so a zero slope is refused before dividing. Types 3 and 4 replace this d with their own
        // below.
        c.a = float(p[1]), c.b = float(p[2]), c.d = float(-p[2] / p[1]);
      }
      // Type 2 adds its constant on both sides of the switch: e for the power piece, f for the
      // straight one.
      if (kind == 2) c.e = c.f = float(p[3]);
      if (kind >= 3) c.c = float(p[3]), c.d = float(p[4]);
      if (kind == 4) c.e = float(p[5]), c.f = float(p[6]);
      out = c;
      return ok;
    }
    return false;
  }
};

}  // namespace

float TTransferCurve::Linear(float v) const {
  v = std::clamp(v, 0.0f, 1.0f);
  float r = v;
  switch (kind) {
    case Srgb: return SrgbToLinear(v);
    case Identity: return v;
    // The max guards pow against a negative base, which with a fractional exponent would give NaN.
    case Parametric: r = v >= d ? std::pow(std::max(0.0f, a * v + b), g) + e : c * v + f; break;
    case Table: {
      float at = v * float(table.size() - 1);
      // Stopping at the last but one entry keeps i + 1 inside the table. With 5 entries, 0.6 gives
      // at = 2.4 and blends entries 2 and 3 by 0.4; 1.0 gives i = 3 with weight 1, which is the
      // last entry.
      size_t i = std::min(table.size() - 2, static_cast<size_t>(at));
      r = table[i] + (table[i + 1] - table[i]) * (at - float(i));
      break;
    }
  }
  return std::clamp(r, 0.0f, 1.0f);
}

TTransferCurve Colour_GammaCurve(float encodingGamma) {
  TTransferCurve c;
  c.kind = TTransferCurve::Parametric;
  // The curve decodes, so it needs the inverse exponent: 0.45455 gives 2.2. Zero or a negative
  // value gives a linear exponent of 1.
  c.g = encodingGamma > 0 ? 1.0f / encodingGamma : 1.0f;
  return c;
}

TColourSpace Colour_FromChromaticities(const std::array<double, 8>& c, const TTransferCurve& curve) {
  TColourSpace space;
  // Set before the primaries are checked, so the early return still keeps the caller's curves.
  space.curves = {curve, curve, curve};
  TMat3 src, fromXyz;
  if (!RgbToXyz(c, src) || !Invert(SrgbToXyz(), fromXyz)) return space;  // nonsense primaries: taken as sRGB's
  TMat3 adapt = Adapt(XyToXyz(c[0], c[1]), XyToXyz(kSrgbChromaticities[0], kSrgbChromaticities[1]));
  // Read from the right: source RGB to XYZ, white adapted to sRGB's, then XYZ to linear sRGB.
  space.toSrgb = ToFloat(Mul(fromXyz, Mul(adapt, src)));
  return space;
}

bool Colour_FromIcc(std::span<const uint8_t> profile, TColourSpace& out) {
  TIccReader r{profile};
  if (profile.size() < 132) return false;
  uint32_t space = r.U32(16), pcs = r.U32(20);
  if (pcs != 0x58595A20) return false;  // matrix profiles connect through XYZ
  TColourSpace result;
  if (space == 0x47524159) {  // "GRAY"
    // A grey profile has one curve, used for all three channels, and leaves the matrix as a new
    // TColourSpace has it.
    TTransferCurve k;
    if (!r.Curve("kTRC", k)) return false;
    result.curves = {k, k, k};
    out = result;
    return true;
  }
  if (space != 0x52474220) return false;  // "RGB "
  TVec3 red, green, blue;
  if (!r.Xyz("rXYZ", red) || !r.Xyz("gXYZ", green) || !r.Xyz("bXYZ", blue)) return false;
  if (!r.Curve("rTRC", result.curves[0]) || !r.Curve("gTRC", result.curves[1]) || !r.Curve("bTRC", result.curves[2]))
    return false;
  // The colorants are adapted to the connection space's D50 white.
  TMat3 src{red[0], green[0], blue[0], red[1], green[1], blue[1], red[2], green[2], blue[2]};
  // sRGB's own matrix is moved to D50 as well, so both matrices refer to the same white before one
  // is inverted.
  TMat3 srgbD50 = Mul(Adapt(XyToXyz(kSrgbChromaticities[0], kSrgbChromaticities[1]), kD50), SrgbToXyz());
  TMat3 inv, unused;
  // The source matrix is inverted only to find out whether it is singular; the inverse itself is
  // not used.
  if (!Invert(srgbD50, inv) || !Invert(src, unused)) return false;
  result.toSrgb = ToFloat(Mul(inv, src));
  out = result;
  return true;
}

bool Colour_IsSrgb(const TColourSpace& space) {
  static const std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; i++)
    if (std::fabs(space.toSrgb[i] - kIdentity[i]) > 0.002f) return false;
  for (const TTransferCurve& c : space.curves) {
    if (c.kind == TTransferCurve::Srgb) continue;
    // Each 8-bit code is decoded with this curve and encoded as sRGB. A difference of at most 0.4
    // still rounds to the same code.
    for (int v = 0; v < 256; v++)
      if (std::fabs(LinearToSrgb(c.Linear(v / 255.0f)) * 255.0f - float(v)) > 0.4f) return false;
  }
  return true;
}

void Colour_ToSrgb(const TColourSpace& space, std::span<const uint16_t> rgba, int maxCode, TImage& out) {
  std::array<std::vector<float>, 3> lut;
  for (int c = 0; c < 3; c++) {
    // One entry per possible code moves the costly pow of decoding out of the pixel loop. maxCode
    // must be above zero, since it is also the divisor.
    lut[c].resize(size_t(maxCode) + 1);
    for (int v = 0; v <= maxCode; v++) lut[c][v] = space.curves[c].Linear(float(v) / float(maxCode));
  }
  const auto& m = space.toSrgb;
  // `out` must have its size beforehand; the smaller of the two buffers sets how many pixels are
  // converted.
  size_t pixels = std::min(rgba.size() / 4, out.rgba.size() / 4);
  for (size_t i = 0; i < pixels; i++) {
    const uint16_t* p = &rgba[i * 4];
    // Codes above maxCode are held to it, as they would index past the end of the tables.
    float r = lut[0][std::min<int>(p[0], maxCode)], g = lut[1][std::min<int>(p[1], maxCode)],
          b = lut[2][std::min<int>(p[2], maxCode)];
    float lin[3] = {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b};
    uint8_t* q = &out.rgba[i * 4];
    for (int c = 0; c < 3; c++) q[c] = static_cast<uint8_t>(std::lround(LinearToSrgb(lin[c]) * 255.0f));
    // Alpha is coverage, not light, so it is only rescaled: with a maxCode of 65535, 32768 becomes
    // 128.
    q[3] = static_cast<uint8_t>(std::lround(float(std::min<int>(p[3], maxCode)) * 255.0f / float(maxCode)));
  }
}
