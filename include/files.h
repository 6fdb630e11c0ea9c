// Search paths, pack files and the file layers.
//
// Game data is read by relative name ("maps/hall1.bsp") through a search path
// of game directories and pack files; the first entry holding the name wins.
// Written files go to the current game directory. Paths use '/'; a '\' in a
// game file name is taken as '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#define FS_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

constexpr int FS_PATHSIZE = 1024;  // longest directory or file path, with terminator
constexpr const char* FS_BASEGAME = "xa1";

// --- pack files ---------------------------------------------------------------

constexpr int PACK_HEADERSIZE = 12;  // "PACK", directory offset, directory length
constexpr int PACK_ENTRYSIZE = 64;   // 56-byte name, position, length
constexpr int PACK_NAMESIZE = 56;
constexpr int PACK_MAXFILES = 8192;

struct TPackEntry {
  char name[64];     // always terminated
  int32_t position;  // from the start of the pack
  int32_t length;
};

struct TPack {
  char filename[FS_PATHSIZE];
  int handle;  // file-table handle, open for the whole run
  int count;
  TPackEntry* entries;
};

// What a pack header says, checked against the pack's length.
struct TPackHeader {
  int32_t dirofs = 0;
  int32_t dirlen = 0;
  int count = 0;  // dirlen / 64
};

enum class TPackStatus {
  Ok,
  NotPack,     // identifier is not "PACK" (fatal for the caller)
  TooMany,     // more than PACK_MAXFILES entries (fatal for the caller)
  BadHeader,   // too short, or the directory lies outside the pack
  BadEntry,    // an entry's data lies outside the pack
};

// Decodes the 12-byte header of a pack of `packlength` bytes.
TPackStatus Pack_ReadHeader(std::span<const uint8_t> header, int64_t packlength, TPackHeader& out);
// Decodes `entries.size()` directory entries from `directory` (64 bytes each),
// checking each against the pack's length. On BadEntry, `bad` is its index.
TPackStatus Pack_ReadDirectory(std::span<const uint8_t> directory, int64_t packlength,
                               std::span<TPackEntry> entries, int* bad = nullptr);

// Opens and reads a pack; null when it does not exist or is refused (with a
// message). A bad identifier or too many entries is fatal.
TPack* FS_OpenPack(const char* filename);

// --- search path ----------------------------------------------------------

struct TSearchPath {
  char directory[FS_PATHSIZE];  // empty for a pack entry
  TPack* pack;                  // null for a directory entry
  TSearchPath* next;
};

extern TSearchPath* fs_searchpaths;
// The folders and packs searched, newest first, joined by "; " (cut to size).
void FS_SearchedPlaces(char* out, size_t size);
extern char fs_gamedir[FS_PATHSIZE];   // where configuration, saves, demos go
extern char fs_basedir[FS_PATHSIZE];
extern char fs_cachedir[FS_PATHSIZE];  // empty when not used
extern int fs_filesize;                // length of the file found last, or -1
extern bool fs_proghack;               // -proghack: progs.dat skips the first entry

// Registers `cmdline` and `path`, builds the search path, sets `cmdline`.
void COM_Setup(const char* basedir, const char* cachedir = "");
// Builds the search path from the base directory, the host's cache directory
// and the arguments (-basedir, -cachedir, -game, -path, mission packs).
void FS_Setup(const char* basedir, const char* cachedir);
// Closes every pack and empties the search path (FS_Setup may then run again).
void FS_Shutdown();
// Makes directory the game directory: puts it and its "pak0.pak", "pak1.pak"...
// at the front of the search path.
void FS_AddGameDir(const char* directory);

// --- file names ---------------------------------------------------------------

// The one check for names that come from outside (scripts, servers, clients,
// saved games) before they reach any file: false when the name is empty, has a
// ".." component, begins with '/' or '\', or holds ':'.
bool FS_IsSafeName(std::string_view name);
// FS_IsSafeName, printing "Refused file name ..." on the console when unsafe.
bool FS_CheckName(const char* name);
// For commands that write a file a server could name by stuffed text (saved
// games, demos, screenshots): the name checked as FS_CheckName, with
// `extension` (".sav") added when it has none; a name with any other
// extension is refused with a message, never rewritten, so no such command
// can write a script the engine executes (".cfg", ".rc"). The name to write
// in out; false when refused.
bool FS_CheckWriteName(const char* name, const char* extension, char* out, size_t size);
// "%s/%s" of the game directory and a checked name ('\' becomes '/'); false
// (with the message) when the name is refused or the path too long.
bool FS_GamePath(const char* name, char* out, size_t size);

// --- finding and loading ------------------------------------------------------

// The search: exactly one of handle and stream is given. Returns the length or
// -1 (handle / stream then -1).
int FindFile(const char* name, int* handle, int* stream);
// File-table handle positioned at the file's first byte; length or -1.
int FS_OpenHandle(const char* name, int* handle);
// Stream of the C-like layer (File_*) positioned at the file's first byte;
// length or -1.
int FS_OpenStream(const char* name, int* stream);
// Closes a handle from FS_OpenHandle unless it belongs to a pack.
void FS_CloseHandle(int handle);

enum class TLoadMode { Hunk, Temp, Buffer };
// The bytes followed by one zero byte, or null when not found; the length is
// in fs_filesize. Running out of memory is fatal.
uint8_t* COM_LoadFile(const char* name, TLoadMode mode, uint8_t* buffer = nullptr, int size = 0);
// Low hunk, block named after the file's base name.
uint8_t* FS_LoadToHunk(const char* name);
// Temporary high-hunk memory.
uint8_t* FS_LoadToTemp(const char* name);
// The caller's buffer when length + 1 fits in size, else temporary memory.
uint8_t* FS_LoadToBuffer(const char* name, uint8_t* buffer, int size);

// Shown while a file loads (the disc icon); null until 2D drawing installs it.
extern void (*fs_onload)();

// --- writing ------------------------------------------------------------------

// Writes into the game directory; false (with a message) for a refused name.
bool COM_WriteFile(const char* name, const void* data, int length);
// Creates every directory of game directory + name (up to its last '/').
bool FS_MakePath(const char* name);
// Copies a file into the cache directory, creating its directories.
void FS_CopyToCache(const char* source, const char* destination);

// --- C-like file layer ------------------------------------------------------

// Handles are small integers; -1 is none. A '\' in a path is taken as '/'.
constexpr int FILE_MAXOPEN = 32;
enum class TSeekOrigin { Start, Current, End };

// "r"/"rb" open an existing file for reading; "w"/"wb" create or truncate;
// any other mode gives -1.
int File_Open(const char* path, const char* mode);
// Closes it unless it is -1, then stores -1.
void File_Close(int* handle);
// Counts of whole items.
size_t File_Read(void* buffer, size_t size, size_t count, int handle);
size_t File_Write(const void* buffer, size_t size, size_t count, int handle);
bool File_Seek(int handle, long offset, TSeekOrigin origin);
// The next byte, or -1 at the end.
int File_ReadByte(int handle);
// Skips blanks and line ends, then reads up to 1023 characters up to the next
// one; null at the end of the file. The text stays until the next call.
const char* File_ReadWord(int handle);
void File_Print(int handle, const char* fmt, ...) FS_PRINTF(2, 3);
bool File_Delete(const char* path);

// Text files: lines end in "\n" or "\r\n" alike.
// mode "r" or "w"; other modes give -1.
int Text_Open(const char* path, const char* mode);
// Formats, writes and flushes.
void Text_Print(int handle, const char* fmt, ...) FS_PRINTF(2, 3);
// One line without its end into out (cut at size - 1; the rest of a longer
// line is skipped). False at the end of the file.
bool Text_ReadLine(int handle, char* out, size_t size);
float Text_ReadFloat(int handle);  // one line through Str_ToFloatStrict
int Text_ReadInt(int handle);      // one line through Str_ToIntStrict
// The next character ("\r\n" reads as "\n"), or -1 at the end.
int Text_ReadChar(int handle);
void Text_Close(int* handle);
// Writing a file that must never be lost half-written (a saved game, the
// configuration): the text goes to PATH.new, and Text_Finish puts it in
// place of PATH only when every write succeeded, so a failure (a full disk)
// leaves the old file as it was. Text_Finish is false on any failure.
int Text_OpenReplace(const char* path);
bool Text_Finish(int* handle);
