// The capture back end (-sndcapture FILE): a ring played by the clock, whose
// output goes into a WAV file instead of a loudspeaker. What the file holds
// is what a device would have played, silence where the mixer fell behind.
#include <cstring>
#include <vector>

#include "common.h"
#include "files.h"
#include "sound.h"
#include "sys.h"

namespace {

int cap_file = -1;
std::vector<int16_t> cap_ring;  // interleaved stereo
int64_t cap_ringframes = 0;
int64_t cap_played = 0;         // frames written to the file
int64_t cap_painted = 0;        // the frame up to which the mixer has painted
int cap_speed = 0;
double cap_start = 0.0;         // clock reading at frame 0
double cap_pausedat = -1.0;     // clock reading when paused, or -1
int64_t cap_bytes = 0;          // sample bytes in the file

void PutLong(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of 16-bit stereo PCM with the sizes written so far, so
// the file is readable even when the program ends without closing it.
void WriteHeader() {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  PutLong(h + 4, uint32_t(36 + cap_bytes));
  PutLong(h + 24, uint32_t(cap_speed));
  PutLong(h + 28, uint32_t(cap_speed * 4));
  h[32] = 4;
  h[34] = 16;
  std::memcpy(h + 36, "data", 4);
  PutLong(h + 40, uint32_t(cap_bytes));
  File_Seek(cap_file, 0, TSeekOrigin::Start);
  File_Write(h, 1, sizeof h, cap_file);
  File_Seek(cap_file, 0, TSeekOrigin::End);
}

// Plays frames up to `until`: each leaves the ring (which is then silent
// there) for the file.
void PlayTo(int64_t until) {
  if (cap_file < 0 || until <= cap_played) return;
  std::vector<int16_t> out;
  out.reserve(size_t(until - cap_played) * 2);
  for (; cap_played < until; cap_played++) {
    int16_t* frame = &cap_ring[size_t(cap_played % cap_ringframes) * 2];
    out.push_back(frame[0]);
    out.push_back(frame[1]);
    frame[0] = frame[1] = 0;
  }
  // The file holds little-endian samples whatever the host order.
  std::vector<uint8_t> bytes(out.size() * 2);
  for (size_t i = 0; i < out.size(); i++) {
    bytes[2 * i] = uint8_t(out[i]);
    bytes[2 * i + 1] = uint8_t(uint16_t(out[i]) >> 8);
  }
  File_Write(bytes.data(), 1, bytes.size(), cap_file);
  cap_bytes += int64_t(bytes.size());
  WriteHeader();
}

int64_t ClockFrames() {
  const double now = cap_pausedat >= 0 ? cap_pausedat : Sys_Seconds();
  return static_cast<int64_t>((now - cap_start) * cap_speed);
}

bool CaptureOpen(TDmaInfo& dma, int speed, char* error, int errorsize) {
  const char* path = COM_ArgValue("-sndcapture");
  if (path == nullptr) {
    Str_Copy(error, "-sndcapture needs a file name", size_t(errorsize));
    return false;
  }
  cap_file = File_Open(path, "wb");
  if (cap_file < 0) {
    Str_Format(error, size_t(errorsize), "couldn't write %s", path);
    return false;
  }
  cap_speed = speed;
  cap_ringframes = 1;
  while (cap_ringframes < speed / 2) cap_ringframes <<= 1;
  cap_ring.assign(size_t(cap_ringframes) * 2, 0);
  cap_played = cap_painted = cap_bytes = 0;
  cap_pausedat = -1.0;
  cap_start = Sys_Seconds();
  WriteHeader();
  dma = TDmaInfo{};
  dma.gamealive = dma.soundalive = true;
  dma.channels = 2;
  dma.samplebits = 16;
  dma.speed = speed;
  dma.samples = static_cast<int>(cap_ringframes * 2);
  dma.submission_chunk = 1;
  dma.buffer = reinterpret_cast<uint8_t*>(cap_ring.data());
  return true;
}

int64_t CaptureConsumed() {
  PlayTo(ClockFrames());
  return cap_played * 2;
}

void CaptureSubmit(int64_t ahead) { cap_painted = cap_played + ahead; }

void CapturePause(bool paused) {
  if (paused) {
    cap_pausedat = Sys_Seconds();
  } else if (cap_pausedat >= 0) {
    cap_start += Sys_Seconds() - cap_pausedat;
    cap_pausedat = -1.0;
  }
}

// What was painted ahead still plays out before the file closes.
void CaptureClose() {
  if (cap_file < 0) return;
  PlayTo(std::min(cap_painted, cap_played + cap_ringframes));
  File_Close(&cap_file);
  cap_ring.clear();
}

bool CaptureInit(TSoundDriver& d) {
  if (COM_FindArg("-sndcapture") == 0) return false;
  d.name = "capture";
  d.open = CaptureOpen;
  d.consumed = CaptureConsumed;
  d.submit = CaptureSubmit;
  d.pause = CapturePause;
  d.close = CaptureClose;
  return true;
}

}  // namespace

const TSoundBootstrap snd_capture_bootstrap = {"capture", "Sound capture", CaptureInit};
