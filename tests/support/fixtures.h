// Game files for tests: temporary directories, pack files, WAD2 archives and
// a base directory laid out as the engine expects it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace Fixtures {

// A fresh empty directory under $TMPDIR (or /tmp), named after tag.
std::string MakeTempDir(const std::string& tag = "kovra");
// Removes a directory and everything in it.
void RemoveTree(const std::string& path);

// Writes bytes to path, creating its directories.
void WriteFile(const std::string& path, std::string_view bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// One file stored in a pack.
struct TPackItem {
  std::string name;  // up to 56 characters; longer names are cut
  std::string bytes;
};
// A pack image: header, the files' data, then the directory.
std::string PackBytes(const std::vector<TPackItem>& items);
void WritePack(const std::string& path, const std::vector<TPackItem>& items);

// One lump stored in a WAD2 archive.
struct TWadItem {
  std::string name;  // up to 16 characters; longer names are cut
  uint8_t type;      // 'B' for a picture
  std::string bytes;
};
// A WAD2 image: header, the lumps' data, then the directory.
std::string WadBytes(const std::vector<TWadItem>& items);
void WriteWad(const std::string& path, const std::vector<TWadItem>& items);
// A picture lump's bytes: width, height, then width * height of fill.
std::string PictureBytes(int32_t width, int32_t height, uint8_t fill = 0);

// Little-endian 32-bit value, for building malformed files by hand.
std::string Long(int32_t value);

// A base directory with an "xa1" game directory holding a minimal "gfx.wad"
// (the pictures the start-up needs), removed when the record goes away. There
// is no "kovra.rc": a test that passes + commands writes one with "stuffcmds".
struct TTempGame {
  std::string base;  // the base directory
  std::string game;  // base + "/xa1"
  TTempGame();
  ~TTempGame();
  TTempGame(const TTempGame&) = delete;
  TTempGame& operator=(const TTempGame&) = delete;
  // Writes game + "/" + name (other game directories: WriteFile(base + ...)).
  void Write(const std::string& name, std::string_view bytes) const;
};

// Runs build/kovra as a dedicated server over the game's base directory:
// "-dedicated -nolan -basedir <base>", then args (-nolan keeps it off the
// game's port, which tests running side by side would share); input is typed
// on its console, followed by "quit".
TProcessResult RunEngine(const TTempGame& game, const std::vector<std::string>& args,
                         const std::string& input = "", double seconds = 20.0);

// --- the engine's core in a test program ---------------------------------------

// Once per process: the memory block (32 MiB), the arguments " ", the command
// buffer and the built-in commands.
void StartCore();
// Replaces the program's arguments (entry 0 " " is added in front); the texts
// are kept for the rest of the run.
void SetArguments(const std::vector<std::string>& args);
// Builds the search path over base as the engine does at start-up, with the
// arguments given (those of SetArguments are replaced).
void StartFiles(const std::string& base, const std::vector<std::string>& args = {});
// What fn printed on the console (and the dedicated console's lines).
std::string CaptureConsole(const std::function<void()>& fn);
// Queues text, runs the command buffer once and returns what it printed.
std::string RunCommands(const std::string& text);
// A console script line of frames "wait" commands, one a line.
inline std::string Waits(int frames) {
  std::string s;
  for (int i = 0; i < frames; ++i) s += "wait\n";
  return s;
}

}  // namespace Fixtures
