// WAD2 archives: the whole file on the hunk and a decoded, checked directory.
#include "wad.h"

#include <cstring>

#include "common.h"
#include "files.h"
#include "sizebuf.h"
#include "sys.h"
#include "zone.h"

// Loads one archive and answers lookups by name from it. W_LoadWadFile runs W_ParseWad twice over
// the same bytes, first to check them and learn the count, then to fill a directory of exactly
// that size, and sets the three globals here only after that. Lookups normalize the wanted name
// just as the directory names were and scan in file order, so they find nothing until a load has
// finished. What they return points into the loaded image or the directory, not into copies.
uint8_t* wad_data = nullptr;
int wad_lumpcount = 0;
TWadLump* wad_directory = nullptr;

namespace {

bool Inside(int64_t position, int64_t length, int64_t filesize) {
  return position >= 0 && length >= 0 && position + length <= filesize;
}

// One 32-byte directory entry, or false when the reader ran out.
bool ReadLump(TByteReader& reader, TWadLump& lump) {
  lump.filepos = BR_GetLong(reader);
  lump.disksize = BR_GetLong(reader);
  lump.size = BR_GetLong(reader);
  lump.type = BR_GetByte(reader);
  lump.compression = BR_GetByte(reader);
  // Three longs, two bytes, these two skipped ones and the 16-byte name add up to the 32-byte
  // entry, so the reader ends on the next one.
  BR_Skip(reader, 2);
  char raw[WAD_NAMESIZE] = {};
  BR_GetBytes(reader, raw, sizeof(raw));
  char padded[WAD_NAMESIZE + 1] = {};
  std::memcpy(padded, raw, sizeof(raw));  // a name using all 16 bytes has no terminator
  W_NormalizeName(padded, lump.name);
  return !reader.failed;
}

// A picture lump's width and height must cover no more than its bytes.
bool PictureFits(std::span<const uint8_t> file, const TWadLump& lump) {
  // W_ParseWad has already placed filepos and size inside the file, so a lump at least as long as
  // the header keeps the subspan in range.
  if (lump.size < WAD_PICHEADERSIZE) return false;
  TByteReader reader = BR_Start(file.subspan(static_cast<size_t>(lump.filepos), WAD_PICHEADERSIZE));
  int64_t width = BR_GetLong(reader);
  int64_t height = BR_GetLong(reader);
  // The factors are 32-bit values held in 64 bits, so the product cannot wrap. An 8 by 8 picture
  // needs the header plus 64 bytes.
  return !reader.failed && width >= 0 && height >= 0 && WAD_PICHEADERSIZE + width * height <= lump.size;
}

}  // namespace

bool W_ParseWad(std::span<const uint8_t> file, const char* filename, std::span<TWadLump> lumps,
                int* count, char* error, size_t errorsize) {
  if (count) *count = 0;
  if (file.size() < 4 || std::memcmp(file.data(), "WAD2", 4) != 0) {
    Str_Format(error, errorsize, "Wad file %s doesn't have WAD2 id\n", filename);
    return false;
  }
  TByteReader reader = BR_Start(file);
  BR_Skip(reader, 4);
  int32_t numlumps = BR_GetLong(reader);
  int32_t infotableofs = BR_GetLong(reader);
  const auto filesize = static_cast<int64_t>(file.size());
  // The product is taken in 64 bits, and a negative lump count gives a negative length, which
  // Inside turns down.
  if (reader.failed || !Inside(infotableofs, int64_t(numlumps) * WAD_ENTRYSIZE, filesize)) {
    Str_Format(error, errorsize, "Wad file %s: lump directory lies outside the file", filename);
    return false;
  }
  if (count) *count = numlumps;
  BR_Seek(reader, static_cast<size_t>(infotableofs));
  for (int i = 0; i < numlumps; i++) {
    TWadLump lump;
    ReadLump(reader, lump);
    if (!Inside(lump.filepos, lump.size, filesize)) {
      Str_Format(error, errorsize, "Wad file %s: lump %d (%s) lies outside the file", filename, i, lump.name);
      return false;
    }
    if (lump.type == WAD_TYPE_PICTURE && !PictureFits(file, lump)) {
      Str_Format(error, errorsize, "Wad file %s: picture %s is larger than its lump", filename, lump.name);
      return false;
    }
    // An empty span makes this a pure checking pass; entries are stored only when the span has
    // room for all of them.
    if (lumps.size() >= static_cast<size_t>(numlumps)) lumps[i] = lump;
  }
  return true;
}

void W_LoadWadFile(const char* filename) {
  uint8_t* data = FS_LoadToHunk(filename);
  if (!data) {
    char searched[COM_FORMATSIZE];
    FS_SearchedPlaces(searched, sizeof searched);
    Sys_Fatal("W_LoadWadFile: couldn't load %s: it is in none of %s", filename, searched);
  }
  std::span<const uint8_t> file(data, static_cast<size_t>(fs_filesize));
  char error[COM_FORMATSIZE];
  int count = 0;
  if (!W_ParseWad(file, filename, {}, &count, error, sizeof(error))) Sys_Fatal("%s", error);
  auto* directory = static_cast<TWadLump*>(Hunk_Alloc(count * static_cast<int>(sizeof(TWadLump)), "waddir"));
  W_ParseWad(file, filename, {directory, static_cast<size_t>(count)}, &count, error, sizeof(error));
  wad_data = data;
  wad_lumpcount = count;
  wad_directory = directory;
}

// Fills all 17 bytes of out: "CONCHARS" becomes "conchars" and nine zeros. The zero tail matters
// because W_FindLump compares the whole field with memcmp.
void W_NormalizeName(const char* in, char* out) {
  int i = 0;
  for (; i < WAD_NAMESIZE && in[i]; i++) {
    char c = in[i];
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (; i <= WAD_NAMESIZE; i++) out[i] = 0;
}

// Among lumps of the same name the first in the directory wins.
TWadLump* W_FindLump(const char* name) {
  char clean[WAD_NAMESIZE + 1];
  W_NormalizeName(name ? name : "", clean);
  for (int i = 0; i < wad_lumpcount; i++)
    if (!std::memcmp(clean, wad_directory[i].name, WAD_NAMESIZE)) return &wad_directory[i];
  return nullptr;
}

TWadLump* W_GetLumpinfo(const char* name) {
  TWadLump* lump = W_FindLump(name);
  if (!lump) Sys_Fatal("W_GetLumpinfo: %s not found", name);
  return lump;
}

uint8_t* W_LumpData(const char* name) { return wad_data + W_GetLumpinfo(name)->filepos; }

TWadPic W_GetPic(const char* name) {
  TWadLump* lump = W_GetLumpinfo(name);
  if (lump->type != WAD_TYPE_PICTURE) Sys_Fatal("W_GetPic: %s is not a picture", name);
  uint8_t* data = wad_data + lump->filepos;
  // The size needs no test here, since PictureFits held every picture lump to its bytes at load.
  TByteReader reader = BR_Start({data, WAD_PICHEADERSIZE});
  TWadPic pic;
  pic.width = BR_GetLong(reader);
  pic.height = BR_GetLong(reader);
  pic.pixels = data + WAD_PICHEADERSIZE;
  return pic;
}
