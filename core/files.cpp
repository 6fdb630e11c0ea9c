// The search path: building it from the arguments, finding files in game
// directories and packs, loading them whole, writing into the game directory
// and mirroring into the cache directory.
#include "files.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "sys.h"
#include "zone.h"

// Resolves game file names against a linked list of directories and packs, newest entry first, and
// loads or opens the first match. FS_Setup builds the list from the base directory and the command
// line, so it must run before any lookup; FS_Shutdown closes the packs. Reads go through FindFile,
// which checks the name, walks the list and leaves the length in fs_filesize. Writes skip the list
// and go to fs_gamedir, the game directory added last. When a cache directory is set, loose files
// are read from a copy made there.
TSearchPath* fs_searchpaths = nullptr;
char fs_gamedir[FS_PATHSIZE];
char fs_basedir[FS_PATHSIZE];
char fs_cachedir[FS_PATHSIZE];
// Length found by the last FindFile, or -1 when it failed. Each lookup overwrites it.
int fs_filesize = -1;
bool fs_proghack = false;
// Optional hook that COM_LoadFile calls just before reading; null means none.
void (*fs_onload)() = nullptr;

namespace {

TCvar cmdline = {"cmdline", "0", false, true};

// "a/b" into out; false when it does not fit.
bool JoinPath(char* out, size_t size, const char* a, const char* b) {
  // The separator and the terminator both need room: with a size of 8, "abc" and "def" fit (7
  // characters plus the zero), while "abc" and "defg" are refused. Nothing is written on refusal.
  size_t la = std::strlen(a), lb = std::strlen(b);
  if (la + 1 + lb >= size) return false;
  std::memcpy(out, a, la);
  out[la] = '/';
  std::memcpy(out + la + 1, b, lb + 1);
  return true;
}

// A copy of a game file name with '\' taken as '/', checked; false (with the
// message) when refused.
bool GameName(const char* name, char* out, size_t size) {
  // A null name is refused here as an empty one, so the length and copy below never see null.
  if (!FS_CheckName(name)) return false;
  if (static_cast<size_t>(Str_Length(name)) >= size) {
    Con_Write("File name too long: %s\n", name);
    return false;
  }
  Str_Copy(out, name, size);
  for (char* c = out; *c; c++)
    if (*c == '\\') *c = '/';
  return true;
}

// Creates every directory of a path (each prefix ending before a '/').
void MakeDirectories(const char* path) {
  char work[FS_PATHSIZE];
  Str_Copy(work, path);
  // Starts at the second character so that a leading '/' does not yield an empty name.
  // "/a/b/c.txt" creates "/a" and then "/a/b"; the last component is taken as the file and not
  // created.
  for (char* c = work + 1; *c; c++) {
    if (*c != '/') continue;
    *c = 0;
    Sys_MakeDir(work);
    *c = '/';
  }
}

// Pushes onto the front of the list, so what is added later is searched earlier and overrides what
// came before. An entry is either a pack or a directory: with a pack set, the directory is empty
// and not looked at.
TSearchPath* NewSearchPath(const char* directory, TPack* pack) {
  auto* entry = static_cast<TSearchPath*>(Hunk_AllocUnnamed(sizeof(TSearchPath)));
  Str_Copy(entry->directory, directory ? directory : "");
  entry->pack = pack;
  entry->next = fs_searchpaths;
  fs_searchpaths = entry;
  return entry;
}

void MustJoin(char* out, size_t size, const char* a, const char* b) {
  if (!JoinPath(out, size, a, b)) Sys_Fatal("Path too long: %s/%s", a, b);
}

void AddNamedGameDir(const char* name) {
  char directory[FS_PATHSIZE];
  MustJoin(directory, sizeof(directory), fs_basedir, name);
  FS_AddGameDir(directory);
}

// -path and a new FS_Setup replace the search path: the packs given up close
// their handles so that the file table's slots are not lost.
void DropSearchPath() {
  // Only the pack handles are closed; the entries themselves are hunk memory and are just
  // unlinked.
  for (TSearchPath* sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->pack) Sys_CloseFile(sp->pack->handle);
  fs_searchpaths = nullptr;
}

// A -path argument names a pack when its file name's extension is "pak";
// dots in directory names do not count.
bool IsPackArgument(const char* arg) {
  const char* slash = Str_FindLast(arg, '/');
  return !Str_Compare(COM_Extension(slash ? slash + 1 : arg), "pak");
}

// Replaces the whole list, but leaves fs_gamedir as the game directories set it, so writing still
// goes there. The arguments are pushed in order, so the last one named is searched first.
void BuildExplicitPath(int first) {
  DropSearchPath();
  for (int i = first; i < com_argcount; i++) {
    const char* arg = com_args[i];
    // The next option or console command ends the list of paths.
    if (!arg || arg[0] == '+' || arg[0] == '-') break;
    if (IsPackArgument(arg)) {
      TPack* pack = FS_OpenPack(arg);
      if (!pack) Sys_Fatal("Couldn't load packfile: %s", arg);
      NewSearchPath(nullptr, pack);
    } else {
      NewSearchPath(arg, nullptr);
    }
  }
}

}  // namespace

// Joins the places in search order for use in messages, for example "base/pak0.pak; base". The
// text is never left empty when there is room for it.
void FS_SearchedPlaces(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  for (TSearchPath* sp = fs_searchpaths; sp; sp = sp->next) {
    if (out[0]) Str_Append(out, "; ", size);
    Str_Append(out, sp->pack ? sp->pack->filename : sp->directory, size);
  }
  if (!out[0]) Str_Copy(out, "(no folders: the search path is empty)", size);
}

namespace {

void FS_Path_f() {
  Con_Write("Current search path:\n");
  for (TSearchPath* sp = fs_searchpaths; sp; sp = sp->next) {
    if (sp->pack)
      Con_Write("%s (%d files)\n", sp->pack->filename, sp->pack->count);
    else
      Con_Write("%s\n", sp->directory);
  }
}

// Found in a pack: the pack's own handle at the entry, or a new stream.
int OpenInPack(const TPack& pack, const TPackEntry& entry, const char* name, int* handle, int* stream) {
  Sys_Print("PackFile: %s : %s\n", pack.filename, name);
  if (handle) {
    // The pack's one handle is shared by all its entries, so the position holds only until another
    // entry of that pack is opened this way. Read the data before the next lookup, and close
    // through FS_CloseHandle.
    Sys_SeekFile(pack.handle, entry.position);
    *handle = pack.handle;
  } else {
    *stream = File_Open(pack.filename, "rb");
    // A stream gets its own open file, so it keeps its own position apart from the shared handle.
    // If the seek fails, the stream is closed and the handle goes back to -1.
    if (*stream == -1 || !File_Seek(*stream, entry.position, TSeekOrigin::Start)) {
      File_Close(stream);
      return -1;
    }
  }
  return entry.length;
}

// With a cache directory, a loose file is copied there once and read from there.
void UseCache(char* path, size_t size) {
  // The path is changed in place only when a cached name could be built; otherwise the file is
  // read from where it was found.
  if (!fs_cachedir[0]) return;
  char cached[FS_PATHSIZE];
  const char* rest = path;
  if (rest[0] && rest[1] == ':') rest += 2;  // a drive prefix
  // The drive prefix and leading '/' are dropped so the rest can hang below the cache directory:
  // with "/cache", "D:/game/a.wav" becomes "/cache/game/a.wav".
  if (!JoinPath(cached, sizeof(cached), fs_cachedir, rest[0] == '/' ? rest + 1 : rest)) return;
  if (Sys_FileExists(cached) != 1) FS_CopyToCache(path, cached);
  Str_Copy(path, cached, size);
}

// Something that exists but cannot be read as a file (a directory) does not
// stop the search.
int OpenInDirectory(const char* directory, const char* name, int* handle, int* stream, bool* found) {
  char path[FS_PATHSIZE];
  *found = false;
  if (!JoinPath(path, sizeof(path), directory, name) || Sys_FileExists(path) != 1) return -1;
  UseCache(path, sizeof(path));
  int h = -1;
  // Opened this way even when a stream is wanted, because this call supplies the length. The
  // handle is then closed and the path opened again as a stream.
  int length = Sys_OpenForRead(path, &h);
  if (h == -1) return -1;
  *found = true;
  Sys_Print("FindFile: %s\n", path);
  if (handle) {
    *handle = h;
  } else {
    Sys_CloseFile(h);
    *stream = File_Open(path, "rb");
    // Found is already true here, so a failed stream open ends the search with -1 and does not
    // fall through to a lower entry.
    if (*stream == -1) return -1;
  }
  return length;
}

// Resets every output together, so a failed lookup leaves no handle, stream or length from an
// earlier one.
int NotFound(const char* name, int* handle, int* stream) {
  if (handle) *handle = -1;
  if (stream) *stream = -1;
  fs_filesize = -1;
  return -1;
}

}  // namespace

// --- names --------------------------------------------------------------------

bool FS_CheckName(const char* name) {
  if (FS_IsSafeName(name ? name : "")) return true;
  Con_Write("Refused file name \"%s\": no absolute paths, drives or \"..\"\n", name ? name : "");
  return false;
}

// Accepts a name without an extension and adds the wanted one, which may be given with or without
// its dot. With "sav", "quick" becomes "quick.sav", "quick.SAV" passes unchanged and "quick.txt"
// is refused. The output is written only on success.
bool FS_CheckWriteName(const char* name, const char* extension, char* out, size_t size) {
  if (!FS_CheckName(name)) return false;
  const std::string_view text(name);
  const size_t slash = text.find_last_of("/\\");
  // Only the last component is searched for a dot, so "v1.2/quick" counts as having no extension.
  const std::string_view file = slash == std::string_view::npos ? text : text.substr(slash + 1);
  const size_t dot = file.rfind('.');
  const char* wanted = extension[0] == '.' ? extension + 1 : extension;
  if (file.empty()) {
    Con_Write("Refused file name \"%s\": it names no file\n", name);
    return false;
  }
  if (dot != std::string_view::npos && Str_CaseCompare(std::string(file.substr(dot + 1)).c_str(), wanted) != 0) {
    // Never rewritten into another name: what was asked for is not what is written.
    Con_Write("Refused file name \"%s\": it must end in \".%s\"\n", name, wanted);
    return false;
  }
  // Counts the extension and dot to be added: "quick" with "sav" makes 9 characters and needs a
  // size of at least 10. Checking first means the appends below cannot cut the name.
  if (static_cast<size_t>(Str_Length(name)) + (dot == std::string_view::npos ? Str_Length(wanted) + 1 : 0) >= size) {
    Con_Write("File name too long: %s\n", name);
    return false;
  }
  Str_Copy(out, name, size);
  if (dot == std::string_view::npos) {
    Str_Append(out, ".", size);
    Str_Append(out, wanted, size);
  }
  return true;
}

// Turns a checked game name into a path below fs_gamedir. Writers use this, so they cannot leave
// that directory by name.
bool FS_GamePath(const char* name, char* out, size_t size) {
  char clean[FS_PATHSIZE];
  if (!GameName(name, clean, sizeof(clean))) return false;
  if (JoinPath(out, size, fs_gamedir, clean)) return true;
  Con_Write("File name too long: %s\n", name);
  return false;
}

// --- setting up -----------------------------------------------------------------

void FS_AddGameDir(const char* directory) {
  // Keeps room for the pack name added below. The longest directory accepted leaves 16 characters:
  // 8 for "/pak" and ".pak" and 8 for the number.
  if (Str_Length(directory) >= FS_PATHSIZE - 16) Sys_Fatal("Game directory path too long: %s", directory);
  Str_Copy(fs_gamedir, directory);
  // The directory goes in before its packs, so the packs are searched first. With two packs the
  // order is pak1, pak0, then loose files.
  NewSearchPath(directory, nullptr);
  for (int n = 0;; n++) {
    char packname[FS_PATHSIZE];
    Str_Format(packname, sizeof(packname), "%s/pak%d.pak", directory, n);
    TPack* pack = FS_OpenPack(packname);
    if (pack) {
      NewSearchPath(nullptr, pack);
    } else if (Sys_FileExists(packname) != 1) {
      break;  // a refused pack is skipped, a missing one ends the numbering
    }
  }
}

void FS_Shutdown() { DropSearchPath(); }

void FS_Setup(const char* basedir, const char* cachedir) {
  DropSearchPath();
  fs_filesize = -1;
  const char* base = COM_ArgValue("-basedir");
  Str_Copy(fs_basedir, base ? base : basedir ? basedir : "");
  int length = Str_Length(fs_basedir);
  // Paths are joined with a '/' later, so one trailing separator is removed: "/games/" becomes
  // "/games".
  if (length > 0 && (fs_basedir[length - 1] == '/' || fs_basedir[length - 1] == '\\')) fs_basedir[length - 1] = 0;

  const char* cache = COM_ArgValue("-cachedir");
  // A value starting with '-' turns caching off, so "-cachedir -" overrides a cache directory
  // passed by the caller.
  if (cache)
    Str_Copy(fs_cachedir, cache[0] == '-' ? "" : cache);
  else
    Str_Copy(fs_cachedir, cachedir ? cachedir : "");

  // The order of these calls sets precedence. The base game comes first and is searched last; a
  // -game folder comes last, so it overrides the others and becomes the directory written to.
  AddNamedGameDir(FS_BASEGAME);
  if (COM_FindArg("-sefra")) AddNamedGameDir("sefra");
  if (COM_FindArg("-taldrine")) AddNamedGameDir("taldrine");
  if (const char* game = COM_ArgValue("-game")) {
    // A game folder is a folder of the base directory, named as such.
    if (!FS_IsSafeName(game) || Str_HasChar(game, '/') || Str_HasChar(game, '\\'))
      Sys_Fatal("-game %s: give the name of a folder in the base directory %s (not a path)", game, fs_basedir);
    char directory[FS_PATHSIZE];
    MustJoin(directory, sizeof(directory), fs_basedir, game);
    // Checked before adding, so a mistyped folder name stops the start instead of quietly running
    // the base game.
    if (!Sys_DirectoryExists(directory)) Sys_Fatal("-game %s: there is no folder %s", game, directory);
    AddNamedGameDir(game);
  }

  // Runs after the game directories so that it can replace their list. An index of 0 means the
  // option was not given.
  if (int i = COM_FindArg("-path")) BuildExplicitPath(i + 1);
  fs_proghack = COM_FindArg("-proghack") != 0;
}

void COM_Setup(const char* basedir, const char* cachedir) {
  Cvar_RegisterVariable(cmdline);
  Cmd_AddCommand("path", FS_Path_f);
  // The variable is registered first because its value is set below.
  FS_Setup(basedir, cachedir);
  Cvar_Set("cmdline", com_argline);
}

// --- finding ------------------------------------------------------------------

int FindFile(const char* name, int* handle, int* stream) {
  if (handle) *handle = -1;
  if (stream) *stream = -1;
  char clean[FS_PATHSIZE];
  if (!GameName(name, clean, sizeof(clean)) || (!handle && !stream)) return NotFound(name, handle, stream);
  TSearchPath* sp = fs_searchpaths;
  // Skips just the first entry for this one file, so it comes from the next place that has it. The
  // other files still use the full list.
  if (fs_proghack && sp && !Str_Compare(clean, "progs.dat")) sp = sp->next;
  for (; sp; sp = sp->next) {
    if (sp->pack) {
      for (int i = 0; i < sp->pack->count; i++) {
        // The first match ends the search even if opening it fails; later entries with the same
        // name are not tried.
        if (Str_Compare(sp->pack->entries[i].name, clean)) continue;
        fs_filesize = OpenInPack(*sp->pack, sp->pack->entries[i], clean, handle, stream);
        return fs_filesize;
      }
    } else {
      bool found = false;
      int length = OpenInDirectory(sp->directory, clean, handle, stream, &found);
      if (found) {
        fs_filesize = length;
        return length;
      }
    }
  }
  Sys_Print("FindFile: can't find %s\n", clean);
  return NotFound(clean, handle, stream);
}

int FS_OpenHandle(const char* name, int* handle) { return FindFile(name, handle, nullptr); }

int FS_OpenStream(const char* name, int* stream) { return FindFile(name, nullptr, stream); }

void FS_CloseHandle(int handle) {
  // A handle that belongs to a pack on the search path stays open, since later lookups in that
  // pack need it. Only handles of loose files are closed.
  for (TSearchPath* sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->pack && sp->pack->handle == handle) return;
  Sys_CloseFile(handle);
}

// --- loading ------------------------------------------------------------------

uint8_t* COM_LoadFile(const char* name, TLoadMode mode, uint8_t* buffer, int size) {
  int handle = -1;
  int length = FS_OpenHandle(name, &handle);
  if (handle == -1) return nullptr;
  // One byte more than the length is allocated, so a length of INT_MAX would overflow the
  // addition.
  if (length < 0 || length == INT_MAX) Sys_Fatal("COM_LoadFile: not enough space for %s", name);
  char base[32];
  COM_BaseName(name, base, sizeof(base));
  uint8_t* data = nullptr;
  switch (mode) {
    case TLoadMode::Hunk: data = static_cast<uint8_t*>(Hunk_Alloc(length + 1, base)); break;
    case TLoadMode::Temp: data = static_cast<uint8_t*>(Hunk_AllocTemp(length + 1)); break;
    case TLoadMode::Buffer:
      // A buffer of 1024 bytes takes files up to 1023 bytes; larger ones go to temporary hunk
      // memory. Callers must therefore use the returned pointer, not the buffer they passed.
      data = buffer && length + 1 <= size ? buffer : static_cast<uint8_t*>(Hunk_AllocTemp(length + 1));
      break;
    default: Sys_Fatal("COM_LoadFile: bad usehunk");
  }
  if (!data) Sys_Fatal("COM_LoadFile: not enough space for %s", name);
  data[length] = 0;
  // For a pack file the shared handle is already at the entry here, so the hook must not open
  // another file from the same pack by handle.
  if (fs_onload) fs_onload();
  int got = Sys_ReadFile(handle, data, length);
  // After a short read the rest is zeroed, so the caller never sees stale memory. Of 100 bytes
  // with 60 read, bytes 60 to 99 are cleared; a failed read clears all 100.
  if (got < length) std::memset(data + (got > 0 ? got : 0), 0, length - (got > 0 ? got : 0));
  FS_CloseHandle(handle);
  return data;
}

uint8_t* FS_LoadToHunk(const char* name) { return COM_LoadFile(name, TLoadMode::Hunk); }

uint8_t* FS_LoadToTemp(const char* name) { return COM_LoadFile(name, TLoadMode::Temp); }

uint8_t* FS_LoadToBuffer(const char* name, uint8_t* buffer, int size) {
  return COM_LoadFile(name, TLoadMode::Buffer, buffer, size);
}

// --- writing --------------------------------------------------------------------

bool COM_WriteFile(const char* name, const void* data, int length) {
  char path[FS_PATHSIZE];
  if (!FS_GamePath(name, path, sizeof(path))) return false;
  Sys_Print("COM_WriteFile: %s\n", path);
  int handle = Sys_OpenForWrite(path);
  Sys_WriteFile(handle, data, length);
  Sys_CloseFile(handle);
  return true;
}

bool FS_MakePath(const char* name) {
  char path[FS_PATHSIZE];
  if (!FS_GamePath(name, path, sizeof(path))) return false;
  MakeDirectories(path);
  return true;
}

void FS_CopyToCache(const char* source, const char* destination) {
  int in = -1;
  int remaining = Sys_OpenForRead(source, &in);
  if (in == -1) return;
  // Only after the source has opened, so a missing source leaves no empty folders in the cache.
  MakeDirectories(destination);
  int out = Sys_OpenForWrite(destination);
  uint8_t piece[4096];
  while (remaining > 0) {
    // Copies in pieces of at most 4096 bytes: 10000 bytes go as 4096, 4096 and 1808.
    int count = remaining < static_cast<int>(sizeof(piece)) ? remaining : static_cast<int>(sizeof(piece));
    int got = Sys_ReadFile(in, piece, count);
    // Ends the loop when the source gives less than its stated length; remaining would otherwise
    // never reach 0.
    if (got <= 0) break;
    Sys_WriteFile(out, piece, got);
    remaining -= got;
  }
  Sys_CloseFile(in);
  Sys_CloseFile(out);
}
