// The saved-game file as read back: every line and block of it taken apart
// and checked before anything of the running game changes, so a damaged or
// hand-edited file is refused with the line that is wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovradef.h"
#include "progs.h"
#include "server.h"

// Larger files are refused unread: 600 edicts of a few hundred fields fit easily.
constexpr long SAVEGAME_MAXBYTES = 64L << 20;

struct TSavePair {
  std::string key, value;
  int line = 0;
};

// One brace block: the globals, or one edict (no pairs: a free edict).
struct TSaveBlock {
  int line = 0;  // of its "{"
  std::vector<TSavePair> pairs;
};

struct TSaveGame {
  std::string comment;
  float spawn_parms[NUM_SPAWN_PARMS] = {};
  float skill = 0;
  std::string map;
  double time = 0;
  std::string lightstyles[MAX_LIGHTSTYLES];
  TSaveBlock globals;
  std::vector<TSaveBlock> edicts;  // edict 0 (the world) first
};

// Takes a saved game's whole text apart: the version, the header lines (every
// number well-formed, the map name a plain name), the light styles and the
// blocks (braces matched, keys and values paired, at least the world and
// the player, at most MAX_EDICTS edicts). False with the reason, naming the
// line, in error.
bool SaveGame_Parse(std::string_view text, TSaveGame& out, std::string& error);

// Checks every pair of a block against the loaded program (the key names a
// global, when global, or a field, and the value suits its type) and stores
// it into the cells at base (the globals or an edict's fields) unless base is
// null; false with the reason, naming the line.
bool SaveGame_StoreBlock(const TSaveBlock& block, bool global, TCell* base, std::string& error);
// Checks every block of save so, storing nothing.
bool SaveGame_CheckBlocks(const TSaveGame& save, std::string& error);

// Writes the header lines of save, from the version to the light styles, to
// a text file (Text_Open); the blocks follow from ED_WriteGlobalsText and
// ED_WriteText.
void SaveGame_WriteHeader(int textfile, const TSaveGame& save);
