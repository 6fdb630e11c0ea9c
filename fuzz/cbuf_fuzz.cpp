// Runs arbitrary text through the command buffer: splitting into lines,
// tokenizing, aliases (defined by the text itself), variables, wait, echo.
// Every run must end, and the buffer must never hold more than it can. A text
// may loop with `wait` for ever, one pass a frame, so only two frames run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "zone.h"

namespace {

TCvar fuzz_number = {"fuzz_number", "0", true};
TCvar fuzz_text = {"fuzz_text", "", true, true};

void Start() {
  static std::vector<std::uint64_t> block((16 << 20) / sizeof(std::uint64_t));
  static const char* const args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(block.data(), 16 << 20);
  Cbuf_Setup();
  Cmd_Setup();
  Cvar_RegisterVariable(fuzz_number);
  Cvar_RegisterVariable(fuzz_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = (Start(), true);
  (void)started;
  std::string text(reinterpret_cast<const char*>(data), size);
  Cbuf_AddText(text.c_str());  // up to the first zero byte
  for (int frames = 0; frames < 2 && Cbuf_Size() > 0; frames++) {
    Cbuf_Run();
    if (Cbuf_Size() >= CBUF_SIZE) std::abort();
  }
  return 0;
}
