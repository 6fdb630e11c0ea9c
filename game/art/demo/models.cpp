// The demo game's monsters: the drudge, the gnat and the eel, posed frame by
// frame in the order the program's animations step through them.
#include <cmath>
#include <string>

#include "demo_art.h"
#include "sculpt.h"

namespace demoart {
namespace {

const TVec kUp{0, 0, 1}, kDown{0, 0, -1}, kForward{1, 0, 0}, kLeft{0, 1, 0};

// --- the drudge ---------------------------------------------------------------------
// A hunched walker with long arms and claws; it spits slag from its jaw.

struct TDrudgePose {
  float leg[2] = {0, 0};    // hip swing, forward positive (left, right)
  float knee[2] = {0, 0};   // knee bend
  float arm[2] = {0, 0};    // shoulder swing, forward and up positive
  float elbow[2] = {0, 0};  // elbow bend
  float hunch = 0;          // the back bends forward
  float head = 0;           // the head tips up
  float jaw = 0;            // the mouth opens
  float twist = 0;          // the upper body turns to the left
};

struct TDrudgeLooks {
  TLook thigh, shin, foot, torso, gut, hump, upper, fore, claw, head, snout, jaw, spine;
};

TDrudgeLooks DrudgeLooks() {
  TRgb back{78, 62, 44}, belly{150, 122, 88}, pale{176, 150, 112};
  TPainter hide = Hide(back, belly, 21, 1, 0.5f);
  TPainter mouth = [](const TTexel& t) {
    // the inside of the mouth faces up (the part's back); teeth along its rim
    float back = 0.5f - 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
    if (back > 0.8f) return TRgb{90, 20, 18};
    if (back > 0.6f) return int(t.v * 9) % 2 ? TRgb{230, 220, 190} : TRgb{180, 170, 140};
    return TRgb{0, 0, 0};
  };
  TPainter jawhide = Hide(back, pale, 24, 0.8f);
  return {
      {"thigh", hide},
      {"shin", Hide(back, belly, 22, 1, 0.6f)},
      {"foot", Where([](const TTexel& t) { return t.v > 0.85f; }, [](const TTexel&) { return TRgb{210, 200, 170}; },
                     Hide(Shade(back, 0.8f), back, 23))},
      {"torso", Hide(back, pale, 25, 1.2f, 0.4f)},
      {"gut", Hide(belly, pale, 26, 0.7f)},
      {"hump", Hide(Shade(back, 0.8f), back, 27, 1.4f, 0.7f)},
      {"upper", Hide(back, belly, 28, 1, 0.5f)},
      {"fore", Hide(back, pale, 29, 1, 0.4f)},
      {"claw", [](const TTexel& t) { return Mix(TRgb{60, 50, 40}, TRgb{230, 220, 190}, t.v); }},
      {"head", Eyes(Hide(back, pale, 30, 0.8f), {255, 140, 20}, 0.62f, 0.11f, 2.2f)},
      {"snout", Where([](const TTexel& t) { return t.v > 0.92f; }, [](const TTexel&) { return TRgb{40, 20, 15}; },
                      Hide(back, pale, 31, 0.7f))},
      {"jaw", [=](const TTexel& t) {
         TRgb m = mouth(t);
         return m.r + m.g + m.b > 0 ? m : jawhide(t);
       }},
      {"spine", [](const TTexel& t) { return Mix(TRgb{70, 60, 50}, TRgb{220, 210, 180}, t.v * t.v); }},
  };
}

void DrudgeBody(TSculpt& s, const TDrudgeLooks& k, const TDrudgePose& p) {
  const TVec pelvis{-2, 0, -2};
  // The upper body leans forward from the pelvis and may turn.
  auto upper = [&](TVec v) { return pelvis + Yaw(Pitch(v, -(0.45f + p.hunch)), p.twist); };
  TVec chest = upper({0, 0, 18}), fwd = Unit(upper({1, 0, 0}) - pelvis), up = Unit(chest - pelvis);
  for (int side = 0; side < 2; side++) {
    float y = side ? -1.0f : 1.0f;  // left first
    TVec hip = pelvis + TVec{0, y * 6.5f, 0};
    TVec knee = hip + Pitch({0, y * 1, -11.5f}, p.leg[side] + 0.35f);
    TVec ankle = knee + Pitch({0, 0, -11.5f}, p.leg[side] + 0.35f - 0.7f - p.knee[side]);
    TVec toe = ankle + Pitch({8, 0, -1.5f}, p.leg[side] * 0.4f - p.knee[side] * 0.5f);
    s.Tube(hip, knee, kForward, Taper(4.6f, 3.4f), 6, k.thigh);
    s.Tube(knee, ankle, kForward, Taper2(3.3f, 3.6f, 2.4f, 2.6f), 6, k.shin);
    s.Tube(ankle + TVec{-3, 0, 0}, toe, kDown, Taper2(3.2f, 1.8f, 2.2f, 1.2f), 6, k.foot, 3);
    for (int c = -1; c <= 1; c++) {  // toe claws
      TVec base = toe + TVec{-1.5f, c * 1.6f, 0};
      s.Tube(base, base + Yaw({3, 0, -1.2f}, c * 0.25f), kUp, Cone(0.8f), 4, k.claw);
    }
  }
  // the body: a barrel of a chest over a sagging gut, a hump of muscle behind
  s.Tube(pelvis - up * 4, chest + up * 4, fwd, Egg(10.5f, 8.5f, 0.62f), 10, k.torso);
  s.Tube(pelvis + fwd * 3 - up * 2, pelvis + fwd * 4 + up * 9, fwd, Egg(7.5f, 6, 0.45f), 8, k.gut);
  s.Tube(chest - fwd * 4 - up * 4, chest - fwd * 2 + up * 5, fwd, Egg(8, 5), 8, k.hump);
  for (int b = 0; b < 3; b++) {  // spines along the hump
    TVec base = chest - fwd * (5.5f + b * 0.5f) + up * (2 - b * 4.5f);
    s.Tube(base, base - fwd * 4 + up * 2.5f, kUp, Cone(1.3f), 4, k.spine);
  }
  for (int side = 0; side < 2; side++) {
    float y = side ? -1.0f : 1.0f;
    TVec shoulder = chest + TVec{0, y * 11.5f, 0} - up * 2;
    auto swing = [&](TVec v, float a) { return Yaw(Pitch(v, a), p.twist); };
    TVec elbow = shoulder + swing({0, y * 2.5f, -13}, p.arm[side] + 0.25f);
    TVec wrist = elbow + swing({0, 0, -13}, p.arm[side] + 0.25f + 0.55f + p.elbow[side]);
    s.Tube(shoulder + up * 2, elbow, fwd, Taper(4.2f, 3.2f), 6, k.upper);
    s.Tube(elbow, wrist, fwd, Taper2(3.4f, 3.8f, 2.6f, 2.4f), 6, k.fore);
    TVec along = Unit(wrist - elbow);
    TVec across = Unit(Cross(along, kLeft));  // the palm faces back along the swing
    for (int c = -1; c <= 1; c++) {
      TVec base = wrist + along * 1.0f + TVec{0, c * 1.7f, 0};
      TVec tip = base + along * 5.5f + across * (1.5f + c * c) + TVec{0, c * 1.5f, 0};
      s.Tube(base, tip, kUp, Cone(1.1f), 4, k.claw);
    }
  }
  // the head hangs forward of the shoulders: a skull, a snout and a jaw that drops
  TVec neck = chest + fwd * 6 + up * 0.5f;
  auto headturn = [&](TVec v) { return neck + Yaw(Pitch(v, p.head), p.twist); };
  s.Tube(headturn({1, 0, -4}), headturn({2, 0, 8}), Yaw(Pitch(kForward, p.head), p.twist), Egg(6, 6.5f, 0.45f), 8, k.head);
  s.Tube(headturn({4, 0, 1.5f}), headturn({12, 0, -0.5f}), Yaw(Pitch(kDown, p.head), p.twist), Taper2(4.2f, 3.2f, 2.8f, 2),
         8, k.snout, 2.6f);
  TVec hinge = headturn({3, 0, -1.5f});
  s.Tube(hinge, hinge + Yaw(Pitch(Pitch({9, 0, -1}, -p.jaw), p.head), p.twist), Yaw(Pitch(kDown, p.head - p.jaw), p.twist),
         Taper2(3.8f, 2.2f, 2.4f, 1.4f), 8, k.jaw, 2.6f);
}

void DrudgeModel(const std::string& dir) {
  TSculpt s{"drudge", 256, 256, 2.0f};
  TDrudgeLooks k = DrudgeLooks();
  auto frame = [&](const std::string& name, const TDrudgePose& p, float fall = 0) {
    DrudgeBody(s, k, p);
    // a fall turns the whole body backwards about its heels
    s.Frame(name, [fall](TVec v) { return About(v, {-8, 0, -24}, [fall](TVec d) { return Pitch(d, fall); }); }, -24);
  };
  for (int i = 0; i < 4; i++) {  // breathing
    TDrudgePose p;
    float b = std::sin(i * kPi / 2);
    p.hunch = 0.04f * b;
    p.arm[0] = p.arm[1] = 0.05f * b;
    p.head = -0.05f * b;
    p.jaw = 0.08f + 0.06f * b;
    frame("stand" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 6; i++) {  // a heavy rolling walk, arms swinging against the legs
    TDrudgePose p;
    float a = std::sin(i * kPi / 3), c = std::cos(i * kPi / 3);
    p.leg[0] = 0.55f * a;
    p.leg[1] = -0.55f * a;
    p.knee[0] = 0.7f * std::max(0.0f, c);
    p.knee[1] = 0.7f * std::max(0.0f, -c);
    p.arm[0] = -0.4f * a;
    p.arm[1] = 0.4f * a;
    p.elbow[0] = p.elbow[1] = 0.2f;
    p.twist = 0.12f * a;
    p.hunch = 0.1f + 0.05f * std::fabs(c);
    frame("walk" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 4; i++) {  // the right claw rises high and rakes down
    static const float arm[4] = {1.4f, 2.5f, 0.9f, 0.2f}, elbow[4] = {0.6f, 0.2f, -0.5f, 0.1f}, lean[4] = {-0.1f, -0.2f, 0.35f, 0.2f};
    TDrudgePose p;
    p.arm[1] = arm[i];
    p.elbow[1] = elbow[i];
    p.arm[0] = 0.3f * (i == 2) - 0.3f;
    p.hunch = lean[i];
    p.twist = i < 2 ? -0.3f : 0.35f;
    p.jaw = 0.4f;
    p.leg[0] = 0.3f;
    p.leg[1] = -0.2f;
    frame("claw" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 3; i++) {  // rears back, then thrusts the head out and spits
    static const float head[3] = {0.35f, 0.1f, -0.1f}, jaw[3] = {0.3f, 0.9f, 0.5f}, lean[3] = {-0.25f, 0.25f, 0.1f};
    TDrudgePose p;
    p.head = head[i];
    p.jaw = jaw[i];
    p.hunch = lean[i];
    p.arm[0] = p.arm[1] = i == 0 ? -0.5f : 0.2f;
    p.elbow[0] = p.elbow[1] = 0.4f;
    frame("spit" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 2; i++) {  // jerks upright, head thrown back, arms out
    TDrudgePose p;
    p.hunch = -0.35f + 0.15f * i;
    p.head = 0.5f - 0.2f * i;
    p.jaw = 0.7f;
    p.arm[0] = p.arm[1] = 0.9f - 0.3f * i;
    p.elbow[0] = p.elbow[1] = -0.4f;
    p.leg[0] = -0.2f;
    p.knee[1] = 0.4f;
    frame("pain" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 5; i++) {  // buckles at the knees and topples backwards
    float t = (i + 1) / 5.0f;
    TDrudgePose p;
    p.knee[0] = p.knee[1] = 0.9f * std::min(1.0f, t * 2);
    p.leg[0] = p.leg[1] = 0.6f * t;
    p.arm[0] = -0.9f * t;
    p.arm[1] = 0.5f - 1.4f * t;
    p.elbow[0] = p.elbow[1] = 0.3f * t;
    p.head = 0.7f * t;
    p.jaw = 0.8f;
    p.hunch = -0.3f * t;
    frame("death" + std::to_string(i + 1), p, 1.45f * t * t);
  }
  s.Write(dir, "# the drudge: stand 0-3, walk 4-9, claw 10-13, spit 14-16, pain 17-18, death 19-23\nflags 0\n");
}


// --- the gnat -----------------------------------------------------------------------
// A flyer the size of a dog: a striped abdomen with a glowing sting, two
// pairs of wings, compound eyes and dangling legs.

struct TGnatPose {
  float beat = 0;   // the wings' stroke: up positive
  float curl = 0;   // the abdomen curls forward under the body to zap
  float legs = 0;   // the legs draw up
  float tilt = 0;   // the body pitches nose down
};

void GnatBody(TSculpt& s, const TGnatPose& p) {
  TPainter chitin = Hide({40, 52, 38}, {96, 110, 70}, 41, 0.6f);
  TLook thorax{"thorax", chitin}, head{"ghead", Hide({50, 60, 42}, {110, 120, 80}, 42, 0.5f)};
  TLook eye{"geye", [](const TTexel& t) {
    // facets: a honeycomb of bright cells, brighter on the front
    TCells c = Voronoi(float(t.x) * 2, float(t.y) * 2, 1024, 256, 43);
    float front = 0.5f + 0.5f * std::cos(2 * kPi * (t.u - 0.5f));
    TRgb base = Mix(TRgb{150, 20, 10}, TRgb{255, 120, 30}, front);
    return c.d2 - c.d1 < 0.6f ? Shade(base, 0.4f) : base;
  }};
  TLook abdomen{"abdomen", [](const TTexel& t) {
    bool yellow = int(t.v * 7) % 2 == 1;
    TRgb c = yellow ? TRgb{215, 180, 40} : TRgb{35, 30, 22};
    float f = 0.85f + 0.2f * Grain(t.x, t.y, 44, 1024);
    if (std::fmod(t.v * 7, 1.0f) < 0.12f) f *= 0.6f;  // the joints between segments
    return Shade(c, f);
  }};
  TLook sting{"sting", Glow({255, 240, 150}, {230, 90, 20})};
  TLook wing{"wing", [](const TTexel& t) {
    float vein = std::min(std::fabs(std::fmod(t.v * 6 + t.u * 2, 1.0f) - 0.5f), std::fabs(std::fmod(t.u * 4, 1.0f) - 0.5f));
    TRgb c = Mix(TRgb{150, 175, 190}, TRgb{225, 235, 245}, 0.5f + 0.5f * std::sin(t.v * 9));
    return vein < 0.06f ? TRgb{50, 55, 60} : c;
  }};
  TLook leg{"gleg", [](const TTexel& t) { return Mix(TRgb{30, 30, 25}, TRgb{90, 95, 60}, t.v); }};
  TLook mandible{"mandible", [](const TTexel& t) { return Mix(TRgb{60, 40, 20}, TRgb{200, 170, 110}, t.v); }};

  s.Tube({-4, 0, 0}, {4, 0, 1}, kUp, Egg(4.5f, 4.2f), 8, thorax);
  s.Tube({6, 0, -3.5f}, {6.5f, 0, 3.5f}, kForward, Egg(3.4f, 3.2f), 8, head);
  for (float y : {2.4f, -2.4f}) s.Tube({7, y, -1}, {7.5f, y, 2.8f}, Unit({1, y, 0}), Egg(1.9f, 2.1f), 6, eye);
  for (float y : {1.2f, -1.2f}) s.Tube({8.5f, y, -2}, {10.5f, y * 0.3f, -4.5f}, kForward, Cone(0.8f), 3, mandible);
  // the abdomen hangs back and down, and swings forward under the body to zap
  TProfile prof = Egg(4.2f, 4.6f, 0.35f);
  // a bend grows along the abdomen
  std::vector<TVec> bent;
  TVec at{-4, 0, 0};
  for (size_t i = 0; i < prof.size(); i++) {
    float t = float(i) / (prof.size() - 1);
    float a = 0.35f + t * (0.3f + 2.4f * p.curl);
    if (i) at = at + Pitch({-13.0f / (prof.size() - 1), 0, 0}, -a);
    bent.push_back(at);
  }
  s.Sweep(bent, kUp, prof, 8, abdomen);
  TVec tip = bent.back(), dir = Unit(bent.back() - bent[bent.size() - 2]);
  s.Tube(tip - dir * 0.5f, tip + dir * 5, kUp, Cone(1.2f), 4, sting);
  // wings: a long fore pair and a short hind pair, beating about their roots
  for (int pair = 0; pair < 2; pair++)
    for (float y : {1.0f, -1.0f}) {
      TVec root{pair ? -2.5f : 0.5f, y * 2.5f, 3.5f};
      float stroke = (p.beat + (pair ? -0.3f : 0)) * y;
      TVec span = Roll(TVec{pair ? -6.0f : -4.0f, y * (pair ? 10.0f : 14.0f), 1.5f}, stroke);
      s.Tube(root, root + span, Roll(kUp, stroke), Egg(pair ? 2.6f : 3.6f, 0.25f, 0.4f), 6, wing);
    }
  // three pairs of legs under the thorax
  for (int pair = 0; pair < 3; pair++)
    for (float y : {1.0f, -1.0f}) {
      TVec hip{2.5f - pair * 2.5f, y * 2, -3};
      TVec knee = hip + TVec{1.5f - pair * 1.2f, y * (3.5f - p.legs), -2.5f + p.legs};
      TVec foot = knee + TVec{-0.5f - pair * 0.5f, y * (1 - p.legs), -5 + 3 * p.legs};
      s.Tube(hip, knee, kForward, Cone(0.7f), 3, leg);
      s.Tube(knee, foot, kForward, Cone(0.5f), 3, leg);
    }
}

void GnatModel(const std::string& dir) {
  TSculpt s{"gnat", 256, 128, 3.0f};
  auto frame = [&](const std::string& name, const TGnatPose& p, float roll = 0, float floor = NAN) {
    GnatBody(s, p);
    s.Frame(name, [&](TVec v) { return Pitch(Roll(v, roll), -p.tilt); }, floor);
  };
  for (int i = 0; i < 4; i++) {  // wings a blur of strokes, the legs swaying
    TGnatPose p;
    p.beat = 0.75f * std::cos(i * kPi / 2);
    p.legs = 0.3f + 0.2f * std::sin(i * kPi / 2);
    frame("hover" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 3; i++) {  // curls the sting forward and fires
    static const float curl[3] = {0.35f, 0.75f, 0.45f}, tilt[3] = {-0.15f, 0.2f, 0.1f};
    TGnatPose p;
    p.beat = i % 2 ? -0.6f : 0.6f;
    p.curl = curl[i];
    p.tilt = tilt[i];
    p.legs = 0.6f;
    frame("zap" + std::to_string(i + 1), p);
  }
  {  // knocked back: nose up, wings flung high
    TGnatPose p;
    p.beat = 1.1f;
    p.tilt = -0.5f;
    p.curl = -0.1f;
    frame("pain1", p);
  }
  for (int i = 0; i < 3; i++) {  // rolls over, the legs curling, and drops
    float t = (i + 1) / 3.0f;
    TGnatPose p;
    p.beat = 0.2f - 0.5f * t;
    p.legs = 1.2f * t;
    p.curl = 0.3f * t;
    frame("death" + std::to_string(i + 1), p, kPi * 0.9f * t, i == 2 ? -8.0f : NAN);
  }
  s.Write(dir, "# the gnat: hover 0-3, zap 4-6, pain 7, death 8-10\nflags 0\n");
}

// --- the eel ------------------------------------------------------------------------
// A long swimmer with a jaw of teeth, fins along its back and a tail fin.

struct TEelPose {
  float phase = 0;  // the wave running down the body
  float wave = 1;   // its size
  float jaw = 0;    // the mouth opens
  float lunge = 0;  // the head thrusts forward
  float bend = 0;   // the whole body curls (pain)
};

void EelBody(TSculpt& s, const TEelPose& p) {
  TLook body{"ebody", Hide({28, 62, 58}, {170, 170, 110}, 51, 0.8f, 0.6f)};
  TLook jaw{"ejaw", [](const TTexel& t) {
    float back = 0.5f - 0.5f * std::cos(2 * kPi * (t.u - 0.5f));  // the inside faces up
    if (back > 0.82f) return TRgb{110, 25, 30};
    if (back > 0.62f) return int(t.v * 12) % 2 ? TRgb{240, 235, 210} : TRgb{150, 140, 120};
    return Shade(TRgb{160, 160, 105}, 0.8f + 0.2f * Grain(t.x, t.y, 52, 1024));
  }};
  TLook eye{"eeye", Glow({255, 250, 160}, {200, 120, 10})};
  TLook fin{"efin", [](const TTexel& t) {
    float ray = std::fabs(std::fmod(t.u * 10 + t.v * 3, 1.0f) - 0.5f);
    TRgb c = Mix(TRgb{150, 50, 40}, TRgb{230, 130, 90}, t.v);
    return ray < 0.1f ? Shade(c, 0.55f) : c;
  }};
  // The spine from the tail (start) to the snout (end), waving side to side
  // more towards the tail, curling to the left with `bend`.
  const int n = 9;
  std::vector<TVec> spine;
  std::vector<TVec> top;
  TProfile prof;
  for (int i = 0; i < n; i++) {
    float t = float(i) / (n - 1);
    float x = -32 + t * 54 + p.lunge * t;
    float amp = p.wave * 5 * (1 - t) * (1 - t);
    float y = amp * std::sin(p.phase + t * 5.5f);
    TVec c{x, y, 0};
    if (p.bend != 0) c = Yaw(c, p.bend * (1 - t) * 1.2f);
    spine.push_back(c);
    float r = t < 0.85f ? 0.6f + 4.2f * std::pow(t / 0.85f, 0.6f) : 4.8f * std::sqrt(std::max(0.0f, (1 - t) / 0.15f)) ;
    if (i == 0 || i == n - 1) r = 0;
    prof.push_back({t, r, r * 0.85f});
  }
  s.Sweep(spine, kDown, prof, 8, body);  // the pale front is the belly
  TVec head = spine[n - 2], snout = spine[n - 1], along = Unit(snout - spine[n - 3]);
  TVec left = Unit(Cross(kUp, along));
  // the lower jaw hinges under the head
  TVec hinge = spine[n - 3] + TVec{0, 0, -3};
  TVec chin = hinge + Pitch(along * 11, -p.jaw) + TVec{0, 0, -0.5f};
  s.Tube(hinge, chin, kDown, Taper2(3.8f, 2.2f, 2, 1.2f), 8, jaw, 2.6f);
  for (float y : {1.0f, -1.0f}) {
    TVec e = head + left * (y * 3.6f) + TVec{0, 0, 2.2f} - along * 1.5f;
    s.Tube(e - along * 1.2f, e + along * 1.2f, left * y, Egg(1.4f, 1.2f), 6, eye);
    // a pectoral fin behind the head
    TVec root = spine[n - 4] + left * (y * 3.5f) + TVec{0, 0, -1.5f};
    s.Tube(root, root + left * (y * 5) - along * 4 + TVec{0, 0, -2}, kUp, Egg(2.4f, 0.3f, 0.3f), 6, fin);
  }
  // the fin along the back, from behind the head to the tail, and the tail fin
  std::vector<TVec> ridge;
  TProfile finprof;
  for (int i = 1; i < n - 3; i++) {
    float h = prof[i].front;
    ridge.push_back(spine[i] + TVec{0, 0, h + 0.5f});
    float t = float(i - 1) / (n - 5);
    finprof.push_back({t, 0.3f, i == 1 || i == n - 4 ? 0.0f : 2.2f});
  }
  s.Sweep(ridge, kUp, finprof, 4, fin);
  TVec tail = spine[0], back = Unit(spine[0] - spine[1]);
  s.Tube(tail - back * 2, tail + back * 7, kUp, Egg(0.3f, 5, 0.6f), 4, fin);
}

void EelModel(const std::string& dir) {
  TSculpt s{"eel", 256, 128, 2.5f};
  auto frame = [&](const std::string& name, const TEelPose& p, float roll = 0) {
    EelBody(s, p);
    s.Frame(name, [roll](TVec v) { return Roll(v, roll); });
  };
  for (int i = 0; i < 6; i++) {
    TEelPose p;
    p.phase = i * kPi / 3;
    p.jaw = 0.1f;
    frame("swim" + std::to_string(i + 1), p);
  }
  for (int i = 0; i < 3; i++) {  // the jaw gapes and the head strikes
    static const float jaw[3] = {0.5f, 0.9f, 0.3f}, lunge[3] = {-3, 6, 2};
    TEelPose p;
    p.phase = 0.5f * i;
    p.wave = 0.5f;
    p.jaw = jaw[i];
    p.lunge = lunge[i];
    frame("bite" + std::to_string(i + 1), p);
  }
  {
    TEelPose p;
    p.bend = 0.8f;
    p.wave = 0.3f;
    p.jaw = 0.6f;
    frame("pain1", p);
  }
  for (int i = 0; i < 3; i++) {  // goes limp and turns belly up
    float t = (i + 1) / 3.0f;
    TEelPose p;
    p.wave = 0.6f * (1 - t);
    p.bend = 0.4f * t;
    p.jaw = 0.5f;
    frame("death" + std::to_string(i + 1), p, kPi * t);
  }
  s.Write(dir, "# the eel: swim 0-5, bite 6-8, pain 9, death 10-12\nflags 0\n");
}

}  // namespace

void Models(const std::string& dir) {
  DrudgeModel(dir);
  GnatModel(dir);
  EelModel(dir);
  Models_Player(dir);
  Models_Gear(dir);
}

}  // namespace demoart
