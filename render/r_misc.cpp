// Renderer start-up and new-map work, players' colour-translated skins, and
// the commands that time a full turn and write an environment map.
#include <cstring>

#include "cl_tent.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "files.h"
#include "gl_mesh.h"
#include "gl_texture.h"
#include "screen.h"
#include "vid.h"
#include "r_local.h"
#include "sys.h"
#include "zone.h"

// Connects the renderer to the model loader, the client and the view code by filling their hook
// tables. R_Initialize runs the start-up steps in order, after which R_PrepareMap is reached
// through the newmap hook, and SetupView, NoView and R_RenderView through the view hooks. The two
// console commands call R_RenderView directly, changing r_refdef for the duration and putting back
// the parts they changed. Player skins are recoloured on the CPU and uploaded into texture names
// reserved at start-up.
TCvar r_norefresh = {"r_norefresh", "0"};
TCvar r_lightmap = {"r_lightmap", "0"};
TCvar r_fullbright = {"r_fullbright", "0"};
TCvar r_drawentities = {"r_drawentities", "1"};
TCvar r_drawviewmodel = {"r_drawviewmodel", "1"};
TCvar r_shadows = {"r_shadows", "1"};
// At 1 ClearBuffers reserves no depth for a reflection; other values halve the range.
TCvar r_mirroralpha = {"r_mirroralpha", "1"};
TCvar r_wateralpha = {"r_wateralpha", "0.5"};
TCvar r_dynamic = {"r_dynamic", "1"};
TCvar r_novis = {"r_novis", "0"};
TCvar r_speeds = {"r_speeds", "0"};
TCvar r_interpolate = {"r_interpolate", "1", true};
TCvar gl_finish = {"gl_finish", "0"};
TCvar gl_clear = {"gl_clear", "0"};
TCvar gl_texsort = {"gl_texsort", "1"};
TCvar gl_cull = {"gl_cull", "1"};
TCvar gl_smoothmodels = {"gl_smoothmodels", "1"};
TCvar gl_affinemodels = {"gl_affinemodels", "0"};
TCvar gl_polyblend = {"gl_polyblend", "1"};
TCvar gl_flashblend = {"gl_flashblend", "1"};
TCvar gl_playermip = {"gl_playermip", "0"};
TCvar gl_nocolors = {"gl_nocolors", "0"};
TCvar gl_keeptjunctions = {"gl_keeptjunctions", "0"};
TCvar gl_reporttjunctions = {"gl_reporttjunctions", "0"};
TCvar gl_doubleeys = {"gl_doubleeys", "1"};

// First of 16 texture names, one per player slot.
int r_player_textures;

namespace {

int FillColour() {
  const uint32_t* pal = R_Palette32();
  for (int i = 0; i < 256; i++) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&pal[i]);
    if (c[0] == 255 && c[1] == 0 && c[2] == 0 && c[3] == 0) return i;
  }
  return 0;
}

void Cmd_TimeRefresh() {
  if (cls.signon != SIGNON_STAGES || !cl.worldmodel || !cl.worldmodel->nodes) {
    Con_Write("timerefresh: no map is shown\n");
    return;
  }
  // Drawing straight to the front buffer shows the steps of the turn without swapping buffers.
  glDrawBuffer(GL_FRONT);
  // Waits for commands queued earlier, so they don't count in the time; the glFinish after the
  // loop makes sure that all 128 views do.
  glFinish();
  const double start = Sys_Seconds();
  const float yaw = r_refdef.viewangles[1];
  for (int i = 0; i < 128; i++) {
    // Steps of 2.8125 degrees: view 32 looks along 90 and view 127 stops just short of a full
    // turn.
    r_refdef.viewangles[1] = float(i) / 128 * 360;
    R_RenderView();
  }
  glFinish();
  const double time = Sys_Seconds() - start;
  r_refdef.viewangles[1] = yaw;
  Con_Write("%f seconds (%f fps)\n", time, time > 0 ? 128 / time : 0);
  glDrawBuffer(GL_BACK);
  GL_FrameEnd();
}

void Cmd_EnvMap() {
  if (cls.signon != SIGNON_STAGES || !cl.worldmodel || !cl.worldmodel->nodes) {
    Con_Write("envmap: no map is shown\n");
    return;
  }
  // Four level views a quarter turn apart, then straight up (pitch -90) and straight down (pitch
  // 90).
  static constexpr float kAngles[6][3] = {{0, 0, 0}, {0, 90, 0}, {0, 180, 0}, {0, 270, 0}, {-90, 0, 0}, {90, 0, 0}};
  static uint8_t pixels[256 * 256 * 4];
  glDrawBuffer(GL_FRONT);
  glReadBuffer(GL_FRONT);
  // Makes SetupProjection use a 256 by 256 viewport in the lower left corner, the area read back
  // below, and keeps the weapon out of the picture.
  r_envmap_mode = true;
  const TRefRect saved = r_refdef.vrect;
  float angles[3];
  Vec_Copy(r_refdef.viewangles, angles);
  r_refdef.vrect = {0, 0, 256, 256};
  for (int i = 0; i < 6; i++) {
    Vec_Copy(kAngles[i], r_refdef.viewangles);
    R_RenderView();
    // Four bytes a pixel, starting with the bottom row, so a file is 262144 bytes with no header.
    glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    char name[16];
    Str_Format(name, sizeof name, "env%d.rgb", i);
    COM_WriteFile(name, pixels, sizeof pixels);
  }
  r_envmap_mode = false;
  r_refdef.vrect = saved;
  Vec_Copy(angles, r_refdef.viewangles);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  GL_FrameEnd();
}

// The screen's view rectangle and fields of view for this frame.
void SetupView() {
  r_refdef.vrect = {scr_vrect.x, scr_vrect.y, scr_vrect.width, scr_vrect.height};
  r_refdef.fov_x = scr_fovx;
  r_refdef.fov_y = scr_fovy;
  // vrect is in console units; SetupProjection needs both sizes to turn it into window pixels.
  r_target = {vid.width, vid.height, vid.conwidth, vid.conheight};
}

// No 3D view before the level is complete, nor under a full console. Asked
// every screen frame, so it is also where an ended, captured time demo is replayed.
bool NoView() {
  // Stands ahead of the return so that it runs on every call, whatever the tests below decide.
  R_CaptureCheckEnd();
  return cls.signon != SIGNON_STAGES || !cl.worldmodel || !cl.worldmodel->nodes ||
         scr_con_current >= float(vid.conheight);
}

void ClearLevel() {
  R_ClearEntityFragments();
  CL_ClearTempEntities();
  R_ForgetAliasBlends();
}

// Light style numbers past the 64 styles end a face's style list.
void RefuseBadStyles(TModel* world) {
  int refused = 0;
  for (int i = 0; i < world->numsurfaces; i++) {
    uint8_t* styles = world->surfaces[i].styles;
    for (int m = 0; m < BSP_MAX_STYLES; m++)
      if (styles[m] != 255 && styles[m] >= MAX_LIGHT_STYLES) {
        // Styles 0, 70, 3 become 0, 255, 255: R_FillLightmap stops at the first 255, so nothing
        // after a bad number could be reached anyway.
        for (int k = m; k < BSP_MAX_STYLES; k++) styles[k] = 255;
        refused++;
        break;
      }
  }
  if (refused) Con_Write("%s: %d faces name light styles beyond %d; their light stops there\n", world->name, refused,
                         MAX_LIGHT_STYLES - 1);
}

void RegisterVariables() {
  for (TCvar* v : {&r_norefresh, &r_lightmap, &r_fullbright, &r_drawentities, &r_drawviewmodel, &r_shadows,
                   &r_mirroralpha, &r_wateralpha, &r_dynamic, &r_novis, &r_speeds, &gl_finish, &gl_clear,
                   &gl_texsort})
    Cvar_RegisterVariable(*v);
  // Has to follow the loop that registers gl_texsort and needs r_have_multitexture to be settled
  // already.
  if (r_have_multitexture) Cvar_Set("gl_texsort", "0");
  for (TCvar* v : {&gl_cull, &gl_smoothmodels, &gl_affinemodels, &gl_polyblend, &gl_flashblend, &gl_playermip,
                   &gl_nocolors, &gl_keeptjunctions, &gl_reporttjunctions, &gl_doubleeys, &r_interpolate})
    Cvar_RegisterVariable(*v);
  R_RegisterCapture();
}

}  // namespace

void R_InitPlaceholderTexture() {
  // The texels follow the record in one allocation: 256 + 64 + 16 + 4 = 340 bytes for four mip
  // levels.
  auto* t = static_cast<TTexture*>(Hunk_Alloc(int(sizeof(TTexture)) + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2, "notexture"));
  std::strcpy(t->name, "notexture");
  t->width = t->height = 16;
  uint32_t offset = sizeof(TTexture);
  for (int m = 0; m < 4; m++) {
    // Offsets count from the start of the record, not from the end of its header.
    t->offsets[m] = offset;
    uint8_t* dest = reinterpret_cast<uint8_t*>(t) + offset;
    const int size = 16 >> m, half = 8 >> m;
    // Draws four quadrants at each level. At level 0, x 3 and y 3 lie in the same half and give
    // 255, while x 9 and y 3 give 0.
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) *dest++ = (y < half) == (x < half) ? 255 : 0;
    offset += uint32_t(size * size);
  }
  r_notexture = t;
}

void R_InstallModelHooks() {
  mod_hooks.loadtexture = R_LoadTexture;
  mod_hooks.loadexternaltexture = R_LoadExternalTexture;
  mod_hooks.loadskytexture = R_LoadSkyTexture;
  mod_hooks.splitwarpsurface = GL_SplitWarpSurface;
  mod_hooks.buildaliasmesh = GL_BuildAliasMesh;
  mod_hooks.skinfillcolour = FillColour;
}

void R_Initialize() {
  // Both units are driven through the ARB names of their texture coordinates.
  r_have_multitexture = gl_mtexable && gl_arbmultitexture;
  Cmd_AddCommand("timerefresh", Cmd_TimeRefresh);
  Cmd_AddCommand("envmap", Cmd_EnvMap);
  RegisterVariables();
  R_AllocParticles();
  R_InitParticleTexture();
  R_InitShadeDots();
  r_player_textures = R_NewTextureName();
  // Takes the other 15 names. R_TranslateSkin adds the slot to the first one, so the counter has
  // to hand them out consecutively.
  for (int i = 1; i < 16; i++) R_NewTextureName();
  R_ClearEntityFragments();

  R_InstallModelHooks();
  cl_hooks.newmap = R_PrepareMap;
  cl_hooks.clearlevel = ClearLevel;
  cl_hooks.translateplayerskin = R_TranslateSkin;
  cl_hooks.addstatic = R_LinkEntityFragments;
  cl_hooks.removeefrags = R_UnlinkEntityFragments;
  cl_hooks.entityglow = R_SpawnEntityGlowParticles;
  cl_hooks.trail = R_SpawnTrail;
  cl_hooks.particles = R_ReadParticleMessage;
  cl_hooks.damage = V_ReadDamage;
  cl_hooks.startpitchdrift = V_BeginPitchDrift;
  cl_hooks.stoppitchdrift = V_EndPitchDrift;
  view_hooks.setupview = SetupView;
  view_hooks.consolecovers = NoView;
  view_hooks.renderscene = R_RenderView;
  view_hooks.markdlights = R_MarkAllDlights;
  cl_effects = {R_SpawnParticleBurst, R_SpawnExplosion,   R_SpawnColorExplosion,
                R_SpawnBlobExplosion, R_SpawnLavaSplash, R_SpawnTeleportSplash};
  if (r_have_multitexture) {
    R_SelectUnit(1);
    // GL_BLEND with OpenGL's default black constant colour multiplies by one minus the texel,
    // which suits the inverted lightmap bytes: 0 leaves the face as it is and 255 blackens it.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    R_SelectUnit(0);
  }
}

void R_PrepareMap() {
  // The styles need levels before the lightmaps are built below, because each level scales the
  // samples of its style.
  for (int& v : r_style_values) v = 264;
  r_world_entity = TClientEntity{};
  r_world_entity.model = cl.worldmodel;
  TModel* world = cl.worldmodel;
  if (!world || !world->nodes) return;
  // Clearing the fragment pool leaves the leaf lists alone, so they are emptied here. The loop
  // covers numleafs + 1 leaves, unless the array is shorter.
  for (int i = 0; i <= world->numleafs && i < world->totalleafs; i++) world->leafs[i].efrags = nullptr;
  // Leaves of the previous map must not be compared with those of the new one.
  r_view_leaf = r_old_view_leaf = nullptr;
  R_ResetParticles();
  R_ForgetAliasBlends();
  // Has to precede the lightmap build, where style numbers index r_style_values.
  RefuseBadStyles(world);
  GL_BuildAllLightmaps();
  // -1 stays when the map has no such texture. If several names match, the last one wins.
  r_sky_texture_index = r_mirror_texture_index = -1;
  for (int i = 0; i < world->numtextures; i++) {
    TTexture* t = world->textures[i];
    if (!t) continue;
    if (!std::strncmp(t->name, "sky", 3)) r_sky_texture_index = i;
    if (!std::strncmp(t->name, "window02_1", 10)) r_mirror_texture_index = i;
    t->texturechain = nullptr;
  }
}

void R_PlayerTranslation(int colours, uint8_t* translate) {
  // The high four bits choose the top colour and the low four the bottom, both as the first index
  // of a 16-colour row: 0x4C gives 64 and 192.
  const int top = colours & 0xf0, bottom = (colours & 15) << 4;
  for (int i = 0; i < 256; i++) translate[i] = uint8_t(i);
  for (int i = 0; i < 16; i++) {
    // Rows from 128 up are taken backwards. With 0x4C, index 16 maps to 64 and 31 to 79, but 96
    // maps to 207 and 111 to 192.
    translate[16 + i] = uint8_t(top < 128 ? top + i : top + 15 - i);
    translate[96 + i] = uint8_t(bottom < 128 ? bottom + i : bottom + 15 - i);
  }
}

void R_TranslateSkin(int slot) {
  // The limit of 16 is the number of texture names reserved in R_Initialize.
  if (!cl.scores || slot < 0 || slot >= cl.maxclients || slot >= 16) return;
  R_SelectUnit(0);
  uint8_t translate[256];
  R_PlayerTranslation(cl.scores[slot].colors, translate);
  // Players start at entity 1, so slot 0 is entity 1.
  TClientEntity* ent = &cl_entities[1 + slot];
  if (!ent->model || ent->model->type != mod_alias) return;
  const auto* h = static_cast<const TAliasHeader*>(Mod_Extradata(ent->model));
  if (!h) return;
  int skin = ent->skinnum;
  if (skin < 0 || skin >= h->numskins) {
    Con_Write("(%d): Invalid player skin #%d\n", slot, skin);
    skin = 0;
  }
  const uint8_t* original = reinterpret_cast<const uint8_t*>(h) + h->texels[skin];
  const int inwidth = h->skinwidth, inheight = h->skinheight;
  if ((inwidth * inheight) & 3) Sys_Fatal("R_TranslateSkin: s&3");
  const int maxsize = Math_Round(Cvar_GetValue("gl_max_size") > 0 ? Cvar_GetValue("gl_max_size") : 1024);
  const int mip = Math_Round(gl_playermip.value);
  // The size is capped at 512 by 256 and halved for each step of gl_playermip: 1 gives 256 by 128.
  // Large steps shift it to zero, which the checks below raise to 1.
  int width = (maxsize < 512 ? maxsize : 512) >> (mip > 0 ? mip : 0);
  int height = (maxsize < 256 ? maxsize : 256) >> (mip > 0 ? mip : 0);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  const uint32_t* pal = R_Palette32();
  uint32_t translated[256];
  // Joins the colour swap and the palette into one table, so each pixel below costs a single
  // lookup.
  for (int i = 0; i < 256; i++) translated[i] = pal[translate[i]];
  static std::vector<uint32_t> pixels;
  pixels.resize(size_t(width) * size_t(height));
  // Source step in 16.16 fixed point: a skin 296 wide stretched to 512 gives 37888, about 0.58
  // texels. Starting at half a step samples near pixel centres, and the last pixel reads texel
  // 295, still inside the row.
  const unsigned step = unsigned(inwidth) * 0x10000u / unsigned(width);
  for (int i = 0; i < height; i++) {
    const uint8_t* row = original + size_t(inwidth) * size_t(i * inheight / height);
    unsigned frac = step >> 1;
    for (int j = 0; j < width; j++, frac += step) pixels[size_t(i) * size_t(width) + size_t(j)] = translated[row[frac >> 16]];
  }
  R_Bind(r_player_textures + slot);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Only level 0 is uploaded, so a mipmap filter would leave the texture incomplete.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}
