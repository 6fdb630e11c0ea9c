// Sound channels: starting and stopping sounds, their volumes from the
// listener's position, the ambient sounds of the listener's leaf, the static
// sounds merged by sample, and the mixing ahead of the device once a frame.
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "mathlib.h"
#include "model.h"
#include "sound.h"
#include "sys.h"

// Holds the channel table and drives the mixer from it. S_PlaySample puts a sound into a dynamic
// channel and S_AddStaticSample appends a looping one; S_Frame then works out the volumes for the
// new listener position and calls MixAhead, which turns the device's ring position into a running
// time and paints a little beyond it. S_Setup must come first: it opens the device, and most entry
// points do nothing while snd_started is false. Times are counted in frames, one sample for each
// output channel, and a sound's end is kept on the same scale.
TDmaInfo* shm = nullptr;
// Ambient sounds use the first slots, dynamic ones run from SND_FIRSTDYNAMIC up to
// SND_FIRSTSTATIC, and static ones follow up to snd_total_channels, which drops back only in
// S_StopAll.
TSoundChannel snd_channels[SND_MAXCHANNELS];
int snd_total_channels = SND_FIRSTSTATIC;
// Painted time is how far the mixer has got, sound time is where the device is playing;
// SNDDMA_Flush submits the difference.
int64_t snd_paintedtime = 0;
int64_t snd_soundtime = 0;
bool snd_initialized = false;
bool snd_started = false;
float snd_listener_origin[3], snd_listener_forward[3], snd_listener_right[3], snd_listener_up[3];

TCvar snd_nosound{"nosound", "0"};
TCvar snd_volume{"volume", "0.7", true};
TCvar snd_precache{"precache", "1"};
TCvar snd_loadas8bit{"loadas8bit", "0"};
TCvar snd_bgmvolume{"bgmvolume", "1", true};
TCvar snd_bgmbuffer{"bgmbuffer", "4096"};
TCvar snd_ambient_level{"ambient_level", "0.3"};
TCvar snd_ambient_fade{"ambient_fade", "100"};
TCvar snd_noextraupdate{"snd_noextraupdate", "0"};
TCvar snd_show{"snd_show", "0"};
TCvar snd_mixahead{"_snd_mixahead", "0.1", true};

namespace {

// Allocated once and not moved, because channels and callers keep pointers to its entries.
sfx_t* known_sfx = nullptr;  // SND_MAXSFX entries on the hunk
int num_sfx = 0;
sfx_t* ambient_sfx[SND_NUMAMBIENTS];
int snd_buffers = 0;        // ring wraps seen
int snd_oldsamplepos = 0;
bool snd_registered = false;

// --- choosing and spatializing ---------------------------------------------------

TSoundChannel* ChooseChannel(int entnum, int entchannel) {
  // A slot already used by the same entity and channel wins; entchannel 0 replaces nothing this
  // way and -1 matches whichever channel the entity used. Otherwise the slot with the least time
  // left is taken: at painted time 5000, an end of 5200 (200 left) loses its place before one of
  // 9000. A stopped slot has end 0, so its time left is lowest.
  int chosen = -1;
  int64_t lifeleft = INT64_MAX;
  for (int i = SND_FIRSTDYNAMIC; i < SND_FIRSTSTATIC; i++) {
    const TSoundChannel& ch = snd_channels[i];
    // A sound replaces the previous one on the same entity channel.
    if (entchannel != 0 && ch.entnum == entnum && (ch.entchannel == entchannel || entchannel == -1)) {
      chosen = i;
      break;
    }
    // Other entities never cut off the player's own sounds.
    if (ch.entnum == cl.viewentity && entnum != cl.viewentity && ch.sfx != nullptr) continue;
    if (ch.end - snd_paintedtime < lifeleft) {
      lifeleft = ch.end - snd_paintedtime;
      chosen = i;
    }
  }
  // Happens when the player's own sounds fill the dynamic slots and another entity asks.
  if (chosen < 0) return nullptr;
  // Silences the old sound now, so the slot is free even if S_PlaySample gives up later.
  snd_channels[chosen].sfx = nullptr;
  return &snd_channels[chosen];
}

// Volume falls off linearly with distance and is split by how far the source lies to the right.
// With master_vol 255, a scaled distance of 0.5 and the source directly right (dot 1), right is
// 255 * 0.5 * 2 = 255 and left is 0. From a scaled distance of 1 on, both are clamped to 0. A side
// can reach twice master_vol close by.
void Spatialize(TSoundChannel* ch) {
  if (ch->entnum == cl.viewentity) {
    ch->leftvol = ch->rightvol = ch->master_vol;
    return;
  }
  float v[3];
  Vec_Subtract(ch->origin, snd_listener_origin, v);
  const float dist = Vec_Normalize(v) * ch->dist_mult;
  const float dot = Vec_Dot(snd_listener_right, v);
  float rscale = 1.0f, lscale = 1.0f;
  if (shm != nullptr && shm->channels != 1) {
    rscale = 1.0f + dot;
    lscale = 1.0f - dot;
  }
  const float right = static_cast<float>(ch->master_vol) * ((1.0f - dist) * rscale);
  const float left = static_cast<float>(ch->master_vol) * ((1.0f - dist) * lscale);
  ch->rightvol = std::max(0, Math_Round(right));
  ch->leftvol = std::max(0, Math_Round(left));
}

// --- ambient and static sounds ----------------------------------------------------

void UpdateAmbients(double frametime) {
  if (cl.worldmodel == nullptr) return;
  const TLeaf* leaf = Mod_PointInLeaf(snd_listener_origin, cl.worldmodel);
  if (leaf == nullptr || snd_ambient_level.value == 0) {
    // Only the sample is dropped; master_vol stays, so fading goes on from the old level
    // afterwards.
    for (int a = 0; a < SND_NUMAMBIENTS; a++) snd_channels[a].sfx = nullptr;
    return;
  }
  // Volume steps for this frame: 0.05 seconds at a fade of 100 gives 5.
  const int step = Math_Round(frametime * snd_ambient_fade.value);
  for (int a = 0; a < SND_NUMAMBIENTS; a++) {
    TSoundChannel* ch = &snd_channels[a];
    ch->sfx = ambient_sfx[a];
    int target = Math_Round(snd_ambient_level.value * leaf->ambientlevel[a]);
    // Faint ambients are cut to silence: a leaf level of 20 at 0.3 gives 6, so the target is 0.
    if (target < 8) target = 0;
    if (ch->master_vol < target)
      ch->master_vol = std::min(target, ch->master_vol + step);
    else if (ch->master_vol > target)
      ch->master_vol = std::max(target, ch->master_vol - step);
    ch->leftvol = ch->rightvol = ch->master_vol;
  }
}

// Identical static sounds are mixed once: each adds its volumes into the
// first static channel playing the same sample.
void CombineStatic(int i, TSoundChannel*& combine) {
  // The caller must have run Spatialize on this channel and on the earlier ones in the same frame,
  // or the sums would grow from frame to frame. Volumes of 40, 30 and 20 for one sample end up as
  // 90, 0 and 0. `combine` remembers the last match to save the search.
  TSoundChannel* ch = &snd_channels[i];
  if (combine != nullptr && combine->sfx == ch->sfx) {
    combine->leftvol += ch->leftvol;
    combine->rightvol += ch->rightvol;
    ch->leftvol = ch->rightvol = 0;
    return;
  }
  // The search ends at i at the latest, so j is a valid channel; if it is i itself, this channel
  // becomes the one that collects.
  int j = SND_FIRSTSTATIC;
  while (j < i && snd_channels[j].sfx != ch->sfx) j++;
  combine = &snd_channels[j];
  if (combine != ch) {
    combine->leftvol += ch->leftvol;
    combine->rightvol += ch->rightvol;
    ch->leftvol = ch->rightvol = 0;
  }
}

// --- timing and mixing ------------------------------------------------------------

void UpdateSoundTime() {
  // A wrap shows only as a position lower than the last one, so this has to run at least once per
  // pass of the ring. With 32768 stereo samples a pass is 16384 frames; after 2 wraps, position
  // 1000 gives 2 * 16384 + 500 = 33268.
  const int fullsamples = shm->samples / shm->channels;
  const int samplepos = SNDDMA_PlayPosition();
  if (samplepos < snd_oldsamplepos) {
    snd_buffers++;  // the ring wrapped
    if (snd_paintedtime > 0x40000000) {
      // Keeps the counters small, as the device's play position is.
      snd_buffers = 0;
      snd_paintedtime = fullsamples;
      // The channels' end times belong to the old count and would now lie far ahead, so the
      // channels are emptied, static ones included.
      S_StopAll(true);
    }
  }
  snd_oldsamplepos = samplepos;
  snd_soundtime = int64_t{snd_buffers} * fullsamples + samplepos / shm->channels;
}

void MixAhead() {
  if (!snd_started || shm == nullptr || snd_blocked > 0) return;
  UpdateSoundTime();
  if (snd_paintedtime < snd_soundtime) {
    // The device got ahead (a stall): what it played meanwhile is lost, but
    // sounds started since the last paint begin now instead of losing their start.
    const int64_t gap = snd_soundtime - snd_paintedtime;
    // A sound of 500 frames started at painted time 1000 ends at 1500. With a gap of 800, painting
    // goes on at 1800 and the end moves to 2300, so all 500 frames still fit.
    for (int i = SND_FIRSTDYNAMIC; i < SND_FIRSTSTATIC; i++)
      if (snd_channels[i].sfx != nullptr && snd_channels[i].fresh) snd_channels[i].end += gap;
    snd_paintedtime = snd_soundtime;
  }
  // At 22050 frames a second, a mixahead of 0.1 paints 2205 frames beyond the play position.
  int64_t endtime = Math_Round(shm->speed * snd_mixahead.value + static_cast<double>(snd_soundtime));
  const int64_t ringpairs = shm->samples >> (shm->channels - 1);
  // Painting more than one ring ahead would overwrite frames that have not been played.
  endtime = std::min(endtime, snd_soundtime + ringpairs);
  S_PaintAhead(endtime);
  SNDDMA_Flush();
}

// --- commands -----------------------------------------------------------------------

// Starts each named sound at the listener; names without a '.' get ".wav".
void PlayNamed(const char* name, float volume, int entnum) {
  char full[256];
  Str_Copy(full, name);
  if (Str_FindLast(full, '.') == nullptr) Str_Format(full, sizeof full, "%s.wav", name);
  // Tested here because S_FindName ends the program on a name this long, and this one was typed at
  // the console.
  if (Str_Length(full) >= SND_MAXQPATH) {
    Con_Write("Sound name too long: %s\n", full);
    return;
  }
  S_PlaySample(entnum, 0, S_PrecacheSample(full), snd_listener_origin, volume, 1.0f);
}

void PlayCommand() {
  static int hash = 345;
  for (int i = 1; i < Cmd_ArgCount(); i++) PlayNamed(Cmd_ArgText(i), 1.0f, hash++);
}

void PlayVolCommand() {
  static int hash = 543;
  for (int i = 1; i < Cmd_ArgCount(); i += 2) PlayNamed(Cmd_ArgText(i), Str_ToFloat(Cmd_ArgText(i + 1)), hash++);
}

void StopSoundCommand() { S_StopAll(true); }

void SoundListCommand() {
  int total = 0;
  for (int i = 0; i < num_sfx; i++) {
    auto* sc = static_cast<TSampleCache*>(Cache_Lookup(&known_sfx[i].cache));
    if (sc == nullptr) continue;
    const int size = sc->length * sc->width * (sc->stereo + 1);
    total += size;
    Con_Write("%s(%2db) %6d : %s\n", sc->loopstart >= 0 ? "L" : " ", sc->width * 8, size, known_sfx[i].name);
  }
  Con_Write("Total resident: %d\n", total);
}

void SoundInfoCommand() {
  if (!snd_started || shm == nullptr) {
    Con_Write("sound system not started\n");
    return;
  }
  Con_Write("%5d stereo\n", shm->channels - 1);
  Con_Write("%5d samples\n", shm->samples);
  Con_Write("%5d samplepos\n", shm->samplepos);
  Con_Write("%5d samplebits\n", shm->samplebits);
  Con_Write("%5d submission_chunk\n", shm->submission_chunk);
  Con_Write("%5d speed\n", shm->speed);
  Con_Write("0x%x dma buffer\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(shm->buffer)));
  Con_Write("%5d total_channels\n", snd_total_channels);
}

void RegisterOnce() {
  if (snd_registered) return;
  snd_registered = true;
  Cmd_AddCommand("play", PlayCommand);
  Cmd_AddCommand("playvol", PlayVolCommand);
  Cmd_AddCommand("stopsound", StopSoundCommand);
  Cmd_AddCommand("soundlist", SoundListCommand);
  Cmd_AddCommand("soundinfo", SoundInfoCommand);
  for (TCvar* v : {&snd_nosound, &snd_volume, &snd_precache, &snd_loadas8bit, &snd_bgmvolume, &snd_bgmbuffer,
                   &snd_ambient_level, &snd_ambient_fade, &snd_noextraupdate, &snd_show, &snd_mixahead})
    Cvar_RegisterVariable(*v);
}

// --- hooks for the client -------------------------------------------------------------

void NoPrecacheBracket() {}
void StopAllClearing() { S_StopAll(true); }
void StaticHook(sfx_t* sfx, const float* origin, int volume, int attenuation) {
  S_AddStaticSample(sfx, origin, volume, attenuation);
}

}  // namespace

// Runs at the end of S_Setup, so with -nosound the client's hooks are left as they were.
void S_InstallHooks() {
  cl_hooks.precachesound = S_PrecacheSample;
  cl_hooks.touchsound = S_TouchSample;
  cl_hooks.beginsoundprecache = NoPrecacheBracket;
  cl_hooks.endsoundprecache = NoPrecacheBracket;
  cl_hooks.startsound = S_PlaySample;
  cl_hooks.stopsound = S_StopChannel;
  cl_hooks.staticsound = StaticHook;
  cl_hooks.stopallsounds = StopAllClearing;
  cl_hooks.localsound = S_LocalSound;
  cl_hooks.blocksound = S_BlockSound;
  cl_hooks.unblocksound = S_UnblockSound;
}

void S_Setup(int memorysize) {
  Con_Write("\nSound Initialization\n");
  if (COM_FindArg("-nosound") != 0) return;
  RegisterOnce();
  if (memorysize < 0x800000) {
    Cvar_Set("loadas8bit", "1");
    Con_Write("loading all sounds as 8bit\n");
  }
  // The order matters: S_StartOutput refuses to run before this is set, and S_PrecacheSample
  // returns null until the output is started. If no device opens, setup still finishes and the
  // ambient samples stay null.
  snd_initialized = true;
  S_StartOutput();
  S_BuildScaleTable();
  if (known_sfx == nullptr) known_sfx = static_cast<sfx_t*>(Hunk_Alloc(SND_MAXSFX * sizeof(sfx_t), "sfx_t"));
  if (shm != nullptr) Con_Write("Sound sampling rate: %d\n", shm->speed);
  ambient_sfx[0] = S_PrecacheSample("ambience/water1.wav");
  ambient_sfx[1] = S_PrecacheSample("ambience/wind2.wav");
  S_StopAll(true);
  S_InstallHooks();
}

void S_Shutdown() {
  S_StopOutput();
  snd_initialized = false;
}

bool S_StartOutput() {
  if (!snd_initialized) return false;
  snd_started = SNDDMA_Open();
  snd_buffers = snd_oldsamplepos = 0;
  snd_paintedtime = snd_soundtime = 0;
  return snd_started;
}

void S_StopOutput() {
  if (!snd_started) return;
  if (shm != nullptr) shm->gamealive = false;
  SNDDMA_Close();
  shm = nullptr;
  snd_started = false;
}

// Finds the entry by a linear search or appends a new one without loading it. Names are not
// removed, so the table only fills up, and a full table is fatal.
sfx_t* S_FindName(const char* name) {
  if (name == nullptr) Sys_Fatal("S_FindName: NULL");
  if (Str_Length(name) >= SND_MAXQPATH) Sys_Fatal("Sound name too long: %s", name);
  for (int i = 0; i < num_sfx; i++)
    if (Str_Compare(known_sfx[i].name, name) == 0) return &known_sfx[i];
  if (num_sfx == SND_MAXSFX) Sys_Fatal("S_FindName: out of sfx_t");
  sfx_t* sfx = &known_sfx[num_sfx++];
  Str_Copy(sfx->name, name);
  sfx->cache.data = nullptr;
  return sfx;
}

int S_KnownSampleCount() { return num_sfx; }
sfx_t* S_KnownSample(int i) { return i >= 0 && i < num_sfx ? &known_sfx[i] : nullptr; }

sfx_t* S_PrecacheSample(const char* name) {
  if (!snd_started || snd_nosound.value != 0 || known_sfx == nullptr) return nullptr;
  sfx_t* sfx = S_FindName(name);
  // With `precache` 0 the sample is loaded by S_PlaySample when it is first heard.
  if (snd_precache.value != 0) S_LoadSample(sfx);
  return sfx;
}

void S_TouchSample(const char* name) {
  if (!snd_started || known_sfx == nullptr) return;
  Cache_Lookup(&S_FindName(name)->cache);
}

void S_PlaySample(int entnum, int entchannel, sfx_t* sfx, const float* origin, float volume, float attenuation) {
  if (!snd_started || sfx == nullptr || snd_nosound.value != 0) return;
  const int vol = Math_Round(volume * 255.0);
  TSoundChannel* ch = ChooseChannel(entnum, entchannel);
  if (ch == nullptr) return;
  *ch = TSoundChannel{};
  Vec_Copy(origin, ch->origin);
  ch->dist_mult = attenuation / SND_CLIPDISTANCE;
  ch->master_vol = vol;
  ch->entnum = entnum;
  ch->entchannel = entchannel;
  Spatialize(ch);
  // Tested before loading, so a sound out of range costs no file access; its slot stays free
  // because sfx is still null.
  if (ch->leftvol == 0 && ch->rightvol == 0) return;
  TSampleCache* sc = S_LoadSample(sfx);
  if (sc == nullptr) return;
  ch->sfx = sfx;
  ch->fresh = true;
  ch->pos = 0;
  ch->end = snd_paintedtime + sc->length;
  // The same sample started twice in one frame is spread a little, so the
  // two do not add up to one loud copy.
  for (int i = SND_FIRSTDYNAMIC; i < SND_FIRSTSTATIC; i++) {
    TSoundChannel* check = &snd_channels[i];
    if (check == ch || check->sfx != sfx || check->pos != 0) continue;
    const int window = std::max(1, Math_Round(0.1 * shm->speed));
    int skip = Sys_Random() % window;
    // At least one frame is left to play. Position and end move together: skipping 300 of 1000
    // frames starts at 300 and ends 700 frames after the painted time.
    skip = std::min(skip, std::max(0, sc->length - 1));
    ch->pos += skip;
    ch->end -= skip;
    break;
  }
}

void S_StopChannel(int entnum, int entchannel) {
  for (int i = SND_FIRSTDYNAMIC; i < SND_FIRSTSTATIC; i++) {
    TSoundChannel& ch = snd_channels[i];
    if (ch.entnum == entnum && ch.entchannel == entchannel) {
      // An end of 0 also makes the slot an early choice for ChooseChannel.
      ch.end = 0;
      ch.sfx = nullptr;
      return;
    }
  }
}

void S_StopAll(bool clear) {
  if (!snd_started) return;
  snd_total_channels = SND_FIRSTSTATIC;
  for (TSoundChannel& ch : snd_channels) ch = TSoundChannel{};
  if (clear) S_ClearBuffer();
}

void S_ClearBuffer() {
  if (!snd_started || shm == nullptr || shm->buffer == nullptr) return;
  SNDDMA_Lock();
  // Silence is the middle value 128 for unsigned 8-bit samples and 0 for 16-bit ones.
  std::memset(shm->buffer, shm->samplebits == 8 ? 128 : 0, size_t(shm->samples) * size_t(shm->samplebits / 8));
  SNDDMA_Unlock();
}

void S_AddStaticSample(sfx_t* sfx, const float* origin, int volume, int attenuation) {
  if (!snd_started || sfx == nullptr) return;
  if (snd_total_channels == SND_MAXCHANNELS) {
    Con_Write("total_channels = MAX_CHANNELS\n");
    return;
  }
  TSoundChannel* ch = &snd_channels[snd_total_channels++];
  TSampleCache* sc = S_LoadSample(sfx);
  if (sc == nullptr) return;
  if (sc->loopstart == -1) {
    Con_Write("Sound %s not looped\n", sfx->name);
    return;
  }
  ch->sfx = sfx;
  Vec_Copy(origin, ch->origin);
  ch->master_vol = volume;
  // Attenuation comes in 64ths: 64 means 1.0, which falls silent at SND_CLIPDISTANCE.
  ch->dist_mult = (static_cast<float>(attenuation) / 64.0f) / SND_CLIPDISTANCE;
  ch->end = snd_paintedtime + sc->length;
  Spatialize(ch);
}

void S_LocalSound(const char* name) {
  if (snd_nosound.value != 0 || !snd_started) return;
  sfx_t* sfx = S_PrecacheSample(name);
  if (sfx == nullptr) {
    Con_Write("S_LocalSound: can't cache %s\n", name);
    return;
  }
  // Played as the view entity, it gets full volume on both sides whatever the origin; channel -1
  // lets it replace a sound of the player's.
  S_PlaySample(cl.viewentity, -1, sfx, vec3_origin, 1.0f, 1.0f);
}

void S_Frame(const float* origin, const float* forward, const float* right, const float* up, double frametime) {
  if (!snd_started || snd_blocked > 0) return;
  Vec_Copy(origin, snd_listener_origin);
  Vec_Copy(forward, snd_listener_forward);
  Vec_Copy(right, snd_listener_right);
  Vec_Copy(up, snd_listener_up);
  UpdateAmbients(frametime);
  TSoundChannel* combine = nullptr;
  for (int i = SND_FIRSTDYNAMIC; i < snd_total_channels; i++) {
    TSoundChannel* ch = &snd_channels[i];
    if (ch->sfx == nullptr) continue;
    // Recomputes the volumes from master_vol, which also undoes last frame's merging. Going
    // upwards means the channel that collects has already been done and is not reset after the
    // sums are added.
    Spatialize(ch);
    if (ch->leftvol == 0 && ch->rightvol == 0) continue;
    if (i >= SND_FIRSTSTATIC) CombineStatic(i, combine);
  }
  if (snd_show.value != 0) {
    int audible = 0;
    for (int i = 0; i < snd_total_channels; i++)
      if (snd_channels[i].sfx != nullptr && (snd_channels[i].leftvol || snd_channels[i].rightvol)) audible++;
    Con_Write("----(%d)----\n", audible);
  }
  MixAhead();
}

// Mixes further between frames with the volumes of the last S_Frame, so the ring does not run dry
// during long work.
void S_ExtraMix() {
  if (snd_noextraupdate.value != 0) return;
  MixAhead();
}
