// Alias models: lit by the floor below them and the dynamic lights near,
// shaded per vertex by the shade-dot table of their yaw, drawn from the
// strips and fans of their mesh with poses and movement blended between
// updates, and a flat shadow on the floor.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "anorms.h"
#include "common.h"
#include "console.h"
#include "r_local.h"

// Turns an entity's frame, place and yaw into one lit triangle list for OpenGL. R_DrawAliasEntity
// runs the whole path: R_AliasLighting gives the brightness, R_AliasPose picks a pose, BlendPoses
// and BlendOrigin mix it with what lerp_states remembers of that entity, and the shadow pass
// flattens the same triangles. R_InitShadeDots must have filled the table first, since its entries
// start at zero and would draw models black. The shadow also needs the floor point left behind by
// the trace in R_AliasLighting.
float r_shade_dots[SHADEDOT_ROWS][256];

namespace {

constexpr float kShadeLow = 0.70f, kShadeHigh = 1.99f;

// What a drawn entity showed last, so that the next pose and place blend from it.
struct TLerpState {
  const TModel* model = nullptr;
  int pose1 = 0, pose2 = 0;
  double posetime = 0;
  float poseduration = 0.1f;
  float origin1[3] = {}, origin2[3] = {};
  double movetime = 0;
  float moveduration = 0.1f;
};
// Keyed by the entity's address, so an entry outlives what the entity showed; BlendPoses resets it
// when the model there changes.
std::unordered_map<const TClientEntity*, TLerpState> lerp_states;

// A result of 1 shows the newest pose or place at once, which is also how switching r_interpolate
// off works. A start time later than cl.time gives 0.
float Fraction(double since, float duration) {
  if (r_interpolate.value == 0 || duration <= 0) return 1;
  float f = float(since / duration);
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

// The two poses and the blend between them.
float BlendPoses(TLerpState& s, const TModel* model, int pose, float interval) {
  if (s.model != model) {
    s = TLerpState{};
    s.model = model;
    s.pose1 = s.pose2 = pose;
    s.posetime = cl.time;
    return 1;
  }
  // The old target becomes the start of the new blend, and the time restarts. With an interval of
  // 0.1, a draw 0.05 s later returns 0.5, halfway from pose1 to pose2.
  if (pose != s.pose2) {
    s.pose1 = s.pose2;
    s.pose2 = pose;
    s.posetime = cl.time;
    s.poseduration = interval > 0 ? interval : 0.1f;
  }
  return Fraction(cl.time - s.posetime, s.poseduration);
}

// The place between the last two origins the entity stood at; steps of
// stepping monsters come 0.1 s apart, continuous movement every frame.
void BlendOrigin(TLerpState& s, const float* origin, float* out) {
  float d[3];
  Vec_Subtract(origin, s.origin2, d);
  if (d[0] || d[1] || d[2]) {
    const float since = float(cl.time - s.movetime);
    Vec_Copy(Vec_Length(d) > 100 ? origin : s.origin2, s.origin1);  // no blending across teleports
    Vec_Copy(origin, s.origin2);
    s.movetime = cl.time;
    // The blend lasts as long as the previous move took, at most 0.1 s, so the drawn place trails
    // the real one: 0.05 s after an 8 unit step it has covered 4 units. Two moves at the same
    // cl.time give a duration of 0, which Fraction turns into 1.
    s.moveduration = since < 0.1f ? since : 0.1f;
  }
  const float f = Fraction(cl.time - s.movetime, s.moveduration);
  for (int i = 0; i < 3; i++) out[i] = s.origin1[i] + f * (s.origin2[i] - s.origin1[i]);
}

struct TAliasVertex {
  float xyz[3];
  float st[2];
  uint8_t rgba[4];
};
// R_CaptureTriangles takes its stride in floats and reads x y z s t from the front of each vertex,
// so the size must stay a whole number of floats.
static_assert(sizeof(TAliasVertex) == 6 * sizeof(float));

}  // namespace

void R_InitShadeDots() {
  for (int row = 0; row < SHADEDOT_ROWS; row++) {
    // The model turned by the row's yaw sees a light from above and in front turned back by it.
    const double a = -row * 2 * MATH_PI / SHADEDOT_ROWS;
    float light[3] = {float(std::cos(a)), float(std::sin(a)), 1};
    Vec_Normalize(light);
    for (int i = 0; i < 256; i++) {
      // Entries past the last normal are filled with a neutral 1, so an index up to 255 in the
      // mesh data still reads a usable value.
      if (i >= NUM_VERTEX_NORMALS) {
        r_shade_dots[row][i] = 1;
        continue;
      }
      const float d = Vec_Dot(anorm_directions[size_t(i)].data(), light);
      const float v = kShadeLow + (kShadeHigh - kShadeLow) * (d + 1) * 0.5f;
      r_shade_dots[row][i] = float(Math_Round(v * 100)) / 100;
    }
  }
}

// The mask wraps whole turns and negative yaws into the table, so 360 degrees lands on row 0
// again; this works only while SHADEDOT_ROWS is a power of two.
int R_ShadeDotRow(float yaw) { return Math_Round(yaw * (SHADEDOT_ROWS / 360.0)) & (SHADEDOT_ROWS - 1); }

TAliasLight R_AliasLighting(const TClientEntity* ent, int entitynumber, bool weapon) {
  float ambient = float(R_LightLevelAt(ent->origin));
  float shade = ambient;
  if (weapon) {
    if (ambient < 24) ambient = shade = 24;
  }
  for (const TDynamicLight& l : cl_dlights) {
    if (l.die < cl.time || l.radius == 0) continue;
    float d[3];
    Vec_Subtract(ent->origin, l.origin, d);
    const float add = l.radius - Vec_Length(d);
    if (add > 0) {
      ambient += add;
      shade += add;
    }
  }
  // A floor level of 150 gives ambient 128 and shade 192 - 128 = 64. Drawing uses only shade, so
  // ambient matters through this cap. The player minimum and the flame value are set afterwards so
  // that the cap cannot lower them.
  if (ambient > 128) ambient = 128;
  if (ambient + shade > 192) shade = 192 - ambient;
  if (entitynumber >= 1 && entitynumber <= cl.maxclients) {
    if (ambient < 8) ambient = 8;
    if (shade < 8) shade = 8;
  }
  const char* name = ent->model ? ent->model->name : "";
  if (!std::strcmp(name, "progs/flame2.mdl") || !std::strcmp(name, "progs/flame.mdl")) ambient = shade = 256;
  return {ambient, shade};
}

int R_AliasPose(const TAliasHeader* h, int frame, double time, const char* modelname) {
  if (frame < 0 || frame >= h->numframes) {
    Con_DevPrint("R_AliasSetupFrame: no such frame %d in %s\n", frame, modelname);
    frame = 0;
  }
  const TAliasFrameDesc& f = h->frames[frame];
  int pose = f.firstpose;
  // A group of poses plays by the clock: with firstpose 10, 4 poses and an interval of 0.5, time 3
  // gives step 6 % 4 = 2 and pose 12. A negative time leaves a negative remainder, which is moved
  // back into the group.
  if (f.numposes > 1 && f.interval > 0) {
    int step = Math_Round(time / f.interval) % f.numposes;
    if (step < 0) step += f.numposes;
    pose += step;
  }
  if (pose < 0 || pose >= h->numposes) pose = 0;
  return pose;
}

// Pose and move times are in cl.time, so after that clock is set back old entries would hold their
// blends at 0; an entity drawn after this call starts without a pose blend.
void R_ForgetAliasBlends() { lerp_states.clear(); }

void R_DrawAliasEntity(TClientEntity* ent, bool weapon) {
  TModel* model = ent->model;
  float mins[3], maxs[3];
  Vec_Add(ent->origin, model->mins, mins);
  Vec_Add(ent->origin, model->maxs, maxs);
  if (!weapon && R_BoxOutsideView(mins, maxs)) return;
  const TAliasHeader* h = static_cast<const TAliasHeader*>(Mod_Extradata(model));
  if (!h || !h->commands || !h->poseverts) return;

  const int number = int(ent - cl_entities);
  TAliasLight light = R_AliasLighting(ent, number, weapon);
  const float* dots = r_shade_dots[R_ShadeDotRow(ent->angles[1])];
  const float shade = light.shade / 200;
  r_alias_polys += h->numtris;

  TLerpState& state = lerp_states[ent];
  const int frame = ent->frame >= 0 && ent->frame < h->numframes ? ent->frame : 0;
  const int pose = R_AliasPose(h, ent->frame, cl.time + ent->syncbase, model->name);
  // This must come before BlendOrigin, because a changed model resets the whole state, origins
  // included. The interval is read from the clamped frame, matching the fallback to frame 0 inside
  // R_AliasPose.
  const float blend = BlendPoses(state, model, pose, h->frames[frame].interval);
  float origin[3];
  if (weapon || ent == &cl_entities[cl.viewentity]) Vec_Copy(ent->origin, origin);
  else BlendOrigin(state, ent->origin, origin);

  R_SelectUnit(0);
  glPushMatrix();
  // The blended place goes into a copy, so the entity keeps its real origin for the next update.
  TClientEntity placed = *ent;
  Vec_Copy(origin, placed.origin);
  R_ApplyEntityTransform(&placed);
  const bool eyes = !std::strcmp(model->name, "progs/eyes.mdl") && gl_doubleeys.value != 0;
  glTranslatef(h->scaleorigin[0], h->scaleorigin[1], h->scaleorigin[2] - (eyes ? 30 : 0));
  const float k = eyes ? 2 : 1;
  glScalef(h->scale[0] * k, h->scale[1] * k, h->scale[2] * k);

  int skin = ent->skinnum;
  if (skin < 0 || skin >= h->numskins) {
    Con_DevPrint("R_DrawAliasModel: no such skin # %d in %s\n", skin, model->name);
    skin = 0;
  }
  int texture = h->gltextures[skin][Math_Round(cl.time * 10) & 3];
  if (ent->colormap && ent->colormap != cl_colormap && gl_nocolors.value == 0 && number >= 1 &&
      number <= cl.maxclients)
    texture = r_player_textures + number - 1;
  R_Bind(texture);
  if (gl_smoothmodels.value != 0) glShadeModel(GL_SMOOTH);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (gl_affinemodels.value != 0) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);

  // The mesh's strips and fans as one array of triangles.
  static std::vector<TAliasVertex> tris, fanbuf;
  tris.clear();
  const auto* base = reinterpret_cast<const uint8_t*>(h);
  // Poses lie one after another, poseverts vertices each. The indices come from the state, since
  // BlendPoses has just updated them.
  const auto* verts1 = reinterpret_cast<const TTriVertX*>(base + h->posedata) + size_t(state.pose1) * size_t(h->poseverts);
  const auto* verts2 = reinterpret_cast<const TTriVertX*>(base + h->posedata) + size_t(state.pose2) * size_t(h->poseverts);
  const int32_t* order = reinterpret_cast<const int32_t*>(base + h->commands);
  int vi = 0;
  for (;;) {
    // Each command is a count, positive for a strip, negative for a fan and zero for the end,
    // followed by two texture floats per vertex. Positions have no index: vi runs on across
    // commands, so the pose vertices must be stored in command order.
    int count = *order++;
    if (!count) break;
    const bool fan = count < 0;
    if (fan) count = -count;
    fanbuf.clear();
    for (int i = 0; i < count; i++, vi++) {
      TAliasVertex v;
      std::memcpy(v.st, order, 8);
      order += 2;
      const TTriVertX& a = verts1[vi];
      const TTriVertX& b = verts2[vi];
      for (int c = 0; c < 3; c++) v.xyz[c] = a.v[c] + blend * (float(b.v[c]) - float(a.v[c]));
      float l = (dots[a.lightnormalindex] + blend * (dots[b.lightnormalindex] - dots[a.lightnormalindex])) * shade;
      // The clamp comes before the cast to a byte, as a product above 1 would otherwise wrap to a
      // dark value: shade 256 / 200 times a dot of 1.99 is about 2.55.
      const int g = l >= 1 ? 255 : l <= 0 ? 0 : int(l * 255);
      v.rgba[0] = v.rgba[1] = v.rgba[2] = uint8_t(g);
      v.rgba[3] = 255;
      fanbuf.push_back(v);
    }
    for (int i = 2; i < count; i++) {
      if (fan) {
        tris.push_back(fanbuf[0]);
        tris.push_back(fanbuf[size_t(i - 1)]);
        tris.push_back(fanbuf[size_t(i)]);
      } else if (i & 1) {
        tris.push_back(fanbuf[size_t(i - 1)]);
        tris.push_back(fanbuf[size_t(i - 2)]);
        tris.push_back(fanbuf[size_t(i)]);
      } else {
        tris.push_back(fanbuf[size_t(i - 2)]);
        tris.push_back(fanbuf[size_t(i - 1)]);
        tris.push_back(fanbuf[size_t(i)]);
      }
    }
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(TAliasVertex), tris.data()->xyz);
  glTexCoordPointer(2, GL_FLOAT, sizeof(TAliasVertex), tris.data()->st);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TAliasVertex), tris.data()->rgba);
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris.size()));
  // The capture reads the current modelview matrix, so it must happen before glPopMatrix and
  // before the shadow overwrites tris.
  R_CaptureTriangles(tris.data()->xyz, int(tris.size()), int(sizeof(TAliasVertex) / sizeof(float)));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);

  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glShadeModel(GL_FLAT);
  if (gl_affinemodels.value != 0) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glPopMatrix();

  if (r_shadows.value != 0 && !weapon) {
    const float a = float(ent->angles[1] / 180 * MATH_PI);
    float shadevector[3] = {std::cos(-a), std::sin(-a), 1};
    Vec_Normalize(shadevector);
    const float lheight = origin[2] - R_LightSpot()[2];
    // Vertices are scaled here by hand, because the shadow's matrix holds only the entity
    // transform. Each one slides sideways in proportion to its height above the floor, about 28
    // units along x for a height of 40 at yaw 0, and lands 1 unit above the floor to keep clear of
    // its depth.
    for (TAliasVertex& v : tris) {
      float p[3];
      for (int c = 0; c < 3; c++) p[c] = v.xyz[c] * h->scale[c] + h->scaleorigin[c];
      v.xyz[0] = p[0] - shadevector[0] * (p[2] + lheight);
      v.xyz[1] = p[1] - shadevector[1] * (p[2] + lheight);
      v.xyz[2] = -lheight + 1;
    }
    glPushMatrix();
    R_ApplyEntityTransform(&placed);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4f(0, 0, 0, 0.5f);
    glVertexPointer(3, GL_FLOAT, sizeof(TAliasVertex), tris.data()->xyz);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris.size()));
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}
