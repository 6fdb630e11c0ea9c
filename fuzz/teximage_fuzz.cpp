// The replacement-texture decoders (TGA, PNG, JPEG) on arbitrary bytes: the
// first byte picks the format; each refuses with a message or gives an image
// of the size it reports, never larger than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gl_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TImageFormat format = static_cast<TImageFormat>(data[0] % 3);
  TTexImage image;
  char error[256];
  if (Tex_DecodeImage(format, {data + 1, size - 1}, &image, error, sizeof error)) {
    if (image.width < 1 || image.height < 1 || image.width > GL_MAXREPLACEMENTSIZE ||
        image.height > GL_MAXREPLACEMENTSIZE)
      std::abort();
    if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) std::abort();
  } else if (!image.rgba.empty() || error[0] == 0) {
    std::abort();
  }
  return 0;
}
