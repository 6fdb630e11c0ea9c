// Particles: one fixed pool, spawned by effects, moved and drawn once per view
// in one batch of triangles with one texture; the point file of a leak trace.
#include <cmath>
#include <cstring>

#include "anorms.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "files.h"
#include "r_local.h"
#include "server.h"
#include "zone.h"

// Simulates short-lived coloured specks held on two linked lists threaded through one array:
// R_AllocParticles makes the array and R_ResetParticles puts every element on the free list. A
// spawner takes records with NewParticle, which moves them to the active list, and fills in the
// remaining fields; when the free list runs dry it stops, and the effect is just thinner.
// R_DrawParticles and R_MoveParticles both walk the active list, unlink what has expired with
// FreeExpired and step the rest with MoveParticle. Allocation must come before a reset or spawn,
// and R_InitParticleTexture before drawing.
int r_num_particles;
TParticle* r_active_particles;
TParticle* r_free_particles;

namespace {

constexpr int kDefaultParticles = 2048, kLeastParticles = 512;
constexpr int kExplosionRamp[8] = {111, 109, 107, 105, 103, 101, 99, 97};
constexpr int kFadeRamp[8] = {111, 110, 109, 108, 107, 106, 104, 102};
// Read through int(ramp), which stays below 6 for fire, so the last two entries are padding.
constexpr int kFireRamp[8] = {109, 107, 6, 5, 4, 3, 0, 0};

TParticle* particles;
float glow_speeds[NUM_VERTEX_NORMALS][3];
bool glow_speeds_ready;
// Runs on from one trail to the next without a reset, so a new tracer continues the side and
// colour pattern where the last one stopped.
int tracer_count;
int particle_texture;

float Now() { return float(cl.time); }

// A particle from the free list, first in the active list; null when none is free.
TParticle* NewParticle() {
  TParticle* p = r_free_particles;
  if (!p) return nullptr;
  // The free head must move on before p->next is overwritten, or the rest of the free list would
  // be lost.
  r_free_particles = p->next;
  p->next = r_active_particles;
  r_active_particles = p;
  return p;
}

// The palette index a spawner asks for, kept inside the palette.
float Colour(int c) { return float(c & 255); }

void ScatterExplosion(TParticle* p, const float* origin) {
  for (int j = 0; j < 3; j++) {
    p->org[j] = origin[j] + float((Sys_Random() % 32) - 16);
    p->vel[j] = float((Sys_Random() % 512) - 256);
  }
}

void Cmd_PointFile() {
  char name[96];
  Str_Format(name, sizeof name, "maps/%s.pts", sv.name);
  int stream = -1;
  if (!FS_CheckName(name) || FS_OpenStream(name, &stream) < 0) {
    Con_Write("couldn't open %s\n", name);
    return;
  }
  Con_Write("Reading %s...\n", name);
  int c = 0;
  for (;;) {
    float org[3];
    bool whole = true;
    for (float& v : org) {
      const char* w = File_ReadWord(stream);
      if (!w) {
        whole = false;
        break;
      }
      v = Str_ToFloat(w);
    }
    if (!whole) break;
    c++;
    // The record is filled by assigning a whole struct, so p->next is passed back in to keep the
    // active list linked. The colour is (-c) & 15, which counts down: 15 for the first point, 14
    // for the second, 0 for the sixteenth, then 15 again.
    TParticle* p = NewParticle();
    if (!p) {
      Con_Write("Not enough free particles\n");
      break;
    }
    *p = TParticle{{org[0], org[1], org[2]}, Colour(-c & 15), p->next, {0, 0, 0}, 0, 99999, PT_STATIC};
  }
  File_Close(&stream);
  Con_Write("%d points read\n", c);
}

// One frame of a particle's motion; false when it has burnt out.
bool MoveParticle(TParticle* p, float dt, float grav) {
  for (int j = 0; j < 3; j++) p->org[j] += p->vel[j] * dt;
  switch (p->type) {
    case PT_STATIC: break;
    case PT_FIRE:
      p->ramp += dt * 5;
      // Tested before the table lookup, so the index stays within the ramp. At dt 0.1 a speck
      // gains 0.5 a step, and one that starts at 0 burns out on the twelfth.
      if (p->ramp >= 6) return false;
      p->color = float(kFireRamp[int(p->ramp)]);
      // Fire rises: gravity is added here, where the other types that feel it subtract it.
      p->vel[2] += grav;
      break;
    case PT_EXPLODE:
      p->ramp += dt * 10;
      if (p->ramp >= 8) return false;
      p->color = float(kExplosionRamp[int(p->ramp)]);
      for (float& v : p->vel) v += v * dt * 4;
      p->vel[2] -= grav;
      break;
    case PT_EXPLODE2:
      p->ramp += dt * 15;
      if (p->ramp >= 8) return false;
      p->color = float(kFadeRamp[int(p->ramp)]);
      for (float& v : p->vel) v -= v * dt;
      p->vel[2] -= grav;
      break;
    case PT_BLOB:
      for (float& v : p->vel) v += v * dt * 4;
      p->vel[2] -= grav;
      break;
    case PT_BLOB2:
      for (int j = 0; j < 2; j++) p->vel[j] -= p->vel[j] * dt * 4;
      p->vel[2] -= grav;
      break;
    default:  // gravity and light gravity
      p->vel[2] -= grav;
      break;
  }
  return true;
}

// Returns expired particles found at *link to the free list.
void FreeExpired(TParticle** link, float now) {
  // Works on the link instead of the record, so removing the head and removing a middle record are
  // the same operation. It loops because the record that moves into *link may have expired as
  // well; on return *link is null or still alive. A record whose die equals now is kept.
  while (*link && (*link)->die < now) {
    TParticle* dead = *link;
    *link = dead->next;
    dead->next = r_free_particles;
    r_free_particles = dead;
  }
}

}  // namespace

void R_AllocParticles() {
  int n = kDefaultParticles;
  if (int i = COM_FindArg("-particles"); i != 0 && i + 1 < com_argcount) n = Str_ToInt(com_args[i + 1]);
  if (n < kLeastParticles) n = kLeastParticles;
  // The upper bound also keeps the int product in the allocation below from overflowing, as long
  // as a record is smaller than 2048 bytes.
  if (n > (1 << 20)) n = 1 << 20;
  r_num_particles = n;
  particles = static_cast<TParticle*>(Hunk_Alloc(int(sizeof(TParticle)) * n, "particles"));
  Cmd_AddCommand("pointfile", Cmd_PointFile);
  R_ResetParticles();
}

void R_ResetParticles() {
  r_active_particles = nullptr;
  r_free_particles = particles;
  for (int i = 0; i < r_num_particles; i++) particles[i].next = i + 1 < r_num_particles ? &particles[i + 1] : nullptr;
}

int R_CountActiveParticles() {
  int n = 0;
  for (TParticle* p = r_active_particles; p; p = p->next) n++;
  return n;
}

void R_SpawnEntityGlowParticles(TClientEntity* ent) {
  if (!glow_speeds_ready) {
    for (auto& s : glow_speeds)
      for (float& v : s) v = float(Sys_Random() & 255) * 0.01f;
    glow_speeds_ready = true;
  }
  const float now = Now();
  for (int i = 0; i < NUM_VERTEX_NORMALS; i++) {
    const float a = now * glow_speeds[i][0], b = now * glow_speeds[i][1];
    // Angles b and a give a vector of length 1, so the speck circles at 16 units around a point
    // that lies 64 times the normal away from the entity.
    const float forward[3] = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), -std::sin(b)};
    TParticle* p = NewParticle();
    if (!p) return;
    p->die = now + 0.01f;
    p->color = 111;
    p->type = PT_EXPLODE;
    p->ramp = 0;
    for (int j = 0; j < 3; j++) {
      p->org[j] = ent->origin[j] + anorm_directions[size_t(i)][size_t(j)] * 64 + forward[j] * 16;
      p->vel[j] = 0;
    }
  }
}

void R_ReadParticleMessage(const TParticleMessage& msg) {
  // A count of 255 stands for 1024, the value that selects the explosion branch in
  // R_SpawnParticleBurst.
  R_SpawnParticleBurst(msg.origin, msg.direction, msg.color, msg.count == 255 ? 1024 : msg.count);
}

void R_SpawnParticleBurst(const float* origin, const float* direction, int colour, int count) {
  const float now = Now();
  for (int i = 0; i < count; i++) {
    TParticle* p = NewParticle();
    if (!p) return;
    if (count == 1024) {  // a rocket explosion
      p->die = now + 5;
      p->color = 111;
      p->ramp = float(Sys_Random() & 3);
      p->type = (i & 1) ? PT_EXPLODE : PT_EXPLODE2;
      ScatterExplosion(p, origin);
      continue;
    }
    p->die = now + 0.1f * float(Sys_Random() % 5);
    // Clearing the low three bits and adding 0 to 7 stays within one group of eight colours: 75
    // gives 72 to 79.
    p->color = Colour((colour & ~7) + (Sys_Random() & 7));
    p->type = PT_SLOWGRAV;
    p->ramp = 0;
    for (int j = 0; j < 3; j++) {
      p->org[j] = origin[j] + float((Sys_Random() % 15) - 8);
      p->vel[j] = direction[j] * 15;
    }
  }
}

void R_SpawnExplosion(const float* origin) {
  const float now = Now();
  for (int i = 0; i < 1024; i++) {
    TParticle* p = NewParticle();
    if (!p) return;
    p->die = now + 5;
    p->color = 111;
    p->ramp = float(Sys_Random() & 3);
    p->type = (i & 1) ? PT_EXPLODE : PT_EXPLODE2;
    ScatterExplosion(p, origin);
  }
}

void R_SpawnColorExplosion(const float* origin, int firstcolour, int colourcount) {
  const float now = Now();
  // Guards the modulo below against zero. With firstcolour 224 and colourcount 8, particle 10 gets
  // 224 + 10 % 8 = 226.
  if (colourcount <= 0) colourcount = 1;
  for (int i = 0; i < 512; i++) {
    TParticle* p = NewParticle();
    if (!p) return;
    p->die = now + 0.3f;
    p->color = Colour(firstcolour + i % colourcount);
    p->type = PT_BLOB;
    p->ramp = 0;
    ScatterExplosion(p, origin);
  }
}

void R_SpawnBlobExplosion(const float* origin) {
  const float now = Now();
  for (int i = 0; i < 1024; i++) {
    TParticle* p = NewParticle();
    if (!p) return;
    p->die = now + 1 + float(Sys_Random() & 8) * 0.05f;
    p->ramp = 0;
    if (i & 1) {
      p->type = PT_BLOB;
      p->color = float(66 + Sys_Random() % 6);
    } else {
      p->type = PT_BLOB2;
      p->color = float(150 + Sys_Random() % 6);
    }
    ScatterExplosion(p, origin);
  }
}

void R_SpawnLavaSplash(const float* origin) {
  const float now = Now();
  for (int i = -16; i < 16; i++)
    for (int j = -16; j < 16; j++) {
      TParticle* p = NewParticle();
      if (!p) return;
      p->die = now + 2 + float(Sys_Random() & 31) * 0.02f;
      p->color = float(224 + (Sys_Random() & 7));
      p->type = PT_SLOWGRAV;
      p->ramp = 0;
      // Used twice: the raw x and y offset the starting point, and only then is the vector
      // normalized to give the direction of flight, so these steps cannot be swapped.
      float dir[3] = {float(j * 8 + (Sys_Random() & 7)), float(i * 8 + (Sys_Random() & 7)), 256};
      p->org[0] = origin[0] + dir[0];
      p->org[1] = origin[1] + dir[1];
      p->org[2] = origin[2] + float(Sys_Random() & 63);
      Vec_Normalize(dir);
      Vec_Scale(dir, float(50 + (Sys_Random() & 63)), p->vel);
    }
}

void R_SpawnTeleportSplash(const float* origin) {
  const float now = Now();
  for (int i = -16; i < 16; i += 4)
    for (int j = -16; j < 16; j += 4)
      for (int k = -24; k < 32; k += 4) {
        TParticle* p = NewParticle();
        if (!p) return;
        p->die = now + 0.2f + float(Sys_Random() & 7) * 0.02f;
        p->color = float(7 + (Sys_Random() & 7));
        p->type = PT_SLOWGRAV;
        p->ramp = 0;
        float dir[3] = {float(j * 8), float(i * 8), float(k * 8)};
        p->org[0] = origin[0] + float(i + (Sys_Random() & 3));
        p->org[1] = origin[1] + float(j + (Sys_Random() & 3));
        p->org[2] = origin[2] + float(k + (Sys_Random() & 3));
        Vec_Normalize(dir);
        Vec_Scale(dir, float(50 + (Sys_Random() & 63)), p->vel);
      }
}

void R_SpawnTrail(const float* startpoint, const float* end, int kind) {
  float start[3], v[3];
  Vec_Copy(startpoint, start);
  Vec_Subtract(end, start, v);
  float len = Vec_Normalize(v);
  float step = 3;
  // Adding 128 to a kind asks for more particles: 129 is kind 1 with len falling by 1 instead of 3
  // each time, so a length of 30 gives 30 particles instead of 10.
  if (kind >= 128) {
    step = 1;
    kind -= 128;
  }
  const float now = Now();
  while (len > 0) {
    len -= step;
    TParticle* p = NewParticle();
    if (!p) return;
    p->vel[0] = p->vel[1] = p->vel[2] = 0;
    p->die = now + 2;
    p->ramp = 0;
    switch (kind) {
      case 0:
      case 1:
        p->ramp = float((Sys_Random() & 3) + (kind == 1 ? 2 : 0));
        p->color = float(kFireRamp[int(p->ramp)]);
        p->type = PT_FIRE;
        for (int j = 0; j < 3; j++) p->org[j] = start[j] + float((Sys_Random() % 6) - 3);
        break;
      case 2:
      case 4:
        p->type = PT_GRAV;
        p->color = float(67 + (Sys_Random() & 3));
        for (int j = 0; j < 3; j++) p->org[j] = start[j] + float((Sys_Random() % 6) - 3);
        if (kind == 4) len -= 3;
        break;
      case 3:
      case 5:
        p->die = now + 0.5f;
        p->type = PT_STATIC;
        if (kind == 3) p->color = float((tracer_count & 4) ? 60 : 52);
        else p->color = float((tracer_count & 4) ? 238 : 230);
        tracer_count++;
        Vec_Copy(start, p->org);
        // (v[1], -v[0]) is at right angles to the horizontal direction of travel. Odd and even
        // counts take opposite signs, which sends alternate specks to the two sides.
        if (tracer_count & 1) {
          p->vel[0] = 30 * v[1];
          p->vel[1] = -30 * v[0];
        } else {
          p->vel[0] = -30 * v[1];
          p->vel[1] = 30 * v[0];
        }
        break;
      default:  // 6, the purple trail, and anything else
        p->color = float(152 + (Sys_Random() & 3));
        p->type = PT_STATIC;
        p->die = now + 0.3f;
        for (int j = 0; j < 3; j++) p->org[j] = start[j] + float((Sys_Random() & 15) - 8);
        break;
    }
    Vec_Add(start, v, start);
  }
}

// Advances the particles without drawing them. R_DrawParticles takes the same step itself, so
// calling both for one frame would move everything twice.
void R_MoveParticles(double nowtime, float dt, float gravity) {
  const float now = float(nowtime);
  const float grav = dt * gravity * 0.05f;
  // The head has no predecessor, so its link is cleared separately; inside the loop each record
  // clears the link after it before the walk follows that link.
  FreeExpired(&r_active_particles, now);
  for (TParticle* p = r_active_particles; p; p = p->next) {
    FreeExpired(&p->next, now);
    if (!MoveParticle(p, dt, grav)) p->die = -1;  // gone before the next frame's drawing
  }
}

void R_InitParticleTexture() {
  uint8_t data[8][8][4];
  // Rows and columns not listed are zero, so the dot fills only the quarter where s and t are
  // below one half. The triangles in R_DrawParticles cover s + t up to 1 and so contain it whole.
  static constexpr uint8_t kDot[8][8] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 0}};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      data[y][x][0] = data[y][x][1] = data[y][x][2] = 255;
      data[y][x][3] = kDot[y][x] ? 255 : 0;
    }
  particle_texture = R_NewTextureName();
  R_Bind(particle_texture);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void R_DrawParticles() {
  static std::vector<float> verts;     // x y z s t
  static std::vector<uint8_t> colours;  // r g b a
  verts.clear();
  colours.clear();
  const float now = Now();
  const float dt = float(cl.time - cl.oldtime);
  const float grav = dt * sv_gravity.value * 0.05f;
  float up[3], right[3];
  Vec_Scale(vup, 1.5f, up);
  Vec_Scale(vright, 1.5f, right);
  const uint32_t* palette = R_Palette32();
  FreeExpired(&r_active_particles, now);
  for (TParticle* p = r_active_particles; p; p = p->next) {
    FreeExpired(&p->next, now);
    float d[3];
    Vec_Subtract(p->org, r_origin, d);
    float scale = Vec_Dot(d, vpn);
    // Growing with depth along the view direction offsets part of the perspective shrinking: below
    // 20 units the scale is 1, at 250 it is 1 + 250 * 0.004 = 2.
    scale = scale < 20 ? 1 : 1 + scale * 0.004f;
    const uint32_t c = palette[int(p->color) & 255];
    uint8_t rgba[4];
    std::memcpy(rgba, &c, 4);
    rgba[3] = 255;
    const float corners[3][5] = {{p->org[0], p->org[1], p->org[2], 0, 0},
                                 {p->org[0] + up[0] * scale, p->org[1] + up[1] * scale, p->org[2] + up[2] * scale, 1, 0},
                                 {p->org[0] + right[0] * scale, p->org[1] + right[1] * scale,
                                  p->org[2] + right[2] * scale, 0, 1}};
    for (const auto& v : corners) {
      verts.insert(verts.end(), v, v + 5);
      colours.insert(colours.end(), rgba, rgba + 4);
    }
    // Moved after its corners are stored, so a particle is drawn where it stood before this step,
    // and a new one shows at its spawn point first.
    if (!MoveParticle(p, dt, grav)) p->die = -1;
  }
  if (verts.empty()) return;
  R_Bind(particle_texture);
  glEnable(GL_BLEND);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDepthMask(GL_FALSE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // Taken after the loop because growing the vectors may move their storage. The stride of 20 is
  // five floats.
  glVertexPointer(3, GL_FLOAT, 20, verts.data());
  glTexCoordPointer(2, GL_FLOAT, 20, verts.data() + 3);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size() / 5));
  R_CaptureTriangles(verts.data(), int(verts.size() / 5), 5);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  // Drawing with a colour array leaves the current colour undefined, so it is set again for
  // whatever is drawn next.
  glColor3f(1, 1, 1);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
