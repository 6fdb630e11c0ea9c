#include "snd_wav.h"

#include <cstring>

namespace {

// Bounded little-endian access to the file bytes: reads outside give false.
struct TWavReader {
  std::span<const uint8_t> data;

  // Positions are 64-bit, so adding a 32-bit chunk length to one can't wrap round and slip past
  // this test.
  bool Has(int64_t pos, int64_t count) const {
    return pos >= 0 && count >= 0 && pos + count <= static_cast<int64_t>(data.size());
  }
  bool U16(int64_t pos, uint32_t& out) const {
    if (!Has(pos, 2)) return false;
    out = data[pos] | (data[pos + 1] << 8);
    return true;
  }
  bool U32(int64_t pos, uint32_t& out) const {
    if (!Has(pos, 4)) return false;
    out = uint32_t{data[pos]} | (uint32_t{data[pos + 1]} << 8) | (uint32_t{data[pos + 2]} << 16) |
          (uint32_t{data[pos + 3]} << 24);
    return true;
  }
  bool Tag(int64_t pos, const char* tag) const {
    return Has(pos, 4) && std::memcmp(&data[pos], tag, 4) == 0;
  }

  // Walks chunk headers from pos; the start of the first chunk named id, or -1.
  // A chunk whose length reads as negative ends the walk.
  int64_t FindChunk(int64_t pos, const char* id) const {
    while (Has(pos, 8)) {
      uint32_t raw = 0;
      U32(pos + 4, raw);
      int32_t length = static_cast<int32_t>(raw);
      // Tested before the tag, so even the chunk being looked for counts as absent when its length
      // is negative.
      if (length < 0) return -1;
      if (Tag(pos, id)) return pos;
      // Chunks are padded to an even size: a length of 5 takes 6 bytes, so the next header is 14
      // bytes on.
      pos += 8 + ((static_cast<int64_t>(length) + 1) & ~int64_t{1});
    }
    return -1;
  }

  // The length field of the chunk starting at pos (known to be present).
  int64_t Length(int64_t pos) const {
    uint32_t raw = 0;
    U32(pos + 4, raw);
    return static_cast<int32_t>(raw);
  }
};

TWavInfo Refuse(WavStatus status) {
  TWavInfo info;
  info.status = status;
  return info;
}

}  // namespace

TWavInfo S_ParseWav(std::span<const uint8_t> file) {
  TWavReader in{file};
  int64_t riff = in.FindChunk(0, "RIFF");
  if (riff < 0 || !in.Tag(riff + 8, "WAVE")) return Refuse(WavStatus::MissingRiff);
  const int64_t start = riff + 12;

  int64_t fmt = in.FindChunk(start, "fmt ");
  uint32_t format = 0, channels = 0, rate = 0, bits = 0;
  if (fmt < 0 || !in.U16(fmt + 8, format) || !in.U16(fmt + 10, channels) || !in.U32(fmt + 12, rate) ||
      !in.U16(fmt + 22, bits))
    return Refuse(WavStatus::MissingFmt);
  if (format != 1) return Refuse(WavStatus::NotPcm);
  int width = static_cast<int>(bits / 8);
  if (width != 1 && width != 2) return Refuse(WavStatus::BadWidth);
  if (rate == 0 || rate > 0x7fffffff) return Refuse(WavStatus::BadRate);

  TWavInfo info;
  info.rate = static_cast<int>(rate);
  info.width = width;
  info.channels = static_cast<int>(channels);

  int64_t loopend = -1;  // set by a loop marker
  int64_t cue = in.FindChunk(start, "cue ");
  if (cue >= 0) {
    uint32_t loopstart = 0;
    // A cue point too short to read, or beyond any frame, gives no loop.
    if (in.U32(cue + 32, loopstart) && loopstart <= 0x7fffffff) info.loopstart = static_cast<int>(loopstart);
    int64_t next = cue + 8 + ((in.Length(cue) + 1) & ~int64_t{1});
    int64_t list = in.FindChunk(next, "LIST");
    uint32_t looplength = 0;
    if (info.loopstart >= 0 && list >= 0 && in.Tag(list + 28, "mark") && in.U32(list + 24, looplength))
      loopend = int64_t{loopstart} + looplength;
  }

  int64_t data = in.FindChunk(start, "data");
  if (data < 0) return Refuse(WavStatus::MissingData);
  info.dataofs = static_cast<int>(data + 8);
  // A length running past the end of the file keeps only the bytes present.
  int64_t bytes = in.Length(data);
  int64_t present = static_cast<int64_t>(file.size()) - (data + 8);
  if (bytes > present) bytes = present;
  if (bytes < 0) bytes = 0;
  int64_t frames = bytes / (int64_t{width} * (channels ? channels : 1));
  info.databytes = static_cast<int>(bytes);

  if (loopend >= 0) {
    if (frames < loopend) return Refuse(WavStatus::BadLoopLength);
    info.samples = static_cast<int>(loopend);
  } else {
    info.samples = static_cast<int>(frames);
  }
  // A loop starting at or past the end (an empty sample too) plays as a one-shot.
  if (info.loopstart >= info.samples) info.loopstart = -1;
  info.status = WavStatus::Ok;
  return info;
}

const char* S_WavStatusText(WavStatus status) {
  switch (status) {
    case WavStatus::Ok: return "";
    case WavStatus::MissingRiff: return "Missing RIFF/WAVE chunks\n";
    case WavStatus::MissingFmt: return "Missing fmt chunk\n";
    case WavStatus::NotPcm: return "Microsoft PCM format only\n";
    case WavStatus::BadWidth: return "Only 8 or 16 bit samples\n";
    case WavStatus::BadRate: return "Bad sample rate\n";
    case WavStatus::MissingData: return "Missing data chunk\n";
    case WavStatus::BadLoopLength: return "Bad loop length\n";
  }
  return "";
}
