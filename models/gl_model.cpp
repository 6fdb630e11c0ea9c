// The known-model table: models by name, loaded on first use and told apart
// by their first bytes; the leaf under a point and the leaves visible from it.
#include <cstdarg>
#include <cstring>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "model_internal.h"
#include "sys.h"

// Hands out model records by name and fills them when first asked for. Mod_ForName finds or claims
// a record in mod_known, and Mod_Load reads the file unless its data is still there.
// Mod_LoadFromMemory picks a reader by the leading bytes and turns a refusal into an error text
// and an emptied record. The readers depend on loadmodel and loadname, which are set just before
// they run. After Mod_ForgetAll, brush and sprite records are read again on next use, and their
// slots may go to other names.
TModel mod_known[MAX_MOD_KNOWN];
int mod_numknown = 0;
TModel* loadmodel = nullptr;
char loadname[32];
TLightmapFormat gl_lightmap_format = LIGHTMAP_LUMINANCE;
char gl_texture_dir[32];

namespace {

TTexture notexture_record = [] {
  TTexture t{};
  std::strcpy(t.name, "notexture");
  t.width = t.height = 16;
  return t;
}();

// Do-nothing hooks, so mod_hooks can be called without a null test even when no renderer has
// filled it; a texture loaded through them gets number 0.
int NoTexture(const char*, int, int, const uint8_t*, bool, bool) { return 0; }
int NoExternalTexture(const char*, int, int, const uint8_t*, bool, bool, const uint8_t*) { return 0; }
void NoSkyTexture(TTexture*) {}
void NoWarpSplit(TSurface*) {}
void NoAliasMesh(TModel*, TAliasHeader*) {}
int NoFillColour() { return 0; }

TCvar gl_subdivide_size = {"gl_subdivide_size", "128", true};

// One set bit per leaf: the row for "everything is visible". The constructor fills it, so no load
// step has to.
struct TNoVis {
  uint8_t row[BSP_MAX_VISLEAFS / 8];
  TNoVis() { std::memset(row, 0xff, sizeof row); }
} mod_novis;
// Shared by all Mod_ExpandVis calls; each call overwrites the row the previous one returned.
uint8_t mod_decompressed[BSP_MAX_VISLEAFS / 8];

// Largest single allocation a model may ask for.
constexpr int64_t MAX_MODEL_ALLOC = int64_t(1) << 28;

}  // namespace

TTexture* r_notexture = &notexture_record;
TModelHooks mod_hooks = {NoTexture, NoExternalTexture, NoSkyTexture, NoWarpSplit, NoAliasMesh, NoFillColour};

// Leaves by throwing, so callers carry on as if the bad value cannot occur. The catch is in
// Mod_LoadFromMemory; a reader called from outside it would let the error escape.
void Mod_Refuse(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  Str_FormatV(text, sizeof text, fmt, ap);
  va_end(ap);
  throw TModelError{text};
}

void* Mod_Alloc(int64_t count, int64_t size) {
  // Dividing the limit avoids a product that could overflow. With 16-byte records the largest
  // count is 2^28 / 16 = 16777216, and anything accepted also fits the int below.
  if (count < 0 || size < 0 || (size > 0 && count > MAX_MODEL_ALLOC / size))
    Mod_Refuse("%s asks for too much memory (%lld records of %lld bytes)", loadmodel ? loadmodel->name : "model",
               static_cast<long long>(count), static_cast<long long>(size));
  int bytes = int(count * size);
  // A zero count still asks for one byte, so the hunk never gets an empty request.
  return Hunk_Alloc(bytes > 0 ? bytes : 1, loadname);
}

bool Mod_HasIdent(const uint8_t* buffer, int length, const char ident[4]) {
  return length >= 4 && std::memcmp(buffer, ident, 4) == 0;
}

void Mod_Initialize() {
  Cvar_RegisterVariable(gl_subdivide_size);
}

// Records keep their names and places, so a later lookup of the same name finds the same record
// unless its slot was reused meanwhile.
void Mod_ForgetAll() {
  for (int i = 0; i < mod_numknown; i++)
    if (mod_known[i].type != mod_alias) mod_known[i].needload = true;
}

namespace {

// A record the current level does not use: a brush or sprite model that the
// level change marked for reading again and that nothing has read since (or
// whose file was missing). Nothing keeps a pointer to it. Alias models stay:
// their cached data outlives the level.
bool Mod_IsSpare(const TModel& m) { return m.needload && m.type != mod_alias; }

}  // namespace

TModel* Mod_TryLookupName(const char* name) {
  if (!name || !name[0]) Sys_Fatal("Mod_ForName: NULL name");
  TModel* spare = nullptr;
  for (int i = 0; i < mod_numknown; i++) {
    if (std::strcmp(mod_known[i].name, name) == 0) return &mod_known[i];
    // Only the first spare is remembered, and the search goes on, since the name itself may still
    // stand further down.
    if (!spare && Mod_IsSpare(mod_known[i])) spare = &mod_known[i];
  }
  // Unused slots go first; a spare is overwritten only once the table is full. Until then a
  // forgotten model can be found again under its name.
  TModel* m = mod_numknown < MAX_MOD_KNOWN ? &mod_known[mod_numknown++] : spare;
  if (!m) return nullptr;
  *m = TModel{};
  Str_Copy(m->name, name, sizeof m->name);
  m->needload = true;
  return m;
}

TModel* Mod_LookupName(const char* name) {
  TModel* m = Mod_TryLookupName(name);
  if (!m) Sys_Fatal("mod_numknown = MAX_MOD_KNOWN");
  return m;
}

// Reads no file: it only looks up the cached data of an alias model already loaded. An unseen name
// still takes a record, because the lookup adds one.
void Mod_Touch(const char* name) {
  TModel* m = Mod_TryLookupName(name);
  if (m && !m->needload && m->type == mod_alias) Cache_Lookup(&m->cache);
}

void Mod_LoadBrushModel(TModel* model, const uint8_t* buffer, int length) {
  model->type = mod_brush;
  // A file under four bytes counts as version 0 and falls through to the refusal.
  int32_t version = length >= 4 ? LE_GetI32(buffer) : 0;
  if (version == BSP_VERSION_29) {
    Mod_LoadMap29(model, buffer, length);
  } else if (version == BSP_VERSION_30) {
    Mod_LoadMap30(model, buffer, length);
  } else if (length >= 5 && std::memcmp(buffer, "XBSP", 4) == 0 && buffer[4] == 46) {
    Mod_LoadXbspModel(model, buffer, length);
  } else {
    Mod_Refuse("Mod_LoadBrushModel: %s has wrong version number (%d should be %d)", model->name, version,
               BSP_VERSION_29);
  }
}

bool Mod_CheckMapHeader(const char* name, const uint8_t* header, int count, int filelength, std::string* why) {
  const int32_t version = count >= 4 ? LE_GetI32(header) : 0;
  if (count >= 5 && std::memcmp(header, "XBSP", 4) == 0 && header[4] == 46) {
    *why = COM_Format("%s is in the third map format, which has no tree or hulls to play in", name);
    return false;
  }
  if (version != BSP_VERSION_29 && version != BSP_VERSION_30) {
    *why = COM_Format("%s has wrong version number (%d should be %d)", name, version, BSP_VERSION_29);
    return false;
  }
  if (count < BSP_HEADER_SIZE || filelength < BSP_HEADER_SIZE) {
    *why = COM_Format("%s is too short for a map (%d bytes)", name, filelength);
    return false;
  }
  for (int i = 0; i < BSP_NUM_LUMPS; i++) {
    const int32_t offset = LE_GetI32(header + 4 + 8 * i);
    const int32_t length = LE_GetI32(header + 8 + 8 * i);
    const int record = bsp_lump_record_size[i];
    if (offset < 0 || length < 0 || int64_t(offset) + length > filelength || (record > 0 && length % record)) {
      *why = COM_Format("lump %d of %s (offset %d, length %d) does not fit the file of %d bytes", i, name, offset,
                        length, filelength);
      return false;
    }
  }
  return true;
}

bool Mod_LoadFromMemory(TModel* model, const uint8_t* buffer, int length, std::string* error) {
  // A record read again lets go of its old cached data first.
  if (model->type == mod_alias && model->cache.data) Cache_Free(&model->cache);
  // A sprite's data pointer leads into the hunk, not the cache, so it is dropped here without
  // Cache_Free.
  model->cache.data = nullptr;
  int mark = Hunk_GetLowMark();
  COM_BaseName(model->name, loadname, sizeof loadname);
  loadmodel = model;
  model->needload = false;
  try {
    if (Mod_HasIdent(buffer, length, ALIAS_IDENT))
      Mod_LoadAliasModel(model, buffer, length);
    else if (Mod_HasIdent(buffer, length, SPRITE_IDENT))
      Mod_LoadSpriteModel(model, buffer, length);
    else
      Mod_LoadBrushModel(model, buffer, length);
  } catch (const TModelError& e) {
    // Gives back whatever the reader took from the low hunk before it refused the file.
    Hunk_FreeToLowMark(mark);
    // The name lives inside the record about to be wiped, so it is saved first. Holders of the
    // pointer then still have a named record that can be tried again.
    char name[MODEL_NAMESIZE];
    Str_Copy(name, model->name, sizeof name);
    *model = TModel{};
    Str_Copy(model->name, name, sizeof model->name);
    model->needload = true;
    loadmodel = model;
    gl_texture_dir[0] = 0;
    if (error) *error = e.message;
    return false;
  }
  return true;
}

TModel* Mod_Load(TModel* model, bool crash) {
  if (!model->needload) {
    // An alias model can be marked loaded and yet have lost its cached data; it then falls through
    // and is read again.
    if (model->type != mod_alias || Cache_Lookup(&model->cache)) return model;
  }
  uint8_t stackbuf[1024];
  uint8_t* buf = FS_LoadToBuffer(model->name, stackbuf, sizeof stackbuf);
  if (!buf) {
    if (crash) Sys_Fatal("Mod_NumForName: %s not found", model->name);
    return nullptr;
  }
  std::string error;
  // The crash flag covers a missing file only; a file that is found but refused is fatal either
  // way.
  if (!Mod_LoadFromMemory(model, buf, fs_filesize, &error)) Sys_Fatal("%s", error.c_str());
  if (model->type == mod_brush && !model->collidable)
    Sys_Fatal("Mod_LoadBrushModel: %s is in the third map format, which has no tree or hulls: it cannot serve "
              "as a map or a collision model",
              model->name);
  return model;
}

TModel* Mod_ForName(const char* name, bool crash) {
  // With crash set, a full table is fatal too; without it, the caller gets null and a console
  // line.
  if (crash) return Mod_Load(Mod_LookupName(name), true);
  TModel* m = Mod_TryLookupName(name);
  if (!m) {
    Con_Write("Mod_ForName: no room for %s: all %d model records are in use by this level\n", name, MAX_MOD_KNOWN);
    return nullptr;
  }
  return Mod_Load(m, false);
}

TModel* Mod_ForNameQuietly(const char* name) {
  if (!name || !name[0]) {
    Con_Write("No model named\n");
    return nullptr;
  }
  TModel* m = Mod_TryLookupName(name);
  if (!m) {
    Con_Write("Mod_ForName: no room for %s: all %d model records are in use by this level\n", name, MAX_MOD_KNOWN);
    return nullptr;
  }
  if (!m->needload && (m->type != mod_alias || Cache_Lookup(&m->cache))) return m;
  uint8_t stackbuf[1024];
  uint8_t* buf = FS_LoadToBuffer(m->name, stackbuf, sizeof stackbuf);
  std::string error;
  if (!buf) {
    Con_Write("Can't load %s\n", name);
    return nullptr;
  }
  if (!Mod_LoadFromMemory(m, buf, fs_filesize, &error)) {
    Con_Write("Can't load %s: %s\n", name, error.c_str());
    return nullptr;
  }
  return m;
}

// The data may have left the cache since the last call, in which case the file is read again, so
// callers should ask anew rather than keep the pointer.
void* Mod_Extradata(TModel* model) {
  void* data = Cache_Lookup(&model->cache);
  if (data) return data;
  Mod_Load(model, true);
  if (!model->cache.data) Sys_Fatal("Mod_Extradata: caching failed");
  return model->cache.data;
}

TLeaf* Mod_PointInLeaf(const float* point, TModel* model) {
  if (!model || !model->nodes || !model->collidable) Sys_Fatal("Mod_PointInLeaf: bad model");
  TNode* node = model->nodes;
  // Leaves carry negative contents and nodes do not, which ends the walk and makes the cast below
  // valid.
  while (node->contents >= 0) {
    const TPlane* plane = node->plane;
    float d = Vec_Dot(point, plane->normal) - plane->dist;
    // A point exactly on the plane (d = 0) goes to the second child.
    node = d > 0 ? node->children[0] : node->children[1];
  }
  return reinterpret_cast<TLeaf*>(node);
}

const uint8_t* Mod_ExpandVis(const uint8_t* in, TModel* model) {
  int row = (model->numleafs + 7) / 8;
  if (row > int(sizeof mod_decompressed)) row = int(sizeof mod_decompressed);
  const uint8_t* end = model->visdata ? model->visdata + model->vissize : nullptr;
  // Without usable visibility data every leaf counts as visible, so nothing is wrongly hidden.
  if (!in || !end || in < model->visdata || in >= end) {
    std::memset(mod_decompressed, 0xff, size_t(row));
    return mod_decompressed;
  }
  std::memset(mod_decompressed, 0, sizeof mod_decompressed);
  int out = 0;
  // A run never passes the row's end, and reading never passes the lump's.
  while (out < row && in < end) {
    // Nonzero bytes are copied; a zero is followed by a count of zero bytes. So 05 00 03 80
    // expands to 05 00 00 00 80.
    if (*in) {
      mod_decompressed[out++] = *in++;
      continue;
    }
    if (in + 1 >= end) break;
    int c = in[1];
    in += 2;
    // Skipping is enough, as the buffer was cleared above. A count may push out past the row, but
    // the loop then ends before another write.
    out += c;
  }
  return mod_decompressed;
}

const uint8_t* Mod_LeafVisibility(TLeaf* leaf, TModel* model) {
  // The first leaf has no row of its own to expand and sees everything.
  if (leaf == model->leafs) return mod_novis.row;
  return Mod_ExpandVis(leaf->compressedvis, model);
}

void Mod_PrintCache() {
  Con_Write("Cached models:\n");
  for (int i = 0; i < mod_numknown; i++) Con_Write("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
}
