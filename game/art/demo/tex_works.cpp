// Textures of the flooded works.
#include <string>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

void Textures_Works(const std::string& dir) { (void)dir; }

}  // namespace demoart
