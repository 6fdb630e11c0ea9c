// The WAV information reader of the sound loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include "snd_wav.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Little-endian byte building for the test files.
struct TByteWriter {
  TBytes bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  // Low byte first: 0x1234 is stored as 0x34, 0x12. The comma operator keeps the two writes in
  // order.
  void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
  // Copies exactly four characters and no terminator, so short names need their trailing space, as
  // in "fmt " and "cue ".
  void Tag(const char* t) {
    for (int i = 0; i < 4; i++) U8(uint8_t(t[i]));
  }
  size_t Size() const { return bytes.size(); }
  // Overwrites four bytes already written and never grows the buffer, so at + 4 must not pass its
  // end.
  void PatchI32(size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  }
};

// A mono PCM file with optional loop chunks, in the layout sound editors write.
TBytes Wav(int bits, int frames, int loopstart = -1, int looplength = 0, int rate = 11025, int channels = 1,
           int format = 1) {
  TByteWriter w;
  w.Tag("RIFF");
  // A placeholder for the RIFF size at offset 4, patched once the whole length is known.
  w.U32(0);
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32(16);
  w.U16(uint16_t(format));
  w.U16(uint16_t(channels));
  w.U32(uint32_t(rate));
  w.U32(uint32_t(rate * bits / 8 * channels));
  w.U16(uint16_t(bits / 8 * channels));
  w.U16(uint16_t(bits));
  // Without a cue the data chunk's tag is at 36 (12 + 24) and its samples start at 44; tests below
  // rely on both offsets.
  if (loopstart >= 0) {
    w.Tag("cue ");
    // The count (4 bytes) and one cue point of six 4-byte fields. The "data" tag below is one of
    // those fields, not the start of a chunk.
    w.U32(28);
    w.U32(1);
    w.U32(1);
    w.U32(0);
    w.Tag("data");
    w.U32(0);
    w.U32(0);
    w.U32(uint32_t(loopstart));
    if (looplength) {
      w.Tag("LIST");
      // "adtl" (4), the "ltxt" tag and size (8) and its 20-byte body make 32.
      w.U32(32);
      w.Tag("adtl");
      w.Tag("ltxt");
      w.U32(20);
      w.U32(1);
      w.U32(uint32_t(looplength));
      w.Tag("mark");
      w.U32(0);
      w.U32(0);
    }
  }
  w.Tag("data");
  w.U32(uint32_t(frames * bits / 8 * channels));
  for (int i = 0; i < frames * bits / 8 * channels; i++) w.U8(uint8_t(i));
  // Chunks are padded to an even length, but the data size written above leaves the pad byte out.
  if (w.Size() & 1) w.U8(0);
  // The RIFF size does not count its own tag and size field, hence the 8.
  w.PatchI32(4, int32_t(w.Size() - 8));
  return w.bytes;
}

TEST(SoundWav, ReadsFormatAndData) {
  TBytes f = Wav(16, 100);
  TWavInfo info = S_ParseWav(f);
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.rate, 11025);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.loopstart, -1);
  EXPECT_EQ(info.samples, 100);
  EXPECT_EQ(info.dataofs, 44);
  EXPECT_EQ(info.databytes, 200);
}

TEST(SoundWav, CueWithoutMarkLoopsToTheEnd) {
  TWavInfo info = S_ParseWav(Wav(8, 101, 40));
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.loopstart, 40);
  EXPECT_EQ(info.samples, 101);
}

TEST(SoundWav, MarkedLoopEndsThePlayedSamples) {
  TWavInfo info = S_ParseWav(Wav(8, 100, 10, 50));
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.loopstart, 10);
  // The loop ends at 10 + 50 = 60, so the 40 frames after it are not counted.
  EXPECT_EQ(info.samples, 60);
  // 10 + 91 = 101 is one frame more than the 100 in the file.
  EXPECT_EQ(S_ParseWav(Wav(8, 100, 10, 91)).status, WavStatus::BadLoopLength);
  // A cue at or past the end, or in an empty sample, gives no loop.
  for (auto [frames, cue] : {std::pair{100, 100}, {100, 5000}, {0, 0}}) {
    TWavInfo past = S_ParseWav(Wav(8, frames, cue));
    EXPECT_EQ(past.status, WavStatus::Ok) << frames << " " << cue;
    EXPECT_EQ(past.loopstart, -1) << frames << " " << cue;
  }
}

TEST(SoundWav, StereoIsReportedForTheLoaderToRefuse) {
  TWavInfo info = S_ParseWav(Wav(16, 10, -1, 0, 22050, 2));
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.channels, 2);
}

TEST(SoundWav, RefusalsCarryTheLoaderMessages) {
  TBytes notriff = Wav(8, 10);
  // Offset 8 is the W of "WAVE"; the "RIFF" tag itself stays whole.
  notriff[8] = 'X';
  EXPECT_EQ(S_ParseWav(notriff).status, WavStatus::MissingRiff);
  EXPECT_STREQ(S_WavStatusText(WavStatus::MissingRiff), "Missing RIFF/WAVE chunks\n");
  EXPECT_EQ(S_ParseWav(Wav(8, 10, -1, 0, 11025, 1, 3)).status, WavStatus::NotPcm);
  EXPECT_STREQ(S_WavStatusText(WavStatus::NotPcm), "Microsoft PCM format only\n");
  EXPECT_EQ(S_ParseWav(Wav(24, 10)).status, WavStatus::BadWidth);
  EXPECT_EQ(S_ParseWav(Wav(8, 10, -1, 0, 0)).status, WavStatus::BadRate);
  TBytes nodata = Wav(8, 10);
  nodata[36] = 'D';
  EXPECT_EQ(S_ParseWav(nodata).status, WavStatus::MissingData);
  EXPECT_STREQ(S_WavStatusText(WavStatus::MissingData), "Missing data chunk\n");
  TBytes nofmt = Wav(8, 10);
  nofmt[12] = 'F';
  EXPECT_EQ(S_ParseWav(nofmt).status, WavStatus::MissingFmt);
  EXPECT_EQ(S_ParseWav(nofmt).channels, 0);
}

TEST(SoundWav, DataRunningPastTheFileKeepsWhatIsThere) {
  TBytes f = Wav(8, 100);
  // The header still claims 100 bytes of data, but only 70 remain after the 44-byte header.
  f.resize(f.size() - 30);
  TWavInfo info = S_ParseWav(f);
  ASSERT_EQ(info.status, WavStatus::Ok);
  EXPECT_EQ(info.samples, 70);
  EXPECT_LE(info.dataofs + info.databytes, int(f.size()));
}

TEST(SoundWav, EveryTruncationAndByteFlipIsSafe) {
  // A cue and a marked loop put the optional chunks in the file too, so cuts and flips reach their
  // fields as well.
  TBytes f = Wav(16, 20, 5, 10);
  for (size_t n = 0; n <= f.size(); n++) {
    TWavInfo info = S_ParseWav(std::span(f).subspan(0, n));
    if (info.status == WavStatus::Ok) {
      // A negative sum would become a huge size_t and fail here too.
      EXPECT_LE(size_t(info.dataofs + info.databytes), n);
    }
  }
  for (size_t i = 0; i < f.size(); i++) {
    TBytes g = f;
    // Inverts all eight bits of one byte in a fresh copy, so damage never adds up.
    g[i] ^= 0xff;
    TWavInfo info = S_ParseWav(g);
    if (info.status == WavStatus::Ok) {
      EXPECT_LE(size_t(info.dataofs + info.databytes), g.size());
      // With no samples the bound becomes 1, which lets a loopstart of -1 or 0 pass.
      EXPECT_LT(info.loopstart, info.samples + (info.samples == 0));
    }
  }
}

}  // namespace
