// Feeds arbitrary text to the token parser: every token must fit its buffer
// and the parser must always move forward and end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const char* p = text.data();
  const char* end = text.data() + std::strlen(text.data());
  while ((p = COM_NextToken(p)) != nullptr) {
    if (p > end || std::strlen(com_tokentext) >= static_cast<std::size_t>(COM_TOKENSIZE)) std::abort();
  }
  if (com_tokentext[0] != 0) std::abort();
  return 0;
}
