// The modelling kit of the demo art: shaped parts (tubes swept along a
// spine, with round or bevelled-square sections) posed frame by frame, each
// part with a region of one skin atlas painted by a function of its own.
//
//   TSculpt s{"drudge", 256, 256, 1.6f};
//   s.Tube(hip, knee, forward, Taper(4, 3), {"thigh", HidePainter(...)});
//   s.Frame("walk1");                 // the parts so far make one frame
//   ...                               // the same parts, posed again
//   s.Write(dir, "flags 0\n");        // OBJ frames, skins, the manifest
#pragma once
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/image.h"
#include "paint.h"

namespace demoart {

struct TVec {
  float x = 0, y = 0, z = 0;
};
inline TVec operator+(TVec a, TVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVec operator-(TVec a, TVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVec operator*(TVec a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline float Dot(TVec a, TVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVec Cross(TVec a, TVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(TVec a) { return std::sqrt(Dot(a, a)); }
inline TVec Unit(TVec a) {
  float l = Length(a);
  return l > 1e-6f ? a * (1 / l) : TVec{1, 0, 0};
}
inline TVec Lerp(TVec a, TVec b, float t) { return a + (b - a) * t; }
// Turns about the y axis: positive raises +x towards +z (a hanging limb swings forward).
inline TVec Pitch(TVec v, float a) {
  float c = std::cos(a), s = std::sin(a);
  return {v.x * c - v.z * s, v.y, v.x * s + v.z * c};
}
// Turns about the z axis: positive turns +x towards +y (to the left).
inline TVec Yaw(TVec v, float a) {
  float c = std::cos(a), s = std::sin(a);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
// Turns about the x axis: positive turns +y towards +z.
inline TVec Roll(TVec v, float a) {
  float c = std::cos(a), s = std::sin(a);
  return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}
// `p` turned by `turn` about the point `pivot`.
inline TVec About(TVec p, TVec pivot, const std::function<TVec(TVec)>& turn) { return pivot + turn(p - pivot); }

// One section of a part: its place along the part (0 at the start, 1 at the
// end), its half widths across (to the side and to the front) and how far it
// sits forward of the axis.
struct TRing {
  float t, side, front, shift = 0;
};
using TProfile = std::vector<TRing>;

// Closed shapes: all end in points, so every part is watertight.
TProfile Taper(float r0, float r1);                       // a limb, rounded at both ends
TProfile Taper2(float s0, float f0, float s1, float f1);  // the same with flat-ish sections
TProfile Egg(float side, float front, float fat = 0.5f);  // a head or a body (fat: where it is widest)
TProfile Rod(float r0, float r1);                         // a cylinder with flat ends (barrels)
TProfile Cone(float r);                                   // a claw, a spike, a stinger

// What a painter is told about one texel of its part's region.
struct TTexel {
  float u, v;    // around (0.5 the front, 0.25 the right, 0.75 the left) and along (0 start, 1 end)
  int x, y;      // the texel in the atlas, for noise
  int w, h;      // the region's size in texels
  int skin;      // which of the model's skins is painted
};
using TPainter = std::function<TRgb(const TTexel&)>;

// How a part is skinned: parts with the same key share one region.
struct TLook {
  std::string key;
  TPainter paint;
};

class TSculpt {
 public:
  TSculpt(std::string name, int skinwidth, int skinheight, float texels_per_unit);

  // A part swept from `a` to `b` through the sections of `profile`; `front`
  // says which way its front faces; `sides` around; `square` 2 for round
  // sections, larger for bevelled boxes.
  void Tube(TVec a, TVec b, TVec front, const TProfile& profile, int sides, const TLook& look, float square = 2);
  // A part swept through a curve of sections: `spine[i]` is where
  // `profile[i]` sits (the profile's t values are ignored).
  void Sweep(const std::vector<TVec>& spine, TVec front, const TProfile& profile, int sides, const TLook& look,
             float square = 2);

  // Ends the current frame under that name; `place` moves every point of it
  // (a fall, a roll) before it is written, and then the whole frame is
  // lifted or lowered so that its lowest point stands on `floor` (feet on
  // the ground whatever the pose), unless that is NaN.
  void Frame(const std::string& name, const std::function<TVec(TVec)>& place = nullptr, float floor = NAN);

  // The skins (one per `skins`), the OBJ frames and NAME.txt with `header`
  // first (flags, eye position, comments).
  void Write(const std::string& dir, const std::string& header, int skins = 1) const;

 private:
  struct TRegion {
    int x, y, w, h;
    TPainter paint;
  };
  int Region(const TLook& look, float around, float along);

  std::string name_;
  int skinw_, skinh_;
  float density_;
  std::vector<TRegion> regions_;
  std::map<std::string, int> keys_;
  int shelfx_ = 0, shelfy_ = 0, shelfh_ = 0;
  // the frame being built
  std::vector<TVec> points_;
  std::vector<std::pair<float, float>> uvs_;
  std::vector<std::vector<int>> faces_;  // corner k: points_[f[k]], uvs_[f[k]]
  std::vector<std::pair<std::string, std::string>> frames_;  // name, OBJ text
};

// --- painters -----------------------------------------------------------------------

// A creature's hide of scales, darker along the back (u near 0) and paler
// underneath; `spots` of a darker colour.
TPainter Hide(TRgb back, TRgb belly, uint32_t seed, float scale = 1, float spots = 0);
// Raw flesh with veins.
TPainter Flesh(TRgb base, uint32_t seed);
// Brushed metal with seams across at `bands` places and rivets.
TPainter Metal(TRgb base, uint32_t seed, int bands = 2, bool rivets = true);
// Gun metal: dark, bright along the top, with rings.
TPainter Gunmetal(TRgb base, uint32_t seed, int rings = 3);
// Wood along the part's length.
TPainter Wood(TRgb base, uint32_t seed);
// Bright in the middle of the part's front, fading to `rim` (eyes, power, hot slag).
TPainter Glow(TRgb core, TRgb rim);
// Diagonal warning stripes of two colours.
TPainter Stripes(TRgb a, TRgb b, int count);
// Painters over the same region: the first answers where `pick` is true.
TPainter Where(std::function<bool(const TTexel&)> pick, TPainter yes, TPainter no);
// Picks the painter by skin number.
TPainter BySkin(std::vector<TPainter> skins);
// Eyes on the front of a head: two glowing spots at height v.
TPainter Eyes(TPainter head, TRgb glow, float v, float apart, float size);

}  // namespace demoart
