// Synthesized sound sources: ambience loops, menu and chat blips, impacts.
#include <cmath>
#include <functional>

#include "art.h"
#include "common/sound.h"

namespace {

constexpr int kRate = 22050;
constexpr float kTau = 6.2831853f;

// The state wraps at 32 bits, and a given seed yields the same sequence each time, so the noise in
// a sound repeats from run to run.
struct TRandom {
  uint32_t state;
  float Next() {  // -1..1
    state = state * 1664525u + 1013904223u;
    // Takes bits 8 to 23, as the lowest bits of such a generator repeat soonest: 0 maps to -1 and
    // 65535 to 1.
    return ((state >> 8) & 0xffff) / 32767.5f - 1.0f;
  }
};

// One-pole low-pass filter.
struct TLowPass {
  // The last output carries over between calls, so each noise stream needs a filter of its own,
  // fed in sample order.
  float y = 0;
  float Run(float x, float cutoff) {
    // The cutoff may change on every call, which lets callers sweep it; 900 Hz gives a of about
    // 0.23.
    float a = 1 - std::exp(-kTau * cutoff / kRate);
    return y += a * (x - y);
  }
};

// Calls f once per sample in rising order; callers rely on this, since their lambdas keep filter,
// noise and phase state between calls.
std::vector<float> Render(float seconds, const std::function<float(float, int)>& f) {
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < out.size(); i++) out[i] = f(float(i) / kRate, int(i));
  return out;
}

// Scales the peak to `peak` of the room a sound gets and fades the last few
// milliseconds. Each sound gets 0.6 of full scale: the mixer adds every sound
// in earshot to the music, so each leaves room for others before they clip.
void Finish(std::vector<float>& s, float peak, bool fadeout = true) {
  constexpr float kRoom = 0.6f;
  // The small floor keeps an all-silent buffer from dividing by zero.
  float m = 1e-6f;
  for (float v : s) m = std::max(m, std::fabs(v));
  for (float& v : s) v *= kRoom * peak / m;
  // The very last sample is multiplied by 0 and the gain rises backwards over 200 samples, about 9
  // ms. Loops pass false, as the fade would leave a dip at the seam.
  if (fadeout)
    for (size_t i = 0; i < std::min<size_t>(s.size(), 200); i++) s[s.size() - 1 - i] *= i / 200.0f;
}

// Blends the end into the start so the sound loops without a click.
void MakeLoop(std::vector<float>& s, size_t overlap) {
  // Needs overlap to be no more than the length, or the unsigned subtraction wraps. The first
  // sample becomes s[n - overlap], the one that followed the new last sample, so the seam runs on
  // unbroken. Water's 77175 samples less 11025 leave 3 seconds.
  size_t n = s.size();
  for (size_t i = 0; i < overlap; i++) {
    float t = float(i) / overlap;
    s[i] = s[i] * t + s[n - overlap + i] * (1 - t);
  }
  s.resize(n - overlap);
}

void Write(const std::string& dir, const std::string& name, std::vector<float> s) {
  TSoundClip clip;
  clip.rate = kRate;
  clip.channels = 1;
  clip.samples = std::move(s);
  Content_WriteFile(dir + "/" + name, Wav_Encode(clip, 16));
}

std::vector<float> Water() {
  TRandom r{7};
  TLowPass lp, lp2;
  std::vector<float> s = Render(3.5f, [&](float t, int) {
    float n = lp.Run(r.Next(), 900) - lp2.Run(r.Next(), 200) * 0.5f;
    float gurgle = 0;
    // Five voices repeat every 0.31 to 0.99 s. Each starts at sin(0) and has all but died away
    // when ph returns to 0, so the restarts don't click.
    for (int k = 0; k < 5; k++) {
      float period = 0.31f + k * 0.17f, ph = std::fmod(t + k * 0.11f, period) / period;
      gurgle += std::sin(kTau * (300 + 180 * k) * (1 + ph) * ph * 0.2f) * std::exp(-ph * 14) * 0.25f;
    }
    return n * (0.8f + 0.2f * std::sin(kTau * 0.7f * t)) + gurgle;
  });
  // Blending comes first so that Finish measures the peak of the samples that are kept.
  MakeLoop(s, kRate / 2);
  Finish(s, 0.5f, false);
  return s;
}

std::vector<float> Wind() {
  TRandom r{11};
  TLowPass a, b;
  std::vector<float> s = Render(4.5f, [&](float t, int) {
    // gust stays within 0.1 to 1 and drives both loudness and cutoff (300 to 750 Hz), so stronger
    // wind also sounds brighter.
    float gust = 0.55f + 0.45f * std::sin(kTau * t / 4.0f) * std::sin(kTau * t / 1.7f + 1);
    float cut = 250 + 500 * gust;
    return b.Run(a.Run(r.Next(), cut), cut * 1.5f) * gust;
  });
  MakeLoop(s, kRate / 2);
  Finish(s, 0.45f, false);
  return s;
}

std::vector<float> Blip(float f0, float f1, float len, float decay) {
  std::vector<float> s = Render(len, [&](float t, int) {
    float f = t < len / 2 ? f0 : f1;
    // The last factor ramps up over 2.5 ms to soften the start.
    return (std::sin(kTau * f * t) + 0.3f * std::sin(kTau * 2 * f * t)) * std::exp(-t * decay) * std::min(1.0f, t * 400);
  });
  Finish(s, 0.6f);
  return s;
}

std::vector<float> Click(float freq) {
  TRandom r{3};
  std::vector<float> s = Render(0.06f, [&](float t, int) {
    return (std::sin(kTau * freq * t) * 0.7f + r.Next() * 0.3f) * std::exp(-t * 90);
  });
  Finish(s, 0.6f);
  return s;
}

std::vector<float> Noise(float len, float cutoff, float decay, uint32_t seed, float tone = 0, float drop = 0) {
  TRandom r{seed};
  TLowPass lp;
  std::vector<float> s = Render(len, [&](float t, int) {
    float n = lp.Run(r.Next(), cutoff * std::exp(-t * 2));
    // A tone of 0 leaves filtered noise alone.
    float body = tone > 0 ? std::sin(kTau * tone * std::exp(-t * drop) * t) * 0.8f : 0;
    return (n + body) * std::exp(-t * decay) * std::min(1.0f, t * 300);
  });
  Finish(s, 0.8f);
  return s;
}

std::vector<float> Tink(float base, uint32_t seed) {
  const float partials[] = {1.0f, 2.76f, 5.40f, 8.93f};
  TRandom r{seed};
  std::vector<float> s = Render(0.35f, [&](float t, int) {
    float v = r.Next() * std::exp(-t * 400) * 0.5f;
    // Higher partials start quieter and die sooner, with decay rates of 12, 22, 32 and 42.
    for (int k = 0; k < 4; k++) v += std::sin(kTau * base * partials[k] * t) * std::exp(-t * (12 + k * 10)) / (k + 1);
    return v;
  });
  Finish(s, 0.6f);
  return s;
}

std::vector<float> Ricochet(float start, float end, float len, uint32_t seed) {
  TRandom r{seed};
  float phase = 0;
  std::vector<float> s = Render(len, [&](float t, int) {
    float f = start + (end - start) * (t / len);
    // Summing the phase step by step keeps the wave continuous while the frequency slides.
    phase += kTau * f / kRate;
    return std::sin(phase) * std::exp(-t * 5) * 0.7f + r.Next() * std::exp(-t * 60) * 0.6f;
  });
  Finish(s, 0.6f);
  return s;
}

std::vector<float> Zap() {
  float phase = 0;
  std::vector<float> s = Render(0.4f, [&](float t, int) {
    // Falls from 1020 Hz towards 120 Hz, while the 37 Hz sine below swings the phase by up to 3
    // radians.
    float f = 900 * std::exp(-t * 6) + 120;
    phase += kTau * f / kRate;
    return std::sin(phase + 3 * std::sin(kTau * 37 * t)) * std::exp(-t * 7);
  });
  Finish(s, 0.6f);
  return s;
}

std::vector<float> Explosion() {
  TRandom r{99};
  TLowPass a, b;
  std::vector<float> s = Render(1.6f, [&](float t, int) {
    float crack = r.Next() * std::exp(-t * 30);
    float roar = a.Run(r.Next(), 1200 * std::exp(-t * 3) + 80) * std::exp(-t * 2.2f);
    // A 60 Hz low-pass removes most of the noise's level, hence the factor of 6.
    float rumble = b.Run(r.Next(), 60) * 6 * std::exp(-t * 1.5f);
    return crack * 0.6f + roar * 1.4f + rumble;
  });
  Finish(s, 0.9f);
  return s;
}

}  // namespace

void Art_Sounds(const std::string& root) {
  std::string dir = root + "/sounds";
  Content_MakeDirs(dir);
  Write(dir, "water1.wav", Water());
  Write(dir, "wind2.wav", Wind());
  Write(dir, "talk.wav", Blip(1320, 1760, 0.16f, 18));
  Write(dir, "menu1.wav", Click(1800));
  Write(dir, "menu2.wav", Blip(660, 990, 0.22f, 12));
  Write(dir, "menu3.wav", Click(1100));
  Write(dir, "h2ohit1.wav", Noise(0.7f, 3000, 6, 21, 180, 3));
  Write(dir, "dland2.wav", Noise(0.6f, 400, 7, 22, 70, 2));
  Write(dir, "wizard_hit.wav", Zap());
  Write(dir, "hknight_hit.wav", Noise(0.6f, 2500, 7, 23, 110, 4));
  Write(dir, "tink1.wav", Tink(2100, 24));
  Write(dir, "ric1.wav", Ricochet(2400, 1200, 0.45f, 25));
  Write(dir, "ric2.wav", Ricochet(3000, 1700, 0.35f, 26));
  Write(dir, "ric3.wav", Ricochet(1900, 800, 0.55f, 27));
  Write(dir, "r_exp3.wav", Explosion());
}
