// Entity text of maps, the saved-game text of edicts and globals, and the
// allocation rules of edicts.
#include <gtest/gtest.h>

#include "progs_fixture.h"

namespace {

using ProgsFixture::TRun;

// The spawn functions print their name, the fields under test and a semicolon, so the printed text
// shows which ones ran, in what order and with which values. spot_think does nothing and serves as
// a function value to store.
const char* kProgram =
    ".float light_lev; .string target_name; .float counter; .entity buddy; .function act;"
    "float kills = 3; string title = \"none\"; entity hero; vector spot = '1 2 3'; const float LIMIT = 9;"
    "void world() { BroadcastPrint(\"world:\", self.message, \";\"); }"
    "void light() { BroadcastPrint(\"light\", VectorToString(self.angles), FloatToString(self.light_lev), \";\"); }"
    "void spot_think() { }"
    "void counter_e() { BroadcastPrint(\"counter[\", self.target_name, \"]\", FloatToString(self.counter), \";\"); }";

class ProgsText : public testing::Test {
 protected:
  // Compiles and loads the program anew, which gives the test a fresh level and undoes changes to
  // globals and definitions. Some tests call it again halfway for that reason; it also puts skill
  // back to 1 and deathmatch to 0.
  void SetUp() override {
    ProgsFixture::TCompileResult r = ProgsFixture::Compile(kProgram);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    ASSERT_TRUE(ProgsFixture::Load(r.bytes, &error)) << error;
    Cvar_Set("skill", "1");
    Cvar_Set("deathmatch", "0");
  }
  // The result is null for a name that is not a field, so callers that read through it must pass a
  // field the program or the engine defines.
  TCell* Field(edict* e, const char* name) { return ED_FieldValueByName(e, name); }

  // Spawns a map from its entity text, returning what was printed.
  TRun Spawn(const char* text) {
    TRun r;
    // A host error arrives as an exception. It is kept in the result so that the output printed
    // before it can still be examined.
    try {
      ED_LoadFromFile(text);
    } catch (const THostError& e) {
      r.error = e.message;
    }
    r.printed = ProgsFixture::Printed();
    // Printed text piles up in the fixture, so it is cleared once copied; otherwise the next spawn
    // would return this one's text as well.
    ProgsFixture::Printed().clear();
    r.console = ProgsFixture::TakeConsole();
    return r;
  }
};

// The search resumes one character after a match, so overlapping matches count: "aa" occurs twice
// in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The blocks cover key rewrites ("angle" 90 becomes angles '0 90 0', "light" becomes light_lev),
// keys with a leading underscore, an unknown key, an unknown class and blocks without a class. The
// faulty blocks must not stop those after them.
TEST_F(ProgsText, MapSpawnRunsSpawnFunctionsWithKeyRewrites) {
  TRun r = Spawn(
      "{ \"class_name\" \"world\" \"message\" \"Test Level\" }\n"
      "// a comment between blocks\n"
      "{ \"class_name\" \"light\" \"angle\" \"90\" \"light\" \"300\" }\n"
      "{ }\n"
      "{ \"_comment\" \"only an underscore key\" }\n"
      "{ \"class_name\" \"no_such\" }\n"
      "{ \"nothing\" \"5\" \"class_name\" \"light\" \"_skipped\" \"1\" \"position\" \"8 16 32\" }\n"
      "{ \"class_name\" \"counter_e\" \"target_name\" \"a\\nb\" \"counter\" \"2.5\" }\n");
  EXPECT_EQ(r.error, "") << r.console;
  // The second light still spawns although its "nothing" key is unknown, and prints zeros since it
  // sets neither angle nor light. The "\n" in the counter's name has become a line end.
  EXPECT_EQ(r.printed,
            "world:Test Level;light'  0.0  90.0   0.0'300;light'  0.0   0.0   0.0'0;counter[a\nb]  2.5;");
  // The two are the empty block and the one whose single key starts with an underscore, which
  // leaves it without a class too.
  EXPECT_EQ(Count(r.console, "No classname for:\n"), 2) << r.console;
  EXPECT_NE(r.console.find("FREE"), std::string::npos) << "the empty block stays free: " << r.console;
  // Each names the entity: its number, and its class and position where known.
  EXPECT_NE(r.console.find("No spawn function for entity 3: no_such at '0 0 0'\n"), std::string::npos) << r.console;
  // The class and position stand after the bad key in its block.
  EXPECT_NE(r.console.find("entity 3 (light at '8 16 32'): 'nothing' is not a field\n"), std::string::npos)
      << r.console;
  // Released blocks gave their slots back at once (the level is starting),
  // so world, two lights and the counter hold edicts 0, 2, 3 and 4.
  EXPECT_EQ(sv.num_edicts, 5);
  // Checked before its fields are read: a free edict here would mean that the slots were handed
  // out differently.
  edict* counter = EDICT_NUM(4);
  ASSERT_FALSE(counter->free);
  EXPECT_STREQ(E_String(counter, fld_class_name), "counter_e");
  EXPECT_LT(E_Int(counter, ED_FieldByName("target_name")->cell), 0) << "run-time text has negative cells";
  EXPECT_STREQ(E_String(counter, ED_FieldByName("target_name")->cell), "a\nb");
}

// String values of entity text: backslash n is a line end, a backslash before
// any other character is one backslash (that character is dropped), and a
// backslash at the very end stays.
TEST_F(ProgsText, StringValueBackslashRules) {
  const struct {
    const char *text, *stored;
  } cases[] = {{"a\\nb", "a\nb"}, {"x\\qy", "x\\y"}, {"z\\", "z\\"}, {"\\\\", "\\"}, {"", ""}};
  // The C++ literals double each backslash: the first case is the four characters a, backslash, n,
  // b, and the fourth is two backslashes that are stored as one.
  for (const auto& c : cases) EXPECT_STREQ(ED_NewString(c.text), c.stored) << c.text;
}

// Each light carries one flag. Without deathmatch, skills 0, 1 and 2 each drop one light and skill
// 3 drops none. With deathmatch on, the 2048 light is dropped and the skill flags have no effect,
// so skill 0 also leaves three.
TEST_F(ProgsText, SpawnFlagsFilterBySkillAndDeathmatch) {
  const char* text =
      "{ \"class_name\" \"world\" }\n"
      "{ \"class_name\" \"light\" \"spawn_flags\" \"256\" }\n"    // not in skill 0
      "{ \"class_name\" \"light\" \"spawn_flags\" \"512\" }\n"    // not in skill 1
      "{ \"class_name\" \"light\" \"spawn_flags\" \"1024\" }\n"   // not in skill 2
      "{ \"class_name\" \"light\" \"spawn_flags\" \"2048\" }\n";  // not in deathmatch
  struct {
    const char* skill;
    const char* deathmatch;
    int lights;
  } cases[] = {{"0", "0", 3}, {"1", "0", 3}, {"2", "0", 3}, {"3", "0", 4}, {"3", "1", 3}, {"0", "1", 3}};
  for (const auto& c : cases) {
    // Starts a fresh level for the round. It sets skill and deathmatch itself, so the values of
    // the case must be set after it.
    SetUp();
    Cvar_Set("skill", c.skill);
    Cvar_Set("deathmatch", c.deathmatch);
    // Developer mode is on around the spawn, because the count of inhibited entities is looked for
    // in the console.
    Cvar_Set("developer", "1");
    TRun r = Spawn(text);
    Cvar_Set("developer", "0");
    EXPECT_EQ(Count(r.printed, "light"), c.lights) << "skill " << c.skill << " deathmatch " << c.deathmatch;
    EXPECT_NE(r.console.find(std::to_string(4 - c.lights) + " entities inhibited"), std::string::npos) << r.console;
  }
}

TEST_F(ProgsText, ValuesByType) {
  edict* e = ED_Alloc();
  char error[256];
  // The text begins after the opening brace, and the result points just past the closing one,
  // which lets a caller go on with the next block.
  const char* rest = ED_ParseEdictChecked(
      "\"counter\" \"-1.5\" \"position\" \"1 2\" \"velocity\" \"4 5 6\" \"buddy\" \"1\" \"act\" \"spot_think\" "
      "\"target_name\" \"x\\\\y\\\\\" } tail",
      e, error, sizeof error);
  ASSERT_NE(rest, nullptr) << error;
  EXPECT_STREQ(rest, " tail");
  EXPECT_EQ(Field(e, "counter")->f, -1.5f);
  EXPECT_EQ(E_Vector(e, fld_position)[1], 2.0f);
  EXPECT_EQ(E_Vector(e, fld_position)[2], 0.0f);  // a missing component is 0
  EXPECT_EQ(E_Vector(e, fld_velocity)[2], 6.0f);
  // An entity value is written as an edict number and stored as a program reference, so it is
  // compared after conversion and not with 1.
  EXPECT_EQ(Field(e, "buddy")->i, EDICT_TO_PROG(EDICT_NUM(1)));
  EXPECT_EQ(Field(e, "act")->i, ProgsFixture::FunctionIndex("spot_think"));
  EXPECT_STREQ(PR_GetString(Field(e, "target_name")->i), "x\\y\\");  // backslash-other keeps a backslash
}

// The checked parsers return null and fill the caller's buffer. The text may end after a value or
// after a key with the same message, while a brace where a value belongs has its own.
TEST_F(ProgsText, SyntaxErrors) {
  edict* e = ED_Alloc();
  char error[256];
  EXPECT_EQ(ED_ParseEdictChecked("\"counter\" \"1\"", e, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "ED_ParseEntity: EOF without closing brace");
  EXPECT_EQ(ED_ParseEdictChecked("\"counter\"", e, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "ED_ParseEntity: EOF without closing brace");
  EXPECT_EQ(ED_ParseEdictChecked("\"counter\" }", e, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "ED_ParseEntity: closing brace without data");
  // The syntax is right here, but the entity number is out of range; that is reported through the
  // same buffer and does not end the program.
  EXPECT_EQ(ED_ParseEdictChecked("\"buddy\" \"600\" }", e, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "EDICT_NUM: bad number 600");
  EXPECT_EQ(ED_ParseGlobalsChecked("\"kills\" }", error, sizeof error), nullptr);
  EXPECT_STREQ(error, "ED_ParseEntity: closing brace without data");
  // The engine's own entry points end the program on them.
  EXPECT_EXIT(ED_ParseEdict("\"counter\" \"1\"", e), testing::ExitedWithCode(1), "EOF without closing brace");
  EXPECT_EXIT(ED_LoadFromFile("\"counter\""), testing::ExitedWithCode(1),
              "ED_LoadFromFile: found counter when expecting \\{");
}

TEST_F(ProgsText, UnknownFunctionIsAParseError) {
  edict* e = ED_Alloc();
  // A name that cannot be resolved raises a host error, unlike the syntax errors, which exit.
  // Reaching the line after the call means that nothing was thrown, which must count as a failure.
  try {
    ED_ParseEdict("\"act\" \"no_such_function\" }", e);
    ADD_FAILURE() << "no error";
  } catch (const THostError& err) {
    EXPECT_EQ(err.message, "Host_Error: ED_ParseEdict: parse error\n");
  }
  // The exception says just that parsing failed; the name at fault goes to the console.
  EXPECT_NE(ProgsFixture::TakeConsole().find("Can't find function no_such_function\n"), std::string::npos);
}

TEST_F(ProgsText, FieldValuesStoreTheFieldCell) {
  // No game-language global holds a field value, so make one: "kills" becomes a field-typed global.
  TDef* kills = ED_GlobalByName("kills");
  // This alters the loaded program's own definition. It does not leak into other tests, because
  // SetUp loads the program again.
  kills->type = ev_field | DEF_SAVEGLOBAL;
  ED_ParseGlobals("\"kills\" \"health\" }");
  // The global holds the field's cell number, not the value of that field in some entity.
  EXPECT_EQ(G_Int(kills->cell), fld_health);
  try {
    ED_ParseGlobals("\"kills\" \"no_field\" }");
    ADD_FAILURE() << "no error";
  } catch (const THostError& err) {
    EXPECT_EQ(err.message, "Host_Error: ED_ParseGlobals: parse error\n");
  }
  EXPECT_NE(ProgsFixture::TakeConsole().find("Can't find field no_field\n"), std::string::npos);
}

// Writes globals and edicts as text, checks the text, then reads it into a fresh level. Edicts 0
// and 1 exist already, so a, b and gone are 2, 3 and 4; the numbers expected below follow from
// that.
TEST_F(ProgsText, SavedGameRoundTrip) {
  edict* a = ED_Alloc();
  edict* b = ED_Alloc();
  edict* gone = ED_Alloc();
  ED_Release(gone);
  Field(a, "counter")->f = 12.25f;
  Field(a, "buddy")->i = EDICT_TO_PROG(b);
  Field(a, "act")->i = ProgsFixture::FunctionIndex("spot_think");
  E_Vector(a, fld_velocity)[0] = 3;
  E_Vector(a, fld_velocity)[2] = -4;
  E_Float(a, fld_ammo_1) = 25;  // a name with "_" second-to-last is kept
  E_Int(b, fld_class_name) = PR_SetEngineString(ED_NewString("thing"));
  G_Float(ED_GlobalByName("kills")->cell) = 7;
  // Holds the characters that are hard to save: double quotes, a line end and a backslash followed
  // by a letter.
  G_Int(ED_GlobalByName("title")->cell) = PR_SetEngineString("Deep \"Halls\"\nof C:\\x");
  G_Int(ED_GlobalByName("hero")->cell) = EDICT_TO_PROG(b);
  G_Vector(ED_GlobalByName("spot")->cell)[1] = 8;

  std::string path = ProgsFixture::WorkDir() + "/save.txt";
  int file = Text_Open(path.c_str(), "w");
  ASSERT_GE(file, 0);
  ED_WriteGlobalsText(file);
  // Blocks carry no edict number, so their order is their identity. Free edicts must be written
  // too, or later entities would move to lower numbers and references would point at the wrong
  // ones.
  for (int i = 0; i < sv.num_edicts; ++i) ED_WriteText(file, EDICT_NUM(i));
  Text_Close(&file);
  std::string text = ProgsFixture::ReadWhole(path);

  EXPECT_NE(text.find("\"kills\" \"7\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"spot_y\" \"8\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"hero\" \"3\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("LIMIT"), std::string::npos) << "constants are not saved";
  EXPECT_NE(text.find("\"self\" \"0\"\n"), std::string::npos) << "globals are written even when zero";
  EXPECT_NE(text.find("\"counter\" \"12.25\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"velocity\" \"3 0 -4\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("velocity_x"), std::string::npos) << "component names are skipped";
  EXPECT_NE(text.find("\"ammo_1\" \"25\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"act\" \"spot_think\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"class_name\" \"thing\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("health"), std::string::npos) << "zero fields are skipped";
  EXPECT_NE(text.find("{\n}\n"), std::string::npos) << "the free edict is an empty block";

  // Read it back into a fresh level.
  SetUp();
  const char* p = text.c_str();
  // Takes the opening brace, since the parsers expect to start after it.
  p = COM_NextToken(p);
  ASSERT_STREQ(com_tokentext, "{");
  // The globals block ends at its first closing brace.
  const char* globalsEnd = std::strchr(p, '}') + 1;
  ED_ParseGlobals(p);
  // Goes on from the brace found before parsing. This works as long as no saved global contains a
  // closing brace, as is the case here.
  p = globalsEnd;
  int n = 0;
  while ((p = COM_NextToken(p)) != nullptr) {
    ASSERT_STREQ(com_tokentext, "{");
    edict* e = EDICT_NUM(n);
    // The fresh level has fewer edicts than the saved one, so the count grows with each block.
    // Edict 2 refers to edict 3 before that one has been read, so such forward references must
    // parse.
    if (n >= sv.num_edicts) sv.num_edicts = n + 1;
    p = ED_ParseEdict(p, e);
    ++n;
  }
  // World, client, a, b and the freed edict.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(G_Float(ED_GlobalByName("kills")->cell), 7);
  // A double quote cannot stand in a value; everything else comes back.
  EXPECT_STREQ(G_String(ED_GlobalByName("title")->cell), "Deep 'Halls'\nof C:\\x");
  EXPECT_EQ(G_Vector(ED_GlobalByName("spot")->cell)[1], 8);
  EXPECT_EQ(G_Int(ED_GlobalByName("hero")->cell), EDICT_TO_PROG(EDICT_NUM(3)));
  edict* a2 = EDICT_NUM(2);
  EXPECT_EQ(Field(a2, "counter")->f, 12.25f);
  EXPECT_EQ(Field(a2, "buddy")->i, EDICT_TO_PROG(EDICT_NUM(3)));
  EXPECT_EQ(Field(a2, "act")->i, ProgsFixture::FunctionIndex("spot_think"));
  EXPECT_EQ(E_Vector(a2, fld_velocity)[2], -4);
  EXPECT_EQ(E_Float(a2, fld_ammo_1), 25);
  EXPECT_STREQ(E_String(EDICT_NUM(3), fld_class_name), "thing");
  EXPECT_TRUE(EDICT_NUM(4)->free);
}

TEST_F(ProgsText, DumpSkipsZeroFieldsAndComponents) {
  edict* e = ED_Alloc();
  Field(e, "counter")->f = 4;
  E_Vector(e, fld_angles)[1] = 90;
  E_Int(e, fld_class_name) = PR_SetEngineString(ED_NewString("box"));
  Field(e, "act")->i = ProgsFixture::FunctionIndex("light");
  Field(e, "buddy")->i = EDICT_TO_PROG(EDICT_NUM(1));
  // Discards earlier console text, so that the checks see the dump alone.
  ProgsFixture::TakeConsole();
  ED_Dump(e);
  std::string text = ProgsFixture::TakeConsole();
  for (const char* line : {"EDICT 2:", "counter          4.0", "angles         '  0.0  90.0   0.0'",
                           "class_name     box", "act            light()", "buddy          entity 1"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  EXPECT_EQ(text.find("angles_y"), std::string::npos);
  EXPECT_EQ(text.find("health"), std::string::npos);
  ED_Release(e);
  ED_Dump(e);
  EXPECT_NE(ProgsFixture::TakeConsole().find("FREE"), std::string::npos);
}

// At 10.4 the slot has been free for 0.4 seconds and another is given; at 10.6 it has been free
// for 0.6 and comes back. At time 1.0 there is no wait at all.
TEST_F(ProgsText, FreedEdictsWaitHalfASecondAfterTheLevelStart) {
  sv.time = 10.0;
  edict* e = ED_Alloc();
  int n = NUM_FOR_EDICT(e);
  ED_Release(e);
  EXPECT_FLOAT_EQ(e->freetime, 10.0f);
  EXPECT_EQ(E_Float(e, fld_think_time), -1);
  sv.time = 10.4;
  EXPECT_NE(NUM_FOR_EDICT(ED_Alloc()), n);
  sv.time = 10.6;
  EXPECT_EQ(NUM_FOR_EDICT(ED_Alloc()), n);

  sv.time = 1.0;
  edict* early = ED_Alloc();
  int m = NUM_FOR_EDICT(early);
  E_Float(early, fld_health) = 5;
  ED_Release(early);
  edict* again = ED_Alloc();  // freed during the level's start: at once
  EXPECT_EQ(NUM_FOR_EDICT(again), m);
  EXPECT_EQ(E_Float(again, fld_health), 0) << "cleared";
}

TEST_F(ProgsText, TheLastEdictIsFatal) {
  // The loop runs in a child process. Some edicts are in use from the start, so MAX_EDICTS further
  // ones cannot fit.
  EXPECT_EXIT(
      {
        for (int i = 0; i < MAX_EDICTS; ++i) ED_Alloc();
      },
      testing::ExitedWithCode(1), "ED_Alloc: no free edicts");
  // The child's allocations did not touch this process, so the slots that remain can be filled
  // exactly, without an error.
  for (int i = sv.num_edicts; i < MAX_EDICTS; ++i) ED_Alloc();
  EXPECT_EQ(sv.num_edicts, MAX_EDICTS);
}

TEST_F(ProgsText, WithEveryEdictTakenOneFreedUnderHalfASecondAgoServes) {
  sv.time = 20.0;
  for (int i = sv.num_edicts; i < MAX_EDICTS; ++i) ED_Alloc();
  // The edict freed first has the higher number. A search that took the lowest free slot would
  // return newer and fail.
  edict* older = EDICT_NUM(MAX_EDICTS - 10);
  edict* newer = EDICT_NUM(MAX_EDICTS - 20);
  ED_Release(older);
  sv.time = 20.2;
  ED_Release(newer);
  // The two have been free for 0.3 and 0.1 seconds, both under the usual wait, so they are given
  // out just because nothing else is left.
  sv.time = 20.3;
  EXPECT_EQ(ED_Alloc(), older);  // the one freed longest ago
  EXPECT_EQ(ED_Alloc(), newer);
  EXPECT_EXIT(ED_Alloc(), testing::ExitedWithCode(1), "ED_Alloc: no free edicts");
}

TEST_F(ProgsText, EdictNumbersAreChecked) {
  EXPECT_EXIT(EDICT_NUM(600), testing::ExitedWithCode(1), "EDICT_NUM: bad number 600");
  EXPECT_EXIT(EDICT_NUM(-1), testing::ExitedWithCode(1), "EDICT_NUM: bad number -1");
  // EDICT_NUM accepts 5 because it is below the maximum, but NUM_FOR_EDICT refuses it because the
  // level does not have that many edicts in use.
  EXPECT_EXIT(NUM_FOR_EDICT(EDICT_NUM(5)), testing::ExitedWithCode(1), "NUM_FOR_EDICT: bad pointer");
}

// A hit, a miss, the same miss again and then the first name once more: a remembered miss must not
// hide a field that exists, nor a remembered hit answer for another name.
TEST_F(ProgsText, FieldLookupCache) {
  edict* e = ED_Alloc();
  EXPECT_EQ(ED_FieldValueByName(e, "counter"), ED_Fields(e) + ED_FieldByName("counter")->cell);
  EXPECT_EQ(ED_FieldValueByName(e, "nothing"), nullptr);
  EXPECT_EQ(ED_FieldValueByName(e, "nothing"), nullptr);  // a cached miss
  EXPECT_EQ(ED_FieldValueByName(e, "counter"), ED_Fields(e) + ED_FieldByName("counter")->cell);
  EXPECT_EQ(ED_FieldValueByName(e, "health"), ED_Fields(e) + fld_health);
}

}  // namespace
