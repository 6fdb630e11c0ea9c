// Reading the information of a WAV file: format, rate, width, loop points and
// where the samples are. Every offset is checked against the file's size.
#pragma once

#include <cstdint>
#include <span>

enum class WavStatus {
  Ok,
  MissingRiff,    // no "RIFF" chunk with "WAVE"
  MissingFmt,     // no "fmt " chunk (or one too short to hold its fields)
  NotPcm,         // format other than 1
  BadWidth,       // bits per sample other than 8 or 16
  BadRate,        // sample rate 0
  MissingData,    // no "data" chunk
  BadLoopLength,  // loop marker past the end of the data
};

struct TWavInfo {
  int rate = 0;
  int width = 0;       // bytes per sample: 1 or 2
  int channels = 0;    // 0 when the file was refused
  int loopstart = -1;  // frame; -1 without a cue point or when it is not before the end
  int samples = 0;     // frames to play (the loop's end when a loop marker says so)
  int dataofs = 0;     // bytes from the file start to the first sample
  int databytes = 0;   // sample bytes present in the file from dataofs
  WavStatus status = WavStatus::MissingRiff;
};

// Parses the chunks of a loaded WAV file. On any refusal the result has
// channels 0 and the status says why.
TWavInfo S_ParseWav(std::span<const uint8_t> file);

// The console text for a refusal ("Missing fmt chunk\n" and so on); for
// BadLoopLength the caller reports "Sound %s has a bad loop length" itself.
const char* S_WavStatusText(WavStatus status);
