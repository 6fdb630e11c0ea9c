// Synthesized music: one short looping piece per level (tracks 2 to 6), each
// a few bars of pad chords, bass, an arpeggio and light percussion, written
// as Ogg Vorbis. A piece is a whole number of bars whose notes die away
// before the end, so the loop back to the start has no click.
#include <cmath>
#include <cstdio>

#include "art.h"
#include "common/sound.h"

namespace {

constexpr int kRate = 22050;
constexpr float kTau = 6.2831853f;

struct TPiece {
  int track;
  float bpm;
  int root;                 // MIDI note of the key
  int chords[4][3];         // semitones above the root, one chord a bar
  int bars;                 // a multiple of 4
  float drive;              // share of the percussion
  uint32_t seed;
};

float Midi(float note) { return 440.0f * std::pow(2.0f, (note - 69) / 12.0f); }

struct TNoise {
  uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return ((state >> 8) & 0xffff) / 32767.5f - 1.0f;
  }
};

// Adds a note of the given voice at time t0 (seconds) into the stereo mix.
void Note(std::vector<float>& mix, float t0, float length, float freq, float gain, float pan, int voice) {
  const size_t first = size_t(t0 * kRate), count = size_t((length + 0.6f) * kRate);
  float phase = 0, phase2 = 0;
  for (size_t i = 0; i < count && first + i < mix.size() / 2; i++) {
    const float t = float(i) / kRate;
    float v = 0, env = 0;
    phase += kTau * freq / kRate;
    phase2 += kTau * freq * 1.004f / kRate;
    switch (voice) {
      case 0:  // pad: two detuned soft saws, slow attack and release
        env = std::min(1.0f, t / 0.4f) * (t < length ? 1.0f : std::exp(-(t - length) * 8));
        v = (std::sin(phase) + 0.5f * std::sin(2 * phase2) + 0.25f * std::sin(3 * phase)) * 0.5f;
        break;
      case 1:  // bass: sine with a little grit
        env = std::min(1.0f, t * 200) * std::exp(-t * 3) * (t < length ? 1.0f : std::exp(-(t - length) * 30));
        v = std::sin(phase) + 0.2f * std::sin(2 * phase);
        break;
      default:  // pluck
        env = std::min(1.0f, t * 500) * std::exp(-t * 9);
        v = std::sin(phase) * 0.7f + 0.3f * std::sin(3 * phase2);
        break;
    }
    const float s = v * env * gain;
    mix[2 * (first + i)] += s * (1 - pan);
    mix[2 * (first + i) + 1] += s * (1 + pan);
  }
}

void Drum(std::vector<float>& mix, float t0, bool kick, float gain, TNoise& noise) {
  const size_t first = size_t(t0 * kRate), count = size_t((kick ? 0.25f : 0.06f) * kRate);
  float phase = 0;
  for (size_t i = 0; i < count && first + i < mix.size() / 2; i++) {
    const float t = float(i) / kRate;
    float v;
    if (kick) {
      phase += kTau * (50 + 90 * std::exp(-t * 30)) / kRate;
      v = std::sin(phase) * std::exp(-t * 14);
    } else {
      v = noise.Next() * std::exp(-t * 70) * 0.5f;
    }
    mix[2 * (first + i)] += v * gain;
    mix[2 * (first + i) + 1] += v * gain;
  }
}

TSoundClip Compose(const TPiece& p) {
  const float beat = 60.0f / p.bpm, bar = 4 * beat;
  std::vector<float> mix(size_t(p.bars * bar * kRate) * 2, 0.0f);
  TNoise noise{p.seed};
  for (int b = 0; b < p.bars; b++) {
    const int* chord = p.chords[b % 4];
    const float t = b * bar;
    const bool last = b == p.bars - 1;  // leaves room for the tails before the loop
    for (int k = 0; k < 3; k++)
      Note(mix, t, last ? bar - 0.7f : bar, Midi(float(p.root + chord[k])), 0.09f, (k - 1) * 0.4f, 0);
    Note(mix, t, beat * 1.5f, Midi(float(p.root - 12 + chord[0])), 0.22f, 0, 1);
    Note(mix, t + 2 * beat, beat * 1.5f, Midi(float(p.root - 12 + chord[last ? 0 : 2])), 0.18f, 0, 1);
    const int steps = last ? 12 : 16;
    for (int s = 0; s < steps; s++) {
      if ((noise.state >> 13) % 3 == 0 && s % 4 != 0) {
        noise.Next();
        continue;  // rests make the pattern breathe
      }
      noise.Next();
      const int note = p.root + 12 + chord[s % 3] + (s % 8 >= 4 ? 12 : 0);
      Note(mix, t + s * beat / 4, beat / 4, Midi(float(note)), 0.07f, (s % 2 ? 0.5f : -0.5f), 2);
    }
    for (int s = 0; s < 4 && p.drive > 0; s++) {
      Drum(mix, t + s * beat, true, 0.35f * p.drive, noise);
      if (!last || s < 3) Drum(mix, t + s * beat + beat / 2, false, 0.25f * p.drive, noise);
    }
  }
  float peak = 1e-6f;
  for (float v : mix) peak = std::max(peak, std::fabs(v));
  for (float& v : mix) v *= 0.6f / peak;
  TSoundClip clip;
  clip.rate = kRate;
  clip.channels = 2;
  clip.samples = std::move(mix);
  return clip;
}

}  // namespace

void Art_Music(const std::string& root) {
  const std::string dir = root + "/music";
  Content_MakeDirs(dir);
  // Minor and modal keys for a dark industrial world; 20 to 30 seconds each.
  const TPiece pieces[] = {
      {2, 96, 50, {{0, 3, 7}, {-4, 0, 3}, {-2, 2, 5}, {-5, -2, 2}}, 12, 0.6f, 21},
      {3, 110, 45, {{0, 3, 7}, {1, 5, 8}, {-2, 1, 5}, {0, 3, 7}}, 12, 0.9f, 22},
      {4, 84, 48, {{0, 3, 7}, {5, 8, 12}, {3, 7, 10}, {-1, 2, 7}}, 8, 0.4f, 23},
      {5, 120, 52, {{0, 3, 7}, {-2, 2, 5}, {-4, 0, 3}, {-5, -1, 2}}, 12, 1.0f, 24},
      {6, 132, 47, {{0, 4, 7}, {-2, 2, 5}, {3, 7, 10}, {1, 5, 8}}, 12, 1.0f, 25},
  };
  for (const TPiece& p : pieces) {
    char name[32];
    std::snprintf(name, sizeof name, "/track%02d.ogg", p.track);
    Sound_WriteOgg(dir + name, Compose(p), 0.1);
  }
}
