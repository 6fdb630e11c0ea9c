// Feeds arbitrary bytes to the saved-game reader: the header, light styles
// and blocks are taken apart and checked against a small program with a
// field and a global of every type. What passes is stored, written as a saved
// game and read back, which must pass again and write the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "files.h"
#include "fuzz_program.h"
#include "progs.h"
#include "savegame.h"
#include "server.h"

namespace {

std::string ReadBack(const std::string& path) {
  std::string text;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
  std::fclose(in);
  return text;
}

// Stores the checked blocks into the globals and edicts, as loading does.
void Store(const TSaveGame& save) {
  std::string error;
  if (!SaveGame_StoreBlock(save.globals, true, pr_globals, error)) __builtin_trap();
  sv.num_edicts = static_cast<int>(save.edicts.size());
  for (int n = 0; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    std::memset(ED_Fields(e), 0, static_cast<size_t>(pr_header.entityfields) * 4);
    e->free = save.edicts[n].pairs.empty();
    if (!SaveGame_StoreBlock(save.edicts[n], false, ED_Fields(e), error)) __builtin_trap();
  }
}

// The saved game's text for what is stored.
std::string Written(const TSaveGame& save, const std::string& path) {
  int file = Text_Open(path.c_str(), "w");
  if (file < 0) return "";
  SaveGame_WriteHeader(file, save);
  ED_WriteGlobalsText(file);
  for (int n = 0; n < sv.num_edicts; n++) ED_WriteText(file, EDICT_NUM(n));
  Text_Close(&file);
  std::string text = ReadBack(path);
  std::remove(path.c_str());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int mark = FuzzProgram::Start();
  static std::vector<uint8_t> image = FuzzProgram::MakeProgram();
  static std::string path = "/tmp/kovra-savegame-fuzz-" + std::to_string(reinterpret_cast<uintptr_t>(&mark)) + ".sav";
  TSaveGame save;
  std::string error;
  if (!SaveGame_Parse(std::string_view(reinterpret_cast<const char*>(data), size), save, error)) return 0;
  Hunk_FreeToLowMark(mark);
  char loaderror[512];
  if (!PR_LoadProgsImage(image, loaderror, sizeof loaderror)) __builtin_trap();
  sv = TServer{};
  sv.max_edicts = MAX_EDICTS;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
  if (!SaveGame_CheckBlocks(save, error)) return 0;
  Store(save);
  const std::string first = Written(save, path);

  // What was written reads back, passes and writes the same text.
  TSaveGame again;
  if (!SaveGame_Parse(first, again, error) || !SaveGame_CheckBlocks(again, error)) __builtin_trap();
  Store(again);
  if (Written(again, path) != first) __builtin_trap();
  return 0;
}
