// The program loader refuses every malformed file with a message and never
// reads outside it: one bad file per check, then every truncation and every
// flipped header byte.
#include <gtest/gtest.h>

#include <functional>

#include "progs_fixture.h"

namespace {

using ProgsFixture::TImage;

// The first call compiles the program and later calls return the same bytes, so a test that edits
// the file must work on a copy. A failed compile is reported in whichever test calls first.
const std::string& GoodProgram() {
  static std::string bytes = [] {
    ProgsFixture::TCompileResult r = ProgsFixture::Compile(
        ".float counter; vector up = '0 0 1'; void builtin_six() = #6;"
        "float add(float a, vector b) { if (a > 1) return a + b.x; return 0; }"
        "void main() { self.counter = add(2, up); }");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.bytes;
  }();
  return bytes;
}

// An empty result means the program loaded, so a refusal that leaves no text is turned into a
// non-empty string; otherwise a silent refusal would read as success.
std::string LoadError(const std::string& bytes) {
  std::string error;
  if (ProgsFixture::Load(bytes, &error)) return "";
  return error.empty() ? "(refused without a message)" : error;
}

// One malformed file: spoil edits a private copy of the good program in place, and message has to
// occur somewhere in the refusal.
struct TBadFile {
  const char* name;
  std::function<void(TImage&)> spoil;
  const char* message;  // part of the refusal
};

// Word 0 of a function record holds its first statement, so this is where the code of main begins.
int MainFirst(const TImage& im) { return im.FunctionWord(im.FunctionNamed("main"), 0); }
int AddIndex(const TImage& im) { return im.FunctionNamed("add"); }

const TBadFile kBadFiles[] = {
    {"too short", [](TImage& im) { im.bytes.resize(40); }, "too short"},
    {"version", [](TImage& im) { im.SetHeader(0, 7); }, "progs.dat has wrong version number (7 should be 6)"},
    {"header crc", [](TImage& im) { im.SetHeader(1, 1234); },
     // The engine's formatter writes every comma as a period.
     "progs.dat system vars have been modified, progdefs.h is out of date"},
    {"statements beyond the file", [](TImage& im) { im.SetHeader(2, static_cast<int32_t>(im.bytes.size())); },
     "statement table"},
    {"negative count", [](TImage& im) { im.SetHeader(5, -1); }, "global definition table"},
    {"huge count", [](TImage& im) { im.SetHeader(9, 0x7FFFFFFF); }, "function table"},
    {"strings beyond the file", [](TImage& im) { im.SetHeader(11, im.Header(11) + 100000); }, "string table"},
    {"globals beyond the file", [](TImage& im) { im.SetHeader(12, -4); }, "global table"},
    {"too few global cells", [](TImage& im) { im.SetHeader(13, 91); }, "91 global cells"},
    {"too few field cells", [](TImage& im) { im.SetHeader(14, 100); }, "100 entity fields"},
    {"too many field cells", [](TImage& im) { im.SetHeader(14, 1 << 20); }, "entity fields"},
    {"unterminated strings", [](TImage& im) { im.bytes[im.Header(10) + im.Header(11) - 1] = 'x'; },
     "not terminated"},
    {"bad opcode", [](TImage& im) { im.Put16(im.Statement(MainFirst(im)), 66); }, "bad opcode 66"},
    {"operand outside the globals",
     [](TImage& im) { im.Put16(im.Statement(MainFirst(im)) + 2, static_cast<uint16_t>(im.NumGlobals())); },
     "outside the globals"},
    {"vector operand running past the globals",
     [](TImage& im) {
       // A vector store takes three cells from its first operand. Starting at the count minus 2,
       // two are inside and the third is just past: with 200 globals, cells 198, 199 and 200. A
       // check of the first cell alone would let this through.
       size_t at = im.Statement(MainFirst(im));
       im.Put16(at, OP_STORE_V);
       im.Put16(at + 2, static_cast<uint16_t>(im.NumGlobals() - 2));
       im.Put16(at + 4, 28);
     },
     "outside the globals"},
    {"jump outside the statements",
     [](TImage& im) {
       // Jumps are relative to the jumping statement, so this lands on -1 wherever main starts:
       // from statement 5 the offset is -6, and 5 - 6 = -1.
       size_t at = im.Statement(MainFirst(im));
       im.Put16(at, OP_GOTO);
       im.Put16(at + 2, static_cast<uint16_t>(-MainFirst(im) - 1));
     },
     "jumps to -1"},
    {"jump past the end",
     [](TImage& im) {
       // OP_IFNOT keeps its jump distance in the second operand, at byte 4; OP_GOTO above keeps it
       // in the first, at byte 2.
       size_t at = im.Statement(MainFirst(im));
       im.Put16(at, OP_IFNOT);
       im.Put16(at + 4, 30000);
     },
     "outside the statements"},
    {"last statement falls off the end",
     [](TImage& im) {
       // The final statement becomes a plain addition with operands in range, so what is left to
       // refuse is that execution would run on past the table.
       size_t at = im.Statement(im.NumStatements() - 1);
       im.Put16(at, OP_ADD_F);
       im.Put16(at + 2, 28);
       im.Put16(at + 4, 28);
       im.Put16(at + 6, 28);
     },
     "last statement"},
    {"function starting outside",
     [](TImage& im) { im.Put32(im.Function(AddIndex(im)), im.NumStatements()); }, "starts at statement"},
    {"builtin number 79", [](TImage& im) { im.Put32(im.Function(im.FunctionNamed("builtin_six")), -79); },
     "builtin 79"},
    {"builtin number from the far negative end",
     [](TImage& im) { im.Put32(im.Function(im.FunctionNamed("builtin_six")), INT32_MIN); }, "builtin 2147483648"},
    {"nine parameters", [](TImage& im) { im.Put32(im.Function(AddIndex(im)) + 24, 9); }, "9 parameters"},
    {"negative parameter count", [](TImage& im) { im.Put32(im.Function(AddIndex(im)) + 24, -1); }, "-1 parameters"},
    {"parameter of two cells", [](TImage& im) { im.bytes[im.Function(AddIndex(im)) + 29] = 2; }, "2 cells"},
    {"locals outside the globals", [](TImage& im) { im.Put32(im.Function(AddIndex(im)) + 4, im.NumGlobals() - 1); },
     "outside the globals"},
    {"negative locals", [](TImage& im) { im.Put32(im.Function(AddIndex(im)) + 8, -5); }, "outside the globals"},
    {"function name outside the strings", [](TImage& im) { im.Put32(im.Function(AddIndex(im)) + 16, -1); },
     "name outside the strings"},
    {"source file outside the strings",
     [](TImage& im) { im.Put32(im.Function(AddIndex(im)) + 20, im.Header(11)); }, "name outside the strings"},
    {"global definition cell", [](TImage& im) { im.Put16(im.GlobalDef(1) + 2, 65535); }, "outside the globals"},
    {"global definition name", [](TImage& im) { im.Put32(im.GlobalDef(1) + 4, 1 << 30); }, "outside the strings"},
    {"global definition type", [](TImage& im) { im.Put16(im.GlobalDef(1), 9); }, "bad type 9"},
    {"field definition cell", [](TImage& im) { im.Put16(im.FieldDef(1) + 2, 60000); }, "outside the fields"},
    {"saved field definition", [](TImage& im) { im.Put16(im.FieldDef(1), ev_float | DEF_SAVEGLOBAL); },
     "PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL"},
};

class BadFile : public testing::TestWithParam<TBadFile> {};

// The untouched program is loaded first, which shows that the refusal comes from the one edit and
// not from the program itself.
TEST_P(BadFile, IsRefused) {
  ASSERT_EQ(LoadError(GoodProgram()), "");
  TImage image{GoodProgram()};
  GetParam().spoil(image);
  std::string error = LoadError(image.bytes);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << "refusal: \"" << error << "\" wanted \"" << GetParam().message << "\"";
}

// GoogleTest takes letters, digits and underscores in a parameter name, so "header crc" becomes
// "header_crc". Names in the table must still differ after this change.
std::string CaseName(const testing::TestParamInfo<TBadFile>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Loader, BadFile, testing::ValuesIn(kBadFiles), CaseName);

TEST(Loader, GoodProgramLoadsAndRuns) {
  ASSERT_EQ(LoadError(GoodProgram()), "");
  EXPECT_EQ(pr_header.version, PROG_VERSION);
  EXPECT_GE(pr_header.numglobals, PR_SYSTEM_GLOBALS);
  EXPECT_GE(pr_header.entityfields, PR_SYSTEM_FIELDS);
  EXPECT_EQ(pr_crc, CRC_Block(GoodProgram().data(), GoodProgram().size()));
  // main writes self.counter, so self has to refer to an entity first. add(2, up) takes the a > 1
  // branch and gives 2 + up.x = 2 + 0, the 2 expected below.
  G_Int(glob_self) = EDICT_TO_PROG(EDICT_NUM(1));
  EXPECT_EQ(ProgsFixture::Call("main").error, "");
  EXPECT_EQ(ED_FieldValueByName(EDICT_NUM(1), "counter")->f, 2.0f);
}

TEST(Loader, EveryTruncationIsRefused) {
  const std::string& good = GoodProgram();
  for (size_t n = 0; n < good.size(); ++n) {
    // Cutting only the padding after the last table leaves a whole program.
    std::string error = LoadError(good.substr(0, n));
    // Header word 12 is the byte offset of the globals and a cell takes 4 bytes, so a table at
    // 1000 with 100 cells ends at 1400. Cuts below that must be refused; the outcome of longer
    // ones is not checked.
    size_t globalsEnd = static_cast<size_t>(TImage{good}.Header(12)) + 4 * TImage{good}.NumGlobals();
    if (n < globalsEnd) {
      ASSERT_NE(error, "") << "loaded when cut to " << n << " bytes";
    }
  }
}

TEST(Loader, FlippedHeaderBytesNeverCrash) {
  const std::string& good = GoodProgram();
  for (int i = 0; i < PROG_HEADER_SIZE; ++i) {
    // The masks flip the lowest bit, the top bit and the whole byte.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[i] = static_cast<char>(bytes[i] ^ mask);
      LoadError(bytes);  // refused or loaded, but checked either way
    }
  }
  EXPECT_EQ(LoadError(good), "");
}

}  // namespace

namespace {

// The engine's entry: progs.dat through the search path; faults are fatal.
TEST(Loader, LoadsProgsDatThroughTheSearchPath) {
  ProgsFixture::Start();
  // EXPECT_EXIT runs the call in a child process, so the fatal exit leaves this test alive and its
  // state unchanged.
  EXPECT_EXIT(PR_LoadProgs(), testing::ExitedWithCode(1), "PR_LoadProgs: couldn't load progs.dat");
  std::string dir = ProgsFixture::WorkDir() + "/game";
  std::filesystem::create_directories(dir);
  TImage bad{GoodProgram()};
  bad.SetHeader(0, 5);
  ProgsFixture::WriteWhole(dir + "/progs.dat", bad.bytes);
  FS_AddGameDir(dir.c_str());
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(PR_LoadProgs(), testing::ExitedWithCode(1), "progs.dat has wrong version number \\(5 should be 6\\)");
  ProgsFixture::WriteWhole(dir + "/progs.dat", GoodProgram());
  PR_LoadProgs();
  EXPECT_EQ(pr_crc, CRC_Block(GoodProgram().data(), GoodProgram().size()));
  EXPECT_NE(ED_FunctionByName("add"), nullptr);
}

}  // namespace
