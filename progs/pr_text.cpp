// The text forms of edicts and globals: map entity text, saved-game blocks,
// the console dump and the value texts.
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "pr_local.h"
#include "sys.h"

namespace {

// Converts edicts and globals between their cells and text in both directions. Writers pass over
// the definitions and turn each value into text, loosely for the console and exactly for saved
// games. Readers take tokens from com_tokentext, look the key up among the definitions and store
// the value by its type. Syntax errors travel as a TTextFatal exception, which the public entry
// points turn into a fatal exit or an error text. ED_LoadFromFile drives the map side: it parses
// each block into an edict, filters it by game mode, and runs its spawn function. All of this
// needs a loaded program, as names, types and sizes come from its tables.
constexpr int kValueTextSize = 1024;

const char* DefName(const TDef* d) { return pr_strings + d->name; }

// The edict number of an entity value, or -1 when it names none.
int EdictNumberOf(int32_t v) {
  // An entity value is the edict number times the edict size. With a size of 424, 848 is edict 2
  // and 850 is none. The size is tested first, since it is zero before a program is loaded and
  // would divide by zero.
  if (pr_edict_size <= 0 || v < 0 || v % pr_edict_size != 0 || v / pr_edict_size >= sv.max_edicts) return -1;
  return v / pr_edict_size;
}

const char* FunctionName(int32_t index) {
  // A function value read from a cell can be anything, so it is tested before it indexes the
  // table.
  if (index < 0 || index >= pr_header.numfunctions) return nullptr;
  return pr_strings + pr_functions[index].name;
}

const char* FieldName(int32_t cell) {
  TDef* d = ED_FieldAtCell(cell);
  return d ? DefName(d) : nullptr;
}

// Vector components ("velocity_x") are written with their vector: the only
// names skipped in dumps and saved games. A name must have two characters
// before its second-to-last one is looked at.
bool IsComponentName(const char* name) {
  size_t n = std::strlen(name);
  return n >= 2 && name[n - 2] == '_' && (name[n - 1] == 'x' || name[n - 1] == 'y' || name[n - 1] == 'z');
}

bool AllZero(const TCell* cells, int type) {
  // Compares the bits, not the numbers, so a float of -0.0 counts as set.
  for (int i = 0; i < pr_typesize[type]; ++i)
    if (cells[i].i != 0) return false;
  return true;
}

// The field definitions that dumps and saved games show for e, with their cells.
template <typename Visit>
void ForShownFields(edict* e, Visit visit) {
  // Starts at 1, so the first definition is left out of dumps and saved games.
  for (int i = 1; i < pr_header.numfielddefs; ++i) {
    TDef* d = &pr_fielddefs[i];
    const char* name = DefName(d);
    if (IsComponentName(name)) continue;
    int type = d->type & DEF_TYPEMASK;
    TCell* cells = ED_Fields(e) + d->cell;
    // Leaving out zeros loses nothing on reading, because ParseEdictBlock clears the fields of
    // every edict but the first before it fills them.
    if (AllZero(cells, type)) continue;
    visit(name, type, cells);
  }
}

// A syntax error of entity text; fatal for the engine, reported by the
// checked entry points.
struct TTextFatal {
  char message[256];
};

[[noreturn]] void TextFatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void TextFatal(const char* fmt, ...) {
  TTextFatal fatal;
  va_list args;
  va_start(args, fmt);
  Str_FormatV(fatal.message, sizeof fatal.message, fmt, args);
  va_end(args);
  // Thrown rather than handled here, so that one parser can serve both the fatal and the checked
  // entry points.
  throw fatal;
}

// Reads the next key or value token; the end of the text is fatal.
const char* NextPairToken(const char* text) {
  // The token itself lands in com_tokentext; the returned pointer is where the next read goes on.
  text = COM_NextToken(text);
  if (!text) TextFatal("ED_ParseEntity: %s", "EOF without closing brace");
  return text;
}

// Stores a value's text into cells by the definition's type; false on failure.
bool ParseKeyValue(TCell* base, const TDef* def, const char* value) {
  TCell* d = base + def->cell;
  switch (def->type & DEF_TYPEMASK) {
    case ev_string:
      // The token buffer is reused by the next read, so the cell must name a copy. ED_NewString
      // also turns written escapes back into characters.
      d->i = PR_SetEngineString(ED_NewString(value));
      return true;
    case ev_float:
      d->f = Str_ToFloat(value);
      return true;
    case ev_vector: {
      // Three numbers at single spaces; missing ones are 0.
      const char* p = value;
      for (int i = 0; i < 3; ++i) {
        // Once no space is left, p is null and the remaining numbers become 0: "10 20" gives 10,
        // 20, 0.
        d[i].f = p ? Str_ToFloat(p) : 0.0f;
        if (p) {
          p = std::strchr(p, ' ');
          if (p) ++p;
        }
      }
      return true;
    }
    case ev_entity: {
      int n = Str_ToInt(value);
      // The number is tested before EDICT_NUM is asked for the edict. A bad one ends the parse by
      // exception instead of returning false.
      if (n < 0 || n >= sv.max_edicts) TextFatal("EDICT_NUM: bad number %d", n);
      d->i = EDICT_TO_PROG(EDICT_NUM(n));
      return true;
    }
    case ev_field: {
      TDef* field = ED_FieldByName(value);
      if (!field) {
        Con_Write("Can't find field %s\n", value);
        return false;
      }
      d->i = field->cell;  // the field's own cell index, which is the field value
      return true;
    }
    case ev_function: {
      TFunction* f = ED_FunctionByName(value);
      if (!f) {
        Con_Write("Can't find function %s\n", value);
        return false;
      }
      // The cell holds the function's index in the table, not its address.
      d->i = static_cast<int32_t>(f - pr_functions);
      return true;
    }
    default:
      // Other types are accepted but nothing is stored, so the cell keeps what it had.
      return true;
  }
}

// A value as saved-game text. Numbers are written in full, so that each
// reads back as the same float. Strings are written so the entity text
// parser reads the same text back: a backslash doubles, a line end becomes
// "\n", and a double quote (which would end the value) becomes a single quote.
const char* SavedValueText(int type, const TCell* cells) {
  // The result stays valid only until the next call. The buffer is twice the plain size because
  // escaping can double each character: 1023 characters become at most 2046, plus the ending zero.
  static char text[2 * kValueTextSize];
  switch (type & DEF_TYPEMASK) {
    case ev_float:
      Str_FloatText(text, sizeof text, cells[0].f);
      return text;
    case ev_vector: {
      size_t n = 0;
      for (int i = 0; i < 3; ++i) {
        if (i > 0) text[n++] = ' ';
        n += static_cast<size_t>(Str_FloatText(text + n, sizeof text - n, cells[i].f));
      }
      return text;
    }
    case ev_string:
      break;
    default:
      return PR_ValueTextPlain(type, cells);
  }
  // Only strings get this far. The plain text is in a separate buffer, so it can be read while
  // this one is filled.
  const char* plain = PR_ValueTextPlain(type, cells);
  size_t n = 0;
  // Each turn may write two characters, and the loop keeps room for both and the ending zero.
  for (const char* p = plain; *p && n + 2 < sizeof text; ++p) {
    if (*p == '\\' || *p == '\n') {
      text[n++] = '\\';
      text[n++] = *p == '\n' ? 'n' : '\\';
    } else {
      text[n++] = *p == '"' ? '\'' : *p;
    }
  }
  text[n] = 0;
  return text;
}

// The whole text as an edict number below MAX_EDICTS; false for anything else.
bool EdictNumberText(const char* text, int& out) {
  const char* end = text + std::strlen(text);
  int n = -1;
  const auto result = std::from_chars(text, end, n);
  // The number must use up the whole text: "12" passes, while "12a", "-1" and an empty text are
  // refused.
  if (result.ec != std::errc() || result.ptr != end || n < 0 || n >= MAX_EDICTS) return false;
  out = n;
  return true;
}

// A vector's text: three numbers at single spaces.
bool VectorText(const char* text, float out[3]) {
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    // The first two numbers end at a space, and the third takes all that is left. For "1 2 3" the
    // pieces are "1", "2" and "3"; "1 2" fails because no second space is found.
    const size_t space = i < 2 ? rest.find(' ') : rest.size();
    if (space == std::string_view::npos || !Str_ParseReal(rest.substr(0, space), out[i])) return false;
    rest.remove_prefix(i < 2 ? space + 1 : space);
  }
  return true;
}

}  // namespace

const char* PR_ValueText(int type, const TCell* v) {
  // One buffer serves all calls, so a caller must use or copy the text before asking for another.
  static char text[kValueTextSize];
  switch (type & DEF_TYPEMASK) {
    case ev_string: {
      // Uses the lookup that gives null, so a dump can show a bad string cell without raising a
      // run error.
      const char* s = PR_StringOrNull(v->i);
      if (s) Str_Copy(text, s);
      else Str_Format(text, sizeof text, "bad string %d", v->i);
      break;
    }
    case ev_entity: {
      int n = EdictNumberOf(v->i);
      if (n >= 0) Str_Format(text, sizeof text, "entity %d", n);
      else Str_Format(text, sizeof text, "bad entity %d", v->i);
      break;
    }
    case ev_function: {
      const char* name = FunctionName(v->i);
      if (name) Str_Format(text, sizeof text, "%s()", name);
      else Str_Format(text, sizeof text, "bad function %d", v->i);
      break;
    }
    case ev_field: {
      const char* name = FieldName(v->i);
      Str_Format(text, sizeof text, ".%s", name ? name : "???");
      break;
    }
    case ev_void:
      Str_Copy(text, "void");
      break;
    case ev_float:
      Str_Format(text, sizeof text, "%5.1f", v->f);
      break;
    case ev_vector:
      Str_Format(text, sizeof text, "'%5.1f %5.1f %5.1f'", v[0].f, v[1].f, v[2].f);
      break;
    case ev_pointer:
      Str_Copy(text, "pointer");
      break;
    default:
      Str_Format(text, sizeof text, "bad type %d", type);
      break;
  }
  return text;
}

const char* PR_ValueTextPlain(int type, const TCell* v) {
  // Has its own buffer, so a text from PR_ValueText survives a call to this function.
  static char text[kValueTextSize];
  switch (type & DEF_TYPEMASK) {
    case ev_string: {
      const char* s = PR_StringOrNull(v->i);
      Str_Copy(text, s ? s : "");
      break;
    }
    case ev_entity:
      // A value that names no edict is written as 0, which reads back as the first edict.
      Str_Format(text, sizeof text, "%d", EdictNumberOf(v->i) >= 0 ? EdictNumberOf(v->i) : 0);
      break;
    case ev_function: {
      const char* name = FunctionName(v->i);
      Str_Copy(text, name ? name : "");
      break;
    }
    case ev_field: {
      const char* name = FieldName(v->i);
      Str_Copy(text, name ? name : "");
      break;
    }
    case ev_void:
      Str_Copy(text, "void");
      break;
    case ev_float:
      Str_Format(text, sizeof text, "%f", v->f);
      break;
    case ev_vector:
      Str_Format(text, sizeof text, "%f %f %f", v[0].f, v[1].f, v[2].f);
      break;
    default:
      Str_Format(text, sizeof text, "bad type %d", type);
      break;
  }
  return text;
}

void ED_Dump(edict* e) {
  // The fields of a free edict are not shown, only its state.
  if (e->free) {
    Con_Write("FREE\n");
    return;
  }
  Con_Write("\nEDICT %d:\n", NUM_FOR_EDICT(e));
  ForShownFields(e, [](const char* name, int type, const TCell* cells) {
    char line[kValueTextSize + 32];
    Str_Format(line, sizeof line, "%-15s%s\n", name, PR_ValueText(type, cells));
    Con_Write("%s", line);
  });
}

void ED_DumpAll() {
  Con_Write("%d entities\n", sv.num_edicts);
  for (int i = 0; i < sv.num_edicts; ++i) ED_Dump(EDICT_NUM(i));
}

void ED_WriteText(int file, edict* e) {
  Text_Print(file, "{\n");
  // A free edict is written as an empty pair of braces. On reading, a block without data marks its
  // edict free again, so the order of blocks can keep standing for the edict numbers.
  if (!e->free) {
    ForShownFields(e, [file](const char* name, int type, const TCell* cells) {
      Text_Print(file, "\"%s\" ", name);
      Text_Print(file, "\"%s\"\n", SavedValueText(type, cells));
    });
  }
  Text_Print(file, "}\n");
}

void ED_WriteGlobalsText(int file) {
  Text_Print(file, "{\n");
  for (int i = 0; i < pr_header.numglobaldefs; ++i) {
    const TDef* d = &pr_globaldefs[i];
    // Only globals whose definition carries the save flag are written, and of those only the three
    // types tested below.
    if (!(d->type & DEF_SAVEGLOBAL)) continue;
    int type = d->type & DEF_TYPEMASK;
    if (type != ev_string && type != ev_float && type != ev_entity) continue;
    Text_Print(file, "\"%s\" ", DefName(d));
    Text_Print(file, "\"%s\"\n", SavedValueText(type, &pr_globals[d->cell]));
  }
  Text_Print(file, "}\n");
}

namespace {

// A key that is no field is reported once the whole block is read, so the
// message can name the entity's class and position wherever they stand.
void ReportUnknownKeys(edict* e, const std::vector<std::string>& unknown) {
  if (unknown.empty()) return;
  // Cell 0 means that no class name was set, so the name is left out of the message.
  const int cls = E_Int(e, fld_class_name);
  const char* classname = cls ? PR_StringOrNull(cls) : nullptr;
  const float* at = E_Vector(e, fld_position);
  char where[COM_TOKENSIZE + 64];
  Str_Format(where, sizeof where, "%s%sat '%.0f %.0f %.0f'", classname ? classname : "", classname ? " " : "", at[0],
             at[1], at[2]);
  for (const std::string& key : unknown)
    Con_Write("entity %d (%s): '%s' is not a field\n", NUM_FOR_EDICT(e), where, key.c_str());
}

const char* ParseEdictBlock(const char* text, edict* e) {
  // Set by any pair, even one whose key is skipped or unknown. Only a block with no pairs at all
  // frees the edict.
  bool hasData = false;
  std::vector<std::string> unknown;
  // Values left from an earlier use of the edict must not show through where the text has no key.
  // The first edict is not cleared and keeps its fields. The edict's own header lies before the
  // fields and is not touched.
  if (e != sv.edicts) std::memset(ED_Fields(e), 0, static_cast<size_t>(pr_header.entityfields) * 4);
  for (;;) {
    text = NextPairToken(text);
    if (com_tokentext[0] == '}' && com_tokentext[1] == 0) break;
    char key[256];
    bool angle = false;
    // A single angle is the middle number of the angles vector: "angle" with "90" is stored as
    // angles "0 90 0".
    if (std::strcmp(com_tokentext, "angle") == 0) {
      Str_Copy(key, "angles");
      angle = true;
    } else if (std::strcmp(com_tokentext, "light") == 0) {
      Str_Copy(key, "light_lev");
    } else {
      Str_Copy(key, com_tokentext);
    }
    // Spaces at the end of a key are dropped, as the field lookup would otherwise get a different
    // name.
    for (size_t n = std::strlen(key); n > 0 && key[n - 1] == ' '; --n) key[n - 1] = 0;
    text = NextPairToken(text);
    // A value that begins with a closing brace is taken as a missing value and ends the parse.
    if (com_tokentext[0] == '}') TextFatal("ED_ParseEntity: %s", "closing brace without data");
    hasData = true;
    // Tested after the value has been read, so that a skipped key does not leave its value to be
    // taken for the next key.
    if (key[0] == '_') continue;
    TDef* def = ED_FieldByName(key);
    if (!def) {
      unknown.emplace_back(key);
      continue;
    }
    char value[COM_TOKENSIZE + 8];
    if (angle) Str_Format(value, sizeof value, "0 %s 0", com_tokentext);
    else Str_Copy(value, com_tokentext);
    // A field or function name that cannot be found is a host error. It is not the exception type
    // caught by the entry points below.
    if (!ParseKeyValue(ED_Fields(e), def, value)) Host_Error("ED_ParseEdict: parse error");
  }
  if (!hasData) e->free = true;
  // Runs after the whole block, since class name and position may come later than the unknown key.
  ReportUnknownKeys(e, unknown);
  return text;
}

const char* ParseGlobalsBlock(const char* text) {
  for (;;) {
    text = NextPairToken(text);
    if (com_tokentext[0] == '}' && com_tokentext[1] == 0) break;
    char key[256];
    Str_Copy(key, com_tokentext);
    text = NextPairToken(text);
    if (com_tokentext[0] == '}') TextFatal("ED_ParseEntity: %s", "closing brace without data");
    TDef* def = ED_GlobalByName(key);
    if (!def) {
      Con_Write("'%s' is not a global\n", key);
      // The value was already read, so the loop goes on at the next key.
      continue;
    }
    if (!ParseKeyValue(pr_globals, def, com_tokentext)) Host_Error("ED_ParseGlobals: parse error");
  }
  return text;
}

}  // namespace

const char* ED_ParseEdict(const char* text, edict* e) {
  // Turns the parser's exception into a fatal exit, so it does not travel on to the callers.
  try {
    return ParseEdictBlock(text, e);
  } catch (const TTextFatal& fatal) {
    Sys_Fatal("%s", fatal.message);
  }
}

void ED_ParseGlobals(const char* text) {
  try {
    ParseGlobalsBlock(text);
  } catch (const TTextFatal& fatal) {
    Sys_Fatal("%s", fatal.message);
  }
}

const char* ED_ParseEdictChecked(const char* text, edict* e, char* error, int size) {
  try {
    // On a syntax error the result is null and the message is in the caller's buffer. Cells stored
    // before the error are not put back.
    return ParseEdictBlock(text, e);
  } catch (const TTextFatal& fatal) {
    Str_Copy(error, fatal.message, static_cast<size_t>(size));
    return nullptr;
  }
}

const char* ED_ParseGlobalsChecked(const char* text, char* error, int size) {
  try {
    return ParseGlobalsBlock(text);
  } catch (const TTextFatal& fatal) {
    Str_Copy(error, fatal.message, static_cast<size_t>(size));
    return nullptr;
  }
}

// Reads one saved pair strictly: a bad number, vector or edict gives an error text instead of a
// default value. With a null base it only checks the pair and stores nothing, so a save can be
// tested before it is applied.
bool ED_ReadSavedPair(bool global, const char* key, const char* value, TCell* base, char* error, size_t size) {
  const TDef* def = global ? ED_GlobalByName(key) : ED_FieldByName(key);
  auto fail = [&](const char* why) {
    // Key and value are cut to 40 characters each, so a long one cannot crowd out the rest of the
    // message.
    Str_Format(error, size, "\"%.40s\" %s \"%.40s\"", key, why, value);
    return false;
  };
  if (!def) {
    Str_Format(error, size, "\"%.40s\" is not a %s", key, global ? "global" : "field");
    return false;
  }
  TCell* d = base ? base + def->cell : nullptr;
  switch (def->type & DEF_TYPEMASK) {
    case ev_string:
      // The hunk copy is made only when there is a cell to hold it, so a checking pass uses no
      // string memory.
      if (d) d->i = PR_SetEngineString(ED_NewString(value));
      return true;
    case ev_float: {
      float f;
      if (!Str_ParseReal(value, f)) return fail("has a bad number:");
      if (d) d->f = f;
      return true;
    }
    case ev_vector: {
      float v[3];
      if (!VectorText(value, v)) return fail("needs three numbers, not");
      if (d) d[0].f = v[0], d[1].f = v[1], d[2].f = v[2];
      return true;
    }
    case ev_entity: {
      int n;
      if (!EdictNumberText(value, n)) return fail("has a bad edict number:");
      // Computed from the number alone, without asking for the edict itself.
      if (d) d->i = n * pr_edict_size;  // the entity value of edict n
      return true;
    }
    case ev_field: {
      const TDef* field = ED_FieldByName(value);
      if (!field) return fail("names no field:");
      if (d) d->i = field->cell;
      return true;
    }
    case ev_function: {
      const TFunction* f = ED_FunctionByName(value);
      if (!f) return fail("names no function:");
      if (d) d->i = static_cast<int32_t>(f - pr_functions);
      return true;
    }
    default:
      return true;  // void and pointer values are not kept
  }
}

void ED_LoadFromFile(const char* text) {
  // The program's time global is set before the first spawn function runs, since those may read
  // it.
  G_Float(glob_time) = static_cast<float>(sv.time);
  int inhibited = 0;
  int monstersgone = 0;  // monsters a deathmatch game leaves out
  const float deathmatch = Cvar_GetValue("deathmatch");
  edict* e = nullptr;
  for (;;) {
    text = COM_NextToken(text);
    if (!text) break;
    if (std::strcmp(com_tokentext, "{") != 0) Sys_Fatal("ED_LoadFromFile: found %s when expecting {", com_tokentext);
    // The first block fills edict 0, which already has its place; each later one gets a newly
    // allocated edict.
    e = e ? ED_Alloc() : EDICT_NUM(0);
    text = ED_ParseEdict(text, e);

    // Flags are stored as a float like other numbers, so they are rounded to an integer before
    // bits are tested.
    int flags = Math_Round(E_Float(e, fld_spawn_flags));
    bool inhibit;
    if (Cvar_GetValue("deathmatch") != 0) {
      inhibit = (flags & SPAWNFLAG_NOT_DEATHMATCH) != 0;
    } else {
      int skill = Math_Round(Cvar_GetValue("skill"));
      // Each of the skills 0, 1 and 2 has its own flag: at skill 1 only SPAWNFLAG_NOT_MEDIUM
      // leaves an entity out. Other skill values leave out none.
      inhibit = (skill == 0 && (flags & SPAWNFLAG_NOT_EASY)) || (skill == 1 && (flags & SPAWNFLAG_NOT_MEDIUM)) ||
                (skill == 2 && (flags & SPAWNFLAG_NOT_HARD));
    }
    // Looked up before any release, as the monster count below still depends on it.
    const char* classname = E_Int(e, fld_class_name) ? PR_StringOrNull(E_Int(e, fld_class_name)) : nullptr;
    const bool monster = classname && std::strncmp(classname, "monster_", 8) == 0;
    if (inhibit) {
      ED_Release(e);
      ++inhibited;
      if (monster && deathmatch != 0) ++monstersgone;
      continue;
    }
    if (!classname) {
      Con_Write("No classname for:\n");
      ED_Dump(e);
      ED_Release(e);
      continue;
    }
    // The class name is also the name of the program function that sets the entity up.
    TFunction* spawn = ED_FunctionByName(classname);
    if (!spawn) {
      const float* at = E_Vector(e, fld_position);
      Con_Write("No spawn function for entity %d: %s at '%.0f %.0f %.0f'\n", NUM_FOR_EDICT(e), classname, at[0],
                at[1], at[2]);
      ED_Dump(e);
      ED_Release(e);
      continue;
    }
    // The spawn function finds its entity through the self global, so this must be set before the
    // call.
    G_Int(glob_self) = EDICT_TO_PROG(e);
    PR_ExecuteProgram(static_cast<int>(spawn - pr_functions));
    // A spawn function may remove its own entity, so the free mark is read after the call; such
    // monsters count as left out too.
    if (monster && deathmatch != 0 && e->free) ++monstersgone;
  }
  if (monstersgone > 0) Con_Write("deathmatch %d: %d monsters not spawned\n", Math_Round(deathmatch), monstersgone);
  Con_DevPrint("%d entities inhibited\n", inhibited);
}
