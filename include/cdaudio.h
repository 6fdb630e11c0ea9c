// Music: numbered tracks played by the server's request (svc_cdtrack) or the
// `cd` command, switched off and on by `bgmvolume`. There is no disc: track
// n is the first of "music/trackNN.ogg", ".flac", ".wav" in the game's search
// paths, decoded by a music back end and mixed with the sound output.
#pragma once

constexpr int CD_MAXTRACKS = 100;  // tracks 1..99; the remap table's size

// What a back end says of one track.
enum class TMusicTrack { Missing, NotAudio, Audio };

// One music back end. Entries left null get no-op defaults when it is chosen.
struct TMusicDriver {
  const char* name;
  // The highest track number found (0: no music at all).
  int (*scan)();
  TMusicTrack (*probe)(int track);
  // Starts the track from its beginning; false with a console message.
  bool (*play)(int track);
  void (*stop)();
  void (*pause)();
  void (*resume)();
  // The volume the decoded music is mixed at (0 silences it).
  void (*setvolume)(float volume);
  void (*shutdown)();
};

// The back end tells the music layer that the current track played to its end.
using TMusicNotify = void (*)();

// Back ends: music files decoded from the search paths.
bool Music_FileInit(TMusicDriver& driver, TMusicNotify onfinished);
// Seconds spent decoding music so far (for measurements).
double Music_DecodeSeconds();

// Music state, as `cd info` shows it.
struct TCdState {
  bool initialized;
  bool enabled;
  bool discvalid;   // tracks were found
  bool playing;
  bool wasplaying;  // paused
  bool looping;
  int track;
  int maxtrack;
  float volume;     // the music volume last applied
  unsigned char remap[CD_MAXTRACKS];
};
extern TCdState cd_state;

// 0 on success, -1 when music is off (dedicated, -nocdaudio, no back end).
int CDAudio_Init();
void CDAudio_Shutdown();
void CDAudio_PlayTrack(int track, bool looping);
void CDAudio_StopPlay();
void CDAudio_PausePlay();
void CDAudio_ResumePlay();
void CDAudio_Frame();
// The completion notice of the current track.
void CDAudio_TrackFinished();
