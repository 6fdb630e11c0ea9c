// Temporary entities: impact puffs, explosions, splashes and the beams of
// lightning weapons announced by svc_temp_entity.
#pragma once

#include "client.h"

constexpr int MAX_BEAMS = 24;
constexpr int MAX_TEMP_ENTITIES = 64;
constexpr float BEAM_SEGMENT = 30;  // units between the model segments of a beam
constexpr float BEAM_LIFETIME = 0.2f;

struct TBeam {
  int entity;
  TModel* model;  // null when the slot is free
  float endtime;  // client time
  float start[3], end[3];
};

// The particle effects a temporary entity asks for; installed by the renderer,
// nothing by default.
struct TEffectHooks {
  void (*burst)(const float* origin, const float* direction, int colour, int count);
  void (*explosion)(const float* origin);
  void (*colorexplosion)(const float* origin, int firstcolour, int colourcount);
  void (*blobexplosion)(const float* origin);
  void (*lavasplash)(const float* origin);
  void (*teleportsplash)(const float* origin);
};
extern TEffectHooks cl_effects;

extern TBeam cl_beams[MAX_BEAMS];
extern TClientEntity cl_temp_entities[MAX_TEMP_ENTITIES];
extern int cl_num_temp_entities;

// Precaches the effect sounds and installs CL_ParseTEnt and CL_UpdateBeams in cl_hooks.
void CL_SetupTempEntities();
void CL_ParseTEnt(const TTempEntity& temp);
void CL_UpdateBeams();
void CL_ClearTempEntities();
// A cleared temporary entity already in the draw list, or null when the list
// or the temporary records are full.
TClientEntity* CL_AddTempEntity();
