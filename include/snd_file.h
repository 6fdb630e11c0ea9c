// Sound files held in memory (WAV, FLAC, OGG, AIFF and the other formats the
// decoding library knows), read as floating-point frames. One small wrapper
// turns the library's failures into plain messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct TSoundFileInfo {
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  int loopstart = -1;  // a sampler loop or the first cue point, -1 without
  int looplength = 0;  // frames, 0 = to the end
};

class TSoundDecoder {
 public:
  TSoundDecoder() = default;
  TSoundDecoder(const TSoundDecoder&) = delete;
  TSoundDecoder& operator=(const TSoundDecoder&) = delete;
  ~TSoundDecoder();

  // The bytes stay the caller's and must outlive the decoder. False, with the
  // reason in error, when the bytes are no sound file the library reads.
  bool Open(std::span<const uint8_t> bytes, std::string* error);
  void Close();
  const TSoundFileInfo& Info() const { return info_; }
  // Up to frames interleaved frames into out; 0 at the end or on an error.
  int64_t Read(float* out, int64_t frames);
  // Back to the first frame.
  bool Rewind();

  // The bytes being read and the read position, for the library's callbacks.
  struct TMemory {
    std::span<const uint8_t> bytes;
    int64_t offset = 0;
  };

 private:
  TMemory memory_;
  void* file_ = nullptr;
  TSoundFileInfo info_;
};
