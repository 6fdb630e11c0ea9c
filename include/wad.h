// WAD2 archives: the graphics archive "gfx.wad" of named lumps (status bar and
// console pictures, the console font). Loaded once onto the hunk at start-up
// and kept for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr int WAD_HEADERSIZE = 12;  // "WAD2", numlumps, infotableofs
constexpr int WAD_ENTRYSIZE = 32;
constexpr int WAD_NAMESIZE = 16;
constexpr uint8_t WAD_TYPE_PICTURE = 'B';
constexpr int WAD_PICHEADERSIZE = 8;  // width, height

// One directory entry, decoded.
struct TWadLump {
  int32_t filepos;  // from the start of the file
  int32_t disksize;
  int32_t size;
  uint8_t type;
  uint8_t compression;
  char name[WAD_NAMESIZE + 1];  // normalised: lower case, zero-filled, terminated
};

// A picture lump: width * height palette indices.
struct TWadPic {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
};

// The loaded archive.
extern uint8_t* wad_data;
extern int wad_lumpcount;
extern TWadLump* wad_directory;

// Checks a WAD2 image: the identifier, the directory, every lump and every
// picture's size against the file. Decodes the directory into `lumps` when it
// holds numlumps entries (an empty span only checks). `count` receives
// numlumps. On failure returns false with the message (naming `filename`) in
// `error`.
bool W_ParseWad(std::span<const uint8_t> file, const char* filename, std::span<TWadLump> lumps,
                int* count, char* error, size_t errorsize);

// Loads and checks the archive; missing or malformed is fatal.
void W_LoadWadFile(const char* filename);
// Copies up to 16 characters (stopping at a zero), lower-cases A..Z and fills
// the rest of the 16 bytes with zeros; out holds 17 bytes, terminated.
void W_NormalizeName(const char* in, char* out);
// The entry of that name (compared on its first 16 characters, ignoring case);
// fatal when missing.
TWadLump* W_GetLumpinfo(const char* name);
// Null instead of fatal when missing.
TWadLump* W_FindLump(const char* name);
// The lump's bytes in the file image (size bytes, checked at load).
uint8_t* W_LumpData(const char* name);
// A picture lump's size and pixels; fatal when missing or not a picture.
TWadPic W_GetPic(const char* name);
