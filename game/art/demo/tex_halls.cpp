// Textures of the foundry halls.
#include <string>

#include "common/image.h"
#include "demo_art.h"
#include "paint.h"

namespace demoart {

void Textures_Halls(const std::string& dir) { (void)dir; }

}  // namespace demoart
