// Textures of the furnace.
#include <string>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

void Textures_Furnace(const std::string& dir) { (void)dir; }

}  // namespace demoart
