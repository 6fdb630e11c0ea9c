// Saved games of the demo game on every map its data holds, taken in the
// middle of a fight: monsters hunting the player, doors on their way, shots
// in flight, and texts with commas. Saved, loaded and saved again with no
// frame between, the two files are the same (but for the world boxes that
// loading works out for entities never linked), and the loaded entities,
// globals, light styles, time and spawn parameters equal the saved ones.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "game_fixture.h"
#include "server_fixture.h"

using namespace ServerFixture;

namespace {

constexpr int FLAG_GODMODE = 64;

// A private game folder over the built demo data, so the saved games stay out of it.
Fixtures::TTempGame& Game() {
  static Fixtures::TTempGame game;
  static bool made = false;
  if (!made) {
    made = true;
    game.Write("pak0.pak", Fixtures::ReadFile(DemoFixture::DemoPak()));
  }
  return game;
}

// Every map of the game data's packs, by name.
std::vector<std::string> DemoMaps() {
  std::vector<std::string> maps;
  for (TSearchPath* s = fs_searchpaths; s; s = s->next) {
    for (int i = 0; s->pack && i < s->pack->count; i++) {
      const std::string name = s->pack->entries[i].name;
      if (name.rfind("maps/", 0) == 0 && name.ends_with(".bsp") && name.find('/', 5) == std::string::npos)
        maps.push_back(name.substr(5, name.size() - 9));
    }
  }
  std::sort(maps.begin(), maps.end());
  maps.erase(std::unique(maps.begin(), maps.end()), maps.end());
  return maps;
}

bool IsComponent(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 2 && name[n - 2] == '_' && std::strchr("xyz", name[n - 1]);
}

std::string Bits(const TCell* cells, int count) {
  std::string text;
  char word[16];
  for (int i = 0; i < count; i++) {
    std::snprintf(word, sizeof word, " %08x", static_cast<unsigned>(cells[i].i));
    text += word;
  }
  return text;
}

// A value as the comparison sees it: a string by its text, anything else by its bits.
std::string ValueOf(const TDef& d, const TCell* cells) {
  const int type = d.type & DEF_TYPEMASK;
  if (type == ev_string) return "\"" + std::string(PR_GetString(cells[0].i)) + "\"";
  return Bits(cells, pr_typesize[type]);
}

// What a saved game keeps of the running level, one line a value.
std::vector<std::string> Snapshot() {
  std::vector<std::string> lines;
  char head[64];
  std::snprintf(head, sizeof head, "time %a, edicts %d", sv.time, sv.num_edicts);
  lines.push_back(head);
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) lines.push_back("parm" + Bits(reinterpret_cast<TCell*>(&svs.clients[0].spawn_parms[i]), 1));
  for (int i = 0; i < MAX_LIGHTSTYLES; i++) lines.push_back(std::string("style ") + (sv.lightstyles[i] ? sv.lightstyles[i] : "m"));
  for (int i = 0; i < pr_header.numglobaldefs; i++) {
    const TDef& d = pr_globaldefs[i];
    const int type = d.type & DEF_TYPEMASK;
    if ((d.type & DEF_SAVEGLOBAL) && (type == ev_string || type == ev_float || type == ev_entity))
      lines.push_back(std::string("global ") + PR_GetString(d.name) + ValueOf(d, &pr_globals[d.cell]));
  }
  for (int n = 0; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    const std::string at = "edict " + std::to_string(n) + " ";
    if (e->free) {
      lines.push_back(at + "free");
      continue;
    }
    for (int i = 1; i < pr_header.numfielddefs; i++) {
      const TDef& d = pr_fielddefs[i];
      const int type = d.type & DEF_TYPEMASK;
      // The world box is worked out again by linking; void and pointer fields are not kept.
      if (d.cell == fld_abs_box_min || d.cell == fld_abs_box_max || IsComponent(PR_GetString(d.name)) ||
          type == ev_void || type == ev_pointer)
        continue;
      lines.push_back(at + PR_GetString(d.name) + ValueOf(d, ED_Fields(e) + d.cell));
    }
  }
  return lines;
}

// The first line where two snapshots differ, or "" when they are the same.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "saved: " + x + "\nloaded: " + y;
  }
  return "";
}

// A saved game's text without the world-box lines.
std::string WithoutWorldBoxes(const std::string& text) {
  const std::string min = std::string("\"") + PR_GetString(ED_FieldAtCell(fld_abs_box_min)->name) + "\" ";
  const std::string max = std::string("\"") + PR_GetString(ED_FieldAtCell(fld_abs_box_max)->name) + "\" ";
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line))
    if (line.rfind(min, 0) != 0 && line.rfind(max, 0) != 0) out += line + "\n";
  return out;
}

class SavedDemoGame : public testing::Test {
 protected:
  void SetUp() override {
    if (Fixtures::ReadFile(DemoFixture::DemoPak()).empty()) GTEST_SKIP() << "no " << DemoFixture::DemoPak();
    StartServerSide(Game().base, 1);
    Cvar_Set("developer", "0");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "0");
    Cvar_Set("skill", "2");
    Host_ShutdownServer(false);
  }
  void TearDown() override {
    client.Close();
    Host_ShutdownServer(false);
    sys_dedicated = false;
  }

  edict* Player() { return EDICT_NUM(1); }
  void Move(float yaw, int buttons = 0, int impulse = 0) {
    TUserMove m;
    m.time = client.seen.time;
    m.angles[1] = yaw;
    m.angles[0] = -20;  // shots go up and across the room
    m.buttons = buttons;
    m.impulse = impulse;
    client.SendMove(m);
    ServerFrame(0.05);
    client.Pump();
  }
  void Type(const std::string& line) {
    client.Command(line);
    client.Flush();
    Move(0);
    Move(0);
  }
  static bool ClassStarts(edict* e, const char* prefix) {
    return !e->free && std::strncmp(E_String(e, fld_class_name), prefix, std::strlen(prefix)) == 0;
  }
  void RunFunction(const char* name, edict* self) {
    TFunction* f = ED_FunctionByName(name);
    ASSERT_NE(nullptr, f) << name;
    G_Int(glob_self) = EDICT_TO_PROG(self);
    G_Int(glob_other) = EDICT_TO_PROG(Player());
    PR_ExecuteProgram(static_cast<int>(f - pr_functions));
  }
  // Every monster hunts the player, the doors are set going and the player
  // shoots grenades: what a save mid-fight holds.
  void StartAFight() {
    E_Float(Player(), fld_flags) = float(int(E_Float(Player(), fld_flags)) | FLAG_GODMODE);
    static const char title[] = "The hall, the works, and \\ a backslash";
    E_Int(sv.edicts, fld_message) = PR_SetEngineString(title);
    Type("give 6");
    Type("give r 90");
    for (int n = 1; n < sv.num_edicts; n++) {
      edict* e = EDICT_NUM(n);
      if (!ClassStarts(e, "monster_") || E_Float(e, fld_health) <= 0) continue;
      E_Int(e, fld_enemy) = EDICT_TO_PROG(Player());
      RunFunction("FoundTarget", e);
    }
    for (int i = 0; i < 20; i++) Move(i * 18.0f, i % 3 == 0 ? BUTTON_ATTACK : 0, i == 0 ? 5 : 0);
    for (int n = 1; n < sv.num_edicts; n++) {
      edict* e = EDICT_NUM(n);
      const TCell* use = ED_FieldValueByName(e, "fn_use");
      if (ClassStarts(e, "door") && use && use->i) RunFunction(PR_GetString(pr_functions[use->i].name), e);
    }
    for (int i = 0; i < 6; i++) Move(180 + i * 30.0f, BUTTON_ATTACK);
  }

  TScriptedClient client;
};

TEST_F(SavedDemoGame, EveryMapMidFightComesBackExactly) {
  const std::vector<std::string> maps = DemoMaps();
  ASSERT_GE(maps.size(), 1u) << "no maps in " << DemoFixture::DemoPak();
  int chasing = 0, opening = 0, shooting = 0;
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    client.Close();
    Host_ShutdownServer(false);
    SV_SpawnMap(map.c_str());
    ASSERT_TRUE(sv.active);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.SignOn("Smith, John"));
    StartAFight();
    ASSERT_GT(E_Float(Player(), fld_health), 0);

    // What is in motion at the save.
    bool monsters = false, monstermoving = false, doors = false, doormoving = false, shot = false;
    for (int n = 1; n < sv.num_edicts; n++) {
      edict* e = EDICT_NUM(n);
      if (e->free) continue;
      const bool moving = Vec_Length(E_Vector(e, fld_velocity)) > 0;
      if (ClassStarts(e, "monster_") && E_Float(e, fld_health) > 0) {
        monsters = true;
        monstermoving |= E_Int(e, fld_enemy) == EDICT_TO_PROG(Player()) && E_Int(e, fld_fn_think) != 0;
      }
      if (ClassStarts(e, "door")) {
        doors = true;
        doormoving |= moving;
      }
      shot |= E_Int(e, fld_owner) == EDICT_TO_PROG(Player()) && moving;
    }
    EXPECT_TRUE(shot) << "no shot in flight";
    EXPECT_TRUE(monstermoving || !monsters) << "no monster hunting";
    EXPECT_TRUE(doormoving || !doors) << "no door moving";
    chasing += monstermoving, opening += doormoving, shooting += shot;

    TakeConsole();
    const std::vector<std::string> before = Snapshot();
    Cmd_RunLine("save first", CMD_FROM_BUFFER);
    sys_dedicated = true;  // no local client to connect after the load
    Cmd_RunLine("load first", CMD_FROM_BUFFER);
    sys_dedicated = false;
    ASSERT_TRUE(sv.active);
    EXPECT_EQ("", FirstDifference(before, Snapshot()));
    Cmd_RunLine("save second", CMD_FROM_BUFFER);
    const std::string console = TakeConsole();
    EXPECT_EQ(std::string::npos, console.find("Couldn't")) << console;
    const std::string first = Fixtures::ReadFile(Game().game + "/first.sav");
    const std::string second = Fixtures::ReadFile(Game().game + "/second.sav");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first.find("\"Smith, John\"\n") != std::string::npos);
    EXPECT_TRUE(first.find("\"The hall, the works, and \\\\ a backslash\"\n") != std::string::npos);
    EXPECT_EQ(WithoutWorldBoxes(first), WithoutWorldBoxes(second));
  }
  // The demo game as a whole has all three.
  EXPECT_GT(chasing, 0);
  EXPECT_GT(opening, 0);
  EXPECT_GT(shooting, 0);
}

}  // namespace
