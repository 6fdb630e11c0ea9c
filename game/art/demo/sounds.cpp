// The demo game's synthesized sounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/sound.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {
namespace {

// --- sounds -------------------------------------------------------------------------

constexpr int kRate = 11025;

// A recipe for one mono sound: a tone swept from f0 to f1, blended with low-passed noise under a
// single envelope. Tone, Noise and Growl fill in the common shapes, callers adjust single fields,
// and Synth turns the result into samples.
struct TVoice {
  float seconds = 0.3f;
  float f0 = 440, f1 = 440;   // pitch sweep (Hz)
  float tone = 1;             // share of the tone against noise
  float square = 0;           // share of the square wave in the tone
  // Used directly as the filter's step per sample: 1 passes the noise unchanged, values near 0
  // leave only a slow rumble.
  float cutoff = 0.3f;        // noise low-pass (0..1)
  float attack = 0.005f;      // seconds
  // With 0 the level holds; the default 6 over 0.3 s falls to exp(-1.8), about 17%.
  float decay = 6;            // exponential decay rate per second
  float vibrato = 0;          // pitch wobble depth (share)
  float wobble = 6;           // wobble rate (Hz)
  // Half of full scale: the mixer adds every sound in earshot to the
  // music, so each one leaves room for a few others before they clip.
  float peak = 0.5f;
};

// Renders a voice at kRate, normalised to its peak. The same voice and seed give the same samples;
// the seed matters only to the noise part. The length is cut to whole samples, so 0.3 s gives
// 3307.
std::vector<float> Synth(const TVoice& v, uint32_t seed) {
  int n = int(v.seconds * kRate);
  std::vector<float> s(n);
  float phase = 0, low = 0;
  uint32_t state = seed;
  for (int i = 0; i < n; i++) {
    float t = float(i) / kRate, u = float(i) / n;
    float f = v.f0 + (v.f1 - v.f0) * u;
    f *= 1 + v.vibrato * std::sin(2 * kPi * v.wobble * t);
    // Phase is accumulated instead of computed as f * t, so a sweep or vibrato bends the pitch
    // without jumps in the wave. At 440 Hz each step is about 0.25 radians, roughly 25 samples a
    // cycle.
    phase += 2 * kPi * f / kRate;
    float sine = std::sin(phase), sq = sine >= 0 ? 1.0f : -1.0f;
    float tone = sine * (1 - v.square) + sq * v.square;
    // One-pole low-pass: low moves the share cutoff of the way to a new random value in -1..1, so
    // it must keep its value between samples.
    low += v.cutoff * ((Rand01(state) * 2 - 1) - low);
    float env = std::fmin(1.0f, t / v.attack) * std::exp(-v.decay * t);
    // Smoothing shrinks the noise, and the 2.5 lifts it against the tone. Only the balance matters
    // here, as the overall level is normalised below.
    s[i] = (tone * v.tone + low * (1 - v.tone) * 2.5f) * env;
  }
  float m = 0;
  for (float x : s) m = std::fmax(m, std::fabs(x));
  // A silent voice has no peak to divide by and stays at zero.
  if (m > 0)
    for (float& x : s) x *= v.peak / m;
  // a short fade so nothing clicks at the end
  for (int i = 0; i < std::min(n, 64); i++) s[n - 1 - i] *= i / 64.0f;
  // The fade covers the last 64 samples, about 6 ms, or all of a shorter sound, and brings the
  // final sample to exactly zero.
  return s;
}

// Adds one sound onto another from `at` seconds, which must not be negative. A 0.2 s sound added
// at 0.08 to one of 0.12 s gives 0.28 s in total, 0.04 s of it overlapping.
void Mix(std::vector<float>& into, const std::vector<float>& add, float at) {
  size_t start = size_t(at * kRate);
  // Grows only, padding with silence, so a longer `into` keeps its tail and the loop below stays
  // in bounds.
  if (into.size() < start + add.size()) into.resize(start + add.size(), 0);
  for (size_t i = 0; i < add.size(); i++) into[start + i] = std::fmax(-1.0f, std::fmin(1.0f, into[start + i] + add[i]));
}

void WriteWav(const std::string& path, const std::vector<float>& s, bool loop) {
  TSoundClip clip;
  clip.rate = kRate;
  clip.channels = 1;
  clip.samples = s;
  // Looping restarts from the first sample; otherwise loopstart keeps the clip's default.
  if (loop) clip.loopstart = 0;
  Content_WriteFile(path, Wav_Encode(clip, 16));
}

TVoice Tone(float seconds, float f0, float f1, float decay, float square = 0) {
  TVoice v;
  v.seconds = seconds;
  v.f0 = f0;
  v.f1 = f1;
  v.decay = decay;
  v.square = square;
  return v;
}

// With tone_share 0 the pitch has no effect on the result.
TVoice Noise(float seconds, float cutoff, float decay, float tone_share = 0, float pitch = 100) {
  TVoice v;
  v.seconds = seconds;
  v.tone = tone_share;
  v.cutoff = cutoff;
  v.decay = decay;
  v.f0 = v.f1 = pitch;
  return v;
}

// The roughness comes from a fast, deep vibrato: 15% at 18 Hz swings a 100 Hz pitch between 85 and
// 115.
TVoice Growl(float seconds, float f0, float f1) {
  TVoice v = Tone(seconds, f0, f1, 2, 0.6f);
  v.tone = 0.6f;
  v.cutoff = 0.2f;
  v.vibrato = 0.15f;
  v.wobble = 18;
  v.attack = 0.03f;
  return v;
}

}  // namespace

// Every voice takes the next seed, one for `one` and two for `two`, so inserting or reordering
// calls changes the noise in the sounds after them.
void Sounds(const std::string& dir) {
  uint32_t seed = 100;
  auto one = [&](const std::string& name, const TVoice& v) { WriteWav(dir + "/" + name, Synth(v, seed++), false); };
  auto two = [&](const std::string& name, const TVoice& a, const TVoice& b, float at) {
    std::vector<float> s = Synth(a, seed++);
    Mix(s, Synth(b, seed++), at);
    WriteWav(dir + "/" + name, s, false);
  };
  // the player
  one("player/jump.wav", Tone(0.18f, 180, 260, 10, 0.3f));
  one("player/land.wav", Noise(0.15f, 0.15f, 25));
  one("player/land_hard.wav", Noise(0.3f, 0.2f, 12, 0.3f, 70));
  one("player/pain1.wav", Growl(0.3f, 300, 220));
  one("player/pain2.wav", Growl(0.35f, 260, 180));
  one("player/death.wav", Growl(0.9f, 280, 90));
  one("player/gasp.wav", Noise(0.5f, 0.5f, 4, 0.2f, 500));
  one("player/drown.wav", Growl(0.4f, 200, 120));
  one("player/burn.wav", Noise(0.5f, 0.7f, 5));
  // items
  two("items/health.wav", Tone(0.12f, 660, 660, 8), Tone(0.2f, 990, 990, 8), 0.08f);
  two("items/megahealth.wav", Tone(0.2f, 440, 880, 4), Tone(0.4f, 880, 1320, 4), 0.15f);
  one("items/armor.wav", Noise(0.35f, 0.6f, 8, 0.5f, 220));
  one("items/ammo.wav", Noise(0.2f, 0.4f, 15, 0.3f, 300));
  two("items/weapon.wav", Noise(0.15f, 0.5f, 15, 0.2f, 200), Tone(0.3f, 400, 600, 6, 0.4f), 0.1f);
  two("items/key.wav", Tone(0.15f, 1200, 1200, 10), Tone(0.25f, 1600, 1600, 8), 0.1f);
  one("items/power.wav", Tone(1.0f, 200, 900, 2, 0.2f));
  one("items/power_out.wav", Tone(0.6f, 600, 200, 3, 0.2f));
  one("items/aegis_hit.wav", Tone(0.3f, 1500, 1400, 8, 0.5f));
  one("items/respawn.wav", Tone(0.4f, 300, 1000, 5));
  // weapons
  one("weapons/rivet.wav", Noise(0.3f, 0.5f, 14, 0.2f, 120));
  one("weapons/twinrivet.wav", Noise(0.45f, 0.45f, 9, 0.25f, 90));
  one("weapons/needle.wav", Noise(0.12f, 0.8f, 30, 0.4f, 900));
  one("weapons/lob.wav", Noise(0.3f, 0.2f, 10, 0.5f, 140));
  one("weapons/bounce.wav", Tone(0.12f, 500, 420, 20, 0.5f));
  one("weapons/ram.wav", Noise(0.6f, 0.25f, 4, 0.2f, 80));
  // The lambda is called on the spot, to set fields that the helpers take no argument for.
  one("weapons/arc.wav", [] {
    TVoice v = Tone(0.6f, 120, 110, 1.5f, 0.8f);
    v.tone = 0.5f;
    v.cutoff = 0.9f;
    v.vibrato = 0.3f;
    v.wobble = 40;
    return v;
  }());
  one("weapons/empty.wav", Tone(0.05f, 2000, 1800, 60, 1));
  // doors, buttons, lifts, triggers
  one("doors/move.wav", [] {
    // The slow decay leaves about 60% of the level after a second, so the rumble lasts until the
    // closing fade.
    TVoice v = Noise(1.0f, 0.08f, 0.5f, 0.3f, 60);
    v.attack = 0.1f;
    return v;
  }());
  one("doors/stop.wav", Noise(0.3f, 0.15f, 12, 0.4f, 70));
  one("doors/locked.wav", Tone(0.3f, 180, 170, 6, 1));
  one("doors/secret.wav", [] {
    TVoice v = Noise(1.2f, 0.05f, 0.6f, 0.2f, 45);
    v.attack = 0.2f;
    return v;
  }());
  one("buttons/press.wav", Noise(0.15f, 0.5f, 25, 0.5f, 800));
  one("plats/move.wav", [] {
    TVoice v = Tone(1.0f, 90, 90, 0.3f, 0.5f);
    v.tone = 0.6f;
    v.attack = 0.1f;
    return v;
  }());
  one("plats/stop.wav", Noise(0.25f, 0.2f, 15, 0.4f, 90));
  two("misc/trigger.wav", Tone(0.1f, 880, 880, 10), Tone(0.15f, 660, 660, 10), 0.08f);
  // The second note is a fifth above the first (784 / 523 is about 1.5) and enters while the first
  // still sounds.
  two("misc/secret.wav", Tone(0.3f, 523, 523, 3), Tone(0.5f, 784, 784, 3), 0.2f);
  one("misc/teleport.wav", [] {
    TVoice v = Tone(0.8f, 200, 1600, 2, 0.3f);
    v.vibrato = 0.1f;
    v.wobble = 12;
    return v;
  }());
  one("misc/gib.wav", Noise(0.4f, 0.3f, 8, 0.1f, 60));
  // the drudge
  one("drudge/idle.wav", Growl(0.8f, 90, 80));
  one("drudge/sight.wav", Growl(0.6f, 140, 100));
  one("drudge/pain.wav", Growl(0.3f, 180, 130));
  one("drudge/death.wav", Growl(1.0f, 150, 50));
  one("drudge/claw.wav", Noise(0.25f, 0.7f, 12));
  one("drudge/spit.wav", Noise(0.3f, 0.3f, 8, 0.4f, 250));
  // the gnat
  one("gnat/buzz.wav", [] {
    TVoice v = Tone(0.6f, 240, 260, 2, 1);
    v.vibrato = 0.05f;
    v.wobble = 30;
    return v;
  }());
  one("gnat/sight.wav", Tone(0.4f, 500, 900, 4, 0.8f));
  one("gnat/pain.wav", Tone(0.2f, 900, 600, 10, 0.8f));
  one("gnat/death.wav", Tone(0.6f, 800, 150, 3, 0.8f));
  one("gnat/zap.wav", Noise(0.3f, 0.9f, 10, 0.6f, 1400));
  // the eel
  one("eel/sight.wav", Noise(0.5f, 0.1f, 3, 0.4f, 110));
  one("eel/pain.wav", Noise(0.3f, 0.2f, 10, 0.4f, 200));
  one("eel/death.wav", Noise(0.8f, 0.1f, 3, 0.5f, 80));
  one("eel/bite.wav", Noise(0.15f, 0.6f, 25, 0.3f, 300));
  // a looping electrical hum
  {
    // Decay 0 keeps the hum level instead of dying away on each pass of the loop.
    TVoice v = Tone(2.0f, 60, 60, 0, 0.4f);
    v.tone = 0.9f;
    // About one sample long, so the hum reaches full level by its third sample instead of swelling
    // in.
    v.attack = 0.0001f;
    std::vector<float> s = Synth(v, seed++);
    // Scaled after Synth, which has already normalised to 0.5, so the hum peaks at 0.3, below the
    // other sounds.
    for (float& x : s) x *= 0.6f;
    WriteWav(dir + "/ambience/hum1.wav", s, true);
  }
}

}  // namespace demoart
