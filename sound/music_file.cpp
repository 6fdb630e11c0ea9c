// The music back end of files: track n is the first of "music/trackNN.ogg",
// ".flac", ".wav" in the search paths. The file's bytes are read once when it
// starts; it is decoded a block at a time as the mixer asks, converted to the
// output rate and added into the paint buffer.
#include <samplerate.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cdaudio.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "snd_file.h"
#include "sound.h"
#include "sys.h"

namespace {

constexpr const char* kExtensions[] = {"ogg", "flac", "wav"};
constexpr int kMaxTrackBytes = 64 * 1024 * 1024;

struct TTrackStream {
  int track = 0;
  std::vector<uint8_t> bytes;
  TSoundDecoder decoder;
  SRC_STATE* converter = nullptr;
  double ratio = 1.0;            // output rate / file rate
  std::vector<float> raw;        // decoded frames in the file's channels
  std::vector<float> stereo;     // the same as stereo, fed to the converter
  std::vector<float> out;        // stereo at the output rate
  long outpos = 0, outcount = 0; // frames of out used and held
  bool paused = false;
  ~TTrackStream() {
    if (converter != nullptr) src_delete(converter);
  }
};

std::unique_ptr<TTrackStream> music_stream;
float music_volume = 0.0f;
TMusicNotify music_notify = nullptr;
double music_seconds = 0.0;  // time spent decoding, for the benchmarks

// The track's file name in the search paths and its length, or -1.
int FindTrack(int track, char* name, int size) {
  for (const char* ext : kExtensions) {
    // Two digits: the formatter has no zero padding.
    Str_Format(name, size_t(size), "music/track%d%d.%s", track / 10, track % 10, ext);
    int handle = -1;
    const int length = FS_OpenHandle(name, &handle);
    if (handle != -1) {
      FS_CloseHandle(handle);
      return length;
    }
  }
  return -1;
}

// The last track read is kept, so probing and starting it (or restarting a
// loop) read its file once.
int cached_track = 0;
std::vector<uint8_t> cached_bytes;

bool ReadTrack(int track, std::vector<uint8_t>& bytes) {
  if (track == cached_track) {
    bytes = cached_bytes;
    return true;
  }
  char name[64];
  const int length = FindTrack(track, name, sizeof name);
  if (length < 0) return false;
  if (length > kMaxTrackBytes) {
    Con_Write("%s is too large to play\n", name);
    return false;
  }
  int handle = -1;
  FS_OpenHandle(name, &handle);
  if (handle == -1) return false;
  bytes.resize(size_t(length));
  const int got = length > 0 ? Sys_ReadFile(handle, bytes.data(), length) : 0;
  FS_CloseHandle(handle);
  if (got != length) {
    Con_Write("Couldn't read %s\n", name);
    return false;
  }
  cached_track = track;
  cached_bytes = bytes;
  return true;
}

// Frames to ask of the decoder at a time (`bgmbuffer`, kept sensible).
int DecodeBlock() { return std::clamp(static_cast<int>(snd_bgmbuffer.value), 256, 65536); }

// Decodes the next block as stereo; 0 at the end of the track.
long DecodeStereo(TTrackStream& s) {
  const int channels = s.decoder.Info().channels;
  const int block = DecodeBlock();
  s.raw.resize(size_t(block) * size_t(channels));
  const int64_t n = s.decoder.Read(s.raw.data(), block);
  s.stereo.resize(size_t(n) * 2);
  for (int64_t i = 0; i < n; i++) {
    const float* f = &s.raw[size_t(i * channels)];
    s.stereo[size_t(2 * i)] = f[0];
    s.stereo[size_t(2 * i + 1)] = channels > 1 ? f[1] : f[0];
  }
  return static_cast<long>(n);
}

long ConverterInput(void* user, float** data) {
  auto* s = static_cast<TTrackStream*>(user);
  const long n = DecodeStereo(*s);
  *data = s->stereo.data();
  return n;
}

// Makes sure converted frames are waiting in s.out (asking the converter for
// up to frames more when it is empty); false at the end of the track.
bool Refill(TTrackStream& s, long frames) {
  if (s.outpos < s.outcount) return true;
  long n = 0;
  if (s.converter == nullptr) {
    n = DecodeStereo(s);
    s.out.swap(s.stereo);
  } else {
    s.out.resize(size_t(frames) * 2);
    n = src_callback_read(s.converter, s.ratio, frames, s.out.data());
  }
  s.outpos = 0;
  s.outcount = std::max(0L, n);
  return n > 0;
}

// Adds the music into the paint buffer; the end of the track is noticed here
// (a looping track restarts within the same block).
void PaintMusic(TPaintPair* pairs, int count) {
  const double started = Sys_Seconds();
  int done = 0, restarts = 0;
  while (done < count && music_stream && !music_stream->paused && music_volume != 0) {
    TTrackStream& s = *music_stream;
    if (!Refill(s, count - done)) {
      music_stream.reset();
      if (restarts++ > 0 || music_notify == nullptr) break;  // an empty track loops no further
      music_notify();
      continue;
    }
    const long use = std::min<long>(s.outcount - s.outpos, count - done);
    const float gain = 32767.0f * music_volume;
    const float* in = &s.out[size_t(2 * s.outpos)];
    for (long i = 0; i < use; i++) {
      pairs[done + i].left += static_cast<int32_t>(in[2 * i] * gain);
      pairs[done + i].right += static_cast<int32_t>(in[2 * i + 1] * gain);
    }
    s.outpos += use;
    done += int(use);
  }
  music_seconds += Sys_Seconds() - started;
}

int ScanTracks() {
  cached_track = 0;  // the search paths may have changed
  cached_bytes.clear();
  int highest = 0;
  char name[64];
  for (int t = 1; t < CD_MAXTRACKS; t++)
    if (FindTrack(t, name, sizeof name) >= 0) highest = t;
  return highest;
}

TMusicTrack ProbeTrack(int track) {
  std::vector<uint8_t> bytes;
  if (!ReadTrack(track, bytes)) return TMusicTrack::Missing;
  TSoundDecoder probe;
  return probe.Open(bytes, nullptr) ? TMusicTrack::Audio : TMusicTrack::NotAudio;
}

bool PlayTrack(int track) {
  auto s = std::make_unique<TTrackStream>();
  s->track = track;
  if (!ReadTrack(track, s->bytes)) return false;
  std::string error;
  if (!s->decoder.Open(s->bytes, &error)) {
    Con_Write("CDAudio: track %d: %s\n", track, error.c_str());
    return false;
  }
  const int speed = shm != nullptr ? shm->speed : SND_DEFAULTSPEED;
  if (s->decoder.Info().rate != speed) {
    int status = 0;
    s->ratio = static_cast<double>(speed) / s->decoder.Info().rate;
    s->converter = src_callback_new(ConverterInput, SRC_SINC_FASTEST, 2, &status, s.get());
    if (s->converter == nullptr) {
      Con_Write("CDAudio: track %d: %s\n", track, src_strerror(status));
      return false;
    }
  }
  music_stream = std::move(s);
  snd_musicsource = PaintMusic;
  return true;
}

void StopTrack() { music_stream.reset(); }
void PauseTrack() {
  if (music_stream) music_stream->paused = true;
}
void ResumeTrack() {
  if (music_stream) music_stream->paused = false;
}
void SetVolume(float volume) { music_volume = volume; }

void ShutdownMusic() {
  music_stream.reset();
  cached_track = 0;
  cached_bytes.clear();
  snd_musicsource = nullptr;
  music_notify = nullptr;
}

}  // namespace

bool Music_FileInit(TMusicDriver& driver, TMusicNotify onfinished) {
  music_notify = onfinished;
  music_volume = 0.0f;
  driver.name = "files";
  driver.scan = ScanTracks;
  driver.probe = ProbeTrack;
  driver.play = PlayTrack;
  driver.stop = StopTrack;
  driver.pause = PauseTrack;
  driver.resume = ResumeTrack;
  driver.setvolume = SetVolume;
  driver.shutdown = ShutdownMusic;
  return true;
}

double Music_DecodeSeconds() { return music_seconds; }
