// Runs arbitrary text through the command buffer: splitting into lines,
// tokenizing, aliases (defined by the text itself), variables, wait, echo.
// Every run must end, and the buffer must never hold more than it can. A text
// may loop with `wait` for ever, one pass a frame, so only two frames run.
// Runaway aliases are cut after a few expansions instead of the engine's
// thousands, so that such inputs cost no more than others. Aliases stay from
// one input to the next; the smallest zone keeps their number (and the walk
// through them on every line) small, and a full zone's refusals get fuzzed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cmd.h"
#include "cvar.h"
#include "tests/support/core_start.h"

namespace {

constexpr int FUZZ_MAXEXPANSIONS = 64;

TCvar fuzz_number = {"fuzz_number", "0", true};
TCvar fuzz_text = {"fuzz_text", "", true, true};

void Start() {
  if (!CoreStartOnce(16 << 20, {"-zone", "16"})) return;
  Cbuf_SetExpansionLimit(FUZZ_MAXEXPANSIONS);
  Cvar_RegisterVariable(fuzz_number);
  Cvar_RegisterVariable(fuzz_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Start();
  std::string text(reinterpret_cast<const char*>(data), size);
  Cbuf_AddText(text.c_str());  // up to the first zero byte
  for (int frames = 0; frames < 2 && Cbuf_Size() > 0; frames++) {
    Cbuf_Run();
    if (Cbuf_Size() >= CBUF_SIZE) std::abort();
  }
  return 0;
}
