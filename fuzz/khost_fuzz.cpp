// Feeds arbitrary shared buffers to the KHOST request handler and arbitrary
// keys to the dedicated console's line editor: requests must stay inside the
// buffer, answers must be 0 or 1 (or the command left alone), and finished
// lines must fit the line buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The exact size, so a request reaching past the end is caught.
  std::vector<std::uint8_t> shared(data, data + size);
  ConProc_Serve(shared.data(), shared.size());
  if (size >= 8) {
    std::int32_t before, after;
    std::memcpy(&before, data, 4);
    std::memcpy(&after, shared.data(), 4);
    if (after != before && after != 0 && after != 1) std::abort();
  }
  while (ConProc_TakeInput() >= 0) {
  }

  TSysLineEditor editor;
  for (std::size_t i = 0; i < size; ++i) {
    char echo[4];
    const char* line = SysLine_Feed(editor, data[i], (data[0] & 1) != 0, echo);
    if (std::strlen(echo) > 3) std::abort();
    if (line != nullptr && std::strlen(line) >= static_cast<std::size_t>(SYS_LINESIZE)) std::abort();
    if (editor.length < 0 || editor.length >= SYS_LINESIZE) std::abort();
  }
  return 0;
}
