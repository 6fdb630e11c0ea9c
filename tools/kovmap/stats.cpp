// A map's statistics for its author: how many named areas, floor heights,
// world triangles, lights, monsters, items and secrets it has.
#include <cstdio>
#include <map>

#include "kovmap.h"

namespace kovmap {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string ClassOf(const Entity& e) {
  const std::string* cls = e.Get("class_name");
  return cls ? *cls : std::string();
}

// "name 3, other 1" in name order.
std::string Counts(const std::map<std::string, int>& byName) {
  std::string out;
  for (const auto& [name, n] : byName) out += (out.empty() ? "" : ", ") + name + " " + std::to_string(n);
  return out;
}

int Total(const std::map<std::string, int>& byName) {
  int n = 0;
  for (const auto& kv : byName) n += kv.second;
  return n;
}

}  // namespace

// Heights are rounded to whole units and kept in a set, so floors at 63.6 and 64.4 count as the
// single height 64, and the result is in rising order.
std::set<int> FloorHeights(const Map& map, const Model& world) {
  // A normal with z of 0.7 belongs to a slope of about 45.6 degrees. Faces exactly at either limit
  // are kept.
  constexpr double kWalkable = 0.7, kLeastArea = 64.0 * 64.0;
  std::set<int> heights;
  for (const Face& f : world.faces) {
    if (f.special || f.viewer < 0) continue;
    if (map.planes[f.plane].normal.z < kWalkable || WindingArea(f.winding) < kLeastArea) continue;
    heights.insert(int(std::lround(WindingCenter(f.winding).z)));
  }
  return heights;
}

void PrintStats(const Map& map, const std::set<int>& floorHeights, const Model& world) {
  std::vector<std::string> areas;
  std::map<std::string, int> monsters, items;
  int lights = 0, styled = 0, coloured = 0, secrets = 0;
  for (const Entity& e : map.entities) {
    const std::string cls = ClassOf(e);
    // Tested before the class prefixes, so a marker is counted as an area alone, whatever its
    // class. The branches exclude each other, and an entity that fits none is not counted.
    if (IsAreaMarker(e)) {
      const std::string* name = e.Get("message");
      // A marker with a missing or empty message is listed by its line, so the author can find it.
      areas.push_back(name && !name->empty() ? *name : "(unnamed, line " + std::to_string(e.line) + ")");
    } else if (StartsWith(cls, "light")) {
      lights++;
      const std::string* style = e.Get("style");
      // atoi gives 0 for text that does not start with a number, so such a style counts as
      // unstyled, like "0".
      if (style && std::atoi(style->c_str()) != 0) styled++;
      if (e.Get("color")) coloured++;
    } else if (StartsWith(cls, "monster_")) {
      monsters[cls]++;
    } else if (StartsWith(cls, "item_") || StartsWith(cls, "weapon_")) {
      items[cls]++;
    } else if (cls == "trigger_secret") {
      secrets++;
    }
  }
  // A convex polygon of n corners fans out into n - 2 triangles, so a quad adds 2. Smaller
  // windings are left out because the unsigned subtraction would wrap.
  size_t triangles = 0;
  for (const Face& f : world.faces)
    if (f.winding.size() >= 3) triangles += f.winding.size() - 2;
  std::string names, heights;
  for (const std::string& a : areas) names += (names.empty() ? "" : ", ") + a;
  for (int h : floorHeights) heights += (heights.empty() ? "" : " ") + std::to_string(h);
  std::printf("stats\n");
  std::printf("  areas            %zu%s%s\n", areas.size(), areas.empty() ? "" : ": ", names.c_str());
  std::printf("  floor heights    %zu%s%s\n", floorHeights.size(), heights.empty() ? "" : ": ", heights.c_str());
  std::printf("  world triangles  %zu\n", triangles);
  std::printf("  lights           %d (%d with a style, %d with a colour)\n", lights, styled, coloured);
  std::printf("  monsters         %d%s%s\n", Total(monsters), monsters.empty() ? "" : ": ", Counts(monsters).c_str());
  std::printf("  items            %d%s%s\n", Total(items), items.empty() ? "" : ": ", Counts(items).c_str());
  std::printf("  secrets          %d\n", secrets);
  std::fflush(stdout);
}

}  // namespace kovmap
