// The parts of kovdemoart: each writes one kind of the demo game's art.
#pragma once
#include <string>

namespace demoart {

void Textures(const std::string& dir);  // the map textures, as PNG
// Textures by theme, one file each.
void Textures_Halls(const std::string& dir);
void Textures_Works(const std::string& dir);
void Textures_Furnace(const std::string& dir);
void Models(const std::string& dir);    // mesh and skin sources for kovmdl
void Models_Gear(const std::string& dir);    // the weapons, pickups and projectiles among them
void Models_Player(const std::string& dir);  // the player, skinned in the colour ranges
void Sounds(const std::string& dir);    // the program's sounds, ready for the engine

}  // namespace demoart
