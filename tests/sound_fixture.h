// Sound in a test program: a game directory of small WAV files, the sound
// system started over it on the simulated device, and an output ring of the
// test's own format that the mixer paints into.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client.h"
#include "cvar.h"
#include "files.h"
#include "sound.h"
#include "support/fixtures.h"
#include "zone.h"

namespace SoundFixture {

inline void PutU16(std::string& s, uint32_t v) {
  s += char(v & 255);
  s += char((v >> 8) & 255);
}
inline void PutU32(std::string& s, uint32_t v) {
  PutU16(s, v & 0xffff);
  PutU16(s, v >> 16);
}

// A PCM WAV: the values are signed (8-bit ones -128..127), interleaved when
// channels > 1; a cue point when loopstart >= 0.
inline std::string Wav(const std::vector<int>& values, int bits = 16, int rate = 11025, int loopstart = -1,
                       int channels = 1) {
  std::string fmt;
  PutU16(fmt, 1);
  PutU16(fmt, uint32_t(channels));
  PutU32(fmt, uint32_t(rate));
  PutU32(fmt, uint32_t(rate * channels * bits / 8));
  PutU16(fmt, uint32_t(channels * bits / 8));
  PutU16(fmt, uint32_t(bits));
  std::string body = "WAVEfmt ";
  PutU32(body, uint32_t(fmt.size()));
  body += fmt;
  if (loopstart >= 0) {
    body += "cue ";
    PutU32(body, 28);
    PutU32(body, 1);
    PutU32(body, 1);
    PutU32(body, uint32_t(loopstart));
    body += "data";
    PutU32(body, 0);
    PutU32(body, 0);
    PutU32(body, uint32_t(loopstart));
  }
  std::string data;
  for (int v : values) {
    if (bits == 8)
      data += char(uint8_t(v + 128));
    else
      PutU16(data, uint16_t(int16_t(v)));
  }
  body += "data";
  PutU32(body, uint32_t(data.size()));
  body += data;
  if (body.size() & 1) body += '\0';
  std::string riff = "RIFF";
  PutU32(riff, uint32_t(body.size()));
  return riff + body;
}

// An output ring of the test's format that the mixer writes into.
struct TRing {
  std::vector<uint8_t> bytes;
  TDmaInfo dma{};
  TRing(int frames, int channels = 2, int bits = 16, int speed = 11025, int extravalues = 0) {
    const int values = frames * channels + extravalues;
    bytes.assign(size_t(values) * size_t(bits / 8), bits == 8 ? 128 : 0);
    dma.gamealive = dma.soundalive = true;
    dma.channels = channels;
    dma.samples = values;
    dma.submission_chunk = 1;
    dma.samplebits = bits;
    dma.speed = speed;
    dma.buffer = bytes.data();
  }
  int16_t Left(int frame) const { return reinterpret_cast<const int16_t*>(bytes.data())[2 * frame]; }
  int16_t Right(int frame) const { return reinterpret_cast<const int16_t*>(bytes.data())[2 * frame + 1]; }
  int Value(int index) const {
    if (dma.samplebits == 8) return bytes[size_t(index)];
    return reinterpret_cast<const int16_t*>(bytes.data())[index];
  }
};

// The sound system over a temporary game on the simulated device, once per
// test program; each test then points it at a ring of its own.
class SoundTest : public testing::Test {
 protected:
  static inline Fixtures::TTempGame* game = nullptr;
  static void SetUpTestSuite() {
    game = new Fixtures::TTempGame;
    Fixtures::StartFiles(game->base, {"-simsound"});
    Fixtures::CaptureConsole([] { S_Setup(32 << 20); });
  }
  static void TearDownTestSuite() {
    delete game;
    game = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(snd_started);
    Cvar_Set("volume", "1");
    Cvar_Set("loadas8bit", "0");
    Cvar_Set("_snd_mixahead", "0");
    Cvar_Set("nosound", "0");
    cl = TClientState{};
    cl.viewentity = 1;  // the player
    Cache_FlushAll();
    Use(ring);
  }
  void TearDown() override { shm = saved; }

  // Makes the mixer paint into r from painted time 0.
  void Use(TRing& r) {
    shm = &r.dma;
    S_StopAll(false);
    snd_paintedtime = 0;
    snd_soundtime = 0;
  }
  // Writes sound/<name> into the game.
  static void Sample(const std::string& name, const std::string& bytes) { game->Write("sound/" + name, bytes); }
  // The listener at the origin facing +x, so its right is -y.
  static void Listen() {
    const float origin[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    S_Frame(origin, forward, right, up, 0.0);
  }

  TRing ring{8192};
  TDmaInfo* saved = shm;
};

}  // namespace SoundFixture
