// Generated map sources for the scale tests and benchmarks: a square grid of
// rooms joined by doorways, each room with a pillar and a light, every floor
// of one texture and at one height, so the face stage meets large groups of
// coplanar faces.
#pragma once

#include <cstdlib>
#include <string>

struct TGridMap {
  std::string source;  // the map text
  int brushes = 0;
  int rooms = 0;
};

// A grid of about `brushes` brushes (never fewer than one room); with
// `monsters`, that many monster entities spread over the rooms. The doorways
// sit at a quarter, half or three quarters of each wall by turns, so few
// rooms see far; with `alignedDoors` every one is in the middle, so each
// row of rooms sees along its whole length.
inline TGridMap GridMap(int brushes, int monsters = 0, bool alignedDoors = false) {
  constexpr int kCell = 320, kWall = 16, kHeight = 128, kDoor = 64;
  // Per room: floor, ceiling, a west and a south wall with a doorway (three
  // brushes each, one on the grid's edge) and a pillar; the east and north
  // edges add a wall per room: 9 s^2 - 2 s brushes for s rooms a side.
  auto count = [](int s) { return 9 * s * s - 2 * s; };
  int side = 1;
  while (std::abs(count(side + 1) - brushes) < std::abs(count(side) - brushes)) side++;
  TGridMap g;
  std::string& s = g.source;
  auto box = [&](int x0, int y0, int z0, int x1, int y1, int z1, const char* tex) {
    s += "  box " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(z0) + " " +
         std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(z1) + " \"" + tex + "\"\n";
    g.brushes++;
  };
  s += "entity {\n  \"class_name\" \"world\"\n  \"message\" \"Generated grid\"\n";
  const int extent = side * kCell;
  for (int gx = 0; gx < side; gx++)
    for (int gy = 0; gy < side; gy++) {
      const int x = gx * kCell, y = gy * kCell;
      box(x, y, -kWall, x + kCell, y + kCell, 0, "floor");
      box(x, y, kHeight, x + kCell, y + kCell, kHeight + kWall, "ceiling");
      // West wall (x .. x + kWall) with a doorway, unless on the edge.
      const int mid = alignedDoors ? kCell / 2 : kCell / 4 * (1 + (gx * 2 + gy) % 3);
      if (gx == 0) {
        box(x, y, 0, x + kWall, y + kCell, kHeight, "wall");
      } else {
        box(x, y, 0, x + kWall, y + mid - kDoor / 2, kHeight, "wall");
        box(x, y + mid + kDoor / 2, 0, x + kWall, y + kCell, kHeight, "wall");
        box(x, y + mid - kDoor / 2, 96, x + kWall, y + mid + kDoor / 2, kHeight, "wall");
      }
      // South wall, its doorway clear of the west wall.
      const int across = alignedDoors ? kCell / 2 : kCell / 4 * (1 + (gx + gy * 2 + 1) % 3);
      if (gy == 0) {
        box(x + kWall, y, 0, x + kCell, y + kWall, kHeight, "wall");
      } else {
        box(x + kWall, y, 0, x + across - kDoor / 2, y + kWall, kHeight, "wall");
        box(x + across + kDoor / 2, y, 0, x + kCell, y + kWall, kHeight, "wall");
        box(x + across - kDoor / 2, y, 96, x + across + kDoor / 2, y + kWall, kHeight, "wall");
      }
      box(x + 80, y + 80, 0, x + 112, y + 112, kHeight, "pillar");
      if (gx == side - 1) box(extent, y, -kWall, extent + kWall, y + kCell, kHeight + kWall, "wall");
      if (gy == side - 1) box(x, extent, -kWall, x + kCell, extent + kWall, kHeight + kWall, "wall");
      g.rooms++;
    }
  s += "}\n";
  s += "entity {\n  \"class_name\" \"player_start\"\n  \"position\" \"200 200 24\"\n}\n";
  for (int gx = 0; gx < side; gx++)
    for (int gy = 0; gy < side; gy++)
      s += "entity {\n  \"class_name\" \"light\"\n  \"position\" \"" + std::to_string(gx * kCell + 200) + " " +
           std::to_string(gy * kCell + 200) + " 100\"\n  \"light\" \"250\"\n}\n";
  for (int i = 0; i < monsters; i++) {
    const int room = i % g.rooms, slot = i / g.rooms;
    const int x = (room / side) * kCell + 160 + (slot % 4) * 36, y = (room % side) * kCell + 60 + (slot / 4 % 6) * 36;
    s += "entity {\n  \"class_name\" \"monster_grunt\"\n  \"position\" \"" + std::to_string(x) + " " +
         std::to_string(y) + " 24\"\n}\n";
  }
  return g;
}
