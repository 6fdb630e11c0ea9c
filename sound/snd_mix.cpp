// The mixer: every playing channel is painted into a buffer of sample pairs,
// block by block; each block then gets the master volume, is clipped and
// written into the device's ring at the painted time.
#include <algorithm>
#include <cstring>

#include "common.h"
#include "cvar.h"
#include "sound.h"

TPaintPair snd_paintbuffer[SND_PAINTPAIRS];
int32_t snd_scaletable[32][256];
void (*snd_musicsource)(TPaintPair* pairs, int count) = nullptr;

void S_BuildScaleTable() {
  for (int r = 0; r < 32; r++)
    for (int j = 0; j < 256; j++) snd_scaletable[r][j] = static_cast<int8_t>(j) * r * 8;
}

namespace {

// 8-bit samples through the table: no multiplications.
void PaintChannel8(TSoundChannel* ch, TSampleCache* sc, TPaintPair* out, int count) {
  ch->leftvol = std::min(ch->leftvol, 255);
  ch->rightvol = std::min(ch->rightvol, 255);
  const int32_t* left = snd_scaletable[ch->leftvol >> 3];
  const int32_t* right = snd_scaletable[ch->rightvol >> 3];
  const uint8_t* sfx = sc->Data() + ch->pos;
  for (int i = 0; i < count; i++) {
    out[i].left += left[sfx[i]];
    out[i].right += right[sfx[i]];
  }
  ch->pos += count;
}

void PaintChannel16(TSoundChannel* ch, TSampleCache* sc, TPaintPair* out, int count) {
  const int32_t left = ch->leftvol, right = ch->rightvol;
  const uint8_t* sfx = sc->Data() + 2 * ch->pos;
  for (int i = 0; i < count; i++) {
    const int32_t s = static_cast<int16_t>(sfx[2 * i] | (sfx[2 * i + 1] << 8));
    out[i].left += (s * left) / 256;
    out[i].right += (s * right) / 256;
  }
  ch->pos += count;
}

// One channel over the block [from, end): loops restart at their loop start,
// one-shots free the channel when they end.
void PaintChannel(TSoundChannel* ch, TSampleCache* sc, int64_t from, int64_t end) {
  int64_t t = from;
  while (t < end) {
    // Never past the sample's data, whatever the channel's end says.
    int64_t count = std::min({ch->end, end}) - t;
    count = std::min<int64_t>(count, sc->length - ch->pos);
    if (count > 0) {
      TPaintPair* out = snd_paintbuffer + (t - from);
      if (sc->width == 1)
        PaintChannel8(ch, sc, out, static_cast<int>(count));
      else
        PaintChannel16(ch, sc, out, static_cast<int>(count));
      t += count;
    }
    if (t >= ch->end || ch->pos >= sc->length) {
      if (sc->loopstart >= 0 && sc->loopstart < sc->length) {
        ch->pos = sc->loopstart;
        ch->end = t + sc->length - ch->pos;
      } else {
        ch->sfx = nullptr;
        return;
      }
    }
  }
}

// Master volume then the 16-bit range; the product is taken in 64 bits.
inline int32_t Clip(int32_t value, int64_t master) {
  const int64_t v = (int64_t{value} * master) / 256;
  return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The common device: straight runs of stereo frames up to the ring's end.
void TransferStereo16(int64_t endtime, int64_t master) {
  int16_t* ring = reinterpret_cast<int16_t*>(shm->buffer);
  const int64_t ringframes = shm->samples / 2;
  const TPaintPair* in = snd_paintbuffer;
  int64_t painted = snd_paintedtime;
  while (painted < endtime) {
    const int64_t at = painted % ringframes;
    const int64_t run = std::min(endtime - painted, ringframes - at);
    int16_t* out = ring + 2 * at;
    for (int64_t i = 0; i < run; i++) {
      out[2 * i] = static_cast<int16_t>(Clip(in[i].left, master));
      out[2 * i + 1] = static_cast<int16_t>(Clip(in[i].right, master));
    }
    in += run;
    painted += run;
  }
}

// Any other format: mono takes the left values, 8-bit devices get unsigned
// bytes; every index wraps by the ring's length.
void TransferGeneral(int64_t endtime, int64_t master) {
  const int channels = shm->channels;
  const int64_t samples = shm->samples;
  const int64_t count = (endtime - snd_paintedtime) * channels;
  int64_t out = (snd_paintedtime * channels) % samples;
  const int32_t* in = &snd_paintbuffer[0].left;
  const int step = 3 - channels;
  for (int64_t i = 0; i < count; i++) {
    const int32_t v = Clip(*in, master);
    in += step;
    if (shm->samplebits == 16)
      reinterpret_cast<int16_t*>(shm->buffer)[out] = static_cast<int16_t>(v);
    else
      shm->buffer[out] = static_cast<uint8_t>((v / 256) + 128);
    if (++out == samples) out = 0;
  }
}

}  // namespace

void S_TransferPaintBuffer(int64_t endtime) {
  if (shm == nullptr || shm->buffer == nullptr || endtime <= snd_paintedtime) return;
  const int64_t master = Math_Round(snd_volume.value * 256.0);
  SNDDMA_Lock();
  if (shm->samplebits == 16 && shm->channels == 2 && shm->samples % 2 == 0)
    TransferStereo16(endtime, master);
  else
    TransferGeneral(endtime, master);
  SNDDMA_Unlock();
}

void S_PaintAhead(int64_t endtime) {
  while (snd_paintedtime < endtime) {
    const int64_t end = std::min(endtime, snd_paintedtime + SND_PAINTPAIRS);
    const int count = static_cast<int>(end - snd_paintedtime);
    std::memset(snd_paintbuffer, 0, sizeof(TPaintPair) * size_t(count));
    for (int i = 0; i < snd_total_channels; i++) {
      TSoundChannel* ch = &snd_channels[i];
      if (ch->sfx == nullptr || (ch->leftvol == 0 && ch->rightvol == 0)) continue;
      TSampleCache* sc = S_LoadSample(ch->sfx);
      if (sc == nullptr) continue;
      ch->fresh = false;
      PaintChannel(ch, sc, snd_paintedtime, end);
    }
    if (snd_musicsource != nullptr) snd_musicsource(snd_paintbuffer, count);
    S_TransferPaintBuffer(end);
    snd_paintedtime = end;
  }
}
