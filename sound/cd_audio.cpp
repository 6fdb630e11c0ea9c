// Music tracks: which track plays, looping, pausing with `bgmvolume`, the
// remap table and the `cd` command. The back end decodes and mixes.
#include <cstring>

#include "cdaudio.h"
#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "sound.h"
#include "sys.h"

// Keeps the playing state of the music and turns console commands, client hooks and `bgmvolume`
// changes into calls through a table of driver functions. Requests for a track go to
// CDAudio_PlayTrack, which remaps the number, probes the track and starts it; the back end reports
// the end of a track to CDAudio_TrackFinished. `playing` and `wasplaying` in cd_state tell a
// running track from a paused one. CDAudio_Init has to run first, since it fills the table and
// registers the command.
TCdState cd_state{};

namespace {

TMusicDriver music{};
// Survives CDAudio_Shutdown, so a second CDAudio_Init does not add the command again.
bool cd_registered = false;
bool cd_reported[256];  // tracks already reported missing

void NoAction() {}
void NoVolume(float) {}
int NoScan() { return 0; }
TMusicTrack NoProbe(int) { return TMusicTrack::Missing; }
bool NoPlay(int) { return false; }

// Fills the entry points a back end left null, so callers need no test. The stubs for scan, probe
// and play report that there is nothing to play, which CDAudio_PlayTrack already handles.
void FillStubs(TMusicDriver& d) {
  if (d.scan == nullptr) d.scan = NoScan;
  if (d.probe == nullptr) d.probe = NoProbe;
  if (d.play == nullptr) d.play = NoPlay;
  if (d.stop == nullptr) d.stop = NoAction;
  if (d.pause == nullptr) d.pause = NoAction;
  if (d.resume == nullptr) d.resume = NoAction;
  if (d.setvolume == nullptr) d.setvolume = NoVolume;
  if (d.shutdown == nullptr) d.shutdown = NoAction;
}

void IdentityRemap() {
  for (int i = 0; i < CD_MAXTRACKS; i++) cd_state.remap[i] = static_cast<unsigned char>(i);
}

// The "disc" is the set of tracks in the search paths.
int ReadDiskInfo() {
  cd_state.discvalid = false;
  // The scan gives the highest track number found, not a count, so there may be gaps below it; the
  // probe in CDAudio_PlayTrack catches those.
  cd_state.maxtrack = music.scan();
  if (cd_state.maxtrack == 0) {
    Con_DevPrint("CDAudio: no music tracks\n");
    return -1;
  }
  cd_state.discvalid = true;
  return 0;
}

bool NeedDisc() {
  if (!cd_state.discvalid) ReadDiskInfo();
  if (cd_state.discvalid) return true;
  Con_Write("No music tracks.\n");
  return false;
}

void RemapCommand() {
  // The words `cd` and `remap` are not counted: `cd remap 5 6` gives count 2 and sets remap[1] to
  // 5 and remap[2] to 6. The targets are checked against maxtrack only when a track is played.
  const int count = Cmd_ArgCount() - 2;
  if (count <= 0) {
    for (int n = 1; n < CD_MAXTRACKS; n++)
      if (cd_state.remap[n] != n) Con_Write("  %d -> %d\n", n, cd_state.remap[n]);
    return;
  }
  if (count >= CD_MAXTRACKS) Con_Write("cd remap: only tracks 1 to %d are remapped\n", CD_MAXTRACKS - 1);
  for (int n = 1; n <= count && n < CD_MAXTRACKS; n++)
    cd_state.remap[n] = static_cast<unsigned char>(Str_ToInt(Cmd_ArgText(n + 1)));
}

void InfoCommand() {
  Con_Write("%d tracks\n", cd_state.maxtrack);
  // `playing` is tested first because CDAudio_ResumePlay leaves `wasplaying` set.
  if (cd_state.playing)
    Con_Write("Currently %s track %d\n", cd_state.looping ? "looping" : "playing", cd_state.track);
  else if (cd_state.wasplaying)
    Con_Write("Paused %s track %d\n", cd_state.looping ? "looping" : "playing", cd_state.track);
  Con_Write("Volume is %f\n", cd_state.volume);
}

void CdCommand() {
  if (Cmd_ArgCount() < 2) return;
  const char* command = Cmd_ArgText(1);
  auto is = [&](const char* name) { return Str_CaseCompare(command, name) == 0; };
  if (is("on")) {
    cd_state.enabled = true;
    return;
  }
  if (is("off")) {
    // Stop before disabling, since CDAudio_StopPlay does nothing once `enabled` is false.
    if (cd_state.playing) CDAudio_StopPlay();
    cd_state.enabled = false;
    return;
  }
  if (is("reset")) {
    cd_state.enabled = true;
    if (cd_state.playing) CDAudio_StopPlay();
    IdentityRemap();
    std::memset(cd_reported, 0, sizeof cd_reported);
    ReadDiskInfo();
    return;
  }
  if (is("remap")) {
    RemapCommand();
    return;
  }
  if (is("close")) return;  // no tray to close
  if (!NeedDisc()) return;
  if (is("play") || is("loop")) {
    // The mask keeps the low eight bits: 258 asks for track 2, and -1 becomes 255, which
    // CDAudio_PlayTrack refuses.
    CDAudio_PlayTrack(Str_ToInt(Cmd_ArgText(2)) & 255, is("loop"));
  } else if (is("stop")) {
    CDAudio_StopPlay();
  } else if (is("pause")) {
    CDAudio_PausePlay();
  } else if (is("resume")) {
    CDAudio_ResumePlay();
  } else if (is("eject")) {
    if (cd_state.playing) CDAudio_StopPlay();
    cd_state.discvalid = false;
  } else if (is("info")) {
    InfoCommand();
  }
}

void PlayHook(int track, bool looping) { CDAudio_PlayTrack(track, looping); }

}  // namespace

int CDAudio_Init() {
  if (sys_dedicated || COM_FindArg("-nocdaudio") != 0) return -1;
  TMusicDriver d{};
  if (!Music_FileInit(d, CDAudio_TrackFinished)) return -1;
  FillStubs(d);
  music = d;
  cd_state = TCdState{};
  std::memset(cd_reported, 0, sizeof cd_reported);
  IdentityRemap();
  cd_state.initialized = true;
  cd_state.enabled = true;
  if (ReadDiskInfo() != 0) Con_Write("CDAudio_Init: No music tracks found.\n");
  if (!cd_registered) Cmd_AddCommand("cd", CdCommand);
  cd_registered = true;
  cl_hooks.cdplay = PlayHook;
  cl_hooks.cdpause = CDAudio_PausePlay;
  cl_hooks.cdresume = CDAudio_ResumePlay;
  Con_Write("CD Audio Initialized\n");
  return 0;
}

void CDAudio_Shutdown() {
  if (!cd_state.initialized) return;
  CDAudio_StopPlay();
  music.shutdown();
  music = TMusicDriver{};
  // The command and the hooks stay installed after shutdown, so the table must still be callable.
  FillStubs(music);
  cd_state.initialized = false;
  cd_state.enabled = false;
}

void CDAudio_PlayTrack(int track, bool looping) {
  if (!cd_state.enabled) return;
  if (!cd_state.discvalid) {
    ReadDiskInfo();
    if (!cd_state.discvalid) return;
  }
  // The remap table holds tracks 1 to 99 only.
  if (track < 1 || track >= CD_MAXTRACKS) {
    Con_DevPrint("CDAudio: Bad track number %d.\n", track);
    return;
  }
  track = cd_state.remap[track];
  if (track < 1 || track > cd_state.maxtrack) {
    Con_DevPrint("CDAudio: Bad track number %d.\n", track);
    return;
  }
  switch (music.probe(track)) {
    case TMusicTrack::Missing:
      if (!cd_reported[track]) Con_Write("CDAudio: track %d not found\n", track);
      cd_reported[track] = true;
      return;
    case TMusicTrack::NotAudio:
      if (!cd_reported[track]) Con_Write("CDAudio: track %d is not audio\n", track);
      cd_reported[track] = true;
      return;
    case TMusicTrack::Audio: break;
  }
  if (cd_state.playing) {
    // Asking for the running track neither restarts it nor changes its looping. A paused track has
    // `playing` false, so it starts from the beginning.
    if (cd_state.track == track) return;
    CDAudio_StopPlay();
  }
  if (!music.play(track)) return;
  cd_state.looping = looping;
  cd_state.track = track;
  cd_state.playing = true;
  cd_state.wasplaying = false;
  // With the volume at 0 the track is paused as soon as it starts. That sets `wasplaying`, so
  // CDAudio_Frame can resume it when the music is turned on.
  if (cd_state.volume == 0) CDAudio_PausePlay();
}

void CDAudio_StopPlay() {
  if (!cd_state.enabled || !cd_state.playing) return;
  music.stop();
  cd_state.playing = false;
  cd_state.wasplaying = false;
}

void CDAudio_PausePlay() {
  if (!cd_state.enabled || !cd_state.playing) return;
  music.pause();
  cd_state.wasplaying = cd_state.playing;
  cd_state.playing = false;
}

void CDAudio_ResumePlay() {
  if (!cd_state.enabled || !cd_state.discvalid || !cd_state.wasplaying) return;
  music.resume();
  cd_state.playing = true;
}

void CDAudio_TrackFinished() {
  if (!cd_state.playing) return;
  // Cleared first, or CDAudio_PlayTrack would take the track for still running and return.
  cd_state.playing = false;
  if (cd_state.looping) CDAudio_PlayTrack(cd_state.track, true);
}

// `bgmvolume` is an on/off switch: any change turns the music off when it was
// on, and on when it was off.
void CDAudio_Frame() {
  if (!cd_state.enabled) return;
  if (snd_bgmvolume.value == cd_state.volume) return;
  // Going from 1 to 0.5 writes 0 and pauses; going from 0 to 0.3 writes 1 and resumes. The value
  // is read back from the cvar so the next frame sees no change.
  if (cd_state.volume != 0) {
    Cvar_SetNumber("bgmvolume", 0);
    cd_state.volume = snd_bgmvolume.value;
    music.setvolume(cd_state.volume);
    CDAudio_PausePlay();
  } else {
    Cvar_SetNumber("bgmvolume", 1);
    cd_state.volume = snd_bgmvolume.value;
    music.setvolume(cd_state.volume);
    CDAudio_ResumePlay();
  }
}
