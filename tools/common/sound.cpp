/*
 * Moves sound between encoded files and interleaved float samples: one path decodes and checks a
 * file, others average the channels, change the rate, or write Ogg Vorbis or mono PCM WAV. A
 * TSoundClip travels between them, and the two converters return a new clip and leave their
 * argument alone. The WAV path takes one channel, so a stereo clip has to be downmixed first. Loop
 * points count frames, so a downmix keeps them and a rate change has to scale them.
 */
#include "common/sound.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "snd_file.h"
#include "snd_wav.h"

TSoundClip Sound_Decode(std::span<const uint8_t> file, const std::string& name) {
  TSoundDecoder decoder;
  std::string error;
  if (!decoder.Open(file, &error)) Content_Fail("%s: %s", name.c_str(), error.c_str());
  const TSoundFileInfo& info = decoder.Info();
  if (info.channels > 8) Content_Fail("%s: %d channels", name.c_str(), info.channels);
  if (info.rate < 1000 || info.rate > 192000) Content_Fail("%s: sample rate %d Hz", name.c_str(), info.rate);
  if (info.frames > 192000LL * 3600) Content_Fail("%s: longer than an hour", name.c_str());
  TSoundClip clip;
  clip.rate = info.rate;
  clip.channels = info.channels;
  clip.samples.resize(size_t(info.frames) * size_t(info.channels));
  // The decoder can deliver fewer frames than the header announced, so the buffer is cut to what
  // was read before anything counts its frames.
  const int64_t got = decoder.Read(clip.samples.data(), info.frames);
  clip.samples.resize(size_t(got) * size_t(info.channels));
  // The finite test comes first because std::clamp lets a NaN through.
  for (float& v : clip.samples) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;

  // Loops: a sampler loop, else the first cue point, with the length a
  // "LIST" "mark" gives it in the engine's own files.
  clip.loopstart = info.loopstart;
  clip.looplength = info.looplength;
  if (clip.loopstart >= 0 && clip.looplength == 0) {
    const TWavInfo wav = S_ParseWav(file);
    // With a loop start of 1000, 5000 samples by the engine's parser and 8000 decoded frames, the
    // length becomes 4000. When both counts agree it stays 0, which already means to the end.
    if (wav.status == WavStatus::Ok && wav.loopstart == clip.loopstart && wav.samples > wav.loopstart &&
        wav.samples < static_cast<int>(clip.Frames()))
      clip.looplength = wav.samples - wav.loopstart;
  }
  int frames = static_cast<int>(clip.Frames());
  if (clip.loopstart >= frames || clip.loopstart < -1)
    Content_Fail("%s: loop starts at frame %d of %d", name.c_str(), clip.loopstart, frames);
  // A length past the end is shortened instead of refused: start 900 and length 200 in 1000 frames
  // gives 100.
  if (clip.loopstart >= 0 && clip.looplength > frames - clip.loopstart) clip.looplength = frames - clip.loopstart;
  return clip;
}

void Sound_WriteOgg(const std::string& path, const TSoundClip& clip, double quality) {
  SF_INFO info{};
  info.samplerate = clip.rate;
  info.channels = clip.channels;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) Content_Fail("%s: %s", path.c_str(), sf_strerror(nullptr));
  sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  const sf_count_t frames = static_cast<sf_count_t>(clip.Frames());
  const sf_count_t written = sf_writef_float(f, clip.samples.data(), frames);
  // Closing writes out what the encoder still holds, so its result counts as much as the frame
  // count. It also comes before the check so that the handle is released on failure.
  const int closed = sf_close(f);
  if (written != frames || closed != 0) Content_Fail("%s: couldn't write the music", path.c_str());
}

TBytes Wav_Encode(const TSoundClip& clip, int bits) {
  if (clip.channels != 1) Content_Fail("the engine plays mono sounds only (this one has %d channels)", clip.channels);
  if (bits != 8 && bits != 16) Content_Fail("%d bits: the engine plays 8 or 16 bit samples", bits);
  if (clip.rate <= 0) Content_Fail("bad sample rate %d", clip.rate);
  int frames = static_cast<int>(clip.Frames());
  if (frames == 0) Content_Fail("the sound has no samples");
  if (clip.loopstart >= frames) Content_Fail("loop start %d is past the last frame %d", clip.loopstart, frames - 1);
  if (clip.loopstart >= 0 && clip.looplength > frames - clip.loopstart)
    Content_Fail("loop of %d frames from %d runs past the end (%d frames)", clip.looplength, clip.loopstart, frames);
  int width = bits / 8;
  TByteWriter w;
  w.Tag("RIFF");
  w.U32(0);  // patched
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32(16);
  w.U16(1);
  w.U16(1);
  w.U32(static_cast<uint32_t>(clip.rate));
  w.U32(static_cast<uint32_t>(clip.rate * width));
  w.U16(static_cast<uint16_t>(width));
  w.U16(static_cast<uint16_t>(bits));
  if (clip.loopstart >= 0) {
    w.Tag("cue ");
    // 4 bytes of count plus 24 for the one point.
    w.U32(28);
    w.U32(1);                                  // one cue point
    w.U32(1);                                  // its name
    w.U32(static_cast<uint32_t>(clip.loopstart));  // play order position
    w.Tag("data");
    w.U32(0);
    w.U32(0);
    w.U32(static_cast<uint32_t>(clip.loopstart));  // sample offset: the loop start
    if (clip.looplength > 0) {
      w.Tag("LIST");
      // 4 for "adtl", 8 for the "ltxt" tag and size, and its 20 bytes of content.
      w.U32(32);
      w.Tag("adtl");
      w.Tag("ltxt");
      w.U32(20);
      w.U32(1);  // the cue point's name
      w.U32(static_cast<uint32_t>(clip.looplength));
      w.Tag("mark");
      w.U16(0);
      w.U16(0);
      w.U16(0);
      w.U16(0);
    }
  }
  w.Tag("data");
  w.U32(static_cast<uint32_t>(frames * width));
  for (float v : clip.samples) {
    float c = std::clamp(v, -1.0f, 1.0f);
    if (bits == 8) {
      // 8-bit samples are unsigned around 128: -1 gives 1, 0 gives 128 and 1 gives 255.
      w.U8(static_cast<uint8_t>(std::clamp(std::lround(c * 127.0f) + 128, 0L, 255L)));
    } else {
      w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(c * 32767.0f), -32768L, 32767L))));
    }
  }
  // Chunks are padded to an even length, and the data size written above leaves the pad byte out.
  // Three 8-bit samples without a loop make 47 bytes, padded to 48, and the RIFF size becomes 40.
  if (w.Size() & 1) w.U8(0);
  w.PatchI32(4, static_cast<int32_t>(w.Size() - 8));
  return std::move(w.bytes);
}

TSoundClip Sound_Downmix(const TSoundClip& clip) {
  TSoundClip out = clip;
  out.channels = 1;
  out.samples.assign(clip.Frames(), 0.0f);
  for (size_t f = 0; f < clip.Frames(); f++) {
    float sum = 0;
    // A clip without channels has no frames, so the division below is not reached with zero.
    for (int c = 0; c < clip.channels; c++) sum += clip.samples[f * clip.channels + c];
    out.samples[f] = sum / clip.channels;
  }
  return out;
}

TSoundClip Sound_Resample(const TSoundClip& clip, int rate) {
  if (rate <= 0) Content_Fail("bad sample rate %d", rate);
  if (rate == clip.rate || clip.Frames() == 0) return clip;
  const double ratio = double(rate) / clip.rate;
  // Halving the rate of 1001 frames asks for 501. At least one frame is requested, however short
  // the clip.
  const size_t frames = std::max<size_t>(1, static_cast<size_t>(std::lround(clip.Frames() * ratio)));
  TSoundClip out = clip;
  out.rate = rate;
  out.samples.assign(frames * clip.channels, 0.0f);
  SRC_DATA data{};
  data.data_in = clip.samples.data();
  data.input_frames = static_cast<long>(clip.Frames());
  data.data_out = out.samples.data();
  data.output_frames = static_cast<long>(frames);
  data.src_ratio = ratio;
  if (int error = src_simple(&data, SRC_SINC_BEST_QUALITY, clip.channels))
    Content_Fail("rate conversion: %s", src_strerror(error));
  out.samples.resize(size_t(std::max(1L, data.output_frames_gen)) * clip.channels);
  const int outframes = static_cast<int>(out.Frames());
  // The band-limited filter can overshoot the range of its input.
  for (float& v : out.samples) v = std::clamp(v, -1.0f, 1.0f);
  if (clip.loopstart >= 0) {
    out.loopstart = std::min<int>(static_cast<int>(std::lround(clip.loopstart * ratio)), outframes - 1);
    // A short loop must not round down to 0, which would turn it into a loop to the end of the
    // clip.
    out.looplength = clip.looplength ? std::max(1, static_cast<int>(std::lround(clip.looplength * ratio))) : 0;
    out.looplength = std::min(out.looplength, outframes - out.loopstart);
  }
  return out;
}
