// The 3D renderer: the world with its lightmaps, brush, alias and sprite
// entities, liquids and sky, dynamic lights, particles and the screen tint.
// The screen calls R_RenderView once per frame (through the view code);
// everything else here is start-up, new-map work and what the client and the
// tests reach directly.
#pragma once

#include <cstdint>

#include "client.h"
#include "model.h"

constexpr int MAX_LIGHT_STYLES = 64;
constexpr int LIGHTMAP_BLOCK = 128;   // texels on a side of one lightmap block
constexpr int MAX_LIGHTMAPS = 256;
constexpr int SHADEDOT_ROWS = 16;

// --- start-up and maps --------------------------------------------------------------

// Before the renderer: the placeholder texture for missing ones.
void R_InitPlaceholderTexture();
// Variables, commands, particle pool and texture, player skin names; installs
// the renderer's entries in mod_hooks, cl_hooks, the view and the effects.
void R_Initialize();
void R_PrepareMap();
void R_TranslateSkin(int slot);
// The palette translation of a player's colour byte (shirt high four bits, trousers low).
void R_PlayerTranslation(int colours, uint8_t* translate);
// Draws the 3D view into the screen's view rectangle (virtual-screen units,
// scaled to the window's full resolution).
void R_RenderView();
// The model hooks alone (map textures, sky, liquids, skins, meshes): what a
// test that loads models without a window needs.
void R_InstallModelHooks();

// --- light ---------------------------------------------------------------------------

extern int r_style_values[MAX_LIGHT_STYLES];  // 256 is normal
void R_AnimateLightStyles(double clienttime);
// The light of the floor below p, as alias models are lit by it (0..255 and
// beyond with bright styles); 255 without light data, 0 above the void.
int R_LightLevelAt(const float* p);
void R_MarkAllDlights();

// Lightmap texel formats: the map's own, or one chosen by an -lm_ option.
enum TLightmapTexels : int { LM_LUMINANCE, LM_ALPHA, LM_INTENSITY, LM_RGB, LM_RGBA, LM_UNPACKED };
extern TLightmapTexels r_lightmap_texels;
extern int r_lightmap_bytes;
// Space in the lightmap blocks: false when every block is full.
bool R_AllocBlock(int w, int h, int* block, int* x, int* y);
void R_ClearLightmapBlocks();
// Builds a face's lightmap (styles, dynamic lights) into dest, rows stride bytes apart.
void R_FillLightmap(TSurface* surf, uint8_t* dest, int stride);
// The byte a lightmap texel stores for an accumulated light value.
uint8_t R_LightmapByte(int accumulated);

// Alias lighting: 16 yaw steps by 256 normal indices (162 used, the rest 1).
extern float r_shade_dots[SHADEDOT_ROWS][256];
int R_ShadeDotRow(float yaw);
struct TAliasLight {
  float ambient, shade;
};
// The light an alias entity is drawn with (before shade / 200).
TAliasLight R_AliasLighting(const TClientEntity* ent, int entitynumber, bool weapon);
// The pose an entity's frame shows at a time; out-of-range frames show frame 0.
int R_AliasPose(const TAliasHeader* h, int frame, double time, const char* modelname);
// The member of a sprite frame (or group) shown at a time.
const TSpriteFrame* R_SpriteFrame(const TSprite* sprite, int frame, double time);

// --- particles -------------------------------------------------------------------

struct TParticle {
  float org[3];
  float color;
  TParticle* next;
  float vel[3];
  float ramp;
  float die;
  int type;
};
enum : int { PT_STATIC, PT_GRAV, PT_SLOWGRAV, PT_FIRE, PT_EXPLODE, PT_EXPLODE2, PT_BLOB, PT_BLOB2 };
extern int r_num_particles;
extern TParticle* r_active_particles;
extern TParticle* r_free_particles;
void R_AllocParticles();
void R_ResetParticles();
int R_CountActiveParticles();
void R_SpawnParticleBurst(const float* origin, const float* direction, int colour, int count);
void R_ReadParticleMessage(const TParticleMessage& msg);
void R_SpawnExplosion(const float* origin);
void R_SpawnColorExplosion(const float* origin, int firstcolour, int colourcount);
void R_SpawnBlobExplosion(const float* origin);
void R_SpawnLavaSplash(const float* origin);
void R_SpawnTeleportSplash(const float* origin);
void R_SpawnTrail(const float* start, const float* end, int kind);
void R_SpawnEntityGlowParticles(TClientEntity* ent);
// Moves every particle by dt of client time (expiring the old ones); the drawing does this too.
void R_MoveParticles(double now, float dt, float gravity);
