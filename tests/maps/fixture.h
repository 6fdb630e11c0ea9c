// Shared by the map, model and world tests: memory for the engine, running
// build/kovmap on a source, and loading the result through the engine's reader.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "model.h"
#include "support/paths.h"
#include "support/process.h"
#include "zone.h"

namespace MapFixture {

// One heap for the whole test program.
inline void InitMemory() {
  static bool done = false;
  if (done) return;
  done = true;
  static const char* args[] = {" "};
  COM_SetArguments(1, args);
  constexpr int kSize = 192 << 20;
  void* heap = std::aligned_alloc(16, kSize);
  Memory_Init(heap, kSize);
}

inline std::string TempDir() {
  char tmpl[] = "/tmp/kovmap_test_XXXXXX";
  char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::string SourcePath(const std::string& name) { return TestPaths::SourceDir() + "/tests/maps/" + name; }

inline std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

struct TCompiled {
  TProcessResult run;
  std::string dir;
  std::string output;  // the map file's path
  std::vector<uint8_t> bytes;
};

// Compiles source text (written as DIR/NAME.kmap) with extra arguments.
inline TCompiled Compile(const std::string& source, std::vector<std::string> args = {},
                         const std::string& name = "test") {
  TCompiled c;
  c.dir = TempDir();
  std::string in = c.dir + "/" + name + ".kmap";
  WriteText(in, source);
  c.output = c.dir + "/" + name + ".bsp";
  TProcessOptions opt;
  opt.program = TestPaths::Program("kovmap");
  opt.args = args;
  opt.args.push_back("-o");
  opt.args.push_back(c.output);
  opt.args.push_back(in);
  opt.timeoutSeconds = 120;
  c.run = RunProcess(opt);
  c.bytes = ReadBytes(c.output);
  return c;
}

// Loads bytes as a model of that name; null with the message on refusal.
inline TModel* Load(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
  InitMemory();
  TModel* m = Mod_LookupName(name.c_str());
  std::string err;
  if (!Mod_LoadFromMemory(m, bytes.data(), int(bytes.size()), &err)) {
    if (error) *error = err;
    return nullptr;
  }
  return m;
}

}  // namespace MapFixture
