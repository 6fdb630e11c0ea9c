/*
 * Reads WAV files into clips of floating-point samples, converts such clips and writes mono WAV
 * files. Wav_Decode lists the chunks first, so their order in the file does not matter, then reads
 * format, samples and loop marks. Sound_Downmix and Sound_Resample return changed copies, and
 * Wav_Encode accepts a clip only once it has a single channel. Loop start and length are counted
 * in frames (one sample per channel) throughout, with a negative start for no loop and a length of
 * 0 for an unmarked one.
 */
#include "common/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Holds offsets into the file, not the bytes, so it is of use only with the span it was read from.
struct TChunk {
  std::string id;
  size_t start = 0, length = 0;  // data start and bytes present
};

std::vector<TChunk> ReadChunks(std::span<const uint8_t> file, const std::string& name) {
  TByteReader r{file};
  if (!r.Has(12) || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(file.data() + 8, "WAVE", 4))
    Content_Fail("%s: not a RIFF/WAVE file", name.c_str());
  r.pos = 12;
  std::vector<TChunk> chunks;
  while (r.Has(8)) {
    TChunk c;
    c.id = std::string(reinterpret_cast<const char*>(&file[r.pos]), 4);
    r.pos += 4;
    uint32_t len = r.U32();
    c.start = r.pos;
    // A chunk that claims more than the file holds is cut to what is there and kept as the last
    // one, so a truncated sound can still be read.
    c.length = std::min<size_t>(len, file.size() - r.pos);
    chunks.push_back(c);
    if (len > file.size() - r.pos) break;
    // Chunks start at even offsets: a length of 5 takes up 6 bytes. If the file ends without the
    // filler byte, the position lands past the end and the loop stops.
    r.pos += len + (len & 1);
    if (r.pos > file.size()) break;
  }
  return chunks;
}

// Returns the first match or null. The pointer is into the vector, which must outlive it and stay
// unchanged.
const TChunk* Find(const std::vector<TChunk>& chunks, const char* id) {
  for (const TChunk& c : chunks)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

TSoundClip Wav_Decode(std::span<const uint8_t> file, const std::string& name) {
  std::vector<TChunk> chunks = ReadChunks(file, name);
  const TChunk* fmt = Find(chunks, "fmt ");
  const TChunk* data = Find(chunks, "data");
  if (!fmt || fmt->length < 16) Content_Fail("%s: missing fmt chunk", name.c_str());
  if (!data) Content_Fail("%s: missing data chunk", name.c_str());
  TByteReader r{file.subspan(fmt->start, fmt->length)};
  uint16_t format = r.U16(), channels = r.U16();
  uint32_t rate = r.U32();
  // Skips the byte rate and the block size; frame layout is worked out from channels and bits
  // instead.
  r.U32();
  r.U16();
  uint16_t bits = r.U16();
  if (format == 0xfffe && fmt->length >= 26) {  // extensible: the real format follows
    // The first two bytes of the subformat identifier at offset 24 carry the ordinary format code.
    r.pos = 24;
    format = r.U16();
  }
  bool isfloat = format == 3;
  if (format != 1 && !isfloat)
    Content_Fail("%s: format %u: only PCM and floating-point samples can be read", name.c_str(), format);
  if (channels < 1 || channels > 8) Content_Fail("%s: %u channels", name.c_str(), channels);
  if (rate < 1000 || rate > 192000) Content_Fail("%s: sample rate %u Hz", name.c_str(), rate);
  bool okbits = isfloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!okbits) Content_Fail("%s: %u bits per sample", name.c_str(), bits);

  TSoundClip clip;
  clip.rate = static_cast<int>(rate);
  clip.channels = channels;
  size_t width = bits / 8;
  // Drops an incomplete last frame: 1003 bytes of 16-bit stereo are 501 samples, cut to 250 frames
  // or 500 samples.
  size_t count = data->length / width / channels * channels;
  clip.samples.resize(count);
  const uint8_t* p = file.data() + data->start;
  for (size_t i = 0; i < count; i++, p += width) {
    float v = 0;
    if (isfloat && bits == 32) {
      std::memcpy(&v, p, 4);
    } else if (isfloat) {
      double d;
      std::memcpy(&d, p, 8);
      v = static_cast<float>(d);
    } else if (bits == 8) {
      // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 255 about 0.992.
      v = (p[0] - 128) / 128.0f;
    } else {
      int32_t s = 0;
      // Places the little-endian bytes at the top of the word, so the sign bit lands in bit 31 and
      // one divisor fits all widths. The 16-bit bytes 00 40 become 0x40000000, which is 0.5.
      for (size_t b = 0; b < width; b++) s |= int32_t(p[b]) << (8 * (4 - width + b));
      v = static_cast<float>(s / 2147483648.0);
    }
    // NaN and infinity become silence, as clamping would let NaN through.
    clip.samples[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  }

  // Loops: a sampler loop, else the first cue point with an optional marked length.
  if (const TChunk* smpl = Find(chunks, "smpl"); smpl && smpl->length >= 36 + 24) {
    TByteReader s{file.subspan(smpl->start, smpl->length)};
    // The loop count is at offset 28 and the first loop record at 36, with its start and end 8
    // bytes in.
    s.pos = 28;
    if (s.U32() > 0) {
      s.pos = 36 + 8;
      uint32_t start = s.U32(), end = s.U32();
      clip.loopstart = static_cast<int>(start);
      // The end is the last frame played, hence the 1: from 100 to 199 is 100 frames.
      clip.looplength = end >= start ? static_cast<int>(end - start + 1) : 0;
    }
  } else if (const TChunk* cue = Find(chunks, "cue "); cue && cue->length >= 28) {
    TByteReader c{file.subspan(cue->start, cue->length)};
    // The sample offset of the first cue point: 4 bytes of count, then 20 bytes into the point.
    c.pos = 24;
    clip.loopstart = static_cast<int>(c.U32());
    for (const TChunk& list : chunks) {
      if (list.id != "LIST" || list.length < 24) continue;
      // Looks at the first entry of the list: its purpose code is at offset 20, and the length it
      // marks at 16. Wav_Encode writes its list in this layout.
      if (std::memcmp(file.data() + list.start + 20, "mark", 4) == 0) {
        TByteReader l{file.subspan(list.start, list.length)};
        l.pos = 16;
        clip.looplength = static_cast<int>(l.U32());
      }
    }
  }
  int frames = static_cast<int>(clip.Frames());
  if (clip.loopstart >= frames || clip.loopstart < -1)
    Content_Fail("%s: loop starts at frame %d of %d", name.c_str(), clip.loopstart, frames);
  // A loop that runs too far is shortened: from frame 900 of 1000, a length of 200 becomes 100.
  // Wav_Encode refuses such a loop instead.
  if (clip.loopstart >= 0 && clip.looplength > frames - clip.loopstart) clip.looplength = frames - clip.loopstart;
  return clip;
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
  // The total depends on the optional loop chunks and the filler byte, so it is filled in at the
  // end.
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
    // 4 bytes of count and one 24-byte cue point.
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
      // Covers "adtl" (4), the entry's tag and length (8) and its 20 bytes of data.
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
      // Scaling by 127 keeps silence at 128 and full swing within a byte: -1 gives 1, and 1 gives
      // 255.
      w.U8(static_cast<uint8_t>(std::clamp(std::lround(c * 127.0f) + 128, 0L, 255L)));
    } else {
      w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(c * 32767.0f), -32768L, 32767L))));
    }
  }
  // Earlier chunks have even sizes, so only 8-bit data with an odd frame count needs the filler.
  // It is left out of the data chunk's length but counted in the total.
  if (w.Size() & 1) w.U8(0);
  w.PatchI32(4, static_cast<int32_t>(w.Size() - 8));
  return std::move(w.bytes);
}

// Averages the channels, so the result cannot exceed the loudest one. Loop marks stay valid
// because they count frames.
TSoundClip Sound_Downmix(const TSoundClip& clip) {
  TSoundClip out = clip;
  out.channels = 1;
  out.samples.assign(clip.Frames(), 0.0f);
  for (size_t f = 0; f < clip.Frames(); f++) {
    float sum = 0;
    for (int c = 0; c < clip.channels; c++) sum += clip.samples[f * clip.channels + c];
    out.samples[f] = sum / clip.channels;
  }
  return out;
}

TSoundClip Sound_Resample(const TSoundClip& clip, int rate) {
  if (rate <= 0) Content_Fail("bad sample rate %d", rate);
  if (rate == clip.rate || clip.Frames() == 0) return clip;
  // Source frames per output frame: 44100 to 11025 Hz gives 4, so output frame 10 is read at
  // source frame 40.
  double ratio = double(clip.rate) / rate;
  size_t frames = std::max<size_t>(1, static_cast<size_t>(std::floor(clip.Frames() / ratio)));
  TSoundClip out = clip;
  out.rate = rate;
  out.samples.assign(frames * clip.channels, 0.0f);
  for (size_t f = 0; f < frames; f++) {
    double src = f * ratio;
    size_t i = static_cast<size_t>(src);
    double frac = src - i;
    // The last source frame has no successor and is blended with itself.
    size_t j = std::min(i + 1, clip.Frames() - 1);
    for (int c = 0; c < clip.channels; c++) {
      float a = clip.samples[i * clip.channels + c], b = clip.samples[j * clip.channels + c];
      out.samples[f * clip.channels + c] = static_cast<float>(a + (b - a) * frac);
    }
  }
  if (clip.loopstart >= 0) {
    // Loop marks scale with the sound: at ratio 4 a start of 1000 becomes 250. Rounding may reach
    // the frame count, hence the limit to the last frame.
    out.loopstart = std::min<int>(static_cast<int>(std::lround(clip.loopstart / ratio)), int(frames) - 1);
    // A length of 0 keeps its meaning of unmarked, so a very short loop must not round down to it.
    out.looplength = clip.looplength ? std::max(1, static_cast<int>(std::lround(clip.looplength / ratio))) : 0;
    // Start and length are rounded separately and can together pass the end by a frame, which
    // Wav_Encode would refuse.
    out.looplength = std::min(out.looplength, int(frames) - out.loopstart);
  }
  return out;
}
