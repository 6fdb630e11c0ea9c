// The player: an armoured runner carrying a gun. Its skin is painted in
// exact palette colours: the shirt (torso and arms) in indices 16-31 and the
// trousers in 96-111, the ranges that players' colours replace; the armour,
// boots, gloves, belt, face and visor keep colours of their own.
#include <cmath>
#include <string>

#include "palette.h"
#include "demo_art.h"
#include "sculpt.h"

namespace demoart {
namespace {

// Builds the player's frames by posing one figure made of tubes. Models_Player fills a pose for
// each frame, PlayerBody turns it into joints and adds its tubes to the sculpture, and
// TSculpt::Frame then sets the figure on the floor and closes the frame. The looks are made once
// and used for every frame, so a part keeps its place on the skin; their painters run only when
// Write draws that skin at the end. The order of the frame calls fixes the frame numbers that the
// header text names.
const TVec kUp{0, 0, 1}, kDown{0, 0, -1}, kForward{1, 0, 0}, kLeft{0, 1, 0};

// The palette is fetched once, on the first call. Its channels are whole numbers, which Put's
// rounding leaves unchanged, so the skin holds exact palette colours.
TRgb PalColour(int index) {
  static const TPalette pal = Pal_GamePalette();
  return {float(pal[index].r), float(pal[index].g), float(pal[index].b)};
}

// A painter in one palette row: `light` (0..1) picks the step between lo and hi.
TPainter Ranged(int first, int lo, int hi, std::function<float(const TTexel&)> light) {
  // Light outside 0..1 is clamped first, so a painter cannot leave its steps. With lo 2 and hi 13,
  // light 0.5 gives 2 + lround(5.5) = 8, which for the shirt's row at 16 is index 24.
  return [=](const TTexel& t) {
    int step = lo + int(std::lround(std::clamp(light(t), 0.0f, 1.0f) * (hi - lo)));
    return PalColour(first + step);
  };
}

// Cloth: a weave, lighter on the front, creased at the joints.
float ClothLight(const TTexel& t, uint32_t seed) {
  // u runs around the part with its front at 0.5, so this is 1 there and 0 at the back, where u is
  // 0 or 1.
  float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
  float weave = 0.06f * ((t.x + t.y) % 2);
  float n = Fbm(float(t.x), float(t.y), 1024, 128, seed, 3);
  float crease = std::min(t.v, 1 - t.v) * t.h < 2 ? -0.2f : 0.0f;
  return 0.3f + 0.35f * front + 0.35f * n + weave + crease;
}

// Armour plates: brushed, with a seam and an edge.
float PlateLight(const TTexel& t, uint32_t seed) {
  // The same front light as cloth, but the noise is stretched eight times along x and changes with
  // each row, which draws streaks around the part.
  float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
  float edge = std::min(t.v, 1 - t.v) * t.h < 1.5f ? -0.3f : 0.0f;
  return 0.35f + 0.4f * front + 0.2f * TileNoise(t.x / 8.0f, float(t.y), 1024, seed) + edge;
}

// Index 0 is the left side (+y) and 1 the right. While `hold` is set the hands follow the gun and
// the arm and elbow angles are not read.
struct TPlayerPose {
  float leg[2] = {0, 0}, knee[2] = {0, 0};   // left, right
  float arm[2] = {0.9f, 1.0f}, elbow[2] = {0.9f, 0.7f};
  float lean = 0;   // the upper body bends forward
  float head = 0;   // the head tips up
  float bob = 0;    // the body rises
  float gun = 0;    // the gun's muzzle drops
  bool hold = true; // both hands on the gun
};

// PlayerLooks fills this by position, so the order of the fields must match its list.
struct TPlayerLooks {
  TLook boot, shin, knee, thigh, hips, belt, torso, chest, pad, upper, fore, glove, neck, head, helmet, gun;
};

TPlayerLooks PlayerLooks() {
  const int kGrey = 0, kShirt = 16, kBelt = 80, kTrousers = 96, kFlesh = 112, kVisor = 240;
  auto cloth = [](int first, uint32_t seed) { return Ranged(first, 2, 13, [seed](const TTexel& t) { return ClothLight(t, seed); }); };
  auto plate = [](int lo, int hi, uint32_t seed) { return Ranged(kGrey, lo, hi, [seed](const TTexel& t) { return PlateLight(t, seed); }); };
  TPainter face = [=](const TTexel& t) {
    float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
    // v rises from the chin end of the head to its top. The tests run from visor to brow to mouth,
    // and what is left is skin.
    bool visor = t.v > 0.5f && t.v < 0.72f && front > 0.45f;
    // Brightest dead ahead on the line v = 0.61: front 1 gives 6 + 8 = 14, index 254, and front
    // 0.5 gives 250. The clamp stops at 14, one short of the row's last index.
    if (visor) return PalColour(kVisor + std::clamp(int(6 + 8 * front - 6 * std::fabs(t.v - 0.61f) * 10), 0, 14));
    if (t.v > 0.72f) return PalColour(kGrey + 6 + int(4 * front));  // the helmet's brow
    if (front > 0.8f && t.v > 0.22f && t.v < 0.27f) return PalColour(kFlesh + 3);  // the mouth
    return PalColour(kFlesh + std::clamp(int(5 + 6 * front + 2 * Fbm(float(t.x), float(t.y), 1024, 128, 61, 2)), 0, 15));
  };
  TPainter chest = [=](const TTexel& t) {
    float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
    // The chest region is 66 texels around (girth 33 at 2 texels a unit), so this narrow band
    // catches just the middle column, 33.
    if (std::fabs(t.u - 0.5f) < 0.006f) return PalColour(kGrey + 3);  // the plate's seam
    return PalColour(kGrey + std::clamp(int(4 + 6 * front + 2 * TileNoise(t.x / 8.0f, float(t.y), 1024, 62)), 0, 15));
  };
  TPainter belt = [=](const TTexel& t) {
    if (std::fabs(t.u - 0.5f) < 0.05f) return PalColour(kBelt + (std::fabs(t.u - 0.5f) < 0.03f ? 6 : 12));  // the buckle
    // Of 24 slots around the waist, numbers 0, 6, 12 and 18 are seams; 12 begins at u = 0.5 and is
    // hidden by the buckle, which is tested first.
    if (int(t.u * 24) % 6 == 0) return PalColour(kGrey + 4);  // pouches' seams
    // Grain lies between 0.75 and 1.2, so the product truncates to 2 or 3 and the leather uses
    // just steps 4 and 5 of its row.
    return PalColour(kBelt + 2 + int(3 * Grain(t.x, t.y, 63, 1024)));
  };
  // The first string of each look is its key in the atlas. It must differ between looks, because a
  // repeated key would take the region and painter of the earlier one.
  return {
      {"boot", Ranged(kGrey, 2, 7, [](const TTexel& t) { return t.v < 0.25f ? 0.2f : PlateLight(t, 64) * 0.8f; })},
      {"shin", cloth(kTrousers, 65)},
      {"knee", plate(4, 10, 66)},
      {"thigh", cloth(kTrousers, 67)},
      {"hips", cloth(kTrousers, 68)},
      {"belt", belt},
      {"torso", cloth(kShirt, 69)},
      {"chest", chest},
      {"pad", plate(5, 12, 70)},
      {"upper", cloth(kShirt, 71)},
      {"fore", cloth(kShirt, 72)},
      {"glove", Ranged(kGrey, 2, 6, [](const TTexel& t) { return ClothLight(t, 73); })},
      {"neck", Ranged(kFlesh, 4, 9, [](const TTexel& t) { return ClothLight(t, 74); })},
      {"phead", face},
      {"helmet", plate(4, 11, 75)},
      {"pgun", Ranged(kGrey, 2, 9, [](const TTexel& t) { return 0.3f + 0.6f * std::pow(0.5f + 0.5f * std::cos(2 * kPi * t.u), 3.0f); })},
  };
}

// Adds the same tubes with the same rings and sides in the same order whatever the pose, so
// vertices and faces match from frame to frame. A pose may move points, but must not add or skip a
// part.
void PlayerBody(TSculpt& s, const TPlayerLooks& k, const TPlayerPose& p) {
  TVec pelvis{0, 0, -1 + p.bob};
  for (int side = 0; side < 2; side++) {
    float y = side ? -1.0f : 1.0f;
    TVec hip = pelvis + TVec{0, y * 4.2f, 0};
    TVec knee = hip + Pitch({0, 0, -11.5f}, p.leg[side]);
    // The knee's bend is taken off the thigh's angle, so the shin folds back: leg 0 with knee 1.1
    // leaves the thigh straight and turns the shin by -1.1. The foot follows with 0.3 of the
    // shin's angle.
    TVec ankle = knee + Pitch({0, 0, -10.5f}, p.leg[side] - p.knee[side]);
    TVec toe = ankle + Pitch({6.5f, 0, -1.5f}, 0.3f * p.leg[side] - 0.3f * p.knee[side]);
    s.Tube(hip + TVec{0, 0, 1}, knee, kForward, Taper2(3.3f, 3.6f, 2.6f, 2.8f), 6, k.thigh);
    s.Tube(knee, ankle, kForward, Taper2(2.6f, 2.8f, 2.2f, 2.3f), 6, k.shin);
    // Each end of the knee plate is pushed forward in the frame of its own bone, so the plate
    // stays on the front of the joint as it bends.
    s.Tube(knee - Unit(knee - hip) * 1.5f + Pitch({1.6f, 0, 0}, p.leg[side]), knee + Unit(ankle - knee) * 2.5f + Pitch({1.8f, 0, 0}, p.leg[side] - p.knee[side]),
           kForward, Egg(2.4f, 1.6f), 4, k.knee);
    s.Tube(ankle + TVec{-2.5f, 0, 2.5f}, toe, kDown, Taper2(2.6f, 2.6f, 2.3f, 1.6f), 6, k.boot, 3);
  }
  // Turns an offset about the pelvis by the lean. Chest, up and fwd come from it, and the gun,
  // shoulders and neck are placed from those, so they all bend together.
  auto upper = [&](TVec v) { return pelvis + Pitch(v, -p.lean); };
  TVec chest = upper({0, 0, 17}), up = Unit(chest - pelvis), fwd = Unit(upper({1, 0, 0}) - pelvis);
  s.Tube(pelvis - up * 3, pelvis + up * 4, fwd, Egg(6.2f, 4.2f), 8, k.hips, 3);
  s.Tube(pelvis + up * 2.5f, pelvis + up * 4.8f, fwd, Taper(6.8f, 6.6f), 8, k.belt, 3);
  s.Tube(pelvis + up * 3, chest + up * 3, fwd, Egg(8.4f, 5.2f, 0.7f), 8, k.torso, 2.6f);
  s.Tube(pelvis + up * 7 + fwd * 2.2f, chest + up * 1 + fwd * 2.2f, fwd, Egg(6.6f, 3.4f, 0.6f), 8, k.chest, 3);
  // the gun, held across the body at the right hip
  TVec grip = chest + fwd * 6 - up * 8 + TVec{0, -3, 0};
  TVec aim = Pitch(fwd, -p.gun);
  // The 2 units to the left slant the barrel across the body, so its direction is taken from grip
  // to muzzle below, not from `aim`.
  TVec muzzle = grip + aim * 15 + TVec{0, 2, 0};
  s.Tube(grip - Unit(muzzle - grip) * 6, muzzle, kUp, Rod(2.2f, 1.6f), 6, k.gun, 3);
  // This reuses the gun's look and therefore the region already sized for the barrel.
  s.Tube(grip + Unit(muzzle - grip) * 2, grip + Unit(muzzle - grip) * 2 - up * 5, fwd, Taper2(1.2f, 1.8f, 1.0f, 1.5f), 4, k.gun, 3);
  for (int side = 0; side < 2; side++) {
    float y = side ? -1.0f : 1.0f;
    TVec shoulder = chest + TVec{0, y * 8.5f, 0} - up * 1.5f;
    s.Tube(shoulder - TVec{0, y * 1.5f, 0} + up * 1.5f, shoulder + TVec{0, y * 2.5f, 0} - up * 1.5f, up, Egg(4.2f, 4.4f), 6, k.pad, 3);
    TVec elbow, hand;
    if (p.hold) {
      // both hands on the gun: the right at its grip, the left under its barrel
      hand = side ? grip : Lerp(grip, muzzle, 0.55f);
      TVec to = hand - shoulder;
      // Two-bone reach with an upper arm of 9 and a forearm of 8: `a` is how far along the line to
      // the hand the elbow lies, `h` how far off it. At d = 16.5, a is 8.77 and h 2.04. The cap
      // keeps the elbow bent short of the full 17; a farther hand stays on the gun and the forearm
      // stretches. The max keeps the root real when the hand is closer than 1.
      float d = std::min(Length(to), 16.5f), a = (81 - 64 + d * d) / (2 * d), h = std::sqrt(std::max(0.0f, 81 - a * a));
      // The wish for an elbow down, outward and slightly back, with its part along the arm removed
      // so that it is square to the line to the hand.
      TVec pole = Unit(TVec{-0.3f, y * 1, -1} - Unit(to) * Dot(TVec{-0.3f, y * 1, -1}, Unit(to)));
      elbow = shoulder + Unit(to) * a + pole * h;
    } else {
      // Free arms hang from the shoulder by their angles. The elbow's bend is added, not
      // subtracted as at the knee, so the forearm folds forward.
      elbow = shoulder + Pitch({0, 0, -9}, p.arm[side] - p.lean) + TVec{0, y * 1.5f, 0};
      hand = elbow + Pitch({0, 0, -8}, p.arm[side] + p.elbow[side] - p.lean);
    }
    s.Tube(shoulder, elbow, fwd, Taper(3.0f, 2.5f), 6, k.upper);
    s.Tube(elbow, hand, fwd, Taper2(2.6f, 2.7f, 2.0f, 2.1f), 6, k.fore);
    TVec dir = Unit(hand - elbow);
    s.Tube(hand - dir * 1.5f, hand + dir * 2.5f, kUp, Egg(2.0f, 2.2f), 4, k.glove);
  }
  // neck, head and helmet
  TVec neck = chest + up * 2.5f + fwd * 0.5f;
  // Leans the offset with the body, then tips it about the neck. The front vectors of head and
  // helmet take the same two turns, so the face follows.
  auto headturn = [&](TVec v) { return neck + Pitch(Pitch(v, -p.lean), p.head); };
  s.Tube(neck - up * 1, neck + up * 3, fwd, Taper(2.2f, 2.2f), 4, k.neck);
  s.Tube(headturn({0.5f, 0, 1}), headturn({0.5f, 0, 10}), Pitch(Pitch(kForward, -p.lean), p.head), Egg(3.7f, 4.0f, 0.55f), 8, k.head);
  s.Tube(headturn({-0.3f, 0, 6}), headturn({-0.5f, 0, 11.2f}), Pitch(Pitch(kForward, -p.lean), p.head), Egg(4.5f, 4.6f, 0.3f), 8,
         k.helmet, 2.4f);
}

}  // namespace

void Models_Player(const std::string& dir) {
  TSculpt s{"player", 256, 256, 2.0f};
  TPlayerLooks k = PlayerLooks();
  auto frame = [&](const std::string& name, const TPlayerPose& p, float fall = 0) {
    PlayerBody(s, k, p);
    // The fall turns the whole figure about a point on the floor 6 units behind it. Frame then
    // moves the lowest vertex to -24, so a falling body neither sinks nor floats.
    s.Frame(name, [fall](TVec v) { return About(v, {-6, 0, -24}, [fall](TVec d) { return Pitch(d, fall); }); }, -24);
  };
  for (int i = 0; i < 5; i++) {  // at ease: breathing, the gun's muzzle rising and falling
    TPlayerPose p;
    float b = std::sin(i * 2 * kPi / 5);
    p.lean = 0.03f * b;
    p.gun = 0.05f * b;
    p.head = -0.03f * b;
    frame("stand" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 6; i++) {  // running, leaning into it, the gun held ready
    TPlayerPose p;
    float a = std::sin(i * kPi / 3), c = std::cos(i * kPi / 3);
    p.leg[0] = 0.75f * a;
    p.leg[1] = -0.75f * a;
    // A knee bends while its own leg swings forward: in the first frame the left leg passes the
    // middle with knee 1.1 and the right stays at 0.2.
    p.knee[0] = 0.2f + 0.9f * std::max(0.0f, c);
    p.knee[1] = 0.2f + 0.9f * std::max(0.0f, -c);
    p.lean = 0.18f;
    p.arm[0] = 0.9f + 0.15f * a;
    p.arm[1] = 1.0f - 0.1f * a;
    p.gun = 0.1f * a;
    frame("run" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 2; i++) {  // hit: doubled up, head snapped back
    TPlayerPose p;
    // The first frame rocks the body back with the head up; the second brings it forward with the
    // head down.
    p.lean = i ? 0.15f : -0.25f;
    p.head = i ? -0.2f : 0.4f;
    p.arm[0] = 0.4f;
    p.elbow[0] = 0.4f;
    p.gun = 0.5f;
    p.knee[0] = p.knee[1] = 0.3f;
    p.leg[0] = p.leg[1] = 0.15f;
    frame("pain" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 5; i++) {  // knees give, arms fly up and out, and down backwards
    float t = (i + 1) / 5.0f;
    TPlayerPose p;
    // The bend grows until t reaches 1/1.8 and then relaxes: about 0.25, 0.44, 0.51, 0.42 and 0.32
    // over the five frames.
    p.knee[0] = p.knee[1] = 0.8f * std::min(1.0f, t * 1.8f) * (1 - 0.6f * t);
    p.leg[0] = p.leg[1] = 0.6f * std::min(1.0f, t * 1.8f) * (1 - 0.5f * t);
    p.arm[0] = 0.9f + 1.2f * t;
    p.arm[1] = 1.0f + 0.9f * t;
    p.elbow[0] = p.elbow[1] = 0.9f * (1 - t);
    p.head = 0.5f * t;
    p.gun = 1.2f * t;
    // From the second frame on the hands leave the gun, and the arm and elbow angles set above
    // take over.
    p.hold = i == 0;
    // The square makes the fall gather speed: 0.06, 0.24, 0.54, 0.96, 1.5.
    frame("death" + std::to_string(i + 1), p, 1.5f * t * t);
  }
  // The ranges count the frames added above (5, 6, 2 and 5), so adding or moving a frame means
  // changing this text.
  s.Write(dir, "# the player: stand 0-4, run 5-10, pain 11-12, death 13-17\neye 0 0 22\n");
}

}  // namespace demoart
