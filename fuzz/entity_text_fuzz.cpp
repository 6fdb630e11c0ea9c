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
#include "zone.h"

namespace {

// A program image: a few named globals and fields, two functions.
std::vector<uint8_t> MakeProgram() {
  // Offset 0 holds a lone zero byte, so a name of 0 reads as the empty string.
  std::string strings(1, '\0');
  // Returns the offset at which the text starts. Each call must come before the strings are copied
  // into the image further down, or its offset points past the copied table.
  auto str = [&](const char* s) {
    int at = static_cast<int>(strings.size());
    strings += s;
    strings += '\0';
    return at;
  };
  struct TDefSpec {
    uint16_t type, cell;
    int name;
  };
  // The vector `dir_forward` takes cells 59 to 61 and `dir_forward_y` names cell 60, so one cell
  // can be set under two names. `ptr` alone lacks the save flag among the named globals.
  std::vector<TDefSpec> globals = {{0, 0, 0},
                                   {ev_entity | DEF_SAVEGLOBAL, 28, str("self")},
                                   {ev_float | DEF_SAVEGLOBAL, 31, str("time")},
                                   {ev_string | DEF_SAVEGLOBAL, 34, str("map_name")},
                                   {ev_vector | DEF_SAVEGLOBAL, 59, str("dir_forward")},
                                   {ev_float | DEF_SAVEGLOBAL, 60, str("dir_forward_y")},
                                   {ev_field | DEF_SAVEGLOBAL, 92, str("which")},
                                   {ev_function | DEF_SAVEGLOBAL, 93, str("hook")},
                                   {ev_pointer, 94, str("ptr")}};
  // `position_x` shares cell 10 with the first component of `position`, which gives two names for
  // one stored value.
  std::vector<TDefSpec> fields = {{0, 0, 0},
                                  {ev_float, 0, str("model_number")},
                                  {ev_vector, 10, str("position")},
                                  {ev_float, 10, str("position_x")},
                                  {ev_string, 28, str("class_name")},
                                  {ev_float, 48, str("health")},
                                  {ev_entity, 95, str("owner")},
                                  {ev_function, 44, str("fn_think")},
                                  {ev_vector, 19, str("angles")},
                                  {ev_float, 101, str("light_lev")},
                                  {ev_void, 102, str("nothing")}};
  int worldName = str("world");
  int file = str("fuzz.ks");
  // Both sizes must stay above the highest cell in use: globals reach 95, where the functions'
  // parameters start, and fields reach 102.
  const int numglobals = 96, entityfields = 103;

  // Reserves the 15 header words of 4 bytes, filled in last. Because they are already counted,
  // `out.size()` is a section's offset from the start of the image.
  std::vector<uint8_t> out(60, 0);
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // After the first two words, slots go in pairs of section offset and entry count; slot 14 stands
  // alone.
  int32_t header[15] = {PROG_VERSION, PROG_HEADERCRC};
  header[2] = static_cast<int32_t>(out.size());
  header[3] = 1;
  for (int i = 0; i < 4; ++i) put16(0);  // DONE
  header[4] = static_cast<int32_t>(out.size());
  header[5] = static_cast<int32_t>(globals.size());
  // An entry is 2 + 2 + 4 = 8 bytes, in this order.
  for (const TDefSpec& d : globals) put16(d.type), put16(d.cell), put32(static_cast<uint32_t>(d.name));
  header[6] = static_cast<int32_t>(out.size());
  header[7] = static_cast<int32_t>(fields.size());
  for (const TDefSpec& d : fields) put16(d.type), put16(d.cell), put32(static_cast<uint32_t>(d.name));
  header[8] = static_cast<int32_t>(out.size());
  header[9] = 2;
  // Nine words, 36 bytes, for each function. Function 0 has name 0, the empty string; function 1
  // is `world`.
  for (int f = 0; f < 2; ++f) {
    put32(0);                                                // first statement
    put32(95);                                               // parameters at
    put32(0);                                                // locals
    put32(0);                                                // profile
    put32(f == 1 ? static_cast<uint32_t>(worldName) : 0);    // name
    put32(static_cast<uint32_t>(file));                      // file
    put32(0);                                                // parameter count
    put32(0), put32(0);                                      // sizes
  }
  header[10] = static_cast<int32_t>(out.size());
  header[11] = static_cast<int32_t>(strings.size());
  out.insert(out.end(), strings.begin(), strings.end());
  while (out.size() % 4) out.push_back(0);
  // The count in slot 11 leaves out the padding, which only brings the globals to a multiple of 4.
  header[12] = static_cast<int32_t>(out.size());
  header[13] = numglobals;
  for (int i = 0; i < numglobals; ++i) put32(0);
  header[14] = entityfields;
  std::memcpy(out.data(), header, sizeof header);  // little-endian host
  return out;
}

// Returns the heap mark right after setup. The block is static because the heap lives in it for
// the whole process.
int Start() {
  constexpr int size = 32 << 20;
  static std::vector<uint64_t> block(size / sizeof(uint64_t) + 2);
  Memory_Init(block.data(), size);
  return Hunk_GetLowMark();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int mark = Start();
  static std::vector<uint8_t> image = MakeProgram();
  static std::string savePath = "/tmp/kovra-entity-fuzz-" + std::to_string(reinterpret_cast<uintptr_t>(&mark)) + ".txt";
  // Releases what the previous input allocated, its edicts included, so each input starts from the
  // same heap.
  Hunk_FreeToLowMark(mark);
  char error[512];
  // The image is fixed and meant to load, so a refusal here is a finding and not an uninteresting
  // input.
  if (!PR_LoadProgsImage(image, error, sizeof error)) __builtin_trap();
  sv = TServer{};
  sv.max_edicts = 16;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
  // Counts the 16 slots as in use, so the dump below visits edicts no block has filled too.
  sv.num_edicts = sv.max_edicts;

  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero byte, as a file read as text
  const char* p = text.c_str();
  int block = 0;
  try {
    while ((p = COM_NextToken(p)) != nullptr) {
      // Other text between blocks ends the parse without failing; what was stored so far still
      // goes through the dump and the round trip.
      if (std::strcmp(com_tokentext, "{") != 0) break;
      // Block 0 goes to the globals and block 1 to edict 1. Block 16 reaches edict 0 and block 17
      // edict 1 again, so later blocks also parse over filled edicts.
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
  // Failing to open the scratch file says nothing about the parser, so the input is dropped.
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
  // Block i is read over edict i, which still holds its values; the remainder keeps the number in
  // range.
  for (int i = 0; (p = COM_NextToken(p)) != nullptr; ++i) {
    // Stricter than the first parse: this text came from ED_WriteText, so a stray token is a
    // finding.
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
