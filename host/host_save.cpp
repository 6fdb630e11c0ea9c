// Saved games: the `save` and `load` commands and the saved-game text file
// (version, comment, spawn parameters, skill, map, time, light styles, the
// globals block and one block per edict).
#include <cstring>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "kovradef.h"
#include "progs.h"
#include "server.h"
#include "sys.h"
#include "world.h"
#include "zone.h"

namespace {

bool FromClientOrigin() { return cmd_origin == CMD_FROM_CLIENT; }

constexpr int COMMENT_CHARS = 39;   // SAVEGAME_COMMENT_LENGTH
constexpr int KILLS_COLUMN = 22;
constexpr int BLOCK_LIMIT = 32768;  // one brace block of the saved game, with terminator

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

// Reads one brace block of the rest of the file into block: characters up to
// and including the "}" that closes it (one inside quotes belongs to a value),
// a zero character or the end. False at the end of the file with nothing read.
bool ReadBlock(int file, char* block) {
  int length = 0;
  bool quoted = false;
  for (;;) {
    const int c = Text_ReadChar(file);
    if (c == -1 || c == 0) break;
    if (length == BLOCK_LIMIT - 1) Sys_Fatal("Loadgame buffer overflow");
    block[length++] = static_cast<char>(c);
    if (c == '"') quoted = !quoted;
    if (c == '\n') quoted = false;  // a value never spans lines
    if (c == '}' && !quoted) break;
  }
  block[length] = 0;
  return length > 0;
}

// A light style's pattern as one line: characters below 32 are left out.
const char* LineSafe(const char* text) {
  static char line[FS_PATHSIZE];
  int n = 0;
  for (const char* p = text; *p && n < FS_PATHSIZE - 1; p++)
    if (static_cast<unsigned char>(*p) >= ' ') line[n++] = *p;
  line[n] = 0;
  return line;
}

void ReadLine(int file, char* out, size_t size) {
  if (!Text_ReadLine(file, out, size)) out[0] = 0;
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
  int file = Text_Open(path, "w");
  if (file < 0) {
    Con_Write("ERROR: couldn't open.\n");
    return;
  }
  Text_Print(file, "%d\n", SAVEGAME_VERSION);
  char comment[COMMENT_CHARS + 1];
  Host_SaveComment(comment);
  Text_Print(file, "%s\n", comment);
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) Text_Print(file, "%f\n", svs.clients[0].spawn_parms[i]);
  Text_Print(file, "%d\n", sv_currentskill);
  Text_Print(file, "%s\n", sv.name);
  Text_Print(file, "%f\n", sv.time);
  for (int i = 0; i < MAX_LIGHTSTYLES; i++)
    Text_Print(file, "%s\n", sv.lightstyles[i] ? LineSafe(sv.lightstyles[i]) : "m");
  ED_WriteGlobalsText(file);
  for (int i = 0; i < sv.num_edicts; i++) ED_WriteText(file, EDICT_NUM(i));
  Text_Close(&file);
  Con_Write("done.\n");
}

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
  int file = Text_Open(path, "r");
  if (file < 0) {
    Con_Write("ERROR: couldn't open.\n");
    return;
  }
  const int version = Text_ReadInt(file);
  if (version != SAVEGAME_VERSION) {
    Text_Close(&file);
    Con_Write("Savegame is version %d, not %d\n", version, SAVEGAME_VERSION);
    return;
  }
  char line[FS_PATHSIZE];
  ReadLine(file, line, sizeof line);  // the comment
  float spawn_parms[NUM_SPAWN_PARMS];
  for (float& parm : spawn_parms) parm = Text_ReadFloat(file);
  const float skillvalue = Text_ReadFloat(file);
  Cvar_SetNumber("skill", static_cast<float>(Math_Round(skillvalue + 0.1)));
  char mapname[sizeof sv.name];
  ReadLine(file, mapname, sizeof mapname);
  const float time = Text_ReadFloat(file);

  if (!FS_IsSafeName(mapname) || Str_HasChar(mapname, '/')) {
    Text_Close(&file);
    Con_Write("Refused map name \"%s\" in the saved game\n", mapname);
    return;
  }
  CL_DropConnection();
  SV_SpawnMap(mapname);
  if (!sv.active) {
    Text_Close(&file);
    Con_Write("Couldn't load map\n");
    return;
  }
  sv.paused = true;
  sv.loadgame = true;

  for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
    ReadLine(file, line, sizeof line);
    char* copy = static_cast<char*>(Hunk_Alloc(Str_Length(line) + 1, "lightstyle"));
    Str_Copy(copy, line, Str_Length(line) + 1);
    sv.lightstyles[i] = copy;
  }

  std::vector<char> block(BLOCK_LIMIT);
  int entnum = -1;  // the globals come first
  while (ReadBlock(file, block.data())) {
    const char* start = COM_NextToken(block.data());
    if (!start) break;
    if (Str_Compare(com_tokentext, "{") != 0) Sys_Fatal("First token isn't a brace");
    if (entnum == -1) {
      ED_ParseGlobals(start);
    } else {
      if (entnum >= sv.max_edicts) {
        Con_Write("Savegame holds more than %d edicts; the rest is left out\n", sv.max_edicts);
        break;
      }
      edict* e = EDICT_NUM(entnum);
      SV_UnlinkEntity(e);  // the spawn's own entity in this slot must not stay in the world
      std::memset(ED_Fields(e), 0, static_cast<size_t>(pr_edict_size) - sizeof(edict));
      e->free = false;
      if (entnum >= sv.num_edicts) sv.num_edicts = entnum + 1;
      ED_ParseEdict(start, e);
      if (!e->free) SV_LinkEntity(e, false);
    }
    entnum++;
  }
  // Entities the spawn made beyond the saved ones are gone from the world too.
  const int spawned = sv.num_edicts;
  if (entnum > 0) {
    for (int n = entnum; n < spawned; n++) ED_Release(EDICT_NUM(n));
    sv.num_edicts = entnum;
  }
  sv.time = time;
  Text_Close(&file);

  for (int i = 0; i < NUM_SPAWN_PARMS; i++) svs.clients[0].spawn_parms[i] = spawn_parms[i];
  if (!sys_dedicated) {
    CL_EstablishConnection("local");
    Cmd_RunLine("reconnect", CMD_FROM_BUFFER);
  }
}
