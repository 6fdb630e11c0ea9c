// Sound files: reading what sound editors export (WAV, FLAC, OGG, AIFF; any
// sample format and channel count; loops from sampler chunks or cue points)
// and writing what the engine's loader accepts (mono PCM WAV, 8 or 16 bits,
// loops as a cue point with an optional "LIST" "mark" length), and music.
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"

struct TSoundClip {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved, -1..1
  int loopstart = -1;          // frame, -1 without a loop
  int looplength = 0;          // frames, 0 = to the end

  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Any sound file the decoding library reads; `name` is for messages.
TSoundClip Sound_Decode(std::span<const uint8_t> file, const std::string& name);

// Writes mono `clip` (channels must be 1) at 8 or 16 bits.
TBytes Wav_Encode(const TSoundClip& clip, int bits);

// Averages the channels into one.
TSoundClip Sound_Downmix(const TSoundClip& clip);
// Ogg Vorbis at the given quality (0 smallest .. 1 best).
void Sound_WriteOgg(const std::string& path, const TSoundClip& clip, double quality);
// Changes the rate (band-limited conversion); the loop points move with it.
TSoundClip Sound_Resample(const TSoundClip& clip, int rate);
