// What the fuzz targets of entity text and saved games share: a small
// program image with a field and a global of every type, two functions, and
// the memory block it loads into.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "progs.h"
#include "zone.h"

namespace FuzzProgram {

// A program image: a few named globals and fields, two functions.
inline std::vector<uint8_t> MakeProgram() {
  // Offset 0 holds a lone zero byte, so a name of 0 reads as the empty string.
  std::string strings(1, '\0');
  // Returns the offset at which the text starts: "self" lands at 1 and, with its zero byte, takes
  // five bytes, so "time" gets 6.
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
  // The first entry is an all-zero placeholder. dir_forward covers cells 59 to 61, so
  // dir_forward_y at 60 aliases its second component. ptr alone among the named globals lacks
  // DEF_SAVEGLOBAL.
  std::vector<TDefSpec> globals = {{0, 0, 0},
                                   {ev_entity | DEF_SAVEGLOBAL, 28, str("self")},
                                   {ev_float | DEF_SAVEGLOBAL, 31, str("time")},
                                   {ev_string | DEF_SAVEGLOBAL, 34, str("map_name")},
                                   {ev_vector | DEF_SAVEGLOBAL, 59, str("dir_forward")},
                                   {ev_float | DEF_SAVEGLOBAL, 60, str("dir_forward_y")},
                                   {ev_field | DEF_SAVEGLOBAL, 92, str("which")},
                                   {ev_function | DEF_SAVEGLOBAL, 93, str("hook")},
                                   {ev_pointer, 94, str("ptr")}};
  // position and position_x share cell 10, so a write through one shows in the other.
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
  // Every str() call must come before the string section is copied into the image; a later one
  // would return an offset outside it.
  int worldName = str("world");
  int file = str("fuzz.ks");
  // Both are counts of cells, so they must stay above the highest cell used: 95 for the function
  // parameters, 102 for the field "nothing".
  const int numglobals = 96, entityfields = 103;

  // Room for the 15 header words of four bytes, so that out.size() is already an offset from the
  // start of the image.
  std::vector<uint8_t> out(60, 0);
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // From index 2 to 13 the words go in pairs, a section's offset and then its count, filled in as
  // each section is appended.
  int32_t header[15] = {PROG_VERSION, PROG_HEADERCRC};
  header[2] = static_cast<int32_t>(out.size());
  header[3] = 1;
  for (int i = 0; i < 4; ++i) put16(0);  // DONE
  // 60 header bytes and one 8-byte statement put this section at 68.
  header[4] = static_cast<int32_t>(out.size());
  header[5] = static_cast<int32_t>(globals.size());
  for (const TDefSpec& d : globals) put16(d.type), put16(d.cell), put32(static_cast<uint32_t>(d.name));
  header[6] = static_cast<int32_t>(out.size());
  header[7] = static_cast<int32_t>(fields.size());
  for (const TDefSpec& d : fields) put16(d.type), put16(d.cell), put32(static_cast<uint32_t>(d.name));
  header[8] = static_cast<int32_t>(out.size());
  header[9] = 2;
  // Each function takes nine words, 36 bytes. Function 0 has the empty name; both start at the
  // single statement.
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
  // The length is taken without the padding that follows, which aligns the globals to four bytes.
  header[11] = static_cast<int32_t>(strings.size());
  out.insert(out.end(), strings.begin(), strings.end());
  while (out.size() % 4) out.push_back(0);
  header[12] = static_cast<int32_t>(out.size());
  header[13] = numglobals;
  for (int i = 0; i < numglobals; ++i) put32(0);
  header[14] = entityfields;
  // Copied last, once all offsets are known.
  std::memcpy(out.data(), header, sizeof header);  // little-endian host
  return out;
}

// The memory block, once; returns the hunk mark to go back to for each input.
inline int Start() {
  constexpr int size = 32 << 20;
  // Static, because the memory system keeps using the block after this returns.
  static std::vector<uint64_t> block(size / sizeof(uint64_t) + 2);
  Memory_Init(block.data(), size);
  // Taken after Memory_Init, so going back to it frees only what was allocated since.
  return Hunk_GetLowMark();
}

}  // namespace FuzzProgram
