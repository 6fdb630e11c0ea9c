// The status bar at the bottom of the screen: armour, face, health and
// ammunition, the inventory strip above it, the scoreboards, and the
// intermission and finale overlays. It reads the client state and draws with
// the 2D drawing calls; the screen calls it every frame.
#pragma once

#include <cstddef>

constexpr int SBAR_WIDTH = 320;   // the bar is laid out on this width
constexpr int SBAR_HEIGHT = 24;   // bar y 0 is this far above the bottom
constexpr int SBAR_DIGITWIDTH = 24;

extern bool sbar_showscores;

// Loads the bar's pictures (the mission-pack ones only in their mode) and
// registers +showscores and -showscores; installs the screen's drawing hooks.
void Sbar_Setup();
// Draws the bar, inventory and scoreboards for this frame.
void Sbar_DrawFrame();
// The intermission and finale overlays, in screen coordinates.
void Sbar_DrawIntermission();
void Sbar_DrawFinale();

// The text of a number as the big digits show it in `digits` places: the
// decimal text (with its minus), only the last `digits` characters when
// longer; `*skip` receives the number of empty places in front.
const char* Sbar_NumberText(int value, int digits, int* skip, char* out, std::size_t size);
// The face picture's name for the items, health, client time and face
// animation time (the pain face while the time has not passed it).
const char* Sbar_FaceName(int items, int health, double time, double faceanimtime);
// Slot numbers of the scoreboard entries with a name, highest frags first
// (equal frags keep slot order). Returns the count.
int Sbar_OrderByFrags(int* order);
