// Temporary entities: each turns into particles, a light, a sound, or for
// beams a row of model segments added to the draw list every frame.
#include "cl_tent.h"

#include <cmath>

#include "common.h"
#include "console.h"
#include "mathlib.h"

namespace {

void NoBurst(const float*, const float*, int, int) {}
void NoPoint(const float*) {}
void NoColours(const float*, int, int) {}

// The order must match kSoundNames, which is indexed by these values. SND_COUNT stays last because
// it sizes both tables.
enum TEffectSound { SND_WIZHIT, SND_KNIGHTHIT, SND_TINK1, SND_RIC1, SND_RIC2, SND_RIC3, SND_EXPLODE, SND_COUNT };
constexpr const char* kSoundNames[SND_COUNT] = {"wizard/hit.wav",    "hknight/hit.wav",   "weapons/tink1.wav",
                                                "weapons/ric1.wav",  "weapons/ric2.wav",  "weapons/ric3.wav",
                                                "weapons/r_exp3.wav"};
sfx_t* effect_sounds[SND_COUNT];

void Sound(TEffectSound which, const float* origin) {
  cl_hooks.startsound(-1, 0, effect_sounds[which], origin, 1, 1);
}

// A spike's ricochet: mostly a tink, sometimes one of three ricochets.
void Ricochet(const float* origin, bool super) {
  if (Sys_Random() % 5) {
    Sound(SND_TINK1, origin);
    return;
  }
  // A super spike draws 0 to 2, one value for each ricochet. Otherwise the draw is 0 to 3, and
  // both 0 and 3 end at SND_RIC3, which gets two of the four values.
  int r = super ? Sys_Random() % 3 : Sys_Random() & 3;
  Sound(r == 1 ? SND_RIC1 : r == 2 ? SND_RIC2 : SND_RIC3, origin);
}

void ExplosionLight(const float* origin) {
  TDynamicLight* dl = CL_NewDynamicLight(0);
  Vec_Copy(origin, dl->origin);
  dl->radius = 350;
  dl->die = float(cl.time + 0.5);
  dl->decay = 300;
}

void Beam(const TTempEntity& temp, const char* modelname) {
  TModel* model = cl_hooks.loadmodel(modelname);
  TBeam* slot = nullptr;
  // The whole table is searched for the same entity first, so a renewed beam replaces its old one
  // even when a free slot comes earlier. Only then is an empty or expired slot taken.
  for (TBeam& b : cl_beams)
    if (b.entity == temp.entity) {
      slot = &b;
      break;
    }
  if (!slot)
    for (TBeam& b : cl_beams)
      if (!b.model || b.endtime < cl.time) {
        slot = &b;
        break;
      }
  if (!slot) {
    Con_Write("beam list overflow!\n");
    return;
  }
  slot->entity = temp.entity;
  slot->model = model;
  slot->endtime = float(cl.time + BEAM_LIFETIME);
  Vec_Copy(temp.start, slot->start);
  Vec_Copy(temp.end, slot->end);
}

// Whole degrees of a direction, 0..360.
float WholeDegrees(float y, float x) {
  float a = float(Math_Round(std::atan2(y, x) * 180 / MATH_PI));
  // Negative angles gain a full turn: y = -1 with x = 0 gives -90, returned as 270.
  return a < 0 ? a + 360 : a;
}

}  // namespace

// Starts out with functions that do nothing, so an effect can be called before real ones are put
// in.
TEffectHooks cl_effects = {NoBurst, NoPoint, NoColours, NoPoint, NoPoint, NoPoint};
TBeam cl_beams[MAX_BEAMS];
TClientEntity cl_temp_entities[MAX_TEMP_ENTITIES];
int cl_num_temp_entities;

// Needs cl_hooks.precachesound to be set already. The sounds are fetched before the hook that can
// play them is installed.
void CL_SetupTempEntities() {
  for (int i = 0; i < SND_COUNT; i++) effect_sounds[i] = cl_hooks.precachesound(kSoundNames[i]);
  cl_hooks.tempentity = CL_ParseTEnt;
  cl_hooks.updatetempentities = CL_UpdateBeams;
}

void CL_ClearTempEntities() {
  for (TBeam& b : cl_beams) b = TBeam{};
  for (TClientEntity& e : cl_temp_entities) e = TClientEntity{};
  cl_num_temp_entities = 0;
}

void CL_ParseTEnt(const TTempEntity& temp) {
  const float* pos = temp.start;
  switch (temp.type) {
    case TEMP_SPIKE:
      cl_effects.burst(pos, vec3_origin, 0, 10);
      Ricochet(pos, false);
      break;
    case TEMP_SUPERSPIKE:
      cl_effects.burst(pos, vec3_origin, 0, 20);
      Ricochet(pos, true);
      break;
    case TEMP_GUNSHOT: cl_effects.burst(pos, vec3_origin, 0, 20); break;
    case TEMP_EXPLOSION:
      cl_effects.explosion(pos);
      ExplosionLight(pos);
      Sound(SND_EXPLODE, pos);
      break;
    case TEMP_TAREXPLOSION:
      cl_effects.blobexplosion(pos);
      Sound(SND_EXPLODE, pos);
      break;
    case TEMP_LIGHTNING1: Beam(temp, "progs/bolt.mdl"); break;
    case TEMP_LIGHTNING2: Beam(temp, "progs/bolt2.mdl"); break;
    case TEMP_LIGHTNING3: Beam(temp, "progs/bolt3.mdl"); break;
    case TEMP_BEAM: Beam(temp, "progs/beam.mdl"); break;
    case TEMP_WIZSPIKE:
      cl_effects.burst(pos, vec3_origin, 20, 30);
      Sound(SND_WIZHIT, pos);
      break;
    case TEMP_KNIGHTSPIKE:
      cl_effects.burst(pos, vec3_origin, 226, 20);
      Sound(SND_KNIGHTHIT, pos);
      break;
    case TEMP_LAVASPLASH: cl_effects.lavasplash(pos); break;
    case TEMP_TELEPORT: cl_effects.teleportsplash(pos); break;
    case TEMP_EXPLOSION2:
      cl_effects.colorexplosion(pos, temp.colorstart, temp.colorlength);
      ExplosionLight(pos);
      Sound(SND_EXPLODE, pos);
      break;
    default: break;  // the reader refuses unknown types
  }
}

TClientEntity* CL_AddTempEntity() {
  // Both lists must have room before either count moves. Callers have to expect null when one is
  // full.
  if (cl_numvisedicts >= MAX_VISEDICTS || cl_num_temp_entities >= MAX_TEMP_ENTITIES) return nullptr;
  TClientEntity* ent = &cl_temp_entities[cl_num_temp_entities++];
  *ent = TClientEntity{};
  ent->colormap = cl_colormap;
  cl_visedicts[cl_numvisedicts++] = ent;
  return ent;
}

void CL_UpdateBeams() {
  // The entities are handed out anew on each call, so a pointer from CL_AddTempEntity must not be
  // kept beyond the next one.
  cl_num_temp_entities = 0;
  for (TBeam& b : cl_beams) {
    if (!b.model || b.endtime < cl.time) continue;
    // A beam of the entity being viewed starts at its current position, not where the message put
    // it; the end stays fixed.
    if (b.entity == cl.viewentity) Vec_Copy(cl_entities[cl.viewentity].origin, b.start);
    float dist[3];
    Vec_Subtract(b.end, b.start, dist);
    float yaw, pitch;
    // Straight up is 90 and straight down 270. A beam of no length also gets 270, but its length
    // of 0 yields no segments.
    if (dist[0] == 0 && dist[1] == 0) {
      yaw = 0;
      pitch = dist[2] > 0 ? 90 : 270;
    } else {
      yaw = WholeDegrees(dist[1], dist[0]);
      pitch = WholeDegrees(dist[2], std::sqrt(dist[0] * dist[0] + dist[1] * dist[1]));
    }
    float point[3];
    Vec_Copy(b.start, point);
    float d = Vec_Normalize(dist);
    // A started segment is drawn whole: a beam of 2.5 segments leaves 1.5, 0.5 and then -0.5, so
    // three are placed and the last overshoots the end.
    while (d > 0) {
      TClientEntity* ent = CL_AddTempEntity();
      // Leaves the whole function, since the remaining beams would find the lists just as full.
      if (!ent) return;
      Vec_Copy(point, ent->origin);
      ent->model = b.model;
      ent->angles[0] = pitch;
      ent->angles[1] = yaw;
      ent->angles[2] = float(Sys_Random() % 360);
      Vec_MulAdd(point, BEAM_SEGMENT, dist, point);
      d -= BEAM_SEGMENT;
    }
  }
}
