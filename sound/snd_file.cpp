/*
 * Decodes a sound held in memory with libsndfile, which reaches the bytes through the callbacks in
 * kMemoryIo and the span and position kept in memory_. Open fills info_ and the handle; Read then
 * hands out interleaved float frames and Rewind starts again, both doing nothing without an open
 * file. The caller's bytes must stay alive until Close, since only a span of them is kept.
 */
#include "snd_file.h"

#include <sndfile.h>

#include <algorithm>

namespace {

using TMemory = TSoundDecoder::TMemory;

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<TMemory*>(user)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* d = static_cast<TMemory*>(user);
  const int64_t size = static_cast<int64_t>(d->bytes.size());
  int64_t to = offset;
  if (whence == SEEK_CUR) to += d->offset;
  if (whence == SEEK_END) to += size;
  // A refused seek leaves the position alone. The size itself is allowed, so the position stays
  // within 0 to size, as the clamp in Read needs.
  if (to < 0 || to > size) return -1;
  d->offset = to;
  return to;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
  auto* d = static_cast<TMemory*>(user);
  const int64_t left = static_cast<int64_t>(d->bytes.size()) - d->offset;
  const int64_t n = std::clamp<int64_t>(count, 0, left);
  std::copy_n(d->bytes.data() + d->offset, n, static_cast<uint8_t*>(out));
  d->offset += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<TMemory*>(user)->offset; }

SF_VIRTUAL_IO kMemoryIo = {Length, Seek, Read, Write, Tell};

}  // namespace

TSoundDecoder::~TSoundDecoder() { Close(); }

void TSoundDecoder::Close() {
  if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  info_ = TSoundFileInfo{};
}

bool TSoundDecoder::Open(std::span<const uint8_t> bytes, std::string* error) {
  // Runs first because an old handle still reads through memory_.
  Close();
  memory_.bytes = bytes;
  memory_.offset = 0;
  SF_INFO sf{};
  SNDFILE* f = sf_open_virtual(&kMemoryIo, SFM_READ, &sf, &memory_);
  if (f == nullptr) {
    if (error) *error = sf_strerror(nullptr);
    return false;
  }
  if (sf.samplerate <= 0 || sf.channels <= 0 || sf.frames < 0) {
    sf_close(f);
    if (error) *error = "no sound in the file";
    return false;
  }
  file_ = f;
  info_.rate = sf.samplerate;
  info_.channels = sf.channels;
  info_.frames = sf.frames;
  SF_INSTRUMENT inst{};
  if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE && inst.loop_count > 0 &&
      inst.loops[0].end > inst.loops[0].start) {
    // A loop from 100 to 500 gives start 100 and length 400; the caps keep the casts from turning
    // negative.
    info_.loopstart = static_cast<int>(std::min<uint32_t>(inst.loops[0].start, 0x7fffffff));
    info_.looplength = static_cast<int>(std::min<uint32_t>(inst.loops[0].end - inst.loops[0].start, 0x7fffffff));
  } else {
    SF_CUES cues{};
    // A cue gives only a start, so looplength keeps its default.
    if (sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE && cues.cue_count > 0)
      info_.loopstart = static_cast<int>(std::min<uint32_t>(cues.cue_points[0].sample_offset, 0x7fffffff));
  }
  return true;
}

int64_t TSoundDecoder::Read(float* out, int64_t frames) {
  if (file_ == nullptr || frames <= 0) return 0;
  const sf_count_t n = sf_readf_float(static_cast<SNDFILE*>(file_), out, frames);
  return n > 0 ? n : 0;
}

bool TSoundDecoder::Rewind() {
  return file_ != nullptr && sf_seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) == 0;
}
