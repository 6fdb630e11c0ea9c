// The modelling kit: swept parts, the skin atlas and its painters.
#include "sculpt.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "common/bytes.h"

namespace demoart {

// --- profiles -----------------------------------------------------------------------

TProfile Taper2(float s0, float f0, float s1, float f1) {
  // Blends both radii from start to end, then scales them by k. From side 3.3 to 2.6, the ring at
  // t = 0.2 has side 3.16. The k values round off the ends, and 0 closes them to a point.
  auto at = [&](float t, float k) { return TRing{t, (s0 + (s1 - s0) * t) * k, (f0 + (f1 - f0) * t) * k}; };
  return {at(0, 0), at(0.04f, 0.75f), at(0.2f, 1.0f), at(0.8f, 1.0f), at(0.96f, 0.75f), at(1, 0)};
}

TProfile Taper(float r0, float r1) { return Taper2(r0, r0, r1, r1); }

// `fat` must lie strictly between 0 and 1, as each side of it is stretched by its own length.
TProfile Egg(float side, float front, float fat) {
  TProfile p;
  const int n = 5;
  for (int i = 0; i <= n; i++) {
    float t = float(i) / n;
    // widest at `fat`: stretch the half circle on either side of it
    float a = t < fat ? t / fat * 0.5f : 0.5f + (t - fat) / (1 - fat) * 0.5f;
    // The full radius is reached only if a ring falls on `fat`. With 0.6 the fourth ring does;
    // with 0.7 the widest ring is at t = 0.6 and has about 0.975 of the radius asked for.
    float r = std::sin(a * kPi);
    p.push_back({(1 - std::cos(a * kPi)) * 0.5f, side * r, front * r});
  }
  // keep t rising with the stretched angle
  for (int i = 0; i <= n; i++) p[i].t = float(i) / n;
  return p;
}

// Two rings at the same t, one of them a point, make a flat cap at each end.
TProfile Rod(float r0, float r1) { return {{0, 0, 0}, {0, r0, r0}, {0.01f, r0, r0}, {0.99f, r1, r1}, {1, r1, r1}, {1, 0, 0}}; }

// The first ring is not a point, so the base stays open.
TProfile Cone(float r) { return {{0, r * 0.5f, r * 0.5f}, {0.05f, r, r}, {0.5f, r * 0.6f, r * 0.6f}, {1, 0, 0}}; }

// --- the sculpture ------------------------------------------------------------------

TSculpt::TSculpt(std::string name, int skinwidth, int skinheight, float texels_per_unit)
    : name_(std::move(name)), skinw_(skinwidth), skinh_(skinheight), density_(texels_per_unit) {}

// The region of the atlas for a look: placed on shelves the first time its
// key is seen, sized by the part's girth and length then.
int TSculpt::Region(const TLook& look, float around, float along) {
  // A known key returns its region whatever the new size or painter. Left and right limbs thus
  // share their skin, and a part whose length changes with the pose stretches it rather than
  // taking new space.
  auto found = keys_.find(look.key);
  if (found != keys_.end()) return found->second;
  int w = std::clamp(int(std::lround(around * density_)), 4, skinw_ - 1);
  int h = std::clamp(int(std::lround(along * density_)), 4, skinh_ - 1);
  // The extra texel is needed because a region is painted from 0 to w inclusive. A part that does
  // not fit starts a new shelf below the tallest part of the last one.
  if (shelfx_ + w + 1 > skinw_) {
    shelfx_ = 0;
    shelfy_ += shelfh_;
    shelfh_ = 0;
  }
  if (shelfy_ + h + 1 > skinh_)
    throw std::runtime_error(name_ + ": the skin of " + std::to_string(skinw_) + "x" + std::to_string(skinh_) +
                             " has no room for part \"" + look.key + "\"");
  regions_.push_back({shelfx_, shelfy_, w, h, look.paint});
  shelfx_ += w + 1;
  shelfh_ = std::max(shelfh_, h + 1);
  keys_[look.key] = int(regions_.size()) - 1;
  return int(regions_.size()) - 1;
}

// A straight sweep from a to b, which must differ because the axis comes from their difference. A
// ring's shift moves its centre towards the front, square to that axis.
void TSculpt::Tube(TVec a, TVec b, TVec front, const TProfile& profile, int sides, const TLook& look, float square) {
  TVec axis = Unit(b - a);
  TVec f = Unit(front - axis * Dot(front, axis));
  std::vector<TVec> spine;
  for (const TRing& r : profile) spine.push_back(Lerp(a, b, r.t) + f * r.shift);
  Sweep(spine, front, profile, sides, look, square);
}

void TSculpt::Sweep(const std::vector<TVec>& spine, TVec front, const TProfile& profile, int sides, const TLook& look,
                    float square) {
  const int n = int(profile.size());
  // Each section's frame: its axis along the spine, its front as near `front` as it can be.
  std::vector<TVec> fronts(n), lefts(n);
  for (int i = 0; i < n; i++) {
    // The axis at a section runs between its two neighbours, which smooths bends; the end sections
    // have just one neighbour to use.
    TVec axis = Unit(spine[std::min(i + 1, n - 1)] - spine[std::max(i - 1, 0)]);
    TVec f = front - axis * Dot(front, axis);
    // A front that lies along the axis leaves nothing to normalise, so a direction square to the
    // axis and to y stands in.
    if (Length(f) < 1e-4f) f = Cross(axis, TVec{0, 1, 0});
    fronts[i] = Unit(f);
    // With the axis up and the front along x, this points along +y, the figure's left.
    lefts[i] = Cross(axis, fronts[i]);
  }
  // The skin runs along the surface: v by the distance over it from the start.
  std::vector<float> along(n, 0);
  float girth = 0;
  for (int i = 0; i < n; i++) {
    // An estimate of an ellipse's perimeter, kept for the widest ring: radii 6.6 and 3.4 give
    // about 33 units.
    girth = std::max(girth, 2 * kPi * std::sqrt((profile[i].side * profile[i].side + profile[i].front * profile[i].front) / 2));
    if (i) {
      // The change in radius counts as distance too. A flat cap of radius 2.2 has no length along
      // the spine but still gets 2.2 units of skin.
      float dr = std::max(profile[i].side, profile[i].front) - std::max(profile[i - 1].side, profile[i - 1].front);
      along[i] = along[i - 1] + std::hypot(Length(spine[i] - spine[i - 1]), dr);
    }
  }
  const TRegion& region = regions_[Region(look, girth, along[n - 1])];
  float total = std::max(along[n - 1], 1e-4f);
  // A bevelled square: the section's corners pushed out as `square` grows.
  auto shape = [square](float c) { return (c < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(c), 2.0f / square); };
  // Parts of one frame share the point list, so this part's faces must count from where its points
  // begin.
  const int first = int(points_.size());
  for (int i = 0; i < n; i++) {
    // One point more than there are sides: the first and last coincide at the back but carry u = 0
    // and u = 1, so the skin does not run backwards across the seam.
    for (int k = 0; k <= sides; k++) {
      float u = float(k) / sides, phi = 2 * kPi * (u - 0.5f);
      TVec p = spine[i] + fronts[i] * (profile[i].front * shape(std::cos(phi))) +
               lefts[i] * (profile[i].side * shape(std::sin(phi)));
      points_.push_back(p);
      float v = along[i] / total;
      // Coordinates aim at texel centres, so u = 1 lands on the centre of column x + w, which
      // Write also paints. Both flips of v match Write, where the part's start is the region's
      // bottom row.
      uvs_.push_back({(region.x + 0.5f + u * region.w) / skinw_, 1 - (region.y + 0.5f + (1 - v) * region.h) / skinh_});
    }
  }
  // Triangles counter-clockwise seen from outside: around, then along. The
  // same ones in every frame whatever the pose, so none is dropped for
  // having no area, except beside a section that is a point.
  auto point = [&](int i) { return profile[i].side == 0 && profile[i].front == 0; };
  for (int i = 0; i + 1 < n; i++)
    for (int k = 0; k < sides; k++) {
      int p = first + i * (sides + 1) + k, q = p + sides + 1;
      // The first triangle has its edge on the next ring and the second has its edge on this one,
      // so each is left out when that ring is a point.
      if (!point(i + 1)) faces_.push_back({p, q + 1, q});
      if (!point(i)) faces_.push_back({p, p + 1, q + 1});
    }
}

// Moves the collected points, writes them as OBJ text and empties the lists for the next frame.
// The regions stay, which keeps the skin's layout the same across frames. `place` runs before the
// floor is applied; a NaN floor leaves the height alone.
void TSculpt::Frame(const std::string& name, const std::function<TVec(TVec)>& place, float floor) {
  if (place)
    for (TVec& p : points_) p = place(p);
  if (!std::isnan(floor)) {
    float low = 1e9f;
    for (const TVec& p : points_) low = std::min(low, p.z);
    for (TVec& p : points_) p.z += floor - low;
  }
  std::string text;
  char line[128];
  for (const TVec& p : points_) {
    std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\n", p.x, p.y, p.z);
    text += line;
  }
  for (auto& [u, v] : uvs_) {
    std::snprintf(line, sizeof line, "vt %.5f %.5f\n", u, v);
    text += line;
  }
  for (const auto& f : faces_) {
    text += "f";
    for (int c : f) {
      // OBJ counts from 1. Points and skin coordinates are added in pairs, so one index serves
      // both.
      std::snprintf(line, sizeof line, " %d/%d", c + 1, c + 1);
      text += line;
    }
    text += "\n";
  }
  frames_.push_back({name, std::move(text)});
  points_.clear();
  uvs_.clear();
  faces_.clear();
}

// Call this after the last frame, since regions and frames are gathered as parts are added. The
// manifest lists the header, then the skins, then the frames in the order they were closed.
void TSculpt::Write(const std::string& dir, const std::string& header, int skins) const {
  std::string manifest = header;
  for (int s = 0; s < skins; s++) {
    TImage img(skinw_, skinh_);
    // Texels no part uses take the first region's colour (for the mip levels' sake).
    for (int y = 0; y < skinh_; y++)
      for (int x = 0; x < skinw_; x++) Put(img, x, y, {40, 36, 32});
    for (const TRegion& r : regions_)
      for (int y = 0; y <= r.h; y++)
        for (int x = 0; x <= r.w; x++) {
          // u and v reach exactly 0 and 1 at the region's edges, while x and y are places in the
          // whole atlas, so noise taken from them differs between parts.
          TTexel t{float(x) / r.w, 1 - float(y) / r.h, r.x + x, r.y + y, r.w, r.h, s};
          Put(img, r.x + x, r.y + y, r.paint(t));
        }
    std::string file = name_ + "_skin" + std::to_string(s) + ".png";
    Image_SavePng(dir + "/" + file, img);
    manifest += "skin " + file + "\n";
  }
  for (size_t i = 0; i < frames_.size(); i++) {
    std::string file = name_ + "_" + std::to_string(i) + ".obj";
    const std::string& obj = frames_[i].second;
    Content_WriteFile(dir + "/" + file, std::span(reinterpret_cast<const uint8_t*>(obj.data()), obj.size()));
    manifest += "frame " + frames_[i].first + " " + file + "\n";
  }
  Content_WriteFile(dir + "/" + name_ + ".txt", std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
}

// --- painters -----------------------------------------------------------------------

namespace {
// Distance in texels from the nearest end of the part (its joints).
float EndDistance(const TTexel& t) { return std::min(t.v, 1 - t.v) * t.h; }
}  // namespace

TPainter Hide(TRgb back, TRgb belly, uint32_t seed, float scale, float spots) {
  return [=](const TTexel& t) {
    float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));  // 1 at the front, 0 at the back
    TRgb c = Mix(back, belly, std::clamp(front * front * 1.2f, 0.0f, 1.0f));
    // Cells are about 8 * scale texels wide, and the 1.4 makes them shorter along the part. A
    // scale above 128 would leave no cells to divide by.
    TCells cell = Voronoi(float(t.x), float(t.y) * 1.4f, 1024, int(128 / scale), seed);
    float edge = cell.d2 - cell.d1;
    // The two nearest distances are equal on the border between cells, so a small difference marks
    // the dark line around a scale.
    float f = edge < 0.7f ? 0.68f : 0.92f + 0.16f * Cell(int(cell.id), 3, seed) + 0.04f * std::min(edge, 2.0f);
    if (spots > 0 && Fbm(float(t.x), float(t.y), 1024, 64, seed + 3, 3) > 1 - spots * 0.5f) c = Shade(c, 0.55f);
    f *= 0.85f + 0.3f * Fbm(float(t.x), float(t.y), 1024, 128, seed + 7, 2);
    if (EndDistance(t) < 1.5f) f *= 0.8f;  // creases at the joints
    return Shade(c, f);
  };
}

TPainter Flesh(TRgb base, uint32_t seed) {
  return [=](const TTexel& t) {
    TCells vein = Voronoi(float(t.x), float(t.y), 1024, 128, seed);
    TRgb c = Shade(base, 0.85f + 0.3f * Fbm(float(t.x), float(t.y), 1024, 128, seed + 1, 3));
    // Here the cell borders become dark veins.
    if (vein.d2 - vein.d1 < 0.9f) c = Mix(c, TRgb{70, 8, 12}, 0.7f);
    if (Fbm(float(t.x), float(t.y), 1024, 64, seed + 2, 3) > 0.64f) c = Mix(c, TRgb{225, 200, 170}, 0.5f);  // fat and bone
    return c;
  };
}

TPainter Metal(TRgb base, uint32_t seed, int bands, bool rivets) {
  return [=](const TTexel& t) {
    float f = 0.88f + 0.16f * TileNoise(t.x / 12.0f, float(t.y), 1024, seed);
    float top = 0.5f + 0.5f * std::cos(2 * kPi * t.u);  // the part's back, lit as its top on level parts
    f *= 0.9f + 0.2f * top;
    float band = t.v * bands;
    // Distance in texels to the nearest seam: with 4 bands on 40 texels, v = 0.26 is 0.4 away and
    // falls in the seam. With no bands this is 0, so no rivets appear either.
    float across = std::fabs(band - std::round(band)) * t.h / std::max(bands, 1);
    if (bands > 0 && across < 0.7f) f *= 0.55f;  // a seam
    else if (bands > 0 && across < 1.5f) f *= 1.2f;
    if (rivets && across > 1.5f && across < 3.0f && int(t.u * t.w) % 6 == 3) f *= 1.45f;
    if (Fbm(float(t.x), float(t.y), 1024, 64, seed + 4, 3) > 0.66f) f *= 0.8f;  // wear
    return Shade(base, f);
  };
}

TPainter Gunmetal(TRgb base, uint32_t seed, int rings) {
  return [=](const TTexel& t) {
    float lit = std::pow(0.5f + 0.5f * std::cos(2 * kPi * t.u), 4.0f);  // a highlight along the top
    float f = 0.8f + 0.1f * TileNoise(t.x / 10.0f, float(t.y), 1024, seed);
    TRgb c = Mix(Shade(base, f), TRgb{235, 235, 240}, lit * 0.45f);
    float ring = t.v * rings;
    // The limits on v keep rings off both ends; the ring count is tested before it divides.
    if (rings > 0 && std::fabs(ring - std::round(ring)) * t.h / rings < 0.8f && t.v > 0.05f && t.v < 0.95f)
      c = Shade(c, 0.5f);
    if (t.v > 0.97f) c = TRgb{20, 18, 16};  // the bore
    return c;
  };
}

TPainter Wood(TRgb base, uint32_t seed) {
  return [=](const TTexel& t) {
    // The sine runs across the part, so the grain follows its length, a line about every 4.8
    // texels, bent by the noise.
    float grain = std::sin((t.x + 6 * Fbm(float(t.x), float(t.y), 1024, 64, seed, 3)) * 1.3f);
    float f = 0.85f + 0.12f * grain + 0.1f * TileNoise(float(t.x), t.y / 6.0f, 1024, seed + 1);
    return Shade(base, f);
  };
}

TPainter Glow(TRgb core, TRgb rim) {
  return [=](const TTexel& t) {
    float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
    float mid = 1 - std::fabs(t.v - 0.5f) * 2;
    // The middle of the front adds up to 1.05 and is clamped; the back at the ends keeps 0.35,
    // which squared leaves little of the core colour.
    float heat = std::clamp(0.35f + 0.4f * mid + 0.3f * front, 0.0f, 1.0f);
    return Mix(rim, core, heat * heat);
  };
}

TPainter Stripes(TRgb a, TRgb b, int count) {
  return [=](const TTexel& t) {
    // Each count is one pair of stripes, so a whole count meets itself at the seam. The v term
    // slants them.
    float s = (t.u + t.v * 0.5f) * count;
    float f = 0.9f + 0.15f * Grain(t.x, t.y, 5, 1024);
    return Shade(int(std::floor(s * 2)) % 2 ? a : b, f);
  };
}

TPainter Where(std::function<bool(const TTexel&)> pick, TPainter yes, TPainter no) {
  return [=](const TTexel& t) { return pick(t) ? yes(t) : no(t); };
}

TPainter BySkin(std::vector<TPainter> skins) {
  // Skins past the end of the list use the last painter, so the list must hold at least one.
  return [=](const TTexel& t) { return skins[std::min<size_t>(t.skin, skins.size() - 1)](t); };
}

TPainter Eyes(TPainter head, TRgb glow, float v, float apart, float size) {
  return [=](const TTexel& t) {
    for (float side : {-1.0f, 1.0f}) {
      float du = (t.u - 0.5f - side * apart) * t.w, dv = (t.v - v) * t.h;
      // Distance in eye radii, measured in texels so that the region's proportions do not distort
      // it. The 1.6 makes the eye wider than it is high.
      float d = std::sqrt(du * du + dv * dv * 1.6f) / size;
      if (d < 1) return d < 0.45f ? Mix(TRgb{255, 255, 220}, glow, d / 0.45f) : Shade(glow, 1.1f - d * 0.5f);
      if (d < 1.5f) return Shade(head(t), 0.45f);  // the socket
    }
    return head(t);
  };
}

}  // namespace demoart
