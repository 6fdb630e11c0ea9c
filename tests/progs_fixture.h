// Game programs in a test or benchmark: compile game-language source with
// build/kovc, load the result into the engine, give it edicts and a small
// builtin table of the test's own, run functions and collect what they print.
// Header-only and free of the test framework, so the benchmarks share it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "cmd.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "progs.h"
#include "server.h"
#include "crc.h"
#include "zone.h"

namespace ProgsFixture {

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A scratch folder for this process.
inline const std::string& WorkDir() {
  static std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kovra-progs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}

// What the test builtins printed since the last Take().
inline std::string& Printed() {
  static std::string text;
  return text;
}

// The engine hooks every program must define; Prelude() fills those a test
// source leaves out.
inline const char* const kHooks[] = {"fn_frame_start",   "fn_before_player_move", "fn_after_player_move",
                                     "fn_client_suicide", "fn_client_joined",      "fn_client_enter",
                                     "fn_client_left",    "fn_new_parms",          "fn_keep_parms"};

// Test builtins, at the numbers engine.ks gives these names.
inline void JoinArgs(int from, std::string& out) {
  for (int i = from; i < pr_argc; ++i) out += G_String(OFS_PARM(i));
}
inline void Bi_Print() { JoinArgs(0, Printed()); }  // BroadcastPrint, #23
// The test's text builtins keep their last 16 results apart, so one print can
// show several (the engine's own share one buffer).
inline char* NextTextBuffer() {
  static char buffers[16][128];
  static int next = 0;
  return buffers[next++ % 16];
}
inline void Bi_FloatToString() {  // FloatToString, #26
  char* buffer = NextTextBuffer();
  float f = G_Float(OFS_PARM0);
  if (f == static_cast<float>(static_cast<int>(f))) Str_Format(buffer, 128, "%d", static_cast<int>(f));
  else Str_Format(buffer, 128, "%5.1f", f);
  G_Int(OFS_RETURN) = PR_SetEngineString(buffer);
}
inline void Bi_VectorToString() {  // VectorToString, #27
  char* buffer = NextTextBuffer();
  float* v = G_Vector(OFS_PARM0);
  Str_Format(buffer, 128, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
  G_Int(OFS_RETURN) = PR_SetEngineString(buffer);
}
inline void Bi_NewEntity() { RETURN_EDICT(ED_Alloc()); }         // #14
inline void Bi_DeleteEntity() { ED_Release(G_Edict(OFS_PARM0)); }  // #15
inline void Bi_TraceOn() { pr_trace = true; }                     // #29
inline void Bi_TraceOff() { pr_trace = false; }                   // #30
inline void Bi_NextEntity() {                                     // #47
  int n = G_EdictNum(OFS_PARM0);
  for (++n; n < sv.num_edicts; ++n) {
    if (!EDICT_NUM(n)->free) {
      RETURN_EDICT(EDICT_NUM(n));
      return;
    }
  }
  RETURN_EDICT(sv.edicts);
}

inline void InstallBuiltins() {
  PR_ClearBuiltins();
  PR_SetBuiltin(14, Bi_NewEntity);
  PR_SetBuiltin(15, Bi_DeleteEntity);
  PR_SetBuiltin(23, Bi_Print);
  PR_SetBuiltin(26, Bi_FloatToString);
  PR_SetBuiltin(27, Bi_VectorToString);
  PR_SetBuiltin(29, Bi_TraceOn);
  PR_SetBuiltin(30, Bi_TraceOff);
  PR_SetBuiltin(47, Bi_NextEntity);
}

// Memory, commands, the console log (which is how console output is read)
// and the game program's commands and variables; once per process.
inline void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  constexpr int size = 48 << 20;
  static std::vector<uint64_t> block(size / sizeof(uint64_t) + 2);
  static const char* args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(block.data(), size);
  Cbuf_Setup();
  Cmd_Setup();
  Cvar_RegisterVariable(developer);
  static TCvar skill = {"skill", "1"};
  static TCvar deathmatch = {"deathmatch", "0"};
  Cvar_RegisterVariable(skill);
  Cvar_RegisterVariable(deathmatch);
  PR_Setup();
  Str_Copy(fs_gamedir, WorkDir().c_str());
  con_debuglog = true;
  std::remove((WorkDir() + "/kconsole.log").c_str());
}

// Console output since the last call.
inline std::string TakeConsole() {
  std::string path = WorkDir() + "/kconsole.log";
  std::string text = ReadWhole(path);
  std::remove(path.c_str());
  return text;
}

struct TCompileResult {
  int status = -1;
  std::string bytes;  // the program file
  std::string err;    // the compiler's messages
  std::string listing;
};

// Runs kovc over the given files (written to the work folder first).
inline TCompileResult CompileFiles(const std::vector<std::pair<std::string, std::string>>& files,
                                   const std::string& extraArgs = "") {
  static int serial = 0;
  std::string dir = WorkDir() + "/c" + std::to_string(++serial);
  std::filesystem::create_directories(dir);
  std::string names;
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    WriteWhole(dir + "/" + name, text);
    names += " '" + dir + "/" + name + "'";
  }
  std::string out = dir + "/progs.dat";
  std::string command = std::string("'") + KOVRA_BIN_DIR + "/kovc' -o '" + out + "' --listing '" + dir +
                        "/listing.txt' " + extraArgs + names + " 2>'" + dir + "/err.txt'";
  TCompileResult r;
  int rc = std::system(command.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = ReadWhole(dir + "/err.txt");
  if (std::filesystem::exists(out)) r.bytes = ReadWhole(out);
  if (std::filesystem::exists(dir + "/listing.txt")) r.listing = ReadWhole(dir + "/listing.txt");
  std::filesystem::remove_all(dir);
  return r;
}

// The engine layout and empty bodies for the hooks the source does not define.
inline std::string WithPrelude(const std::string& source) {
  std::string text = "#include <engine.ks>\n" + source + "\n";
  for (const char* hook : kHooks)
    if (source.find(std::string("void ") + hook + "()") == std::string::npos)
      text += std::string("void ") + hook + "() {}\n";
  return text;
}

inline TCompileResult Compile(const std::string& source) { return CompileFiles({{"test.ks", WithPrelude(source)}}); }

// Loads a program image and sets up a level's worth of edicts.
inline bool Load(const std::string& bytes, std::string* error = nullptr) {
  Start();
  static int mark = Hunk_GetLowMark();
  Hunk_FreeToLowMark(mark);
  sv = TServer{};
  char message[512];
  if (!PR_LoadProgsImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), message,
                         sizeof message)) {
    if (error) *error = message;
    return false;
  }
  InstallBuiltins();
  sv.max_edicts = MAX_EDICTS;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
  svs.maxclients = 1;
  sv.num_edicts = svs.maxclients + 1;
  sv.time = 1.0;
  sv.state = SS_LOADING;
  for (int i = 0; i < sv.num_edicts; ++i) EDICT_NUM(i)->free = false;
  Printed().clear();
  TakeConsole();
  return true;
}

inline int FunctionIndex(const char* name) {
  TFunction* f = ED_FunctionByName(name);
  return f ? static_cast<int>(f - pr_functions) : 0;
}

// Runs a function; what it printed, and "Host_Error: ..." if it ended so.
struct TRun {
  std::string printed;
  std::string console;
  std::string error;  // the Host_Error message, empty when none
};
inline TRun Call(const char* name) {
  TRun r;
  try {
    PR_ExecuteProgram(FunctionIndex(name));
  } catch (const THostError& e) {
    r.error = e.message;
  }
  r.printed = Printed();
  Printed().clear();
  r.console = TakeConsole();
  return r;
}

}  // namespace ProgsFixture

// --- patching program files, for the load checks -------------------------------------

namespace ProgsFixture {

struct TImage {
  std::string bytes;
  int32_t Header(int i) const {
    int32_t v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    return v;
  }
  void SetHeader(int i, int32_t v) { std::memcpy(bytes.data() + 4 * i, &v, 4); }
  void Put16(size_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }
  void Put32(size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  // Byte offsets of records (header words: 2 statements, 4 globaldefs,
  // 6 fielddefs, 8 functions, 10 strings, 12 globals).
  size_t Statement(int i) const { return static_cast<size_t>(Header(2)) + 8 * static_cast<size_t>(i); }
  size_t GlobalDef(int i) const { return static_cast<size_t>(Header(4)) + 8 * static_cast<size_t>(i); }
  size_t FieldDef(int i) const { return static_cast<size_t>(Header(6)) + 8 * static_cast<size_t>(i); }
  size_t Function(int i) const { return static_cast<size_t>(Header(8)) + 36 * static_cast<size_t>(i); }
  size_t Global(int i) const { return static_cast<size_t>(Header(12)) + 4 * static_cast<size_t>(i); }
  int NumStatements() const { return Header(3); }
  int NumFunctions() const { return Header(9); }
  int NumGlobals() const { return Header(13); }
  const char* String(int32_t offset) const { return bytes.data() + Header(10) + offset; }
  // Index of the function record with that name, or -1.
  int FunctionNamed(const char* name) const {
    for (int i = 0; i < NumFunctions(); ++i) {
      int32_t n;
      std::memcpy(&n, bytes.data() + Function(i) + 16, 4);
      if (std::strcmp(String(n), name) == 0) return i;
    }
    return -1;
  }
  int32_t FunctionWord(int f, int word) const {
    int32_t v;
    std::memcpy(&v, bytes.data() + Function(f) + 4 * word, 4);
    return v;
  }
};

}  // namespace ProgsFixture
