// kovsnd: sound files (WAV, FLAC, OGG, AIFF) to sounds the engine plays, and
// the inspection of what the engine will load.
#include <cstdio>

#include "common/cli.h"
#include "common/sound.h"
#include "snd_wav.h"

// Either describes one WAV file or converts a sound through a fixed chain: decode, downmix,
// resample, set the loop, encode. Each step replaces or edits the same clip, and the output is
// written only after the whole chain has succeeded. Options are taken out of the arguments before
// the paths are counted.
static const char* kUsage =
    "usage: kovsnd IN OUT.wav [--bits 8|16] [--rate HZ] [--downmix]\n"
    "                             [--loop START[:LENGTH] | --no-loop]\n"
    "       kovsnd info FILE.wav\n"
    "  Writes mono PCM WAV. The input is WAV, FLAC, OGG or AIFF of any sample format;\n"
    "  loops in it (sampler loops or cue points) are kept unless --loop or --no-loop say otherwise.\n"
    "  --loop counts frames of the written sound (after --rate).\n"
    "  More than one channel is refused unless --downmix averages them.\n";

static void Info(const std::string& path) {
  TBytes data = Content_ReadFile(path);
  TWavInfo info = S_ParseWav(data);
  if (info.status != WavStatus::Ok) Content_Fail("%s: %s", path.c_str(), S_WavStatusText(info.status));
  // Width is in bytes, so 2 prints as 16 bit; 44100 frames at 22050 Hz print as 2.00 s.
  std::printf("%s: %d Hz, %d bit, %d channel%s, %d frames (%.2f s)", path.c_str(), info.rate, info.width * 8,
              info.channels, info.channels == 1 ? "" : "s", info.samples, double(info.samples) / info.rate);
  // Zero is a real loop start, the first frame; a negative value means no loop.
  if (info.loopstart >= 0) std::printf(", loop from %d", info.loopstart);
  std::printf("\n");
  // Comes after the printing so that a stereo file still shows its details before the failure.
  if (info.channels != 1) Content_Fail("%s: the engine refuses sounds with %d channels", path.c_str(), info.channels);
}

int main(int argc, char** argv) {
  return Tool_Main(argc, argv, "kovsnd", kUsage, [](std::vector<std::string>& args) {
    int bits = Tool_IntOption(args, "--bits", 16);
    int rate = Tool_IntOption(args, "--rate", -1);  // -1: keep the file's rate
    bool downmix = Tool_Flag(args, "--downmix");
    bool noloop = Tool_Flag(args, "--no-loop");
    std::string loop = Tool_Option(args, "--loop");
    Tool_NoMoreOptions(args);
    // Tested before the conversion checks, so "info" as the first of two words is never taken as
    // an input path.
    if (args.size() == 2 && args[0] == "info") return Info(args[1]);
    if (args.size() != 2) throw TUsage("expected IN OUT.wav");
    if (bits != 8 && bits != 16) Content_Fail("--bits is 8 or 16");
    if (noloop && !loop.empty()) throw TUsage("--loop and --no-loop together");
    TBytes out = Content_InFile(args[0], [&] {
      TSoundClip clip = Sound_Decode(Content_ReadFile(args[0]), args[0]);
      if (clip.channels != 1) {
        if (!downmix)
          Content_Fail("%s: %d channels: the engine plays mono sounds only (use --downmix)", args[0].c_str(),
                       clip.channels);
        clip = Sound_Downmix(clip);
      }
      if (rate != -1) {
        if (rate < 1000 || rate > 192000) Content_Fail("--rate %d: 1000 to 192000 Hz", rate);
        // Must precede the --loop code below, whose numbers count frames at the new rate.
        clip = Sound_Resample(clip, rate);
      }
      // The comma keeps both assignments under the one if.
      if (noloop) clip.loopstart = -1, clip.looplength = 0;
      if (!loop.empty()) {
        // "1000:500" gives start 1000 and length 500. With plain "1000", find returns npos, substr
        // takes the whole text and the length becomes 0.
        auto colon = loop.find(':');
        clip.loopstart = Tool_ParseInt(loop.substr(0, colon), "loop start");
        clip.looplength = colon == std::string::npos ? 0 : Tool_ParseInt(loop.substr(colon + 1), "loop length");
        if (clip.loopstart < 0 || clip.looplength < 0) Content_Fail("loop start and length are not negative");
      }
      return Wav_Encode(clip, bits);
    });
    Content_WriteFile(args[1], out);
  });
}
