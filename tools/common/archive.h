// WAD2 archives and pack files: writers, and a checked reader of packs for
// listing and extracting.
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"

constexpr int WAD2_NAME_MAX = 15;     // characters; the 16-byte field keeps a zero
constexpr uint8_t WAD2_PICTURE = 'B';  // width, height, pixels
constexpr uint8_t WAD2_RAW = 'R';      // bytes as they are (the console font)

struct TWadEntry {
  std::string name;  // stored lower case
  uint8_t type = WAD2_PICTURE;
  TBytes data;
};

// Header, lump data (each at a 4-byte boundary), then the directory. Names
// must be unique ignoring case; pictures must hold their own width and height.
TBytes Wad_Build(const std::vector<TWadEntry>& lumps);

struct TWadListing {
  std::string name;
  uint8_t type = 0;
  uint32_t position = 0, size = 0;
};
// Reads and checks a WAD2 directory (every lump inside the file).
std::vector<TWadListing> Wad_List(std::span<const uint8_t> wad, const std::string& wadname);

constexpr int PACK_NAME_MAX = 55;   // characters; the 56-byte field keeps a zero
constexpr int PACK_MAX_FILES = 8192;

struct TPackFile {
  std::string name;  // "gfx/palette.lmp": '/' separated, relative
  TBytes data;
};

// A name a pack may hold and that extracting cannot turn into a path outside
// the target folder: relative, '/' separated, no empty, "." or ".." parts,
// printable without backslashes, at most 55 characters.
bool Pack_NameIsSafe(const std::string& name);

// Files in the order given (callers sort them for reproducible packs).
TBytes Pack_Build(const std::vector<TPackFile>& files);

struct TPackListing {
  std::string name;
  uint32_t position = 0, length = 0;
};
// Reads and checks a pack's directory: the header, the directory and every
// entry lie inside the pack. ContentError otherwise.
std::vector<TPackListing> Pack_List(std::span<const uint8_t> pack, const std::string& packname);

// Every file of a folder tree, names relative to it with '/' separators,
// sorted; hidden files and folders (starting with '.') are left out.
// For a file packed where the engine never looks for its kind, what it
// expects instead ("sounds are read from sound/: sound/door.wav"); "" when
// the place is right or the kind is not one the engine finds by place.
std::string Pack_ExpectedPath(const std::string& name);

std::vector<TPackFile> Pack_CollectFolder(const std::string& folder);
