// kovsnd: WAV files from sound editors to sounds the engine's loader accepts.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

#include "common/sound.h"
#include "common/test_support.h"
#include "snd_wav.h"
#include "support/paths.h"

namespace {

// Checks the sound tool from both ends: clips made in memory go either straight through Wav_Encode
// or, as files, through the kovsnd program, and what comes out is read with S_ParseWav, the parser
// the engine's rules are tested by. The helpers build the input: a sine clip, and a float stereo
// WAV laid out byte by byte. Each test that runs the program works in its own scratch directory,
// and a later run may read the out.wav an earlier one wrote, so the order of the runs matters.
TSoundClip Tone(int rate, int channels, float seconds) {
  TSoundClip c;
  c.rate = rate;
  c.channels = channels;
  // The product is cut to a whole number of frames: 11025 x 0.1 = 1102.5 gives 1102. Every channel
  // of a frame gets the same value, so averaging two channels keeps the 0.5 peak.
  for (int i = 0; i < int(rate * seconds); i++)
    for (int ch = 0; ch < channels; ch++) c.samples.push_back(0.5f * std::sin(i * 0.05f));
  return c;
}

// A float stereo file as an editor would write it.
TBytes FloatStereo(const TSoundClip& c) {
  TByteWriter w;
  w.Tag("RIFF");
  // A placeholder for the RIFF size, patched below once the whole length is known.
  w.U32(0);
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32(16);
  // Format tag 3 is IEEE float; tag 1 would make readers take the same 32 bits as integers.
  w.U16(3);
  w.U16(uint16_t(c.channels));
  w.U32(uint32_t(c.rate));
  // Bytes per second: 44100 Hz in stereo gives 44100 x 4 x 2 = 352800, with 8 bytes to a frame.
  w.U32(uint32_t(c.rate * 4 * c.channels));
  w.U16(uint16_t(4 * c.channels));
  w.U16(32);
  w.Tag("data");
  w.U32(uint32_t(c.samples.size() * 4));
  for (float v : c.samples) w.F32(v);
  // The RIFF size leaves out the tag and the size field itself, hence the 8.
  w.PatchI32(4, int32_t(w.Size() - 8));
  return w.bytes;
}

TEST(ToolsSound, WrittenFilesReadBackWithAndWithoutLoops) {
  for (int bits : {8, 16}) {
    TSoundClip c = Tone(11025, 1, 0.1f);
    TWavInfo plain = S_ParseWav(Wav_Encode(c, bits));
    ASSERT_EQ(plain.status, WavStatus::Ok);
    EXPECT_EQ(plain.width, bits / 8);
    EXPECT_EQ(plain.samples, 1102);
    EXPECT_EQ(plain.loopstart, -1);
    // With a start and no length given, the sample count stays that of the whole clip.
    c.loopstart = 100;
    TWavInfo looped = S_ParseWav(Wav_Encode(c, bits));
    EXPECT_EQ(looped.loopstart, 100);
    EXPECT_EQ(looped.samples, 1102);
    // With a length, samples reports the loop's end, 100 + 500 = 600, although the clip holds
    // 1102.
    c.looplength = 500;
    TWavInfo marked = S_ParseWav(Wav_Encode(c, bits));
    EXPECT_EQ(marked.loopstart, 100);
    EXPECT_EQ(marked.samples, 600);
    // And the tool's own reader sees the same loop.
    TSoundClip back = Sound_Decode(Wav_Encode(c, bits), "x");
    EXPECT_EQ(back.loopstart, 100);
    EXPECT_EQ(back.looplength, 500);
  }
  // This clip has 110 frames, so a loop starting at 500 lies outside it.
  TSoundClip bad = Tone(11025, 1, 0.01f);
  bad.loopstart = 500;
  EXPECT_THROW(Wav_Encode(bad, 16), ContentError);
  EXPECT_THROW(Wav_Encode(Tone(11025, 2, 0.01f), 16), ContentError);
  EXPECT_THROW(Wav_Encode(Tone(11025, 1, 0.01f), 24), ContentError);
}

TEST(ToolsSound, KovsndConvertsEditorFiles) {
  TScratchDir dir("snd");
  Content_WriteFile(dir / "stereo.wav", FloatStereo(Tone(44100, 2, 0.2f)));
  TToolRun run = Tool_Run(TestPaths::Program("kovsnd"), (dir / "stereo.wav") + " " + (dir / "out.wav"));
  // Stereo is not mixed down silently: the run fails and its message names the option to add.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("--downmix"), std::string::npos) << run.output;
  run = Tool_Run(TestPaths::Program("kovsnd"),
                 (dir / "stereo.wav") + " " + (dir / "out.wav") + " --downmix --rate 11025 --bits 8 --loop 100:200");
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes out = Content_ReadFile(dir / "out.wav");
  TWavInfo info = S_ParseWav(out);
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.rate, 11025);
  EXPECT_EQ(info.width, 1);
  EXPECT_EQ(info.loopstart, 100);
  // The 8820 input frames become about 2205 at a quarter of the rate; 300 is the loop's end, from
  // start 100 and length 200.
  EXPECT_EQ(info.samples, 300);
  run = Tool_Run(TestPaths::Program("kovsnd"), "info " + (dir / "out.wav"));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("11025 Hz, 8 bit, 1 channel"), std::string::npos) << run.output;
  // A rate of nothing is refused like a negative one.
  for (const char* rate : {"0", "-8000", "999"}) {
    // The input is the file just accepted, so only the rate can be the reason for a refusal. 999
    // sits right below the lowest rate allowed.
    run = Tool_Run(TestPaths::Program("kovsnd"), (dir / "out.wav") + " " + (dir / "r.wav") + " --rate " + rate);
    EXPECT_EQ(run.status, 1) << rate;
    EXPECT_NE(run.output.find("1000 to 192000 Hz"), std::string::npos) << rate << ": " << run.output;
  }
  // A loop past the end is refused.
  run = Tool_Run(TestPaths::Program("kovsnd"), (dir / "out.wav") + " " + (dir / "x.wav") + " --loop 99999");
  EXPECT_EQ(run.status, 1);
  Test_WriteText(dir / "junk.wav", "RIFF....WAVEjunk");
  EXPECT_EQ(Tool_Run(TestPaths::Program("kovsnd"), (dir / "junk.wav") + " " + (dir / "y.wav")).status, 1);
}

// What artists export: FLAC, Ogg Vorbis and AIFF, stereo at 44100, become
// the engine's mono WAV at the rate asked for, with the loudness kept.
TEST(ToolsSound, KovsndReadsTheFormatsArtistsExport) {
  TScratchDir dir("sndfmt");
  const TSoundClip tone = Tone(44100, 2, 0.5f);
  struct {
    const char* name;
    int format;
  } inputs[] = {{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24}};
  for (const auto& in : inputs) {
    SF_INFO info{};
    info.samplerate = tone.rate;
    info.channels = tone.channels;
    info.format = in.format;
    SNDFILE* f = sf_open((dir / in.name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << in.name << ": " << sf_strerror(nullptr);
    // The writef call counts frames, not single values; samples.size() here would read twice the
    // stereo buffer.
    sf_writef_float(f, tone.samples.data(), sf_count_t(tone.Frames()));
    // Closing finishes the file's header and buffered data, so it must come before the tool opens
    // it.
    sf_close(f);
    TToolRun run = Tool_Run(TestPaths::Program("kovsnd"),
                            (dir / in.name) + " " + (dir / "out.wav") + " --downmix --rate 11025");
    ASSERT_EQ(run.status, 0) << in.name << ": " << run.output;
    TBytes out = Content_ReadFile(dir / "out.wav");
    TWavInfo wav = S_ParseWav(out);
    ASSERT_EQ(wav.status, WavStatus::Ok) << in.name;
    EXPECT_EQ(wav.rate, 11025) << in.name;
    EXPECT_EQ(wav.channels, 1) << in.name;
    // 22050 frames at 44100 Hz are 5512.5 at 11025; the margin of 2 covers rounding and
    // resampling.
    EXPECT_NEAR(wav.samples, 5512, 2) << in.name;
    // The tone's peak, 0.5 of full scale, survives the conversions.
    int peak = 0;
    // Without --bits the output is read as 16 bit: low byte first, and the cast to int16_t brings
    // back the sign.
    for (int i = 0; i < wav.samples; i++)
      peak = std::max(peak, std::abs(int(int16_t(out[size_t(wav.dataofs + 2 * i)] | (out[size_t(wav.dataofs + 2 * i + 1)] << 8)))));
    // 0.5 x 32768 = 16384; the margin, about 5%, leaves room for the lossy Vorbis input and the
    // resampling.
    EXPECT_NEAR(peak, 16384, 800) << in.name;
  }
}

}  // namespace
