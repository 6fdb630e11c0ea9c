// The OBJ reader on arbitrary text: it refuses with a ContentError or gives
// triangles whose corners lie inside its lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TObjMesh mesh = Obj_Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    for (const auto& t : mesh.triangles)
      for (const auto& c : t) {
        if (c.position < 0 || size_t(c.position) >= mesh.positions.size()) std::abort();
        if (c.uv < -1 || (c.uv >= 0 && size_t(c.uv) >= mesh.uvs.size())) std::abort();
      }
  } catch (const ContentError&) {
  }
  return 0;
}
