// The demo game's gear: the weapons in view, the pickups and the projectiles.
#include <cmath>
#include <string>
#include <vector>

#include "demo_art.h"
#include "sculpt.h"

namespace demoart {
namespace {

// Builds the meshes and skins of the hand-held guns, pickups and projectiles and writes them into
// one directory. Models_Gear is the entry: it runs each row of its gun table through ViewModel,
// then calls a function for each family of props. Both paths work alike: parts are added to a
// TSculpt, Frame closes the pose under a name, and Write comes last with the text for the model. A
// gun repeats the first two steps for five poses, a prop does them once and varies by skin. Block
// and Ring are the shared shapes on top of Tube and Sweep.
const TVec kUp{0, 0, 1}, kDown{0, 0, -1}, kForward{1, 0, 0}, kLeft{0, 1, 0};

// A box of half sizes side x front along a-b: a bevelled square section.
void Block(TSculpt& s, TVec a, TVec b, TVec front, float side, float depth, const TLook& look) {
  // The section rows are position along a-b, half size to the side, half size to the front. Two
  // rows share position 0 and two share 1, one of each pair with zero size, so both ends close
  // with flat caps.
  s.Tube(a, b, front, {{0, 0, 0}, {0, side, depth}, {1, side, depth}, {1, 0, 0}}, 8, look, 7);
}

// Rings of `r` about the point `c` in the plane of `x` and `y`: a torus.
void Ring(TSculpt& s, TVec c, TVec x, TVec y, float r, float thick, int steps, const TLook& look) {
  // The loop runs to `steps` inclusive, so the last point falls on the first and the ring closes:
  // 8 steps give 9 points, 45 degrees apart. `x` and `y` must be perpendicular unit vectors, or
  // the circle is skewed or scaled.
  std::vector<TVec> spine;
  TProfile prof;
  for (int i = 0; i <= steps; i++) {
    float a = 2 * kPi * i / steps;
    spine.push_back(c + x * (r * std::cos(a)) + y * (r * std::sin(a)));
    prof.push_back({float(i) / steps, thick, thick});
  }
  // The normal of the ring's plane is at right angles to every segment, so one front direction
  // serves the whole loop.
  s.Sweep(spine, Unit(Cross(x, y)), prof, 6, look);
}

// --- the weapons in view ----------------------------------------------------------------
// Held low at the right of the view, pointing ahead; frames: idle, then the
// kick of a shot and its recovery.

struct TGunSpec {
  const char* name;
  TRgb metal;
  int barrels;      // around the bore's axis (2: side by side)
  // `length` runs forward from the receiver's front at x 14, `bore` is a barrel's radius, and
  // `spread` is the distance from the common axis to each barrel's own.
  float length, bore, spread;
  bool wood;        // a wooden stock and grip
  bool spin;        // the barrels turn as it fires
  // Kinds 1 and 3 add parts to the ordinary barrels. Kind 2 replaces them, so `barrels`, `spread`
  // and `spin` have no effect there.
  int kind;         // 0 plain, 1 drum (lobber), 2 tube (ram), 3 coils (arc)
};

// Adds one pose of the gun to the sculpt; the caller closes it with Frame. Which parts are added,
// and in what order, depends on `g` alone, so all frames of a gun match part for part and only
// positions change.
void GunFrame(TSculpt& s, const TGunSpec& g, float kick, float climb, float spin) {
  TLook body{"body", Metal(Shade(g.metal, 1.1f), 81, 3)};
  TLook barrel{"barrel", Gunmetal(g.metal, 82, 3)};
  TLook stock{"stock", g.wood ? Wood({120, 78, 42}, 83) : Metal(Shade(g.metal, 0.5f), 84, 1, false)};
  TLook glow{"glow", Glow({220, 250, 255}, {40, 140, 220})};
  TLook brass{"brass", Metal({180, 140, 60}, 85, 4)};
  // The gun's frame: from the right hand forward; it kicks back and climbs.
  auto at = [&](TVec v) { return TVec{-kick, 0, 0} + About(v, {0, -6, -10}, [&](TVec d) { return Pitch(d, climb); }); };
  // Left is positive y, so these put the gun to the right of and below the origin.
  const float y = -7, z = -11;
  Block(s, at({-2, y, z - 1}), at({14, y, z - 1}), kUp, 2.6f, 3.2f, body);  // the receiver
  s.Tube(at({4, y, z - 3}), at({2, y, z - 9}), kForward, Taper2(1.4f, 2.0f, 1.2f, 1.8f), 6, stock, 3);  // the grip
  Block(s, at({-8, y, z - 2}), at({-2, y, z - 1.5f}), kUp, 2.0f, 2.6f, stock);  // the stock's end
  TVec bore{14, y, z};
  if (g.kind == 2) {  // one wide tube with a sight on top and a warhead showing
    s.Tube(at(bore - TVec{16, 0, 0}), at(bore + TVec{g.length, 0, 0}), kUp, Rod(g.bore, g.bore * 1.1f), 10, barrel);
    // The warhead starts 1 inside the muzzle and ends 2.5 beyond it. For a length of 20 the tube
    // ends at x 34 and the warhead spans 33 to 36.5.
    s.Tube(at(bore + TVec{g.length - 1, 0, 0}), at(bore + TVec{g.length + 2.5f, 0, 0}), kUp, Cone(g.bore * 0.7f), 6,
           {"warhead", Glow({255, 120, 60}, {150, 30, 20})});
    Block(s, at({4, y, z + g.bore + 0.5f}), at({9, y, z + g.bore + 0.5f}), kUp, 0.6f, 1.2f, body);
    return;
  }
  if (g.kind == 1)  // the grenade drum under the barrel
    s.Tube(at({6, y - 3.5f, z - 2}), at({6, y + 3.5f, z - 2}), kUp, Rod(3.4f, 3.4f), 10, brass);
  if (g.kind == 3) {  // coils around the barrels and a hot core between them
    // The coils must clear the barrels: with spread 2 and bore 0.9 the barrels reach 2.9 from the
    // axis, while a coil of radius 3.6 and thickness 0.6 begins at 3.0.
    for (int c = 0; c < 3; c++) Ring(s, at(bore + TVec{3 + c * 3.5f, 0, 0}), kLeft, kUp, g.spread + 1.6f, 0.6f, 8, brass);
    s.Tube(at(bore), at(bore + TVec{g.length + 1, 0, 0}), kUp, Rod(0.8f, 0.8f), 6, glow);
  }
  for (int b = 0; b < g.barrels; b++) {
    float a = 2 * kPi * b / g.barrels + spin + (g.barrels == 2 ? kPi / 2 : 0);
    TVec off{0, g.spread * std::cos(a), g.spread * std::sin(a)};
    // A lone barrel stays on the axis whatever its spread or spin.
    if (g.barrels == 1) off = {};
    // Barrels begin 2 behind the receiver's front face, so no gap shows at the joint.
    s.Tube(at(bore + off - TVec{2, 0, 0}), at(bore + off + TVec{g.length, 0, 0}), kUp, Rod(g.bore, g.bore * 0.9f), 6,
           barrel);
  }
  // The radius equals the spread, so this band runs through the barrels' own axes and ties them
  // together.
  if (g.spin) Ring(s, at(bore + TVec{g.length * 0.7f, 0, 0}), kLeft, kUp, g.spread, 0.9f, 8, body);
}

void ViewModel(const std::string& dir, const TGunSpec& g) {
  TSculpt s{g.name, 256, 256, 3.0f};
  static const float kick[5] = {0, 2.5f, 1.6f, 0.8f, 0.3f}, climb[5] = {0, 0.09f, 0.05f, 0.02f, 0.005f};
  for (int f = 0; f < 5; f++) {
    // Four steps turn an even number of barrels by exactly one place, so the last firing frame
    // lines up with idle. With 4 barrels a step is pi/8, and four make 90 degrees, the gap between
    // barrels. The max keeps a single barrel from dividing by zero.
    GunFrame(s, g, kick[f], climb[f], g.spin ? f * kPi / 4 / std::max(1, g.barrels / 2) : 0);
    s.Frame(f == 0 ? "idle" : "fire" + std::to_string(f));
  }
  s.Write(dir, "# idle 0, firing 1-4\n");
}

// --- pickups and projectiles ----------------------------------------------------------

// A still or spinning thing with one frame and several skins.
void Prop(const std::string& dir, const std::string& name, int flags, int skins, int skinsize,
          const std::function<void(TSculpt&)>& build) {
  TSculpt s{name, skinsize, skinsize, 2.0f};
  build(s);
  s.Frame("base");
  // `skins` is given by hand and has to agree with the painter lists the caller passes to BySkin;
  // a new colour means changing both.
  s.Write(dir, "flags " + std::to_string(flags) + "\n", skins);
}

// The face of a box part: (fu, fv) in -0.5..0.5 across the nearest flat side
// of an eight-sided bevelled section.
void BoxFace(const TTexel& t, float& fu, float& fv) {
  // The shift by an eighth centres a face on u 0, 0.25, 0.5 and 0.75. For example u 0.1 gives
  // 0.225 / 0.25 - 0.5 = 0.4, near that face's edge.
  fu = std::fmod(t.u + 0.125f, 0.25f) / 0.25f - 0.5f;
  fv = t.v - 0.5f;
}

// The painter captures its colours by value, since it is called after this function has returned.
// The tests run from the outside in: the frame wins over any marking, and a marking over the
// planks.
TPainter CrateSides(TRgb body, TRgb mark, int kind) {
  return [=](const TTexel& t) {
    float fu, fv;
    BoxFace(t, fu, fv);
    float rim = std::max(std::fabs(fu), std::fabs(fv));
    float f = 0.85f + 0.2f * Grain(t.x, t.y, 91, 1024);
    if (rim > 0.42f) return Shade(Mix(body, TRgb{60, 60, 64}, 0.6f), f);  // the metal frame
    if (kind == 0) {  // a cross
      if ((std::fabs(fu) < 0.09f && std::fabs(fv) < 0.28f) || (std::fabs(fv) < 0.09f && std::fabs(fu) < 0.28f))
        return Shade(mark, f);
    } else {  // warning stripes and a band
      if (std::fabs(fv) < 0.12f) return Shade(mark, f);
      // Adding 2 keeps the sum positive; otherwise truncation towards zero would make the stripe
      // around zero twice as wide.
      if (int((fu + fv + 2) * 6) % 2 == 0 && std::fabs(fv) > 0.2f) return Shade(Mix(body, TRgb{30, 28, 25}, 0.7f), f);
    }
    // Five planks up the side, the first, third and fifth slightly darker.
    return Shade(body, f * (int((fv + 0.5f) * 5) % 2 ? 1.0f : 0.92f));
  };
}

void Crates(const std::string& dir) {
  struct {
    TRgb body, mark;
    int kind;
  } skins[] = {{{215, 215, 210}, {210, 30, 30}, 0}, {{225, 200, 60}, {210, 30, 30}, 0}, {{120, 120, 130}, {200, 200, 205}, 1},
               {{90, 110, 140}, {150, 180, 230}, 1},  {{120, 80, 40}, {230, 110, 40}, 1},   {{60, 140, 180}, {140, 230, 255}, 1}};
  // Entry i of both lists belongs to the same skin, so they are filled in step.
  std::vector<TPainter> sides, lids;
  for (auto& k : skins) {
    sides.push_back(CrateSides(k.body, k.mark, k.kind));
    lids.push_back(Metal(Shade(k.body, 0.8f), 92, 0));
  }
  Prop(dir, "crate", 8, 6, 128, [&](TSculpt& s) {
    Block(s, {0, 0, 0}, {0, 0, 15}, kForward, 8, 8, {"sides", BySkin(sides)});
    Block(s, {0, 0, 14.5f}, {0, 0, 17}, kForward, 6.5f, 6.5f, {"lid", BySkin(lids)});
    // The ring's lowest point, 15.8, is sunk in the lid that ends at 17, so only the upper part
    // shows as a handle.
    Ring(s, {0, 0, 18}, kForward, kUp, 2.2f, 0.6f, 8, {"handle", Metal({90, 90, 95}, 93, 0, false)});
  });
}

void Armour(const std::string& dir) {
  std::vector<TPainter> plates, trims;
  for (TRgb c : {TRgb{140, 160, 120}, TRgb{225, 175, 70}, TRgb{225, 80, 55}}) {
    plates.push_back(Metal(c, 94, 3));
    trims.push_back(Metal(Shade(c, 0.55f), 95, 1));
  }
  Prop(dir, "armor", 8, 3, 256, [&](TSculpt& s) {
    // a breastplate: narrow at the waist, broad at the chest, flat at both ends
    const TProfile vest = {{0, 0, 0}, {0, 9, 5}, {0.4f, 10, 5.5f}, {0.8f, 12, 6.5f}, {1, 9, 5}, {1, 0, 0}};
    s.Tube({0, 0, 2}, {0, 0, 25}, kForward, vest, 10, {"vest", BySkin(plates)}, 3);
    for (float y : {1.0f, -1.0f})
      s.Tube({0, y * 9, 21}, {0, y * 16, 19}, kUp, Egg(4.5f, 6, 0.4f), 8, {"shoulder", BySkin(trims)}, 3);
    s.Tube({0, 0, 24}, {0, 0, 28}, kForward, Taper(6, 6.5f), 8, {"collar", BySkin(trims)}, 3);
  });
}

void Keys(const std::string& dir) {
  std::vector<TPainter> metal;
  for (TRgb c : {TRgb{210, 125, 60}, TRgb{130, 140, 160}}) metal.push_back(Metal(c, 96, 2, false));
  Prop(dir, "key", 8, 2, 64, [&](TSculpt& s) {
    TLook m{"key", BySkin(metal)};
    Ring(s, {0, 0, 21}, kUp, kLeft, 4.5f, 1.3f, 10, m);  // the bow
    s.Tube({0, 0, 2}, {0, 0, 17}, kForward, Rod(1.2f, 1.2f), 6, m);
    Block(s, {0, 0, 2.5f}, {0, 0, 7.5f}, kForward, 3.2f, 0.9f, m);  // the bit
  });
}

void Orbs(const std::string& dir) {
  std::vector<TPainter> cores, rings;
  struct {
    TRgb core, ring;
  } kinds[] = {{{90, 90, 140}, {160, 160, 200}}, {{240, 210, 70}, {255, 245, 150}}, {{40, 150, 95}, {110, 220, 160}},
               {{210, 40, 30}, {255, 120, 80}},   {{250, 130, 30}, {255, 210, 110}}};
  for (auto& k : kinds) {
    TRgb core = k.core;
    cores.push_back([core](const TTexel& t) {
      float swirl = 0.5f + 0.5f * std::sin(t.u * 18 + t.v * 9 + 3 * Fbm(float(t.x), float(t.y), 1024, 64, 97, 2));
      // The pale band peaks at 0.6 in the middle of the core and fades fast: at v 0.25 it is 0.125
      // * 0.6 = 0.075, and at the ends nothing.
      return Mix(Mix(Shade(core, 0.6f), core, swirl), TRgb{255, 255, 235}, std::pow(1 - std::fabs(t.v - 0.5f) * 2, 3.0f) * 0.6f);
    });
    rings.push_back(Gunmetal(k.ring, 98, 6));
  }
  Prop(dir, "orb", 8, 5, 256, [&](TSculpt& s) {
    s.Tube({0, 0, 9}, {0, 0, 23}, kForward, Egg(7, 7), 10, {"core", BySkin(cores)});
    Ring(s, {0, 0, 16}, kForward, kUp, 9, 1.0f, 12, {"ring", BySkin(rings)});
    Ring(s, {0, 0, 16}, kLeft, kUp, 9, 1.0f, 12, {"ring", BySkin(rings)});
  });
}

void FloorGuns(const std::string& dir) {
  std::vector<TPainter> bodies, barrels;
  // One mesh stands for six guns. The colours repeat the metals of the gun table in Models_Gear
  // from v_twin on, in the same order, so a change there belongs here too.
  for (TRgb c : {TRgb{130, 120, 110}, TRgb{90, 110, 130}, TRgb{70, 90, 150}, TRgb{110, 90, 50}, TRgb{150, 60, 40}, TRgb{80, 160, 200}}) {
    bodies.push_back(Metal(Shade(c, 0.7f), 99, 2));
    barrels.push_back(Gunmetal(c, 100, 3));
  }
  Prop(dir, "g_weapon", 8, 6, 128, [&](TSculpt& s) {
    TLook body{"body", BySkin(bodies)}, barrel{"barrel", BySkin(barrels)};
    Block(s, {-8, 0, 8}, {6, 0, 8}, kUp, 3, 3.5f, body);
    s.Tube({1, 0, 5}, {-1, 0, -1}, kForward, Taper2(1.5f, 2.2f, 1.3f, 2), 6, body, 3);
    Block(s, {-16, 0, 7}, {-8, 0, 7.5f}, kUp, 2.2f, 2.8f, body);
    for (float y : {1.4f, -1.4f}) s.Tube({5, y, 9}, {22, y, 9}, kUp, Rod(1.4f, 1.3f), 6, barrel);
  });
}

void Projectiles(const std::string& dir) {
  // Each is a single bit, which Prop writes out as a decimal number on the model's flags line.
  const int kRocket = 1, kGrenade = 2, kGib = 4, kTracer = 16;
  Prop(dir, "needle", kTracer, 1, 32, [](TSculpt& s) {
    s.Tube({-5, 0, 0}, {6, 0, 0}, kUp, Taper(0.7f, 0.3f), 4, {"shaft", Gunmetal({210, 210, 220}, 101, 0)});
    s.Tube({-6, 0, 0}, {-2, 0, 0}, kUp, Egg(1.4f, 0.2f), 4, {"fin", Metal({200, 60, 40}, 102, 0, false)});
  });
  Prop(dir, "charge", kGrenade, 1, 64, [](TSculpt& s) {
    s.Tube({-4, 0, 0}, {4, 0, 0}, kUp, Egg(4, 4), 8, {"shell", Metal({70, 90, 60}, 103, 3)});
    s.Tube({3.5f, 0, 0}, {5.5f, 0, 0}, kUp, Rod(1.4f, 1.2f), 6, {"fuse", Glow({255, 200, 120}, {200, 50, 30})});
  });
  Prop(dir, "ram", kRocket, 1, 64, [](TSculpt& s) {
    s.Tube({-8, 0, 0}, {6, 0, 0}, kUp, Rod(2.2f, 2.2f), 8, {"case", Gunmetal({160, 160, 165}, 104, 2)});
    s.Tube({5.5f, 0, 0}, {11, 0, 0}, kUp, Cone(2.2f), 8, {"nose", Metal({200, 50, 35}, 105, 0, false)});
    for (int f = 0; f < 4; f++) {
      // Four fins a quarter turn apart. They start 1.5 from the axis, inside the case of radius
      // 2.2, and sweep out and back.
      TVec out = Roll(kLeft, f * kPi / 2);
      s.Tube(TVec{-7, 0, 0} + out * 1.5f, TVec{-9, 0, 0} + out * 5, kForward, Egg(2.2f, 0.3f), 4, {"tail", Metal({90, 90, 90}, 106, 0, false)});
    }
  });
  Prop(dir, "slag", kTracer, 1, 32, [](TSculpt& s) {
    s.Tube({-3.5f, 0, 0}, {3.5f, 0, 0}, kUp, Egg(3, 2.7f), 8, {"slag", Glow({255, 240, 150}, {230, 110, 20})});
    s.Tube({-5, 0, 0}, {-1, 0, 0}, kUp, Cone(1.6f), 6, {"slag", Glow({255, 240, 150}, {230, 110, 20})});
  });
  Prop(dir, "gib", kGib, 1, 64, [](TSculpt& s) {
    TProfile lump = Egg(3, 2.4f);
    // The first and last rows are left alone so the ends keep their shape. Row 1 becomes 1.2 times
    // as wide and shifts by 0.6, row 2 0.8 times and 1.2, row 3 1.2 times and 0, which makes the
    // lump uneven.
    for (size_t i = 1; i + 1 < lump.size(); i++) lump[i].side *= 0.8f + 0.4f * (i % 2), lump[i].shift = (i % 3) * 0.6f;
    s.Tube({-3, 0, 0}, {3, 0, 1}, kUp, lump, 8, {"meat", Flesh({150, 25, 25}, 107)});
    s.Tube({1, 1, 1}, {5, 2, 2}, kUp, Taper(0.9f, 0.7f), 4, {"bone", [](const TTexel& t) { return Shade(TRgb{225, 210, 180}, 0.8f + 0.2f * t.v); }});
  });
}

}  // namespace

void Models_Gear(const std::string& dir) {
  // Rows are filled by position in the order of TGunSpec's fields, so a field added in the middle
  // shifts every value after it.
  const TGunSpec guns[] = {
      {"v_rivet", {130, 130, 140}, 1, 16, 1.5f, 0, false, false, 0},  {"v_twin", {130, 120, 110}, 2, 18, 1.5f, 1.6f, true, false, 0},
      {"v_needler", {90, 110, 130}, 3, 15, 0.9f, 1.4f, false, false, 0}, {"v_storm", {70, 90, 150}, 4, 16, 1.0f, 1.8f, false, true, 0},
      {"v_lobber", {110, 90, 50}, 1, 11, 2.6f, 0, true, false, 1},    {"v_ram", {150, 60, 40}, 1, 20, 3.2f, 0, false, false, 2},
      {"v_arc", {80, 160, 200}, 2, 13, 0.9f, 2.0f, false, false, 3}};
  for (const TGunSpec& g : guns) ViewModel(dir, g);
  Crates(dir);
  Armour(dir);
  Keys(dir);
  Orbs(dir);
  FloorGuns(dir);
  Projectiles(dir);
}

}  // namespace demoart
