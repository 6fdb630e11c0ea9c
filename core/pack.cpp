// Pack files: a 12-byte header, then a directory of 64-byte entries naming
// pieces of the file. Every offset is checked against the pack's length
// before anything is read through it.
#include <cstring>
#include <vector>

#include "console.h"
#include "common.h"
#include "files.h"
#include "sizebuf.h"
#include "sys.h"
#include "zone.h"

namespace {

// The sum is made in 64 bits, so two large 32-bit values from the file cannot wrap round and pass.
// A piece that ends exactly at the pack's end is accepted.
bool InsidePack(int64_t position, int64_t length, int64_t packlength) {
  return position >= 0 && length >= 0 && position + length <= packlength;
}

}  // namespace

// The header may be shorter than expected: the reader then fails and the result is BadHeader. On
// NotPack, out has not been filled in.
TPackStatus Pack_ReadHeader(std::span<const uint8_t> header, int64_t packlength, TPackHeader& out) {
  TByteReader reader = BR_Start(header);
  char id[4] = {};
  if (!BR_GetBytes(reader, id, sizeof(id))) return TPackStatus::BadHeader;
  if (std::memcmp(id, "PACK", 4) != 0) return TPackStatus::NotPack;
  out.dirofs = BR_GetLong(reader);
  out.dirlen = BR_GetLong(reader);
  if (reader.failed) return TPackStatus::BadHeader;
  // Integer division drops a partial entry at the end: 130 bytes of directory count as 2 entries.
  // The count is stored before the limit test because FS_OpenPack prints it for TooMany.
  out.count = out.dirlen / PACK_ENTRYSIZE;
  if (out.count > PACK_MAXFILES) return TPackStatus::TooMany;
  // Only the whole entries are read, so only they must lie inside the pack.
  if (!InsidePack(out.dirofs, int64_t(out.count) * PACK_ENTRYSIZE, packlength)) return TPackStatus::BadHeader;
  return TPackStatus::Ok;
}

// The size of entries decides how many are read. bad is set only for BadEntry; a directory that is
// too short gives BadHeader and leaves it alone.
TPackStatus Pack_ReadDirectory(std::span<const uint8_t> directory, int64_t packlength,
                               std::span<TPackEntry> entries, int* bad) {
  TByteReader reader = BR_Start(directory);
  for (size_t i = 0; i < entries.size(); i++) {
    TPackEntry& entry = entries[i];
    std::memset(entry.name, 0, sizeof(entry.name));
    BR_GetBytes(reader, entry.name, PACK_NAMESIZE);  // name[56..63] stay 0: always terminated
    entry.position = BR_GetLong(reader);
    entry.length = BR_GetLong(reader);
    if (reader.failed) return TPackStatus::BadHeader;
    if (!InsidePack(entry.position, entry.length, packlength)) {
      if (bad) *bad = static_cast<int>(i);
      return TPackStatus::BadEntry;
    }
  }
  return TPackStatus::Ok;
}

namespace {

// Reads and checks the directory into a hunk array; null (with a message)
// when the pack is refused.
TPackEntry* LoadDirectory(const char* filename, int handle, int packlength, const TPackHeader& header) {
  // The count and offset used here must have passed Pack_ReadHeader, which bounds both this
  // allocation and the seek.
  std::vector<uint8_t> raw(static_cast<size_t>(header.count) * PACK_ENTRYSIZE);
  Sys_SeekFile(handle, header.dirofs);
  if (Sys_ReadFile(handle, raw.data(), static_cast<int>(raw.size())) != static_cast<int>(raw.size())) {
    Con_Write("%s: directory could not be read; pack not added\n", filename);
    return nullptr;
  }
  // The mark is taken before the allocation so that a refused directory can be released again.
  int mark = Hunk_GetLowMark();
  auto* entries = static_cast<TPackEntry*>(Hunk_Alloc(header.count * static_cast<int>(sizeof(TPackEntry)), "packfile"));
  int bad = 0;
  if (Pack_ReadDirectory(raw, packlength, {entries, static_cast<size_t>(header.count)}, &bad) !=
      TPackStatus::Ok) {
    // The message must come before the hunk is released, since the name it prints lives in
    // entries.
    Con_Write("%s: entry %d (%s) lies outside the file; pack not added\n", filename, bad, entries[bad].name);
    Hunk_FreeToLowMark(mark);
    return nullptr;
  }
  return entries;
}

}  // namespace

// Returns null when the file cannot be opened or the pack is refused with a message. On success
// the handle stays open and is kept in the pack.
TPack* FS_OpenPack(const char* filename) {
  int handle = -1;
  int packlength = Sys_OpenForRead(filename, &handle);
  if (handle == -1) return nullptr;
  uint8_t raw[PACK_HEADERSIZE] = {};
  int got = Sys_ReadFile(handle, raw, PACK_HEADERSIZE);
  TPackHeader header;
  // A failed read (got below 0) becomes an empty header, which is reported as BadHeader.
  TPackStatus status = Pack_ReadHeader({raw, static_cast<size_t>(got < 0 ? 0 : got)}, packlength, header);
  // These two calls must not return: the code after them would go on to load the directory of a
  // refused header.
  if (status == TPackStatus::NotPack) Sys_Fatal("%s is not a packfile", filename);
  if (status == TPackStatus::TooMany) Sys_Fatal("%s has %d files", filename, header.count);
  TPackEntry* entries = nullptr;
  if (status == TPackStatus::BadHeader)
    Con_Write("%s: header or directory lies outside the file; pack not added\n", filename);
  else
    entries = LoadDirectory(filename, handle, packlength, header);
  // Both refusals, a bad header and a bad directory, meet here, so the handle is closed in one
  // place.
  if (!entries) {
    Sys_CloseFile(handle);
    return nullptr;
  }
  // Allocated only after the directory has been accepted, so a refused pack leaves no TPack on the
  // hunk.
  auto* pack = static_cast<TPack*>(Hunk_AllocUnnamed(sizeof(TPack)));
  Str_Copy(pack->filename, filename);
  pack->handle = handle;
  pack->count = header.count;
  pack->entries = entries;
  Con_Write("Added packfile %s (%d files)\n", filename, header.count);
  return pack;
}
