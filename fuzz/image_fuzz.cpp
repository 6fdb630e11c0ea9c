// The PNG and JPEG reader on arbitrary bytes: it refuses with a ContentError
// or gives an image of the size it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TImage img = Image_Decode(std::span<const uint8_t>(data, size), "fuzz");
    if (img.width < 1 || img.height < 1 || img.width > IMAGE_MAX_SIDE || img.height > IMAGE_MAX_SIDE) std::abort();
    if (img.rgba.size() != size_t(img.width) * img.height * 4) std::abort();
  } catch (const ContentError&) {
  }
  return 0;
}
