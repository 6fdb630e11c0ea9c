// Feeds arbitrary text to the entity-text parser of maps and saved games, over
// a small program with a field and a global of every type. The first block is
// read as saved-game globals, the rest as edicts; every edict is then dumped,
// written as saved-game text and read back, which must parse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "files.h"
#include "host.h"
#include "progs.h"
#include "server.h"
#include "fuzz_program.h"
#include "zone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int mark = FuzzProgram::Start();
  static std::vector<uint8_t> image = FuzzProgram::MakeProgram();
  static std::string savePath = "/tmp/kovra-entity-fuzz-" + std::to_string(reinterpret_cast<uintptr_t>(&mark)) + ".txt";
  Hunk_FreeToLowMark(mark);
  char error[512];
  if (!PR_LoadProgsImage(image, error, sizeof error)) __builtin_trap();
  sv = TServer{};
  sv.max_edicts = 16;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
  sv.num_edicts = sv.max_edicts;

  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero byte, as a file read as text
  const char* p = text.c_str();
  int block = 0;
  try {
    while ((p = COM_NextToken(p)) != nullptr) {
      if (std::strcmp(com_tokentext, "{") != 0) break;
      if (block == 0) p = ED_ParseGlobalsChecked(p, error, sizeof error);
      else p = ED_ParseEdictChecked(p, EDICT_NUM(block % sv.max_edicts), error, sizeof error);
      if (!p) break;
      ++block;
    }
  } catch (const THostError&) {
    // a value that does not parse: refused
  }

  // Whatever was stored prints and saves, and what was saved reads back.
  int file = Text_Open(savePath.c_str(), "w");
  if (file < 0) return 0;
  for (int i = 0; i < sv.num_edicts; ++i) {
    ED_Dump(EDICT_NUM(i));
    ED_WriteText(file, EDICT_NUM(i));
  }
  Text_Close(&file);
  FILE* in = std::fopen(savePath.c_str(), "rb");
  if (!in) return 0;
  std::string saved;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) saved.append(chunk, n);
  std::fclose(in);
  std::remove(savePath.c_str());
  p = saved.c_str();
  for (int i = 0; (p = COM_NextToken(p)) != nullptr; ++i) {
    if (std::strcmp(com_tokentext, "{") != 0) __builtin_trap();
    try {
      p = ED_ParseEdictChecked(p, EDICT_NUM(i % sv.max_edicts), error, sizeof error);
    } catch (const THostError&) {
      __builtin_trap();  // saved values always parse
    }
    if (!p) __builtin_trap();
  }
  return 0;
}
