// Each single-player level can be played through: a player walks its route
// (game/maps/routes/NAME.route) from the start to the exit on a client with
// no window, steered only by console commands, and the exit changes the map.
//
// A route is a list of points, one a line: "X Y Z" and optional words after
// it: "jump" (jump while walking there), "wait S" (stand S seconds once
// there: a lift, a door), "shoot" (fire at the point once there: a button
// that opens when shot). A point in a teleporter is reached when the player
// is sent away. The last point lies in the level's exit, and the
// line "exit MAP" names the map it must bring. "#" starts a comment. The player walks with god mode and
// unseen by monsters; game time runs several times as fast as real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

struct TWaypoint {
  double x = 0, y = 0, z = 0;
  bool jump = false, shoot = false;
  double wait = 0;
  int line = 0;
};

struct TRoute {
  std::vector<TWaypoint> points;
  std::string exit;  // the map the exit leads to
  std::string error;
};

TRoute ReadRoute(const std::string& text) {
  TRoute route;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "exit") {
      words >> route.exit;
      continue;
    }
    TWaypoint p;
    p.line = number;
    std::istringstream xs(first);
    if (!(xs >> p.x) || !(words >> p.y >> p.z)) {
      route.error = "line " + std::to_string(number) + ": expected X Y Z";
      return route;
    }
    for (std::string word; words >> word;) {
      if (word == "jump") p.jump = true;
      else if (word == "shoot") p.shoot = true;
      else if (word == "wait" && (words >> p.wait)) continue;
      else {
        route.error = "line " + std::to_string(number) + ": unknown word " + word;
        return route;
      }
    }
    route.points.push_back(p);
  }
  if (route.points.empty()) route.error = "no points";
  else if (route.exit.empty()) route.error = "no exit line";
  return route;
}

// A headless client playing one level, typed into on its console.
class TWalker {
 public:
  bool Start(const std::string& map) {
    game_.Write("pak0.pak", Fixtures::ReadFile(TestPaths::GameDataDir() + "/xa1/pak0.pak"));
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    o.args = {"-basedir", game_.base, "-nowindow", "-noudp", "-noipx", "-nosound", "-nocdaudio",
              "+host_framerate", "0.05", "+skill", "1", "+map", map};
    o.closeInput = false;
    if (!proc_.Start(o) || !proc_.WaitForOutput("entered the game", 30)) return false;
    Type("god\nnotarget");
    return true;
  }
  void Type(const std::string& lines) { proc_.Write(lines + "\n"); }

  // Asks where the player is; false when no answer came.
  bool Where(double* x, double* y, double* z) {
    const size_t from = proc_.out().size();
    Type("viewpos");
    for (int tries = 0; tries < 100; tries++) {
      proc_.Poll(0.02);
      const size_t at = proc_.out().find("position ", from);
      if (at != std::string::npos && proc_.out().find('\n', at) != std::string::npos)
        return std::sscanf(proc_.out().c_str() + at, "position %lf %lf %lf", x, y, z) == 3;
    }
    return false;
  }
  // Waits (real time) while the game runs.
  void Pause(double seconds) { proc_.Poll(seconds); }
  size_t Find(const std::string& text, size_t from) const { return proc_.out().find(text, from); }
  bool Saw(const std::string& text, size_t from) const { return Find(text, from) != std::string::npos; }
  size_t Mark() const { return proc_.out().size(); }
  std::string Tail() const {
    const std::string& out = proc_.out();
    return out.size() > 3000 ? out.substr(out.size() - 3000) : out;
  }
  void Quit() {
    Type("disconnect\nquit");
    proc_.Wait(10);
  }

 private:
  Fixtures::TTempGame game_;
  TProcess proc_;
};

// Game time runs up to 3.6 times as fast as real time (0.05 s a frame at 72
// frames a second), so walking covers at most about 1,200 units a real
// second. A point is given a real second for every 50 units of the way plus
// slack for doors and corners: ample on a slow (sanitizer) build too.
constexpr double kFastestWalk = 1200;
double TimeFor(double distance) { return 15.0 + distance / 50.0; }

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void WalkRoute(const std::string& map, const TRoute& route) {
  TWalker walker;
  ASSERT_TRUE(walker.Start(map)) << walker.Tail();
  const size_t start = walker.Mark();
  // The level changes when the server announces the next one.
  auto left = [&] { return walker.Saw("VERSION", start); };
  double x = 0, y = 0, z = 0;
  ASSERT_TRUE(walker.Where(&x, &y, &z)) << walker.Tail();
  double walked = 0;
  for (size_t i = 0; i < route.points.size(); i++) {
    const TWaypoint& p = route.points[i];
    const bool last = i + 1 == route.points.size();
    const double limit = TimeFor(std::hypot(p.x - x, p.y - y, p.z - z));
    char target[96];
    std::snprintf(target, sizeof target, "%g %g %g", p.x, p.y, p.z);
    bool reached = false, moved = false;
    walker.Type(std::string("+forward") + (p.jump ? "\n+jump" : ""));
    const double begun = Now();
    double sampled = begun;
    while (Now() - begun < limit && !reached && !moved && !left()) {
      walker.Type(std::string("face ") + target);
      walker.Pause(0.1);
      const double px = x, py = y, pz = z;
      if (!walker.Where(&x, &y, &z)) continue;
      const double now = Now(), step = std::hypot(x - px, y - py, z - pz);
      // Farther than walking goes in the time: taken away (to the
      // intermission's camera, or by a teleporter).
      moved = step > 200 + kFastestWalk * (now - sampled);
      sampled = now;
      if (!moved) walked += step;
      reached = std::hypot(p.x - x, p.y - y, p.z - z) < 48;
    }
    walker.Type(std::string("-forward") + (p.jump ? "\n-jump" : ""));
    if (left()) {
      ASSERT_TRUE(last) << map << ": the level ended on the way to the point on line " << p.line << "\n" << walker.Tail();
      break;
    }
    // A teleporter (or the exit's intermission) counts as reaching the point
    // it stands on.
    ASSERT_TRUE(reached || moved) << map << ": point on line " << p.line << " (" << target << ") not reached in " << limit
                         << " s; the player is at " << x << " " << y << " " << z << "\n"
                         << walker.Tail();
    if (p.shoot) {
      walker.Type(std::string("face ") + target + "\n+attack");
      walker.Pause(0.5);
      walker.Type("-attack");
    }
    if (p.wait > 0) walker.Pause(p.wait / 3.6);
  }
  // The intermission waits for the fire button.
  for (int i = 0; i < 60 && !left(); i++) {
    walker.Type(i % 2 ? "-attack" : "+attack");
    walker.Pause(0.1);
  }
  walker.Type("-attack");
  ASSERT_TRUE(left()) << map << ": the route's last point (in the exit) did not end the level\n" << walker.Tail();
  // The new level is the one the route names.
  const size_t next = walker.Find("VERSION", start);
  for (int i = 0; i < 100 && !walker.Saw("entered the game", next); i++) walker.Pause(0.1);
  // The server answers once the client is on the new level (which a busy
  // machine may take a while to reach).
  const size_t asked = walker.Mark();
  for (int i = 0; i < 20 && !walker.Saw("map:     ", asked); i++) {
    walker.Type("status");
    for (int j = 0; j < 10 && !walker.Saw("map:     ", asked); j++) walker.Pause(0.1);
  }
  EXPECT_TRUE(walker.Saw("map:     " + route.exit, start)) << map << "\n" << walker.Tail();
  std::printf("%s: %zu points, %.0f units walked\n", map.c_str(), route.points.size(), walked);
  walker.Quit();
}

std::vector<std::string> RouteFiles() {
  std::vector<std::string> names;
  const std::filesystem::path dir = TestPaths::SourceDir() + "/game/maps/routes";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".route") names.push_back(entry.path().stem().string());
  return names;
}

TEST(LevelWalk, RouteFilesAreRead) {
  struct TCase {
    const char* text;
    size_t points;
    const char* error;
  } cases[] = {
      {"1 2 3\n4 5 6 jump wait 2\n# note\n7 8 9 shoot # pressed\nexit works1\n", 3, ""},
      {"1 2\nexit a\n", 0, "line 1: expected X Y Z"},
      {"1 2 3 fly\nexit a\n", 0, "line 1: unknown word fly"},
      {"1 2 3\n", 1, "no exit line"},
      {"# nothing\n", 0, "no points"},
  };
  for (const TCase& c : cases) {
    const TRoute route = ReadRoute(c.text);
    EXPECT_EQ(c.error, route.error) << c.text;
    if (route.error.empty()) {
      EXPECT_EQ(c.points, route.points.size());
      EXPECT_TRUE(route.points[1].jump);
      EXPECT_EQ(2, route.points[1].wait);
      EXPECT_TRUE(route.points[2].shoot);
      EXPECT_EQ("works1", route.exit);
    }
  }
}

TEST(LevelWalk, EveryRouteReachesItsExit) {
  const std::vector<std::string> maps = RouteFiles();
  ASSERT_FALSE(maps.empty()) << "no routes in game/maps/routes";
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    const TRoute route = ReadRoute(Fixtures::ReadFile(TestPaths::SourceDir() + "/game/maps/routes/" + map + ".route"));
    ASSERT_EQ("", route.error) << map << ".route";
    WalkRoute(map, route);
  }
}

}  // namespace
