// Feeds arbitrary bytes to the program loader. Whatever loads must also run:
// every function is called once with a few edicts, and may only end in a run
// error (Host_Error), never in a crash, since the dispatch loop relies on the
// load checks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host.h"
#include "progs.h"
#include "server.h"
#include "zone.h"

namespace {

int StartMemory() {
  constexpr int size = 64 << 20;
  static std::vector<uint64_t> block(size / sizeof(uint64_t) + 2);
  Memory_Init(block.data(), size);
  return Hunk_GetLowMark();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int mark = StartMemory();
  Hunk_FreeToLowMark(mark);
  char error[512];
  if (!PR_LoadProgsImage(std::span<const uint8_t>(data, size), error, sizeof error)) return 0;

  sv = TServer{};
  sv.max_edicts = 8;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
  sv.num_edicts = 3;
  svs.maxclients = 1;
  for (int f = 1; f < pr_header.numfunctions && f < 64; ++f) {
    try {
      PR_ExecuteProgram(f);
    } catch (const THostError&) {
      // a run error: the program is refused at run time
    }
  }
  return 0;
}
