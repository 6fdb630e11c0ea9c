// Saved games: the `save` and `load` commands and the saved-game text file
// (version, comment, spawn parameters, skill, map, time, light styles, the
// globals block and one block per edict).
#include <cstring>
#include <string>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "kovradef.h"
#include "progs.h"
#include "savegame.h"
#include "server.h"
#include "sys.h"
#include "world.h"
#include "zone.h"

namespace {

bool FromClientOrigin() { return cmd_origin == CMD_FROM_CLIENT; }

constexpr int COMMENT_CHARS = 39;   // SAVEGAME_COMMENT_LENGTH
constexpr int KILLS_COLUMN = 22;

// The saved game to read: "%s/%s" of the game directory and the name, with
// ".sav" unless the name has an extension; false (with the message) when the
// name is refused.
bool SavePath(const char* name, char* path, size_t size) {
  if (Str_Find(name, "..")) {
    Con_Write("Relative pathnames are not allowed.\n");
    return false;
  }
  char file[FS_PATHSIZE];
  Str_Copy(file, name);
  COM_AddExtension(file, sizeof file, ".sav");
  return FS_GamePath(file, path, size);
}

// The whole file, up to SAVEGAME_MAXBYTES; false with the reason.
bool ReadWholeFile(const char* path, std::string& text, std::string& error) {
  int file = File_Open(path, "rb");
  if (file < 0) {
    error = "ERROR: couldn't open.";
    return false;
  }
  char chunk[65536];
  for (size_t n; (n = File_Read(chunk, 1, sizeof chunk, file)) > 0;) {
    if (text.size() + n > static_cast<size_t>(SAVEGAME_MAXBYTES)) {
      File_Close(&file);
      error = "Couldn't load " + std::string(path) + ": larger than " + std::to_string(SAVEGAME_MAXBYTES >> 20) +
              " MiB, so no saved game";
      return false;
    }
    text.append(chunk, n);
  }
  File_Close(&file);
  return true;
}

// The saved edicts in place of the spawned ones; the spawn's entities beyond
// them are released.
bool StoreEdicts(const TSaveGame& save, std::string& error) {
  const int spawned = sv.num_edicts;
  const int count = static_cast<int>(save.edicts.size());
  for (int n = 0; n < count; n++) {
    edict* e = EDICT_NUM(n);
    SV_UnlinkEntity(e);  // the spawn's own entity in this slot must not stay in the world
    std::memset(ED_Fields(e), 0, static_cast<size_t>(pr_edict_size) - sizeof(edict));
    e->free = save.edicts[n].pairs.empty();
    if (!SaveGame_StoreBlock(save.edicts[n], false, ED_Fields(e), error)) return false;
  }
  for (int n = count; n < spawned; n++) ED_Release(EDICT_NUM(n));
  sv.num_edicts = count;
  for (int n = 0; n < count; n++)
    if (!EDICT_NUM(n)->free) SV_LinkEntity(EDICT_NUM(n), false);
  return true;
}

}  // namespace

void Host_SaveComment(char* text) {
  std::memset(text, ' ', COMMENT_CHARS);
  const char* title = cl.levelname;
  for (int i = 0; i < COMMENT_CHARS && title[i]; i++)
    text[i] = static_cast<unsigned char>(title[i]) < ' ' ? '_' : title[i];
  char kills[64];
  Str_Format(kills, sizeof kills, "kills:%3d/%3d", cl.stats[ST_MONSTERS], cl.stats[ST_TOTALMONSTERS]);
  // Cut at the comment's end whatever the figures.
  for (int i = 0; kills[i] && KILLS_COLUMN + i < COMMENT_CHARS; i++) text[KILLS_COLUMN + i] = kills[i];
  for (int i = 0; i < COMMENT_CHARS; i++)
    if (text[i] == ' ') text[i] = '_';
  text[COMMENT_CHARS] = 0;
}

void Host_Savegame_f() {
  if (FromClientOrigin()) return;
  if (!sv.active) {
    Con_Write("Not playing a local game.\n");
    return;
  }
  if (cl.intermission) {
    Con_Write("Can't save in intermission.\n");
    return;
  }
  if (svs.maxclients != 1) {
    Con_Write("Can't save multiplayer games.\n");
    return;
  }
  if (Cmd_ArgCount() != 2) {
    Con_Write("save <savename> : save a game\n");
    return;
  }
  if (Str_Find(Cmd_ArgText(1), "..")) {
    Con_Write("Relative pathnames are not allowed.\n");
    return;
  }
  for (int i = 0; i < svs.maxclients; i++)
    if (svs.clients[i].active && E_Float(svs.clients[i].entity, fld_health) <= 0) {
      Con_Write("Can't savegame with a dead player\n");
      return;
    }
  char name[FS_PATHSIZE], path[FS_PATHSIZE];
  if (!FS_CheckWriteName(Cmd_ArgText(1), ".sav", name, sizeof name) || !FS_GamePath(name, path, sizeof path)) return;
  Con_Write("Saving game to %s...\n", path);
  int file = Text_OpenReplace(path);
  if (file < 0) {
    Con_Write("ERROR: couldn't open.\n");
    return;
  }
  char comment[COMMENT_CHARS + 1];
  TSaveGame save;
  Host_SaveComment(comment);
  save.comment = comment;
  std::memcpy(save.spawn_parms, svs.clients[0].spawn_parms, sizeof save.spawn_parms);
  save.skill = static_cast<float>(sv_currentskill);
  save.map = sv.name;
  save.time = sv.time;
  for (int i = 0; i < MAX_LIGHTSTYLES; i++) save.lightstyles[i] = sv.lightstyles[i] ? sv.lightstyles[i] : "m";
  SaveGame_WriteHeader(file, save);
  ED_WriteGlobalsText(file);
  for (int i = 0; i < sv.num_edicts; i++) ED_WriteText(file, EDICT_NUM(i));
  if (!Text_Finish(&file)) {
    Con_Write("ERROR: couldn't write %s; the game saved there before is kept.\n", path);
    return;
  }
  Con_Write("done.\n");
}

// The file is read whole and checked before the running game is touched: a
// damaged one is refused with the line that is wrong, and the game (or the
// console) goes on as it was.
void Host_Loadgame_f() {
  if (FromClientOrigin()) return;
  if (Cmd_ArgCount() != 2) {
    Con_Write("load <savename> : load a game\n");
    return;
  }
  cls.demonum = -1;
  char path[FS_PATHSIZE];
  if (!SavePath(Cmd_ArgText(1), path, sizeof path)) return;
  Con_Write("Loading game from %s...\n", path);
  std::string text, error;
  if (!ReadWholeFile(path, text, error)) {
    Con_Write("%s\n", error.c_str());
    return;
  }
  TSaveGame save;
  // The running game's program is the one the spawn loads again.
  if (!SaveGame_Parse(text, save, error) || (sv.active && !SaveGame_CheckBlocks(save, error))) {
    Con_Write("Couldn't load %s: %s\n", path, error.c_str());
    return;
  }
  text = std::string();
  Cvar_SetNumber("skill", static_cast<float>(Math_Round(save.skill + 0.1)));
  CL_DropConnection();
  SV_SpawnMap(save.map.c_str());
  if (!sv.active) {
    Con_Write("Couldn't load map\n");
    return;
  }
  sv.paused = true;
  sv.loadgame = true;
  for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
    const std::string& style = save.lightstyles[i];
    char* copy = static_cast<char*>(Hunk_Alloc(static_cast<int>(style.size()) + 1, "lightstyle"));
    std::memcpy(copy, style.c_str(), style.size() + 1);
    sv.lightstyles[i] = copy;
  }
  // The file was checked against this program already when a game ran.
  if (!SaveGame_StoreBlock(save.globals, true, pr_globals, error) || !StoreEdicts(save, error)) {
    // No half-loaded game stays behind.
    Con_Write("Couldn't load %s: %s\n", path, error.c_str());
    Host_ShutdownServer(false);
    return;
  }
  sv.time = save.time;
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) svs.clients[0].spawn_parms[i] = save.spawn_parms[i];
  if (!sys_dedicated) {
    CL_EstablishConnection("local");
    Cmd_RunLine("reconnect", CMD_FROM_BUFFER);
  }
}
